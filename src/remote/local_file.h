// Small local-file helpers for key and known_hosts files: whole-file reads
// with a distinguishable "does not exist", and writes with a fixed mode.
#pragma once

#include <sys/types.h>

#include <string>

#include "common/error.h"

namespace vx {

// The file's bytes; ErrorCode::NotFound when it does not exist, Io else.
Result<std::string> readLocalFile(const std::string& path);

// Creates or truncates `path`, writes `data` and sets `mode` exactly
// (also on an existing file, whose old mode may be looser).
Status writeLocalFile(const std::string& path, const std::string& data, mode_t mode);

// Writes through a temporary file in the same folder and renames it over
// `path`, so a reader never sees half a file. The temporary file is
// private (0600) while the bytes arrive and gets `mode` only then, so a
// key never sits under looser permissions; its name is unique, so
// concurrent writers do not share it.
Status replaceLocalFile(const std::string& path, const std::string& data, mode_t mode);

// Creates an empty `path` with `mode` when it does not exist; never
// truncates one that does (another thread may just have written it).
Status createLocalFileIfMissing(const std::string& path, mode_t mode);

// ErrorCode::NotFound when absent, Io for any other stat failure.
Status probeLocalFile(const std::string& path);

}  // namespace vx
