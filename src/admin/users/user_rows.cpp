/*
 * Produces the texts, the filter result and the button states of user rows from plain account
 * data, without touching any widget. The admin label and the button rules both treat the account
 * named "root" specially, whatever its flag says.
 */
#include "admin/users/user_rows.h"

#include "common/text.h"

namespace vx {

bool userShownAsAdmin(const UserAccount& account) { return account.admin || account.username == "root"; }

std::string userDetailsText(const UserAccount& account) {
    return strprintf("UID %u   GID %u   %s", account.uid, account.gid, fallbackString(account.home, "-").c_str());
}

std::string userStateText(const UserAccount& account) {
    return strprintf("%s   %s   %s", userShownAsAdmin(account) ? "Admin" : "Standard",
                     fallbackString(account.shell, "-").c_str(), fallbackString(account.fullName, "No full name").c_str());
}

bool userMatchesQuery(const UserAccount& account, std::string_view query) {
    if (query.empty()) return true;
    // The line feeds keep a query from matching across two neighbouring fields. The uid is matched
    // as text, so "100" finds uid 1000 as well.
    std::string haystack = toLower(account.username + "\n" + account.fullName + "\n" + account.home + "\n" +
                                   account.shell + "\n" + account.groups + "\n" + std::to_string(account.uid));
    return haystack.find(query) != std::string::npos;
}

std::vector<UserAccount> filterUserAccounts(const std::vector<UserAccount>& accounts, std::string_view query) {
    std::vector<UserAccount> shown;
    for (const auto& a : accounts)
        if (userMatchesQuery(a, query)) shown.push_back(a);
    return shown;
}

UserRowButtons userRowButtons(const UserAccount& account, bool busy, bool canManage) {
    UserRowButtons buttons;
    const bool root = account.username == "root";
    // Set before the early return, so root's delete button gives this reason even while the page
    // is busy.
    if (root) buttons.removeHelp = "The root account cannot be deleted.";
    if (busy || !canManage) return buttons;
    buttons.edit = true;
    buttons.remove = !root;
    return buttons;
}

}  // namespace vx
