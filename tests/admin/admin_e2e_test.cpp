// The firewall, system and log functions over SSH against a
// throw-away sshd on loopback. The ufw test double is first on the PATH of
// every session (root logins run it directly; sudo's secure path would
// hide it, so rule changes are tested with the root login). Files made
// here carry "vxt2e" and are removed afterwards.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "admin/firewall/firewall_remote.h"
#include "admin/logs/log_remote.h"
#include "admin/support/doubles_sshd.h"
#include "admin/support/local_shell.h"
#include "admin/system/system_remote.h"
#include "remote/pool.h"
#include "store/store.h"
#include "support/ssh_test_server.h"

namespace vx {
namespace {

// One sshd and one directory of doubles serve a whole suite, while each test gets a temporary home
// of its own. The static members are shared with derived fixtures, whose suites run this set-up
// and tear-down again, so the pointers must be null again at the end.
class AdminE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without root nothing is started; SetUp then skips each test, and the deletes in
        // TearDownTestSuite meet null pointers.
        if (geteuid() != 0) return;
        doubles_ = new test::TempDir;
        std::filesystem::create_directory(doubles_->file("state"));
        auto s = test::startSshdWithDoubles(*doubles_, {"ufw"}, {"VX_DOUBLE_STATE_DIR=" + doubles_->file("state")});
        ASSERT_TRUE(s) << s.error().what();
        server_ = s->release();
    }
    static void TearDownTestSuite() {
        // The server goes before the directory that holds the doubles and the state its sessions
        // use.
        delete server_;
        server_ = nullptr;
        delete doubles_;
        doubles_ = nullptr;
    }
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root (test sshd, accounts)";
        // A failed start leaves server_ null, and this check keeps the test bodies from
        // dereferencing it.
        ASSERT_NE(server_, nullptr);
        home_ = std::make_unique<test::TempHome>();
    }
    void TearDown() override {
        // Runs after a skipped SetUp too, when home_ is still null and the reset does nothing.
        sharedBackgroundSSH().closeAll();
        home_.reset();
    }
    static test::TempDir* doubles_;
    static test::SshTestServer* server_;
    std::unique_ptr<test::TempHome> home_;
};
test::TempDir* AdminE2E::doubles_ = nullptr;
test::SshTestServer* AdminE2E::server_ = nullptr;

TEST_F(AdminE2E, SystemSnapshotOfThisMachine) {
    auto snap = loadSystemSnapshot(server_->userServer(1));
    ASSERT_TRUE(snap) << snap.error().what();
    char host[256] = {};
    // The last byte stays zero, so the name is terminated even if it fills the buffer.
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(snap->hostname, host);
    EXPECT_GT(snap->memoryTotal, 0u);
    EXPECT_FALSE(snap->disks.empty());
}

TEST_F(AdminE2E, FirewallRulesAndPortActivity) {
    Server root = server_->rootServer(2);
    // Run locally, but with the same state directory as the SSH sessions, so the remote calls
    // below find the firewall enabled.
    ASSERT_EQ(test::runLocalScript("ufw --force enable\n", doubles_->file("bin"),
                                   {"VX_DOUBLE_STATE_DIR=" + doubles_->file("state")}).exitCode, 0);
    auto backend = detectFirewallBackend(root);
    ASSERT_TRUE(backend) << backend.error().what();
    EXPECT_EQ(*backend, FirewallBackend::Ufw);

    ASSERT_TRUE(addFirewallRule(root, {"65011", "tcp"}));
    ASSERT_TRUE(addFirewallRule(root, {"65020-65030", "udp"}));
    // 65536 is one above the highest port.
    auto bad = addFirewallRule(root, {"65536", "tcp"});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().what(), "invalid port");

    auto snap = loadFirewallSnapshot(root);
    ASSERT_TRUE(snap) << snap.error().what();
    EXPECT_EQ(snap->backend, FirewallBackend::Ufw);
    // Captures snap by reference, so after the reload at the end the same lambda searches the new
    // snapshot.
    auto find = [&](int port, const char* proto) {
        return std::find_if(snap->ports.begin(), snap->ports.end(),
                            [&](const auto& p) { return p.port == port && p.protocol == proto; });
    };
    ASSERT_NE(find(65011, "tcp"), snap->ports.end()) << snap->message;
    // A range is listed under its first port, 65020, and keeps the full range in portSpec.
    EXPECT_EQ(find(65020, "udp")->portSpec, "65020-65030");
    // The test sshd listens, and this very connection is established to it.
    auto sshd = find(server_->port(), "tcp");
    ASSERT_NE(sshd, snap->ports.end());
    EXPECT_EQ(sshd->process, "sshd");
    EXPECT_GE(sshd->connections, 1);
    // The rule names the port this session runs over, so removing it has to count as a risk to the
    // connection.
    EXPECT_TRUE(removingRuleMayCutConnection(root.networkAddress(), {std::to_string(server_->port()), "tcp"}));

    ASSERT_TRUE(removeFirewallRule(root, {"65011", "tcp"}));
    ASSERT_TRUE(removeFirewallRule(root, {"65020-65030", "udp"}));
    ASSERT_TRUE(removeFirewallRule(root, {"65011", "tcp"}));  // already gone: still fine
    snap = loadFirewallSnapshot(root);
    ASSERT_TRUE(snap);
    EXPECT_EQ(find(65011, "tcp"), snap->ports.end());
}

TEST_F(AdminE2E, LogDiscoveryAndTail) {
    // The process id keeps two runs from writing the same file.
    std::string path = "/var/log/vxt2e-" + std::to_string(getpid()) + ".log";
    {
        std::ofstream out(path);
        for (int i = 1; i <= 400; ++i) out << "entry " << i << "\n";
    }
    Server user = server_->userServer(7);
    auto files = discoverRemoteLogFiles(user);
    auto tail = readRemoteLogTail(user, path, 0);
    // Removed before the first assertion, since a failing ASSERT returns at once and would leave
    // the file in /var/log.
    std::filesystem::remove(path);
    ASSERT_TRUE(files) << files.error().what();
    EXPECT_TRUE(std::any_of(files->begin(), files->end(), [&](const auto& f) { return f.path == path; }));
    // Newest first; files with equal times may stand in either order.
    for (size_t i = 1; i < files->size(); ++i) EXPECT_GE((*files)[i - 1].modTime, (*files)[i].modTime);
    ASSERT_TRUE(tail) << tail.error().what();
    // With a limit of 0 the tail is 300 lines: of 400 entries the first 100 are dropped, so it
    // starts at entry 101. The compared text is 10 characters long, line end included.
    EXPECT_EQ(tail->substr(0, 10), "entry 101\n");
    EXPECT_EQ(std::count(tail->begin(), tail->end(), '\n'), 300);
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// vexarinctl with a store in the temporary home that names the test sshd.
class AdminCliE2E : public AdminE2E {
protected:
    void SetUp() override {
        AdminE2E::SetUp();
        // GTEST_SKIP in the base SetUp returns from that function alone, so without this check the
        // code below would go on with no server.
        if (IsSkipped()) return;
        // Opened after the base SetUp, which creates the temporary home the store belongs in.
        auto store = Store::open();
        ASSERT_TRUE(store) << store.error().what();
        Server u = server_->userServer(0);
        auto added = (*store)->addServer("e2e-box", "", "", u.host, u.username, u.password);
        ASSERT_TRUE(added) << added.error().what();
        // Closed before vexarinctl opens the same store from a process of its own.
        ASSERT_TRUE((*store)->close());
    }
    // Standard error is dropped so that a warning cannot get in front of the JSON, which the tests
    // compare from its first character. The program path is quoted, but args goes to the shell as
    // written and may hold several words.
    test::ShellRun ctl(const std::string& args) { return test::runLocalScript(shellQuote(VX_CTL) + " " + args + " 2>/dev/null\n"); }
};

TEST_F(AdminCliE2E, Commands) {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    auto sys = ctl("sysinfo e2e-box --json");
    EXPECT_EQ(sys.exitCode, 0) << sys.output;
    // The command runs on this machine through the loopback sshd, so the local host name is the
    // expected one.
    EXPECT_NE(sys.output.find("\"hostname\":\"" + std::string(host) + "\""), std::string::npos) << sys.output;

    auto users = ctl("users e2e-box");
    EXPECT_EQ(users.exitCode, 0) << users.output;
    EXPECT_NE(users.output.find("root "), std::string::npos) << users.output;
    auto usersJson = ctl("users e2e-box --json");
    EXPECT_EQ(usersJson.exitCode, 0) << usersJson.output;
    // rfind with position 0 is a prefix test: root must be the first user in the array.
    EXPECT_EQ(usersJson.output.rfind("[{\"username\":\"root\",\"uid\":0,", 0), 0u) << usersJson.output;

    auto fw = ctl("firewall e2e-box --json");
    EXPECT_EQ(fw.exitCode, 0) << fw.output;
    EXPECT_EQ(fw.output.rfind("{\"rows\":[", 0), 0u) << fw.output;

    auto logs = ctl("logs e2e-box");
    EXPECT_EQ(logs.exitCode, 0) << logs.output;
    EXPECT_NE(logs.output.find("/var/log/"), std::string::npos) << logs.output;

    // A name the store does not hold ends with exit code 1.
    auto missing = ctl("sysinfo nowhere");
    EXPECT_EQ(missing.exitCode, 1);
}

}  // namespace
}  // namespace vx
