// remote_bench: buffered "true" round trips on a warm pooled connection and
// 20 parallel runs on one pooled connection, side by side with OpenSSH's
// ssh multiplexed over a ControlMaster connection to the same throw-away
// sshd. Run as root: build/bench/remote/remote_bench [rounds]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../spawn_quiet.h"
#include "common/text.h"
#include "remote/pool.h"
#include "remote/runners.h"
#include "support/ssh_test_server.h"

// Times the same trivial command four ways and prints medians with their ratios: one at a time and
// in parallel batches, first in-process through the connection pool, then as separate ssh
// processes sharing a master connection. Both sides use the same sshd, user and key, and each gets
// untimed warm-up runs first. Our pooled connections are closed before the ssh half starts, and
// the ssh master is told to exit before the results are printed.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Takes its own copy, so sorting leaves the caller's samples in run order. An even count yields
// the upper middle value: 1, 2, 3, 10 gives index 2, so 3. No samples give 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

pid_t spawn(const std::vector<std::string>& argv) { return vx::bench::spawnQuiet(argv); }

// True only for a child that exited normally with status 0. The pid > 0 test comes first because
// waitpid treats -1 and 0 as a wait for other children, which would reap the wrong process.
bool waitOk(pid_t pid) {
    int st = 0;
    return pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    // 15 batches of 20 make 300 parallel runs per side, and the odd batch count gives the median a
    // true middle sample, index 7.
    const int parallel = 20, batches = 15;
    vx::test::TempHome home;
    // Room for 20 multiplexed sessions on the OpenSSH side; ours caps
    // itself at 8 channels per connection and queues the rest.
    auto server = vx::test::SshTestServer::start({.extraConfig = {"MaxSessions 64"}});
    if (!server) {
        std::fprintf(stderr, "remote_bench: %s\n", server.error().what().c_str());
        return 1;
    }
    // The unprivileged test user: /bin/sh and no shell start-up files, so
    // the figures measure the SSH path rather than a login shell's rc files.
    std::string key = home.home() + "/bench_key", sock = home.home() + "/cm.sock";
    if (auto made = vx::test::runLocal("ssh-keygen -q -t ed25519 -N '' -f " + key); !made) {
        std::fprintf(stderr, "remote_bench: %s\n", made.error().what().c_str());
        return 1;
    }
    std::ifstream pubIn(key + ".pub"), keyIn(key);
    std::string pub((std::istreambuf_iterator<char>(pubIn)), std::istreambuf_iterator<char>());
    std::string priv((std::istreambuf_iterator<char>(keyIn)), std::istreambuf_iterator<char>());
    (void)(*server)->authorizeKey(vx::test::testUser().name, pub);
    vx::Server s = (*server)->userServer(1);
    // With the password gone and the key in the record, our side logs in with the key that ssh
    // gets through -i.
    s.password.clear();
    s.privateKey = priv;
    std::string target = vx::test::testUser().name + "@127.0.0.1";

    // --- ours: warm pooled connection
    for (int i = 0; i < 5; ++i)
        if (auto r = vx::runRemoteCommand(s, "true"); !r.ok()) {
            std::fprintf(stderr, "remote_bench: %s\n", r.error().what().c_str());
            return 1;
        }
    std::vector<double> ours;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        auto r = vx::runRemoteCommand(s, "true");
        // The sample is taken before the result is checked, so error handling stays out of the
        // time.
        ours.push_back(msSince(t0));
        if (!r.ok()) return std::fprintf(stderr, "remote_bench: %s\n", r.error().what().c_str()), 1;
    }
    std::vector<double> oursPar;
    for (int b = 0; b < batches; ++b) {
        auto t0 = Clock::now();
        std::vector<std::thread> threads;
        int failed = 0;
        std::mutex mu;
        for (int i = 0; i < parallel; ++i)
            threads.emplace_back([&] {
                if (!vx::runRemoteCommand(s, "true").ok()) {
                    // The threads share this counter, hence the lock. The read after the joins
                    // needs none.
                    std::lock_guard lock(mu);
                    ++failed;
                }
            });
        for (auto& t : threads) t.join();
        oursPar.push_back(msSince(t0));
        if (failed) std::fprintf(stderr, "remote_bench: %d of our parallel runs failed\n", failed);
    }
    vx::sharedBackgroundSSH().closeAll();

    // --- OpenSSH: ssh -S through one ControlMaster connection
    std::string port = std::to_string((*server)->port());
    // Master, sessions and the final exit request must all name the same -S socket, so it sits in
    // the shared options.
    std::vector<std::string> common = {"-F", "none", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no",
                                       "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR",
                                       "-i", key, "-p", port, "-S", sock};
    auto sshArgs = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = {"/usr/bin/ssh"};
        // Extras go last because ssh takes the host after its options and the remote command after
        // the host.
        a.insert(a.end(), common.begin(), common.end());
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    // With -f the started process returns only once the master has logged in and gone to the
    // background, so this wait ends with the socket ready. Without it the wait would block for as
    // long as the master lives.
    if (!waitOk(spawn(sshArgs({"-M", "-o", "ControlPersist=yes", "-f", "-N", target})))) {
        std::fprintf(stderr, "remote_bench: ControlMaster did not start\n");
        return 1;
    }
    auto sshTrue = sshArgs({target, "true"});
    for (int i = 0; i < 5; ++i) waitOk(spawn(sshTrue));
    std::vector<double> theirs;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        bool ok = waitOk(spawn(sshTrue));
        theirs.push_back(msSince(t0));
        if (!ok) std::fprintf(stderr, "remote_bench: ssh true failed\n");
    }
    std::vector<double> theirsPar;
    for (int b = 0; b < batches; ++b) {
        auto t0 = Clock::now();
        std::vector<pid_t> pids;
        // All 20 are started before the first wait, so they overlap and the batch time runs until
        // the slowest has ended.
        for (int i = 0; i < parallel; ++i) pids.push_back(spawn(sshTrue));
        int failed = 0;
        for (pid_t p : pids) failed += !waitOk(p);
        theirsPar.push_back(msSince(t0));
        if (failed) std::fprintf(stderr, "remote_bench: %d of ssh's parallel runs failed\n", failed);
    }
    // ControlPersist=yes keeps the master running with no sessions left, so it has to be told to
    // quit or it would outlast the benchmark.
    waitOk(spawn(sshArgs({"-O", "exit", target})));

    // Ratios divide their time by ours: 6 ms against 2 ms prints 3.00.
    double o = median(ours), t = median(theirs), op = median(oursPar), tp = median(theirsPar);
    std::printf("buffered \"true\", warm pooled connection (median of %d)\n", rounds);
    std::printf("  vexarin   %8.2f ms\n  openssh   %8.2f ms  (ssh -S, ControlMaster)\n  ratio     %8.2f  (openssh / vexarin; > 1 means vexarin is faster)\n",
                o, t, t / o);
    std::printf("%d parallel runs on one connection (median of %d batches, wall time)\n", parallel, batches);
    std::printf("  vexarin   %8.2f ms\n  openssh   %8.2f ms\n  ratio     %8.2f\n", op, tp, tp / op);
    return 0;
}
