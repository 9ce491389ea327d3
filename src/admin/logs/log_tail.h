// How a freshly read tail of a log file continues the one shown before,
// so a follower can drop the lines that scrolled out at the top and add
// only the new ones instead of putting the whole text in again.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vx {

// `now` == `before`.substr(drop) + `now`.substr(keep): the first `drop`
// bytes of `before` (whole lines) left the tail and everything of `now`
// from `keep` on is new. `keep` = before.size() - drop.
struct LogTailDelta {
    size_t drop = 0;
    size_t keep = 0;
};

// The smallest such drop at a line start of `before` with something of
// `before` still kept; nothing when the texts do not overlap (the file
// was replaced, or grew by more than a whole tail) or `before` is empty.
std::optional<LogTailDelta> logTailDelta(std::string_view before, std::string_view now);

}  // namespace vx
