#include "remote/sudo_gate.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <random>

#include "common/text.h"

namespace vx {
namespace {

// Unpredictable, so that no output of anything else can pass for the
// prompt or the marker; hex, so it needs no quoting.
std::string nonce() {
    unsigned char bytes[12];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        std::random_device rd;
        for (auto& b : bytes) b = static_cast<unsigned char>(rd());
    }
    std::string out;
    for (unsigned char b : bytes) out += strprintf("%02x", b);
    return out;
}

// The length of the longest end of `text` that begins `pattern`: text
// that may be the start of a prompt or marker still on its way.
size_t partialTail(std::string_view text, std::string_view pattern) {
    for (size_t n = std::min(text.size(), pattern.size() - 1); n > 0; --n)
        if (text.substr(text.size() - n) == pattern.substr(0, n)) return n;
    return 0;
}

}  // namespace

SudoGate::SudoGate(std::string password, std::string script)
    : password_(std::move(password)), script_(std::move(script)) {
    std::string id = nonce();
    prompt_ = "vx-sudo-prompt-" + id + ":";
    marker_ = "vx-elevated-" + id + "\n";
    command_ = "sudo -S -p '" + prompt_ + "' sh -c 'echo vx-elevated-" + id + " >&2; exec sh'";
}

SudoGate::~SudoGate() { OPENSSL_cleanse(password_.data(), password_.size()); }

ChannelInput SudoGate::initialInput() const {
    return ChannelInput{"", false, std::chrono::steady_clock::now() + kReplyTime};
}

void SudoGate::answerPrompt(ChannelInput& input) {
    if (passwordSent_) {
        // Asked again: the password was wrong. End the input so that sudo
        // gives up with its own complaint.
        input.ended = true;
        input.replyDeadline.reset();
        return;
    }
    input.pending += password_ + "\n";
    passwordSent_ = true;
}

std::string SudoGate::filterStderr(std::string_view chunk, ChannelInput& input) {
    if (opened_) return std::string(chunk);
    held_.append(chunk);
    std::string shown;
    while (!opened_) {
        size_t p = held_.find(prompt_);
        size_t m = held_.find(marker_);
        if (p == std::string::npos && m == std::string::npos) break;
        if (m != std::string::npos && (p == std::string::npos || m < p)) {
            shown += held_.substr(0, m);
            held_.erase(0, m + marker_.size());
            opened_ = true;
            input.pending += script_;
            input.ended = true;
            input.replyDeadline.reset();
        } else {
            shown += held_.substr(0, p);
            held_.erase(0, p + prompt_.size());
            answerPrompt(input);
        }
    }
    if (opened_) {
        shown += held_;
        held_.clear();
        return shown;
    }
    // Show what cannot be the start of a prompt or marker any more.
    size_t keep = std::max(partialTail(held_, prompt_), partialTail(held_, marker_));
    shown += held_.substr(0, held_.size() - keep);
    held_.erase(0, held_.size() - keep);
    return shown;
}

std::string SudoGate::flush() {
    std::string out = std::move(held_);
    held_.clear();
    return out;
}

}  // namespace vx
