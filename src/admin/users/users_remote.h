// User accounts of one server over SSH. The probe runs as the login user;
// changes run with root rights (see canManageUsers) after validation.
// Blocking.
#pragma once

#include <string_view>
#include <vector>

#include "admin/users/user_scripts.h"
#include "admin/users/users.h"
#include "common/error.h"
#include "store/server.h"

namespace vx {

// Every account; the runner's error, or "parse integer %q: %w".
Result<std::vector<UserAccount>> loadUserAccounts(const Server& server);

// The validation messages of validateUserAccount / deleteUserScript come
// back before anything is sent; otherwise the runner's error, which holds
// the script's own complaint ("user already exists: NAME").
Status createRemoteUser(const Server& server, const UserAccount& account, std::string_view password);
Status updateRemoteUser(const Server& server, const UserAccount& loaded, const UserAccount& changed,
                        std::string_view password);
// Succeeds once the account is gone, with what stayed behind (see
// userDeleteWarning); fails only while the account is still there.
Result<UserDeleteOutcome> deleteRemoteUser(const Server& server, const UserAccount& account);

}  // namespace vx
