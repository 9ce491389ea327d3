// The SERVER argument of vexarinctl subcommands: a row id, friendly name,
// "user@host" (as shown by `servers list`) or host.
#pragma once

#include <string>

#include "common/error.h"
#include "store/server.h"
#include "store/store.h"

namespace vx::cli {

// The stored server `arg` names, by the rule of resolveServerArgument
// (server_argument.h), and fit to log in with: ErrorCode::Crypto with the
// server's secretError when its stored secrets cannot be decrypted.
Result<Server> resolveServer(Store& store, const std::string& arg);

}  // namespace vx::cli
