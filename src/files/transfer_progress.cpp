#include "files/transfer_progress.h"

#include "common/text.h"
#include "files/remote_entry.h"

namespace vx {
namespace {

std::string clock(int64_t seconds) {
    if (seconds >= 3600) return strprintf("%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                                          static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return strprintf("%lld:%02lld", static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
}

}  // namespace

std::string formatTransferProgress(int64_t done, int64_t total, double elapsedSeconds) {
    std::string line = total > 0 ? humanSize(done) + " / " + humanSize(total) : humanSize(done);
    if (elapsedSeconds <= 0 || done <= 0) return line;
    double rate = static_cast<double>(done) / elapsedSeconds;
    line += "  " + humanSize(static_cast<int64_t>(rate)) + "/s";
    if (total > 0 && done < total) line += "  " + clock(static_cast<int64_t>(static_cast<double>(total - done) / rate + 0.5)) + " left";
    return line;
}

}  // namespace vx
