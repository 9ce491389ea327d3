// vexarinctl mkdir, mv, rm and chmod: the file page's operations as the
// login user, with the page's error texts.
//   mkdir SERVER PATH
//   mv SERVER FROM TO              never replaces an existing TO
//   rm [-r] SERVER PATH            a folder with entries needs -r
//   chmod [-R] SERVER MODE PATH    MODE in octal (755, 1777)
// Options may stand anywhere; "--" ends them, for paths that begin with "-".
#include <cstdio>
#include <functional>
#include <optional>

#include "cli/commands.h"
#include "cli/server_argument.h"
#include "common/logger.h"
#include "files/remote_fs.h"
#include "files/remote_ops.h"
#include "files/remote_ops_text.h"

namespace vx::cli {
namespace {

struct OpArgs {
    std::vector<std::string> positional;
    bool recursive = false;
    bool bad = false;
};

OpArgs parseOpArgs(const Args& args, bool takesRecursive) {
    OpArgs out;
    bool optionsEnded = false;
    for (const auto& a : args) {
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
            if (takesRecursive && (a == "-r" || a == "-R" || a == "--recursive"))
                out.recursive = true;
            else
                out.bad = true;
        } else {
            out.positional.push_back(a);
        }
    }
    return out;
}

// Runs `op` on a client of SERVER; the exit status.
int withOps(const char* command, const std::string& serverName, const std::function<Status(RemoteFileOps&)>& op) {
    // Diagnostics go to the app's log file, as the desktop app's do.
    (void)initAppLogger();
    auto server = resolveOrReport(command, serverName);
    if (!server) return 1;
    auto client = RemoteFSClient::open(*server);
    if (!client) return reportError(command, client.error());
    auto ops = sftpFileOps(**client);
    Status st = op(*ops);
    (*client)->close();
    if (!st) return reportError(command, st.error());
    return 0;
}

int usage(const char* text) {
    std::fprintf(stderr, "usage: vexarinctl %s\n", text);
    return 2;
}

}  // namespace

int mkdirCommand(const Args& args) {
    auto a = parseOpArgs(args, false);
    if (a.bad || a.positional.size() != 2) return usage("mkdir SERVER PATH");
    return withOps("mkdir", a.positional[0], [&](RemoteFileOps& ops) { return ops.makeFolder(a.positional[1]); });
}

int mvCommand(const Args& args) {
    auto a = parseOpArgs(args, false);
    if (a.bad || a.positional.size() != 3) return usage("mv SERVER FROM TO");
    return withOps("mv", a.positional[0], [&](RemoteFileOps& ops) { return ops.rename(a.positional[1], a.positional[2]); });
}

int rmCommand(const Args& args) {
    auto a = parseOpArgs(args, true);
    if (a.bad || a.positional.size() != 2) return usage("rm [-r] SERVER PATH");
    return withOps("rm", a.positional[0], [&](RemoteFileOps& ops) -> Status {
        auto removed = ops.remove(a.positional[1], a.recursive);
        if (!removed) {
            if (!a.recursive && removed.error().message.ends_with(": folder is not empty"))
                return std::unexpected(Error(removed.error().code,
                                             removed.error().message + " (use rm -r to delete it with everything in it)"));
            return std::unexpected(removed.error());
        }
        return {};
    });
}

int chmodCommand(const Args& args) {
    auto a = parseOpArgs(args, true);
    if (a.bad || a.positional.size() != 3) return usage("chmod [-R] SERVER MODE PATH");
    auto mode = parseOctalMode(a.positional[1]);
    if (!mode) return reportError("chmod", mode.error());
    return withOps("chmod", a.positional[0], [&](RemoteFileOps& ops) -> Status {
        VX_TRY(ops.changeMode(a.positional[2], *mode, a.recursive));
        return {};
    });
}

}  // namespace vx::cli
