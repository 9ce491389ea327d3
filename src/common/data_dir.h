// Where the app keeps its files: the per-user data folder "tarnvelle"
// under the roaming configuration folder ($XDG_CONFIG_HOME, else ~/.config).
#pragma once

#include <string>

#include "common/error.h"

namespace vx {

// The data folder, created with missing parents (mode 0700) on every call.
Result<std::string> appDataDir();

// The user's home folder ($HOME, else the password database).
Result<std::string> userHomeDir();

}  // namespace vx
