/*
 * Keeps one primary id and a set of selected ids, and maps them back to servers through lists the
 * caller passes in. A primary of 0 stands for none. Clicks and forget() change ids without seeing
 * a list, so ensure() must run on a fresh one afterwards. No method calls another, as the mutex is
 * not recursive.
 */
#include "app/server_selection.h"

namespace vx {

void ServerSelection::ensure(const std::vector<Server>& servers) {
    std::lock_guard lock(mu_);
    if (servers.empty()) {
        primary_ = 0;
        selected_.clear();
        return;
    }
    if (selected_.empty() && primary_ != 0) selected_.insert(primary_);
    std::set<int64_t> listed;
    for (const auto& s : servers) listed.insert(s.id);
    // The fallback primary joins the ids that remain: with 3 and 7 selected, primary 3 and a list
    // of 5, 7, primary becomes 5 and the set 5, 7.
    if (!listed.contains(primary_)) {
        primary_ = servers.front().id;
        selected_.insert(primary_);
    }
    std::erase_if(selected_, [&](int64_t id) { return !listed.contains(id); });
    if (selected_.empty() && primary_ != 0) selected_.insert(primary_);
}

std::optional<Server> ServerSelection::primaryFrom(const std::vector<Server>& servers) const {
    std::lock_guard lock(mu_);
    for (const auto& s : servers)
        if (s.id == primary_) return s;
    return std::nullopt;
}

std::vector<Server> ServerSelection::selectedFrom(const std::vector<Server>& servers) const {
    std::lock_guard lock(mu_);
    std::vector<Server> out;
    for (const auto& s : servers)
        if (selected_.contains(s.id)) out.push_back(s);
    if (out.empty())
        for (const auto& s : servers)
            if (s.id == primary_) out.push_back(s);
    return out;
}

void ServerSelection::select(int64_t id) {
    std::lock_guard lock(mu_);
    primary_ = id;
    selected_ = {id};
}

void ServerSelection::selectAll(const std::vector<int64_t>& ids) {
    if (ids.empty()) return;
    std::lock_guard lock(mu_);
    primary_ = ids.front();
    selected_ = std::set<int64_t>(ids.begin(), ids.end());
}

void ServerSelection::toggle(int64_t id) {
    std::lock_guard lock(mu_);
    if (selected_.contains(id)) {
        // The only selected server, which is also the primary, stays.
        if (selected_.size() > 1 || id != primary_) {
            selected_.erase(id);
            // The set is ordered, so the smallest remaining id takes over: turning off primary 3
            // in 3, 5, 9 makes 5 the primary.
            if (id == primary_) primary_ = selected_.empty() ? 0 : *selected_.begin();
        }
    } else {
        selected_.insert(id);
        primary_ = id;
    }
    // The set is empty here when its one id was not the primary; that id is put back and made
    // primary.
    if (selected_.empty()) {
        selected_.insert(id);
        primary_ = id;
    }
}

void ServerSelection::forget(int64_t id) {
    std::lock_guard lock(mu_);
    selected_.erase(id);
    if (primary_ == id) primary_ = 0;
}

int64_t ServerSelection::primary() const {
    std::lock_guard lock(mu_);
    return primary_;
}

std::set<int64_t> ServerSelection::selected() const {
    std::lock_guard lock(mu_);
    return selected_;
}

}  // namespace vx
