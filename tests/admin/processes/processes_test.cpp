#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "admin/processes/processes.h"
#include "admin/support/local_runner.h"

namespace vx {
namespace {

TEST(ParseProcessesOutput, Table) {
    // A PROC line has eight fields counting the tag: PID, CPU, memory, elapsed time, CPU time,
    // name and arguments follow. PROCU adds the owner after the PID and so needs nine. The split
    // stops at the last field, which keeps later bars in the arguments. ProcessInfo holds the
    // owner last, so rows from PROC lines leave it empty. Numbers that are malformed, not finite
    // or too large (1e400) become 0 and the row stays, but a line short of fields is dropped.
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
        {"owner after the pid",
         "PROCU|812|www-data|12.3|4.0|2-03:04:05|01:02:03|nginx|nginx: worker process\n"
         "PROCU|1|root|0.5|0.1|3-00:00:00|00:01:00|systemd|/sbin/init splash\n",
         {{812, 12.3, 4.0, "2-03:04:05", "01:02:03", "nginx", "nginx: worker process", "www-data"},
          {1, 0.5, 0.1, "3-00:00:00", "00:01:00", "systemd", "/sbin/init splash", "root"}},
         nullptr},
        {"owner longer than eight, numeric owner, bars in args",
         "PROCU|77|systemd-timesync|0|0|05:00|00:00:00|systemd-timesyn|/lib/systemd/systemd-timesyncd\n"
         "PROCU|78| 1005 |0|0|05:00|00:00:00|sh|sh -c a|b\n",
         {{77, 0, 0, "05:00", "00:00:00", "systemd-timesyn", "/lib/systemd/systemd-timesyncd", "systemd-timesync"},
          {78, 0, 0, "05:00", "00:00:00", "sh", "sh -c a|b", "1005"}},
         nullptr},
        {"old lines without owner next to new ones",
         "PROC|5|1.0|0|00:01|00:00:00|old|old -x\nPROCU|6|root|2.0|0|00:01|00:00:00|new|new -y\n",
         {{6, 2.0, 0, "00:01", "00:00:00", "new", "new -y", "root"}, {5, 1.0, 0, "00:01", "00:00:00", "old", "old -x", ""}},
         nullptr},
        {"owner line with too few fields", "PROCU|1|root|0|0|1|2|init\n", {}, nullptr},
    };
    for (const auto& c : cases) {
        auto got = parseProcessesOutput(c.out);
        // An ERROR line makes the whole result fail, even when valid rows came before it as in the
        // "error" case.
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
    // Listing processes runs as a plain script, not through the elevated path that killing uses.
    EXPECT_EQ(runner.calls[0].kind, "script");
    ASSERT_FALSE(got->empty());
    EXPECT_LE(got->size(), static_cast<size_t>(kProcessProbeLimit));
    for (const auto& p : *got) {
        EXPECT_GT(p.pid, 0);
        EXPECT_FALSE(p.command.empty());
        EXPECT_FALSE(p.elapsed.empty());
        // Every row of the real probe must carry an owner, which means the PROCU form is in use.
        EXPECT_FALSE(p.user.empty()) << p.pid;
        EXPECT_FALSE(p.user.ends_with('+')) << p.pid << " " << p.user << ": a cut name";
    }
}

// A process owned by an account whose name is longer than the eight
// characters ps gives a bare "user" column (procps shows it as
// "vxtest-+"): the probe must bring the whole name. It burns CPU so that it
// ranks among the 120 busiest, however busy the machine.
TEST(LoadProcesses, RealPsNamesLongOwnersInFull) {
    const char* account = "vxtest-bash";  // one of the test accounts
    const passwd* pw = getpwnam(account);
    // Only root may switch to another account, and getpwnam gives null for an unknown one. Both
    // cases skip the test instead of failing it.
    if (!pw || geteuid() != 0) GTEST_SKIP() << "needs root and the test account " << account;
    const pid_t child = fork();
    if (child == 0) {
        // The group has to change first, because after setuid the child is no longer root and may
        // not change its group.
        if (setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0) _exit(126);
        for (;;) {
        }
    }
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a share of CPU time
    test::LocalRunner runner;
    auto got = loadProcesses(runner);
    // The child is killed and reaped before any check on the result. A failing ASSERT leaves the
    // test at once and would otherwise leave the child spinning.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(got) << got.error().message;
    auto it = std::ranges::find(*got, static_cast<int>(child), &ProcessInfo::pid);
    ASSERT_NE(it, got->end()) << "the busy child is listed";
    EXPECT_EQ(it->user, account);
}

// Output recorded from procps-ng 4.0.2 with the probe's columns: kernel
// threads, sshd as root and as a login user, a long owner name, a login
// shell whose command line starts with "-", and init's long command line.
TEST(LoadProcesses, RecordedProcpsOutputWithOwners) {
    test::TempDir dir;
    // This ps ignores its options and prints the recorded file, so the rest of the probe's script
    // works on known input.
    dir.write("ps", std::string("#!/bin/sh\ncat '") + VX_PROCESSES_FIXTURES + "/ps-procps-users.txt'\n", true);
    test::LocalRunner runner;
    runner.path = dir.path() + ":/usr/bin:/bin";
    auto got = loadProcesses(runner);
    ASSERT_TRUE(got) << got.error().message;
    ASSERT_EQ(got->size(), 10u);
    // A PID that is not listed gives a default ProcessInfo, so the comparison fails with readable
    // values instead of dereferencing end().
    auto byPid = [&](int pid) {
        auto it = std::ranges::find(*got, pid, &ProcessInfo::pid);
        return it == got->end() ? ProcessInfo{} : *it;
    };
    EXPECT_EQ(byPid(6866), (ProcessInfo{6866, 1.7, 0.0, "00:14", "00:00:00", "sshd", "sshd: vxtest [priv]", "root"}));
    EXPECT_EQ(byPid(6997), (ProcessInfo{6997, 1.3, 0.0, "00:09", "00:00:00", "sleep", "sleep 77", "vxtest-bash"}));
    EXPECT_EQ(byPid(6935), (ProcessInfo{6935, 0.1, 0.0, "00:13", "00:00:00", "sshd", "sshd: vxtest@pts/0", "vxtest"}));
    EXPECT_EQ(byPid(6939), (ProcessInfo{6939, 0.0, 0.0, "00:13", "00:00:00", "sh", "-sh", "vxtest"}));
    EXPECT_EQ(byPid(2), (ProcessInfo{2, 0.0, 0.0, "04:49:47", "00:00:00", "kthreadd", "[kthreadd]", "root"}));
    EXPECT_EQ(byPid(350).elapsed, "04:49:46");
    EXPECT_EQ(byPid(350).cpuTime, "00:03:04");
    EXPECT_TRUE(byPid(1).args.starts_with("/process_api --firecracker-init")) << byPid(1).args;
    EXPECT_EQ(byPid(6827).args.substr(0, 22), "sshd: /usr/sbin/sshd -");
    // 6866 has 1.7 percent CPU and comes before 6997 with 1.3.
    EXPECT_EQ((*got)[0].pid, 6866) << "busiest first";
}

// A ps double with more than 120 processes, a name with a blank and a
// command line with "|" checks the script's cut and sanitising.
TEST(LoadProcesses, ProbeLimitAndSanitising) {
    test::TempDir dir;
    std::string ps = dir.file("ps");
    // Prints 130 rows, one busy process and 129 idle ones, in padded columns like those of ps.
    test::writeFile(ps,
                    "#!/bin/sh\n"
                    "printf '%6s %-32s %4s %4s %11s %8s %-15s %s\\n' 1 root 99.0 0.1 1-00:00:00 00:10:00 'tmux: server' 'tmux new -s a|b'\n"
                    "i=2; while [ $i -le 130 ]; do printf '%6s %-32s %4s %4s %11s %8s %-15s %s\\n' $i root 0.0 0.0 00:01 00:00:00 kworker/$i \"[kworker/$i]\"; i=$((i+1)); done\n");
    // The shell runs a command from its search path only if the file is executable.
    chmod(ps.c_str(), 0755);
    test::LocalRunner runner;
    runner.path = dir.path() + ":/usr/bin:/bin";
    auto got = loadProcesses(runner);
    ASSERT_TRUE(got) << got.error().message;
    // Of the 130 rows the probe passes on 120.
    EXPECT_EQ(got->size(), 120u);
    // Columns are split at blanks, so the name ends at "tmux:" and "server" moves into the
    // arguments. The four blanks after it are three of padding to 15 characters and the column
    // separator. The "|" of the command line becomes "/", since the bar separates the probe's own
    // fields.
    EXPECT_EQ((*got)[0], (ProcessInfo{1, 99.0, 0.1, "1-00:00:00", "00:10:00", "tmux:", "server    tmux new -s a/b", "root"}));
    // The idle rows tie at 0 percent, so the lowest PID comes next.
    EXPECT_EQ((*got)[1].command, "kworker/2");
}

TEST(LoadProcesses, MissingPsIsAnError) {
    test::LocalRunner runner;
    // No directory on the path exists, so the shell finds no ps at all. This differs from a ps
    // that runs and fails, which is tested below.
    runner.path = "/nonexistent";
    auto got = loadProcesses(runner);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "ps not found");
}

// A ps that refuses the probe's options (busybox) or fails otherwise is an
// error with its own words, not an empty process list.
TEST(LoadProcesses, PsThatFailsIsAnErrorWithItsMessage) {
    // What ps writes to stderr becomes the message, with its lines joined by a blank. If it wrote
    // nothing, the exit status takes that place, as in "exit status 3".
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
        // Each case gets its own directory, so the ps of one case cannot be found by the next.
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
