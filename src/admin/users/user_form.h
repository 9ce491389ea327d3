// The account the users page's dialog describes, from its field texts.
#pragma once

#include <string_view>

#include "admin/users/users.h"

namespace vx {

// Name, full name and shell trimmed, the admin box as ticked. An edit
// (`edited` set) keeps the uid, gid, home and groups of the edited account,
// and root stays an administrator whatever the box says.
UserAccount userAccountFromForm(const UserAccount* edited, std::string_view name, std::string_view fullName,
                                std::string_view shell, bool admin);

}  // namespace vx
