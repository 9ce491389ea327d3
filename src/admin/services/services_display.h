// Texts of one row of the services list.
#pragma once

#include <string>

#include "admin/services/services.h"

namespace vx {

// "active / running / enabled", each empty state shown as "-".
std::string serviceStatesText(const ServiceInfo& s);
// The trimmed description, or the unit-file path when there is none.
std::string serviceDescriptionText(const ServiceInfo& s);
// Whether the unit file can be edited (a path is known).
bool serviceHasUnitFile(const ServiceInfo& s);

}  // namespace vx
