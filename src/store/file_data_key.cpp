/*
 * Keeps the data key in a small text file. loadKeys() reads it and, if there is none and the
 * caller allows it, passes a random key to create(). That publishes the file in one step and reads
 * it back, so processes racing to create it all end up with the same key.
 */
#include "store/file_data_key.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/text.h"
#include "store/base64.h"

namespace vx {
namespace {

// Takes the reason from errno, so call it before anything else can change that.
Error ioError(const std::string& what, const std::string& path) {
    return Error(ErrorCode::Io, what + " " + path + ": " + std::strerror(errno));
}

// write() may take only part of the data or be interrupted by a signal; the loop goes on from
// `off`.
Status writeAll(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
        ssize_t n = ::write(fd, s.data() + off, s.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(ErrorCode::Io, std::strerror(errno));
        off += static_cast<size_t>(n);
    }
    return {};
}

}  // namespace

Result<std::optional<DataKey>> FileDataKeyProvider::read() const {
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file counts as "no key yet"; any other failure is an error, so loadKeys()
        // never makes a new key over it.
        if (errno == ENOENT) return std::optional<DataKey>();
        return std::unexpected(ioError("open", path_));
    }
    char buf[256];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n < 0) return std::unexpected(ioError("read", path_));
    // The file is 44 characters and a line end. Untrimmed, those 45 would fail the decoder's
    // multiple-of-4 check.
    auto raw = base64Decode(trim(std::string_view(buf, static_cast<size_t>(n))));
    OPENSSL_cleanse(buf, sizeof buf);
    DataKey key{};
    if (!raw || raw->size() != key.size()) return fail(ErrorCode::Crypto, "key file " + path_ + " is damaged");
    std::memcpy(key.data(), raw->data(), key.size());
    OPENSSL_cleanse(raw->data(), raw->size());
    return std::optional<DataKey>(key);
}

Result<DataKey> FileDataKeyProvider::create(const DataKey& key) const {
    // Write a private temporary file, then link it into place: link() fails
    // when another process created the key first, and nobody ever sees a
    // half-written key file.
    std::string tmp = path_ + ".tmp." + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(ioError("create", tmp));
    std::string text = base64Encode(std::string_view(reinterpret_cast<const char*>(key.data()), key.size())) + "\n";
    auto wrote = writeAll(fd, text);
    OPENSSL_cleanse(text.data(), text.size());
    // Synced before the link, so that after a crash the final name does not lead to missing data.
    bool synced = wrote && ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) {
        ::unlink(tmp.c_str());
        return fail(ErrorCode::Io, "write " + tmp + ": " + (wrote ? std::strerror(errno) : wrote.error().message));
    }
    int linked = ::link(tmp.c_str(), path_.c_str());
    // Saved because unlink() may overwrite errno.
    int linkErr = errno;
    ::unlink(tmp.c_str());
    // EEXIST is no failure: another process's key is in place, and the read below returns that one
    // instead of `key`.
    if (linked != 0 && linkErr != EEXIST) {
        errno = linkErr;
        return std::unexpected(ioError("create", path_));
    }
    auto now = VX_TRY(read());
    if (!now) return fail(ErrorCode::Io, "key file " + path_ + " vanished");
    return *now;
}

Result<std::vector<DataKey>> FileDataKeyProvider::loadKeys(bool create) {
    auto existing = VX_TRY(read());
    if (existing) return std::vector<DataKey>{*existing};
    if (!create) return std::vector<DataKey>{};
    DataKey fresh = VX_TRY(randomDataKey());
    DataKey key = VX_TRY(this->create(fresh));
    OPENSSL_cleanse(fresh.data(), fresh.size());
    return std::vector<DataKey>{key};
}

}  // namespace vx
