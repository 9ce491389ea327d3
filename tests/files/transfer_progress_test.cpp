// The transfer dialog's texts: rate, time left and the stats line.
#include <gtest/gtest.h>

#include "files/transfer_progress.h"

namespace vx {
namespace {

TEST(TransferRate, HumanSizeOfWholeBytesPerSecond) {
    struct Case {
        double rate;
        std::string text;
    };
    const Case cases[] = {{0, "0 B/s"}, {-5, "0 B/s"}, {1023.9, "1023 B/s"}, {1536.7, "1.5 KiB/s"},
                          {1048576, "1.0 MiB/s"}};
    for (const auto& c : cases) EXPECT_EQ(humanTransferRate(c.rate), c.text) << c.rate;
}

TEST(TransferETA, SecondsMinutesHours) {
    struct Case {
        double seconds;
        std::string text;
    };
    const Case cases[] = {{-1, "<1s"},     {0, "<1s"},       {0.99, "<1s"},    {1, "1s"},
                          {59.4, "59s"},   {59.6, "60s"},    {61, "1m01s"},    {3599, "59m59s"},
                          {3600, "1h00m"}, {3725, "1h02m"},  {90000, "25h00m"}};
    for (const auto& c : cases) EXPECT_EQ(formatTransferETA(c.seconds), c.text) << c.seconds;
}

TEST(TransferProgressView, StatsRateAndFraction) {
    struct Case {
        int64_t written, total;
        double seconds;
        std::string stats, rate;
        double fraction;
    };
    const Case cases[] = {
        // Without a total: the bytes alone, the rate alone, an empty bar.
        {2048, 0, 1, "2.0 KiB", "2.0 KiB/s", 0},
        {2048, -3, 2, "2.0 KiB", "1.0 KiB/s", 0},
        // Half way at 1 KiB/s: two seconds left.
        {2048, 4096, 2, "2.0 KiB / 4.0 KiB", "1.0 KiB/s  |  ETA 2s", 0.5},
        // Done: no time left shown; more bytes than the total are cut.
        {4096, 4096, 1, "4.0 KiB / 4.0 KiB", "4.0 KiB/s", 1},
        {9999, 4096, 1, "4.0 KiB / 4.0 KiB", "4.0 KiB/s", 1},
        // Nothing yet: no rate to measure, so no time left.
        {0, 4096, 1, "0 B / 4.0 KiB", "0 B/s", 0},
        {-7, 4096, 1, "0 B / 4.0 KiB", "0 B/s", 0},
        // No time elapsed counts as a millisecond.
        {1, 1000000, 0, "1 B / 976.6 KiB", "1000 B/s  |  ETA 16m39s", 0.000001},
        // The time left is cut to whole seconds before it is shown.
        {1000, 1600, 1, "1000 B / 1.6 KiB", "1000 B/s  |  ETA <1s", 0.625},
    };
    for (const auto& c : cases) {
        TransferProgressView v = transferProgressView(c.written, c.total, c.seconds);
        EXPECT_EQ(v.stats, c.stats) << c.written << "/" << c.total;
        EXPECT_EQ(v.rate, c.rate) << c.written << "/" << c.total;
        EXPECT_DOUBLE_EQ(v.fraction, c.fraction) << c.written << "/" << c.total;
    }
}

}  // namespace
}  // namespace vx
