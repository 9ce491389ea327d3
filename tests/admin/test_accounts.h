// Local accounts that tests create on this machine. Names are a prefix plus
// the test process id, so a later run can tell and remove what a killed
// run left behind, while runs going on at the same time keep theirs.
#pragma once

#include <string>

namespace vx::test {

// prefix + this process id, e.g. "vxtpg1234".
std::string testAccountName(const std::string& prefix);

// Deletes the account with its home and mail, also while a session of it
// is still open (userdel -f); no error when it is already gone.
void removeTestAccount(const std::string& name);

// Removes every account named prefix + digits whose process has ended.
void removeStaleTestAccounts(const std::string& prefix);

}  // namespace vx::test
