// Whether a schedule is one cron itself would run: five time fields within
// their ranges (numbers, names, "*", ranges, lists, steps) or an @-keyword.
// Used to tell a commented-out job from a prose comment of job shape.
#pragma once

#include <string_view>

namespace vx {

bool isValidCronSchedule(std::string_view schedule);

// A word that can name an account in a system cron file's user field.
bool looksLikeCronUser(std::string_view user);

}  // namespace vx
