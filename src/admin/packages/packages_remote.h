// APT commands on one server over SSH with root rights, output streamed
// to `onChunk` (from reader threads) while they run. Blocking.
#pragma once

#include <string_view>

#include "admin/packages/packages.h"
#include "common/error.h"
#include "remote/runners.h"
#include "store/server.h"

namespace vx {

// Validates the package name first; then the runner's result.
Status runPackageAction(const Server& server, std::string_view packageName, bool install, const OnChunk& onChunk);
// apt-get update or upgrade (aptUpdateCommand / aptUpgradeCommand).
Status runAptCommand(const Server& server, const AptCommand& command, const OnChunk& onChunk);
// How many packages an upgrade would change (a dry run as the login user);
// nullopt when apt-get does not say. Fails only when the server does.
Result<std::optional<int>> countAptUpgrades(const Server& server);

}  // namespace vx
