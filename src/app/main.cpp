// vexarin: the desktop app. Opens the log and the store, builds the main
// window and runs the event loop; closes the store on the way out, after
// the window's background work has ended, also when a fault escapes the
// event loop.
#include <cstdlib>
#include <exception>
#include <memory>

#include "app/cloud_ui.h"
#include "app/crash_guard.h"
#include "app/page_registry.h"
#include "app/passphrase_prompt.h"
#include "app/screen_metrics.h"
#include "common/logger.h"
#include "remote/jump_chain.h"
#include "store/keyring/qt_key_ring.h"
#include "store/store.h"
#include "terminal/page/ssh_page.h"
#include "ui/app_identity.h"
#include "ui/background_work.h"

namespace {

int runApp(int argc, char** argv) {
    vx::appLogf("application startup");
    // The application object comes before the store: the key ring that
    // protects the stored secrets runs on Qt's event machinery.
    vx::configureApplicationIdentity();
    vx::GuardedApplication app(argc, argv);
    vx::useSystemKeyRing();
    // Keys with a passphrase are unlocked through a dialog, once per run.
    vx::setPassphraseSource(vx::makeGuiPassphraseSource());
    auto opened = vx::Store::open();
    if (!opened) {
        // No window and no clean-up: nothing has been built yet.
        vx::appLogf("store open failed: %s", opened.error().message.c_str());
        vx::stderrLogf("%s", opened.error().message.c_str());
        std::_Exit(1);
    }
    // Shared with the crash guard, which may close it after this frame
    // has unwound.
    std::shared_ptr<vx::Store> store = std::move(*opened);
    vx::CrashGuard::setCloseStore([store] {
        vx::appLogf("closing store");
        (void)store->close();
    });

    // Jump hosts named by a stored server's name are looked up here.
    vx::setServerDirectory([store] { return store->listServers(); });

    vx::PageRegistry pages = vx::builtinPages();
    pages[vx::PageKind::Ssh] = vx::makeSshPage;
    {
        vx::CloudUI ui(app, *store, std::move(pages));
        vx::appLogf("entering main UI loop");
        ui.run();
    }  // the window's close sequence ended its background work (bounded)
    vx::setServerDirectory(nullptr);
    vx::CrashGuard::closeStore();  // last: nothing reads or writes it any more
    vx::appLogf("application shutdown complete");
    if (!vx::backgroundWorkIdle()) {
        // Work that ignored the cancel still holds the store: the process
        // ends here rather than free what it uses or wait for it.
        vx::appLogf("exiting with background work still running");
        std::_Exit(0);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    vx::hideConsoleWindow();
    if (auto path = vx::initAppLogger(); !path)
        vx::stderrLogf("failed to initialize log file: %s", path.error().message.c_str());
    else
        vx::appLogf("logging initialized: %s", path->c_str());

    vx::CrashGuard::install();
    try {
        return runApp(argc, argv);
    } catch (const std::exception& e) {
        vx::CrashGuard::crash(e.what());
    } catch (...) {
        vx::CrashGuard::crash("unknown exception");
    }
}
