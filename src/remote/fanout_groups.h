// Grouping of a fan-out run's results: servers that finished the same way
// (same exit status and byte-identical output, or the same failure state)
// form one group; the largest group, when no other is as large, is the
// majority, and every finished server outside it is marked as differing.
// Plain functions over the results; unfinished servers belong to no group.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "remote/fanout.h"

namespace vx {

struct FanOutGroup {
    std::vector<size_t> members;  // indexes into the results, in their order
    FanOutState state = FanOutState::Exited;
    int exitStatus = -1;
    std::string output;  // of the members (identical for exited groups)
};

struct FanOutSummary {
    std::vector<FanOutGroup> groups;  // largest first; equal sizes by first member
    std::vector<int> groupOf;         // per result: its group, -1 while unfinished
    std::optional<size_t> majority;   // the majority group, none on a tie

    // True for a finished server outside the majority group (or every
    // finished server when there is no majority and more than one group).
    bool differs(size_t resultIndex) const;
};

FanOutSummary summariseFanOut(const std::vector<FanOutResult>& results);

// "12 servers: same output (exit 0)", "1 server: exit 3",
// "3 servers: failed to connect".
std::string fanOutGroupTitle(const FanOutGroup& group);

}  // namespace vx
