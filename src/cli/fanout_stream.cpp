/*
 * Cuts each server's output into whole lines. Text after the last newline waits in pending_ under
 * the server's index until a later add or finish completes it.
 */
#include "cli/fanout_stream.h"

#include "remote/fanout_report.h"

namespace vx::cli {

FanOutLineStream::FanOutLineStream(const std::vector<Server>& servers, size_t nameWidth, std::FILE* out)
    : pending_(servers.size()), out_(out) {
    for (const auto& s : servers) {
        std::string head = fanOutServerName(s);
        if (head.size() < nameWidth) head.append(nameWidth - head.size(), ' ');
        heads_.push_back(head + "  | ");
    }
}

void FanOutLineStream::add(size_t index, std::string_view chunk) {
    if (index >= pending_.size()) return;
    std::string& open = pending_[index];
    // With "x" held, the chunk "a\nb\nc" prints "xa" and "b" and leaves "c" held.
    for (size_t nl; (nl = chunk.find('\n')) != std::string_view::npos; chunk.remove_prefix(nl + 1)) {
        open.append(chunk.substr(0, nl));
        print(index, open);
        open.clear();
    }
    open.append(chunk);
}

void FanOutLineStream::finish(size_t index) {
    // An empty entry means the output ended with a newline, so no blank line is added.
    if (index >= pending_.size() || pending_[index].empty()) return;
    print(index, pending_[index]);
    pending_[index].clear();
}

void FanOutLineStream::print(size_t index, std::string_view line) {
    // A "\r\n" split between two chunks is joined in pending_ first, so the '\r' is still found
    // here.
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Written as bytes: printf would stop at a NUL in the output.
    std::fwrite(heads_[index].data(), 1, heads_[index].size(), out_);
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

}  // namespace vx::cli
