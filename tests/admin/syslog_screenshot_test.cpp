// Screenshots of the system and log pages inside the real main window,
// for a person to look at: run under Xvfb with VX_SCREENSHOT_DIR set and
// QT_QPA_PLATFORM=xcb. Skipped otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QPixmap>

#include <cstdlib>
#include <fstream>

#include "admin/logs/log_view.h"
#include "admin/system/system_view.h"
#include "app/cloud_ui.h"
#include "remote/pool.h"
#include "store/store.h"
#include "support/gui_wait.h"
#include "support/ssh_test_server.h"

namespace vx {
namespace {

using test::waitFor;

// Puts a made-up log file under /var/log, opens each page against the test sshd and saves a PNG of
// it per window size. Apart from the waits nothing is asserted about the look, which is left to
// the viewer.
TEST(SysLogScreenshots, BothPages) {
    const char* dir = std::getenv("VX_SCREENSHOT_DIR");
    if (!dir || geteuid() != 0) GTEST_SKIP() << "set VX_SCREENSHOT_DIR (as root, under Xvfb)";
    auto sshd = test::SshTestServer::start();
    ASSERT_TRUE(sshd) << sshd.error().what();
    test::TempHome home;
    // The process id keeps the sample of one run apart from that of another going on at the same
    // time. Creating a file in /var/log is something root can do, which the check above makes sure
    // of.
    const std::string sample = "/var/log/vxshot-" + std::to_string(getpid()) + ".log";
    {
        // The block around the stream closes it, so all 120 lines are on disk before the log page
        // opens the file.
        std::ofstream out(sample);
        // Both time parts keep two digits: the minute goes from 10 to 12 and the second, 10 + i %
        // 50, from 10 to 59. For i = 120 the line says 10:12:30, process 4120 and port 50120.
        for (int i = 1; i <= 120; ++i)
            out << "Dec 15 10:" << (10 + i / 60) << ":" << (10 + i % 50) << " web-1 sshd[" << 4000 + i
                << "]: Accepted publickey for deploy from 10.0.0." << i << " port " << 50000 + i << " ssh2\n";
    }
    {
        // This block ends the window, the pages and the store before the sample is removed and the
        // connections are closed. Within it the store is declared before the UI that refers to it,
        // so it is destroyed after the UI.
        auto store = Store::open();
        ASSERT_TRUE(store) << store.error().what();
        Server u = (*sshd)->userServer(0);
        ASSERT_TRUE((*store)->addServer("web-1", "", "", u.host, u.username, u.password));
        PageRegistry pages;
        pages[PageKind::System] = [](const PageRequest& r) -> std::unique_ptr<PageView> {
            return std::make_unique<SystemView>(r.host.hostWindow(), r.servers.front());
        };
        pages[PageKind::LocalLog] = [](const PageRequest& r) -> std::unique_ptr<PageView> {
            return std::make_unique<LocalLogView>(r.host.hostWindow(), r.servers.front());
        };
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        CloudUI ui(*app, **store, std::move(pages));
        ui.window()->show();
        // The default size and a small window, where the cards are tight.
        for (QSize size : {QSize(1400, 900), QSize(1000, 680)}) {
            ui.window()->resize(size);
            const QString suffix = QString("-%1x%2.png").arg(size.width()).arg(size.height());
            ui.showSystemPage();
            auto* system = dynamic_cast<SystemView*>(ui.activeView());
            ASSERT_NE(system, nullptr);
            ASSERT_TRUE(waitFor([&] { return system->statusLabel()->text() != "Loading system information..."; }));
            // The condition is never true, so this is a plain pause of up to 500 that lets the
            // cards be laid out and painted before the grab. Its result is ignored on purpose.
            waitFor([] { return false; }, 500);
            ui.window()->grab().save(QString(dir) + "/system-page" + suffix);

            ui.showLocalLogPage();
            auto* logs = dynamic_cast<LocalLogView*>(ui.activeView());
            ASSERT_NE(logs, nullptr);
            ASSERT_TRUE(waitFor([&] { return !logs->files().empty(); }));
            // The file can be picked only once the list has arrived, hence the wait for a list
            // with entries just above.
            logs->selectFile(sample);
            // The expected text starts with the base name of the sample, vxshot-<pid>.log, so the
            // status of another file does not end the wait.
            ASSERT_TRUE(waitFor([&] { return logs->statusLabel()->text().startsWith("Following vxshot"); }));
            waitFor([] { return false; }, 500);
            ui.window()->grab().save(QString(dir) + "/log-page" + suffix);
        }
        ui.window()->close();
        ASSERT_TRUE((*store)->close());
    }
    std::remove(sample.c_str());
    // The server object lives until the end of the test, so the shared connections are closed
    // while their sshd is still there.
    sharedBackgroundSSH().closeAll();
}

}  // namespace
}  // namespace vx
