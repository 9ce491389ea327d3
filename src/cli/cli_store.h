// Opening the user's store from vexarinctl, the way the desktop app does:
// same data folder, same data key (key ring, else the key file), log
// entries in the app's log file rather than on the terminal.
#pragma once

#include <memory>

#include "common/error.h"
#include "store/store.h"

namespace vx::cli {

Result<std::unique_ptr<Store>> openCliStore();

}  // namespace vx::cli
