// cold_cli_bench: one cold `vexarinctl run SERVER -- true` (a new process:
// store, keys, TCP, key exchange, login, one channel) across a link with a
// chosen round-trip time, side by side with a fresh OpenSSH `ssh ... true`
// over the same link to the same throw-away sshd. Each figure is printed as
// time and as time / RTT ("round trips"), the RTT being the median TCP
// connect time across the link measured in the same run. The same runs
// from the server's own network namespace (no link, no delay) take what
// the two ends spend themselves: start-up, crypto, the sshd's fork and PAM
// session. (time - that) / RTT is the round trips spent waiting on the
// network ("wire round trips").
//
// Run as root (network namespaces):
//   cold_cli_bench [--rtt MS] [--reps N] [--wan-link PATH] [--compare PATH]
// --compare also times another build of vexarinctl (an older one, say) in
// the same rounds.
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../spawn_quiet.h"
#include "common/logger.h"
#include "common/text.h"
#include "store/store.h"
#include "support/ssh_test_server.h"
#include "../files/bench_kit.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using vx::bench::Clock;
using vx::bench::die;
using vx::bench::median;

// The far end of every wan-link link.
constexpr const char* kServerIp = "10.77.0.2";

struct Options {
    int rttMs = 40;
    int reps = 15;
    std::string wanLink;  // empty: the one named at build time
    std::string compare;  // another vexarinctl, timed in the same rounds
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) die("missing value after " + a);
            return argv[++i];
        };
        if (a == "--rtt") o.rttMs = std::stoi(value());
        else if (a == "--reps") o.reps = std::stoi(value());
        else if (a == "--wan-link") o.wanLink = value();
        else if (a == "--compare") o.compare = value();
        else {
            std::fprintf(stderr, "usage: cold_cli_bench [--rtt MS] [--reps N] [--wan-link PATH] [--compare PATH]\n");
            std::exit(64);
        }
    }
    o.wanLink = vx::bench::locateWanLink(o.wanLink);
    if (o.reps < 1) die("--reps must be at least 1");
    return o;
}

// Milliseconds of one run of `argv` to its end (output discarded); dies
// when it fails, as a figure of a failing run means nothing.
double timedRun(const std::vector<std::string>& argv) {
    auto t0 = Clock::now();
    pid_t pid = vx::bench::spawnQuiet(argv, true);
    if (pid < 0) die("cannot start " + argv[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
        std::string line;
        for (const auto& a : argv) line += a + " ";
        die("failed (status " + std::to_string(WEXITSTATUS(st)) + "): " + line);
    }
    return ms;
}

// Median TCP connect time to `ip`:`port`, in milliseconds: one round trip
// (SYN, SYN-ACK) and nothing else.
double measuredRtt(const std::string& ip, int port) {
    std::vector<double> times;
    for (int i = 0; i < 9; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
        auto t0 = Clock::now();
        int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        ::close(fd);
        if (rc != 0) die("cannot connect to the sshd across the link");
    }
    return median(times);
}

// The server record vexarinctl dials: the unprivileged test user (/bin/sh,
// no start-up files, so the figures measure the SSH path rather than a
// login shell's rc files) with a key stored in the record, as a user who
// set up key login has it.
void storeServer(vx::test::SshTestServer& sshd, const std::string& key) {
    if (auto st = sshd.authorizeKey(vx::test::testUser().name, vx::test::readTextFile(key + ".pub")); !st)
        die(st.error().what());
    auto store = vx::Store::open();
    if (!store) die(store.error().what());
    auto added = (*store)->addServer("cold", "", vx::test::readTextFile(key), sshd.address(),
                                     vx::test::testUser().name, "");
    if (!added) die(added.error().what());
    if (auto st = (*store)->close(); !st) die(st.error().what());
}

}  // namespace

int main(int argc, char** argv) {
    Options opt = parse(argc, argv);
    if (::geteuid() != 0) die("must run as root (network namespaces)");
    vx::test::TempHome home;
    (void)vx::initAppLogger();  // into the temporary data folder, not the terminal
    vx::bench::WanLink link{.tool = opt.wanLink, .name = "vxcoldcli"};
    std::string wanRtt = link.bringUp(opt.rttMs);

    vx::test::SshTestServerOptions serverOptions;
    serverOptions.netns = link.name + "-s";
    serverOptions.listenAddress = kServerIp;
    auto sshd = vx::test::SshTestServer::start(serverOptions);
    if (!sshd) die(sshd.error().what());
    // This thread, and every process it starts, on the client's side.
    if (!vx::bench::enterNetns(link.name + "-c")) die("cannot enter " + link.name + "-c");
    const std::string key = (*sshd)->dir() + "/root_key", knownHosts = home.home() + "/ssh_known_hosts";
    storeServer(**sshd, key);

    const std::string port = std::to_string((*sshd)->port());
    auto sshArgs = [&](const char* hostKeyChecking) {
        return std::vector<std::string>{"/usr/bin/ssh", "-F", "/dev/null", "-p", port, "-i", key,
                                        "-o", "IdentitiesOnly=yes", "-o", "BatchMode=yes",
                                        "-o", std::string("StrictHostKeyChecking=") + hostKeyChecking,
                                        "-o", "UserKnownHostsFile=" + knownHosts, "-o", "LogLevel=ERROR",
                                        vx::test::testUser().name + "@" + kServerIp, "true"};
    };
    auto run = [](const std::string& program) { return std::vector<std::string>{program, "run", "cold", "--", "true"}; };
    const auto ours = run(VX_VEXARINCTL), other = run(opt.compare);

    // First runs record the host key on both sides and warm the page cache.
    timedRun(sshArgs("accept-new"));
    timedRun(ours);
    if (!opt.compare.empty()) timedRun(other);
    const auto theirs = sshArgs("yes");

    std::vector<double> oursMs, otherMs, sshMs, rtts;
    for (int r = 0; r < opt.reps; ++r) {
        // Alternating, so that all see the same load of the shared machine.
        rtts.push_back(measuredRtt(kServerIp, (*sshd)->port()));
        oursMs.push_back(timedRun(ours));
        if (!opt.compare.empty()) otherMs.push_back(timedRun(other));
        sshMs.push_back(timedRun(theirs));
    }
    // Without the link: the server's namespace reaches its own address
    // directly.
    std::vector<double> oursNear, otherNear, sshNear;
    if (!vx::bench::enterNetns(link.name + "-s")) die("cannot enter " + link.name + "-s");
    for (int r = 0; r < opt.reps; ++r) {
        oursNear.push_back(timedRun(ours));
        if (!opt.compare.empty()) otherNear.push_back(timedRun(other));
        sshNear.push_back(timedRun(theirs));
    }
    if (!vx::bench::enterNetns(link.name + "-c")) die("cannot enter " + link.name + "-c");

    const double rtt = median(rtts), o = median(oursMs), s = median(sshMs);
    auto row = [rtt](const char* name, double linked, double near, const std::string& note) {
        std::printf("%-34s %6.1f ms  %11.1f  %11.1f ms  %16.1f%s\n", name, linked, linked / rtt, near,
                    (linked - near) / rtt, note.c_str());
    };
    std::printf("cold_cli_bench: link of %d ms asked (wan-link measured %s ms), RTT %.1f ms (median TCP connect),\n"
                "median of %d cold runs each, alternating; round trips = time / RTT\n",
                opt.rttMs, wanRtt.c_str(), rtt, opt.reps);
    std::printf("%-34s %9s  %11s  %14s  %12s\n", "", "time", "round trips", "without link", "wire round trips");
    row("vexarinctl run cold -- true", o, median(oursNear), "");
    if (!opt.compare.empty()) row("the same, --compare build", median(otherMs), median(otherNear), "   (" + opt.compare + ")");
    row("ssh -i KEY USER@HOST true", s, median(sshNear), "");
    std::printf("wire round trips = (time - time without link) / RTT\n");
    std::printf("ratio ours / openssh: %.2f\n", o / s);
    (*sshd)->stop();
    return 0;
}
