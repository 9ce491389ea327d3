// Inventory of the systemd services of a server: the probe script sent to
// "sh", the parser of its "SERVICE|" lines and the state predicates the
// services page uses for its filters and buttons.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "admin/shared/remote_runner.h"
#include "common/error.h"

namespace vx {

struct ServiceInfo {
    std::string name;           // unit Id, e.g. "ssh.service"
    std::string activeState;    // active, inactive, failed, activating, ...
    std::string subState;       // running, dead, exited, ...
    std::string unitFileState;  // enabled, disabled, static, alias, ...
    std::string fragmentPath;   // unit file on the server; may be empty
    std::string description;    // may be empty

    bool operator==(const ServiceInfo&) const = default;
};

// The probe: one "SERVICE|Id|ActiveState|SubState|UnitFileState|
// FragmentPath|Description" line per unit, "|" in values turned into "/",
// or "ERROR:systemctl not found".
const std::string& servicesProbeScript();

// Parses the probe output (CR LF tolerated, blank and unknown lines
// skipped). An "ERROR:" line fails the whole parse with its text. The list
// is sorted by lower-cased name.
Result<std::vector<ServiceInfo>> parseServicesOutput(std::string_view output);

bool isServiceActive(const ServiceInfo& s);   // ActiveState "active"
bool isServiceStopped(const ServiceInfo& s);  // inactive, failed or dead
bool isServiceEnabled(const ServiceInfo& s);  // enabled, enabled-runtime, alias, static

// The verb shown while an action runs: "Starting", "Stopping",
// "Restarting", or "Updating" for anything else.
std::string serviceActionLabel(std::string_view action);

// Runs the probe as the login user and parses its output; runner errors
// are returned unchanged.
Result<std::vector<ServiceInfo>> loadServices(RemoteRunner& runner);

}  // namespace vx
