/*
 * Turns a service action or a file path into a small shell script and hands it to a runner for
 * elevated execution. The build functions are pure, so bad input is refused before the runner is
 * touched.
 */
#include "admin/services/service_actions.h"

#include "common/text.h"

namespace vx {

std::string serviceEnableAction(const ServiceInfo& service) {
    return isServiceEnabled(service) ? "disable" : "enable";
}

// For "start" the script runs systemctl start on the unit, then is-active on it; for "enable" the
// second call is is-enabled.
Result<std::string> buildServiceActionScript(std::string_view action, std::string_view name) {
    std::string verb = toLower(trim(action));
    const char* check = nullptr;
    if (verb == "start" || verb == "stop" || verb == "restart") check = "is-active";
    else if (verb == "enable" || verb == "disable") check = "is-enabled";
    else return fail(ErrorCode::Validation, "unknown service action " + quoted(action));
    if (name.empty() || name.front() == '-') return fail(ErrorCode::Validation, "invalid service name " + quoted(name));
    // Both systemctl lines use this one quoted form, so the name stays a single shell word.
    std::string unit = shellQuote(name);
    // The check only reports the state; the action's own status is the
    // script's, or a refused start would end in the check's success.
    return strprintf("systemctl %s %s || exit\nsystemctl %s %s || true\n", verb.c_str(), unit.c_str(), check,
                     unit.c_str());
}

std::string buildReadFileScript(std::string_view remotePath) {
    return "cat " + shellQuote(remotePath) + "\n";
}

// A systemctl action that fails ends the script with its own exit status through the bare "exit".
Status runServiceAction(RemoteRunner& runner, std::string_view action, std::string_view name) {
    std::string script = VX_TRY(buildServiceActionScript(action, name));
    VX_TRY_VOID(runner.runElevatedScript(script));
    return {};
}

// The direction comes from the state in the passed ServiceInfo; the server is not asked again.
Status toggleServiceEnabled(RemoteRunner& runner, const ServiceInfo& service) {
    return runServiceAction(runner, serviceEnableAction(service), service.name);
}

Result<std::string> readRemoteTextFile(RemoteRunner& runner, std::string_view remotePath) {
    return runner.readElevatedScript(buildReadFileScript(remotePath));
}

}  // namespace vx
