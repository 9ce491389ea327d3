// Test entry point: private folders for preferences, the data folder and
// the Qt runtime, the offscreen platform, then one QApplication for all.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <filesystem>
#include <string>

#include "ui/app_identity.h"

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

    vx::configureApplicationIdentity();
    int rc;
    {
        QApplication app(argc, argv);
        testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
    return rc;
}
