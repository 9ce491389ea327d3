#include "admin/packages/shell_text_stream.h"

#include "remote/shell_text.h"

namespace vx {
namespace {

constexpr size_t kIncomplete = std::string_view::npos;

bool inRange(char c, char lo, char hi) { return c >= lo && c <= hi; }

// Where the sequence starting with the ESC at `i` ends (one past it), or
// kIncomplete when the text stops inside it. Mirrors the patterns of
// normalizeShellText: OSC ended by BEL or ESC \, CSI with parameter,
// intermediate and final bytes, else a two-character escape.
size_t sequenceEnd(std::string_view s, size_t i) {
    const size_t n = s.size();
    if (i + 1 >= n) return kIncomplete;
    if (s[i + 1] == ']') {
        for (size_t k = i + 2; k < n; ++k) {
            if (s[k] == '\x07') return k + 1;
            if (s[k] == '\x1b') {
                if (k + 1 >= n) return kIncomplete;
                return s[k + 1] == '\\' ? k + 2 : k;
            }
        }
        return kIncomplete;
    }
    if (s[i + 1] == '[') {
        size_t j = i + 2;
        while (j < n && (inRange(s[j], '0', '9') || s[j] == ';' || s[j] == '?')) ++j;
        while (j < n && inRange(s[j], ' ', '/')) ++j;
        if (j >= n) return kIncomplete;
        return inRange(s[j], '@', '~') ? j + 1 : i + 1;
    }
    return i + 2;
}

// How many bytes at the end start a UTF-8 character that is not complete
// yet (0 to 3), so the pane never shows half a character.
size_t partialUtf8Tail(std::string_view s) {
    const size_t n = s.size();
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(s[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
        size_t need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        return need > back ? back : 0;
    }
    return 0;
}

}  // namespace

size_t completeShellTextLength(std::string_view text) {
    const size_t n = text.size();
    size_t cut = n;
    for (size_t i = 0; i < n;) {
        if (text[i] != '\x1b') {
            ++i;
            continue;
        }
        size_t end = sequenceEnd(text, i);
        if (end == kIncomplete) {
            cut = i;
            break;
        }
        i = end;
    }
    if (cut == n && n > 0 && text[n - 1] == '\r') cut = n - 1;
    if (cut == n) cut = n - partialUtf8Tail(text);
    return n - cut > ShellTextStream::kMaxHeldTail ? n : cut;
}

std::string ShellTextStream::feed(std::string_view chunk) {
    held_.append(chunk);
    const size_t done = completeShellTextLength(held_);
    std::string out = normalizeShellText(std::string_view(held_).substr(0, done));
    held_.erase(0, done);
    return out;
}

std::string ShellTextStream::finish() {
    std::string out = normalizeShellText(held_);
    held_.clear();
    return out;
}

}  // namespace vx
