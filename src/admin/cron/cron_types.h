// Cron sources (the user crontab, /etc/crontab, files in /etc/cron.d) and
// the job lines read from them.
#pragma once

#include <string>

namespace vx {

struct CronSource {
    std::string key;    // "user:NAME" or "file:/absolute/path"
    std::string label;  // "User Crontab" or the file's path
    bool writable = false;
    bool system = false;  // a system file: lines carry a user field

    bool operator==(const CronSource&) const = default;
};

struct CronEntry {
    std::string sourceKey;
    std::string sourceLabel;
    int lineNumber = 0;  // 1-based within the source's content
    bool enabled = true;  // false when commented out with '#'
    bool system = false;
    std::string schedule;  // "@daily" or five fields joined by single blanks
    std::string user;      // system lines only
    std::string command;
    std::string rawLine;  // the line as read, trailing CRs removed

    bool operator==(const CronEntry&) const = default;
};

}  // namespace vx
