/*
 * Runs account work on one server: build a script, run it there, turn its output into a result.
 * The three changes need a script that was built without error, so a refused account never reaches
 * the runner. Only loading uses the plain runner; the changes use the elevated one.
 */
#include "admin/users/users_remote.h"

#include "remote/runners.h"

namespace vx {

Result<std::vector<UserAccount>> loadUserAccounts(const Server& server) {
    auto run = runRemoteScript(server, userAccountsProbeScript());
    if (!run.ok()) return std::unexpected(run.error());
    return parseUserAccountsOutput(run.stdoutText);
}

Status createRemoteUser(const Server& server, const UserAccount& account, std::string_view password) {
    auto script = VX_TRY(createUserScript(account, password));
    return runRemoteElevatedScript(server, script).status;
}

Status updateRemoteUser(const Server& server, const UserAccount& loaded, const UserAccount& changed,
                        std::string_view password) {
    auto script = VX_TRY(updateUserScript(loaded, changed, password));
    return runRemoteElevatedScript(server, script).status;
}

Result<UserDeleteOutcome> deleteRemoteUser(const Server& server, const UserAccount& account) {
    auto script = VX_TRY(deleteUserScript(account));
    auto run = runRemoteElevatedScript(server, script);
    // Output is parsed only after a run that worked, so a broken connection is not read as an
    // outcome.
    if (!run.ok()) return std::unexpected(run.error());
    return parseUserDeleteOutput(run.stdoutText);
}

}  // namespace vx
