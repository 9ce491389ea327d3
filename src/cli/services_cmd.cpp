// vexarinctl services SERVER [--json]: the systemd services of a server.
// vexarinctl service SERVER NAME start|stop|restart|enable|disable.
#include <cstdio>

#include "admin/services/service_actions.h"
#include "admin/services/services_filter.h"
#include "admin/services/services_remote.h"
#include "admin/shared/ssh_runner.h"
#include "cli/commands.h"
#include "cli/server_argument.h"
#include "common/text.h"

namespace vx::cli {

int servicesCommand(const Args& args) {
    auto a = splitCommandArgs(args);
    // One flag is expected with --json and none without, so anything else makes the counts differ:
    // "--bogus" alone is 1 against 0. Wrong use returns 2, a failure later on 1.
    if (a.positional.size() != 1 || a.flags.size() != (a.has("--json") ? 1u : 0u)) {
        std::fprintf(stderr, "usage: vexarinctl services SERVER [--json]\n");
        return 2;
    }
    auto server = resolveOrReport("services", a.positional[0]);
    if (!server) return 1;
    auto services = loadServices(*server);
    if (!services) return reportError("services", services.error());
    // The JSON form goes out as one line, with empty fields passed on as they are; "-" stands in
    // for them only in the table.
    if (a.has("--json")) {
        std::printf("[");
        for (size_t i = 0; i < services->size(); ++i) {
            const auto& s = (*services)[i];
            std::printf("%s{\"name\":%s,\"activeState\":%s,\"subState\":%s,\"unitFileState\":%s,"
                        "\"fragmentPath\":%s,\"description\":%s}",
                        i ? "," : "", jsonQuoted(s.name).c_str(), jsonQuoted(s.activeState).c_str(),
                        jsonQuoted(s.subState).c_str(), jsonQuoted(s.unitFileState).c_str(),
                        jsonQuoted(s.fragmentPath).c_str(), jsonQuoted(s.description).c_str());
        }
        std::printf("]\n");
        return 0;
    }
    // A service with no description shows its fragmentPath in the last column instead.
    for (const auto& s : *services)
        std::printf("%-40s %-10s %-10s %-16s %s\n", s.name.c_str(), fallbackString(s.activeState, "-").c_str(),
                    fallbackString(s.subState, "-").c_str(), fallbackString(s.unitFileState, "-").c_str(),
                    fallbackString(s.description, s.fragmentPath).c_str());
    // Nothing is filtered out here, so both counts are the size of the whole list.
    std::printf("%s\n", servicesCountLine(services->size(), services->size(), "", "All", server->userLabel()).c_str());
    return 0;
}

int serviceCommand(const Args& args) {
    auto a = splitCommandArgs(args);
    if (a.positional.size() != 3 || !a.flags.empty()) {
        std::fprintf(stderr, "usage: vexarinctl service SERVER NAME start|stop|restart|enable|disable\n");
        return 2;
    }
    const std::string& name = a.positional[1];
    const std::string& action = a.positional[2];
    // Built first, so that an action or name it refuses ends the command before the server is
    // looked up. The action word is not checked anywhere else in this function.
    auto script = buildServiceActionScript(action, name);
    if (!script) return reportError("service", script.error());
    auto server = resolveOrReport("service", a.positional[0]);
    if (!server) return 1;
    // The script ends with is-active or is-enabled: show what it says.
    SshRunner runner(*server);
    auto out = runner.runElevatedScript(*script);
    if (!out) return reportError("service", out.error());
    // The exit code is 0 whatever the reply says, as only a failed run counts as an error; an
    // empty reply shows as "-".
    std::printf("%s %s: %s\n", serviceActionLabel(action).c_str(), name.c_str(), fallbackString(*out, "-").c_str());
    return 0;
}

}  // namespace vx::cli
