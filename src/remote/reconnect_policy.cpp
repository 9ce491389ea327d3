/*
 * Decides why a shell ended, whether a failed attempt deserves another, and how long to wait
 * before it.
 */
#include "remote/reconnect_policy.h"

#include <algorithm>

namespace vx {

ShellEnd classifyShellEnd(const Status& pumpResult, std::optional<int> exitStatus, bool closedHere) {
    // The order matters: closing here can also make the pump fail, and that must not count as a
    // lost link.
    if (closedHere) return ShellEnd::ClosedHere;
    if (exitStatus) return ShellEnd::Exited;
    if (pumpResult) return ShellEnd::Exited;  // status 0, however it was learnt
    if (pumpResult.error().is(ErrorCode::Cancelled)) return ShellEnd::ClosedHere;
    return ShellEnd::Lost;
}

bool worthRetrying(const Error& error) {
    switch (error.code) {
    case ErrorCode::HostKeyChanged:
    case ErrorCode::HostKeyRevoked:
    case ErrorCode::Auth:
    case ErrorCode::NoLocalKey:
    case ErrorCode::Crypto:
    case ErrorCode::Validation:
    case ErrorCode::Cancelled: return false;
    default: return true;
    }
}

ReconnectBackoff::Delays ReconnectBackoff::standard() {
    using std::chrono::seconds;
    return {seconds(1), seconds(2), seconds(4), seconds(8), seconds(16), seconds(30)};
}

ReconnectBackoff::ReconnectBackoff(Delays delays) : delays_(std::move(delays)) {}

std::chrono::milliseconds ReconnectBackoff::delayBefore(int attempt) const {
    if (delays_.empty()) return std::chrono::milliseconds(0);
    // Attempt 3 gives index 2, so 4 s in the standard list; attempt 9 is clamped to index 5 and
    // gives 30 s. An empty list is handled above because its upper bound would be -1.
    const size_t i = static_cast<size_t>(std::clamp(attempt - 1, 0, static_cast<int>(delays_.size()) - 1));
    return delays_[i];
}

}  // namespace vx
