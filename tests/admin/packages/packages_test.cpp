/*
 * Checks the plain text functions behind the package pages, without a server or a window. A
 * package name is trimmed, refused if it is empty or starts with '-', and then quoted into an
 * apt-get script; the header shown above the output is built separately. For upgrades, the output
 * of a dry run is parsed into an optional count, and that count selects the wording of the
 * confirmation question. An empty optional means the count is unknown, which is kept apart from a
 * count of zero all the way to the question.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "admin/packages/packages.h"

namespace vx {
namespace {

// Any argument apt-get takes as a package passes: architecture and version
// suffixes, release suffixes, names outside Debian's naming rule (apt-get
// answers for those). Only an empty name and an option are refused; shell
// metacharacters reach apt-get quoted as one word.
TEST(ValidatePackageName, RefusesOnlyWhatChangesTheCommand) {
    // The padded " nginx " passes because blanks are trimmed first. The last names hold a blank, a
    // quote and non-ASCII bytes, which quoting has to cope with.
    for (const char* ok : {"clamav", "g++", "libc6.1-dev", "0ad", "xz-utils", " nginx ", "pkg:i386", "pkg=1.2",
                           "nginx/bookworm-backports", "a", "Nginx", ".hidden", "+x", "nginx;reboot", "two words",
                           "it's", "caf\xc3\xa9", "x-"})
        EXPECT_TRUE(validatePackageName(ok)) << ok;
    struct Case {
        const char* name;
        const char* error;
    } bad[] = {
        {"", "package name is required"},
        {"   ", "package name is required"},
        {"-rf", "invalid package name \"-rf\": it must not begin with '-'"},
        {" --purge ", "invalid package name \"--purge\": it must not begin with '-'"},
        {"-o=APT::Get::Assume-Yes=1", nullptr},
    };
    // Each refusal must be a Validation error. The message quotes the trimmed name, so " --purge "
    // is reported as "--purge". A null error text means that only the reason is compared, not the
    // whole message.
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        auto r = validatePackageName(c.name);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is(ErrorCode::Validation));
        if (c.error) EXPECT_EQ(r.error().what(), c.error);
        else EXPECT_NE(r.error().what().find("must not begin with '-'"), std::string::npos);
    }
}

TEST(AptScripts, NonInteractiveAndQuoted) {
    // Trimming comes before quoting: " clamav " becomes 'clamav', with no blanks inside the
    // quotes.
    EXPECT_EQ(*aptInstallScript(" clamav "), "DEBIAN_FRONTEND=noninteractive apt-get install -y 'clamav'\n");
    EXPECT_EQ(*aptRemoveScript("g++"), "DEBIAN_FRONTEND=noninteractive apt-get remove -y 'g++'\n");
    // The semicolon stays inside the single quotes, so the shell passes one argument and starts no
    // second command.
    EXPECT_EQ(*aptInstallScript("x; rm -rf /"), "DEBIAN_FRONTEND=noninteractive apt-get install -y 'x; rm -rf /'\n");
    EXPECT_EQ(*aptInstallScript("pkg:i386"), "DEBIAN_FRONTEND=noninteractive apt-get install -y 'pkg:i386'\n");
    // A refused name yields an error in place of a script, so there is nothing to run.
    EXPECT_FALSE(aptInstallScript("-y"));
    // The header is for reading only. It leaves out the environment setting and the -y that the
    // script carries, and its blank line separates it from the output.
    EXPECT_EQ(aptPackageHeader("clamav", true), "$ apt-get install clamav\n\n");
    EXPECT_EQ(aptPackageHeader("clamav", false), "$ apt-get remove clamav\n\n");
    EXPECT_STREQ(aptUpdateCommand().label, "apt-get update");
    EXPECT_STREQ(aptUpdateCommand().script, "DEBIAN_FRONTEND=noninteractive apt-get update\n");
    EXPECT_STREQ(aptUpgradeCommand().label, "apt-get upgrade -y");
    EXPECT_STREQ(aptUpgradeCommand().script, "DEBIAN_FRONTEND=noninteractive apt-get upgrade -y\n");
}

// A fixture that cannot be opened reads as an empty string. The count then comes out as unknown,
// so the first case below fails instead of passing unnoticed.
std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(VX_PACKAGES_FIXTURES) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The number is taken from the "N upgraded," summary line. "0 upgraded" gives 0, while output
// without such a line gives no value; the word "upgraded" in the header line must not match.
TEST(AptUpgradeCount, ReadsTheDryRunSummary) {
    const struct {
        const char* name;
        std::string output;
        std::optional<int> count;
    } cases[] = {
        {"a real dry run on Debian 12", readFixture("apt-get-s-upgrade.txt"), 154},
        {"nothing to upgrade", "Reading package lists...\n0 upgraded, 0 newly installed, 0 to remove and 0 not upgraded.\n", 0},
        {"CR LF", "1 upgraded, 0 newly installed, 0 to remove and 2 not upgraded.\r\n", 1},
        {"no summary (apt-get missing)", "", std::nullopt},
        {"the header line is not the summary", "The following packages will be upgraded:\n  zstd\n", std::nullopt},
        {"a count that is not a number", "many upgraded, 0 newly installed\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseAptUpgradeCount(c.output), c.count);
    }
    // LC_ALL=C keeps the summary in English, which the parser depends on, and -s only simulates
    // the upgrade.
    EXPECT_EQ(aptUpgradeCountScript(), "LC_ALL=C apt-get -s upgrade 2>/dev/null\n");
}

TEST(AptUpgradeCount, TheQuestionNamesTheServerAndTheCount) {
    const std::string head = "Upgrade the installed packages on root@web with apt-get upgrade -y?\n\n";
    EXPECT_EQ(aptUpgradeConfirmText("root@web", 12), head + "12 packages will be upgraded.");
    // One package needs the singular form, so 1 is tested apart from 12.
    EXPECT_EQ(aptUpgradeConfirmText("root@web", 1), head + "1 package will be upgraded.");
    EXPECT_EQ(aptUpgradeConfirmText("root@web", 0),
              head + "The package lists name no package to upgrade; run \"Update\" first to refresh them.");
    // An unknown count must not read like zero: zero advises running "Update", while this says
    // that the number could not be found.
    EXPECT_EQ(aptUpgradeConfirmText("root@web", std::nullopt),
              head + "The number of packages to upgrade could not be determined.");
}

}  // namespace
}  // namespace vx
