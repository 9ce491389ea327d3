// Log lines of a state that lasts: a server that stays unreachable fails
// the same way on every status check. The first line of such a run is
// written; identical repeats are only counted, and the count is written
// when the line changes or the state ends.
#pragma once

#include <string>

namespace vx {

// Writes `line` unless it is the one last written under `key`, in which
// case the repeat is counted. A different line first writes the count of
// the previous one's repeats, if any.
void logRepeatable(const std::string& key, const std::string& line);

// The state under `key` is over: writes the count of unwritten repeats,
// if any, and forgets the key.
void endRepeatable(const std::string& key);

// Whether `key` is in a run begun by logRepeatable (a failing streak).
bool isRepeating(const std::string& key);

}  // namespace vx
