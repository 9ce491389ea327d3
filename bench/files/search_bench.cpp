// Name search from "/" of a stock Debian server (a systemd-box) with the
// file views' streamed search, against `ssh HOST find / -name '*TEXT*'`
// with OpenSSH's client, in the same run and on the same box.
//
//   files_search_bench [--text TEXT] [--reps N]
//
// For each, the median of --reps runs of: the time to the first match and
// to the end, connection set-up included (a fresh ssh, a fresh client).
// Ours also without set-up: the app searches on the browser's open
// connection. Needs root and ../shared/tools/systemd-box.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "admin/support/systemd_box.h"
#include "common/logger.h"
#include "common/text.h"
#include "files/remote_fs.h"
#include "files/remote_search.h"
#include "support/ssh_test_server.h"
#include "bench_kit.h"

namespace {

using vx::bench::Clock;
using vx::bench::die;
using vx::bench::median;
using vx::test::runLocal;

struct Timing {
    double firstMs = -1;  // -1: nothing found
    double endMs = 0;
    size_t matches = 0;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One `ssh ... find`, its output read as it comes.
Timing sshFind(const std::string& key, int port, const std::string& text) {
    const std::string remote = "find / -name " + vx::shellQuote("*" + text + "*") + " 2>/dev/null";
    const std::string line = vx::strprintf(
        "ssh -q -i %s -p %d -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
        "vxbox@127.0.0.1 %s",
        vx::shellQuote(key).c_str(), port, vx::shellQuote(remote).c_str());
    Timing t;
    const auto start = Clock::now();
    FILE* p = popen(line.c_str(), "r");
    if (!p) die("popen failed");
    char buf[4096];
    while (fgets(buf, sizeof buf, p)) {
        if (t.firstMs < 0) t.firstMs = ms(Clock::now() - start);
        ++t.matches;
    }
    pclose(p);
    t.endMs = ms(Clock::now() - start);
    return t;
}

Timing ourSearch(const vx::Server& server, vx::RemoteFSClient* open, const std::string& text) {
    Timing t;
    const auto start = Clock::now();
    std::unique_ptr<vx::RemoteFSClient> fresh;
    if (!open) {
        auto c = vx::RemoteFSClient::open(server);
        if (!c) die("connect: " + c.error().what());
        fresh = std::move(*c);
        open = fresh.get();
    }
    auto st = vx::streamSearch(*open, "/", text, [&](std::vector<vx::RemoteEntry> batch) {
        if (t.firstMs < 0) t.firstMs = ms(Clock::now() - start);
        t.matches += batch.size();
    });
    if (!st) die("search: " + st.error().what());
    t.endMs = ms(Clock::now() - start);
    if (fresh) fresh->close();
    return t;
}

void print(const char* what, const std::vector<Timing>& runs) {
    std::vector<double> first, end;
    for (const auto& r : runs) first.push_back(r.firstMs), end.push_back(r.endMs);
    std::printf("%-34s %10.0f ms %10.0f ms %8zu\n", what, median(first), median(end), runs.front().matches);
}

}  // namespace

int main(int argc, char** argv) {
    std::string text = "sshd_config";
    int reps = 5;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--text" && i + 1 < argc) text = argv[++i];
        else if (a == "--reps" && i + 1 < argc) reps = std::max(1, std::atoi(argv[++i]));
        else die("usage: files_search_bench [--text TEXT] [--reps N]");
    }
    if (!vx::test::SystemdBox::available()) die("needs root and ../shared/tools/systemd-box");
    vx::test::TempHome home;
    vx::resetAppLoggerForTest(home.home() + "/bench.log");
    auto box = vx::test::SystemdBox::up();
    if (!box) die("systemd-box: " + box.error().what());
    const vx::Server server = (*box)->userServer(1);
    const int port = std::stoi(server.host.substr(server.host.rfind(':') + 1));

    // OpenSSH logs in with a key; ours with the stored password, as a user's would.
    const std::string key = home.home() + "/bench_key";
    if (!runLocal("ssh-keygen -q -t ed25519 -N '' -f " + vx::shellQuote(key))) die("ssh-keygen failed");
    const std::string pub = vx::test::readTextFile(key + ".pub");
    auto installed = (*box)->exec("install -d -m 700 -o vxbox -g vxbox ~vxbox/.ssh && printf '%s' " + vx::shellQuote(pub) +
                                  " > ~vxbox/.ssh/authorized_keys && chown vxbox: ~vxbox/.ssh/authorized_keys");
    if (!installed) die("install key: " + installed.error().what());

    auto kept = vx::RemoteFSClient::open(server);
    if (!kept) die("connect: " + kept.error().what());
    // One untimed run of each fills the box's caches for both alike.
    (void)sshFind(key, port, text);
    (void)ourSearch(server, kept->get(), text);

    std::vector<Timing> ssh, ours, oursOpen;
    for (int i = 0; i < reps; ++i) {
        ssh.push_back(sshFind(key, port, text));
        ours.push_back(ourSearch(server, nullptr, text));
        oursOpen.push_back(ourSearch(server, kept->get(), text));
    }
    (*kept)->close();

    std::printf("files_search_bench: \"%s\" from / on a stock Debian (systemd-box), median of %d\n", text.c_str(), reps);
    std::printf("%-34s %13s %13s %8s\n", "", "first match", "complete", "matches");
    print("ssh HOST find / -name '*TEXT*'", ssh);
    print("vexarin, new connection", ours);
    print("vexarin, open connection (app)", oursOpen);
    std::vector<double> sshEnd, oursEnd, openEnd;
    for (const auto& r : ssh) sshEnd.push_back(r.endMs);
    for (const auto& r : ours) oursEnd.push_back(r.endMs);
    for (const auto& r : oursOpen) openEnd.push_back(r.endMs);
    std::printf("ratio (ssh find time / ours): %.2fx with connection set-up, %.2fx on an open connection\n",
                median(sshEnd) / median(oursEnd), median(sshEnd) / median(openEnd));
    std::printf("(case: ours ignores case and skips /proc, /sys and /dev; find -name does neither)\n");
    return 0;
}
