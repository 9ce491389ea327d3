// The process-wide diagnostic log "tarnvelle.log" in the data folder.
// One entry per call, "YYYY/MM/DD HH:MM:SS.micros message\n"; before the
// file is open, entries go to standard error with second resolution. At
// 4 MiB the file becomes "tarnvelle.log.1" (one previous file is kept).
// Every function here is safe from any thread; entries never interleave.
#pragma once

#include <string>

#include "common/error.h"

namespace vx {

// Opens the log file once per process; later calls return the same path.
Result<std::string> initAppLogger();

// printf-style; use boolText() for %t and quoted() for %q.
void appLogf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Full path of the log file, empty until initAppLogger computed it.
std::string appLogPath();

// Log "panic in <scope>: <what>\n<stack trace of this thread>".
void logRecoveredPanic(const std::string& scope, const std::string& what);

// The error shown to the user after a caught fault in `scope`.
Error panicError(const std::string& scope);

// Writes one line through the standard-error logger (start-up failures).
void stderrLogf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Test hook: route entries to `path` (opened for append) instead of the
// real log; an empty path restores standard error.
void resetAppLoggerForTest(const std::string& path);
// Test hook: the size at which the log rotates; 0 restores the default.
void setAppLogRotateSizeForTest(long long bytes);

}  // namespace vx
