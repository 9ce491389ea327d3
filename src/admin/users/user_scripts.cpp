/*
 * Checks account input and builds the shell scripts that create, change or delete an account, then
 * reads back what a delete reported. Creating and updating run validateUserAccount first and
 * return its error instead of a script. Their scripts share the same head of quoted assignments,
 * and the fixed script pieces refer only to those shell variables, so the variable names must
 * match in both places. The delete script prints marked lines that parseUserDeleteOutput collects
 * and userDeleteWarning turns into a sentence.
 */
#include "admin/users/user_scripts.h"

#include "common/text.h"

namespace vx {
namespace {

// ^[a-z_][a-z0-9_-]*[$]?$ (useradd's own default rule).
bool validUsername(std::string_view name) {
    if (name.empty()) return false;
    // One trailing "$" is allowed and cut off before the other checks. "svc$" is checked as "svc",
    // while "$" alone becomes empty and is refused by the second test, which also keeps front()
    // off an empty view.
    if (name.back() == '$') name.remove_suffix(1);
    if (name.empty()) return false;
    auto lowerOrUnderscore = [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; };
    if (!lowerOrUnderscore(name.front())) return false;
    for (char c : name.substr(1))
        if (!lowerOrUnderscore(c) && !(c >= '0' && c <= '9') && c != '-') return false;
    return true;
}

// The five assignments every change script starts with.
std::string assignments(const std::string& username, const UserAccount& values, std::string_view password, bool admin) {
    // "set -e" ends the script at the first failing command, so later steps do not run on a
    // half-done change. The name is passed apart from the other values because an update must use
    // the loaded name.
    return "set -e\n"
           "username=" + shellQuote(username) + "\n"
           "fullname=" + shellQuote(values.fullName) + "\n"
           "shell=" + shellQuote(defaultUserShell(values.shell)) + "\n"
           "password=" + shellQuote(password) + "\n"
           "make_admin=" + boolToShellFlag(admin) + "\n";
}

// printf is a shell built-in: the password never becomes an argument of
// an external command.
constexpr const char* kSetPassword =
    "if [ -n \"$password\" ]; then\n"
    "  printf '%s:%s\\n' \"$username\" \"$password\" | chpasswd\n"
    "fi\n";

// Prefers sudo over wheel and adds the account to one group only. It does nothing when make_admin
// is 0 or neither group exists.
constexpr const char* kAddToAdminGroup =
    "admin_group=''\n"
    "if getent group sudo >/dev/null 2>&1; then admin_group=sudo\n"
    "elif getent group wheel >/dev/null 2>&1; then admin_group=wheel\n"
    "fi\n"
    "if [ \"$make_admin\" = 1 ] && [ -n \"$admin_group\" ]; then\n"
    "  usermod -aG \"$admin_group\" \"$username\"\n"
    "fi\n";

// userdel -r removes the account first and the home folder and mail
// spool after it, so a failure there (an immutable file, a mount point, a
// home owned by someone else) exits non-zero for an account that is gone.
// The account's existence afterwards decides between success and failure.
constexpr const char* kDeleteUser = R"SH(
home=$(getent passwd "$username" | cut -d: -f6)
mail_dir=$(sed -n 's/^MAIL_DIR[[:space:]]\{1,\}\([^[:space:]]*\).*/\1/p' /etc/login.defs 2>/dev/null | tail -n 1)
mail="${mail_dir:-/var/mail}/$username"
if said=$(userdel -r -- "$username" 2>&1 >/dev/null); then exit 0; fi
if id "$username" >/dev/null 2>&1; then
  # stopped before the account went: the account alone
  if ! again=$(userdel -- "$username" 2>&1 >/dev/null); then
    [ "$again" = "$said" ] || printf '%s\n' "$said" >&2
    printf '%s\n' "$again" >&2
    exit 1
  fi
fi
printf '%s\n' "$said" | sed 's/^/SAID|/'
if [ -n "$home" ] && { [ -e "$home" ] || [ -L "$home" ]; }; then printf 'HOME LEFT|%s\n' "$home"; fi
if [ -e "$mail" ] || [ -L "$mail" ]; then printf 'MAIL LEFT|%s\n' "$mail"; fi
)SH";

}  // namespace

bool canManageUsers(const Server& server) {
    return toLower(trim(server.username)) == "root" || !trim(server.password).empty();
}

std::string defaultUserShell(std::string_view shell) { return fallbackString(shell, "/bin/bash"); }

const char* boolToShellFlag(bool flag) { return flag ? "1" : "0"; }

Status validateUserAccount(bool creating, std::string_view password, const UserAccount& account) {
    if (!validUsername(account.username))
        return fail(ErrorCode::Validation,
                    "username must start with a lowercase letter or underscore and use only lowercase letters, "
                    "numbers, underscores, or dashes");
    // Checks the shell that will really be used: an empty field becomes "/bin/bash" and passes.
    if (!startsWith(defaultUserShell(account.shell), "/"))
        return fail(ErrorCode::Validation, "shell must be an absolute path");
    if (creating && trim(password).empty())
        return fail(ErrorCode::Validation, "password is required for new users");
    // The explicit length of 3 is needed because the list ends in a NUL character; a view built
    // from the bare literal would stop before it and not look for NUL.
    if (password.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos)
        return fail(ErrorCode::Validation, "password must not contain line breaks or NUL characters");
    return {};
}

Result<std::string> createUserScript(const UserAccount& account, std::string_view password) {
    VX_TRY_VOID(validateUserAccount(true, password, account));
    // The existence check runs before anything is changed. The password and group steps come after
    // useradd because both need the account to exist.
    return assignments(account.username, account, password, account.admin) +
           "if id \"$username\" >/dev/null 2>&1; then\n"
           "  echo \"user already exists: $username\" >&2\n"
           "  exit 1\n"
           "fi\n"
           "if [ -n \"$fullname\" ]; then\n"
           "  useradd -m -s \"$shell\" -c \"$fullname\" \"$username\"\n"
           "else\n"
           "  useradd -m -s \"$shell\" \"$username\"\n"
           "fi\n" +
           kSetPassword + kAddToAdminGroup;
}

Result<std::string> updateUserScript(const UserAccount& loaded, const UserAccount& changed, std::string_view password) {
    UserAccount checked = changed;
    // Validation runs on a copy with the loaded name, so whatever name the form holds can neither
    // fail the check nor reach the script.
    checked.username = loaded.username;  // the name of an account never changes
    VX_TRY_VOID(validateUserAccount(false, password, checked));
    // Membership is first removed from both groups and then granted again. An administrator in
    // wheel on a server that has both groups thus ends up in sudo only. "|| true" is needed
    // because gpasswd fails for an account that is not a member, and "set -e" would stop the
    // script there. Root's flag is forced after the removal and before the group is added back. An
    // empty full name clears the comment field.
    return assignments(loaded.username, changed, password, changed.admin) +
           "usermod -c \"$fullname\" -s \"$shell\" \"$username\"\n" + kSetPassword +
           "for group in sudo wheel; do\n"
           "  if getent group \"$group\" >/dev/null 2>&1; then\n"
           "    gpasswd -d \"$username\" \"$group\" >/dev/null 2>&1 || true\n"
           "  fi\n"
           "done\n"
           "if [ \"$username\" = root ]; then make_admin=1; fi\n" +
           kAddToAdminGroup;
}

Result<std::string> deleteUserScript(const UserAccount& account) {
    if (account.username == "root") return fail(ErrorCode::Validation, "root account cannot be deleted");
    if (trim(account.username).empty()) return fail(ErrorCode::Validation, "username is required");
    // The script looks up the home path before it calls userdel, since the entry is gone
    // afterwards. Calling userdel inside an "if" keeps "set -e" from ending the script on its
    // failure, so the follow-up checks can run. A clean delete exits at once and prints nothing.
    return "set -e\n"
           "username=" + shellQuote(account.username) + "\n" +
           kDeleteUser;
}

UserDeleteOutcome parseUserDeleteOutput(std::string_view output) {
    UserDeleteOutcome outcome;
    for (const auto& raw : splitLines(output)) {
        std::string line = raw;
        // A carriage return left at the end of a line would otherwise become part of the reported
        // path.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The offsets are the lengths of the markers: 10 for "HOME LEFT|" and "MAIL LEFT|", 5 for
        // "SAID|". Paths are kept exactly as printed, while complaints are trimmed and blank ones
        // dropped. Lines without a marker are ignored.
        if (startsWith(line, "HOME LEFT|")) outcome.homeLeft = line.substr(10);
        else if (startsWith(line, "MAIL LEFT|")) outcome.mailLeft = line.substr(10);
        else if (startsWith(line, "SAID|") && !trim(line.substr(5)).empty()) outcome.said.push_back(trim(line.substr(5)));
    }
    return outcome;
}

std::string userDeleteWarning(const std::string& username, const UserDeleteOutcome& outcome) {
    std::string left;
    if (!outcome.homeLeft.empty()) left = "its home folder " + outcome.homeLeft;
    // The brackets around the second part make it a std::string first; two plain literals cannot
    // be joined with +.
    if (!outcome.mailLeft.empty()) left += (left.empty() ? "" : " and ") + ("its mail spool " + outcome.mailLeft);
    if (left.empty() && outcome.said.empty()) return "";
    std::string text = "User " + username + " was deleted, but ";
    if (left.empty())
        text += "userdel reported a problem.";
    else
        text += left + (!outcome.homeLeft.empty() && !outcome.mailLeft.empty() ? " were" : " was") + " left in place.";
    // The first complaint gets the introduction and later ones a semicolon, as in "userdel said:
    // a; b".
    for (size_t i = 0; i < outcome.said.size(); ++i) text += (i ? "; " : " userdel said: ") + outcome.said[i];
    return text;
}

}  // namespace vx
