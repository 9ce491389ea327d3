#include <gtest/gtest.h>

#include "admin/packages/packages.h"

namespace vx {
namespace {

TEST(ValidatePackageName, DebianRule) {
    for (const char* ok : {"clamav", "g++", "libc6.1-dev", "0ad", "xz-utils", " nginx "}) EXPECT_TRUE(validatePackageName(ok)) << ok;
    struct Case {
        const char* name;
        const char* error;
    } bad[] = {
        {"", "package name is required"},
        {"   ", "package name is required"},
        {"a", nullptr},
        {"Nginx", nullptr},
        {"-rf", nullptr},
        {".hidden", nullptr},
        {"+x", nullptr},
        {"nginx;reboot", nullptr},
        {"two words", nullptr},
        {"pkg:amd64", nullptr},
        {"pkg=1.0", nullptr},
        {"it's", nullptr},
        {"caf\xc3\xa9", nullptr},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        auto r = validatePackageName(c.name);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is(ErrorCode::Validation));
        if (c.error) EXPECT_EQ(r.error().what(), c.error);
        else EXPECT_NE(r.error().what().find("invalid package name"), std::string::npos);
    }
}

TEST(AptScripts, NonInteractiveAndQuoted) {
    EXPECT_EQ(*aptInstallScript(" clamav "), "DEBIAN_FRONTEND=noninteractive apt-get install -y 'clamav'\n");
    EXPECT_EQ(*aptRemoveScript("g++"), "DEBIAN_FRONTEND=noninteractive apt-get remove -y 'g++'\n");
    EXPECT_FALSE(aptInstallScript("x; rm -rf /"));
    EXPECT_EQ(aptPackageHeader("clamav", true), "$ apt-get install clamav\n\n");
    EXPECT_EQ(aptPackageHeader("clamav", false), "$ apt-get remove clamav\n\n");
    EXPECT_STREQ(aptUpdateCommand().label, "apt-get update");
    EXPECT_STREQ(aptUpdateCommand().script, "DEBIAN_FRONTEND=noninteractive apt-get update\n");
    EXPECT_STREQ(aptUpgradeCommand().label, "apt-get upgrade -y");
    EXPECT_STREQ(aptUpgradeCommand().script, "DEBIAN_FRONTEND=noninteractive apt-get upgrade -y\n");
}

}  // namespace
}  // namespace vx
