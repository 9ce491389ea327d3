// The SFTP version 3 wire format (draft-ietf-secsh-filexfer-02) for the
// pipelined transfer channels: requests are encoded whole, replies are cut
// out of a byte stream that arrives in any chunks. Only what transfers use
// is here; listings and stats go through libssh's own SFTP client.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace vx::sftp {

// Packet types (section 3) and the status codes (section 7).
enum : uint8_t {
    FXP_INIT = 1, FXP_VERSION = 2, FXP_OPEN = 3, FXP_CLOSE = 4, FXP_READ = 5, FXP_WRITE = 6,
    FXP_LSTAT = 7, FXP_FSTAT = 8, FXP_SETSTAT = 9, FXP_FSETSTAT = 10, FXP_REMOVE = 13, FXP_MKDIR = 14, FXP_RMDIR = 15,
    FXP_RENAME = 18, FXP_STATUS = 101, FXP_HANDLE = 102, FXP_DATA = 103, FXP_NAME = 104,
    FXP_ATTRS = 105, FXP_EXTENDED = 200, FXP_EXTENDED_REPLY = 201,
};
enum : uint32_t {
    FX_OK = 0, FX_EOF = 1, FX_NO_SUCH_FILE = 2, FX_PERMISSION_DENIED = 3, FX_FAILURE = 4,
    FX_BAD_MESSAGE = 5, FX_NO_CONNECTION = 6, FX_CONNECTION_LOST = 7, FX_OP_UNSUPPORTED = 8,
};
// Open flags and attribute flags.
enum : uint32_t {
    FXF_READ = 0x01, FXF_WRITE = 0x02, FXF_APPEND = 0x04, FXF_CREAT = 0x08, FXF_TRUNC = 0x10, FXF_EXCL = 0x20,
};
enum : uint32_t {
    ATTR_SIZE = 0x01, ATTR_UIDGID = 0x02, ATTR_PERMISSIONS = 0x04, ATTR_ACMODTIME = 0x08, ATTR_EXTENDED = 0x80000000,
};

// OpenSSH's sftp-server drops any packet above 256 KiB: no request or
// reply may be larger, so data requests stay at kMaxData bytes.
constexpr uint32_t kMaxPacket = 256 * 1024;
constexpr uint32_t kMaxData = 255 * 1024;

// What can be wrong with bytes from the server: a closed list, so the
// transfer code can tell a broken peer from a refused request.
enum class WireError {
    Truncated,      // the packet ends inside a field
    Oversized,      // a length prefix above kMaxPacket
    UnexpectedType, // a reply of a type the request cannot get
    TrailingBytes,  // a field list shorter than the packet
    UnknownId,      // a reply to no request in flight
};
std::string_view wireErrorText(WireError e);
Error wireError(WireError e);  // ErrorCode::Remote, "sftp protocol error: TEXT"

struct Attrs {
    uint32_t flags = 0;
    uint64_t size = 0;
    uint32_t uid = 0, gid = 0;
    uint32_t permissions = 0;
    uint32_t atime = 0, mtime = 0;
};

// One reply: type, request id (0 for VERSION) and the rest of the body.
struct Packet {
    uint8_t type = 0;
    uint32_t id = 0;
    std::string body;
};

struct StatusReply {
    uint32_t code = FX_OK;
    std::string message;
};

// Request encoders; each returns one complete packet with its length.
std::string encodeInit(uint32_t version = 3);
std::string encodeOpen(uint32_t id, std::string_view path, uint32_t pflags, const Attrs& attrs);
std::string encodeClose(uint32_t id, std::string_view handle);
std::string encodeRead(uint32_t id, std::string_view handle, uint64_t offset, uint32_t len);
std::string encodeWrite(uint32_t id, std::string_view handle, uint64_t offset, std::string_view data);
std::string encodeFstat(uint32_t id, std::string_view handle);
std::string encodeLstat(uint32_t id, std::string_view path);
std::string encodeFsetstat(uint32_t id, std::string_view handle, const Attrs& attrs);
std::string encodeRemove(uint32_t id, std::string_view path);
// A folder with the server's default mode (no attributes sent).
std::string encodeMkdir(uint32_t id, std::string_view path);
std::string encodeRmdir(uint32_t id, std::string_view path);
// rename(2) that replaces the target: OpenSSH's "posix-rename@openssh.com".
std::string encodePosixRename(uint32_t id, std::string_view from, std::string_view to);

// Cuts packets out of a byte stream. feed() takes any chunk; next() gives
// the next whole packet, nothing while one is incomplete, or an error
// (after which the stream is unusable and nothing was consumed).
class PacketReader {
public:
    void feed(std::string_view bytes) { buf_.append(bytes); }
    std::expected<std::optional<Packet>, WireError> next();
    size_t buffered() const { return buf_.size() - pos_; }

private:
    std::string buf_;
    size_t pos_ = 0;
};

// Body decoders. Each checks that the whole body is used.
std::expected<StatusReply, WireError> decodeStatus(std::string_view body);
std::expected<std::string, WireError> decodeHandle(std::string_view body);
std::expected<std::string_view, WireError> decodeData(std::string_view body);
std::expected<Attrs, WireError> decodeAttrs(std::string_view body);
// VERSION: the server's version and the names of its extensions.
struct Version {
    uint32_t version = 0;
    std::vector<std::string> extensions;
};
std::expected<Version, WireError> decodeVersion(std::string_view body);

// The error for a failed status, in the plain words a user reads
// ("file does not exist", "permission denied"); `message` from the server
// is used for the general failure codes.
Error statusError(uint32_t code, std::string_view message);

}  // namespace vx::sftp
