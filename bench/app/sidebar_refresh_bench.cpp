// How the GUI thread fares while the server sidebar refreshes 50 servers
// every second: half of them answer (a throw-away sshd on loopback), half
// never answer (a loopback port whose accept queue is full, so SYNs are
// dropped like on a dead route). Prints the longest event-loop gap and the
// refresh period achieved, against a reference run of the same window
// with no servers in the same invocation.
//
//   build/bench/app/sidebar_refresh_bench [seconds]   (as root, offscreen)
//   build/bench/app/sidebar_refresh_bench --show SECONDS
//     shows the window with a few servers (some answering) for a
//     screenshot, e.g. under xvfb-run with `import -window root`.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>

#include "app/cloud_ui.h"
#include "app/server_sidebar.h"
#include "common/text.h"
#include "remote/pool.h"
#include "store/store.h"
#include "support/ssh_test_server.h"
#include "ui/app_identity.h"

namespace {

// A port that accepts no more connections: connects hang like a dead host.
struct Blackhole {
    int listener = -1;
    std::vector<int> fillers;
    int port = 0;
    Blackhole() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener, 0);
        socklen_t len = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        for (int i = 0; i < 4; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fillers.push_back(fd);
        }
    }
    ~Blackhole() {
        for (int fd : fillers) ::close(fd);
        ::close(listener);
    }
};

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Figures {
    double guiCpuMsPerSecond = 0;  // GUI-thread CPU time per second of run
    double maxGapMs = 0;
    double p99GapMs = 0;
    double periodMs = 0;
    int refreshes = 0;
    int serverUpdates = 0;  // fresh states of one answering server
};

// Runs the window for `seconds` and watches the event loop with a 5 ms
// timer: a gap is how much later than planned a tick arrived.
Figures measure(QApplication& app, vx::Store& store, int seconds, int64_t probeId) {
    Figures f;
    vx::CloudUI ui(app, store);
    ui.window()->resize(1400, 900);
    ui.window()->show();
    std::vector<double> gaps;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        qint64 now = clock.nsecsElapsed();
        gaps.push_back(std::max(0.0, (now - last) / 1e6 - 5.0));
        last = now;
    });
    std::set<std::chrono::system_clock::time_point> stamps;
    double cpuStart = 0;
    int refreshesBefore = 0;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        auto states = ui.serverSidebar()->states();
        if (auto it = states.find(probeId); it != states.end()) stamps.insert(it->second.lastChecked);
    });
    // The first seconds dial every pooled connection; measure after them.
    QTimer::singleShot(3000, [&] {
        gaps.clear();
        stamps.clear();
        last = clock.nsecsElapsed();
        cpuStart = threadCpuMs();
        refreshesBefore = ui.serverSidebar()->refreshCount();
        tick.start(5);
        sample.start(20);
    });
    QTimer::singleShot((3 + seconds) * 1000, &app, &QCoreApplication::quit);
    app.exec();
    f.guiCpuMsPerSecond = (threadCpuMs() - cpuStart) / seconds;
    f.refreshes = ui.serverSidebar()->refreshCount() - refreshesBefore;
    f.periodMs = f.refreshes ? seconds * 1000.0 / f.refreshes : 0;
    f.serverUpdates = static_cast<int>(stamps.size());
    tick.stop();
    sample.stop();
    std::sort(gaps.begin(), gaps.end());
    if (!gaps.empty()) {
        f.maxGapMs = gaps.back();
        f.p99GapMs = gaps[gaps.size() * 99 / 100];
    }
    ui.window()->close();
    return f;
}

}  // namespace

// A handful of servers, two of them selected, shown until `seconds` pass.
int showDemo(QApplication& app, vx::Store& store, int sshPort, const std::vector<std::unique_ptr<Blackhole>>& holes,
             int seconds) {
    const vx::test::TestUser& user = vx::test::testUser();
    struct Row {
        std::string name, host;
    };
    const Row rows[] = {
        {"", vx::strprintf("127.0.0.2:%d", sshPort)},
        {"Build box", vx::strprintf("127.0.0.3:%d", sshPort)},
        {"", vx::strprintf("127.0.0.4:%d", sshPort)},
        {"", vx::strprintf("127.0.0.1:%d", holes[0]->port)},
        {"Backup NAS", vx::strprintf("127.0.0.1:%d", holes[1]->port)},
        {"", "127.0.0.1:1"},
    };
    std::vector<int64_t> ids;
    for (const Row& r : rows) {
        auto s = store.addServer(r.name, "", "", r.host, user.name, user.password);
        if (!s) {
            std::fprintf(stderr, "store: %s\n", s.error().what().c_str());
            return 2;
        }
        ids.push_back(s->id);
    }
    vx::CloudUI ui(app, store);
    ui.selection().select(ids[0]);
    ui.selection().toggle(ids[1]);
    ui.refreshServerSidebar();
    ui.window()->resize(1500, 900);
    ui.window()->move(40, 40);
    ui.window()->show();
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    ui.window()->close();
    return 0;
}

int main(int argc, char** argv) {
    const bool show = argc > 2 && std::string(argv[1]) == "--show";
    const int seconds = show ? std::max(1, std::atoi(argv[2])) : argc > 1 ? std::max(3, std::atoi(argv[1])) : 10;
    if (!show) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char tmpl[] = "/tmp/vx-sidebar-bench-XXXXXX";
    const std::string root = ::mkdtemp(tmpl);
    for (const char* sub : {"/config", "/home", "/runtime"}) {
        std::string d = root + sub;
        ::mkdir(d.c_str(), 0700);
    }
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);

    // The answering half: one sshd on 13 loopback addresses (sshd takes at
    // most 16) with two users each, so every server is its own host and user
    // pair (the store keeps them unique).
    vx::test::SshTestServerOptions options;
    for (int i = 2; i <= 14; ++i) options.extraConfig.push_back(vx::strprintf("ListenAddress 127.0.0.%d", i));
    auto sshd = vx::test::SshTestServer::start(options);
    if (!sshd) {
        std::fprintf(stderr, "sshd: %s (run as root after scripts/setup-test-env.sh)\n", sshd.error().what().c_str());
        return 2;
    }
    std::vector<std::unique_ptr<Blackhole>> holes;
    for (int i = 0; i < 25; ++i) holes.push_back(std::make_unique<Blackhole>());
    vx::configureApplicationIdentity();
    QApplication app(argc, argv);

    auto opened = vx::Store::open(root + "/servers.db", nullptr);
    if (!opened) {
        std::fprintf(stderr, "store: %s\n", opened.error().what().c_str());
        return 2;
    }
    vx::Store& store = **opened;
    if (show) {
        int rc = showDemo(app, store, (*sshd)->port(), holes, seconds);
        vx::sharedBackgroundSSH().closeAll();
        (void)std::system(("rm -rf " + vx::shellQuote(root)).c_str());
        return rc;
    }
    Figures ref = measure(app, store, seconds, 0);

    const vx::test::TestUser& user = vx::test::testUser();
    int64_t probeId = 0;
    for (int i = 0; i < 25; ++i) {
        const vx::Server root = (*sshd)->rootServer(0);
        const std::string host = vx::strprintf("127.0.0.%d:%d", 2 + i / 2, (*sshd)->port());
        auto up = i % 2 ? store.addServer(vx::strprintf("up-%02d", i), "", root.privateKey, host, "root", "")
                        : store.addServer(vx::strprintf("up-%02d", i), "", "", host, user.name, user.password);
        auto down = store.addServer(vx::strprintf("down-%02d", i), "", "", vx::strprintf("127.0.0.1:%d", holes[i]->port),
                                    user.name, user.password);
        if (!up || !down) {
            std::fprintf(stderr, "store: %s\n", (!up ? up.error() : down.error()).what().c_str());
            return 2;
        }
        if (!probeId) probeId = up->id;
    }
    Figures run = measure(app, store, seconds, probeId);
    vx::sharedBackgroundSSH().closeAll();

    std::printf("sidebar refresh, %d s measured, 50 servers (25 answering, 25 silent)\n", seconds);
    std::printf("  %-28s %10s %10s %8s\n", "", "reference", "50 servers", "ratio");
    std::printf("  %-28s %10.1f %10.1f %8.2f\n", "longest event-loop gap (ms)", ref.maxGapMs, run.maxGapMs,
                run.maxGapMs / std::max(ref.maxGapMs, 0.1));
    std::printf("  %-28s %10.1f %10.1f %8.2f\n", "99th percentile gap (ms)", ref.p99GapMs, run.p99GapMs,
                run.p99GapMs / std::max(ref.p99GapMs, 0.1));
    std::printf("  %-28s %10.1f %10.1f %8.2f\n", "GUI-thread CPU (ms/s)", ref.guiCpuMsPerSecond, run.guiCpuMsPerSecond,
                run.guiCpuMsPerSecond / std::max(ref.guiCpuMsPerSecond, 0.1));
    std::printf("  refresh period achieved: %.0f ms (%d refreshes in %d s, target 1000 ms); one answering server got %d fresh states\n",
                run.periodMs, run.refreshes, seconds, run.serverUpdates);
    std::fflush(stdout);
    std::string cmd = "rm -rf " + vx::shellQuote(root);
    (void)std::system(cmd.c_str());
    return 0;
}
