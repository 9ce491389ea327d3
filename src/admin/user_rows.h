// Texts of one row of the users list and the list's free-text filter.
#pragma once

#include <string>
#include <string_view>

#include "admin/users.h"

namespace vx {

// Shown as an administrator: the admin flag, or the account named "root".
bool userShownAsAdmin(const UserAccount& account);
// "UID 1000   GID 1000   /home/ann" ("-" for an empty home).
std::string userDetailsText(const UserAccount& account);
// "Admin   /bin/bash   Ann" ("Standard", "-" for no shell, "No full name").
std::string userStateText(const UserAccount& account);
// True when `query` (already lower-cased and trimmed) is empty or occurs in
// the name, full name, home, shell, groups or decimal uid (not the gid).
bool userMatchesQuery(const UserAccount& account, std::string_view query);

}  // namespace vx
