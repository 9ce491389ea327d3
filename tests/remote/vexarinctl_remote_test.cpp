// vexarinctl run / script / check against a throw-away sshd, with the
// server stored in a private data folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "common/text.h"
#include "store/store.h"
#include "support/ssh_test_server.h"

namespace vx {
namespace {

struct CliResult {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error (the log lines go there too)
};

CliResult vexarinctl(const std::string& args, const std::string& input = "") {
    std::string errPath = test::readTextFile("/proc/sys/kernel/random/uuid");
    errPath = "/tmp/vx-cli-err-" + trim(errPath);
    std::string cmd = std::string(VX_VEXARINCTL) + " " + args + " 2>" + errPath;
    if (!input.empty()) cmd = "printf '%s' " + shellQuote(input) + " | " + cmd;
    else cmd += " </dev/null";
    CliResult r;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.err = test::readTextFile(errPath);
    std::remove(errPath.c_str());
    return r;
}

class VexarinctlRemote : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = test::SshTestServer::start();
        ASSERT_TRUE(s) << s.error().what();
        server_ = std::move(*s);
        auto store = Store::open();
        ASSERT_TRUE(store) << store.error().what();
        Server u = server_->userServer(0);
        auto added = (*store)->addServer("box", "", "", u.host, u.username, u.password);
        ASSERT_TRUE(added) << added.error().what();
        label_ = added->userLabel();
        ASSERT_TRUE((*store)->close());
    }
    test::TempHome home_;
    std::unique_ptr<test::SshTestServer> server_;
    std::string label_;
};

}  // namespace

TEST_F(VexarinctlRemote, RunPrintsOutputAndExitsWithRemoteStatus) {
    auto r = vexarinctl("run box -- 'echo hello; echo err >&2'");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("hello\n"), std::string::npos);
    r = vexarinctl("run " + label_ + " -- 'echo partial; exit 7'");
    EXPECT_EQ(r.status, 7) << r.out;
    EXPECT_EQ(r.out, "partial\n");
    r = vexarinctl("run 1 -- id -un");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, test::testUser().name + "\n");
    r = vexarinctl("run nosuch -- true");
    EXPECT_EQ(r.status, 1) << r.err;
}

TEST_F(VexarinctlRemote, RunReportsConnectionFailuresWith255) {
    server_->stop();
    auto r = vexarinctl("run box -- true");
    EXPECT_EQ(r.status, 255) << r.out;
    EXPECT_NE(r.err.find("vexarinctl run: connect to " + label_ + ": dial tcp "), std::string::npos) << r.err;
}

TEST_F(VexarinctlRemote, ScriptBufferedStreamedAndElevated) {
    auto r = vexarinctl("script box", "echo one\necho two\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "one\ntwo\n");
    r = vexarinctl("script box --elevated", "id -u\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "0\n");
    r = vexarinctl("script box --stream", "head -c 10000 /dev/zero | tr '\\0' z\nexit 3\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, std::string(10000, 'z'));
    r = vexarinctl("script box --stream --elevated", "id -un\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "root\n");
}

TEST_F(VexarinctlRemote, CheckReportsPing) {
    auto r = vexarinctl("check box");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(startsWith(r.out, "ok " + label_ + " ping=")) << r.out;
    server_->stop();
    r = vexarinctl("check box");
    EXPECT_EQ(r.status, 255) << r.err;
}

}  // namespace vx
