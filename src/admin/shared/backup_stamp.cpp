/*
 * Formats a time point as a sortable, zero-padded local time with whole seconds.
 */
#include "admin/shared/backup_stamp.h"

#include <ctime>

#include "common/text.h"

namespace vx {

std::string backupTimestamp(std::chrono::system_clock::time_point when) {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm counts years from 1900 and months from 0.
    return strprintf("%04d%02d%02d_%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

}  // namespace vx
