#include "files/local_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/text.h"
#include "files/remote_entry.h"

namespace vx {
namespace {

// Below this a failed file is simply fetched again.
constexpr uint64_t kResumableSize = 1024 * 1024;
// The bytes compared again before a partial file is continued.
constexpr uint64_t kTailCheck = 64 * 1024;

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

Status readAll(int fd, uint64_t offset, std::string& out) {
    size_t got = 0;
    while (got < out.size()) {
        ssize_t r = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return fail(ErrorCode::Io, "read partial file");
        got += static_cast<size_t>(r);
    }
    return {};
}

// The local side of one download: the file the bytes go to and, for a
// continued partial file, the tail that the first bytes must match.
struct LocalTarget {
    int fd = -1;
    std::string tmp;
    bool partial = false;  // a fixed partial name, kept after a failure
    std::string tail;      // expected first bytes of a resumed read
    int64_t mtime = 0;
    ~LocalTarget() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens the partial file for `source` beside `target`; continues it when
// `resume`, its bytes are no more than the source's, and it is a plain
// file (never a link). Returns where reading starts: the partial's end
// less the tail to compare.
Result<uint64_t> openPartial(LocalTarget& t, const std::string& target, const RemoteFileInfo& source, bool resume,
                             const std::string& base) {
    size_t slash = target.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    t.partial = true;
    t.tmp = dir + resumablePartName(base, static_cast<int64_t>(source.size), source.mtime * 1000000000);
    if (resume) {
        t.fd = ::open(t.tmp.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        struct stat st {};
        if (t.fd >= 0 && ::fstat(t.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            static_cast<uint64_t>(st.st_size) <= source.size) {
            uint64_t kept = static_cast<uint64_t>(st.st_size);
            t.tail.resize(std::min(kTailCheck, kept));
            uint64_t at = kept - t.tail.size();
            if (readAll(t.fd, at, t.tail) && ::lseek(t.fd, static_cast<off_t>(kept), SEEK_SET) >= 0) return at;
            t.tail.clear();
        }
        if (t.fd >= 0) ::close(t.fd);
        t.fd = -1;
    }
    t.fd = ::open(t.tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (t.fd < 0) return fail(ErrorCode::Io, "create local file " + base + ": " + errnoText(errno));
    return 0;
}

const char* const kTailMismatch = "partial file does not match the source";

Status downloadOnce(RemoteFSClient& client, std::string_view remotePath, const std::string& localPath,
                    const TransferOptions& options, LocalTarget& t, bool resume, const std::string& base) {
    TransferOptions opts = options;
    opts.startAt = [&](const RemoteFileInfo& source) -> Result<uint64_t> {
        t.mtime = source.mtime;
        if (options.partial == TransferOptions::Partial::Discard || source.size < kResumableSize) {
            auto [fd, tmp] = VX_TRY(createSibling(localPath));
            t.fd = fd;
            t.tmp = tmp;
            return 0;
        }
        uint64_t start = VX_TRY(openPartial(t, localPath, source, resume, base));
        if (options.resumedFrom) *options.resumedFrom = static_cast<int64_t>(start + t.tail.size());
        return start;
    };
    size_t compared = 0;
    auto sink = [&](std::string_view bytes) -> Status {
        // The first bytes of a resumed read are the partial's tail again.
        if (compared < t.tail.size()) {
            size_t n = std::min(t.tail.size() - compared, bytes.size());
            if (bytes.substr(0, n) != std::string_view(t.tail).substr(compared, n))
                return fail(ErrorCode::Validation, kTailMismatch);
            compared += n;
            bytes.remove_prefix(n);
        }
        while (!bytes.empty()) {
            ssize_t n = ::write(t.fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(ErrorCode::Io, "write local file " + base + ": " + errnoText(errno));
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return {};
    };
    return client.downloadFile(remotePath, sink, opts);
}

}  // namespace

Status downloadToLocalFile(RemoteFSClient& client, std::string_view remotePath, const std::string& localPath,
                           const TransferOptions& options) {
    size_t slash = localPath.find_last_of('/');
    std::string base = slash == std::string::npos ? localPath : localPath.substr(slash + 1);
    const bool resume = options.partial == TransferOptions::Partial::Resume;
    auto t = std::make_unique<LocalTarget>();
    Status st = downloadOnce(client, remotePath, localPath, options, *t, resume, base);
    if (!st && st.error().message.ends_with(kTailMismatch)) {
        // The partial does not match the source after all: start over.
        ::close(t->fd);
        ::unlink(t->tmp.c_str());
        t = std::make_unique<LocalTarget>();
        st = downloadOnce(client, remotePath, localPath, options, *t, false, base);
    }
    if (t->fd < 0) return st;  // nothing was made
    if (st && ::fsync(t->fd) != 0) st = fail(ErrorCode::Io, "write local file " + base + ": " + errnoText(errno));
    if (st && options.keepModified) {
        struct timespec times[2] = {{t->mtime, 0}, {t->mtime, 0}};
        (void)::futimens(t->fd, times);
    }
    int fd = std::exchange(t->fd, -1);
    if (::close(fd) != 0 && st) st = fail(ErrorCode::Io, "write local file " + base + ": " + errnoText(errno));
    if (st && ::rename(t->tmp.c_str(), localPath.c_str()) != 0)
        st = fail(ErrorCode::Io, "rename local file " + base + ": " + errnoText(errno));
    // A partial file stays for a retry, unless the user cancelled.
    if (!st && (!t->partial || st.error().is(ErrorCode::Cancelled))) ::unlink(t->tmp.c_str());
    return st;
}

}  // namespace vx
