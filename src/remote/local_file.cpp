/*
 * Small POSIX file helpers that return errors as values, with a missing file told apart from other
 * failures by ErrorCode::NotFound. Both writers go through writeAll and then set the mode;
 * writeLocalFile changes the file in place, while replaceLocalFile prepares a temporary file and
 * renames it over the target. Nothing here locks, so callers that read, change and write back must
 * do so themselves.
 */
#include "remote/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/text.h"

namespace vx {
namespace {

// The error number is passed in because later calls, such as close, may overwrite errno.
Error fileError(const char* op, const std::string& path, int err) {
    return Error(err == ENOENT ? ErrorCode::NotFound : ErrorCode::Io,
                 strprintf("%s %s: %s", op, path.c_str(), std::strerror(err)));
}

Status writeAll(int fd, const std::string& data, const std::string& path) {
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(fileError("write", path, errno));
        // write may accept only part of the data; the loop goes on from the first unwritten byte.
        off += static_cast<size_t>(n);
    }
    return {};
}

}  // namespace

Result<std::string> readLocalFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(fileError("open", path, errno));
    std::string out;
    char buf[8192];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return std::unexpected(fileError("read", path, err));
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

Status writeLocalFile(const std::string& path, const std::string& data, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(fileError("open", path, errno));
    auto st = writeAll(fd, data, path);
    // The mode given to open is cut by the umask and ignored for an existing file, so it is set
    // again explicitly.
    if (st && ::fchmod(fd, mode) != 0) st = std::unexpected(fileError("chmod", path, errno));
    // close runs even after a failure, but its error never hides an earlier one.
    if (::close(fd) != 0 && st) st = std::unexpected(fileError("close", path, errno));
    return st;
}

Status replaceLocalFile(const std::string& path, const std::string& data, mode_t mode) {
    // The temporary file sits beside the target because rename is atomic only within one
    // filesystem. mkostemp fills in the X's, so `tmp` then holds the real name.
    std::string tmp = path + ".tmpXXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return std::unexpected(fileError("create", tmp, errno));
    auto st = writeAll(fd, data, tmp);
    if (st && ::fchmod(fd, mode) != 0) st = std::unexpected(fileError("chmod", tmp, errno));
    if (::close(fd) != 0 && st) st = std::unexpected(fileError("close", tmp, errno));
    if (st && ::rename(tmp.c_str(), path.c_str()) != 0) st = std::unexpected(fileError("rename", path, errno));
    if (!st) ::unlink(tmp.c_str());
    return st;
}

Status createLocalFileIfMissing(const std::string& path, mode_t mode) {
    // Without O_TRUNC or O_EXCL an existing file opens normally and keeps its content.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(fileError("open", path, errno));
    ::close(fd);
    return {};
}

Status probeLocalFile(const std::string& path) {
    // stat follows symbolic links, so a dangling link counts as missing. Success means only that
    // the path exists, not that it can be read.
    struct stat sb {};
    if (::stat(path.c_str(), &sb) != 0) return std::unexpected(fileError("stat", path, errno));
    return {};
}

}  // namespace vx
