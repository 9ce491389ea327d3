/*
 * Turns the dialog's field texts into a UserAccount; for a new account the uid and gid stay 0 and
 * the home and groups empty.
 */
#include "admin/users/user_form.h"

#include "common/text.h"

namespace vx {

UserAccount userAccountFromForm(const UserAccount* edited, std::string_view name, std::string_view fullName,
                                std::string_view shell, bool admin) {
    UserAccount account;
    account.username = trim(name);
    account.fullName = trim(fullName);
    account.shell = trim(shell);
    account.admin = admin;
    if (edited) {
        account.uid = edited->uid;
        account.gid = edited->gid;
        account.home = edited->home;
        account.groups = edited->groups;
        // Tests the loaded name, so typing another name does not drop the flag.
        if (edited->username == "root") account.admin = true;
    }
    return account;
}

}  // namespace vx
