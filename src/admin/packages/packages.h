// APT package commands for the software and update pages: the package-name
// rule and the non-interactive, elevated scripts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace vx {

// A package argument as apt-get takes it: a name, "name:arch",
// "name=version" or "name/release". Only what would change the command is
// refused: an empty name and a leading "-" (an option); the script quotes
// the rest as one word. Errors (ErrorCode::Validation): "package name is
// required", "invalid package name %q: it must not begin with '-'".
Status validatePackageName(std::string_view packageName);

// "DEBIAN_FRONTEND=noninteractive apt-get install -y 'name'"; validates.
Result<std::string> aptInstallScript(std::string_view packageName);
// The same with "remove".
Result<std::string> aptRemoveScript(std::string_view packageName);
// "$ apt-get install name\n\n": the header line shown above the output.
std::string aptPackageHeader(std::string_view packageName, bool install);

// The update page's two commands: the label shown and the script sent.
struct AptCommand {
    const char* label;
    const char* script;
};
AptCommand aptUpdateCommand();   // "apt-get update"
AptCommand aptUpgradeCommand();  // "apt-get upgrade -y"

// The upgrade's dry run, as the login user: apt-get -s needs no root rights
// and changes nothing. Its summary line "N upgraded, ..." gives the count;
// nullopt when the output has none (apt-get missing, lists unreadable).
std::string aptUpgradeCountScript();
std::optional<int> parseAptUpgradeCount(std::string_view output);
// The question asked before an upgrade, naming the server and the count
// when it is known.
std::string aptUpgradeConfirmText(const std::string& serverLabel, std::optional<int> count);

}  // namespace vx
