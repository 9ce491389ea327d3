// Which stored servers the pages work on: one primary server and the set
// of all selected ones (the firewall page uses the set). The selection is
// repaired against every fresh server list, so a deleted server never stays
// selected. Guarded by one lock: the GUI thread and the status refresh
// both repair it. Plain C++.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "store/server.h"

namespace vx {

class ServerSelection {
public:
    // Repairs the selection against `servers` (in list order): the primary
    // falls back to the first listed server, unlisted ids are dropped.
    void ensure(const std::vector<Server>& servers);

    // The primary server from the list, if any (call ensure() first).
    std::optional<Server> primaryFrom(const std::vector<Server>& servers) const;
    // The selected servers of the list, in list order; the primary alone
    // when none of the set is listed.
    std::vector<Server> selectedFrom(const std::vector<Server>& servers) const;

    // A plain click selects one server; a Control-click toggles it.
    void select(int64_t id);
    void toggle(int64_t id);
    // Selects exactly `ids`, the first as the primary; nothing changes for
    // an empty list.
    void selectAll(const std::vector<int64_t>& ids);
    // A server was deleted.
    void forget(int64_t id);

    int64_t primary() const;
    std::set<int64_t> selected() const;

private:
    mutable std::mutex mu_;
    int64_t primary_ = 0;
    std::set<int64_t> selected_;
};

}  // namespace vx
