// Texts and buttons of one row of the users list, and the list's
// free-text filter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "admin/users/users.h"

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
// The accounts that match `query` (lower-cased and trimmed), in order.
std::vector<UserAccount> filterUserAccounts(const std::vector<UserAccount>& accounts, std::string_view query);

// What a row's two buttons offer. Nothing while the page is busy or when
// the server allows no changes; root can be edited but never deleted.
struct UserRowButtons {
    bool edit = false;
    bool remove = false;
    const char* removeHelp = "Delete this user account.";
};
UserRowButtons userRowButtons(const UserAccount& account, bool busy, bool canManage);

}  // namespace vx
