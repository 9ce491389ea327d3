/*
 * Builds the shell text for apt-get and reads the dry run's answer; nothing here runs a command.
 * Install and remove share one builder that checks the name before quoting it, while update and
 * upgrade are fixed strings. The output of the count script goes to the parser, whose result,
 * known or not, shapes the question asked before an upgrade.
 */
#include "admin/packages/packages.h"

#include "common/text.h"

namespace vx {
namespace {

// `verb` goes into the command unquoted, so callers pass literals; only the name is quoted. It is
// trimmed just as in the check, so " vim " ends up as the one word vim.
Result<std::string> aptPackageScript(std::string_view verb, std::string_view packageName) {
    VX_TRY_VOID(validatePackageName(packageName));
    return "DEBIAN_FRONTEND=noninteractive apt-get " + std::string(verb) + " -y " + shellQuote(trim(packageName)) +
           "\n";
}

}  // namespace

Status validatePackageName(std::string_view packageName) {
    std::string name = trim(packageName);
    if (name.empty()) return fail(ErrorCode::Validation, "package name is required");
    // apt-get would read it as an option; everything else reaches apt-get
    // as one quoted word, so "pkg:i386" and "pkg=1.2" work.
    if (name.front() == '-')
        return fail(ErrorCode::Validation, "invalid package name " + quoted(name) + ": it must not begin with '-'");
    return {};
}

Result<std::string> aptInstallScript(std::string_view packageName) { return aptPackageScript("install", packageName); }

Result<std::string> aptRemoveScript(std::string_view packageName) { return aptPackageScript("remove", packageName); }

std::string aptPackageHeader(std::string_view packageName, bool install) {
    return "$ apt-get " + std::string(install ? "install" : "remove") + " " + std::string(packageName) + "\n\n";
}

AptCommand aptUpdateCommand() { return {"apt-get update", "DEBIAN_FRONTEND=noninteractive apt-get update\n"}; }

AptCommand aptUpgradeCommand() { return {"apt-get upgrade -y", "DEBIAN_FRONTEND=noninteractive apt-get upgrade -y\n"}; }

// LC_ALL=C keeps the summary line in English, which the parser matches word for word.
std::string aptUpgradeCountScript() { return "LC_ALL=C apt-get -s upgrade 2>/dev/null\n"; }

std::optional<int> parseAptUpgradeCount(std::string_view output) {
    for (const std::string& line : splitLines(output)) {
        // "12 upgraded, 0 newly installed, 0 to remove and 3 not upgraded."
        const std::string t = trim(line);
        const size_t space = t.find(' ');
        if (space == 0 || space == std::string::npos || t.compare(space, 11, " upgraded, ") != 0) continue;
        int count = 0;
        for (size_t i = 0; i < space; ++i) {
            // The bound is tested before each multiplication, so `count` cannot pass 10000009 and
            // the int cannot overflow. A non-digit ends the whole search with nullopt instead of
            // moving on to the next line.
            if (t[i] < '0' || t[i] > '9' || count > 1000000) return std::nullopt;
            count = count * 10 + (t[i] - '0');
        }
        return count;
    }
    return std::nullopt;
}

std::string aptUpgradeConfirmText(const std::string& serverLabel, std::optional<int> count) {
    std::string text = "Upgrade the installed packages on " + serverLabel + " with apt-get upgrade -y?\n\n";
    if (!count) return text + "The number of packages to upgrade could not be determined.";
    if (*count == 0) return text + "The package lists name no package to upgrade; run \"Update\" first to refresh them.";
    return text + strprintf("%d package%s will be upgraded.", *count, *count == 1 ? "" : "s");
}

}  // namespace vx
