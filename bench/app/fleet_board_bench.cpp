// How the GUI thread fares while the Fleet page probes 100 servers: half
// of them answer (two throw-away sshds on 13 loopback addresses each, two
// users per address), half accept TCP and never say a word. The window is
// the real one, with the server sidebar checking all 100 every second.
// Prints, for a cold refresh (every connection dialled) and a warm one
// (pooled connections): the longest event-loop gap while the board fills
// and the time from the refresh until every answering server has its row.
// The sshds run in a CPU group of the lowest weight (server_cpu_group.h):
// on a real fleet their work happens on other machines.
//
//   build/bench/app/fleet_board_bench            (as root, offscreen)
//   build/bench/app/fleet_board_bench --shot FILE.png [WIDTHxHEIGHT]
//     a smaller board (12 answering, 2 silent, 1 refusing) grabbed once
//     the silent ones timed out; run under xvfb-run with QT_QPA_PLATFORM=xcb.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "admin/fleet/fleet_model.h"
#include "admin/fleet/fleet_view.h"
#include "app/cloud_ui.h"
#include "common/text.h"
#include "remote/pool.h"
#include "remote/remote_cancel.h"
#include "store/store.h"
#include "support/ssh_test_server.h"
#include "support/update_count_caches.h"
#include "ui/background_work.h"
#include "ui/app_identity.h"

#include "../cpu_use.h"
#include "../server_cpu_group.h"

namespace {

using vx::test::SilentLoopbackPort;

struct Round {
    double fillMs = -1;     // refresh until every answering server has answered
    double maxGapMs = 0;    // longest event-loop gap meanwhile (and 1 s after)
    double maxGapAtMs = 0;  // when it ended, from the refresh
    double p99GapMs = 0;
    int answered = 0;
    vx::bench::CpuUse cpu;  // used meanwhile, by this process and by the sshds
};

// Runs an event loop with a 5 ms timer from `refresh` until every server
// in `answering` has answered again, plus one second; a gap is how much
// later than planned a tick arrived. Without `refresh`, `timeoutMs` of the
// loop alone: the gaps the machine and the sidebar give by themselves. A loop of its own, not app.exec():
// QApplication's quit closes every window, which would run the window's
// close sequence and destroy the board under the next round.
Round measure(vx::FleetView& board, const std::vector<int64_t>& answering,
              const std::function<void()>& refresh, int timeoutMs) {
    Round r;
    QEventLoop loop;
    std::vector<double> gaps;
    QElapsedTimer clock;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    qint64 last = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        gaps.push_back(std::max(0.0, (now - last) / 1e6 - 5.0));
        if (gaps.back() > r.maxGapMs) {
            r.maxGapMs = gaps.back();
            r.maxGapAtMs = now / 1e6;
        }
        last = now;
    });
    const auto since = std::chrono::system_clock::now();
    auto allAnswered = [&] {
        int n = 0;
        for (int64_t id : answering) {
            const vx::FleetRow* row = board.model()->rowFor(id);
            if (row && row->report.reach == vx::FleetReach::Answered && row->lastAnswer && *row->lastAnswer >= since) ++n;
        }
        r.answered = n;
        return n == static_cast<int>(answering.size());
    };
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (r.fillMs < 0 && allAnswered()) {
            r.fillMs = clock.nsecsElapsed() / 1e6;
            QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        }
    });
    // Tied to this loop: a round's time-out must not end the next one.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    const vx::bench::CpuUse cpuBefore = vx::bench::cpuUse();
    clock.start();
    last = clock.nsecsElapsed();
    tick.start(5);
    watch.start(2);
    if (refresh) refresh();
    else r.fillMs = 0;
    loop.exec();
    tick.stop();
    watch.stop();
    r.cpu = vx::bench::cpuUse() - cpuBefore;
    if (r.fillMs < 0) allAnswered();
    std::sort(gaps.begin(), gaps.end());
    if (!gaps.empty()) r.p99GapMs = gaps[gaps.size() * 99 / 100];
    return r;
}

void pump(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        usleep(5000);
    }
}

std::string makeRoot() {
    char tmpl[] = "/tmp/vx-fleet-bench-XXXXXX";
    const std::string root = ::mkdtemp(tmpl);
    for (const char* sub : {"/config", "/home", "/runtime"}) ::mkdir((root + sub).c_str(), 0700);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    return root;
}

}  // namespace

int main(int argc, char** argv) {
    const bool shot = argc > 2 && std::string(argv[1]) == "--shot";
    if (!shot) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string root = makeRoot();
    // The probes leave their update counts in root's and the test user's
    // homes; removed at the end, after the recounts they started.
    vx::test::UpdateCountCaches updateCaches;
    auto cleanup = [&] {
        (void)std::system(("rm -rf " + vx::shellQuote(root)).c_str());
        updateCaches.remove();
    };

    // Two sshds on 13 addresses each, two users per address: 52 servers.
    // They run on what the client leaves over, as other machines would.
    vx::bench::ServerCpuGroup serverGroup;
    std::vector<std::unique_ptr<vx::test::SshTestServer>> sshds;
    for (int d = 0; d < 2; ++d) {
        vx::test::SshTestServerOptions options;
        for (int i = 0; i < 13; ++i) options.extraConfig.push_back(vx::strprintf("ListenAddress 127.0.0.%d", 2 + d * 20 + i));
        auto sshd = vx::test::SshTestServer::start(options);
        if (!sshd) {
            std::fprintf(stderr, "sshd: %s (run as root after scripts/setup-test-env.sh)\n", sshd.error().what().c_str());
            cleanup();
            return 2;
        }
        serverGroup.add((*sshd)->pid());
        sshds.push_back(std::move(*sshd));
    }
    const int answeringCount = shot ? 12 : 50;
    const int silentCount = shot ? 2 : 50;
    std::vector<std::unique_ptr<SilentLoopbackPort>> silent;
    for (int i = 0; i < silentCount; ++i) silent.push_back(std::make_unique<SilentLoopbackPort>());
    vx::test::RefusingLoopbackPort refusing;

    vx::configureApplicationIdentity();
    QApplication app(argc, argv);
    auto opened = vx::Store::open(root + "/servers.db", nullptr);
    if (!opened) {
        std::fprintf(stderr, "store: %s\n", opened.error().what().c_str());
        cleanup();
        return 2;
    }
    vx::Store& store = **opened;
    const vx::test::TestUser& user = vx::test::testUser();
    std::vector<int64_t> ids, answering;
    for (int i = 0; i < answeringCount; ++i) {
        const auto& sshd = *sshds[static_cast<size_t>(i / 26)];
        const std::string host = vx::strprintf("127.0.0.%d:%d", 2 + (i / 26) * 20 + (i % 26) / 2, sshd.port());
        const std::string name = vx::strprintf("%s-%02d", i % 3 ? "web" : "db", i + 1);
        auto s = i % 2 ? store.addServer(name, "", sshd.rootPrivateKey(), host, "root", "")
                       : store.addServer(name, "", "", host, user.name, user.password);
        if (!s) {
            std::fprintf(stderr, "store: %s\n", s.error().what().c_str());
            cleanup();
            return 2;
        }
        ids.push_back(s->id);
        answering.push_back(s->id);
    }
    for (int i = 0; i < silentCount; ++i) {
        auto s = store.addServer(vx::strprintf("hung-%02d", i + 1), "", "",
                                 vx::strprintf("127.0.0.1:%d", silent[static_cast<size_t>(i)]->port()), user.name,
                                 user.password);
        if (s) ids.push_back(s->id);
    }
    if (shot) {
        if (auto s = store.addServer("backup-nas", "", "", vx::strprintf("127.0.0.1:%d", refusing.port()), user.name,
                                     user.password))
            ids.push_back(s->id);
    }

    int rc = 0;
    {
        // The window with the board alone: the other pages play no part here.
        vx::PageRegistry pages;
        auto memory = std::make_shared<vx::FleetView::Memory>();
        pages[vx::PageKind::Fleet] = [memory](const vx::PageRequest& r) -> std::unique_ptr<vx::PageView> {
            return std::make_unique<vx::FleetView>(r.host, r.servers, memory);
        };
        vx::CloudUI ui(app, store, std::move(pages));
        ui.selection().selectAll(ids);
        ui.refreshServerSidebar();
        if (shot) {
            QSize size(1600, 900);
            if (argc > 3) {
                const QStringList wh = QString::fromLocal8Bit(argv[3]).split('x');
                if (wh.size() == 2) size = QSize(wh[0].toInt(), wh[1].toInt());
            }
            ui.window()->resize(size);
            ui.window()->move(0, 0);
        } else {
            ui.window()->resize(1600, 1000);
        }
        ui.window()->show();
        ui.showPage(vx::PageKind::Fleet);
        auto* board = dynamic_cast<vx::FleetView*>(ui.activeView());
        if (!board) {
            std::fprintf(stderr, "the Fleet page did not open\n");
            cleanup();
            return 2;
        }
        if (shot) {
            // Long enough for the silent servers' timeouts.
            pump(static_cast<int>(vx::kFleetProbeTimeout.count()) + 3000);
            board->table()->sortByColumn(1, Qt::AscendingOrder);
            board->table()->selectRow(3);
            board->table()->selectionModel()->select(board->sortModel()->index(4, 0),
                                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
            pump(500);
            const bool saved = ui.window()->grab().save(QString::fromLocal8Bit(argv[2]));
            std::printf("%s %s\n", saved ? "saved" : "could not save", argv[2]);
            rc = saved ? 0 : 1;
        } else {
            Round cold = measure(*board, answering, [board] { board->refresh(); }, 60000);
            pump(3000);
            Round idle = measure(*board, answering, {}, 3000);
            Round warm = measure(*board, answering, [board] { board->refresh(); }, 60000);
            std::printf("fleet board, 100 servers (50 answering, 50 silent), the sidebar checking all every second\n");
            std::printf("  the sshds %s\n", serverGroup.ok() ? "in a CPU group of the lowest weight (as on machines of their own)"
                                                             : "sharing the CPU at equal weight (no CPU group could be made)");
            std::printf("  %-44s %10s %10s %14s\n", "", "cold", "warm", "no refresh");
            std::printf("  %-44s %10.0f %10.0f\n", "every answering server shown after (ms)", cold.fillMs, warm.fillMs);
            std::printf("  %-44s %10d %10d\n", "answering servers shown", cold.answered, warm.answered);
            std::printf("  %-44s %10.1f %10.1f %14.1f\n", "longest GUI event-loop gap (ms)", cold.maxGapMs, warm.maxGapMs,
                        idle.maxGapMs);
            std::printf("  %-44s %10.0f %10.0f %14.0f\n", "  ending at (ms from the refresh)", cold.maxGapAtMs,
                        warm.maxGapAtMs, idle.maxGapAtMs);
            std::printf("  %-44s %10.1f %10.1f %14.1f\n", "99th percentile gap (ms)", cold.p99GapMs, warm.p99GapMs,
                        idle.p99GapMs);
            std::printf("  %-44s %10.2f %10.2f %14.2f\n", "CPU of this process (s)", cold.cpu.selfSeconds,
                        warm.cpu.selfSeconds, idle.cpu.selfSeconds);
            std::printf("  %-44s %10.2f %10.2f %14.2f\n", "CPU of the sshds and what they ran (s)",
                        cold.cpu.serversSeconds, warm.cpu.serversSeconds, idle.cpu.serversSeconds);
            std::printf("  warm fill against the 2000 ms goal: %.2f x; longest warm gap against 50 ms: %.2f x "
                        "(%.2f x the loop's own without a refresh)\n",
                        warm.fillMs / 2000.0, warm.maxGapMs / 50.0, idle.maxGapMs > 0 ? warm.maxGapMs / idle.maxGapMs : 0.0);
            std::printf("  goals: every answering server within 2000 ms, longest gap under 50 ms\n");
            // The cold refresh was the first: it also started the servers'
            // background update counts (apt-get -s), which load this machine.
            std::fflush(stdout);
        }
        ui.window()->close();
    }
    // The window's close sequence waited half a second for the probes;
    // those still in a silent server's handshake must end before the
    // application and the sshds go.
    vx::cancelAllRemoteWork();
    if (!vx::finishBackgroundWork(std::chrono::seconds(30))) std::fprintf(stderr, "probes still running at exit\n");
    vx::sharedBackgroundSSH().closeAll();
    cleanup();
    return rc;
}
