// The transfer queue's bookkeeping and the conflict rules, without a network.
#include <gtest/gtest.h>

#include <set>

#include "files/transfer_conflicts.h"
#include "files/transfer_queue.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

// Puts the same name under /local and /remote, so the conflict cases can expect paths such as
// /remote/r.txt. The queue tests leave mtime at its default; the conflict cases pass their own,
// because there it decides the outcome.
TransferItem item(const std::string& name, int64_t size, int64_t mtime = 100) {
    TransferItem i;
    i.source = "/local/" + name;
    i.target = "/remote/" + name;
    i.size = size;
    i.mtime = mtime;
    return i;
}

// Follows three queued items and one skipped item to the end, with one failure in the middle, and
// checks the totals half way and at the end.
TEST(TransferQueue, ItemsRunInOrderAndTheTotalsCountEveryState) {
    TransferQueue q;
    uint64_t a = q.add(item("a", 100));
    uint64_t b = q.add(item("b", 300));
    uint64_t c = q.add(item("c", 50));
    q.addSkipped(item("link", 0), "symbolic link");
    // takeNext does more than look: it moves the oldest queued item to Running and counts an
    // attempt, which the checks below read back through item().
    auto first = q.takeNext();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->first.id, a);
    EXPECT_EQ(q.item(a)->state, TransferState::Running);
    EXPECT_EQ(q.item(a)->attempts, 1);
    q.progress(a, 40);
    auto t = q.totals();
    EXPECT_EQ(t.items, 4u);
    EXPECT_EQ(t.running, 1u);
    EXPECT_EQ(t.queued, 2u);
    EXPECT_EQ(t.skipped, 1u);
    EXPECT_EQ(t.bytes, 450);  // the skipped item counts no bytes
    EXPECT_EQ(t.bytesDone, 40);
    EXPECT_FALSE(t.finished());

    q.finish(a, TransferState::Done);
    ASSERT_EQ(q.takeNext()->first.id, b);
    // b stops at 120 of its 300 bytes. A failed item keeps the bytes it had moved, so these 120
    // stay in the final sum.
    q.progress(b, 120);
    q.finish(b, TransferState::Failed, "upload b: connection lost");
    ASSERT_EQ(q.takeNext()->first.id, c);
    // c never reports progress, yet Done counts its full 50 bytes, just as a goes from the 40
    // reported to 100. The sum is 100 + 120 + 50 = 270 of 450.
    q.finish(c, TransferState::Done);
    // Nothing is queued any more, and the skipped item is never handed out, so the result is
    // empty.
    EXPECT_FALSE(q.takeNext());

    t = q.totals();
    EXPECT_TRUE(t.finished());
    EXPECT_EQ(t.done, 2u);
    EXPECT_EQ(t.failed, 1u);
    EXPECT_EQ(t.bytesDone, 100 + 120 + 50);
    // The summary has no cancelled part while that count is zero; the cancel test below shows the
    // longer form.
    EXPECT_EQ(transferSummaryText(t), "2 done, 1 failed, 1 skipped");
    EXPECT_EQ(q.item(b)->reason, "upload b: connection lost");
}

TEST(TransferQueue, CancelStopsQueuedItemsAtOnceAndRunningOnesThroughTheirToken) {
    TransferQueue q;
    uint64_t a = q.add(item("a", 10));
    uint64_t b = q.add(item("b", 10));
    uint64_t c = q.add(item("c", 10));
    auto running = q.takeNext();
    ASSERT_TRUE(running);
    // Kept aside because a running transfer learns of a cancel through this token, not through the
    // item's state.
    std::stop_token token = running->second;
    EXPECT_FALSE(token.stop_requested());

    // b was never taken, so no transfer has to wind down first and the state changes at once.
    q.cancel(b);
    EXPECT_EQ(q.item(b)->state, TransferState::Cancelled);
    q.cancel(a);
    EXPECT_TRUE(token.stop_requested());
    EXPECT_EQ(q.item(a)->state, TransferState::Running);  // until its transfer returns
    // The transfer reports its stop as a failure: the cancel wins.
    q.finish(a, TransferState::Failed, "connection lost");
    EXPECT_EQ(q.item(a)->state, TransferState::Cancelled);

    // Only c is still open here. a and b are cancelled already and must not be counted twice,
    // hence 3 in the totals.
    q.cancelAll();
    EXPECT_EQ(q.item(c)->state, TransferState::Cancelled);
    auto t = q.totals();
    EXPECT_EQ(t.cancelled, 3u);
    // Cancelled items drop out of the byte total as skipped ones do: three items of 10 bytes leave
    // 0, not 30.
    EXPECT_EQ(t.bytes, 0);
    EXPECT_EQ(transferSummaryText(t), "0 done, 0 failed, 0 skipped, 3 cancelled");
}

TEST(TransferQueue, RetryQueuesFailedAndCancelledItemsAgainToResume) {
    TransferQueue q;
    uint64_t a = q.add(item("a", 10));
    uint64_t b = q.add(item("b", 10));
    uint64_t c = q.add(item("c", 10));
    // The result can be dropped because items come out in the order they were added: this call
    // starts a, the next one b.
    q.takeNext();
    q.finish(a, TransferState::Failed, "x");
    q.takeNext();
    q.finish(b, TransferState::Done);
    q.cancel(c);

    // retry and retryFailed return how many items they queued again, so 0 means that nothing
    // changed.
    EXPECT_EQ(q.retry(b), 0u);  // done stays done
    EXPECT_EQ(q.retryFailed(), 1u);
    EXPECT_EQ(q.item(a)->state, TransferState::Queued);
    // A retried item is marked to resume and loses its old reason, so a stale error is not shown
    // beside a queued item.
    EXPECT_TRUE(q.item(a)->resume);
    EXPECT_TRUE(q.item(a)->reason.empty());
    EXPECT_EQ(q.item(c)->state, TransferState::Cancelled);  // only failed ones
    EXPECT_EQ(q.retry(c), 1u);
    auto next = q.takeNext();
    ASSERT_TRUE(next);
    // a was both added and retried before c, so it comes first by either order.
    EXPECT_EQ(next->first.id, a);
    // The attempt count survives the retry: 1 from the first takeNext, 2 from this one.
    EXPECT_EQ(next->first.attempts, 2);
    EXPECT_FALSE(next->second.stop_requested());  // a fresh token after a cancel
    q.finish(a, TransferState::Done);
    next = q.takeNext();
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->second.stop_requested());
    q.finish(c, TransferState::Done);
    EXPECT_EQ(transferSummaryText(q.totals()), "3 done, 0 failed, 0 skipped");

    q.clearFinished();
    EXPECT_TRUE(q.snapshot().empty());
}

TEST(TransferQueue, RatesAndTimeLeftPerItemAndInTotal) {
    TransferQueue q;
    // All times are offsets from this one value and are passed in, so the rates come out exact and
    // the test never sleeps.
    auto t0 = TransferClock::now();
    uint64_t a = q.add(item("a", 1000));
    uint64_t b = q.add(item("b", 3000));
    EXPECT_EQ(q.totalRate(t0).bytesPerSecond, 0);  // nothing to measure yet
    q.takeNext(t0);
    // b starts one second after a, so at t0 + 2s the two have run for different times, and a rate
    // measured from a shared start would be wrong for b.
    q.takeNext(t0 + 1s);
    q.progress(a, 500);
    q.progress(b, 1000);
    // a moved 500 bytes in 2 s, which is 250 B/s, and its other 500 bytes need 2 s more. b moved
    // 1000 in 1 s and has 2000 left, also 2 s.
    auto ra = q.itemRate(a, t0 + 2s);
    EXPECT_DOUBLE_EQ(ra.bytesPerSecond, 250);
    EXPECT_DOUBLE_EQ(ra.secondsLeft, 2);
    auto rb = q.itemRate(b, t0 + 2s);
    EXPECT_DOUBLE_EQ(rb.bytesPerSecond, 1000);
    EXPECT_DOUBLE_EQ(rb.secondsLeft, 2);
    // The total is measured from the first start and is not the sum of the item rates, which would
    // be 1250. The 2500 bytes left of 4000 take 5 s at 500 B/s.
    auto total = q.totalRate(t0 + 3s);
    EXPECT_DOUBLE_EQ(total.bytesPerSecond, 500);     // 1500 bytes in 3 s
    EXPECT_DOUBLE_EQ(total.secondsLeft, 2500.0 / 500);
    q.finish(a, TransferState::Done);
    q.finish(b, TransferState::Done);
    EXPECT_EQ(q.itemRate(a, t0 + 4s).bytesPerSecond, 0);
    EXPECT_EQ(q.totalRate(t0 + 4s).bytesPerSecond, 0);  // finished
}

TEST(TransferConflicts, EachChoiceDecidesAsStated) {
    // existing lists size, mtime and whether it is a folder, while the source fields give mtime
    // before size. SkipIdentical skips only when both match: size 4 against 5, or mtime 101
    // against 100, transfers. A folder in the way refuses both replacing choices, even with a
    // source mtime of 900 against 0; KeepBoth gets round it with a new name.
    struct Case {
        ConflictChoice choice;
        int64_t sourceMtime, sourceSize;
        ExistingTarget existing;
        bool transfer;
        std::string target, reason;
    } cases[] = {
        {ConflictChoice::Replace, 100, 5, {9, 200, false}, true, "/remote/r.txt", ""},
        {ConflictChoice::Skip, 100, 5, {9, 50, false}, false, "/remote/r.txt", "exists"},
        {ConflictChoice::ReplaceIfNewer, 300, 5, {9, 200, false}, true, "/remote/r.txt", ""},
        {ConflictChoice::ReplaceIfNewer, 200, 5, {9, 200, false}, false, "/remote/r.txt",
         "the existing file is as new or newer"},
        {ConflictChoice::ReplaceIfNewer, 100, 5, {9, 200, false}, false, "/remote/r.txt",
         "the existing file is as new or newer"},
        {ConflictChoice::KeepBoth, 100, 5, {9, 200, false}, true, "/remote/r (2).txt", ""},
        {ConflictChoice::SkipIdentical, 100, 5, {5, 100, false}, false, "/remote/r.txt", "already there"},
        {ConflictChoice::SkipIdentical, 100, 5, {4, 100, false}, true, "/remote/r.txt", ""},
        {ConflictChoice::SkipIdentical, 101, 5, {5, 100, false}, true, "/remote/r.txt", ""},
        {ConflictChoice::Replace, 100, 5, {0, 0, true}, false, "/remote/r.txt", "a folder of that name exists"},
        {ConflictChoice::ReplaceIfNewer, 900, 5, {0, 0, true}, false, "/remote/r.txt", "a folder of that name exists"},
        {ConflictChoice::KeepBoth, 100, 5, {0, 0, true}, true, "/remote/r (2).txt", ""},
    };
    // The plain name and the first numbered one are both in use, so KeepBoth has to go on to "r
    // (2).txt".
    std::set<std::string> taken = {"/remote/r.txt", "/remote/r (1).txt"};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(conflictChoiceText(c.choice)) + " " + std::to_string(c.sourceMtime));
        TransferItem i = item("r.txt", c.sourceSize, c.sourceMtime);
        // The callback stands in for a look at the target side and is asked about whole paths, not
        // bare names.
        auto out = resolveConflict(c.choice, i, c.existing, [&](const std::string& p) { return taken.count(p) > 0; });
        EXPECT_EQ(out.transfer, c.transfer);
        EXPECT_EQ(out.target, c.target);
        EXPECT_EQ(out.reason, c.reason);
    }
}

// The number goes before the last dot, so "archive.tar.gz" becomes "archive.tar (2).gz". A dot at
// the very start or end begins no extension, and the number then goes at the end of the name.
TEST(TransferConflicts, NumberedNamesKeepTheExtension) {
    struct Case {
        const char* name;
        int n;
        const char* want;
    } cases[] = {
        {"report.txt", 1, "report (1).txt"}, {"archive.tar.gz", 2, "archive.tar (2).gz"},
        {".bashrc", 1, ".bashrc (1)"},       {"trailing.", 3, "trailing. (3)"},
        {"no extension", 1, "no extension (1)"}, {"über näme.md", 1, "über näme (1).md"},
    };
    for (const auto& c : cases) EXPECT_EQ(numberedName(c.name, c.n), c.want) << c.name;
}

}  // namespace
}  // namespace vx
