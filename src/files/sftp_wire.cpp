/*
 * Turns SFTP requests into byte strings and server bytes back into typed replies. Each encoder
 * that carries a request id opens its packet with begin(), appends fields in wire order and closes
 * it with finish(). In the other direction PacketReader::next() cuts one framed packet from its
 * buffer, and the decoder matching the packet type walks the body with a Cursor. Field order is
 * the whole contract, since nothing on the wire names a field. Malformed bytes surface as
 * WireError, while a well-formed refusal becomes an Error through statusError().
 */
#include "files/sftp_wire.h"

#include "common/text.h"

namespace vx::sftp {
namespace {

void putU8(std::string& out, uint8_t v) { out.push_back(static_cast<char>(v)); }
// Big-endian, as all SFTP integers are: 0x00010203 goes out as the bytes 00 01 02 03.
void putU32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}
void putU64(std::string& out, uint64_t v) {
    putU32(out, static_cast<uint32_t>(v >> 32));
    putU32(out, static_cast<uint32_t>(v));
}
// The length prefix lets the bytes hold anything, zeros included, which matters because handles
// are opaque binary.
void putString(std::string& out, std::string_view s) {
    putU32(out, static_cast<uint32_t>(s.size()));
    out.append(s);
}
void putAttrs(std::string& out, const Attrs& a) {
    // No extended pairs are written below, so the flag must not be sent either: the server would
    // look for a count that is not there.
    uint32_t flags = a.flags & ~ATTR_EXTENDED;
    putU32(out, flags);
    // The flags word tells the reader which fields follow, so both the tests and their order must
    // mirror readAttrs().
    if (flags & ATTR_SIZE) putU64(out, a.size);
    if (flags & ATTR_UIDGID) putU32(out, a.uid), putU32(out, a.gid);
    if (flags & ATTR_PERMISSIONS) putU32(out, a.permissions);
    if (flags & ATTR_ACMODTIME) putU32(out, a.atime), putU32(out, a.mtime);
}

// Starts a packet: room for the length, the type and the id.
std::string begin(uint8_t type, uint32_t id, size_t reserve = 64) {
    std::string out;
    out.reserve(reserve);
    // A placeholder: the length is known only once the fields are in, and finish() overwrites
    // these four bytes.
    putU32(out, 0);
    putU8(out, type);
    putU32(out, id);
    return out;
}
std::string finish(std::string out) {
    // The length does not count its own four bytes. A CLOSE with a 4-byte handle is 17 bytes in
    // all (4 length, 1 type, 4 id, 4 + 4 handle), so the prefix says 13.
    uint32_t len = static_cast<uint32_t>(out.size() - 4);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((len >> (24 - 8 * i)) & 0xff);
    return out;
}

// Reads fields from a body; any read past the end is Truncated.
class Cursor {
public:
    explicit Cursor(std::string_view s) : s_(s) {}
    std::expected<uint32_t, WireError> u32() {
        if (s_.size() < 4) return std::unexpected(WireError::Truncated);
        uint32_t v = 0;
        // The cast to uint8_t keeps a byte such as 0xff from being sign-extended where char is
        // signed, which would overwrite the higher bytes already gathered.
        for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(s_[i]);
        s_.remove_prefix(4);
        return v;
    }
    std::expected<uint64_t, WireError> u64() {
        auto hi = u32();
        if (!hi) return std::unexpected(hi.error());
        auto lo = u32();
        if (!lo) return std::unexpected(lo.error());
        return (static_cast<uint64_t>(*hi) << 32) | *lo;
    }
    // Returns a view into the body, not a copy, so it lives only as long as the bytes the Cursor
    // was built on.
    std::expected<std::string_view, WireError> str() {
        auto n = u32();
        if (!n) return std::unexpected(n.error());
        if (s_.size() < *n) return std::unexpected(WireError::Truncated);
        std::string_view v = s_.substr(0, *n);
        s_.remove_prefix(*n);
        return v;
    }
    std::expected<void, WireError> end() const {
        if (!s_.empty()) return std::unexpected(WireError::TrailingBytes);
        return {};
    }
    bool empty() const { return s_.empty(); }

private:
    std::string_view s_;
};

// Yields the value or returns the error from the enclosing function. It relies on the statement
// expressions of GCC and Clang, which let it stand inside a larger expression.
#define WIRE_TRY(expr)                                                   \
    ({                                                                   \
        auto&& wire_try_ = (expr);                                       \
        if (!wire_try_) return std::unexpected(wire_try_.error());       \
        std::move(wire_try_).value();                                    \
    })

std::expected<Attrs, WireError> readAttrs(Cursor& c) {
    Attrs a;
    a.flags = WIRE_TRY(c.u32());
    if (a.flags & ATTR_SIZE) a.size = WIRE_TRY(c.u64());
    // The comma operator runs left to right, so uid is read before gid as the wire order demands.
    if (a.flags & ATTR_UIDGID) a.uid = WIRE_TRY(c.u32()), a.gid = WIRE_TRY(c.u32());
    if (a.flags & ATTR_PERMISSIONS) a.permissions = WIRE_TRY(c.u32());
    if (a.flags & ATTR_ACMODTIME) a.atime = WIRE_TRY(c.u32()), a.mtime = WIRE_TRY(c.u32());
    if (a.flags & ATTR_EXTENDED) {
        uint32_t n = WIRE_TRY(c.u32());
        // The pairs are read only to step over them, so that end() can still hold. A huge count
        // does not loop for long: the first string missing from the body ends it as Truncated.
        for (uint32_t i = 0; i < n; ++i) {
            WIRE_TRY(c.str());
            WIRE_TRY(c.str());
        }
    }
    return a;
}

}  // namespace

std::string_view wireErrorText(WireError e) {
    switch (e) {
        case WireError::Truncated: return "truncated packet";
        case WireError::Oversized: return "packet too large";
        case WireError::UnexpectedType: return "unexpected reply type";
        case WireError::TrailingBytes: return "trailing bytes in packet";
        case WireError::UnknownId: return "reply to an unknown request";
    }
    return "unknown error";
}

Error wireError(WireError e) {
    return Error(ErrorCode::Remote, "sftp protocol error: " + std::string(wireErrorText(e)));
}

std::string encodeInit(uint32_t version) {
    std::string out;
    // INIT carries a version where other requests carry an id, so begin() does not fit. The length
    // is fixed: 1 type byte plus 4 version bytes.
    putU32(out, 5);
    putU8(out, FXP_INIT);
    putU32(out, version);
    return out;
}

std::string encodeOpen(uint32_t id, std::string_view path, uint32_t pflags, const Attrs& attrs) {
    auto out = begin(FXP_OPEN, id, 64 + path.size());
    putString(out, path);
    putU32(out, pflags);
    putAttrs(out, attrs);
    return finish(std::move(out));
}

std::string encodeClose(uint32_t id, std::string_view handle) {
    auto out = begin(FXP_CLOSE, id);
    putString(out, handle);
    return finish(std::move(out));
}

std::string encodeRead(uint32_t id, std::string_view handle, uint64_t offset, uint32_t len) {
    auto out = begin(FXP_READ, id);
    putString(out, handle);
    putU64(out, offset);
    putU32(out, len);
    return finish(std::move(out));
}

std::string encodeWrite(uint32_t id, std::string_view handle, uint64_t offset, std::string_view data) {
    // Besides handle and data a WRITE takes 25 bytes, so the 64 spare cover them and the payload
    // is appended without regrowing the string.
    auto out = begin(FXP_WRITE, id, 64 + handle.size() + data.size());
    putString(out, handle);
    putU64(out, offset);
    putString(out, data);
    return finish(std::move(out));
}

std::string encodeFstat(uint32_t id, std::string_view handle) {
    auto out = begin(FXP_FSTAT, id);
    putString(out, handle);
    return finish(std::move(out));
}

std::string encodeLstat(uint32_t id, std::string_view path) {
    auto out = begin(FXP_LSTAT, id);
    putString(out, path);
    return finish(std::move(out));
}

std::string encodeFsetstat(uint32_t id, std::string_view handle, const Attrs& attrs) {
    auto out = begin(FXP_FSETSTAT, id);
    putString(out, handle);
    putAttrs(out, attrs);
    return finish(std::move(out));
}

std::string encodeRemove(uint32_t id, std::string_view path) {
    auto out = begin(FXP_REMOVE, id);
    putString(out, path);
    return finish(std::move(out));
}

std::string encodeMkdir(uint32_t id, std::string_view path) {
    auto out = begin(FXP_MKDIR, id);
    putString(out, path);
    // Empty attributes still put a zero flags word on the wire; the field itself is not optional.
    putAttrs(out, {});
    return finish(std::move(out));
}

std::string encodeRmdir(uint32_t id, std::string_view path) {
    auto out = begin(FXP_RMDIR, id);
    putString(out, path);
    return finish(std::move(out));
}

std::string encodePosixRename(uint32_t id, std::string_view from, std::string_view to) {
    auto out = begin(FXP_EXTENDED, id);
    // An extended request names its operation in a string first; the fields after it are defined
    // by that extension.
    putString(out, "posix-rename@openssh.com");
    putString(out, from);
    putString(out, to);
    return finish(std::move(out));
}

// Works on a view from pos_ and moves pos_ only once a packet is complete, so a call that finds
// too few bytes can simply be repeated after the next feed().
std::expected<std::optional<Packet>, WireError> PacketReader::next() {
    std::string_view rest(buf_.data() + pos_, buf_.size() - pos_);
    if (rest.size() < 4) return std::nullopt;
    Cursor head(rest);
    uint32_t len = *head.u32();
    // Checked before waiting for the body, so a bogus length fails at once instead of buffering up
    // to 4 GiB.
    if (len > kMaxPacket) return std::unexpected(WireError::Oversized);
    // A body must hold at least the type (VERSION) or type and id.
    if (len < 1) return std::unexpected(WireError::Truncated);
    if (rest.size() < 4 + static_cast<size_t>(len)) return std::nullopt;
    std::string_view body = rest.substr(4, len);
    Packet p;
    p.type = static_cast<uint8_t>(body[0]);
    body.remove_prefix(1);
    // VERSION has no id, so p.id keeps its 0. For other types a length of 1 to 4 leaves no room
    // for the id and is Truncated.
    if (p.type != FXP_VERSION) {
        Cursor c(body);
        auto id = c.u32();
        if (!id) return std::unexpected(WireError::Truncated);
        p.id = *id;
        body.remove_prefix(4);
    }
    // The packet owns a copy, because a later feed() or the erase below would invalidate views
    // into buf_.
    p.body.assign(body);
    pos_ += 4 + len;
    // Compact now and then so the buffer does not grow with the transfer.
    if (pos_ > (1u << 20) && pos_ * 2 > buf_.size()) {
        // More than half the buffer is consumed by now, so fewer bytes are moved than dropped:
        // with 1.5 MiB read of 2 MiB, only 0.5 MiB shifts down.
        buf_.erase(0, pos_);
        pos_ = 0;
    }
    return p;
}

std::expected<StatusReply, WireError> decodeStatus(std::string_view body) {
    Cursor c(body);
    StatusReply s;
    s.code = WIRE_TRY(c.u32());
    // Servers before version 3 send the code alone.
    if (!c.empty()) {
        s.message = std::string(WIRE_TRY(c.str()));
        // Once a message is present the tag must be too; a body ending after the message is
        // Truncated.
        WIRE_TRY(c.str());  // language tag
    }
    WIRE_TRY(c.end());
    return s;
}

std::expected<std::string, WireError> decodeHandle(std::string_view body) {
    Cursor c(body);
    std::string h(WIRE_TRY(c.str()));
    WIRE_TRY(c.end());
    return h;
}

// The result points into `body`, so the packet must outlive it; the read loop copies the bytes
// before letting its packet go.
std::expected<std::string_view, WireError> decodeData(std::string_view body) {
    Cursor c(body);
    auto d = WIRE_TRY(c.str());
    WIRE_TRY(c.end());
    return d;
}

std::expected<Attrs, WireError> decodeAttrs(std::string_view body) {
    Cursor c(body);
    auto a = WIRE_TRY(readAttrs(c));
    WIRE_TRY(c.end());
    return a;
}

std::expected<Version, WireError> decodeVersion(std::string_view body) {
    Cursor c(body);
    Version v;
    v.version = WIRE_TRY(c.u32());
    // Names and data come in pairs, and a name without data is Truncated. The loop stops only on
    // an empty body, so no end() check is needed.
    while (!c.empty()) {
        v.extensions.emplace_back(WIRE_TRY(c.str()));
        WIRE_TRY(c.str());  // extension data
    }
    return v;
}

Error statusError(uint32_t code, std::string_view message) {
    switch (code) {
        // The read loop handles FX_EOF itself as the normal end of a file, so the code arrives
        // here from requests for which it is a failure.
        case FX_EOF: return Error(ErrorCode::Remote, "unexpected end of file");
        case FX_NO_SUCH_FILE: return Error(ErrorCode::NotFound, "file does not exist");
        case FX_PERMISSION_DENIED: return Error(ErrorCode::Remote, "permission denied");
        case FX_NO_CONNECTION:
        case FX_CONNECTION_LOST: return Error(ErrorCode::ConnectionLost, "sftp connection lost");
        case FX_OP_UNSUPPORTED: return Error(ErrorCode::Remote, "operation unsupported");
        default: break;
    }
    // OpenSSH says just "Failure"; other servers may say more.
    std::string base = code == FX_FAILURE ? "failure" : "sftp status " + std::to_string(code);
    // Lower-casing lets OpenSSH's "Failure" match the base text, which avoids "failure: failure".
    // Code 5 with the message "Bad packet" gives "sftp status 5: bad packet".
    std::string detail = toLower(message);
    if (detail.empty() || detail == base) return Error(ErrorCode::Remote, base);
    return Error(ErrorCode::Remote, base + ": " + detail);
}

}  // namespace vx::sftp
