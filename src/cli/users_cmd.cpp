// vexarinctl users SERVER [--json]: the server's accounts, by uid.
#include <cstdio>

#include "admin/users/user_rows.h"
#include "admin/users/users_remote.h"
#include "cli/commands.h"
#include "cli/server_argument.h"
#include "common/text.h"

namespace vx::cli {

int usersCommand(const Args& args) {
    auto a = splitCommandArgs(args);
    // The second test refuses flags other than --json: "--bogus" gives one flag where none is
    // expected.
    if (a.positional.size() != 1 || a.flags.size() != (a.has("--json") ? 1u : 0u)) {
        std::fprintf(stderr, "usage: vexarinctl users SERVER [--json]\n");
        return 2;
    }
    auto server = resolveOrReport("users", a.positional[0]);
    if (!server) return 1;
    auto accounts = loadUserAccounts(*server);
    if (!accounts) return reportError("users", accounts.error());
    bool json = a.has("--json");
    // The JSON form returns without the count line, so that stdout stays a single JSON array.
    if (json) {
        std::printf("[");
        for (size_t i = 0; i < accounts->size(); ++i) {
            const auto& u = (*accounts)[i];
            // The comma goes before each object but the first, which leaves no trailing one; an
            // empty list prints "[]". uid and gid are printed as numbers, the groups as one value.
            std::printf("%s{\"username\":%s,\"uid\":%u,\"gid\":%u,\"fullName\":%s,\"home\":%s,\"shell\":%s,"
                        "\"groups\":%s,\"admin\":%s}",
                        i ? "," : "", jsonQuoted(u.username).c_str(), u.uid, u.gid, jsonQuoted(u.fullName).c_str(),
                        jsonQuoted(u.home).c_str(), jsonQuoted(u.shell).c_str(), jsonQuoted(u.groups).c_str(),
                        u.admin ? "true" : "false");
        }
        std::printf("]\n");
        return 0;
    }
    for (const auto& u : *accounts)
        std::printf("%-20s %s   %s   groups: %s\n", u.username.c_str(), userDetailsText(u).c_str(),
                    userStateText(u).c_str(), u.groups.c_str());
    // An empty list is no error: it prints "0 account(s) loaded" and returns 0.
    std::printf("%zu account(s) loaded\n", accounts->size());
    return 0;
}

}  // namespace vx::cli
