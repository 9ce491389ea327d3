// shell_render_bench: the shell view's drawing speed against OpenSSH on one
// throw-away sshd on loopback (run as root, after scripts/setup-test-env.sh;
// see bench/terminal/page/shell_render.sh).
//
// 1. `cat` of a 20 MB text file in the shell view (shown, 1000 x 700 px)
//    from the typed command to the marker printed after it, against the
//    same `cat` through `ssh -tt` (ControlMaster, so no handshake) with its
//    output sent to /dev/null.
// 2. While the cat runs: the longest gap between ticks of a 5 ms timer on
//    the GUI thread (an event-loop stall) and the number of repaints
//    against the number of 60 Hz frames.
// 3. Typing latency: a key press until the paint that shows its echo.
// The machine's load average is printed with the figures: other work on
// the same cores shows up in every number here.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPaintEvent>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../spawn_quiet.h"
#include "support/ssh_test_server.h"
#include "terminal/page/shell_view.h"
#include "terminal/page/terminal_widget.h"
#include "ui/app_identity.h"

extern char** environ;

namespace {

constexpr std::size_t kFileBytes = 20 * 1000 * 1000;
constexpr int kRounds = 9;
constexpr int kKeys = 40;

// User and system CPU of this process between two readings.
double cpuMsBetween(const rusage& a, const rusage& b) {
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(b.ru_utime) + ms(b.ru_stime) - ms(a.ru_utime) - ms(a.ru_stime);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " (1 min), " + five + " (5 min)";
}

pid_t spawnQuiet(const std::vector<std::string>& argv) { return vx::bench::spawnQuiet(argv); }

bool runOk(const std::vector<std::string>& argv) {
    const pid_t pid = spawnQuiet(argv);
    int st = 0;
    return pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// Log-like lines of printable text, LF-terminated as a file on disk is.
std::string textFile(std::size_t size) {
    static const char* const kWords[] = {"kernel:", "systemd[1]:", "Started", "session", "nginx", "GET", "/index.html",
                                         "200", "connection", "closed", "by", "peer", "port", "22", "accepted",
                                         "publickey", "for", "backup", "completed", "in", "3.2s", "warning:"};
    std::uint32_t seed = 7;
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    std::string out;
    out.reserve(size + 200);
    while (out.size() < size) {
        out += "Dec 15 12:" + std::to_string(10 + next() % 50) + " host ";
        const std::size_t len = 20 + next() % 90;
        const std::size_t start = out.size();
        while (out.size() - start < len) out += std::string(kWords[next() % std::size(kWords)]) + " ";
        out += "\n";
    }
    out.resize(size - 1);
    return out + "\n";
}

// Runs the event loop (sleeping in it, as the app does) until `done`
// holds (checked every `everyMs`) or `ms` pass.
bool runUntil(const std::function<bool()>& done, int ms, int everyMs = 2) {
    if (done()) return true;
    QEventLoop loop;
    QTimer check, limit;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(everyMs);
    limit.setSingleShot(true);
    limit.start(ms);
    loop.exec();
    return done();
}

// Counts paints, and times the first paint that shows a wanted text.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(vx::TerminalWidget* w) : w_(w) { w->installEventFilter(this); }
    int paints = 0;
    double paintMs = 0;  // time spent in paint events
    std::string want;
    double shownAtMs = 0;
    QElapsedTimer clock;

protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (obj != w_ || e->type() != QEvent::Paint) return false;
        const bool wanted = !want.empty() && shownAtMs == 0 && w_->visibleText().find(want) != std::string::npos;
        // Paint now, then note the time: the figure includes the drawing.
        const qint64 before = clock.isValid() ? clock.nsecsElapsed() : 0;
        obj->event(e);
        ++paints;
        if (clock.isValid()) paintMs += static_cast<double>(clock.nsecsElapsed() - before) / 1e6;
        if (wanted) shownAtMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        return true;
    }

private:
    vx::TerminalWidget* w_;
};

// Longest gap between ticks of a fast GUI-thread timer.
class StallWatch : public QObject {
public:
    StallWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const double now = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
            worst = std::max(worst, now - last_ - kTickMs);
            last_ = now;
        });
    }
    void start() {
        worst = 0;
        clock_.start();
        last_ = 0;
        timer_.start(kTickMs);
    }
    void stop() { timer_.stop(); }
    double worst = 0;

private:
    static constexpr int kTickMs = 5;
    QTimer timer_;
    QElapsedTimer clock_;
    double last_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    vx::configureApplicationIdentity();
    QApplication app(argc, argv);
    vx::test::TempHome home;
    auto server = vx::test::SshTestServer::start();
    if (!server) {
        std::fprintf(stderr, "shell_render_bench: %s\n", server.error().what().c_str());
        return 1;
    }
    const std::string user = vx::test::testUser().name;
    // The file where the test user can read it.
    const std::string work = "/tmp/vx-shell-render-" + std::to_string(getpid());
    std::filesystem::create_directories(work);
    chmod(work.c_str(), 0755);
    const std::string file = work + "/cat.txt";
    const std::string text = textFile(kFileBytes);
    std::ofstream(file, std::ios::binary) << text;
    chmod(file.c_str(), 0644);
    // The file's last line, to check that all of it reached the screen.
    const std::string lastLine = text.substr(text.rfind('\n', text.size() - 2) + 1, 30);
    struct Cleanup {
        std::string dir;
        ~Cleanup() { std::filesystem::remove_all(dir); }
    } cleanup{work};

    // OpenSSH side: a key for the test user and one ControlMaster.
    const std::string key = home.home() + "/bench_key", sock = home.home() + "/cm.sock";
    if (auto made = vx::test::runLocal("ssh-keygen -q -t ed25519 -N '' -f " + key); !made) {
        std::fprintf(stderr, "shell_render_bench: %s\n", made.error().what().c_str());
        return 1;
    }
    std::ifstream pubIn(key + ".pub");
    (void)(*server)->authorizeKey(user, std::string(std::istreambuf_iterator<char>(pubIn), std::istreambuf_iterator<char>()));
    const std::string target = user + "@127.0.0.1";
    std::vector<std::string> ssh = {"/usr/bin/ssh", "-F", "none", "-o", "BatchMode=yes", "-o",
                                    "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
                                    "LogLevel=ERROR", "-i", key, "-p", std::to_string((*server)->port()), "-S", sock};
    auto sshWith = [&](std::vector<std::string> extra) {
        auto a = ssh;
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    if (!runOk(sshWith({"-M", "-o", "ControlPersist=yes", "-f", "-N", target}))) {
        std::fprintf(stderr, "shell_render_bench: ControlMaster did not start\n");
        return 1;
    }

    // Our side: the shell view as the SSH page shows it.
    vx::ShellView view((*server)->userServer(1));
    view.resize(1000, 700);
    view.show();
    view.connectShell();
    view.scheduleTerminalSizeSync();
    vx::TerminalWidget* term = view.terminal();
    if (!runUntil([&] { return view.statusText() == "Connected"; }, 30000)) {
        std::fprintf(stderr, "shell_render_bench: shell did not connect: %s\n", term->visibleText().c_str());
        return 1;
    }
    term->setFocus();
    runUntil([] { return false; }, 2000);  // size syncs and the prompt
    const auto [rows, cols] = term->dimensions();
    PaintWatch paints(term);
    paints.clock.start();
    StallWatch stalls;
    const std::string loadBefore = loadAverage();
    // The same stall measure with nothing to do: what the machine's load
    // alone costs the event loop.
    stalls.start();
    runUntil([] { return false; }, 3000, 1000);
    stalls.stop();
    const double idleStall = stalls.worst;

    std::vector<double> theirs, ours, oursHidden, stallMs, paintCounts, paintCosts, cpuMs, switches;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer t;
        t.start();
        if (!runOk(sshWith({"-tt", target, "cat " + file}))) std::fprintf(stderr, "shell_render_bench: ssh cat failed\n");
        theirs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e9);

        // Shown: what the user sees. Hidden: the same without painting,
        // which shows what the drawing costs.
        for (bool shown : {true, false}) {
            view.setVisible(shown);
            // The marker is computed by the shell, so the echoed command
            // line never matches it.
            const int tag = round * 10 + shown;
            const std::string marker = "done-" + std::to_string(tag * 1000 + 7 * 6);
            const std::string command = "cat " + file + "; echo done-$((" + std::to_string(tag * 1000) + "+7*6))";
            paints.paints = 0;
            paints.paintMs = 0;
            stalls.start();
            rusage usageBefore{};
            ::getrusage(RUSAGE_SELF, &usageBefore);
            t.restart();
            if (auto s = view.runCommand(command); !s) {
                std::fprintf(stderr, "shell_render_bench: %s\n", s.error().what().c_str());
                return 1;
            }
            // Looked for every 5 ms: a coarser check would add up to its
            // period to our time and none to ssh's.
            const bool done =
                runUntil([&] { return term->visibleText().find(marker) != std::string::npos; }, 120000, 5);
            const double secs = static_cast<double>(t.nsecsElapsed()) / 1e9;
            stalls.stop();
            rusage usageAfter{};
            ::getrusage(RUSAGE_SELF, &usageAfter);
            if (!done || term->visibleText().find(lastLine) == std::string::npos) {
                std::fprintf(stderr, "shell_render_bench: cat did not finish or its end is missing:\n%s\n",
                             term->visibleText().c_str());
                return 1;
            }
            if (!shown) {
                oursHidden.push_back(secs);
                continue;
            }
            ours.push_back(secs);
            cpuMs.push_back(cpuMsBetween(usageBefore, usageAfter));
            switches.push_back(static_cast<double>(usageAfter.ru_nvcsw + usageAfter.ru_nivcsw - usageBefore.ru_nvcsw -
                                                   usageBefore.ru_nivcsw));
            stallMs.push_back(stalls.worst);
            paintCounts.push_back(paints.paints / secs);
            paintCosts.push_back(paints.paints ? paints.paintMs / paints.paints : 0);
        }
    }

    // Typing: each key waits for the paint that shows its echo.
    view.show();
    term->setFocus();
    runUntil([] { return false; }, 500);
    std::vector<double> typing;
    std::string typed;
    for (int i = 0; i < kKeys; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        typed.push_back(c);
        paints.want = typed;
        paints.shownAtMs = 0;
        paints.clock.start();
        QTest::keyClick(term, c);
        const bool echoed = runUntil([&] { return paints.shownAtMs > 0; }, 5000);
        runUntil([] { return false; }, 60, 60);  // a quick typist's pace
        if (!echoed) {
            std::fprintf(stderr, "shell_render_bench: no echo for key %d\n", i);
            break;
        }
        typing.push_back(paints.shownAtMs);
    }
    (void)term->sendAndTrack("\x15");  // Ctrl+U: drop the typed line
    const std::string loadAfter = loadAverage();
    view.close();
    runOk(sshWith({"-O", "exit", target}));

    const double o = median(ours), r = median(theirs);
    std::printf("shell rendering: cat of a %.0f MB text file, view %dx%d cells, %d rounds, platform %s\n",
                static_cast<double>(kFileBytes) / 1e6, cols, rows, kRounds,
                QGuiApplication::platformName().toStdString().c_str());
    std::printf("  load average before %s, after %s (2 cores, shared)\n", loadBefore.c_str(), loadAfter.c_str());
    std::printf("  openssh ssh -tt > /dev/null   median %7.3f s\n", r);
    std::printf("  vexarin shell view            median %7.3f s\n", o);
    std::printf("  ratio vexarin / openssh       %7.2f  (goal <= 1.1)\n", o / r);
    std::printf("  vexarin, view hidden          median %7.3f s  (the same without painting; ratio %.2f)\n",
                median(oursHidden), median(oursHidden) / r);
    std::printf("  CPU of the app per cat        %7.0f ms  (median; %.0f context switches)\n", median(cpuMs),
                median(switches));
    std::printf("  longest event-loop stall      %7.1f ms (worst round; goal < 50; %.1f ms idle on this load)\n",
                *std::max_element(stallMs.begin(), stallMs.end()), idleStall);
    std::printf("  repaints per second           %7.1f  (median; at most 60 at one per frame), %.2f ms each\n",
                median(paintCounts), median(paintCosts));
    if (!typing.empty())
        std::printf("  typing latency, key to paint  median %.1f ms, worst %.1f ms over %zu keys (goal < 30)\n",
                    median(typing), *std::max_element(typing.begin(), typing.end()), typing.size());
    return 0;
}
