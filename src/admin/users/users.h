// User accounts of a server: the probe that lists every account of the
// password database with its groups, and its parser. Changes are in
// user_scripts.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace vx {

struct UserAccount {
    std::string username;
    uint32_t uid = 0;  // 0 to 4294967294: the whole range of uid_t but its -1
    uint32_t gid = 0;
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

// All accounts sorted by uid, equal uids by lower-cased name. A line
// whose uid or gid is not an account id is skipped and logged: one odd
// entry of the account database must not hide every other account.
Result<std::vector<UserAccount>> parseUserAccountsOutput(std::string_view output);

// One decimal integer from the trimmed text, or "parse integer %q: %w".
Result<int> parseIntValue(std::string_view text);

// A uid or gid: decimal, 0 to 4294967294 (4294967295 is (uid_t)-1, which
// no account can have). "parse integer %q: invalid syntax" or "…: value out of
// range".
Result<uint32_t> parseAccountId(std::string_view text);

// True when one of the groups (split at commas, blanks, tabs; any case) is
// exactly "sudo" or "wheel".
bool userHasAdminGroup(std::string_view groups);

}  // namespace vx
