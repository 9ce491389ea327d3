/*
 * Finds the overlap of two log reads by trying ever shorter line-aligned ends of the older one.
 */
#include "admin/logs/log_tail.h"

namespace vx {

std::optional<LogTailDelta> logTailDelta(std::string_view before, std::string_view now) {
    for (size_t drop = 0; drop < before.size();) {
        std::string_view kept = before.substr(drop);
        // "a\nb\n" followed by "b\nc\n" matches at drop 2, keep 2.
        if (now.starts_with(kept)) return LogTailDelta{drop, kept.size()};
        size_t nl = before.find('\n', drop);
        if (nl == std::string_view::npos) break;
        drop = nl + 1;
    }
    return std::nullopt;
}

}  // namespace vx
