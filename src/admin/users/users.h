// User accounts of a server: the probe that lists every account of the
// password database with its groups, and its parser. Changes are in
// user_scripts.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace vx {

struct UserAccount {
    std::string username;
    int uid = 0;
    int gid = 0;
    std::string fullName;  // first comma-separated part of the comment field
    std::string home;
    std::string shell;
    std::string groups;    // all group names, comma-separated
    bool admin = false;    // member of "sudo" or "wheel"

    bool operator==(const UserAccount&) const = default;
};

// The probe script, run as the login user with "sh". One line per account:
// USER|name|uid|gid|comment|home|shell|group,group ("|" in values becomes
// "/", a tab a blank).
std::string userAccountsProbeScript();

// All accounts sorted by uid, equal uids by lower-cased name. Fails with
// "parse integer %q: %w" when a uid or gid is not a number.
Result<std::vector<UserAccount>> parseUserAccountsOutput(std::string_view output);

// One decimal integer from the trimmed text, or "parse integer %q: %w".
Result<int> parseIntValue(std::string_view text);

// True when one of the groups (split at commas, blanks, tabs; any case) is
// exactly "sudo" or "wheel".
bool userHasAdminGroup(std::string_view groups);

}  // namespace vx
