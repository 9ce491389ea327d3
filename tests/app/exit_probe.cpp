// A stand-in for the app's main() that closes its window while remote work
// is in flight, for AppExitTest: the same order of objects as main.cpp (the
// application first, the store, the window), then a task that never ends
// runs on the test sshd and the services page waits on a silent server
// when the window closes. Prints "closing" right before closing the window.
//
// usage: app_exit_probe SSHD_PORT SILENT_PORT DATA_DIR
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "admin/packages/output_pane.h"
#include "admin/packages/tasks_view.h"
#include "admin/services/services_view.h"
#include "app/cloud_ui.h"
#include "common/logger.h"
#include "store/file_data_key.h"
#include "store/store.h"
#include "support/ssh_test_server.h"
#include "ui/app_identity.h"
#include "ui/background_work.h"
#include "ui/page_host.h"

namespace {

int fail(const std::string& why) {
    std::fprintf(stderr, "app_exit_probe: %s\n", why.c_str());
    return 2;
}

// Polls `done` on the event loop, then runs `next`.
void when(std::function<bool()> done, std::function<void()> next) {
    if (done()) return next();
    QTimer::singleShot(20, [done = std::move(done), next = std::move(next)]() mutable { when(std::move(done), std::move(next)); });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return fail("usage: app_exit_probe SSHD_PORT SILENT_PORT DATA_DIR");
    const std::string sshd = std::string("127.0.0.1:") + argv[1];
    const std::string silent = std::string("127.0.0.1:") + argv[2];
    const std::string dir = argv[3];
    vx::resetAppLoggerForTest(dir + "/app.log");

    vx::configureApplicationIdentity();
    QApplication app(argc, argv);
    auto opened = vx::Store::open(dir + "/servers.db", std::make_shared<vx::FileDataKeyProvider>(dir + "/secrets.key"));
    if (!opened) return fail(opened.error().what());
    std::shared_ptr<vx::Store> store = std::move(*opened);
    const auto& user = vx::test::testUser();
    auto busy = store->addServer("busy", "", "", sshd, user.name, user.password);
    auto hung = store->addServer("hung", "", "", silent, "root", "secret");
    auto task = store->addTaskScript("Endless", "echo started; sleep 1000");
    if (!busy || !hung || !task) return fail("cannot fill the store");

    vx::PageRegistry pages;
    pages[vx::PageKind::Tasks] = [](const vx::PageRequest& r) -> std::unique_ptr<vx::PageView> {
        return std::make_unique<vx::TasksView>(r.host.hostWindow(), r.host.store(), r.servers.front());
    };
    pages[vx::PageKind::Services] = [](const vx::PageRequest& r) -> std::unique_ptr<vx::PageView> {
        return std::make_unique<vx::ServicesView>(r.host.hostWindow(), r.servers.front());
    };
    {
        vx::CloudUI ui(app, *store, std::move(pages));
        QTimer::singleShot(0, [&] {
            ui.selection().select(busy->id);
            ui.showTasksPage();
            auto* tasks = dynamic_cast<vx::TasksView*>(ui.activeView());
            if (!tasks) std::exit(fail("no tasks page"));
            tasks->runTask(*task);
            when(
                [tasks] {
                    tasks->output()->flushNow();
                    return tasks->output()->text().find("started") != std::string::npos;
                },
                [&] {
                    // The run goes on after its page closed; the next load
                    // waits for a greeting that never comes.
                    ui.selection().select(hung->id);
                    ui.showServicesPage();
                    QTimer::singleShot(300, [&] {
                        std::printf("closing\n");
                        std::fflush(stdout);
                        ui.window()->close();
                    });
                });
        });
        ui.run();
    }
    // As main() does after the window: the store closes last.
    (void)store->close();
    if (!vx::backgroundWorkIdle()) std::_Exit(0);
    return 0;
}
