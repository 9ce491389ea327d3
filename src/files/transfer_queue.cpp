/*
 * Keeps the list of transfers and their states behind one mutex; it moves no bytes itself. A
 * worker calls takeNext(), reports with progress() and must end with finish(), since a Running
 * item leaves that state nowhere else. cancel() ends a queued item directly but only signals a
 * running one, and retry() puts a failed or cancelled item back to Queued. Totals are worked out
 * from the entries on each call, while the queue's own rate rests on movedBytes_ and busySince_,
 * which takeNext() and progress() maintain.
 */
#include "files/transfer_queue.h"

#include "common/text.h"

namespace vx {

const char* transferStateText(TransferState s) {
    switch (s) {
    case TransferState::Queued: return "queued";
    case TransferState::Running: return "running";
    case TransferState::Done: return "done";
    case TransferState::Failed: return "failed";
    case TransferState::Skipped: return "skipped";
    case TransferState::Cancelled: return "cancelled";
    }
    return "?";
}

std::string transferSummaryText(const TransferTotals& t) {
    std::string s = strprintf("%zu done, %zu failed, %zu skipped", t.done, t.failed, t.skipped);
    if (t.cancelled) s += strprintf(", %zu cancelled", t.cancelled);
    return s;
}

uint64_t TransferQueue::add(TransferItem item) {
    std::lock_guard lock(mu_);
    // Ids start at 1 and only rise, so the map's order is the order of adding and 0 is never a
    // valid id.
    item.id = ++lastId_;
    item.state = TransferState::Queued;
    item.done = 0;
    entries_[item.id].item = std::move(item);
    ++version_;
    return lastId_;
}

// The item is never Queued, so takeNext() passes over it, and retryLocked() refuses it as well.
uint64_t TransferQueue::addSkipped(TransferItem item, std::string reason) {
    std::lock_guard lock(mu_);
    item.id = ++lastId_;
    item.state = TransferState::Skipped;
    item.reason = std::move(reason);
    entries_[item.id].item = std::move(item);
    ++version_;
    return lastId_;
}

TransferQueue::Entry* TransferQueue::findLocked(uint64_t id) {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
}

const TransferQueue::Entry* TransferQueue::findLocked(uint64_t id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
}

std::optional<std::pair<TransferItem, std::stop_token>> TransferQueue::takeNext(TransferClock::time_point now) {
    std::lock_guard lock(mu_);
    bool busy = false;
    Entry* next = nullptr;
    // The loop does not stop at the first queued item, because a Running one may come later and
    // decides `busy`. A retried item keeps its id, so it is taken before queued items that were
    // added after it.
    for (auto& [id, e] : entries_) {
        if (e.item.state == TransferState::Running) busy = true;
        if (!next && e.item.state == TransferState::Queued) next = &e;
    }
    if (!next) return std::nullopt;
    // The total's rate is measured from when the queue became busy.
    if (!busy) {
        busySince_ = now;
        movedBytes_ = 0;
    }
    next->item.state = TransferState::Running;
    next->item.done = 0;
    next->item.startedAt = now;
    ++next->item.attempts;
    ++version_;
    // The worker gets a copy of the item; after this only the stop token carries news from the
    // queue to it.
    return std::pair{next->item, next->stop.get_token()};
}

// Reports are running totals, not steps: 100 and then 250 add 100 and 150 to movedBytes_. A report
// for an unknown id or for an item that is no longer Running is dropped, so a late one cannot
// alter an ended item.
void TransferQueue::progress(uint64_t id, int64_t done) {
    std::lock_guard lock(mu_);
    Entry* e = findLocked(id);
    if (!e || e->item.state != TransferState::Running) return;
    // A resumed try reports from where it continues: only the bytes moved
    // now count towards the rate.
    if (done > e->item.done) movedBytes_ += done - e->item.done;
    e->item.done = done;
    ++version_;
}

void TransferQueue::finish(uint64_t id, TransferState state, std::string reason) {
    std::lock_guard lock(mu_);
    Entry* e = findLocked(id);
    if (!e || e->item.state != TransferState::Running) return;
    // A stopped transfer comes back as a failure, which the earlier request turns into Cancelled.
    // One that still completed stays Done.
    if (e->cancelRequested && state == TransferState::Failed) {
        state = TransferState::Cancelled;
        reason = "cancelled";
    }
    e->item.state = state;
    e->item.reason = std::move(reason);
    // Sets the full size even if the last progress report fell short or none came.
    if (state == TransferState::Done) e->item.done = e->item.size;
    ++version_;
}

void TransferQueue::cancel(uint64_t id) {
    std::lock_guard lock(mu_);
    Entry* e = findLocked(id);
    if (!e) return;
    // No worker holds a queued item, so it can end here. A running one stays Running until its
    // worker calls finish().
    if (e->item.state == TransferState::Queued) {
        e->item.state = TransferState::Cancelled;
        e->item.reason = "cancelled";
    } else if (e->item.state == TransferState::Running) {
        e->cancelRequested = true;
        // Stop callbacks run inside this call, on this thread and with mu_ held, so one that calls
        // back into the queue would deadlock.
        e->stop.request_stop();
    }
    ++version_;
}

void TransferQueue::cancelAll() {
    // The ids are collected first because cancel() takes mu_ itself and the mutex is not
    // recursive. Items added after the lock is released are not cancelled.
    std::vector<uint64_t> ids;
    {
        std::lock_guard lock(mu_);
        for (auto& [id, e] : entries_) ids.push_back(id);
    }
    for (uint64_t id : ids) cancel(id);
}

// The caller holds mu_ and bumps version_. Returns 1 or 0 so that callers can add up the results;
// `attempts` is kept, as it counts tries over the item's whole life.
size_t TransferQueue::retryLocked(Entry& e) {
    if (e.item.state != TransferState::Failed && e.item.state != TransferState::Cancelled) return 0;
    e.item.state = TransferState::Queued;
    e.item.reason.clear();
    e.item.done = 0;
    e.item.resume = true;
    // A stop request cannot be withdrawn, so without a new source the next try would get a token
    // that is already stopped.
    e.stop = std::stop_source();
    e.cancelRequested = false;
    return 1;
}

size_t TransferQueue::retry(uint64_t id) {
    std::lock_guard lock(mu_);
    Entry* e = findLocked(id);
    size_t n = e ? retryLocked(*e) : 0;
    if (n) ++version_;
    return n;
}

size_t TransferQueue::retryFailed() {
    std::lock_guard lock(mu_);
    size_t n = 0;
    // Cancelled items are left out here, though retryLocked() would accept them; they come back
    // only through retry().
    for (auto& [id, e] : entries_)
        if (e.item.state == TransferState::Failed) n += retryLocked(e);
    if (n) ++version_;
    return n;
}

std::vector<TransferItem> TransferQueue::snapshot() const {
    std::lock_guard lock(mu_);
    std::vector<TransferItem> out;
    out.reserve(entries_.size());
    for (const auto& [id, e] : entries_) out.push_back(e.item);
    return out;
}

std::optional<TransferItem> TransferQueue::item(uint64_t id) const {
    std::lock_guard lock(mu_);
    const Entry* e = findLocked(id);
    if (!e) return std::nullopt;
    return e->item;
}

TransferTotals TransferQueue::totals() const {
    std::lock_guard lock(mu_);
    TransferTotals t;
    for (const auto& [id, e] : entries_) {
        const TransferItem& i = e.item;
        ++t.items;
        switch (i.state) {
        case TransferState::Queued: ++t.queued; break;
        case TransferState::Running: ++t.running; break;
        case TransferState::Done: ++t.done; break;
        case TransferState::Failed: ++t.failed; break;
        case TransferState::Skipped: ++t.skipped; break;
        case TransferState::Cancelled: ++t.cancelled; break;
        }
        // Skipped and cancelled items count as items but not as bytes. With a Done item of 100, a
        // running one at 40 of 100 and a cancelled one of 50, bytes is 200 and bytesDone 140.
        if (i.state == TransferState::Skipped || i.state == TransferState::Cancelled) continue;
        t.bytes += i.size;
        // The cap keeps bytesDone from passing bytes when an item reports more than its listed
        // size.
        t.bytesDone += i.state == TransferState::Done ? i.size : std::min(i.done, i.size);
    }
    return t;
}

namespace {

// 300 bytes in 3 s with 500 left gives 100 bytes per second and 5 s. Returning early also avoids a
// division by zero.
TransferRate rateOf(int64_t moved, int64_t left, TransferClock::duration elapsed) {
    double secs = std::chrono::duration<double>(elapsed).count();
    if (moved <= 0 || secs <= 0) return {};
    double rate = static_cast<double>(moved) / secs;
    return {rate, left > 0 ? static_cast<double>(left) / rate : 0};
}

}  // namespace

TransferRate TransferQueue::itemRate(uint64_t id, TransferClock::time_point now) const {
    std::lock_guard lock(mu_);
    const Entry* e = findLocked(id);
    if (!e || e->item.state != TransferState::Running) return {};
    return rateOf(e->item.done, e->item.size - e->item.done, now - e->item.startedAt);
}

TransferRate TransferQueue::totalRate(TransferClock::time_point now) const {
    // Must come before the lock, since totals() locks mu_ too. The queue may change between the
    // two locks, so the figures can be slightly apart.
    TransferTotals t = totals();
    std::lock_guard lock(mu_);
    // busySince_ is empty until the first takeNext() that hands out an item.
    if (!busySince_ || t.finished()) return {};
    return rateOf(movedBytes_, t.bytes - t.bytesDone, now - *busySince_);
}

void TransferQueue::clearFinished() {
    std::lock_guard lock(mu_);
    // totals() counts only what is in entries_, so its figures shrink after this; take a summary
    // first if it should include these items.
    std::erase_if(entries_, [](const auto& kv) {
        return kv.second.item.state == TransferState::Done || kv.second.item.state == TransferState::Skipped;
    });
    ++version_;
}

uint64_t TransferQueue::version() const {
    std::lock_guard lock(mu_);
    return version_;
}

}  // namespace vx
