// vexarinctl ls, put, get and find: the remote file client from the
// command line.
//   ls SERVER PATH [--json]        one folder, folders first
//   put [-r] [--resume] SERVER LOCAL REMOTE   upload (REMOTE may be a folder)
//   get [-r] [--resume] SERVER REMOTE LOCAL   download (LOCAL may be a folder)
//   find SERVER FOLDER TEXT        names below FOLDER containing TEXT, as found
// put and get draw a progress line on a terminal and are quiet otherwise.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/commands.h"
#include "cli/server_argument.h"
#include "files/transfer_progress.h"
#include "common/logger.h"
#include "common/text.h"
#include "files/folder_transfer.h"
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

// put and get take "-r" and "--resume" before or after the other arguments.
struct TransferArgs {
    std::vector<std::string> positional;
    bool recursive = false;
    bool resume = false;
    bool valid = true;
};

TransferArgs transferArgs(const Args& args) {
    TransferArgs out;
    auto a = splitCommandArgs(args);
    for (const auto& f : a.flags) {
        if (f == "--resume") out.resume = true;
        else if (f == "--recursive") out.recursive = true;
        else out.valid = false;
    }
    for (const auto& p : a.positional) {
        if (p == "-r") out.recursive = true;
        else out.positional.push_back(p);
    }
    if (out.positional.size() != 3) out.valid = false;
    return out;
}

// Draws the queue's totals on a terminal while a folder copy runs.
class QueueLine {
public:
    explicit QueueLine(const TransferQueue& queue) : queue_(queue), enabled_(::isatty(STDERR_FILENO) == 1) {}
    void run(const std::stop_token& stop) {
        if (!enabled_) return;
        auto start = std::chrono::steady_clock::now();
        while (!stop.stop_requested()) {
            TransferTotals t = queue_.totals();
            std::string line = strprintf("%zu/%zu files  ", t.done, t.items - t.skipped) +
                               formatTransferProgress(t.bytesDone, t.bytes,
                                                      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            std::fprintf(stderr, "\r%-78s", line.c_str());
            drawn_ = true;
            for (int i = 0; i < 4 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (drawn_) std::fputc('\n', stderr);
    }

private:
    const TransferQueue& queue_;
    bool enabled_;
    bool drawn_ = false;
};

// Runs a planned folder copy and prints the summary: the failed and
// skipped items with their reasons, then the counts. Exit status 1 when
// an item failed.
int runFolderCopy(const char* command, RemoteFSClient& client, TransferPlan plan, bool resume) {
    // A plain copy replaces what is there, as cp -r does; a resumed one
    // leaves alone what an earlier run already copied.
    applyConflictChoice(plan, resume ? ConflictChoice::SkipIdentical : ConflictChoice::Replace);
    if (auto st = createPlanFolders(client, plan); !st) return reportError(command, st.error());
    // Continue the partial files an interrupted run kept.
    if (resume)
        for (auto& f : plan.files) f.resume = true;
    TransferQueue queue;
    enqueuePlan(plan, queue);
    {
        QueueLine line(queue);
        std::jthread drawer([&line](std::stop_token stop) { line.run(stop); });
        runTransferQueue(client, queue);
    }
    for (const auto& item : queue.snapshot()) {
        if (item.state == TransferState::Failed)
            std::fprintf(stderr, "failed: %s: %s\n", printable(item.source).c_str(), item.reason.c_str());
        else if (item.state == TransferState::Skipped)
            std::fprintf(stderr, "skipped: %s: %s\n", printable(item.source).c_str(), item.reason.c_str());
    }
    TransferTotals t = queue.totals();
    std::printf("%s\n", transferSummaryText(t).c_str());
    return t.failed == 0 && t.cancelled == 0 ? 0 : 1;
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
    auto a = transferArgs(args);
    if (!a.valid) {
        std::fprintf(stderr, "usage: vexarinctl put [-r] [--resume] SERVER LOCAL_PATH REMOTE_PATH\n");
        return 2;
    }
    const std::string& local = a.positional[1];
    std::string remote = a.positional[2];
    struct stat st {};
    const bool folder = ::stat(local.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (folder && !a.recursive) {
        std::fprintf(stderr, "vexarinctl put: %s is a folder (use -r)\n", local.c_str());
        return 2;
    }
    auto client = connect("put", a.positional[0]);
    if (!client) return 1;
    if (folder) {
        std::string name = local;
        while (name.size() > 1 && name.ends_with("/")) name.pop_back();
        auto target = remoteCopyTarget(**client, remote, baseNameOf(name), true, a.resume);
        if (!target) return (*client)->close(), reportError("put", target.error());
        auto plan = planFolderUpload(**client, local, *target);
        if (!plan) return (*client)->close(), reportError("put", plan.error());
        int rc = runFolderCopy("put", **client, std::move(*plan), a.resume);
        (*client)->close();
        return rc;
    }
    // A folder (or a path ending in "/") receives the file under its name.
    if (remote.ends_with("/")) {
        remote += baseNameOf(local);
    } else if (auto info = (*client)->stat(remote); info && info->isDir()) {
        remote = joinRemotePath(remote, baseNameOf(local));
    }
    ProgressLine progress;
    TransferOptions options{.progress = progress.callback()};
    options.partial = a.resume ? TransferOptions::Partial::Resume : TransferOptions::Partial::Keep;
    auto sent = (*client)->uploadFileAs(local, remote, options);
    progress.finish();
    (*client)->close();
    if (!sent) return reportError("put", sent.error());
    return 0;
}

int getCommand(const Args& args) {
    auto a = transferArgs(args);
    if (!a.valid) {
        std::fprintf(stderr, "usage: vexarinctl get [-r] [--resume] SERVER REMOTE_PATH LOCAL_PATH\n");
        return 2;
    }
    const std::string& remote = a.positional[1];
    std::string local = a.positional[2];
    auto client = connect("get", a.positional[0]);
    if (!client) return 1;
    auto info = (*client)->stat(remote);
    if (info && info->isDir()) {
        if (!a.recursive) {
            (*client)->close();
            std::fprintf(stderr, "vexarinctl get: %s is a folder (use -r)\n", remote.c_str());
            return 2;
        }
        auto target = localCopyTarget(local, remoteBaseName(cleanRemotePath(remote)), true, a.resume);
        if (!target) return (*client)->close(), reportError("get", target.error());
        auto plan = planFolderDownload(**client, remote, *target);
        if (!plan) return (*client)->close(), reportError("get", plan.error());
        int rc = runFolderCopy("get", **client, std::move(*plan), a.resume);
        (*client)->close();
        return rc;
    }
    struct stat st {};
    if (local.ends_with("/") || (::stat(local.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        local = (local.ends_with("/") ? local : local + "/") + remoteBaseName(remote);
    ProgressLine progress;
    TransferOptions options{.progress = progress.callback()};
    options.partial = a.resume ? TransferOptions::Partial::Resume : TransferOptions::Partial::Keep;
    auto done = downloadToLocalFile(**client, remote, local, options);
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
