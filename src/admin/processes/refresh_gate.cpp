/*
 * Two flags decide who probes next: finished() turns a remembered request directly into the new
 * flight, leaving no idle gap.
 */
#include "admin/processes/refresh_gate.h"

namespace vx {

bool RefreshGate::request(Trigger trigger) {
    if (inFlight_) {
        if (trigger == Trigger::Explicit) pending_ = true;
        return false;
    }
    inFlight_ = true;
    return true;
}

bool RefreshGate::finished() {
    inFlight_ = pending_;
    pending_ = false;
    return inFlight_;
}

}  // namespace vx
