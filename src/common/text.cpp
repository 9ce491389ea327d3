/*
 * Trims, splits, quotes and formats strings as raw bytes, and finds where a piece of a UTF-8
 * stream can be cut. Trimming rests on two helpers that measure one white-space code point
 * forwards or backwards. Both double-quoting functions share one escaper and differ in how control
 * bytes come out. No function keeps state between calls.
 */
#include "common/text.h"

#include <cstdarg>
#include <cstdio>

namespace vx {
namespace {

// Length of the white-space code point starting at s[i], or 0.
size_t spaceLenAt(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    // Bytes past the end read as 0, which matches none of the patterns below, so a sequence cut
    // off by the end is not taken for a space.
    auto at = [&](size_t k) -> unsigned char {
        return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
    };
    if (c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;    // NEL, NBSP
    if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;      // U+1680
    if (c == 0xE2 && at(1) == 0x80) {
        unsigned char d = at(2);
        if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
    }
    if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;      // U+205F
    if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;      // U+3000
    return 0;
}

// Length of a white-space code point that ends just before s[end], or 0.
size_t spaceLenBefore(std::string_view s, size_t end) {
    // Tries each length and accepts only a code point that fills it exactly: for a trailing NBSP,
    // length 1 fails on the byte A0 and length 2 matches C2 A0.
    for (size_t len = 1; len <= 3 && len <= end; ++len)
        if (spaceLenAt(s, end - len) == len) return len;
    return 0;
}

}  // namespace

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e) {
        size_t n = spaceLenAt(s, b);
        if (n == 0) break;
        b += n;
    }
    while (e > b) {
        size_t n = spaceLenBefore(s, e);
        if (n == 0 || e - n < b) break;
        e -= n;
    }
    return std::string(s.substr(b, e - b));
}

std::string fallbackString(std::string_view value, std::string_view fallback) {
    std::string t = trim(value);
    return t.empty() ? std::string(fallback) : t;
}

std::string shellQuote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '\'';
    for (char c : s) {
        // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
        // added and the quoting reopened: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += '\'';
    return out;
}

// "a\r\nb\n" gives "a", "b" and "": a final newline yields a last empty piece, and empty input
// yields one empty piece.
std::vector<std::string> splitLines(std::string_view s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t nl = s.find('\n', start);
        std::string_view line = s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.emplace_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return out;
}

std::vector<std::string> splitOn(std::string_view s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t p = s.find(sep, start);
        if (p == std::string_view::npos) {
            out.emplace_back(s.substr(start));
            break;
        }
        out.emplace_back(s.substr(start, p - start));
        start = p + 1;
    }
    return out;
}

size_t completeUtf8Length(std::string_view s) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    // The last byte that is not a continuation byte (10xxxxxx), at most
    // three back: a longer run of continuations is not UTF-8.
    size_t lead = s.size();
    for (size_t back = 1; back <= 4 && back <= s.size(); ++back)
        if ((byte(s.size() - back) & 0xC0) != 0x80) {
            lead = s.size() - back;
            break;
        }
    // No lead byte was found: the input is empty or ends in continuation bytes alone, so nothing
    // is held back.
    if (lead == s.size()) return s.size();
    const unsigned char b = byte(lead);
    // The high bits of the lead byte give the sequence length. For the bytes 61 E2 82, lead is 1
    // and need is 3 but only 2 bytes are there, so the result is 1 and E2 82 is left for the next
    // piece.
    const size_t need = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    return s.size() - lead < need ? lead : s.size();
}

std::string toLower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

std::string vstrprintf(const char* fmt, va_list ap) {
    // The measuring pass uses up its va_list, so it gets a copy and ap stays fresh for the pass
    // that writes.
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        // One byte more than the text, for the NUL that vsnprintf writes; the second resize drops
        // it.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, ap);
        out.resize(static_cast<size_t>(n));
    }
    return out;
}

std::string strprintf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string out = vstrprintf(fmt, ap);
    va_end(ap);
    return out;
}

namespace {

// Double-quoted text with backslash escapes; other control bytes are
// written with `controlFormat` (one %02x or %04x for the byte).
std::string escapedQuoted(std::string_view s, const char* controlFormat) {
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up do not turn negative and pass the c < 0x20 test; UTF-8
    // text goes through unescaped.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) out += strprintf(controlFormat, c);
            else out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string quoted(std::string_view s) { return escapedQuoted(s, "\\x%02x"); }

std::string jsonQuoted(std::string_view s) { return escapedQuoted(s, "\\u%04x"); }

}  // namespace vx
