// vexarinctl ls, put, get and find: the remote file client from the
// command line.
//   ls SERVER PATH [--json]        one folder, folders first
//   put SERVER LOCAL_FILE REMOTE   upload (REMOTE may be a folder)
//   get SERVER REMOTE LOCAL_FILE   download (LOCAL_FILE may be a folder)
//   find SERVER FOLDER TEXT        names below FOLDER containing TEXT, as found
// put and get draw a progress line on a terminal and are quiet otherwise.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "cli/commands.h"
#include "cli/server_argument.h"
#include "files/transfer_progress.h"
#include "common/logger.h"
#include "common/text.h"
#include "files/local_download.h"
#include "files/remote_fs.h"
#include "files/remote_search.h"

namespace vx::cli {
namespace {

std::optional<std::unique_ptr<RemoteFSClient>> connect(const char* command, const std::string& serverName) {
    // Diagnostics go to the app's log file, as the desktop app's do; the
    // terminal gets only results, progress and errors.
    (void)initAppLogger();
    auto server = resolveOrReport(command, serverName);
    if (!server) return std::nullopt;
    auto client = RemoteFSClient::open(*server);
    if (!client) {
        reportError(command, client.error());
        return std::nullopt;
    }
    return std::move(*client);
}

std::string baseNameOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Draws "\r<line>" on standard error at most a few times a second when it
// is a terminal; finish() ends the line.
class ProgressLine {
public:
    ProgressLine() : enabled_(::isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()) {}
    TransferProgress callback() {
        if (!enabled_) return nullptr;
        return [this](int64_t done, int64_t total) {
            auto now = std::chrono::steady_clock::now();
            if (done < total && now - lastDraw_ < std::chrono::milliseconds(200)) return;
            lastDraw_ = now;
            std::string line = formatTransferProgress(done, total, std::chrono::duration<double>(now - start_).count());
            std::fprintf(stderr, "\r%-60s", line.c_str());
            drawn_ = true;
        };
    }
    void finish() {
        if (drawn_) std::fputc('\n', stderr);
    }

private:
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_, lastDraw_{};
};

// A name as one line of output: names may hold newlines or escapes.
std::string printable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return quoted(s);
    return s;
}

std::string isoTime(std::chrono::system_clock::time_point t) {
    std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm utc{};
    gmtime_r(&secs, &utc);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buf;
}

std::string entryJson(const RemoteEntry& e) {
    return strprintf("{\"name\":%s,\"path\":%s,\"isDir\":%s,\"size\":%lld,\"mode\":%s,\"modified\":%s}",
                     jsonQuoted(e.name).c_str(), jsonQuoted(e.path).c_str(), boolText(e.isDir),
                     static_cast<long long>(e.size), jsonQuoted(e.mode).c_str(), jsonQuoted(isoTime(e.modified)).c_str());
}

}  // namespace

int lsCommand(const Args& args) {
    auto a = splitCommandArgs(args);
    bool json = a.has("--json");
    if (a.positional.size() != 2 || a.flags.size() != (json ? 1u : 0u)) {
        std::fprintf(stderr, "usage: vexarinctl ls SERVER PATH [--json]\n");
        return 2;
    }
    auto client = connect("ls", a.positional[0]);
    if (!client) return 1;
    auto entries = (*client)->listDir(a.positional[1]);
    (*client)->close();
    if (!entries) return reportError("ls", entries.error());
    if (json) {
        std::printf("[");
        for (size_t i = 0; i < entries->size(); ++i) std::printf("%s%s", i ? ",\n " : "", entryJson((*entries)[i]).c_str());
        std::printf("]\n");
        return 0;
    }
    for (const auto& e : *entries)
        std::printf("%s %10s  %s  %s%s\n", e.mode.c_str(), humanSize(e.size).c_str(), formatModified(e.modified).c_str(),
                    printable(e.name).c_str(), e.isDir ? "/" : "");
    return 0;
}

int putCommand(const Args& args) {
    auto a = splitCommandArgs(args);
    if (a.positional.size() != 3 || !a.flags.empty()) {
        std::fprintf(stderr, "usage: vexarinctl put SERVER LOCAL_FILE REMOTE_PATH\n");
        return 2;
    }
    const std::string& local = a.positional[1];
    std::string remote = a.positional[2];
    auto client = connect("put", a.positional[0]);
    if (!client) return 1;
    // A folder (or a path ending in "/") receives the file under its name.
    if (remote.ends_with("/")) {
        remote += baseNameOf(local);
    } else if (auto info = (*client)->stat(remote); info && info->isDir()) {
        remote = joinRemotePath(remote, baseNameOf(local));
    }
    ProgressLine progress;
    auto st = (*client)->uploadFileAs(local, remote, {.progress = progress.callback()});
    progress.finish();
    (*client)->close();
    if (!st) return reportError("put", st.error());
    return 0;
}

int getCommand(const Args& args) {
    auto a = splitCommandArgs(args);
    if (a.positional.size() != 3 || !a.flags.empty()) {
        std::fprintf(stderr, "usage: vexarinctl get SERVER REMOTE_PATH LOCAL_FILE\n");
        return 2;
    }
    const std::string& remote = a.positional[1];
    std::string local = a.positional[2];
    struct stat st {};
    if (local.ends_with("/") || (::stat(local.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        local = (local.ends_with("/") ? local : local + "/") + remoteBaseName(remote);
    auto client = connect("get", a.positional[0]);
    if (!client) return 1;
    ProgressLine progress;
    auto done = downloadToLocalFile(**client, remote, local, {.progress = progress.callback()});
    progress.finish();
    (*client)->close();
    if (!done) return reportError("get", done.error());
    return 0;
}

int findCommand(const Args& args) {
    auto a = splitCommandArgs(args);
    if (a.positional.size() != 3 || !a.flags.empty()) {
        std::fprintf(stderr, "usage: vexarinctl find SERVER FOLDER TEXT\n");
        return 2;
    }
    auto client = connect("find", a.positional[0]);
    if (!client) return 1;
    // Each match is printed as the server finds it, so a pipe reader (or a
    // person) sees the first ones while the rest of the tree is searched.
    auto st = streamSearch(**client, a.positional[1], a.positional[2], [](std::vector<RemoteEntry> batch) {
        for (const auto& e : batch) std::printf("%s%s\n", printable(e.path).c_str(), e.isDir ? "/" : "");
        std::fflush(stdout);
    });
    (*client)->close();
    if (!st) return reportError("find", st.error());
    return 0;
}

}  // namespace vx::cli
