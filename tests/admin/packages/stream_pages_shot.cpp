// Screenshots of the software, tasks and update pages in the middle of a
// run, against the throw-away sshd (as root, under Xvfb or offscreen):
//
//   xvfb-run -a -s "-screen 0 1400x900x24" build/tests/admin/packages/stream_pages_shot /tmp
//
// writes software-page.png, tasks-page.png and update-page.png there.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "admin/packages/output_pane.h"
#include "admin/packages/software_view.h"
#include "admin/packages/tasks_view.h"
#include "admin/packages/update_view.h"
#include "admin/support/local_apt_repo.h"
#include "admin/support/local_shell.h"
#include "remote/pool.h"
#include "store/store.h"
#include "support/gui_wait.h"
#include "support/ssh_test_server.h"
#include "ui/app_identity.h"
#include "ui/theme.h"

namespace {

using namespace vx;

// Shows `view` in a window, calls `run`, waits until `midRun` holds, grabs.
bool shoot(PageView& view, const std::function<void()>& run, const std::function<bool()>& midRun,
           const std::string& file) {
    // The page's root is only lent to this window. Adding it to the layout makes the window its
    // parent, which is undone at the end of the function.
    QWidget window;
    window.resize(1100, 760);
    auto* box = new QVBoxLayout(&window);
    box->addWidget(view.root());
    window.show();
    view.start();
    // The condition is always false, so this is a plain pause of 1.5 seconds that lets the page
    // started above settle before the run begins.
    test::waitFor([] { return false; }, 1500);
    run();
    // A timeout after two minutes does not prevent the picture. It is still saved, and only the
    // printed line and the return value tell that midRun never held.
    const bool ok = test::waitFor(midRun, 120000);
    // A short pause so that what midRun saw is also painted. The run goes on meanwhile, so the
    // picture shows a slightly later state.
    test::waitFor([] { return false; }, 300);
    window.grab().save(QString::fromStdString(file));
    std::printf("%s %s\n", ok ? "wrote" : "wrote (not mid-run)", file.c_str());
    // The run is still going after the grab. It has to end before the caller destroys the view and
    // the objects its lambdas refer to.
    test::settleBackgroundWork(300000);
    // A QWidget deletes its children, so the root is taken out of the window first. Otherwise it
    // would be destroyed with the window while the view still refers to it.
    box->removeWidget(view.root());
    view.root()->setParent(nullptr);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    configureApplicationIdentity();
    QApplication app(argc, argv);
    ScalableTheme().install(app);
    const std::string out = argc > 1 ? argv[1] : "/tmp";

    auto server = test::SshTestServer::start();
    if (!server) {
        std::fprintf(stderr, "sshd: %s\n", server.error().what().c_str());
        return 1;
    }
    test::TempHome home;
    test::TempDir dir;
    auto store = Store::open(dir.file("servers.db"), nullptr);
    if (!store) return 1;
    auto repo = test::LocalAptRepo::create("vexarin-shot-probe");
    if (!repo) {
        std::fprintf(stderr, "%s\n", repo.error().what().c_str());
        return 1;
    }
    Server user = (*server)->userServer(1);
    auto probe = (*store)->addSoftwarePackage("Shot probe", "vexarin-shot-probe");
    (*store)->addTaskScript("Disk usage", "df -h");
    // Sixty steps with a sleep of 0.05 s take about 3 seconds, long enough to be caught halfway.
    // The doubled backslash leaves \033 for the remote printf to turn into the escape character.
    auto slow = (*store)->addTaskScript(
        "Count slowly", "for i in $(seq 1 60); do printf '\\033[1;32mstep %d\\033[0m of 60\\n' $i; sleep 0.05; done");
    (*store)->addTaskScript("Who am I", "id");

    {
        SoftwareView view(nullptr, **store, user);
        shoot(view, [&] { view.runPackageAction(*probe, true); },
              [&] { return view.runningPackage() != 0 && view.statusLabel()->text().startsWith("Installing"); },
              out + "/software-page.png");
    }
    {
        TasksView view(nullptr, **store, user);
        // The script puts a colour reset between "step 20" and " of 60", so "step 20 " is found
        // only once text() has dropped the escape codes. About 2 seconds of the run remain then.
        shoot(view, [&] { view.runTask(*slow); },
              [&] { return view.runningTask() != 0 && view.output()->text().find("step 20 ") != std::string::npos; },
              out + "/tasks-page.png");
    }
    {
        UpdateView view(nullptr, user);
        // apt prints "Get:" for an index it downloads and "Hit:" for an unchanged one, so the
        // condition needs at least one real download.
        shoot(view, [&] { view.runCommand(aptUpdateCommand()); },
              [&] { return view.isRunning() && view.output()->text().find("Get:") != std::string::npos; },
              out + "/update-page.png");
    }
    // Closes the pooled connections while the server they lead to still exists, since the locals
    // of main are destroyed only after the return.
    sharedBackgroundSSH().closeAll();
    return 0;
}
