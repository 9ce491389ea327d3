/*
 * Checks how a task's script and name become the text that is sent and shown, and how a task is
 * looked up by name, down to the exact error text.
 */
#include <gtest/gtest.h>

#include "admin/packages/tasks.h"

namespace vx {
namespace {

// Blanks, tabs, CR and LF go from both ends and one line feed is added, so a blank script still
// yields "\n". Inner spacing, as in 'a  b', stays.
TEST(TaskScriptPayload, TrimmedWithOneLineFeed) {
    struct Case {
        const char* script;
        const char* sent;
    } cases[] = {
        {"#!/bin/sh\npwd\nls -la\n", "#!/bin/sh\npwd\nls -la\n"},
        {"\n\n  uptime  \n\n", "uptime\n"},
        {"\r\n\t\n   \n", "\n"},
        {"", "\n"},
        {"echo 'a  b'", "echo 'a  b'\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(taskScriptPayload(c.script), c.sent) << c.script;
    EXPECT_EQ(taskRunHeader("Disk usage"), "$ Disk usage\n\n");
}

TEST(FindTaskScript, ExactTrimmedNameOnly) {
    std::vector<TaskScript> tasks{{1, "Disk usage", "df -h"}, {2, "Uptime", "uptime"}, {3, "twice", "a"},
                                  {4, "twice", "b"}};
    auto t = findTaskScript(tasks, "  Uptime ");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->id, 2);
    struct Bad {
        const char* name;
        const char* error;
        ErrorCode code;
    } bad[] = {
        {"", "task name is required", ErrorCode::Validation},
        {"uptime", "task not found: \"uptime\"", ErrorCode::NotFound},
        {"Disk", "task not found: \"Disk\"", ErrorCode::NotFound},
        {"twice", "task name \"twice\" is ambiguous: 2 tasks have it", ErrorCode::Validation},
    };
    // "uptime" fails although it is the script of task 2, because only names count, and case
    // matters. A name held by two tasks is refused instead of picking the first.
    for (const auto& b : bad) {
        auto r = findTaskScript(tasks, b.name);
        ASSERT_FALSE(r) << b.name;
        EXPECT_EQ(r.error().what(), b.error);
        EXPECT_TRUE(r.error().is(b.code));
    }
}

}  // namespace
}  // namespace vx
