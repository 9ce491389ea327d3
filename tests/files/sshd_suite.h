// One throw-away sshd per test suite, shared by its tests.
#pragma once

#include <gtest/gtest.h>

#include "support/ssh_test_server.h"

namespace vx::test {

class SshdSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto s = SshTestServer::start();
        ASSERT_TRUE(s) << s.error().what();
        server_ = s->release();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static inline SshTestServer* server_ = nullptr;
};

}  // namespace vx::test
