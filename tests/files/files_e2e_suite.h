// A files test on the suite's throw-away sshd: a private home holding the
// app's log, a fresh folder under /tmp for the server's side, and a local
// folder in the home; all gone after each test.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "common/logger.h"
#include "files/remote_fs.h"
#include "support/sshd_suite.h"

namespace vx::test {

class FilesE2ESuite : public SshdSuite {
protected:
    void SetUp() override {
        home_ = std::make_unique<TempHome>();
        logPath_ = home_->home() + "/test.log";
        resetAppLoggerForTest(logPath_);
        char tmpl[] = "/tmp/vx-files-XXXXXX";
        remote_ = ::mkdtemp(tmpl);
        ::chmod(remote_.c_str(), 0755);
        local_ = home_->home() + "/local";
        std::filesystem::create_directories(local_);
    }
    void TearDown() override {
        resetAppLoggerForTest("");
        std::error_code ec;
        std::filesystem::remove_all(remote_, ec);
        home_.reset();
    }

    // A client of the server for `s`; null (and a failed expectation) when
    // it cannot connect.
    static std::unique_ptr<RemoteFSClient> open(const Server& s) {
        auto c = RemoteFSClient::open(s);
        EXPECT_TRUE(c) << c.error().what();
        return c ? std::move(*c) : nullptr;
    }
    // As root with the fixture's key, or as the test user; each a record of
    // its own, so no pooled connection is shared between them.
    std::unique_ptr<RemoteFSClient> openRoot() { return open(server_->rootServer(nextId_++)); }
    std::unique_ptr<RemoteFSClient> openUser() { return open(server_->userServer(nextId_++)); }

    static inline int64_t nextId_ = 2000;
    std::unique_ptr<TempHome> home_;
    std::string logPath_;
    std::string remote_;  // the server's side
    std::string local_;
};

}  // namespace vx::test
