// Creating, changing and deleting user accounts: the input rules and the
// root-rights scripts. Every value enters a script through shellQuote; the
// password reaches chpasswd only on its standard input, written by the
// shell's built-in printf, so it never shows up in a process list.
#pragma once

#include <string>
#include <string_view>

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

// The delete script (account and home directory; the account alone when
// the home cannot be removed). "root account cannot be deleted",
// "username is required".
Result<std::string> deleteUserScript(const UserAccount& account);

}  // namespace vx
