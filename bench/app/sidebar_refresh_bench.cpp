// How the GUI thread fares while the server sidebar refreshes its servers
// every second: half of them answer (throw-away sshds on loopback, each
// listening on several loopback addresses with two login records per
// address), half never answer (a loopback port whose accept queue is full,
// so SYNs are dropped like on a dead route). Prints the longest event-loop
// gap and the refresh period achieved with its ratio to the 1 s interval,
// for 50 servers and for `--servers N` (default 200), against a reference
// run of the same window with no servers, all in one invocation.
//
//   build/bench/app/sidebar_refresh_bench [--servers N] [--seconds S]   (as root, offscreen)
//   build/bench/app/sidebar_refresh_bench --show SECONDS
//     shows the window with a few servers (some answering) for a
//     screenshot, e.g. under xvfb-run with `import -window root`.
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/cloud_ui.h"
#include "app/server_sidebar.h"
#include "common/text.h"
#include "remote/pool.h"
#include "store/store.h"
#include "support/ssh_test_fleet.h"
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

// The application with a watch on every event it delivers on the GUI
// thread: the longest ones say which receiver stalled the loop.
class TracingApp : public QApplication {
public:
    using QApplication::QApplication;
    struct Slow {
        double ms;
        std::string what;
    };
    bool tracing = false;
    std::vector<Slow> slowest;  // the longest top-level events, longest first

    bool notify(QObject* receiver, QEvent* event) override {
        if (!tracing || depth_ > 0) {
            ++depth_;
            bool r = QApplication::notify(receiver, event);
            --depth_;
            return r;
        }
        // The receiver and the event may be gone afterwards.
        const int type = event->type();
        const char* cls = receiver->metaObject()->className();
        const QString name = receiver->objectName();
        ++depth_;
        QElapsedTimer t;
        t.start();
        bool r = QApplication::notify(receiver, event);
        const double ms = t.nsecsElapsed() / 1e6;
        --depth_;
        // Not the event that ended the window (its close sequence).
        if (tracing && (slowest.size() < 3 || ms > slowest.back().ms)) {
            std::string who = cls;
            if (!name.isEmpty()) who += " " + name.toStdString();
            slowest.push_back({ms, vx::strprintf("%s, event %d", who.c_str(), type)});
            std::sort(slowest.begin(), slowest.end(), [](const Slow& a, const Slow& b) { return a.ms > b.ms; });
            if (slowest.size() > 3) slowest.pop_back();
        }
        return r;
    }

private:
    int depth_ = 0;
};

double processCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// CPU time of the throw-away sshds (our children) and of the sessions they
// have reaped: what the checks cost the servers, here on the same cores.
double sshdCpuMs() {
    double ticks = 0;
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos || line.find("(sshd)") == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::vector<std::string> f((std::istream_iterator<std::string>(rest)), std::istream_iterator<std::string>());
        // Fields from the state on: ppid is the 2nd, utime..cstime the 12th to 15th.
        if (f.size() < 15 || f[1] != self) continue;
        for (int k = 11; k <= 14; ++k) ticks += std::stod(f[k]);
    }
    return ticks * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Figures {
    double guiCpuMsPerSecond = 0;  // GUI-thread CPU time per second of run
    double processCpuMsPerSecond = 0;
    double sshdCpuMsPerSecond = 0;
    double maxGapMs = 0;
    double p99GapMs = 0;
    double periodMs = 0;
    double longestPeriodMs = 0;  // the longest time between two refreshes
    int refreshes = 0;
    int serverUpdates = 0;  // fresh states of one answering server
    double warmUpS = 0;     // until every answering server showed connected
    std::vector<TracingApp::Slow> slowest;
};

// Runs the window until every one of `answering` servers showed connected
// (the first refreshes dial every pooled connection), then for `seconds`,
// and watches the event loop with a 5 ms timer: a gap is how much later
// than planned a tick arrived.
Figures measure(TracingApp& app, vx::Store& store, int seconds, int64_t probeId, int answering) {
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
    double cpuStart = 0, processStart = 0, sshdStart = 0;
    int refreshesBefore = 0;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        auto states = ui.serverSidebar()->states();
        if (auto it = states.find(probeId); it != states.end()) stamps.insert(it->second.lastChecked);
    });
    // Refresh ends as a thread of its own sees them, so that GUI-thread
    // stalls do not blur the period.
    std::vector<std::chrono::steady_clock::time_point> ends;
    std::atomic<bool> watching{false};
    std::thread watcher;
    auto stopWatching = [&] {
        watching = false;
        if (watcher.joinable()) watcher.join();
    };
    auto startMeasuring = [&] {
        watching = true;
        watcher = std::thread([&] {
            int seen = ui.serverSidebar()->refreshCount();
            while (watching) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (int now = ui.serverSidebar()->refreshCount(); now != seen) {
                    seen = now;
                    ends.push_back(std::chrono::steady_clock::now());
                }
            }
        });
        f.warmUpS = clock.elapsed() / 1000.0;
        gaps.clear();
        stamps.clear();
        last = clock.nsecsElapsed();
        cpuStart = threadCpuMs();
        processStart = processCpuMs();
        sshdStart = sshdCpuMs();
        refreshesBefore = ui.serverSidebar()->refreshCount();
        app.slowest.clear();
        app.tracing = true;
        tick.start(5);
        sample.start(50);
        // The figures are taken before quitting: the quit closes the window,
        // and its close sequence is no part of the refresh.
        QTimer::singleShot(seconds * 1000, &app, [&] {
            app.tracing = false;
            tick.stop();
            sample.stop();
            f.guiCpuMsPerSecond = (threadCpuMs() - cpuStart) / seconds;
            f.processCpuMsPerSecond = (processCpuMs() - processStart) / seconds;
            f.sshdCpuMsPerSecond = (sshdCpuMs() - sshdStart) / seconds;
            f.refreshes = ui.serverSidebar()->refreshCount() - refreshesBefore;
            stopWatching();
            app.quit();
        });
    };
    QTimer warm;
    QObject::connect(&warm, &QTimer::timeout, [&] {
        int connected = 0;
        for (const auto& [id, st] : ui.serverSidebar()->states()) connected += st.connected;
        // At least 3 s, at most 60 s of warm-up.
        if (clock.elapsed() < 3000 || (connected < answering && clock.elapsed() < 60000)) return;
        warm.stop();
        startMeasuring();
    });
    warm.start(100);
    app.exec();
    stopWatching();
    using Ms = std::chrono::duration<double, std::milli>;
    if (ends.size() > 1) f.periodMs = Ms(ends.back() - ends.front()).count() / (ends.size() - 1);
    for (size_t i = 1; i < ends.size(); ++i) f.longestPeriodMs = std::max(f.longestPeriodMs, Ms(ends[i] - ends[i - 1]).count());
    f.serverUpdates = static_cast<int>(stamps.size());
    f.slowest = app.slowest;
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
int showDemo(TracingApp& app, vx::Store& store, const vx::test::SshTestFleet& fleet,
             const std::vector<std::unique_ptr<Blackhole>>& holes, int seconds) {
    const vx::test::TestUser& user = vx::test::testUser();
    struct Row {
        std::string name, host;
    };
    const Row rows[] = {
        {"", fleet.address(0)},
        {"Build box", fleet.address(1)},
        {"", fleet.address(2)},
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

// Adds `count` servers to `store`, the first half answering (two login
// records per fleet endpoint: the test user with its password, root with
// the fixture's key), the rest silent (one hole each). Returns the id of
// one answering server, or 0 on a store error.
int64_t addServers(vx::Store& store, const vx::test::SshTestFleet& fleet,
                   const std::vector<std::unique_ptr<Blackhole>>& holes, int count) {
    const int answering = count / 2;
    const vx::test::TestUser& user = vx::test::testUser();
    int64_t probeId = 0;
    for (int i = 0; i < count; ++i) {
        vx::Result<vx::Server> added = [&] {
            if (i >= answering)
                return store.addServer(vx::strprintf("down-%03d", i - answering), "", "",
                                       vx::strprintf("127.0.0.1:%d", holes[i - answering]->port), user.name,
                                       user.password);
            const vx::Server endpoint = i % 2 ? fleet.rootServer(i / 2) : fleet.userServer(i / 2);
            return store.addServer(vx::strprintf("up-%03d", i), "", endpoint.privateKey, endpoint.host,
                                   endpoint.username, endpoint.password);
        }();
        if (!added) {
            std::fprintf(stderr, "store: %s\n", added.error().what().c_str());
            return 0;
        }
        if (!probeId) probeId = added->id;
    }
    return probeId;
}

int main(int argc, char** argv) {
    bool show = false;
    int seconds = 10, servers = 200;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--show" && hasValue) show = true, seconds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--servers" && hasValue) servers = std::max(2, std::atoi(argv[++i]));
        else if (a == "--seconds" && hasValue) seconds = std::max(3, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: sidebar_refresh_bench [--servers N] [--seconds S] | --show SECONDS\n");
            return 2;
        }
    }
    // 50 is the figure the sidebar was first measured at; N the one asked.
    std::vector<int> counts{50};
    if (servers != 50) counts.push_back(servers);
    const int most = *std::max_element(counts.begin(), counts.end());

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

    // The answering half: two records per endpoint, so every server is its
    // own host and user pair (the store keeps them unique).
    auto fleet = vx::test::SshTestFleet::startWith(std::max(3, (most / 2 + 1) / 2));
    if (!fleet) {
        std::fprintf(stderr, "sshd: %s (run as root after scripts/setup-test-env.sh)\n", fleet.error().what().c_str());
        return 2;
    }
    std::vector<std::unique_ptr<Blackhole>> holes;
    for (int i = 0; i < most - most / 2; ++i) holes.push_back(std::make_unique<Blackhole>());
    vx::configureApplicationIdentity();
    TracingApp app(argc, argv);

    auto openStore = [&](const std::string& name) -> std::unique_ptr<vx::Store> {
        auto opened = vx::Store::open(root + "/" + name, nullptr);
        if (!opened) {
            std::fprintf(stderr, "store: %s\n", opened.error().what().c_str());
            return nullptr;
        }
        return std::move(*opened);
    };
    if (show) {
        auto store = openStore("servers.db");
        int rc = store ? showDemo(app, *store, **fleet, holes, seconds) : 2;
        vx::sharedBackgroundSSH().closeAll();
        (void)std::system(("rm -rf " + vx::shellQuote(root)).c_str());
        return rc;
    }
    auto empty = openStore("empty.db");
    if (!empty) return 2;
    const Figures ref = measure(app, *empty, seconds, 0, 0);
    std::vector<Figures> runs;
    for (int count : counts) {
        auto store = openStore(vx::strprintf("servers-%d.db", count));
        const int64_t probeId = store ? addServers(*store, **fleet, holes, count) : 0;
        if (!probeId) return 2;
        runs.push_back(measure(app, *store, seconds, probeId, count / 2));
        vx::sharedBackgroundSSH().closeAll();
    }

    std::printf("sidebar refresh every 1000 ms, %d s measured per run, half of the servers silent "
                "(machine shared: figures wobble)\n",
                seconds);
    std::printf("  %-30s %10s", "", "reference");
    for (int count : counts) std::printf(" %8d srv %7s", count, "ratio");
    std::printf("\n");
    auto line = [&](const char* what, double Figures::*field) {
        std::printf("  %-30s %10.1f", what, ref.*field);
        for (const Figures& r : runs) std::printf(" %12.1f %7.2f", r.*field, r.*field / std::max(ref.*field, 0.1));
        std::printf("\n");
    };
    line("longest event-loop gap (ms)", &Figures::maxGapMs);
    line("99th percentile gap (ms)", &Figures::p99GapMs);
    line("GUI-thread CPU (ms/s)", &Figures::guiCpuMsPerSecond);
    line("whole process CPU (ms/s)", &Figures::processCpuMsPerSecond);
    line("sshds' CPU (ms/s)", &Figures::sshdCpuMsPerSecond);
    for (size_t k = 0; k < counts.size(); ++k) {
        const Figures& r = runs[k];
        std::printf("  %d servers: longest stall %.1f ms (goal < 50), period %.0f ms = %.3f x the interval "
                    "(goal within 10 %%; longest %.0f ms), %d refreshes in %d s, one answering server got %d fresh "
                    "states\n",
                    counts[k], r.maxGapMs, r.periodMs, r.periodMs / 1000.0, r.longestPeriodMs, r.refreshes, seconds,
                    r.serverUpdates);
        std::printf("    (all answering after %.1f s of warm-up; longest events:", r.warmUpS);
        for (const auto& slow : r.slowest) std::printf(" %.1f ms %s;", slow.ms, slow.what.c_str());
        std::printf(")\n");
    }
    std::fflush(stdout);
    std::string cmd = "rm -rf " + vx::shellQuote(root);
    (void)std::system(cmd.c_str());
    return 0;
}
