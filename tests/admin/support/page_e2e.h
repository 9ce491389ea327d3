// The frame of a page's end-to-end test: the throw-away sshd, a private
// home for keys and known_hosts, a parent window, and dialogs caught
// instead of shown. Teardown waits for the page's background work.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

#include "remote/pool.h"
#include "support/gui_wait.h"
#include "support/ssh_test_server.h"
#include "ui/dialogs.h"

namespace vx::test {

class PageE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root (test sshd)";
        auto s = SshTestServer::start();
        ASSERT_TRUE(s) << s.error().what();
        server_ = std::move(*s);
        home_ = std::make_unique<TempHome>();
        setDialogInterceptor([this](const QString& title, const QString& t) { dialogs_.push_back(title + ": " + t); });
    }
    void TearDown() override {
        setDialogInterceptor({});
        settleBackgroundWork();
        sharedBackgroundSSH().closeAll();
        home_.reset();
        server_.reset();
    }

    QWidget window_;
    std::unique_ptr<SshTestServer> server_;
    std::unique_ptr<TempHome> home_;
    std::vector<QString> dialogs_;
};

}  // namespace vx::test
