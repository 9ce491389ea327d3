/*
 * Turns byte counts and elapsed time into text for a transfer. formatTransferProgress builds the
 * single line, with its time left from clock(); transferProgressView builds the dialog's parts
 * from humanTransferRate and formatTransferETA. Rates are averages over the whole elapsed time,
 * not recent speed, and no state is kept between calls.
 */
#include "files/transfer_progress.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "files/remote_entry.h"

namespace vx {
namespace {

// 3725 gives "1:02:05" and 65 gives "1:05"; hours appear only from 3600 seconds on.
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
    // Adding 0.5 before the cast rounds to the nearest second. The rate cannot be 0 here, as the
    // line above returned unless done and elapsed time were positive.
    if (total > 0 && done < total) line += "  " + clock(static_cast<int64_t>(static_cast<double>(total - done) / rate + 0.5)) + " left";
    return line;
}

std::string humanTransferRate(double bytesPerSecond) {
    // Written as a negation so that NaN becomes 0 too.
    if (!(bytesPerSecond > 0)) bytesPerSecond = 0;
    // 9.2e18 lies just below the int64_t limit; casting a double beyond that limit is undefined.
    return humanSize(static_cast<int64_t>(std::min(bytesPerSecond, 9.2e18))) + "/s";
}

std::string formatTransferETA(double seconds) {
    if (!(seconds > 0)) seconds = 0;
    if (seconds < 1) return "<1s";
    if (seconds < 60) return strprintf("%llds", static_cast<long long>(std::llround(seconds)));
    // From a minute on, seconds are cut, not rounded: 119.9 gives "1m59s".
    auto whole = static_cast<long long>(std::min(seconds, 9.2e18));
    if (seconds < 3600) return strprintf("%lldm%02llds", whole / 60, whole % 60);
    return strprintf("%lldh%02lldm", whole / 3600, whole / 60 % 60);
}

TransferProgressView transferProgressView(int64_t written, int64_t total, double elapsedSeconds) {
    const bool hasTotal = total >= 1;
    written = std::max<int64_t>(written, 0);
    if (hasTotal) written = std::min(written, total);
    if (elapsedSeconds <= 0) elapsedSeconds = 0.001;
    const double rate = static_cast<double>(written) / elapsedSeconds;

    TransferProgressView view;
    view.stats = hasTotal ? humanSize(written) + " / " + humanSize(total) : humanSize(written);
    view.rate = humanTransferRate(rate);
    // The time is cut to whole seconds first, so 6.9 s shows as "6s" where formatTransferETA alone
    // would round to "7s".
    if (hasTotal && written < total && rate > 0)
        view.rate += "  |  ETA " + formatTransferETA(std::trunc(static_cast<double>(total - written) / rate));
    view.fraction = hasTotal ? static_cast<double>(written) / static_cast<double>(total) : 0;
    return view;
}

}  // namespace vx
