// `vexarinctl status` and `vexarinctl setup-key`: the connection status of
// every stored server and key-login set-up, on the desktop app's core.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/cli_store.h"
#include "cli/commands.h"
#include "cli/resolve_server.h"
#include "common/text.h"
#include "remote/key_install.h"
#include "remote/pool.h"
#include "remote/server_status.h"
#include "store/store.h"

namespace vx::cli {
namespace {

// Reports a failure itself, so callers only need to return 1 on null. The caller owns the store.
std::unique_ptr<Store> openStore() {
    auto store = openCliStore();
    if (!store) {
        std::fprintf(stderr, "vexarinctl: open store: %s\n", store.error().what().c_str());
        return nullptr;
    }
    return std::move(*store);
}

}  // namespace

int setupKeyCommand(const Args& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vexarinctl setup-key SERVER   (id, user@host, friendly name or host)\n");
        return 2;
    }
    auto store = openStore();
    if (!store) return 1;
    auto server = resolveServer(*store, args[0]);
    if (!server) {
        std::fprintf(stderr, "vexarinctl: %s\n", server.error().what().c_str());
        return 1;
    }
    Status st = setupServerKey(*server);
    // The flag follows the outcome both ways: a failed set-up stores false even if key login was
    // marked ready before. Failing to store it is only reported, and the exit code depends on the
    // set-up alone.
    if (auto saved = store->updateServerKeyEnabled(server->id, st.has_value()); !saved)
        std::fprintf(stderr, "vexarinctl: store key flag: %s\n", saved.error().what().c_str());
    if (!st) {
        std::fprintf(stderr, "vexarinctl: key setup failed for %s: %s\n", server->userLabel().c_str(),
                     st.error().what().c_str());
        return 1;
    }
    std::printf("key login ready for %s\n", server->userLabel().c_str());
    return 0;
}

// An unreachable server is a result and not a failure: it shows in the output, and the exit code
// stays 0. Code 1 is for a store that cannot be opened or listed.
int statusCommand(const Args& args) {
    bool json = false;
    for (const auto& a : args) {
        if (a == "--json") json = true;
        else {
            std::fprintf(stderr, "usage: vexarinctl status [--json]\n");
            return 2;
        }
    }
    auto store = openStore();
    if (!store) return 1;
    auto servers = store->listServers();
    if (!servers) {
        std::fprintf(stderr, "vexarinctl: %s\n", servers.error().what().c_str());
        return 1;
    }
    ServerStateMap states;
    {
        // One refresh that waits for every check, however slow.
        ServerStateRefresher refresher;
        states = refresher.refresh(*servers, {}, false, std::chrono::hours(1));
    }
    // The block above has ended the refresher's life before the shared connections are closed;
    // keep that order.
    sharedBackgroundSSH().closeAll();

    if (json) std::printf("[");
    bool first = true;
    for (const Server& s : *servers) {
        // A server with no entry gets a default state, so each stored server has a row. contains
        // comes first because at() would throw.
        const ServerConnectionState st = states.contains(s.id) ? states.at(s.id) : ServerConnectionState{};
        if (json) {
            // The comma goes before each object but the first, so none trails the last one.
            std::printf("%s\n  {\"id\": %lld, \"server\": %s, \"name\": %s, \"reachable\": %s, \"ping\": %s, "
                        "\"address\": %s, \"hostname\": %s, \"error\": %s}",
                        first ? "" : ",", static_cast<long long>(s.id), jsonQuoted(s.userLabel()).c_str(),
                        jsonQuoted(s.friendlyName).c_str(), boolText(st.connected), jsonQuoted(st.ping).c_str(),
                        jsonQuoted(st.displayIP).c_str(), jsonQuoted(st.displayHost).c_str(),
                        jsonQuoted(st.lastError).c_str());
        } else {
            // The heading comes with the first row, so with no stored servers the table form
            // prints nothing.
            if (first) std::printf("%-4s %-32s %-9s %-7s %-40s %s\n", "ID", "SERVER", "REACHABLE", "PING", "ADDRESS", "HOSTNAME");
            std::printf("%-4lld %-32s %-9s %-7s %-40s %s\n", static_cast<long long>(s.id), s.userLabel().c_str(),
                        st.connected ? "yes" : "no", st.ping.c_str(), st.displayIP.c_str(), st.displayHost.c_str());
            if (!st.lastError.empty()) std::printf("     error: %s\n", st.lastError.c_str());
        }
        first = false;
    }
    // With no servers this completes "[]"; otherwise the bracket gets a line of its own.
    if (json) std::printf("%s]\n", first ? "" : "\n");
    return 0;
}

}  // namespace vx::cli
