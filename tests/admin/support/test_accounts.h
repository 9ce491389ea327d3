// Local accounts that tests create on this machine. Names are a prefix plus
// the test process id, so a later run can tell and remove what a killed
// run left behind, while runs going on at the same time keep theirs.
#pragma once

#include <string>

#include "common/error.h"
#include "store/server.h"

namespace vx::test {

// prefix + this process id, e.g. "vxtpg1234".
std::string testAccountName(const std::string& prefix);

// Deletes the account with its home and mail, also while a session of it
// is still open (userdel -f); no error when it is already gone.
void removeTestAccount(const std::string& name);

// Removes every account named prefix + digits whose process has ended.
void removeStaleTestAccounts(const std::string& prefix);

// Logs in as `name` with `password` on a connection of its own (the
// server record's id picks it) and runs `command`; its output, trimmed.
// The connection is closed again, so the account can be deleted.
Result<std::string> runAsAccount(Server server, const std::string& name, const std::string& password,
                                 const std::string& command);

}  // namespace vx::test
