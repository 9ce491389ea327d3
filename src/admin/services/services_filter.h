// Filtering of a loaded service inventory by free text and by state mode,
// and the count line the services page shows above the list. Pure; no
// remote work.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "admin/services/services.h"

namespace vx {

// Mode "enabled", "disabled", "running" or "stopped" (trimmed, any case);
// every other mode, "All" and empty included, keeps everything.
bool serviceMatchesMode(const ServiceInfo& item, std::string_view mode);

// The items, in order, that match the mode and whose name, states, path
// and description (joined by blanks, lower-cased) contain the trimmed,
// lower-cased query.
std::vector<ServiceInfo> filterServices(const std::vector<ServiceInfo>& items, std::string_view query,
                                        std::string_view mode);

// "%d service(s) found on %s" with no filter in effect, otherwise
// "%d of %d service(s) shown on %s".
std::string servicesCountLine(size_t shown, size_t loaded, std::string_view query, std::string_view mode,
                              std::string_view userLabel);

}  // namespace vx
