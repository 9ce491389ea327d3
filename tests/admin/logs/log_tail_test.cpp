/*
 * Checks how two successive reads of a log's tail are reduced to an edit: how much to cut from the
 * front of the shown text and what to append. A result without a value means the reads share no
 * usable overlap.
 */
#include <gtest/gtest.h>

#include <string>

#include "admin/logs/log_tail.h"

namespace vx {
namespace {

TEST(LogTailDelta, DropsScrolledLinesAndKeepsTheRest) {
    struct Case {
        const char* name;
        std::string before, now;
        std::optional<std::string> dropped, added;  // nothing: no overlap
    } cases[] = {
        {"unchanged", "a\nb\n", "a\nb\n", "", ""},
        {"grew below a short file", "a\nb\n", "a\nb\nc\n", "", "c\n"},
        {"a full tail moved on", "a\nb\nc\n", "b\nc\nd\n", "a\n", "d\n"},
        {"moved on by two", "a\nb\nc\n", "c\nd\ne\n", "a\nb\n", "d\ne\n"},
        {"a half-written line is finished", "a\nb", "a\nbc\n", "", "c\n"},
        {"repeated lines", "x\nx\nx\n", "x\nx\nx\n", "", ""},
        {"repeated lines moved on", "x\nx\ny\n", "x\ny\nz\n", "x\n", "z\n"},
        {"grew by more than a tail", "a\nb\n", "c\nd\n", std::nullopt, std::nullopt},
        {"truncated", "a\nb\nc\n", "a\n", std::nullopt, std::nullopt},
        {"replaced", "old\n", "new\n", std::nullopt, std::nullopt},
        {"nothing shown before", "", "a\n", std::nullopt, std::nullopt},
        {"cut inside a line does not count", "ab\ncd\n", "b\ncd\ne\n", std::nullopt, std::nullopt},
        {"multi-byte text", "ä\nö\n", "ö\nü\n", "ä\n", "ü\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = logTailDelta(c.before, c.now);
        ASSERT_EQ(d.has_value(), c.dropped.has_value());
        if (!d) continue;
        // Both numbers are byte offsets: drop into the old text, keep into the new one. Going from
        // a, b, c to b, c, d, drop is 2 and keep is 4, since each line takes two bytes.
        EXPECT_EQ(c.before.substr(0, d->drop), *c.dropped);
        EXPECT_EQ(c.now.substr(d->keep), *c.added);
        EXPECT_EQ(c.before.substr(d->drop) + c.now.substr(d->keep), c.now);
    }
}

}  // namespace
}  // namespace vx
