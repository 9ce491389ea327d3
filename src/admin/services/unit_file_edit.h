// Reading and replacing a service's unit file: the new text is uploaded to
// a temporary file as the login user, then installed with root rights over
// the file the unit path resolves to (after a time-stamped backup beside
// it, keeping mode, owner and group), systemd is reloaded and the unit
// reloaded or restarted. A masked unit's path leads to /dev/null and a
// linked unit's to a file elsewhere; both are resolved on the server, and
// only a regular file is ever read or written.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "admin/services/services.h"
#include "admin/shared/remote_runner.h"
#include "common/error.h"

namespace vx {

// True when systemd reports the unit masked ("masked", "masked-runtime")
// or its unit file as /dev/null: there is no unit file to edit.
bool isServiceMasked(const ServiceInfo& service);
// "NAME is masked", the refusal shown instead of the editor.
std::string maskedUnitMessage(std::string_view serviceName);

// "/tmp/tarnvelle_NAME_STAMP", NAME made safe as one file-name component.
std::string unitFileTempPath(std::string_view serviceName, std::string_view stamp);
// The unit file's path followed by ".bak." and the stamp.
std::string unitFileBackupPath(std::string_view fragmentPath, std::string_view stamp);

// Command line that writes its standard input to `tmpPath`, creating the
// file privately (umask 077) and refusing one that already exists, so
// nobody else can plant or read the temporary file in the shared folder.
std::string buildUnitUploadCommand(std::string_view tmpPath);

// The elevated read: resolves `target` and prints the regular file it
// leads to; fails with "NAME is masked" for a link to /dev/null and with
// "PATH is not a regular file" for anything else.
std::string buildUnitReadScript(std::string_view target, std::string_view unitName);

// The elevated install script. It refuses a temporary file that is not a
// regular file owned by the uploading user, and a unit path that does not
// resolve to a regular file, before touching anything. The mode, owner and
// group are those of the resolved file; when they cannot be read the
// script fails rather than guess.
std::string buildUnitInstallScript(std::string_view target, std::string_view tmpPath, std::string_view backupPath,
                                   std::string_view unitName);

// The unit file's text, read with root rights; a masked unit fails with
// maskedUnitMessage before anything is sent.
Result<std::string> readUnitFile(RemoteRunner& runner, const ServiceInfo& service);

// Uploads `content`, installs it and reloads; returns the backup path.
// A masked unit fails with maskedUnitMessage before anything is sent.
// A failed upload leaves the server unchanged; a failure inside the install
// script stops at that step and carries the script's output.
Result<std::string> writeRemoteServiceConfig(RemoteRunner& runner, const ServiceInfo& service,
                                             std::string_view content,
                                             std::chrono::system_clock::time_point now =
                                                 std::chrono::system_clock::now());

}  // namespace vx
