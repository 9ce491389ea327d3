// The transfer queue: every upload and download of a file page (or of
// vexarinctl put -r / get -r) as one item with its state, bytes, rate and
// time left, and the totals over all of them. Workers take queued items
// and report on them; the panel and the command line read snapshots.
// Cancelling reaches a running item through its stop token; failed and
// cancelled items can be queued again. Nothing leaves the queue without
// being counted: the summary tells done, failed, skipped and cancelled.
//
// Threads: every member may be called from any thread; the queue holds
// its lock only for its own bookkeeping, never during a transfer.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vx {

enum class TransferDirection { Upload, Download };
enum class TransferState { Queued, Running, Done, Failed, Skipped, Cancelled };

// "queued", "running", "done", "failed", "skipped", "cancelled".
const char* transferStateText(TransferState s);

using TransferClock = std::chrono::steady_clock;

struct TransferItem {
    uint64_t id = 0;
    TransferDirection direction = TransferDirection::Upload;
    std::string source;  // local path of an upload, remote path of a download
    std::string target;  // where it goes
    int64_t size = 0;
    int64_t mtime = 0;       // the source's modification time, seconds
    uint32_t mode = 0644;    // the source's permission bits
    TransferState state = TransferState::Queued;
    int64_t done = 0;        // bytes of this try
    std::string reason;      // why it failed or was skipped
    int attempts = 0;        // tries started
    bool resume = false;     // continue a kept partial file on the next try
    TransferClock::time_point startedAt{};
};

// Bytes per second and seconds left of one item or of the whole queue;
// both 0 until there is something to measure.
struct TransferRate {
    double bytesPerSecond = 0;
    double secondsLeft = 0;
};

struct TransferTotals {
    size_t items = 0, queued = 0, running = 0, done = 0, failed = 0, skipped = 0, cancelled = 0;
    int64_t bytes = 0;      // of all items that are not skipped or cancelled
    int64_t bytesDone = 0;  // of those, what has arrived
    bool finished() const { return queued == 0 && running == 0; }
};

// "5000 done, 2 failed, 1 skipped" (and ", 3 cancelled" when any).
std::string transferSummaryText(const TransferTotals& t);

class TransferQueue {
public:
    // Adds an item (its id is assigned here); it starts Queued.
    uint64_t add(TransferItem item);
    // Adds an item that will not be transferred, with the reason, so the
    // summary counts it.
    uint64_t addSkipped(TransferItem item, std::string reason);

    // The oldest queued item, now Running, and the stop token its transfer
    // must watch; nothing when no item is queued.
    std::optional<std::pair<TransferItem, std::stop_token>> takeNext(TransferClock::time_point now = TransferClock::now());
    // Bytes of the running try; the total's rate counts every byte once.
    void progress(uint64_t id, int64_t done);
    // Ends a running item. A cancel request wins over a late failure.
    void finish(uint64_t id, TransferState state, std::string reason = {});

    // Queued items become Cancelled at once; running ones are asked to stop
    // and end as Cancelled when their transfer returns.
    void cancel(uint64_t id);
    void cancelAll();
    // Failed or cancelled items are queued again (resume: a kept partial
    // file is continued); returns how many.
    size_t retry(uint64_t id);
    size_t retryFailed();

    std::vector<TransferItem> snapshot() const;
    std::optional<TransferItem> item(uint64_t id) const;
    TransferTotals totals() const;
    TransferRate itemRate(uint64_t id, TransferClock::time_point now = TransferClock::now()) const;
    TransferRate totalRate(TransferClock::time_point now = TransferClock::now()) const;
    // Drops the items that have ended well (done, skipped); failed ones stay.
    void clearFinished();
    // Bumped by every change, so a view can tell when to redraw.
    uint64_t version() const;

private:
    struct Entry {
        TransferItem item;
        std::stop_source stop;
        bool cancelRequested = false;
    };
    Entry* findLocked(uint64_t id);
    const Entry* findLocked(uint64_t id) const;
    size_t retryLocked(Entry& e);

    mutable std::mutex mu_;
    std::map<uint64_t, Entry> entries_;  // by id: the order they were added
    uint64_t lastId_ = 0;
    uint64_t version_ = 0;
    // The queue's own rate: bytes moved since it last became busy.
    int64_t movedBytes_ = 0;
    std::optional<TransferClock::time_point> busySince_;
};

}  // namespace vx
