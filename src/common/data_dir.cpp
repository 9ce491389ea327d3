/*
 * Picks the per-user configuration folder from the environment, falling back to the home folder,
 * and makes sure the app's own folder exists beneath it; failing to find or create it comes back
 * as an Io error.
 */
#include "common/data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vx {

Result<std::string> userHomeDir() {
    // An empty $HOME counts as unset, so the password database is asked next.
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return std::string(pw->pw_dir);
    return fail(ErrorCode::Io, "$HOME is not defined");
}

Result<std::string> appDataDir() {
    std::string base;
    // Only an absolute path is taken: with XDG_CONFIG_HOME=conf the base becomes ~/.config, not a
    // folder relative to the working directory.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x && x[0] == '/') {
        base = x;
    } else {
        auto home = userHomeDir();
        if (!home) return std::unexpected(home.error().wrap("neither $XDG_CONFIG_HOME nor $HOME are defined"));
        base = *home + "/.config";
    }
    std::filesystem::path dir = std::filesystem::path(base) / "tarnvelle";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(ErrorCode::Io, "mkdir " + dir.string() + ": " + ec.message());
    // New folders get 0700; an existing folder keeps the mode its owner chose.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
    return dir.string();
}

}  // namespace vx
