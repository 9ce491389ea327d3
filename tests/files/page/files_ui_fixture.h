// Shared set-up of the file pages' widget tests: one throw-away sshd per
// suite, a private home, a local and a "remote" folder (the server runs on
// this machine), and dialogs caught as texts.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/logger.h"
#include "remote/pool.h"
#include "store/file_data_key.h"
#include "store/store.h"
#include "support/gui_wait.h"
#include "support/local_files.h"
#include "support/ssh_test_server.h"
#include "support/sshd_suite.h"
#include "ui/dialogs.h"

namespace vx::test {

// Temporary files of unfinished transfers in `dir`.
inline std::vector<std::string> leftovers(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().ends_with(".vxpart")) out.push_back(e.path().filename().string());
    return out;
}

class FilesUiFixture : public SshdSuite {
protected:
    static void SetUpTestSuite() {
        if (geteuid() == 0) startServer();
    }

    void SetUp() override {
        if (!server_) GTEST_SKIP() << "needs root (test sshd)";
        home_ = std::make_unique<TempHome>();
        resetAppLoggerForTest(home_->home() + "/test.log");
        char tmpl[] = "/tmp/vx-filepage-XXXXXX";
        remoteDir_ = ::mkdtemp(tmpl);
        ::chmod(remoteDir_.c_str(), 0755);
        localDir_ = home_->home() + "/local";
        std::filesystem::create_directories(localDir_);
        setDialogInterceptor([this](const QString& title, const QString& text) {
            dialogs_.push_back(title + ": " + text);
        });
    }
    void TearDown() override {
        if (!home_) return;
        setDialogInterceptor({});
        settleBackgroundWork();
        resetAppLoggerForTest("");
        std::error_code ec;
        std::filesystem::remove_all(remoteDir_, ec);
        home_.reset();
    }

    Server rootServer() { return server_->rootServer(nextId_++); }

    // The test home's store, with its data key in a file there.
    std::unique_ptr<Store> openHomeStore() {
        auto opened = Store::open(home_->home() + "/servers.db",
                                  std::make_shared<FileDataKeyProvider>(home_->home() + "/secrets.key"));
        if (!opened) ADD_FAILURE() << opened.error().what();
        return opened ? std::move(*opened) : nullptr;
    }
    // The test sshd stored under `name`, as root with its key or as the
    // unprivileged test user with the password; the record keeps the
    // secret as read back, ready to log in.
    Server storeRootServer(Store& store, const std::string& name) {
        Server s = server_->rootServer(0);
        auto added = store.addServer(name, "", s.privateKey, s.host, s.username, "");
        if (!added) ADD_FAILURE() << added.error().what();
        Server record = added ? *added : s;
        record.privateKey = s.privateKey;
        record.keyEnabled = true;
        return record;
    }
    Server storeUserServer(Store& store, const std::string& name) {
        Server u = server_->userServer(0);
        auto added = store.addServer(name, "", "", u.host, u.username, u.password);
        if (!added) ADD_FAILURE() << added.error().what();
        Server record = added ? *added : u;
        record.password = u.password;
        return record;
    }
    std::string local(const std::string& name) const { return localDir_ + "/" + name; }
    std::string remote(const std::string& name) const { return remoteDir_ + "/" + name; }

    std::unique_ptr<TempHome> home_;
    std::string remoteDir_, localDir_;
    std::vector<QString> dialogs_;
    QWidget window_;
    int64_t nextId_ = 1;
};

}  // namespace vx::test
