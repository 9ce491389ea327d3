#include "remote/shell_input.h"

#include <algorithm>

namespace vx {

void ShellInput::push(std::string_view bytes) {
    if (bytes.empty()) return;
    std::lock_guard lock(mu_);
    if (bytes == "\x03" && head_ < bytes_.size()) {
        bytes_.clear();
        head_ = 0;
        ++generation_;
    }
    // Written bytes are dropped once they are the larger part, so a long
    // paste neither grows the buffer without end nor is copied per piece.
    if (head_ > 0 && head_ >= bytes_.size() / 2) {
        bytes_.erase(0, head_);
        head_ = 0;
    }
    bytes_.append(bytes);
}

void ShellInput::requestSize(int rows, int cols) {
    const Size size{std::max(rows, 1), std::max(cols, 1)};
    std::lock_guard lock(mu_);
    if (size == inForce_)
        wanted_.reset();
    else
        wanted_ = size;
}

void ShellInput::setSizeInForce(int rows, int cols) {
    std::lock_guard lock(mu_);
    inForce_ = {std::max(rows, 1), std::max(cols, 1)};
    if (wanted_ == inForce_) wanted_.reset();
}

std::optional<ShellInput::Size> ShellInput::takeSize() {
    std::lock_guard lock(mu_);
    auto size = wanted_;
    if (size) inForce_ = *size;
    wanted_.reset();
    return size;
}

ShellInput::Piece ShellInput::peek(size_t max) const {
    std::lock_guard lock(mu_);
    return {bytes_.substr(head_, std::min(max, bytes_.size() - head_)), generation_};
}

void ShellInput::consume(size_t n, uint64_t generation) {
    std::lock_guard lock(mu_);
    // An interrupt since the peek dropped the piece; what is queued now
    // was never written. (Dropping written bytes keeps the front as it is.)
    if (generation != generation_) return;
    head_ = std::min(bytes_.size(), head_ + n);
    if (head_ == bytes_.size()) {
        bytes_.clear();
        head_ = 0;
    }
}

size_t ShellInput::pendingBytes() const {
    std::lock_guard lock(mu_);
    return bytes_.size() - head_;
}

}  // namespace vx
