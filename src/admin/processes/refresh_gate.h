// Keeps a periodically refreshed page to one probe at a time. A timer tick
// that finds a probe running is dropped, so a slow server skips ticks
// instead of queueing them; an explicit request (refresh button, resume,
// after a kill) that finds one running is remembered once and started when
// that probe ends, because the running probe may predate what the user
// just did. Not thread-safe: one thread (the GUI thread) drives it.
#pragma once

namespace vx {

class RefreshGate {
public:
    enum class Trigger { Tick, Explicit };

    // Whether the caller should start a probe now (it is then in flight).
    bool request(Trigger trigger);

    // The probe in flight ended. Whether the caller should start the
    // remembered one now (it is then in flight).
    bool finished();

    bool inFlight() const { return inFlight_; }
    bool pending() const { return pending_; }

private:
    bool inFlight_ = false;
    bool pending_ = false;
};

}  // namespace vx
