// RemoteFSClient: the program's access to remote files, over an SSH
// connection of its own. Listings, stats and searches use libssh's SFTP
// client; transfers run on channels of their own with many requests in
// flight (sftp_transfer.h).
//
// Threads: every member may be called from several background threads at
// once, and close() from any thread at any time; an operation running then
// fails with the connection's error. libssh's SFTP calls are serialised on
// the connection; transfers share it but not its waits. Progress callbacks
// run on the calling thread. Nothing here may be called on a UI thread.
//
// Uploads never leave a half-written file where a good one stood: the data
// goes to a hidden temporary file in the target folder, created with mode
// 0600, which takes the target's permission bits (a new file: what the
// server gives new files there) and replaces the target only after its
// last byte is written and its handle closed cleanly. Where a rename
// cannot keep what the target is (a symbolic link, a file whose owner or
// group the login user may not give the new file, a special file, or a
// folder we may not create files in) the target is written in place. A target the login user may not open for
// writing is refused with "permission denied", as an in-place write is.
//
// Paths are used as given, only cleaned lexically (cleanRemotePath): a
// path a person typed is cleaned with normalizeRemotePath first.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "files/remote_entry.h"
#include "files/sftp_transfer.h"
#include "remote/channel.h"
#include "remote/connection.h"
#include "store/server.h"

namespace vx {

class TransferLane;

// (done, total) in bytes; on the transfer's own thread.
using TransferProgress = std::function<void(int64_t done, int64_t total)>;
// Takes a download's bytes in file order.
using RemoteByteSink = std::function<Status(std::string_view bytes)>;

struct TransferOptions {
    TransferProgress progress;
    // A stop request from any thread ends the transfer within a fraction
    // of a second with ErrorCode::Cancelled; an upload's temporary file is
    // removed, the target is left as it was. Requests already sent are
    // answered first, so nothing they created stays behind; a stop that
    // comes too late to leave the target unchanged is not reported as
    // Cancelled (a finished rename succeeds, an in-place write that began
    // fails with ErrorCode::Io).
    std::stop_token stop;

    // A channel kept for a run of transfers (folder copies): each file then
    // costs no channel set-up. Null: the transfer takes a channel of its own.
    TransferLane* lane = nullptr;
    // What becomes of a failed transfer's bytes. Discard: the temporary file
    // goes. Keep: they stay in a partial file named after the source's size
    // and modification time, beside the target, so that a later Resume of
    // the same, unchanged source continues after them; a cancel still
    // removes it. Resume: like Keep, and an existing partial whose tail
    // matches the source is continued instead of starting over.
    enum class Partial { Discard, Keep, Resume } partial = Partial::Discard;
    // Uploads: the permission bits a new target gets (otherwise what the
    // server gives new files there).
    std::optional<uint32_t> newFileMode;
    // Give the target the source's modification time, as a folder copy
    // does so that a later run can tell what is already there.
    bool keepModified = false;
    // Where the transfer started after a resume; set by the transfer.
    int64_t* resumedFrom = nullptr;
    // Downloads: called once the source's information is known; gives the
    // offset to read from (a resumed download continues its partial file).
    std::function<Result<uint64_t>(const RemoteFileInfo& source)> startAt;
};

class RemoteFSClient {
public:
    // "start SFTP on USER@HOST: cause"; dial errors pass through unchanged.
    static Result<std::unique_ptr<RemoteFSClient>> open(const Server& server);
    ~RemoteFSClient();
    RemoteFSClient(const RemoteFSClient&) = delete;
    RemoteFSClient& operator=(const RemoteFSClient&) = delete;

    // A channel for a run of transfers (TransferOptions::lane); waits for a
    // free one. "transfer cancelled" on a stop request.
    Result<std::unique_ptr<TransferLane>> openLane(const std::stop_token& stop = {});
    // Creates the folders in order (parents first) in one round trip; a
    // folder that exists already is fine. The first failure, as
    // "create remote folder PATH on USER@HOST: cause".
    Status makeFolders(const std::vector<std::string>& paths, TransferLane& lane);
    // The entries of one folder as the server gives them (no "." or ".."),
    // with their raw information. "read PATH on USER@HOST: cause" (readFolder
    // below gives the cause alone).
    Result<std::vector<RemoteFileInfo>> listFolder(std::string_view remotePath);

    // Closes the SFTP client and the connection; more than once is fine.
    void close();
    const Server& server() const { return server_; }

    // The entries of one folder without "." and "..", folders first, then
    // by lower-cased name. "read PATH on USER@HOST: cause".
    Result<std::vector<RemoteEntry>> listDir(std::string_view remotePath);
    // File information without following a link.
    Result<RemoteFileInfo> lstat(std::string_view remotePath);
    // File information of what a link points to.
    Result<RemoteFileInfo> stat(std::string_view remotePath);

    // Entries below `rootPath` (never the root) whose lower-cased name
    // contains the trimmed, lower-cased query; folders first, then by
    // path. Unreadable parts are skipped; never fails. A stop request ends
    // the walk early with what was found so far.
    std::vector<RemoteEntry> search(std::string_view rootPath, std::string_view query, std::stop_token stop = {});
    // Depth-first walk below `rootPath` without following links: every
    // entry is visited (path, information) before its next sibling, and a
    // folder's entries right after it. Unreadable folders are skipped; a
    // stop request ends the walk before the next folder is read. A folder
    // for which `descend` (when given) says false is visited, not read.
    void walk(std::string_view rootPath, const std::function<void(const std::string&, const RemoteFileInfo&)>& visit,
              std::stop_token stop = {}, const std::function<bool(const std::string&)>& descend = {});

    // Runs a command line for the login shell on a channel of this
    // client's connection (it takes a transfer channel's slot, waiting for
    // one). Output goes to `sink` as it arrives; `input` as for
    // SshChannel::communicate, whose stop request ends the run with
    // ErrorCode::Cancelled. Gives the exit status.
    Result<int> runCommand(const std::string& command, ChannelInput& input, const ChunkSink& sink);

    // Single requests as the login user (remote_fs_ops.cpp). Failures
    // carry the cause alone ("file does not exist", "permission denied",
    // "failure"); the caller adds its step. Paths are cleaned lexically.
    // The entries of one folder as the server gives them (no "." or "..").
    Result<std::vector<RemoteFileInfo>> readFolder(std::string_view path);
    // A new folder with the server's default mode for new folders.
    Status makeDirectory(std::string_view path);
    // Never replaces an existing target (the server refuses).
    Status renamePath(std::string_view from, std::string_view to);
    Status removeFile(std::string_view path);
    Status removeDirectory(std::string_view path);  // an empty one only
    // The permission bits (07777) of `path`; a link is followed.
    Status setPermissions(std::string_view path, uint32_t mode);
    // What a symbolic link points to, as stored.
    Result<std::string> readLink(std::string_view path);
    // Fills linkTarget and linkToDir of the links among `entries` (two
    // requests per link; a dangling or unreadable link keeps what it has).
    void describeLinks(std::vector<RemoteEntry>& entries);

    // Uploads a local file into a remote folder under its own base name.
    Status uploadFile(const std::string& localPath, std::string_view remoteDir, const TransferOptions& options = {});
    // The same, to a full target path.
    Status uploadFileAs(const std::string& localPath, std::string_view remotePath, const TransferOptions& options = {});
    // Writes a text to a remote file (new files get the server's default
    // permissions).
    Status uploadContent(std::string_view remotePath, std::string_view content);
    // Copies a remote file into `sink`; progress ends with (size, size).
    Status downloadFile(std::string_view remotePath, const RemoteByteSink& sink, const TransferOptions& options = {});

private:
    friend class TransferLane;
    explicit RemoteFSClient(Server server);
    struct Impl;
    // A transfer channel and the slot it holds.
    struct PipeLease {
        RemoteFSClient* owner = nullptr;
        std::unique_ptr<sftp::Pipe> pipe;
        PipeLease() = default;
        PipeLease(PipeLease&& o) noexcept : owner(std::exchange(o.owner, nullptr)), pipe(std::move(o.pipe)) {}
        PipeLease& operator=(PipeLease&&) = delete;
        ~PipeLease();
    };

    Status startSftp();
    Result<std::vector<RemoteFileInfo>> readDir(const std::string& path);
    Result<RemoteFileInfo> statWith(std::string_view remotePath, bool followLinks);
    // waitForSlot false: fails at once when every transfer channel is busy.
    Result<PipeLease> openPipe(bool waitForSlot, const std::stop_token& stop);
    // Up to `wanted` more channels with `path` open for reading; fewer when
    // channels are busy or fail.
    std::vector<std::pair<PipeLease, std::string>> openExtraReaders(int wanted, const std::string& path);
    // A hidden sibling of the target, open for writing with mode 0600, and
    // the mode it takes after its last byte.
    struct Temporary {
        std::string path, handle;
        uint32_t finalMode;
        uint64_t kept = 0;  // bytes of a partial file found there (resume)
    };
    // Where the temporary file goes: a random name, or the fixed partial
    // of a resumable upload, continued when `resume` and made afresh
    // otherwise.
    struct TemporaryPlan {
        std::optional<std::string> partialPath;
        bool resume = false;
        bool probeMode = true;  // ask the folder for the mode of new files
    };
    // The local file behind an upload, for resuming one.
    struct LocalSource {
        int fd = -1;
        int64_t mtimeNs = 0;
    };
    Status writeRemote(const std::string& target, const sftp::ByteSource& source, int64_t total,
                       const TransferOptions& options, const std::string& copyContext,
                       const LocalSource* local = nullptr);
    // The information of `path` over a transfer channel; nothing when it
    // does not exist.
    Result<std::optional<RemoteFileInfo>> lstatOn(sftp::Pipe& pipe, const std::string& path,
                                                  const std::stop_token& stop);
    // Nothing (and nothing left behind) when the target must be written in
    // place; "permission denied" when the login user could not write it.
    Result<std::optional<Temporary>> openTemporary(sftp::Pipe& pipe, const std::string& target,
                                                   const RemoteFileInfo* existing, const TemporaryPlan& plan);
    // Opens the partial file of a resumable upload that exists already:
    // continued (its size in `kept`) when `resume`, else emptied.
    Result<std::string> reopenPartial(sftp::Pipe& pipe, const std::string& path, bool resume, uint64_t& kept);
    Status downloadOn(TransferLane& lane, const std::string& path, const RemoteByteSink& sink,
                      const TransferOptions& options);
    Status writeRemoteOn(TransferLane& lane, const std::string& target, const sftp::ByteSource& source, int64_t total,
                         const TransferOptions& options, const std::string& createContext,
                         const std::string& copyContext, const LocalSource* local);
    Status writeInPlace(sftp::Pipe& pipe, const std::string& target, const sftp::ByteSource& source, int64_t total,
                        const TransferOptions& options, const std::string& createContext,
                        const std::string& copyContext);
    void discardTemporary(sftp::Pipe& pipe, const Temporary& tmp);
    void removeLeftover(const std::string& tmpPath, bool folder = false);
    std::string label() const { return server_.userLabel(); }

    Server server_;
    std::shared_ptr<SshConnection> conn_;
    int fd_ = -1;  // the connection's socket, to wake a blocked call on close
    std::unique_ptr<Impl> impl_;
    std::atomic<bool> closed_{false};

    // Channels for transfers: a transfer waits for its first one and takes
    // more only when free, so concurrent transfers never deadlock.
    std::mutex slotMu_;
    std::condition_variable slotCv_;
    int freeSlots_ = 0;
    bool slotsClosed_ = false;
};

// A transfer channel held for a run of transfers; one thread uses it at a
// time. A transfer that fails on it drops the channel (replies to its
// requests may still come), and the next one opens a fresh channel.
class TransferLane {
public:
    ~TransferLane() = default;
    TransferLane(const TransferLane&) = delete;
    TransferLane& operator=(const TransferLane&) = delete;

private:
    friend class RemoteFSClient;
    TransferLane() = default;
    std::optional<RemoteFSClient::PipeLease> lease_;
};

// OpenRemoteFSClient.
inline Result<std::unique_ptr<RemoteFSClient>> openRemoteFSClient(const Server& server) {
    return RemoteFSClient::open(server);
}

}  // namespace vx
