// Test entry point: private folders for preferences, the data folder and
// the Qt runtime, the offscreen platform, then one QApplication for all;
// each test starts with background work accepted.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <filesystem>
#include <string>

#include "ui/app_identity.h"
#include "ui/background_work.h"

namespace {

// A window closed by one test ends the process's background work, as the
// app's exit does; the next test starts with work accepted again.
class ReopenBackgroundWork : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { vx::openBackgroundWork(); }
};

}  // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/vexarin-app-tests-XXXXXX";
    const char* root = mkdtemp(tmpl);
    if (!root) return 2;
    const std::string base(root);
    for (const char* sub : {"/config", "/home", "/runtime"}) {
        std::filesystem::create_directories(base + sub);
        chmod((base + sub).c_str(), 0700);
    }
    setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    setenv("HOME", (base + "/home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (base + "/runtime").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Logins use only what a test gives them, never the machine's own agent.
    unsetenv("SSH_AUTH_SOCK");

    vx::configureApplicationIdentity();
    int rc;
    {
        QApplication app(argc, argv);
        testing::InitGoogleTest(&argc, argv);
        testing::UnitTest::GetInstance()->listeners().Append(new ReopenBackgroundWork);
        rc = RUN_ALL_TESTS();
    }
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
    return rc;
}
