// Start, stop, restart, enable and disable of one service, and the
// elevated read of a unit file. The scripts end in an "is-active" or
// "is-enabled" line that always succeeds, so only a failure to run the
// script (connection, elevation) is an error; the caller reloads the
// inventory to show the outcome.
#pragma once

#include <string>
#include <string_view>

#include "admin/services/services.h"
#include "admin/shared/remote_runner.h"
#include "common/error.h"

namespace vx {

// "disable" when the service counts as enabled, otherwise "enable".
std::string serviceEnableAction(const ServiceInfo& service);

// The elevated script for `action` (start, stop, restart, enable or
// disable; trimmed, any case) on the unit `name`, which is shell-quoted.
// Fails with "unknown service action ..." or "invalid service name ..."
// (empty, or beginning with "-", which systemctl would take as an option).
Result<std::string> buildServiceActionScript(std::string_view action, std::string_view name);

// "cat PATH\n" with the path quoted.
std::string buildReadFileScript(std::string_view remotePath);

// Runs the action script elevated; the script's output is not used.
Status runServiceAction(RemoteRunner& runner, std::string_view action, std::string_view name);

// Enables a disabled service and disables an enabled one.
Status toggleServiceEnabled(RemoteRunner& runner, const ServiceInfo& service);

// The content of a remote file read with root rights, unchanged.
Result<std::string> readRemoteTextFile(RemoteRunner& runner, std::string_view remotePath);

}  // namespace vx
