/*
 * Sorts finished results into groups of equal outcome and picks the majority. Grouping runs first,
 * then ordering by size, and only then is each result given its group number, which differs()
 * later reads.
 */
#include "remote/fanout_groups.h"

#include <algorithm>
#include <map>
#include <tuple>


namespace vx {

// An index out of range or an unfinished result gives false.
bool FanOutSummary::differs(size_t resultIndex) const {
    if (resultIndex >= groupOf.size() || groupOf[resultIndex] < 0) return false;
    if (majority) return static_cast<size_t>(groupOf[resultIndex]) != *majority;
    return groups.size() > 1;
}

FanOutSummary summariseFanOut(const std::vector<FanOutResult>& results) {
    FanOutSummary out;
    out.groupOf.assign(results.size(), -1);
    // Servers that did not exit are grouped by how they failed: their error
    // texts name the server and would never match.
    using Key = std::tuple<int, int, std::string>;
    std::map<Key, size_t> byKey;
    for (size_t i = 0; i < results.size(); ++i) {
        const FanOutResult& r = results[i];
        if (!r.finished()) continue;
        const bool exited = r.state == FanOutState::Exited;
        Key key{static_cast<int>(r.state), exited ? r.exitStatus : -1, exited ? r.output : ""};
        // The map holds positions in the unsorted list; the sort below makes them stale, so
        // groupOf is filled from the sorted groups.
        auto [it, added] = byKey.try_emplace(key, out.groups.size());
        if (added) out.groups.push_back(FanOutGroup{{}, r.state, exited ? r.exitStatus : -1, exited ? r.output : ""});
        out.groups[it->second].members.push_back(i);
    }
    std::stable_sort(out.groups.begin(), out.groups.end(),
                     [](const FanOutGroup& a, const FanOutGroup& b) { return a.members.size() > b.members.size(); });
    for (size_t g = 0; g < out.groups.size(); ++g)
        for (size_t i : out.groups[g].members) out.groupOf[i] = static_cast<int>(g);
    // The largest group needs only to beat the second, not to hold half: sizes 3, 2, 2 give a
    // majority, 2, 2, 1 give none.
    if (out.groups.size() == 1 || (out.groups.size() > 1 && out.groups[0].members.size() > out.groups[1].members.size()))
        out.majority = 0;
    return out;
}

std::string fanOutGroupTitle(const FanOutGroup& group) {
    const size_t n = group.members.size();
    const std::string count = std::to_string(n) + (n == 1 ? " server: " : " servers: ");
    if (group.state != FanOutState::Exited) {
        // Borrows the state wording from fanOutStateText, which reads only the state for anything
        // but an exit.
        FanOutResult probe;
        probe.state = group.state;
        return count + fanOutStateText(probe);
    }
    const std::string exit = "exit " + std::to_string(group.exitStatus);
    if (n == 1) return count + exit;
    return count + "same output (" + exit + ")";
}

}  // namespace vx
