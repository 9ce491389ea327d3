/*
 * Follows a process id from typed text through the kill script to a real signal, using a forked
 * child as the target.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "admin/processes/process_kill.h"
#include "admin/support/local_runner.h"

namespace vx {
namespace {

TEST(ParsePid, Table) {
    // A want of 0 stands for a refusal. 2147483647 is the largest 32-bit int, and a larger number
    // is refused, not wrapped.
    struct Case { const char* in; int want; } cases[] = {
        {"1", 1}, {" 4242 ", 4242}, {"2147483647", 2147483647},
        {"0", 0}, {"-5", 0}, {"", 0}, {"12a", 0}, {"1; reboot", 0}, {"+3", 0}, {"99999999999", 0}, {"0x10", 0},
    };
    for (const auto& c : cases) {
        auto got = parsePid(c.in);
        if (c.want > 0) {
            ASSERT_TRUE(got) << c.in;
            EXPECT_EQ(*got, c.want);
        } else {
            ASSERT_FALSE(got) << c.in;
            EXPECT_TRUE(got.error().message.starts_with("invalid process id")) << got.error().message;
        }
    }
}

TEST(BuildKillScript, Table) {
    EXPECT_EQ(*buildKillScript(812), "kill -9 '812'\n");
    EXPECT_FALSE(buildKillScript(0));
    EXPECT_FALSE(buildKillScript(-1));  // would signal every process
}

TEST(KillProcess, KillsAndReportsMissingProcess) {
    pid_t child = fork();
    if (child == 0) {
        execl("/bin/sleep", "sleep", "30", nullptr);
        // Reached only if exec fails. _exit keeps the child from running on as a second copy of
        // the test program.
        _exit(127);
    }
    ASSERT_GT(child, 0);
    test::LocalRunner runner;
    ASSERT_TRUE(killProcess(runner, child));
    EXPECT_EQ(runner.calls.back().kind, "elevated");
    int status = 0;
    // A killed child keeps its PID as a zombie until it is reaped, so the second kill below fails
    // only after this wait.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    auto again = killProcess(runner, child);  // reaped: no such process
    EXPECT_FALSE(again);

    // A bad PID is refused before the runner is called at all.
    test::FakeRunner fake;
    EXPECT_FALSE(killProcess(fake, -1));
    EXPECT_TRUE(fake.calls.empty());
}

}  // namespace
}  // namespace vx
