// The file operations of remote_ops.h as root: each is a short script for
// "sh" run through the server's sudo by the shared elevated runner
// (runRemoteElevatedScript), every path in it put in with shellQuote so no
// name can change what the script does. The script checks what the SFTP
// way checks and prints the same causes on an "ERROR:" line, so both ways
// fail with the same texts; a count comes back on a "COUNT|" line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "files/remote_ops.h"
#include "store/server.h"

namespace vx {

std::unique_ptr<RemoteFileOps> elevatedFileOps(const Server& server);

// The scripts, for tests.
std::string makeFolderScript(const std::string& path);
std::string renameScript(const std::string& from, const std::string& to);
std::string countScript(const std::string& path);
std::string removeScript(const std::string& path, bool recursive);
std::string changeModeScript(const std::string& path, uint32_t mode, bool recursive);

}  // namespace vx
