// The streamed-output pane on the offscreen platform.
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>

#include <string>
#include <thread>

#include "admin/packages/output_pane.h"
#include "support/gui_wait.h"
#include "support/queued_calls.h"

namespace vx {
namespace {

using test::waitFor;

// The chunk edges fall inside a word, between a CR and its LF, and inside a colour sequence, so
// the expected text only appears if cleaning carries state from one chunk to the next.
TEST(OutputPane, ChunksFromAnotherThreadArriveInOrderAndCleaned) {
    OutputPane pane(5);
    pane.append("$ header\n\n");
    std::thread reader([sink = pane.sink()] {
        sink("one\r\ntw");
        sink("o\r");
        sink("\n\x1b[1;3");
        sink("2mthree\x1b[0m\n");
    });
    // Joining here fixes the order: the four chunks have been handed over before "Done." is
    // appended, so it must come last.
    reader.join();
    pane.append("\nDone.\n");
    // The event loop has not run since the pane was made, so even the header appended on this
    // thread is still waiting.
    EXPECT_EQ(pane.text(), "") << "nothing is shown before the next frame";
    ASSERT_TRUE(waitFor([&] { return pane.text() == "$ header\n\none\ntwo\nthree\n\nDone.\n"; }, 5000))
        << pane.text();
}

TEST(OutputPane, KeepsTheLastLinesAndSaysWhatItSkipped) {
    OutputPane pane(5);
    const int total = OutputPane::kMaxLines * 3;
    std::string chunk;
    for (int i = 1; i <= total; ++i) {
        chunk += "line " + std::to_string(i) + "\n";
        // The last pass sends the remainder, which may be well below the 4000-byte batch size.
        if (chunk.size() > 4000 || i == total) {
            pane.sink()(chunk);
            chunk.clear();
        }
    }
    pane.flushNow();
    const QTextDocument* doc = pane.document();
    // The text ends in a newline, which leaves an empty block after the last line. That accounts
    // for the extra block here and for previous() below.
    EXPECT_LE(doc->blockCount(), OutputPane::kMaxLines + 1);
    EXPECT_EQ(doc->lastBlock().previous().text().toStdString(), "line " + std::to_string(total));
    EXPECT_NE(pane.text().find(" lines skipped ...]\n"), std::string::npos);
}

TEST(OutputPane, ClearDropsQueuedTextAndLateChunksOfAGonePaneAreIgnored) {
    OnChunk sink;
    {
        OutputPane pane(5);
        // This text is still queued when the pane is cleared. Were it to survive, the exact
        // comparison with "new\n" could not succeed.
        pane.sink()("old output\n");
        pane.clearOutput();
        pane.append("new\n");
        ASSERT_TRUE(waitFor([&] { return pane.text() == "new\n"; }, 5000)) << pane.text();
        // The copied sink outlives the pane, which is destroyed at the end of this block.
        sink = pane.sink();
    }
    // A runner thread may still deliver after the page closed its pane: the
    // chunk's queued delivery runs and finds no pane to write to.
    test::QueuedCallCounter deliveries;
    std::thread late([&] { sink("after the pane\n"); });
    late.join();
    EXPECT_TRUE(waitFor([&] { return deliveries.count() == 1; }, 5000)) << "the late chunk was never delivered";
    // A second pane shows that the late chunk does not turn up in a later one.
    OutputPane next(5);
    next.append("fresh\n");
    ASSERT_TRUE(waitFor([&] { return next.text() == "fresh\n"; }, 5000)) << next.text();
}

}  // namespace
}  // namespace vx
