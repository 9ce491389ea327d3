// Plain-text log files at the top level of /var/log (newest first) and
// the command that reads the last lines of one of them. Both run with
// root rights.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace vx {

struct LogFileInfo {
    std::string name;     // base name
    std::string path;     // full path
    int64_t modTime = 0;  // whole seconds since 1970; 0 when unreadable

    bool operator==(const LogFileInfo&) const = default;
};

// Lines an unattended follower asks for.
constexpr int kDefaultLogTailLines = 300;

// Lists readable regular files of /var/log, leaving out rotated and
// compressed ones, as "mtime|name|path", newest first, equal times by name
// without regard to case; "ERROR:/var/log not found" without /var/log.
std::string logDiscoveryScript();

// The files in the script's order; an "ERROR:" line becomes the error.
Result<std::vector<LogFileInfo>> parseRemoteLogFilesOutput(std::string_view output);

// What a newly discovered list does to the followed file: an empty list
// is shown as such (the followed file, if any, stays followed); a list
// that still holds the followed path changes nothing; otherwise the
// newest (first) file is followed.
enum class LogListChange { ShowEmpty, KeepFollowing, FollowNewest };
LogListChange logListChange(const std::vector<LogFileInfo>& files, std::string_view followedPath);

// "tail -n N -- 'path' 2>/dev/null"; N is 300 when `lines` <= 0.
// Fails with "log path is required" for an empty path.
Result<std::string> logTailScript(std::string_view path, int lines);

}  // namespace vx
