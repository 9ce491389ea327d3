#include <gtest/gtest.h>
#include <unistd.h>

#include "admin/processes/processes.h"
#include "admin/support/local_runner.h"

namespace vx {
namespace {

TEST(ParseProcessesOutput, Table) {
    struct Case { const char* name; const char* out; std::vector<ProcessInfo> want; const char* wantError; } cases[] = {
        {"empty", "", {}, nullptr},
        {"kernel thread and zombie",
         "PROC|2|0.0|0.0|12-03:04:05|00:00:00|kthreadd|[kthreadd]\n"
         "PROC|4242|0.0|0.0|01:02|00:00:00|sh|[sh] <defunct>\n",
         {{2, 0, 0, "12-03:04:05", "00:00:00", "kthreadd", "[kthreadd]"},
          {4242, 0, 0, "01:02", "00:00:00", "sh", "[sh] <defunct>"}},
         nullptr},
        {"sorted by cpu descending, then pid",
         "PROC|300|1.5|0.1|00:10|00:00:01|b|b\nPROC|20|7.0|2.5|00:10|00:00:03|a|/usr/bin/a -x\nPROC|10|1.5|0|00:10|00:00:01|c|c\n",
         {{20, 7.0, 2.5, "00:10", "00:00:03", "a", "/usr/bin/a -x"},
          {10, 1.5, 0, "00:10", "00:00:01", "c", "c"},
          {300, 1.5, 0.1, "00:10", "00:00:01", "b", "b"}},
         nullptr},
        {"CR LF, blanks, args with spaces and sanitised bars",
         "  PROC| 812 | 12.3 | 4.0 |2-03:04:05|01:02:03| nginx | nginx: worker process /x/ y  \r\n",
         {{812, 12.3, 4.0, "2-03:04:05", "01:02:03", "nginx", "nginx: worker process /x/ y"}},
         nullptr},
        {"bars beyond the eighth field stay in args",
         "PROC|9|0|0|1|2|sh|sh -c a|b\n",
         {{9, 0, 0, "1", "2", "sh", "sh -c a|b"}},
         nullptr},
        {"bad numbers count as zero",
         "PROC|abc|x|nan|1|2|c|d\nPROC|7|inf|1e400|1|2|c|d\n",
         {{0, 0, 0, "1", "2", "c", "d"}, {7, 0, 0, "1", "2", "c", "d"}},
         nullptr},
        {"too few fields and unknown lines",
         "PROC|1|0|0|1|2|init\nUSER|x\nhello\n", {}, nullptr},
        {"error", "PROC|1|0|0|1|2|c|d\nERROR:ps not found\n", {}, "ps not found"},
    };
    for (const auto& c : cases) {
        auto got = parseProcessesOutput(c.out);
        if (c.wantError) {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error().message, c.wantError);
        } else {
            ASSERT_TRUE(got) << c.name;
            EXPECT_EQ(*got, c.want) << c.name;
        }
    }
}

// The probe against this machine's real ps: our own process is listed.
TEST(LoadProcesses, ProbeWithRealPs) {
    test::LocalRunner runner;
    auto got = loadProcesses(runner);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(runner.calls[0].kind, "script");
    ASSERT_FALSE(got->empty());
    EXPECT_LE(got->size(), static_cast<size_t>(kProcessProbeLimit));
    for (const auto& p : *got) {
        EXPECT_GT(p.pid, 0);
        EXPECT_FALSE(p.command.empty());
        EXPECT_FALSE(p.elapsed.empty());
    }
}

// A ps double with more than 120 processes, a name with a blank and a
// command line with "|" checks the script's cut and sanitising.
TEST(LoadProcesses, ProbeLimitAndSanitising) {
    test::TempDir dir;
    std::string ps = dir.file("ps");
    test::writeFile(ps,
                    "#!/bin/sh\n"
                    "printf '%6s %4s %4s %11s %8s %-15s %s\\n' 1 99.0 0.1 1-00:00:00 00:10:00 'tmux: server' 'tmux new -s a|b'\n"
                    "i=2; while [ $i -le 130 ]; do printf '%6s %4s %4s %11s %8s %-15s %s\\n' $i 0.0 0.0 00:01 00:00:00 kworker/$i \"[kworker/$i]\"; i=$((i+1)); done\n");
    chmod(ps.c_str(), 0755);
    test::LocalRunner runner;
    runner.path = dir.path() + ":/usr/bin:/bin";
    auto got = loadProcesses(runner);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->size(), 120u);
    EXPECT_EQ((*got)[0], (ProcessInfo{1, 99.0, 0.1, "1-00:00:00", "00:10:00", "tmux:", "server    tmux new -s a/b"}));
    EXPECT_EQ((*got)[1].command, "kworker/2");
}

TEST(LoadProcesses, MissingPsIsAnError) {
    test::LocalRunner runner;
    runner.path = "/nonexistent";
    auto got = loadProcesses(runner);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "ps not found");
}

// A ps that refuses the probe's options (busybox) or fails otherwise is an
// error with its own words, not an empty process list.
TEST(LoadProcesses, PsThatFailsIsAnErrorWithItsMessage) {
    struct Case {
        const char* name;
        const char* ps;
        const char* want;
    } cases[] = {
        {"busybox ps", "echo \"ps: invalid option -- 'e'\" >&2; echo 'BusyBox v1.36.1 multi-call binary.' >&2; exit 1",
         "ps failed: ps: invalid option -- 'e' BusyBox v1.36.1 multi-call binary."},
        {"silent failure", "exit 3", "ps failed: exit status 3"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        dir.write("ps", std::string("#!/bin/sh\n") + c.ps + "\n", true);
        test::LocalRunner runner;
        runner.path = dir.path() + ":/usr/bin:/bin";
        auto got = loadProcesses(runner);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().message, c.want) << c.name;
    }
}

}  // namespace
}  // namespace vx
