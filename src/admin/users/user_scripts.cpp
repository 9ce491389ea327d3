#include "admin/users/user_scripts.h"

#include "common/text.h"

namespace vx {
namespace {

// ^[a-z_][a-z0-9_-]*[$]?$ (useradd's own default rule).
bool validUsername(std::string_view name) {
    if (name.empty()) return false;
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

constexpr const char* kAddToAdminGroup =
    "admin_group=''\n"
    "if getent group sudo >/dev/null 2>&1; then admin_group=sudo\n"
    "elif getent group wheel >/dev/null 2>&1; then admin_group=wheel\n"
    "fi\n"
    "if [ \"$make_admin\" = 1 ] && [ -n \"$admin_group\" ]; then\n"
    "  usermod -aG \"$admin_group\" \"$username\"\n"
    "fi\n";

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
    if (!startsWith(defaultUserShell(account.shell), "/"))
        return fail(ErrorCode::Validation, "shell must be an absolute path");
    if (creating && trim(password).empty())
        return fail(ErrorCode::Validation, "password is required for new users");
    if (password.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos)
        return fail(ErrorCode::Validation, "password must not contain line breaks or NUL characters");
    return {};
}

Result<std::string> createUserScript(const UserAccount& account, std::string_view password) {
    VX_TRY_VOID(validateUserAccount(true, password, account));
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
    checked.username = loaded.username;  // the name of an account never changes
    VX_TRY_VOID(validateUserAccount(false, password, checked));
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
    return "set -e\n"
           "username=" + shellQuote(account.username) + "\n"
           "userdel -r -- \"$username\" 2>/dev/null || userdel -- \"$username\"\n";
}

}  // namespace vx
