#include "files/remote_search.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

#include "common/logger.h"
#include "common/text.h"
#include "files/remote_find.h"
#include "files/remote_fs.h"

namespace vx {
namespace {

using Clock = std::chrono::steady_clock;

// A server that runs something else than our command (a forced SFTP
// server, a menu) prints no marker; it is given this long.
constexpr std::chrono::seconds kMarkerWait{10};

// Collects matches and hands them over in batches.
class Batcher {
public:
    Batcher(const OnMatches& onMatches, std::chrono::milliseconds interval) : onMatches_(onMatches), interval_(interval) {}
    void add(std::vector<RemoteEntry>& found) {
        if (found.empty()) return;
        std::move(found.begin(), found.end(), std::back_inserter(pending_));
        found.clear();
        // The first match goes at once: it is what the user waits for.
        if (!sentAny_ || Clock::now() - lastSent_ >= interval_) flush();
    }
    void flush() {
        if (pending_.empty()) return;
        sentAny_ = true;
        lastSent_ = Clock::now();
        onMatches_(std::exchange(pending_, {}));
    }

private:
    const OnMatches& onMatches_;
    std::chrono::milliseconds interval_;
    std::vector<RemoteEntry> pending_;
    bool sentAny_ = false;
    Clock::time_point lastSent_{};
};

bool skippedFolder(const std::string& root, const std::string& path) {
    if (root != "/") return false;
    return std::find(std::begin(kSearchSkippedFolders), std::end(kSearchSkippedFolders), path) !=
           std::end(kSearchSkippedFolders);
}

// The search over SFTP: slower (one round trip per folder) but needs
// nothing on the server beyond the SFTP server.
Status walkSearch(RemoteFSClient& client, const std::string& root, const std::string& needle, Batcher& batcher,
                  const std::stop_token& stop) {
    std::vector<RemoteEntry> found;
    client.walk(root, [&](const std::string& path, const RemoteFileInfo& info) {
        if (toLower(info.name).find(needle) != std::string::npos)
            found.push_back(remoteEntryFromFSInfo(remoteDirName(path), path, info));
        batcher.add(found);
    }, stop, [&](const std::string& dir) { return !skippedFolder(root, dir); });
    batcher.flush();
    if (stop.stop_requested()) return fail(ErrorCode::Cancelled, "search cancelled");
    return {};
}

}  // namespace

Status streamSearch(RemoteFSClient& client, std::string_view rawRoot, std::string_view query, const OnMatches& onMatches,
                    const SearchOptions& options) {
    const std::string root = cleanRemotePath(rawRoot);
    const std::string needle = toLower(trim(query));
    if (needle.empty()) return {};
    Batcher batcher(onMatches, options.batchInterval);

    FindOutputParser parser;
    std::vector<RemoteEntry> found;
    ChannelInput input;
    input.stop = options.stop;
    input.replyDeadline = Clock::now() + kMarkerWait;
    auto ran = client.runCommand(remoteFindCommand(root, trim(query)), input, [&](std::string_view chunk, bool isErr) {
        if (isErr) return;
        parser.feed(chunk, found);
        if (parser.started()) input.replyDeadline.reset();
        batcher.add(found);
    });
    batcher.flush();
    if (options.stop.stop_requested()) return fail(ErrorCode::Cancelled, "search cancelled");
    if (parser.started()) {
        if (!ran && !ran.error().is(ErrorCode::Remote)) return std::unexpected(ran.error());
        return {};
    }
    // Nothing of find's came back: the connection broke, or the server
    // cannot run it. Only the second is worth a walk.
    if (!ran && ran.error().is(ErrorCode::ConnectionLost)) return std::unexpected(ran.error());
    appLogf("streamSearch: find not usable server=%s root=%s (%s); walking over SFTP",
            client.server().userLabel().c_str(), root.c_str(),
            ran ? strprintf("exit status %d", *ran).c_str() : ran.error().what().c_str());
    return walkSearch(client, root, needle, batcher, options.stop);
}

}  // namespace vx
