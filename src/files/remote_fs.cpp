/*
 * Opens an SFTP session on an SSH connection of its own, answers stat, listing, walk and search
 * requests over it, and shuts it down. open() dials, then startSftp() builds the state in impl_
 * that the requests here depend on. Each libssh SFTP call goes through Impl::call, which holds the
 * connection lock, so errors are read inside the same lambda as the call that failed. readDir() is
 * the base of the listing and of walk(), and search() is a filter on walk(). close() may come from
 * another thread, while the destructor also frees the SFTP state.
 */
#include "files/remote_fs.h"

#include <libssh/sftp.h>
#include <sys/socket.h>

#include "common/logger.h"
#include "common/text.h"
#include "files/remote_fs_impl.h"
#include "remote/channel.h"
#include "remote/dial.h"

namespace vx {

// The name may be null, as it is in a stat reply, and then info.name stays empty for the caller to
// fill. The attributes remain the caller's to free.
RemoteFileInfo infoFromAttributes(sftp_attributes a) {
    RemoteFileInfo info;
    if (a->name) info.name = a->name;
    info.size = a->size;
    info.permissions = a->permissions;
    info.uid = a->uid;
    info.gid = a->gid;
    info.mtime = a->mtime;
    return info;
}

// Picks the cause in a fixed order: broken connection, closed channel, SFTP status, then the
// connection's own error. The connection lock must be held, or another thread's call could replace
// the status first.
Error RemoteFSClient::Impl::errorLocked(SshConnection& conn, const std::string& step) {
    // libssh may leave a stale status code behind when the connection
    // itself broke: look at the connection first.
    ssh_channel raw = channel ? channel->raw() : nullptr;
    bool broken = !raw || !ssh_is_connected(ssh_channel_get_session(raw));
    if (!broken && (ssh_channel_is_closed(raw) || ssh_channel_is_eof(raw)))
        return Error(ErrorCode::ConnectionLost, "sftp server closed the channel");
    // A broken connection reads as SSH_FX_OK here, which skips the status branch and leaves the
    // answer to conn.errorLocked below. The two connection codes are passed on the same way, since
    // the connection knows the better cause.
    int code = sftp && !broken ? sftp_get_error(sftp) : SSH_FX_OK;
    if (code != SSH_FX_OK && code != SSH_FX_CONNECTION_LOST && code != SSH_FX_NO_CONNECTION)
        return sftp::statusError(static_cast<uint32_t>(code), "");
    // For step "opendir", a message "opendir: timeout" loses 7 + 2 characters and becomes
    // "timeout".
    Error e = conn.errorLocked(step);
    // The step is the caller's to add; keep only the cause.
    if (startsWith(e.message, step + ": ")) e.message.erase(0, step.size() + 2);
    return e;
}

// Requests the subsystem first, then creates and initialises the SFTP client in one locked call.
// impl_ must exist before that call, and its sftp is still null then, so the lambda ignores its
// argument and sets the member itself. On failure impl_ stays set, and the client's destructor
// releases it.
Status RemoteFSClient::startSftp() {
    auto channel = VX_TRY(conn_->openChannel());
    ssh_channel raw = channel->raw();
    auto rc = conn_->callUntilDone([raw](ssh_session) { return ssh_channel_request_subsystem(raw, "sftp"); });
    if (!rc) return std::unexpected(rc.error());
    impl_ = std::make_unique<Impl>();
    impl_->channel = std::move(channel);
    auto started = impl_->call(*conn_, [&](sftp_session&) -> Status {
        // The request's result is checked only here because the connection's error text must be
        // read with the lock held.
        if (*rc != SSH_OK) return std::unexpected(conn_->errorLocked("start subsystem"));
        impl_->sftp = sftp_new_channel(ssh_channel_get_session(raw), raw);
        if (!impl_->sftp) return std::unexpected(conn_->errorLocked("create sftp session"));
        if (sftp_init(impl_->sftp) != SSH_OK) return std::unexpected(impl_->errorLocked(*conn_, "sftp init"));
        return {};
    });
    return started;
}

// The body runs before the members are destroyed, so the SFTP state is freed while the channel
// object still exists.
RemoteFSClient::Impl::~Impl() {
    if (sftp) {
        // The channel belongs to `channel`, which closes and frees it;
        // sftp_free would free it a second time.
        sftp->channel = nullptr;
        sftp_free(sftp);
    }
}

RemoteFSClient::RemoteFSClient(Server server) : server_(std::move(server)) {}

Result<std::unique_ptr<RemoteFSClient>> RemoteFSClient::open(const Server& server) {
    std::string label = server.userLabel();
    appLogf("OpenRemoteFSClient: dial start server=%s", label.c_str());
    auto conn = dialSSHClient(server, false);
    if (!conn) {
        appLogf("OpenRemoteFSClient: dial failed server=%s err=%s", label.c_str(), conn.error().what().c_str());
        return std::unexpected(conn.error());
    }
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<RemoteFSClient> client(new RemoteFSClient(server));
    client->conn_ = *conn;
    client->fd_ = *client->conn_->withSession([](ssh_session s) { return ssh_get_fd(s); });
    client->freeSlots_ = SshConnection::kMaxChannels - 1;  // one is the SFTP client's
    appLogf("OpenRemoteFSClient: sftp start server=%s", label.c_str());
    if (auto st = client->startSftp(); !st) {
        // With closed_ set, the destructor's close() returns at once, so the connection is closed
        // here directly.
        client->closed_ = true;  // the connection only: no client was opened
        client->conn_->close();
        appLogf("OpenRemoteFSClient: sftp failed server=%s err=%s", label.c_str(), st.error().what().c_str());
        return std::unexpected(st.error().wrap("start SFTP on " + label));
    }
    appLogf("OpenRemoteFSClient: success server=%s", label.c_str());
    return client;
}

// Nothing here waits for other threads, so their calls must have returned before the client is
// destroyed.
RemoteFSClient::~RemoteFSClient() {
    close();
    // No call runs any more: libssh's SFTP state goes first, then its
    // channel, then (with the last reference) the connection.
    impl_.reset();
}

void RemoteFSClient::close() {
    if (!conn_) return;
    // The exchange lets exactly one caller do the shutdown. A second caller returns at once,
    // perhaps while the first is still closing.
    if (closed_.exchange(true)) return;
    appLogf("RemoteFSClient.Close: server=%s", label().c_str());
    // An SFTP call may be blocked inside libssh holding the connection
    // lock; shutting the socket down first makes it return at once.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    conn_->close();
    {
        // The flag changes under slotMu_, so a thread that has just checked it and is about to
        // wait cannot miss the notification. All waiters are woken because each one has to give
        // up.
        std::lock_guard lock(slotMu_);
        slotsClosed_ = true;
    }
    slotCv_.notify_all();
}

Result<RemoteFileInfo> RemoteFSClient::lstat(std::string_view remotePath) { return statWith(remotePath, false); }
Result<RemoteFileInfo> RemoteFSClient::stat(std::string_view remotePath) { return statWith(remotePath, true); }

Result<RemoteFileInfo> RemoteFSClient::statWith(std::string_view remotePath, bool followLinks) {
    std::string path = cleanRemotePath(remotePath);
    if (!impl_) return fail(ErrorCode::ConnectionLost, "use of closed network connection");
    return impl_->call(*conn_, [&](sftp_session& s) -> Result<RemoteFileInfo> {
        sftp_attributes a = followLinks ? sftp_stat(s, path.c_str()) : sftp_lstat(s, path.c_str());
        // errorLocked runs inside the lambda, while the lock still protects the status of this
        // call.
        if (!a) return std::unexpected(impl_->errorLocked(*conn_, "stat"));
        RemoteFileInfo info = infoFromAttributes(a);
        // A stat reply carries no file name, so it is taken from the path asked for.
        info.name = remoteBaseName(path);
        sftp_attributes_free(a);
        return info;
    });
}

// Opens the folder, reads it entry by entry and closes it, each step in its own locked call, so
// other threads' requests can run in between. A failure midway gives the error and drops the
// entries read so far.
Result<std::vector<RemoteFileInfo>> RemoteFSClient::readDir(const std::string& path) {
    if (!impl_) return fail(ErrorCode::ConnectionLost, "use of closed network connection");
    sftp_dir dir = VX_TRY(impl_->call(*conn_, [&](sftp_session& s) -> Result<sftp_dir> {
        sftp_dir d = sftp_opendir(s, path.c_str());
        if (!d) return std::unexpected(impl_->errorLocked(*conn_, "opendir"));
        return d;
    }));
    std::vector<RemoteFileInfo> out;
    Status st;
    // One batch of names per call, so a big folder does not hold the
    // connection for all its round trips at once.
    while (true) {
        auto more = impl_->call(*conn_, [&](sftp_session&) -> Result<bool> {
            sftp_attributes a = sftp_readdir(impl_->sftp, dir);
            // Null means either the end of the folder or a failure, and only sftp_dir_eof tells
            // them apart.
            if (!a) {
                if (sftp_dir_eof(dir)) return false;
                return std::unexpected(impl_->errorLocked(*conn_, "readdir"));
            }
            std::string name = a->name ? a->name : "";
            // An entry without its mode cannot be shown for what it is.
            if (name != "." && name != ".." && (a->flags & SSH_FILEXFER_ATTR_PERMISSIONS))
                out.push_back(infoFromAttributes(a));
            sftp_attributes_free(a);
            return true;
        });
        if (!more) {
            // The error is kept rather than returned here, so that the folder handle is still
            // closed below.
            st = std::unexpected(more.error());
            break;
        }
        if (!*more) break;
    }
    (void)impl_->call(*conn_, [&](sftp_session&) -> Status {
        sftp_closedir(dir);
        return {};
    });
    if (!st) return std::unexpected(st.error());
    return out;
}

Result<std::vector<RemoteEntry>> RemoteFSClient::listDir(std::string_view remotePath) {
    std::string path = cleanRemotePath(remotePath);
    appLogf("RemoteFSClient.ListDir: server=%s path=%s", label().c_str(), path.c_str());
    auto infos = readDir(path);
    if (!infos) {
        appLogf("RemoteFSClient.ListDir: ReadDir failed server=%s path=%s err=%s", label().c_str(), path.c_str(),
                infos.error().what().c_str());
        return std::unexpected(infos.error().wrap("read " + path + " on " + label()));
    }
    std::vector<RemoteEntry> entries;
    entries.reserve(infos->size());
    for (const auto& info : *infos) entries.push_back(remoteEntryFromInfo(path, info));
    // Links are described before sorting, so the sort sees their linkToDir already filled in. Ten
    // links cost twenty requests.
    describeLinks(entries);
    sortListing(entries);
    appLogf("RemoteFSClient.ListDir: success server=%s path=%s entries=%zu", label().c_str(), path.c_str(),
            entries.size());
    return entries;
}

void RemoteFSClient::walk(std::string_view rootPath,
                          const std::function<void(const std::string&, const RemoteFileInfo&)>& visit,
                          std::stop_token stop, const std::function<bool(const std::string&)>& descend) {
    std::string root = cleanRemotePath(rootPath);
    // lstat does not follow a link, so a root that is itself a link is no folder here and nothing
    // is visited.
    auto rootInfo = lstat(root);
    if (!rootInfo || !rootInfo->isDir()) return;
    // An explicit stack: a deep tree must not exhaust the thread's stack.
    // Children are pushed in reverse so they come off in server order.
    std::vector<std::pair<std::string, RemoteFileInfo>> stack;
    // If the root holds folder a (with x inside) and file b, b is pushed before a. Then a comes
    // off first and pushes x, which gives the order a, a/x, b.
    auto pushChildren = [&](const std::string& dir) {
        if (stop.stop_requested()) return;
        auto children = readDir(dir);
        if (!children) return;
        for (auto it = children->rbegin(); it != children->rend(); ++it)
            stack.emplace_back(joinRemotePath(dir, it->name), *it);
    };
    pushChildren(root);
    while (!stack.empty() && !stop.stop_requested()) {
        // The entry is moved out before the pop because pushChildren grows the stack while still
        // using the path, and a reference into the vector would dangle.
        auto [path, info] = std::move(stack.back());
        stack.pop_back();
        visit(path, info);
        if (info.isDir() && (!descend || descend(path))) pushChildren(path);
    }
}

std::vector<RemoteEntry> RemoteFSClient::search(std::string_view rootPath, std::string_view query,
                                                std::stop_token stop) {
    std::string needle = toLower(trim(query));
    std::vector<RemoteEntry> found;
    // An empty needle would be found in every name, so a blank query returns nothing without
    // touching the server.
    if (needle.empty()) return found;
    walk(rootPath, [&](const std::string& path, const RemoteFileInfo& info) {
        // Only the entry's own name is compared, not its folders. The query " Log " becomes "log"
        // and matches "Catalog.txt".
        if (toLower(info.name).find(needle) != std::string::npos)
            found.push_back(remoteEntryFromFSInfo(remoteDirName(path), path, info));
    }, stop);
    // A stopped walk also ends up here, so partial results come back sorted too.
    sortSearchResults(found);
    return found;
}

}  // namespace vx
