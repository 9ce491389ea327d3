// Checking a cron entry typed by the user, the line written for an entry,
// and the one-line summary shown under its command.
#pragma once

#include <string>

#include "admin/cron/cron_types.h"
#include "common/error.h"

namespace vx {

// Schedule and command required; five fields or one "@word"; a user for
// system files. Line breaks are refused in every field (a multi-line
// command would otherwise turn into extra crontab lines), and the user
// must be one word (a blank would shift the command into the user field).
Status validateCronEntry(const CronEntry& entry);

// "schedule command", "schedule user command" for system files, "# "
// in front when disabled; parts and result trimmed.
std::string buildCronLine(const CronEntry& entry);

// Schedule and source label, then "user NAME" when there is a user, joined
// by three blanks.
std::string buildCronMetaLine(const CronEntry& entry);

}  // namespace vx
