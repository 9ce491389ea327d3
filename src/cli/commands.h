// Entry points of the vexarinctl subcommands; each returns the exit status.
#pragma once

#include <string>
#include <vector>

namespace vx::cli {

using Args = std::vector<std::string>;

int termdumpCommand(const Args& args);
int setupKeyCommand(const Args& args);
int statusCommand(const Args& args);
int firewallCommand(const Args& args);
int usersCommand(const Args& args);
int sysinfoCommand(const Args& args);
int logsCommand(const Args& args);
int servicesCommand(const Args& args);
int serviceCommand(const Args& args);
// The arguments start after the subcommand's name, so the first positional one is the server.
// Returns 2 for wrong usage, 1 when the server cannot be resolved and 0 once the jobs are printed;
// a failed load returns what reportError() gives.
int cronCommand(const Args& args);
int psCommand(const Args& args);
int killCommand(const Args& args);
int runCommand(const Args& args);
int scriptCommand(const Args& args);
int checkCommand(const Args& args);
int lsCommand(const Args& args);
int putCommand(const Args& args);
int getCommand(const Args& args);
int findCommand(const Args& args);
int mkdirCommand(const Args& args);
int mvCommand(const Args& args);
int rmCommand(const Args& args);
int chmodCommand(const Args& args);
int serversCommand(const Args& args);
int taskCommand(const Args& args);
int aptCommand(const Args& args);
int updateCommand(const Args& args);
int fleetCommand(const Args& args);

}  // namespace vx::cli
