#include "files/local_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/text.h"

namespace vx {
namespace {

std::string errnoText(int err) { return toLower(std::strerror(err)); }

// Opens ".NAME.XXXXXXXX.vxpart" beside `target`, made with O_EXCL so no
// other file is ever touched; mode 0666 less the umask, like any new file.
Result<std::pair<int, std::string>> createSibling(const std::string& target) {
    size_t slash = target.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0;; ++attempt) {
        std::string tmp = dir + temporaryPartName(base);
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return std::pair{fd, tmp};
        if (errno != EEXIST || attempt > 8) return fail(ErrorCode::Io, "create local file " + base + ": " + errnoText(errno));
    }
}

}  // namespace

Status downloadToLocalFile(RemoteFSClient& client, std::string_view remotePath, const std::string& localPath,
                           const TransferOptions& options) {
    size_t slash = localPath.find_last_of('/');
    std::string base = slash == std::string::npos ? localPath : localPath.substr(slash + 1);
    auto [fd, tmp] = VX_TRY(createSibling(localPath));
    auto sink = [fd = fd, &base](std::string_view bytes) -> Status {
        while (!bytes.empty()) {
            ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(ErrorCode::Io, "write local file " + base + ": " + errnoText(errno));
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return {};
    };
    Status st = client.downloadFile(remotePath, sink, options);
    if (st && ::fsync(fd) != 0) st = fail(ErrorCode::Io, "write local file " + base + ": " + errnoText(errno));
    if (::close(fd) != 0 && st) st = fail(ErrorCode::Io, "write local file " + base + ": " + errnoText(errno));
    if (st && ::rename(tmp.c_str(), localPath.c_str()) != 0)
        st = fail(ErrorCode::Io, "rename local file " + base + ": " + errnoText(errno));
    if (!st) ::unlink(tmp.c_str());
    return st;
}

}  // namespace vx
