/*
 * Narrows a loaded inventory by mode and free text and words the matching count line. Both inputs
 * are normalised on each call, so callers may pass raw widget text.
 */
#include "admin/services/services_filter.h"

#include "common/text.h"

namespace vx {

bool serviceMatchesMode(const ServiceInfo& item, std::string_view mode) {
    std::string m = toLower(trim(mode));
    if (m == "enabled") return isServiceEnabled(item);
    if (m == "disabled") return !isServiceEnabled(item);
    // A unit that is "activating" is neither running nor stopped, so it appears under neither of
    // these modes.
    if (m == "running") return isServiceActive(item);
    if (m == "stopped") return isServiceStopped(item);
    return true;
}

std::vector<ServiceInfo> filterServices(const std::vector<ServiceInfo>& items, std::string_view query,
                                        std::string_view mode) {
    std::string q = toLower(trim(query));
    std::vector<ServiceInfo> out;
    for (const auto& s : items) {
        if (!serviceMatchesMode(s, mode)) continue;
        if (!q.empty()) {
            // Adjacent fields can match together: "active running" finds a unit in those two
            // states. Plain "active" also finds "inactive" ones.
            std::string hay = toLower(s.name + " " + s.activeState + " " + s.subState + " " + s.unitFileState +
                                      " " + s.fragmentPath + " " + s.description);
            if (hay.find(q) == std::string::npos) continue;
        }
        out.push_back(s);
    }
    return out;
}

std::string servicesCountLine(size_t shown, size_t loaded, std::string_view query, std::string_view mode,
                              std::string_view userLabel) {
    std::string m = toLower(trim(mode));
    std::string label(userLabel);
    // Only an empty mode or "all" gives the short form; an unknown mode filters nothing but still
    // gets the "of" wording.
    if (trim(query).empty() && (m.empty() || m == "all"))
        return strprintf("%zu service(s) found on %s", loaded, label.c_str());
    return strprintf("%zu of %zu service(s) shown on %s", shown, loaded, label.c_str());
}

}  // namespace vx
