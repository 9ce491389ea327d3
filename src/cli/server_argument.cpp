/*
 * Turns the SERVER words of a command line into stored servers and gives the subcommands a common
 * way to split arguments and report errors. resolveOrReport() passes its one name to
 * resolveServerArguments(), which opens the store and calls resolveServer() for each name. That
 * function comes back to resolveServerArgument() for the matching, which needs only a loaded list.
 * The first name that fails ends the whole call with its error.
 */
#include "cli/server_argument.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "cli/cli_store.h"
#include "cli/resolve_server.h"
#include "common/text.h"
#include "store/store.h"

namespace vx::cli {
namespace {

// The pointers refer into servers, so they are valid only while that list stays unchanged.
std::vector<const Server*> matching(const std::vector<Server>& servers, auto&& pred) {
    std::vector<const Server*> out;
    for (const auto& s : servers)
        if (pred(s)) out.push_back(&s);
    return out;
}

}  // namespace

Result<Server> resolveServerArgument(const std::vector<Server>& servers, const std::string& name) {
    std::string wanted = trim(name);
    // An empty name would match every server without a friendly name.
    if (wanted.empty()) return fail(ErrorCode::Validation, "server is required");
    int64_t id = 0;
    auto [end, ec] = std::from_chars(wanted.data(), wanted.data() + wanted.size(), id);
    // The whole word must be a number: for "12ab" parsing stops after 12, end falls short and the
    // id rule matches nothing.
    bool numeric = ec == std::errc() && end == wanted.data() + wanted.size();
    // Most specific first; a rule that finds exactly one server decides.
    const std::vector<std::vector<const Server*>> rules = {
        matching(servers, [&](const Server& s) { return numeric && s.id == id; }),
        matching(servers, [&](const Server& s) { return trim(s.friendlyName) == wanted; }),
        matching(servers, [&](const Server& s) { return s.userLabel() == wanted; }),
        matching(servers, [&](const Server& s) { return trim(s.host) == wanted; }),
    };
    // A rule without a match passes on to the next, but several matches end the search, even if a
    // later rule would find just one. For "7", a server with id 7 wins over one named "7".
    for (const auto& found : rules) {
        if (found.size() == 1) return *found.front();
        if (found.size() > 1) {
            std::string labels;
            for (const Server* s : found) labels += (labels.empty() ? "" : ", ") + s->userLabel();
            return fail(ErrorCode::Validation, "server " + quoted(wanted) + " is ambiguous: " + labels);
        }
    }
    return fail(ErrorCode::NotFound, "server not found: " + quoted(wanted));
}

Result<std::vector<Server>> resolveServerArguments(const std::vector<std::string>& names) {
    auto store = VX_TRY(openCliStore());
    std::vector<Server> out;
    for (const auto& name : names) out.push_back(VX_TRY(resolveServer(*store, name)));
    (void)store->close();
    return out;
}

}  // namespace vx::cli

namespace vx::cli {

bool CommandArgs::has(const std::string& flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// A word after a flag counts as positional, so this suits only flags without values.
CommandArgs splitCommandArgs(const std::vector<std::string>& args) {
    CommandArgs out;
    for (const auto& a : args) (startsWith(a, "--") ? out.flags : out.positional).push_back(a);
    return out;
}

int reportError(const char* command, const Error& error) {
    std::fprintf(stderr, "vexarinctl %s: %s\n", command, error.what().c_str());
    return 1;
}

std::optional<Server> resolveOrReport(const char* command, const std::string& name) {
    auto servers = resolveServerArguments({name});
    if (!servers) {
        reportError(command, servers.error());
        return std::nullopt;
    }
    return servers->front();
}

}  // namespace vx::cli
