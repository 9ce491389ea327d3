// Progress text of a transfer: bytes done and total, the rate and the
// time left. One line for vexarinctl put and get; three texts and a
// fraction for the transfer progress dialog.
#pragma once

#include <cstdint>
#include <string>

namespace vx {

// "12.0 MiB / 100.0 MiB  4.0 MiB/s  0:22 left"; the rate and time left
// are left out until there is something to measure; an unknown total
// shows the bytes alone.
std::string formatTransferProgress(int64_t done, int64_t total, double elapsedSeconds);

// "1.5 KiB/s": humanSize of the rate cut to whole bytes; negative is 0.
std::string humanTransferRate(double bytesPerSecond);
// "<1s", "60s" (59.6 s), "1m01s", "1h02m"; negative is 0.
std::string formatTransferETA(double seconds);

// What the progress dialog shows for (written, total) after `elapsed`.
struct TransferProgressView {
    std::string stats;   // "1.0 MiB / 4.0 MiB", or the bytes alone without a total
    std::string rate;    // "512.0 KiB/s  |  ETA 6s", or the rate alone
    double fraction = 0; // 0..1; 0 without a total
};
// A total below 1 counts as absent; negative counts are 0; written bytes
// are cut to a present total; elapsed time of 0 or less counts as 1 ms.
TransferProgressView transferProgressView(int64_t written, int64_t total, double elapsedSeconds);

}  // namespace vx
