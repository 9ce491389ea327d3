// Replacement of a service's unit file: the new text is uploaded to a
// temporary file as the login user, then installed over the unit file with
// root rights (after a time-stamped backup beside it, keeping mode, owner
// and group), systemd is reloaded and the unit reloaded or restarted.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "admin/services/services.h"
#include "admin/shared/remote_runner.h"
#include "common/error.h"

namespace vx {

// "/tmp/tarnvelle_NAME_STAMP", NAME made safe as one file-name component.
std::string unitFileTempPath(std::string_view serviceName, std::string_view stamp);
// The unit file's path followed by ".bak." and the stamp.
std::string unitFileBackupPath(std::string_view fragmentPath, std::string_view stamp);

// Command line that writes its standard input to `tmpPath`, creating the
// file privately (umask 077) and refusing one that already exists, so
// nobody else can plant or read the temporary file in the shared folder.
std::string buildUnitUploadCommand(std::string_view tmpPath);

// The elevated install script. It refuses a temporary file that is not a
// regular file owned by the uploading user before touching the unit file.
std::string buildUnitInstallScript(std::string_view target, std::string_view tmpPath, std::string_view backupPath,
                                   std::string_view unitName);

// Uploads `content`, installs it and reloads; returns the backup path.
// A failed upload leaves the server unchanged; a failure inside the install
// script stops at that step and carries the script's output.
Result<std::string> writeRemoteServiceConfig(RemoteRunner& runner, const ServiceInfo& service,
                                             std::string_view content,
                                             std::chrono::system_clock::time_point now =
                                                 std::chrono::system_clock::now());

}  // namespace vx
