// A screenshot of a fan-out result window for a person to look at (run by
// hand as root, under Xvfb):
//
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" build/tests/ui/fanout_window_shot OUT.png [running]
//
// Ten servers on a throw-away sshd fleet answer, one of them differently,
// one port refuses and one never speaks; the odd server's output is shown.
// With "running": a slow command caught half way, one server's output so far.
#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QThread>

#include <cstdio>
#include <string>

#include "support/ssh_test_fleet.h"
#include "ui/app_identity.h"
#include "ui/background_work.h"
#include "ui/fanout_model.h"
#include "ui/fanout_window.h"
#include "ui/theme.h"

namespace {

void pump(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fanout_window_shot OUT.png [running]\n");
        return 2;
    }
    vx::configureApplicationIdentity();
    QApplication app(argc, argv);
    vx::ScalableTheme().install(app);
    vx::test::TempHome home;
    vx::test::RefusingLoopbackPort refusing;
    vx::test::SilentLoopbackPort silent;
    auto fleet = vx::test::SshTestFleet::start(2, 5);
    if (!fleet) return std::fprintf(stderr, "fleet: %s\n", fleet.error().what().c_str()), 1;
    std::vector<vx::Server> servers;
    const char* names[] = {"web-01", "web-02", "web-03", "web-04", "api-01", "api-02", "db-main", "db-replica",
                           "cache-01", "cache-02"};
    for (size_t i = 0; i < (*fleet)->size(); ++i) {
        vx::Server s = (*fleet)->rootServer(i);  // key logins: quick even when many start at once
        s.id = static_cast<int64_t>(i + 1);
        s.friendlyName = names[i % 10];
        servers.push_back(s);
    }
    for (int port : {refusing.port(), silent.port()}) {
        vx::Server s = (*fleet)->userServer(0);
        s.id = static_cast<int64_t>(servers.size() + 1);
        s.friendlyName = port == refusing.port() ? "backup-old" : "legacy-box";
        s.host = "127.0.0.1:" + std::to_string(port);
        servers.push_back(s);
    }
    const std::string odd = (*fleet)->ip(6);
    const bool midway = argc > 2 && std::string(argv[2]) == "running";
    const vx::FanOutJob slow{.title = "apt-get -q update",
                             .command = "for n in 1 2 3 4 5 6 7 8; do echo \"Get:$n http://deb.example.org bookworm "
                                        "InRelease [$((n * 17)) kB]\"; sleep 0.4; done"};
    vx::FanOutJob job{.title = "grep -c processor /proc/cpuinfo; uname -s",
                      .command = "case \"$SSH_CONNECTION\" in *\" " + odd +
                                 " \"*) echo 'grep: /proc/cpuinfo: Permission denied' >&2; exit 2;; esac; "
                                 "grep -c processor /proc/cpuinfo; uname -s"};
    auto* window =
        vx::openFanOutRun(nullptr, servers, midway ? slow : job, vx::FanOutOptions{.timeout = std::chrono::seconds(8)});
    window->resize(1100, 720);
    QElapsedTimer clock;
    clock.start();
    if (midway) {
        pump(2000);
        window->showRow(window->model()->rowOf(2));
        pump(600);
    }
    while (!midway && window->running() && clock.elapsed() < 60000) pump(100);
    if (!midway) window->showRow(window->model()->rowOf(6));
    pump(500);
    window->grab().save(QString::fromLocal8Bit(argv[1]));
    std::printf("%s\n", argv[1]);
    window->close();
    pump(200);
    vx::finishBackgroundWork(std::chrono::seconds(10));
    return 0;
}
