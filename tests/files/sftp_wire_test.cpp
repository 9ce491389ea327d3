// The SFTP packet layer: encoding of requests, cutting replies out of a
// stream that arrives in any chunks, and the failures of broken replies.
#include <gtest/gtest.h>

#include "files/sftp_wire.h"

namespace vx::sftp {
namespace {

// Big-endian, as SFTP sends integers: each cast keeps the low 8 bits of the shifted value, so
// u32(0x2a) is 00 00 00 2a. The expected bytes are built here, independently of the encoder under
// test.
std::string u32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string str(std::string_view s) { return u32(static_cast<uint32_t>(s.size())) + std::string(s); }
// The length counts the type byte and the rest but not its own four bytes, hence the + 1.
std::string packet(uint8_t type, std::string_view rest) {
    return u32(static_cast<uint32_t>(rest.size() + 1)) + static_cast<char>(type) + std::string(rest);
}

TEST(SftpWire, RequestsAreEncodedAsTheProtocolSays) {
    // INIT carries no request id: its length 5 is one type byte plus the four bytes of the
    // version.
    EXPECT_EQ(encodeInit(), u32(5) + "\x01" + u32(3));
    // The 64-bit offset goes out as two words, high one first: 0x100000002 becomes 1 and 2.
    EXPECT_EQ(encodeRead(7, "h1", 0x100000002ull, 65536),
              packet(FXP_READ, u32(7) + str("h1") + u32(1) + u32(2) + u32(65536)));
    EXPECT_EQ(encodeWrite(8, "h", 5, "data"), packet(FXP_WRITE, u32(8) + str("h") + u32(0) + u32(5) + str("data")));
    Attrs perms;
    perms.flags = ATTR_PERMISSIONS;
    perms.permissions = 0640;
    // 0x2a is WRITE 0x02, CREAT 0x08 and EXCL 0x20 together. The last zero is the flags word of
    // empty attributes, with no fields after it.
    EXPECT_EQ(encodeOpen(9, "/a b", FXF_WRITE | FXF_CREAT | FXF_EXCL, {}),
              packet(FXP_OPEN, u32(9) + str("/a b") + u32(0x2a) + u32(0)));
    // The flags word 4 announces permissions alone, so just one value follows it.
    EXPECT_EQ(encodeFsetstat(10, "h", perms), packet(FXP_FSETSTAT, u32(10) + str("h") + u32(4) + u32(0640)));
    EXPECT_EQ(encodePosixRename(11, "/t", "/f"),
              packet(FXP_EXTENDED, u32(11) + str("posix-rename@openssh.com") + str("/t") + str("/f")));
    EXPECT_EQ(encodeClose(12, "h"), packet(FXP_CLOSE, u32(12) + str("h")));
    EXPECT_EQ(encodeRemove(13, "/x"), packet(FXP_REMOVE, u32(13) + str("/x")));
    EXPECT_EQ(encodeLstat(14, "/x"), packet(FXP_LSTAT, u32(14) + str("/x")));
    EXPECT_EQ(encodeFstat(15, "h"), packet(FXP_FSTAT, u32(15) + str("h")));
}

TEST(SftpWire, ReaderCutsPacketsAtEverySplitOfTheStream) {
    std::string stream = packet(FXP_STATUS, u32(1) + u32(FX_OK) + str("Success") + str("")) +
                         packet(FXP_DATA, u32(2) + str("hello")) + packet(FXP_VERSION, u32(3));
    // Both ends are included: at split 0 the first part is empty, at the full size the second one
    // is, so feeding nothing has to be harmless too.
    for (size_t split = 0; split <= stream.size(); ++split) {
        SCOPED_TRACE(split);
        PacketReader r;
        std::vector<Packet> got;
        for (std::string_view part : {std::string_view(stream).substr(0, split), std::string_view(stream).substr(split)}) {
            r.feed(part);
            // next() has three outcomes: an error, an empty optional when more bytes are needed,
            // or a packet. One feed can complete several packets, so the reader is drained before
            // the next part.
            while (true) {
                auto p = r.next();
                ASSERT_TRUE(p);
                if (!*p) break;
                got.push_back(**p);
            }
        }
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].type, FXP_STATUS);
        EXPECT_EQ(got[0].id, 1u);
        EXPECT_EQ(got[1].id, 2u);
        EXPECT_EQ(*decodeData(got[1].body), "hello");
        EXPECT_EQ(got[2].type, FXP_VERSION);
        // VERSION has no request id, so its body starts directly with the version number, whereas
        // the bodies of STATUS and DATA start after the id.
        EXPECT_EQ(decodeVersion(got[2].body)->version, 3u);
        EXPECT_EQ(r.buffered(), 0u);
    }
}

TEST(SftpWire, BrokenStreamsAreRefusedWithoutConsumingAnything) {
    struct Case {
        const char* name;
        std::string bytes;
        WireError error;
    };
    // The first case is refused from the length field alone, with only 8 bytes of the body
    // present. A length of 0 leaves no room for the type byte, and a length of 3 holds the type
    // and just two of the id's four bytes.
    const Case cases[] = {
        {"length above the limit", u32(kMaxPacket + 1) + std::string(8, 'x'), WireError::Oversized},
        {"empty body", u32(0), WireError::Truncated},
        {"id cut short", u32(3) + std::string("\x65\x00\x00", 3), WireError::Truncated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PacketReader r;
        r.feed(c.bytes);
        auto p = r.next();
        ASSERT_FALSE(p);
        EXPECT_EQ(p.error(), c.error);
        EXPECT_EQ(r.buffered(), c.bytes.size());
    }
}

TEST(SftpWire, BodiesAreCheckedField_by_field) {
    struct Case {
        const char* name;
        std::string body;
        std::optional<WireError> error;  // nothing: decodes
    };
    const Case statusCases[] = {
        {"full", u32(FX_NO_SUCH_FILE) + str("No such file") + str("en"), std::nullopt},
        {"code only (old servers)", u32(FX_OK), std::nullopt},
        {"code cut", "\x00\x00", WireError::Truncated},
        {"message longer than the body", u32(4) + u32(100) + "abc", WireError::Truncated},
        {"missing language tag", u32(4) + str("Failure"), WireError::Truncated},
        {"bytes after the tag", u32(4) + str("F") + str("") + "x", WireError::TrailingBytes},
    };
    for (const auto& c : statusCases) {
        SCOPED_TRACE(c.name);
        auto s = decodeStatus(c.body);
        EXPECT_EQ(s.has_value(), !c.error);
        // The error is compared only when decoding failed and a failure was expected; a mismatch
        // between the two is already reported by the line above.
        if (!s && c.error) {
            EXPECT_EQ(s.error(), *c.error);
        }
    }
    EXPECT_EQ(decodeStatus(statusCases[0].body)->message, "No such file");

    // Fields follow in a fixed order, each present only if its flag is set: size as two words (0
    // and 42), uid, gid, permissions, then access time 1 and modification time 2.
    Attrs a = *decodeAttrs(u32(ATTR_SIZE | ATTR_UIDGID | ATTR_PERMISSIONS | ATTR_ACMODTIME) + u32(0) + u32(42) +
                           u32(1000) + u32(100) + u32(0100644) + u32(1) + u32(2));
    EXPECT_EQ(a.size, 42u);
    EXPECT_EQ(a.uid, 1000u);
    EXPECT_EQ(a.gid, 100u);
    EXPECT_EQ(a.permissions, 0100644u);
    EXPECT_EQ(a.mtime, 2u);
    // The size needs eight bytes and only four follow the flags.
    EXPECT_EQ(decodeAttrs(u32(ATTR_SIZE) + u32(0)).error(), WireError::Truncated);
    EXPECT_TRUE(decodeAttrs(u32(ATTR_EXTENDED) + u32(1) + str("k") + str("v")));
    // The count promises two name and data pairs but one follows; the same bytes with a count of 1
    // decode.
    EXPECT_EQ(decodeAttrs(u32(ATTR_EXTENDED) + u32(2) + str("k") + str("v")).error(), WireError::Truncated);
    EXPECT_EQ(decodeHandle(str("h") + "x").error(), WireError::TrailingBytes);
    EXPECT_EQ(decodeData(u32(10) + "short").error(), WireError::Truncated);

    auto v = decodeVersion(u32(3) + str("posix-rename@openssh.com") + str("1") + str("fsync@openssh.com") + str("1"));
    ASSERT_TRUE(v);
    // Extensions arrive as name and data pairs. Only the names are kept, and the data "1" is
    // dropped.
    EXPECT_EQ(v->extensions, (std::vector<std::string>{"posix-rename@openssh.com", "fsync@openssh.com"}));
    EXPECT_EQ(decodeVersion(u32(3) + str("name-without-data")).error(), WireError::Truncated);
}

TEST(SftpWire, StatusCodesReadAsPlainWords) {
    // For codes with a fixed meaning the server's own text is not repeated.
    EXPECT_EQ(statusError(FX_NO_SUCH_FILE, "No such file").what(), "file does not exist");
    EXPECT_TRUE(statusError(FX_NO_SUCH_FILE, "").is(ErrorCode::NotFound));
    EXPECT_EQ(statusError(FX_PERMISSION_DENIED, "").what(), "permission denied");
    EXPECT_TRUE(statusError(FX_CONNECTION_LOST, "").is(ErrorCode::ConnectionLost));
    EXPECT_EQ(statusError(FX_FAILURE, "").what(), "failure");
    // The general failure code says little, so the server's text is appended with its first letter
    // in lower case; without a text, "failure" stands alone.
    EXPECT_EQ(statusError(FX_FAILURE, "No space left on device").what(), "failure: no space left on device");
    EXPECT_EQ(wireError(WireError::Truncated).what(), "sftp protocol error: truncated packet");
}

}  // namespace
}  // namespace vx::sftp
