// Plain-text log files in /var/log and its sub-folders (newest first) and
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
    std::string name;     // the path below /var/log, e.g. "apt/history.log"
    std::string path;     // full path
    int64_t modTime = 0;  // whole seconds since 1970; 0 when unreadable

    bool operator==(const LogFileInfo&) const = default;
};

// Lines an unattended follower asks for.
constexpr int kDefaultLogTailLines = 300;

// Lists readable regular text files of /var/log and its sub-folders as
// "mtime|name|path", newest first, equal times by name without regard to
// case; "ERROR:/var/log not found" without /var/log. Text is judged by the
// content (grep's binary test), so login records (wtmp, btmp, lastlog),
// journals and other binary files are left out, as are compressed and
// ".old" files; an empty file counts as text.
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
