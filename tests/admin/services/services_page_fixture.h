// The services page against the throw-away sshd: the sessions get the
// systemctl double first on PATH (SetEnv), its unit states in a file of
// this test. Actions log in as root, whose elevated scripts run directly,
// so sudo's secure_path never hides the double.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QString>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "admin/services/services_view.h"
#include "admin/support/doubles_sshd.h"
#include "admin/support/local_runner.h"
#include "remote/pool.h"
#include "support/gui_wait.h"
#include "support/ssh_test_server.h"
#include "ui/app_activity.h"
#include "ui/dialogs.h"

namespace vx::test {

class ServicesPageE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root (test sshd)";
        state_ = shared_.file("systemctl.state");
        auto s = startSshdWithDoubles(shared_, {"systemctl"}, {"VX_SYSTEMCTL_STATE=" + state_});
        ASSERT_TRUE(s) << s.error().what();
        server_ = std::move(*s);
        home_ = std::make_unique<TempHome>();
        setDialogInterceptor([this](const QString& title, const QString& text) {
            dialogs_.push_back(title + ": " + text);
        });
    }
    void TearDown() override {
        setDialogInterceptor({});
        settleBackgroundWork();
        sharedBackgroundSSH().closeAll();
        home_.reset();
        server_.reset();
    }

    // Starts the view's load and waits for the "Ready" status.
    void load(ServicesView& view) {
        view.start();
        ASSERT_TRUE(waitFor([&] { return view.statusLabel()->text() != "Loading services..." &&
                                         appActivityCount() == 0; }));
        settleBackgroundWork();
        ASSERT_EQ(view.statusLabel()->text(), "Ready") << view.detailsLabel()->text().toStdString();
    }
    ServiceInfo lookup(ServicesView& view, const std::string& name) {
        for (const auto& s : view.filteredServices())
            if (s.name == name) return s;
        ADD_FAILURE() << name << " not shown";
        return {};
    }
    std::string dialog(size_t i) const { return i < dialogs_.size() ? dialogs_[i].toStdString() : "(none)"; }

    QWidget window_;
    TempDir shared_;
    std::string state_;
    std::unique_ptr<SshTestServer> server_;
    std::unique_ptr<TempHome> home_;
    std::vector<QString> dialogs_;
};

}  // namespace vx::test
