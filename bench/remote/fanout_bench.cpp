// fanout_bench: "true" on 50 server records at once (four throw-away sshds
// listening on 13 loopback addresses each, one record per address), against one
// connection set-up plus the command, and against a shell loop of OpenSSH
// ssh calls over the same records, in one run. Both sides log in with the
// same ed25519 key as the unprivileged test user. As a reference of what
// the machine allows, the same 50 ssh calls all at once; and the CPU that
// this process and the sshds used per connection (here the servers share
// the client's cores, unlike a real fleet's). Run as root:
//   build/bench/remote/fanout_bench [SERVERS] [REPEATS]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/text.h"
#include "remote/fanout.h"
#include "support/ssh_test_fleet.h"

#include "../cpu_use.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool runShell(const std::string& script) {
    std::vector<char*> argv = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>(script.c_str()),
                               nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int st = 0;
    return waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// Wall time of one fan-out; -1 when any server did not exit 0.
double timedRun(const std::vector<vx::Server>& servers, int parallel) {
    auto t0 = Clock::now();
    auto results = vx::runFanOut(servers, vx::FanOutJob{.title = "true", .command = "true"},
                                 vx::FanOutOptions{.parallel = parallel});
    double ms = msSince(t0);
    for (const auto& r : results)
        if (r.state != vx::FanOutState::Exited || r.exitStatus != 0) {
            std::fprintf(stderr, "fanout_bench: %s: %s %s\n", r.server.host.c_str(), vx::fanOutStateText(r).c_str(),
                         r.error.c_str());
            return -1;
        }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 50;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    vx::test::TempHome home;
    auto fleet = vx::test::SshTestFleet::startWith(count);
    if (!fleet) return std::fprintf(stderr, "fanout_bench: %s\n", fleet.error().what().c_str()), 1;
    const std::string key = home.home() + "/bench_key";
    if (auto made = vx::test::runLocal("ssh-keygen -q -t ed25519 -N '' -f " + key); !made)
        return std::fprintf(stderr, "fanout_bench: %s\n", made.error().what().c_str()), 1;
    std::ifstream pubIn(key + ".pub"), keyIn(key);
    std::string pub((std::istreambuf_iterator<char>(pubIn)), std::istreambuf_iterator<char>());
    std::string priv((std::istreambuf_iterator<char>(keyIn)), std::istreambuf_iterator<char>());
    for (size_t k = 0; k < (*fleet)->sshdCount(); ++k)
        (void)(*fleet)->sshd(k).authorizeKey(vx::test::testUser().name, pub);
    std::vector<vx::Server> servers;
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        vx::Server s = (*fleet)->userServer(i);
        s.id = static_cast<int64_t>(i + 1);
        s.password.clear();
        s.privateKey = priv;
        servers.push_back(s);
    }

    // Warm-up: records every host key (first use) and warms sshd's caches.
    if (timedRun(servers, 16) < 0) return 1;
    std::vector<double> single, fan16, fanAll, parallelSsh;
    vx::bench::CpuUse fanCpu;
    auto sshCall = [&](size_t i) {
        return "/usr/bin/ssh -F none -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
               "-o LogLevel=ERROR -i " + key + " -p " + std::to_string((*fleet)->port(i)) + " " +
               vx::test::testUser().name + "@" + (*fleet)->ip(i) + " true";
    };
    // OpenSSH's ssh, one process per server, all started at once.
    std::string together, waits;
    for (size_t i = 0; i < servers.size(); ++i) {
        together += sshCall(i) + " & p" + std::to_string(i) + "=$!; ";
        waits += "wait $p" + std::to_string(i) + " || fail=1; ";
    }
    together += "fail=0; " + waits + "exit $fail";
    for (int r = 0; r < repeats; ++r) {
        single.push_back(timedRun({servers.front()}, 1));
        fan16.push_back(timedRun(servers, vx::FanOutOptions::kDefaultParallel));
        const vx::bench::CpuUse before = vx::bench::cpuUse();
        fanAll.push_back(timedRun(servers, count));
        const vx::bench::CpuUse used = vx::bench::cpuUse() - before;
        fanCpu.selfSeconds += used.selfSeconds / repeats;
        fanCpu.serversSeconds += used.serversSeconds / repeats;
        auto t0 = Clock::now();
        if (!runShell(together)) return std::fprintf(stderr, "fanout_bench: the parallel ssh calls failed\n"), 1;
        parallelSsh.push_back(msSince(t0));
    }
    // The shell loop: one ssh process per server, one after another.
    std::string loop;
    for (size_t i = 0; i < servers.size(); ++i) loop += std::string(i ? " && " : "") + sshCall(i);
    std::vector<double> shell;
    for (int r = 0; r < std::max(1, repeats / 2); ++r) {
        auto t0 = Clock::now();
        if (!runShell(loop)) return std::fprintf(stderr, "fanout_bench: the ssh loop failed\n"), 1;
        shell.push_back(msSince(t0));
    }
    for (const auto* v : {&single, &fan16, &fanAll})
        if (std::find(v->begin(), v->end(), -1.0) != v->end()) return 1;

    const double s = median(single), f = median(fan16), a = median(fanAll), l = median(shell), p = median(parallelSsh);
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    std::printf("\"true\" on %d server records, %zu throw-away sshds on %d loopback addresses (medians of %d)\n",
                count, (*fleet)->sshdCount(), count, repeats);
    std::printf("  one server (connect + command)     %8.1f ms\n", s);
    std::printf("  fan-out, 16 at a time (default)    %8.1f ms   %.2f x one server (goal: under 2)\n", f, f / s);
    std::printf("  fan-out, all %d at once            %8.1f ms   %.2f x one server\n", count, a, a / s);
    std::printf("  ssh calls, all %d at once           %8.1f ms   %.2f x one server\n", count, p, p / s);
    std::printf("  shell loop of ssh calls            %8.1f ms   %.1f x the default fan-out\n", l, l / f);
    std::printf("  CPU per server, all at once: this process %.1f ms, the sshds and what they ran %.1f ms;\n",
                1000 * fanCpu.selfSeconds / count, 1000 * fanCpu.serversSeconds / count);
    std::printf("  the sshds' CPU alone over %ld cores takes %.0f ms (%.2f x one server)\n", cores,
                1000 * fanCpu.serversSeconds / static_cast<double>(cores),
                1000 * fanCpu.serversSeconds / static_cast<double>(cores) / s);
    return 0;
}
