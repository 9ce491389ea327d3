// Uploads and downloads of RemoteFSClient.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "common/logger.h"
#include "common/text.h"
#include "files/remote_fs.h"
#include "files/remote_fs_impl.h"
#include "remote/dial.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

// Files at least this big are read over several channels at once.
constexpr uint64_t kMultiChannelSize = 8 * 1024 * 1024;
constexpr int kExtraReaders = 3;

std::string localErrorText(int err) { return toLower(std::strerror(err)); }

std::string localBaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A hidden sibling: on the same file system, so a rename replaces the
// target in one step.
std::string temporarySibling(const std::string& target) {
    return joinRemotePath(remoteDirName(target), temporaryPartName(remoteBaseName(target)));
}

Result<std::string> handleFrom(const sftp::Packet& p) {
    if (p.type == sftp::FXP_HANDLE) {
        auto h = sftp::decodeHandle(p.body);
        if (!h) return std::unexpected(sftp::wireError(h.error()));
        return *h;
    }
    if (p.type != sftp::FXP_STATUS) return std::unexpected(sftp::wireError(sftp::WireError::UnexpectedType));
    auto st = sftp::decodeStatus(p.body);
    if (!st) return std::unexpected(sftp::wireError(st.error()));
    return std::unexpected(sftp::statusError(st->code, st->message));
}

Result<sftp::Attrs> attrsFrom(const sftp::Packet& p) {
    if (p.type == sftp::FXP_ATTRS) {
        auto a = sftp::decodeAttrs(p.body);
        if (!a) return std::unexpected(sftp::wireError(a.error()));
        return *a;
    }
    if (p.type != sftp::FXP_STATUS) return std::unexpected(sftp::wireError(sftp::WireError::UnexpectedType));
    auto st = sftp::decodeStatus(p.body);
    if (!st) return std::unexpected(sftp::wireError(st.error()));
    return std::unexpected(sftp::statusError(st->code, st->message));
}

Result<std::string> openHandle(sftp::Pipe& pipe, const std::string& path, uint32_t flags, const std::stop_token& stop) {
    uint32_t id = pipe.nextId();
    return handleFrom(VX_TRY(pipe.call(sftp::encodeOpen(id, path, flags, {}), id, stop)));
}

bool isPermissionDenied(const Error& e) { return e.message == "permission denied"; }

// Below this a failed file is simply sent again: a partial would save
// less than the round trips of checking it.
constexpr int64_t kResumableSize = 1024 * 1024;
// The bytes compared before a partial file is continued.
constexpr uint32_t kTailCheck = 64 * 1024;

RemoteFileInfo infoFromWire(const sftp::Attrs& a, const std::string& path) {
    RemoteFileInfo info;
    info.name = remoteBaseName(path);
    info.size = a.size;
    info.permissions = a.permissions;
    info.uid = a.uid;
    info.gid = a.gid;
    info.mtime = a.mtime;
    return info;
}

// The partial file of an upload: a fixed name for this source (size and
// modification time), so that a retry finds it and a changed source does not.
std::string resumablePartPath(const std::string& target, int64_t size, int64_t mtimeNs) {
    return joinRemotePath(remoteDirName(target), resumablePartName(remoteBaseName(target), size, mtimeNs));
}

Status readLocalAt(int fd, uint64_t offset, char* buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::pread(fd, buf + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return fail(ErrorCode::Io, "read local file: " + (r < 0 ? localErrorText(errno) : std::string("file shrank")));
        got += static_cast<size_t>(r);
    }
    return {};
}

// The temporary file is created private: others could keep it open and
// read the new contents as they arrive.
constexpr uint32_t kPrivateMode = 0600;

sftp::Attrs permissionsOnly(uint32_t mode) {
    sftp::Attrs a;
    a.flags = sftp::ATTR_PERMISSIONS;
    a.permissions = mode & 07777;
    return a;
}

// A new folder gets 0777 less the server's umask (or what a default ACL
// allows); a new file gets the same less the execute bits.
uint32_t newFileMode(uint32_t newFolderMode) { return newFolderMode & 0666; }

uint32_t queueOpen(sftp::Pipe& pipe, const std::string& path, uint32_t flags, const sftp::Attrs& attrs) {
    uint32_t id = pipe.nextId();
    pipe.queue(sftp::encodeOpen(id, path, flags, attrs));
    return id;
}

uint32_t queueClose(sftp::Pipe& pipe, const std::string& handle) {
    uint32_t id = pipe.nextId();
    pipe.queue(sftp::encodeClose(id, handle));
    return id;
}

// A throw-away folder made, looked at and removed.
struct ModeProbe {
    uint32_t mkdirId, statId, rmdirId;
};

ModeProbe queueModeProbe(sftp::Pipe& pipe, const std::string& folder) {
    ModeProbe p{pipe.nextId(), 0, 0};
    pipe.queue(sftp::encodeMkdir(p.mkdirId, folder));
    p.statId = pipe.nextId();
    pipe.queue(sftp::encodeLstat(p.statId, folder));
    p.rmdirId = pipe.nextId();
    pipe.queue(sftp::encodeRmdir(p.rmdirId, folder));
    return p;
}

bool giveOwner(sftp::Pipe& pipe, const std::string& handle, const RemoteFileInfo& owner) {
    sftp::Attrs a;
    a.flags = sftp::ATTR_UIDGID;
    a.uid = owner.uid;
    a.gid = owner.gid;
    uint32_t id = pipe.nextId();
    pipe.queue(sftp::encodeFsetstat(id, handle, a));
    return pipe.waitStatus(id).has_value();
}

// Where a continued partial file goes on: its end, when the bytes before
// it still match the local file (compared over the last kTailCheck of
// them; the partial's name already stands for the file's size and
// modification time). Otherwise it is emptied and written from the start.
Result<uint64_t> resumePoint(sftp::Pipe& pipe, const std::string& handle, uint64_t kept, int64_t total,
                             int localFd, const std::stop_token& stop) {
    if (kept == 0 || localFd < 0) return 0;
    if (kept <= static_cast<uint64_t>(total)) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kTailCheck, kept));
        uint64_t at = kept - n;
        uint32_t id = pipe.nextId();
        auto reply = VX_TRY(pipe.call(sftp::encodeRead(id, handle, at, n), id, stop));
        std::string mine(n, '\0');
        VX_TRY_VOID(readLocalAt(localFd, at, mine.data(), n));
        if (reply.type == sftp::FXP_DATA) {
            auto data = sftp::decodeData(reply.body);
            if (data && *data == mine) return kept;
        }
    }
    sftp::Attrs empty;
    empty.flags = sftp::ATTR_SIZE;
    uint32_t id = pipe.nextId();
    VX_TRY_VOID(pipe.callStatus(sftp::encodeFsetstat(id, handle, empty), id, stop));
    return 0;
}

}  // namespace

RemoteFSClient::PipeLease::~PipeLease() {
    pipe.reset();
    if (!owner) return;
    {
        std::lock_guard lock(owner->slotMu_);
        ++owner->freeSlots_;
    }
    owner->slotCv_.notify_one();
}

Result<RemoteFSClient::PipeLease> RemoteFSClient::openPipe(bool waitForSlot, const std::stop_token& stop) {
    {
        std::unique_lock lock(slotMu_);
        while (!slotsClosed_ && freeSlots_ == 0) {
            if (!waitForSlot) return fail("no free transfer channel");
            if (stop.stop_requested()) return fail(ErrorCode::Cancelled, "transfer cancelled");
            slotCv_.wait_for(lock, 50ms);
        }
        if (slotsClosed_) return fail(ErrorCode::ConnectionLost, "use of closed network connection");
        --freeSlots_;
    }
    PipeLease lease;
    lease.owner = this;  // from here the lease gives the slot back
    lease.pipe = VX_TRY(sftp::Pipe::open(conn_, stop));
    return lease;
}

Result<std::unique_ptr<TransferLane>> RemoteFSClient::openLane(const std::stop_token& stop) {
    std::unique_ptr<TransferLane> lane(new TransferLane);
    lane->lease_.emplace(VX_TRY(openPipe(true, stop)));
    return lane;
}

Result<std::optional<RemoteFileInfo>> RemoteFSClient::lstatOn(sftp::Pipe& pipe, const std::string& path,
                                                              const std::stop_token& stop) {
    uint32_t id = pipe.nextId();
    auto reply = VX_TRY(pipe.call(sftp::encodeLstat(id, path), id, stop));
    auto attrs = attrsFrom(reply);
    if (attrs) return infoFromWire(*attrs, path);
    if (attrs.error().is(ErrorCode::NotFound)) return std::nullopt;
    return std::unexpected(attrs.error());
}

Status RemoteFSClient::makeFolders(const std::vector<std::string>& paths, TransferLane& lane) {
    if (paths.empty()) return {};
    if (!lane.lease_) lane.lease_.emplace(VX_TRY(openPipe(true, {})));
    sftp::Pipe& pipe = *lane.lease_->pipe;
    // All in one go: the server answers in order, so a parent exists
    // before its child is asked for. An existing folder fails its MKDIR;
    // the LSTAT behind each tells whether what stands there is a folder.
    std::vector<std::pair<uint32_t, uint32_t>> ids;
    for (const auto& p : paths) {
        uint32_t mk = pipe.nextId();
        pipe.queue(sftp::encodeMkdir(mk, cleanRemotePath(p)));
        uint32_t st = pipe.nextId();
        pipe.queue(sftp::encodeLstat(st, cleanRemotePath(p)));
        ids.emplace_back(mk, st);
    }
    std::optional<Error> first;
    for (size_t i = 0; i < paths.size(); ++i) {
        auto made = pipe.waitStatus(ids[i].first);
        auto stat = pipe.wait(ids[i].second);
        if (!stat) {
            lane.lease_.reset();
            return std::unexpected(stat.error().wrap("create remote folder " + paths[i] + " on " + label()));
        }
        auto attrs = attrsFrom(*stat);
        if (attrs && (attrs->permissions & S_IFMT) == S_IFDIR) continue;
        if (first) continue;
        Error e = !made ? made.error() : Error(ErrorCode::Validation, "not a folder");
        if (made && !attrs) e = attrs.error();
        if (!made && attrs) e = Error(ErrorCode::Validation, "a file of that name exists");
        first = e.wrap("create remote folder " + paths[i] + " on " + label());
    }
    if (first) return std::unexpected(*first);
    return {};
}

Result<std::vector<RemoteFileInfo>> RemoteFSClient::listFolder(std::string_view remotePath) {
    auto entries = readFolder(remotePath);
    if (!entries) return std::unexpected(entries.error().wrap("read " + cleanRemotePath(remotePath) + " on " + label()));
    return entries;
}

std::vector<std::pair<RemoteFSClient::PipeLease, std::string>> RemoteFSClient::openExtraReaders(int wanted,
                                                                                                  const std::string& path) {
    // Channel set-up costs round trips: open them side by side.
    std::vector<std::optional<std::pair<PipeLease, std::string>>> slots(static_cast<size_t>(wanted));
    std::vector<std::thread> threads;
    for (int i = 0; i < wanted; ++i) {
        threads.emplace_back([&, i] {
            auto lease = openPipe(false, {});
            if (!lease) return;
            auto handle = openHandle(*lease->pipe, path, sftp::FXF_READ, {});
            if (handle) slots[static_cast<size_t>(i)].emplace(std::move(*lease), std::move(*handle));
        });
    }
    for (auto& t : threads) t.join();
    std::vector<std::pair<PipeLease, std::string>> out;
    for (auto& s : slots)
        if (s) out.push_back(std::move(*s));
    return out;
}

void RemoteFSClient::removeLeftover(const std::string& tmpPath, bool folder) {
    auto removed = impl_ ? impl_->call(*conn_, [&](sftp_session& s) -> Status {
        int rc = folder ? sftp_rmdir(s, tmpPath.c_str()) : sftp_unlink(s, tmpPath.c_str());
        if (rc != 0) return std::unexpected(impl_->errorLocked(*conn_, "remove"));
        return {};
    })
                         : fail(ErrorCode::ConnectionLost, "no sftp session");
    if (removed || removed.error().is(ErrorCode::NotFound)) return;
    // The connection broke under the transfer: a fresh one removes the
    // temporary file, unless the owner closed us on purpose.
    if (removed.error().is(ErrorCode::ConnectionLost) && !closed_) {
        auto conn = dialSSHClient(server_, false);
        if (conn) {
            auto pipe = sftp::Pipe::open(*conn, {});
            if (pipe) {
                uint32_t id = (*pipe)->nextId();
                removed = (*pipe)->callStatus(folder ? sftp::encodeRmdir(id, tmpPath) : sftp::encodeRemove(id, tmpPath), id);
            }
            pipe = std::unexpected(Error());  // the pipe goes before its connection
            (*conn)->close();
            if (removed) return;
        } else {
            removed = std::unexpected(conn.error());
        }
    }
    appLogf("RemoteFSClient.upload: temporary file left server=%s path=%s err=%s", label().c_str(), tmpPath.c_str(),
            removed.error().what().c_str());
}

Result<std::optional<RemoteFSClient::Temporary>> RemoteFSClient::openTemporary(sftp::Pipe& pipe,
                                                                                 const std::string& target,
                                                                                 const RemoteFileInfo* existing,
                                                                                 const TemporaryPlan& plan) {
    Temporary tmp{plan.partialPath ? *plan.partialPath : temporarySibling(target), {}, kPrivateMode};
    const std::string probeFolder = temporarySibling(target);
    // One round trip asks everything: may the target be written in place,
    // the private temporary file and its owner, and for a new file the
    // mode this folder gives new entries (a throw-away folder shows it).
    std::optional<uint32_t> checkId;
    std::optional<ModeProbe> probe;
    if (existing) checkId = queueOpen(pipe, target, sftp::FXF_WRITE, {});
    uint32_t openId =
        queueOpen(pipe, tmp.path, sftp::FXF_WRITE | sftp::FXF_CREAT | sftp::FXF_EXCL, permissionsOnly(kPrivateMode));
    uint32_t statId = pipe.nextId();
    pipe.queue(sftp::encodeLstat(statId, tmp.path));
    if (!existing && plan.probeMode) probe = queueModeProbe(pipe, probeFolder);

    // No stop request cuts these waits short: the requests are on their
    // way, and only the replies tell what now exists on the server.
    auto check = checkId ? std::optional(pipe.wait(*checkId)) : std::nullopt;
    auto opened = pipe.wait(openId);
    auto created = pipe.wait(statId);
    std::optional<Result<sftp::Packet>> probed;
    if (probe) {
        (void)pipe.wait(probe->mkdirId);
        probed = pipe.wait(probe->statId);
        (void)pipe.wait(probe->rmdirId);
    }
    for (const auto* r : {&opened, &created})
        if (!*r) {
            // The connection broke before the replies: whatever they
            // created is removed over a fresh one (a partial file stays,
            // it is there to be continued).
            if (!plan.partialPath) removeLeftover(tmp.path);
            if (probe) removeLeftover(probeFolder, true);
            return std::unexpected(r->error());
        }
    if (check && !*check) return std::unexpected(check->error());

    auto handle = handleFrom(*opened);
    auto attrs = attrsFrom(*created);
    // A resumable upload's partial file from an earlier try: the exclusive
    // create failed on it. Only a plain file is reopened, never a link.
    if (!handle && plan.partialPath && attrs && (attrs->permissions & S_IFMT) == S_IFREG)
        handle = reopenPartial(pipe, tmp.path, plan.resume, tmp.kept);
    auto checkHandle = check ? std::optional(handleFrom(**check)) : std::nullopt;
    // Renaming over a file the login user may not write would do what an
    // in-place write could not.
    std::optional<Error> refusal;
    if (checkHandle && !*checkHandle && isPermissionDenied(checkHandle->error())) refusal = checkHandle->error();
    bool ownerKept = true;
    if (existing && handle) {
        ownerKept = attrs && attrs->uid == existing->uid && attrs->gid == existing->gid;
        // Root may give the temporary file the target's owner, and a user
        // the target's group when a member of it; then the rename keeps
        // both. Otherwise the server refuses and the target is written in
        // place.
        if (attrs && !ownerKept && !refusal) ownerKept = giveOwner(pipe, *handle, *existing);
    }
    std::vector<uint32_t> cleanup;
    if (checkHandle && *checkHandle) cleanup.push_back(queueClose(pipe, **checkHandle));
    const bool keepTemporary = handle && !refusal && ownerKept;
    if (handle && !keepTemporary) {
        cleanup.push_back(queueClose(pipe, *handle));
        uint32_t removeId = pipe.nextId();
        pipe.queue(sftp::encodeRemove(removeId, tmp.path));
        cleanup.push_back(removeId);
    }
    for (uint32_t id : cleanup) (void)pipe.waitStatus(id);

    if (refusal) return std::unexpected(*refusal);
    if (!handle) {
        // A folder we may not create in, a file we may write.
        if (existing && isPermissionDenied(handle.error())) return std::nullopt;
        return std::unexpected(handle.error());
    }
    if (!ownerKept) return std::nullopt;  // another owner or group would be lost by the rename
    tmp.handle = *handle;
    if (existing) {
        tmp.finalMode = existing->permissions & 07777;
    } else if (probed && *probed) {
        if (auto probedAttrs = attrsFrom(**probed)) tmp.finalMode = newFileMode(probedAttrs->permissions);
    }
    return tmp;
}

Result<std::string> RemoteFSClient::reopenPartial(sftp::Pipe& pipe, const std::string& path, bool resume,
                                                   uint64_t& kept) {
    // Continued: read and written from where it ends. Otherwise emptied,
    // as a fresh start.
    uint32_t flags = sftp::FXF_READ | sftp::FXF_WRITE | (resume ? 0u : static_cast<uint32_t>(sftp::FXF_TRUNC));
    uint32_t openId = queueOpen(pipe, path, flags, {});
    uint32_t statId = pipe.nextId();
    pipe.queue(sftp::encodeLstat(statId, path));
    auto opened = VX_TRY(pipe.wait(openId));
    auto stat = VX_TRY(pipe.wait(statId));
    auto handle = VX_TRY(handleFrom(opened));
    auto attrs = attrsFrom(stat);
    kept = resume && attrs ? attrs->size : 0;
    return handle;
}

Status RemoteFSClient::writeRemote(const std::string& target, const sftp::ByteSource& source, int64_t total,
                                   const TransferOptions& options, const std::string& copyContext,
                                   const LocalSource* local) {
    const std::string createContext = "create remote file " + target + " on " + label();
    TransferLane own;
    TransferLane& lane = options.lane ? *options.lane : own;
    if (!lane.lease_) {
        auto leased = openPipe(true, options.stop);
        if (!leased) return std::unexpected(leased.error().wrap(createContext));
        lane.lease_.emplace(std::move(*leased));
    }
    Status st = writeRemoteOn(lane, target, source, total, options, createContext, copyContext, local);
    // Replies to a failed transfer's requests may still come: the next
    // transfer on the lane gets a fresh channel.
    if (!st) lane.lease_.reset();
    return st;
}

Status RemoteFSClient::writeRemoteOn(TransferLane& lane, const std::string& target, const sftp::ByteSource& source,
                                     int64_t total, const TransferOptions& options, const std::string& createContext,
                                     const std::string& copyContext, const LocalSource* local) {
    const std::stop_token& stop = options.stop;
    sftp::Pipe& pipe = *lane.lease_->pipe;
    // Over the transfer channel, not the SFTP client: a slow link's round
    // trip then holds up no other transfer.
    auto looked = lstatOn(pipe, target, stop);
    if (!looked && (looked.error().is(ErrorCode::ConnectionLost) || looked.error().is(ErrorCode::Cancelled)))
        return std::unexpected(looked.error().wrap(createContext));
    std::optional<RemoteFileInfo> existing = looked ? *looked : std::nullopt;
    if (existing && existing->isDir()) return fail(ErrorCode::Validation, createContext + ": is a directory");
    // A rename would replace a link by a file and cannot make a device.
    bool inPlace = existing && !existing->isRegular();
    if (!pipe.supports("posix-rename@openssh.com")) inPlace = true;
    if (stop.stop_requested()) return fail(ErrorCode::Cancelled, "transfer cancelled");

    TemporaryPlan plan;
    const bool resumable = local && options.partial != TransferOptions::Partial::Discard && total >= kResumableSize;
    if (resumable) {
        plan.partialPath = resumablePartPath(target, total, local->mtimeNs);
        plan.resume = options.partial == TransferOptions::Partial::Resume;
    }
    plan.probeMode = !options.newFileMode;
    std::optional<Temporary> tmp;
    if (!inPlace) {
        auto opened = openTemporary(pipe, target, existing ? &*existing : nullptr, plan);
        if (!opened) return std::unexpected(opened.error().wrap(createContext));
        tmp = std::move(*opened);
        inPlace = !tmp;
    }
    if (tmp && !existing && options.newFileMode) tmp->finalMode = *options.newFileMode & 07777;
    if (stop.stop_requested()) {
        if (tmp) discardTemporary(pipe, *tmp);
        return fail(ErrorCode::Cancelled, "transfer cancelled");
    }
    if (inPlace) return writeInPlace(pipe, target, source, total, options, createContext, copyContext);

    auto failCopy = [&](const Error& e) -> Status {
        // Drop the channel (the server closes the handle with it), then
        // remove the temporary file over the SFTP client. A partial file
        // stays for a retry, unless the user cancelled.
        lane.lease_.reset();
        if (!plan.partialPath || e.is(ErrorCode::Cancelled)) removeLeftover(tmp->path);
        return std::unexpected(e.wrap(copyContext));
    };
    auto resumed = resumePoint(pipe, tmp->handle, tmp->kept, total, local ? local->fd : -1, stop);
    if (!resumed) return failCopy(resumed.error());
    const uint64_t start = *resumed;
    if (start > 0 && ::lseek(local->fd, static_cast<off_t>(start), SEEK_SET) < 0)
        return failCopy(Error(ErrorCode::Io, "read local file: " + localErrorText(errno)));
    if (options.resumedFrom) *options.resumedFrom = static_cast<int64_t>(start);
    auto onBytes = [&](int64_t done) {
        if (options.progress) options.progress(static_cast<int64_t>(start) + done, total);
    };
    if (auto st = sftp::pipelinedWrite(pipe, tmp->handle, source, onBytes, stop, {}, start); !st)
        return failCopy(st.error());
    // Only now may others read it; fchmod is not subject to the umask.
    sftp::Attrs finalAttrs = permissionsOnly(tmp->finalMode);
    if (options.keepModified && local) {
        finalAttrs.flags |= sftp::ATTR_ACMODTIME;
        finalAttrs.atime = finalAttrs.mtime = static_cast<uint32_t>(local->mtimeNs / 1000000000);
    }
    uint32_t chmodId = pipe.nextId();
    pipe.queue(sftp::encodeFsetstat(chmodId, tmp->handle, finalAttrs));
    uint32_t closeId = queueClose(pipe, tmp->handle);
    if (auto st = pipe.waitStatus(chmodId, stop); !st) return failCopy(st.error());
    if (auto st = pipe.waitStatus(closeId, stop); !st) return failCopy(st.error());
    if (stop.stop_requested()) return failCopy(Error(ErrorCode::Cancelled, "transfer cancelled"));
    // Once the rename is sent the target may have changed: its reply is
    // awaited whatever stop requests come, so a cancel is never reported
    // for a replaced file.
    uint32_t renameId = pipe.nextId();
    if (auto st = pipe.callStatus(sftp::encodePosixRename(renameId, tmp->path, target), renameId); !st)
        return failCopy(st.error());
    return {};
}

Status RemoteFSClient::writeInPlace(sftp::Pipe& pipe, const std::string& target, const sftp::ByteSource& source,
                                    int64_t total, const TransferOptions& options, const std::string& createContext,
                                    const std::string& copyContext) {
    uint32_t openId = queueOpen(pipe, target, sftp::FXF_WRITE | sftp::FXF_CREAT | sftp::FXF_TRUNC, {});
    // The open empties the target: from here a stop cannot leave it as it was.
    auto reply = pipe.wait(openId);
    auto h = reply ? handleFrom(*reply) : std::unexpected(reply.error());
    if (!h) return std::unexpected(h.error().wrap(createContext));
    auto onBytes = [&](int64_t done) {
        if (options.progress) options.progress(done, total);
    };
    auto st = sftp::pipelinedWrite(pipe, *h, source, onBytes, options.stop);
    if (!st && st.error().is(ErrorCode::Cancelled))
        return fail(ErrorCode::Io, copyContext + ": stopped after writing began: " + target + " is incomplete");
    if (!st) return std::unexpected(st.error().wrap(copyContext));
    uint32_t closeId = queueClose(pipe, *h);
    if (auto closed = pipe.waitStatus(closeId); !closed) return std::unexpected(closed.error().wrap(copyContext));
    return {};
}

void RemoteFSClient::discardTemporary(sftp::Pipe& pipe, const Temporary& tmp) {
    uint32_t closeId = queueClose(pipe, tmp.handle);
    uint32_t removeId = pipe.nextId();
    pipe.queue(sftp::encodeRemove(removeId, tmp.path));
    (void)pipe.waitStatus(closeId);
    if (!pipe.waitStatus(removeId)) removeLeftover(tmp.path);
}

Status RemoteFSClient::uploadFile(const std::string& localPath, std::string_view remoteDir,
                                  const TransferOptions& options) {
    return uploadFileAs(localPath, joinRemotePath(cleanRemotePath(remoteDir), localBaseName(localPath)), options);
}

Status RemoteFSClient::uploadFileAs(const std::string& localPath, std::string_view remotePath,
                                    const TransferOptions& options) {
    std::string base = localBaseName(localPath);
    std::string target = cleanRemotePath(remotePath);
    int fd = ::open(localPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(ErrorCode::Io, "open local file " + base + ": " + localErrorText(errno));
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(ErrorCode::Io, "stat local file " + base + ": " + localErrorText(errno));
    if (S_ISDIR(st.st_mode)) return fail(ErrorCode::Io, "open local file " + base + ": is a directory");
    int64_t size = st.st_size;
    sftp::ByteSource source = [fd](char* buf, size_t cap) -> Result<size_t> {
        while (true) {
            ssize_t n = ::read(fd, buf, cap);
            if (n >= 0) return static_cast<size_t>(n);
            if (errno != EINTR) return fail(ErrorCode::Io, "read local file: " + localErrorText(errno));
        }
    };
    LocalSource local{fd, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    VX_TRY_VOID(writeRemote(target, source, size, options, "upload " + base + " to " + target, &local));
    if (options.progress) options.progress(size, size);
    return {};
}

Status RemoteFSClient::uploadContent(std::string_view remotePath, std::string_view content) {
    std::string target = cleanRemotePath(remotePath);
    size_t pos = 0;
    sftp::ByteSource source = [&](char* buf, size_t cap) -> Result<size_t> {
        size_t n = std::min(cap, content.size() - pos);
        std::memcpy(buf, content.data() + pos, n);
        pos += n;
        return n;
    };
    return writeRemote(target, source, static_cast<int64_t>(content.size()), {},
                       "write remote file " + target + " on " + label());
}

Status RemoteFSClient::downloadFile(std::string_view remotePath, const RemoteByteSink& sink,
                                    const TransferOptions& options) {
    std::string path = cleanRemotePath(remotePath);
    const std::stop_token& stop = options.stop;
    std::string openContext = "open remote file " + path + " on " + label();
    TransferLane own;
    TransferLane& lane = options.lane ? *options.lane : own;
    if (!lane.lease_) {
        auto leased = openPipe(true, stop);
        if (!leased) return std::unexpected(leased.error().wrap(openContext));
        lane.lease_.emplace(std::move(*leased));
    }
    Status st = downloadOn(lane, path, sink, options);
    // Replies to a failed transfer's requests may still come: the next
    // transfer on the lane gets a fresh channel.
    if (!st) lane.lease_.reset();
    return st;
}

Status RemoteFSClient::downloadOn(TransferLane& lane, const std::string& path, const RemoteByteSink& sink,
                                  const TransferOptions& options) {
    const std::stop_token& stop = options.stop;
    std::string openContext = "open remote file " + path + " on " + label();
    sftp::Pipe& pipe = *lane.lease_->pipe;
    auto handle = openHandle(pipe, path, sftp::FXF_READ, stop);
    if (!handle) return std::unexpected(handle.error().wrap(openContext));
    uint32_t statId = pipe.nextId();
    auto statReply = pipe.call(sftp::encodeFstat(statId, *handle), statId, stop);
    auto attrs = statReply ? attrsFrom(*statReply) : std::unexpected(statReply.error());
    if (!attrs) return std::unexpected(attrs.error().wrap("stat remote file " + path + " on " + label()));
    int64_t size = static_cast<int64_t>(attrs->size);
    uint64_t start = 0;
    if (options.startAt) start = VX_TRY(options.startAt(infoFromWire(*attrs, path)));

    std::vector<sftp::ReadSource> sources{{&pipe, *handle}};
    std::vector<std::pair<PipeLease, std::string>> extras;
    if (attrs->size >= start + kMultiChannelSize) extras = openExtraReaders(kExtraReaders, path);
    for (auto& [extra, h] : extras) sources.push_back({extra.pipe.get(), h});

    auto onBytes = [&](int64_t done) {
        if (options.progress) options.progress(static_cast<int64_t>(start) + done, size);
    };
    if (auto st = sftp::pipelinedRead(sources, sink, onBytes, stop, {}, start); !st)
        return std::unexpected(st.error().wrap("download " + path + " from " + label()));
    // A failure to close a read handle loses nothing: nobody waits for
    // the replies, the next transfer on the channel goes on meanwhile.
    for (auto& s : sources) {
        uint32_t id = s.pipe->nextId();
        s.pipe->queue(sftp::encodeClose(id, s.handle));
        s.pipe->forget(id);
    }
    if (options.progress) options.progress(size, size);
    return {};
}

}  // namespace vx
