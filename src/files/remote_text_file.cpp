/*
 * Opens a remote file for a text editor and writes it back, on request only if it still looks
 * unchanged. Reading checks type and size, downloads into memory and then classifies the bytes;
 * the stamp taken on the way is what a later save compares with the server. Line ends are left to
 * the caller: endsLinesWithCrlf() gives the flag that toEditorLines() and toFileLines() must both
 * get.
 */
#include "files/remote_text_file.h"

#include "files/remote_entry.h"
#include "files/remote_fs.h"

namespace vx {
namespace {

// Length of the UTF-8 sequence starting at `s[i]`, or 0 when it is not a
// valid one (overlong forms, surrogates and code points past U+10FFFF
// included).
size_t utf8Sequence(std::string_view s, size_t i) {
    // Converted to unsigned, since a plain char may be signed and bytes from 0x80 up would then
    // compare as negative.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    size_t len;
    // E0 needs A0 or more, or the code point would have fitted in two bytes; ED stops at 9F, just
    // before the surrogates. So E2 82 AC gives 3, while ED A0 80 gives 0.
    unsigned char lo = 0x80, hi = 0xbf;  // the allowed range of the second byte
    if (c >= 0xc2 && c <= 0xdf) len = 2;
    else if (c == 0xe0) len = 3, lo = 0xa0;
    else if (c == 0xed) len = 3, hi = 0x9f;
    else if (c >= 0xe1 && c <= 0xef) len = 3;
    else if (c == 0xf0) len = 4, lo = 0x90;
    else if (c == 0xf4) len = 4, hi = 0x8f;
    else if (c >= 0xf1 && c <= 0xf3) len = 4;
    else return 0;
    // A sequence cut off by the end of the input is refused; without this test the reads below
    // would run past the end.
    if (i + len > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (size_t k = 2; k < len; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xbf) return 0;
    return len;
}

Error refusal(const std::string& text) { return Error(ErrorCode::Validation, text); }

RemoteFileStamp stampOf(const RemoteFileInfo& info) { return {info.size, info.mtime}; }

}  // namespace

TextVerdict classifyText(std::string_view bytes) {
    // Needs its own search, because a zero byte is a valid one-byte UTF-8 sequence.
    if (bytes.find('\0') != std::string_view::npos) return TextVerdict::HasNul;
    for (size_t i = 0; i < bytes.size();) {
        size_t n = utf8Sequence(bytes, i);
        if (n == 0) return TextVerdict::InvalidUtf8;
        i += n;
    }
    return TextVerdict::Text;
}

bool endsLinesWithCrlf(std::string_view bytes) {
    size_t lines = 0;
    for (size_t i = bytes.find('\n'); i != std::string_view::npos; i = bytes.find('\n', i + 1)) {
        // One bare LF is enough for false, since a mixed file could not be restored exactly from
        // LF alone. A last line without a line end does not matter, and a text with no LF gives
        // false.
        if (i == 0 || bytes[i - 1] != '\r') return false;
        ++lines;
    }
    return lines > 0;
}

std::string toEditorLines(std::string_view bytes, bool crlf) {
    if (!crlf) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    // Only a CR directly before an LF is dropped; a lone CR stays, so toFileLines() can give back
    // the same bytes.
    for (size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) out += bytes[i];
    return out;
}

std::string toFileLines(std::string_view text, bool crlf) {
    if (!crlf) return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (char c : text) {
        // Expects LF line ends: a CR LF already in the text would come out as CR CR LF.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

Result<RemoteTextFile> readRemoteTextFile(RemoteFSClient& client, std::string_view rawPath) {
    RemoteTextFile file;
    file.path = cleanRemotePath(rawPath);
    const std::string step = "open " + file.path + " for editing";
    auto info = client.stat(file.path);
    if (!info) return std::unexpected(info.error().wrap(step));
    // A pipe or a device would block the read or never end it.
    if (!info->isRegular()) return std::unexpected(refusal(file.path + " is not a regular file"));
    const std::string limit = "the limit is " + humanSize(static_cast<int64_t>(kMaxEditableFileSize));
    auto tooBig = [&](uint64_t size) {
        return refusal(file.path + " is too big to edit (" + humanSize(static_cast<int64_t>(size)) + "; " + limit + ")");
    };
    if (info->size > kMaxEditableFileSize) return std::unexpected(tooBig(info->size));
    // Taken before the download, so a change of size or time during the read shows up as a
    // difference at the next save.
    file.stamp = stampOf(*info);

    bool grew = false;
    auto read = client.downloadFile(file.path, [&](std::string_view bytes) -> Status {
        // A file that grows while it is read is held to the same limit.
        if (file.bytes.size() + bytes.size() > kMaxEditableFileSize) {
            grew = true;
            return fail(ErrorCode::Cancelled, "too big");
        }
        file.bytes.append(bytes);
        return {};
    });
    // Tested before `read`, so that the user is told about the size and not about the cancelled
    // transfer the callback asked for.
    if (grew) return std::unexpected(tooBig(file.bytes.size() + 1));
    if (!read) return std::unexpected(read.error().wrap(step));

    switch (classifyText(file.bytes)) {
        case TextVerdict::Text: break;
        case TextVerdict::HasNul: return std::unexpected(refusal(file.path + " is a binary file (it holds NUL bytes)"));
        case TextVerdict::InvalidUtf8: return std::unexpected(refusal(file.path + " is not a UTF-8 text file"));
    }
    return file;
}

Result<SaveOutcome> saveRemoteTextFile(RemoteFSClient& client, const RemoteTextFile& opened, std::string_view bytes,
                                       SaveCheck check) {
    SaveOutcome outcome;
    if (check == SaveCheck::IfUnchanged) {
        auto now = client.stat(opened.path);
        // A deleted file is an outcome the caller can ask the user about; any other failed lookup
        // is an error.
        if (!now && now.error().is(ErrorCode::NotFound)) {
            outcome.changed = {opened.path + " was deleted on the server since it was opened.", true};
            return outcome;
        }
        if (!now) return std::unexpected(now.error().wrap("check " + opened.path + " before saving"));
        if (stampOf(*now) != opened.stamp) {
            outcome.changed = {opened.path + " was changed on the server since it was opened.", false};
            return outcome;
        }
    }
    VX_TRY_VOID(client.uploadContent(opened.path, bytes));
    outcome.saved = true;
    // The next save compares against what this one left.
    auto after = client.stat(opened.path);
    // The content is already in place, so a failed lookup does not turn the save into an error;
    // the stamp then keeps its zero values.
    if (after) outcome.stamp = stampOf(*after);
    return outcome;
}

}  // namespace vx
