// Streamed command output cleaned chunk by chunk without breaking what
// spans two chunks: an escape sequence or a UTF-8 character cut in half,
// or a CR LF pair whose LF arrives in the next chunk. The incomplete tail waits for more input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vx {

// The length of the leading part of `text` that can be cleaned on its
// own: up to an unfinished escape sequence, a trailing CR or the first
// bytes of a UTF-8 character whose last bytes have not come yet. A held tail
// longer than kMaxHeldTail is given up (cleaned as it is), so a stray
// unterminated OSC cannot hold back the rest of the output.
size_t completeShellTextLength(std::string_view text);

class ShellTextStream {
public:
    static constexpr size_t kMaxHeldTail = 4096;

    // normalizeShellText of everything complete so far.
    std::string feed(std::string_view chunk);
    // The held tail, cleaned; the stream is empty afterwards.
    std::string finish();
    void reset() { held_.clear(); }

private:
    std::string held_;
};

}  // namespace vx
