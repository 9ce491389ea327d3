/*
 * Drives the gate that decides when a process probe may start, feeding it ticks, explicit requests
 * and ends of probes. Both request() and finished() return true when the caller must start a
 * probe, so an end can itself begin the next one.
 */
#include <gtest/gtest.h>

#include <string>

#include "admin/processes/refresh_gate.h"

namespace vx {
namespace {

using Trigger = RefreshGate::Trigger;

// Steps: 't' tick, 'e' explicit request, 'f' the running probe ends. The
// expected text has '+' where a probe starts and '.' where none does.
TEST(RefreshGate, OneProbeInFlight) {
    // In "teeeftf" the tick starts a probe, the three requests collapse into one pending start,
    // and the first end turns that into a probe. The next tick meets it running and is dropped,
    // and the last end finds nothing pending: "+...+..".
    struct Case { const char* name; const char* steps; const char* want; } cases[] = {
        {"idle ticks each start one", "tftf", "+.+."},
        {"ticks during a slow probe are dropped", "tttttf", "+....."},
        {"explicit request while running waits for the end", "tef", "+.+"},
        {"several explicit requests make one more probe", "teeeftf", "+...+.."},
        {"ticks after the pending start are dropped too", "teftf", "+.+.."},
        {"explicit when idle starts at once", "efe", "+.+"},
        {"end without a probe starts nothing", "f", "."},
    };
    for (const auto& c : cases) {
        RefreshGate gate;
        std::string got;
        for (const char* s = c.steps; *s; ++s) {
            bool started = false;
            if (*s == 't') started = gate.request(Trigger::Tick);
            if (*s == 'e') started = gate.request(Trigger::Explicit);
            if (*s == 'f') started = gate.finished();
            got += started ? '+' : '.';
        }
        EXPECT_EQ(got, c.want) << c.name;
    }
}

TEST(RefreshGate, InFlightFollowsStartsAndEnds) {
    RefreshGate gate;
    EXPECT_FALSE(gate.inFlight());
    ASSERT_TRUE(gate.request(Trigger::Tick));
    EXPECT_TRUE(gate.inFlight());
    EXPECT_FALSE(gate.request(Trigger::Explicit));
    EXPECT_TRUE(gate.pending());
    // The end uses up the pending request, so the gate stays in flight without a gap.
    EXPECT_TRUE(gate.finished());
    EXPECT_TRUE(gate.inFlight());
    EXPECT_FALSE(gate.pending());
    EXPECT_FALSE(gate.finished());
    EXPECT_FALSE(gate.inFlight());
}

}  // namespace
}  // namespace vx
