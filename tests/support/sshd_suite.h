// One throw-away sshd per test suite, shared by its tests. A suite that
// wants other server options, or to start it only as root, hides
// SetUpTestSuite with its own that calls startServer.
#pragma once

#include <gtest/gtest.h>

#include "support/ssh_test_server.h"

namespace vx::test {

class SshdSuite : public ::testing::Test {
protected:
    static void startServer(SshTestServerOptions options = {}) {
        auto s = SshTestServer::start(std::move(options));
        ASSERT_TRUE(s) << s.error().what();
        server_ = s->release();
    }
    static void SetUpTestSuite() { startServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static inline SshTestServer* server_ = nullptr;
};

}  // namespace vx::test
