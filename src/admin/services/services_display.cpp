/*
 * Builds the texts of a service row; a trimmed unit-file path both replaces a missing description
 * and decides whether editing is offered.
 */
#include "admin/services/services_display.h"

#include "common/text.h"

namespace vx {

std::string serviceStatesText(const ServiceInfo& s) {
    return fallbackString(s.activeState, "-") + " / " + fallbackString(s.subState, "-") + " / " +
           fallbackString(s.unitFileState, "-");
}

std::string serviceDescriptionText(const ServiceInfo& s) { return fallbackString(s.description, trim(s.fragmentPath)); }

bool serviceHasUnitFile(const ServiceInfo& s) { return !trim(s.fragmentPath).empty(); }

}  // namespace vx
