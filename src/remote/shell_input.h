// What the user sends to an interactive shell, waiting for the shell's own
// thread to write it: typed and pasted bytes in order, and the latest
// window size. Filled on the GUI thread, which never waits for the
// network; drained by the thread that pumps the shell's output, as fast as
// the channel takes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

class ShellInput {
public:
    struct Size {
        int rows = 0;
        int cols = 0;
        bool operator==(const Size&) const = default;
    };
    // A piece of the queued bytes and the queue's generation it came from.
    struct Piece {
        std::string bytes;
        uint64_t generation = 0;
    };

    // Appends `bytes`. A lone ETX (Ctrl+C) first drops everything still
    // queued: a paste the remote program does not read would otherwise hold
    // the interrupt back for as long as it lasts, and the remote terminal
    // throws typed-ahead input away on an interrupt anyway.
    void push(std::string_view bytes);
    // Asks for a window size of max(rows,1) x max(cols,1). Only the latest
    // request is kept; one equal to the size in force is no request.
    void requestSize(int rows, int cols);
    // The size the pty was opened with (no request needed for it).
    void setSizeInForce(int rows, int cols);

    // The pump's side: the size to apply now, if one was asked for
    // (it counts as in force from here on).
    std::optional<Size> takeSize();
    // Up to `max` bytes from the front of the queue, left in it.
    Piece peek(size_t max) const;
    // Removes `n` bytes written from a piece; nothing when the queue was
    // emptied by an interrupt since the piece was taken.
    void consume(size_t n, uint64_t generation);
    size_t pendingBytes() const;

private:
    mutable std::mutex mu_;
    std::string bytes_;
    size_t head_ = 0;  // bytes_[0, head_) are written already
    uint64_t generation_ = 0;  // counts interrupts
    std::optional<Size> wanted_;
    Size inForce_;
};

}  // namespace vx
