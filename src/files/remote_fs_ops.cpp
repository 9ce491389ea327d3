// Single-request operations of RemoteFSClient: the pieces the file
// operations (remote_ops.h) are made of.
#include <libssh/sftp.h>

#include <cstdlib>

#include "files/remote_fs.h"
#include "files/remote_fs_impl.h"

namespace vx {
namespace {

// Every operation here is one libssh call returning 0 or a negative code.
// (Impl is deduced: its name is private to RemoteFSClient.)
template <class Impl, class F>
Status simpleCall(Impl* impl, SshConnection& conn, const char* step, F&& fn) {
    // Checked before anything is sent: without an Impl there is no session to run on, so the
    // caller gets ConnectionLost.
    if (!impl) return fail(ErrorCode::ConnectionLost, "use of closed network connection");
    return impl->call(conn, [&](sftp_session& s) -> Status {
        // The error is read here, inside the callback, because libssh keeps just the last one per
        // session and a later request would overwrite it.
        if (fn(s) < 0) return std::unexpected(impl->errorLocked(conn, step));
        return {};
    });
}

}  // namespace

Result<std::vector<RemoteFileInfo>> RemoteFSClient::readFolder(std::string_view path) {
    return readDir(cleanRemotePath(path));
}

Status RemoteFSClient::makeDirectory(std::string_view path) {
    std::string p = cleanRemotePath(path);
    // 0777 less the server's umask, as mkdir(1) does.
    return simpleCall(impl_.get(), *conn_, "mkdir", [&](sftp_session s) { return sftp_mkdir(s, p.c_str(), 0777); });
}

Status RemoteFSClient::renamePath(std::string_view from, std::string_view to) {
    // Both names become owned strings since libssh wants null-terminated text, which a string_view
    // does not promise.
    std::string a = cleanRemotePath(from), b = cleanRemotePath(to);
    // SFTP version 3 RENAME: OpenSSH's server refuses an existing target.
    return simpleCall(impl_.get(), *conn_, "rename", [&](sftp_session s) { return sftp_rename(s, a.c_str(), b.c_str()); });
}

Status RemoteFSClient::removeFile(std::string_view path) {
    std::string p = cleanRemotePath(path);
    return simpleCall(impl_.get(), *conn_, "remove", [&](sftp_session s) { return sftp_unlink(s, p.c_str()); });
}

// Not recursive: the server refuses a folder that still has entries, so callers must empty it
// first.
Status RemoteFSClient::removeDirectory(std::string_view path) {
    std::string p = cleanRemotePath(path);
    return simpleCall(impl_.get(), *conn_, "rmdir", [&](sftp_session s) { return sftp_rmdir(s, p.c_str()); });
}

// The mask drops the file type bits and keeps setuid, setgid and sticky: a mode of 0100644 is sent
// as 0644.
Status RemoteFSClient::setPermissions(std::string_view path, uint32_t mode) {
    std::string p = cleanRemotePath(path);
    return simpleCall(impl_.get(), *conn_, "setstat",
                      [&](sftp_session s) { return sftp_chmod(s, p.c_str(), static_cast<mode_t>(mode & 07777)); });
}

// Bypasses simpleCall because success yields a string and failure shows as a null pointer, not a
// negative code. The target is returned as stored, so it may be relative.
Result<std::string> RemoteFSClient::readLink(std::string_view path) {
    std::string p = cleanRemotePath(path);
    if (!impl_) return fail(ErrorCode::ConnectionLost, "use of closed network connection");
    return impl_->call(*conn_, [&](sftp_session& s) -> Result<std::string> {
        char* target = sftp_readlink(s, p.c_str());
        if (!target) return std::unexpected(impl_->errorLocked(*conn_, "readlink"));
        std::string out(target);
        // libssh allocates the text and leaves it to the caller, hence the copy above before it is
        // released.
        std::free(target);
        return out;
    });
}

// Best effort: the two lookups are independent, and when one fails its field keeps its earlier
// value and no error is reported. Each link costs separate requests, so a folder full of links is
// slow on a distant server.
void RemoteFSClient::describeLinks(std::vector<RemoteEntry>& entries) {
    for (auto& e : entries) {
        if (!e.isLink) continue;
        if (auto target = readLink(e.path)) e.linkTarget = *target;
        if (auto info = stat(e.path)) e.linkToDir = info->isDir();
    }
}

}  // namespace vx
