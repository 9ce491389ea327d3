// Creating, changing and deleting user accounts: the input rules and the
// root-rights scripts. Every value enters a script through shellQuote; the
// password reaches chpasswd only on its standard input, written by the
// shell's built-in printf, so it never shows up in a process list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "admin/users/users.h"
#include "common/error.h"
#include "store/server.h"

namespace vx {

// True for a root login (any case, trimmed) or a stored password: only
// then can the elevated change scripts run.
bool canManageUsers(const Server& server);

// The trimmed shell, or "/bin/bash" when empty.
std::string defaultUserShell(std::string_view shell);
// "1" or "0".
const char* boolToShellFlag(bool flag);

// Checks, in order (ErrorCode::Validation):
//  "username must start with a lowercase letter or underscore and use only
//   lowercase letters, numbers, underscores, or dashes"
//  "shell must be an absolute path"
//  "password is required for new users" (creating, password blank)
//  "password must not contain line breaks or NUL characters" (a second
//   line would reach chpasswd as another "user:password" entry)
Status validateUserAccount(bool creating, std::string_view password, const UserAccount& account);

// The create script; validates first. Fails in the script with
// "user already exists: NAME" when the name is taken.
Result<std::string> createUserScript(const UserAccount& account, std::string_view password);

// The change script for `loaded` (whose name is kept) with the full name,
// shell and admin flag of `changed`; an empty password keeps the current
// one. Takes the account out of "sudo" and "wheel" and puts it back into
// one of them (sudo first) when it is to be an administrator; root always
// is. Validates first.
Result<std::string> updateUserScript(const UserAccount& loaded, const UserAccount& changed, std::string_view password);

// The delete script (account, home directory and mail spool; the account
// alone when userdel -r stops before the account goes). It succeeds once
// the account is gone and then says on standard output what stayed:
//   HOME LEFT|path   MAIL LEFT|path   SAID|a line userdel -r complained
// It fails only when the account is still there. "root account cannot be
// deleted", "username is required".
Result<std::string> deleteUserScript(const UserAccount& account);

// What a delete left behind, from the delete script's standard output.
struct UserDeleteOutcome {
    std::string homeLeft;           // the home folder still in place, or empty
    std::string mailLeft;           // the mail spool still in place, or empty
    std::vector<std::string> said;  // userdel -r's complaints

    bool operator==(const UserDeleteOutcome&) const = default;
};
UserDeleteOutcome parseUserDeleteOutput(std::string_view output);

// Empty for a clean delete, else what the user is told, e.g. "User ann
// was deleted, but its home folder /home/ann was left in place. userdel
// said: userdel: error removing directory /home/ann"
std::string userDeleteWarning(const std::string& username, const UserDeleteOutcome& outcome);

}  // namespace vx
