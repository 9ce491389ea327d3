// Reading and writing whole cron sources on the server, and the three
// edits built on them. Every write saves a time-stamped backup first (a
// numbered one when a backup of the same second exists), and a failed
// backup stops the write; it then installs the new content through a
// quoted here-document whose marker never occurs in the content. A read
// that fails is an error, never an empty source: an edit built on it
// would replace every job with the one being added.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "admin/cron/cron_types.h"
#include "admin/shared/remote_runner.h"
#include "common/error.h"

namespace vx {

// The absolute path of a "file:" key; "invalid cron source" for an empty
// or relative path or a key of another kind.
Result<std::string> cronSourcePath(std::string_view key);

// "__TARNVELLE_CRON_<nanos>__", extended until the content does not hold it.
std::string chooseCronHeredocMarker(std::string_view content, int64_t nanos);

// Where the backup of a system cron file goes. Some cron daemons read
// every file in a cron.d folder whose name does not begin with a dot, so a
// backup there would run its jobs alongside the edited file; backups of
// such files go to the sibling folder "<folder>.bak" (/etc/cron.d.bak),
// others lie beside the file. The backup is named "NAME.bak.STAMP".
std::string cronFileBackupFolder(std::string_view path);
std::string cronFileBackupPath(std::string_view path, std::string_view stamp);

// The login user's own crontab, whatever user the key names; fails with
// crontab's message unless that is "no crontab for USER" (empty).
std::string buildCronUserReadScript();
// A missing file reads as empty; an unreadable one is an error.
std::string buildCronFileReadScript(std::string_view path);

// Write scripts; `content` must be normalised, `marker` absent from it.
std::string buildCronUserWriteScript(std::string_view content, std::string_view stamp, std::string_view marker);
std::string buildCronFileWriteScript(std::string_view path, std::string_view content, std::string_view stamp,
                                     std::string_view marker);

Result<std::string> loadCronSourceContent(std::string_view key, RemoteRunner& runner);
Status writeCronSourceContent(std::string_view key, std::string_view content, RemoteRunner& runner,
                              std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Read, change one line, write back. A line changed on the server since
// the load fails with "cron entry no longer matches ..." and writes nothing.
Status addCronEntry(RemoteRunner& runner, const CronEntry& entry);
Status updateCronEntry(RemoteRunner& runner, const CronEntry& loaded, const CronEntry& changed);
Status deleteCronEntry(RemoteRunner& runner, const CronEntry& loaded);

}  // namespace vx
