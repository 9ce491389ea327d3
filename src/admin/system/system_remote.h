// System facts of one server over SSH, as the login user. Blocking.
#pragma once

#include "admin/system/system_probe.h"
#include "common/error.h"
#include "store/server.h"

namespace vx {

// The runner's error, or "no system data returned".
Result<SystemSnapshot> loadSystemSnapshot(const Server& server);

}  // namespace vx
