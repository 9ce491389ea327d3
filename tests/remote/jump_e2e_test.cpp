// Servers reached through jump hosts, against real sshd processes. The
// test process runs in a network namespace of its own (see main below);
// the bastion listens in a second namespace joined to ours by a veth pair,
// and the target sshds listen on that namespace's loopback: only the
// bastion can reach them, as behind a real bastion.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <utility>
#include <memory>
#include <string>
#include <thread>

#include "common/text.h"
#include "files/remote_fs.h"
#include "remote/channel.h"
#include "remote/connection.h"
#include "remote/dial.h"
#include "remote/jump_chain.h"
#include "remote/pool.h"
#include "remote/remote_cancel.h"
#include "remote/runners.h"
#include "remote/server_status.h"
#include "remote/shell_session.h"
#include "support/ssh_test_server.h"

namespace vx {
namespace {

using test::SshTestServer;
using test::SshTestServerOptions;

// The far namespace and the veth pair to it; both go with the namespace.
// Names and subnet are new for every test: a namespace whose last process
// is still ending outlives its deletion for a moment.
class FarNamespace {
public:
    FarNamespace() : index_(next_++) {
        const std::string tag = std::to_string(::getpid()) + "n" + std::to_string(index_);
        name_ = "vxjump-" + tag;
        const std::string near = "vxj" + tag + "a", far = "vxj" + tag + "b";
        ok_ = run("ip netns add " + name_) &&
              run("ip link add " + near + " type veth peer name " + far + " netns " + name_) &&
              run(strprintf("ip addr add %s/30 dev %s && ip link set %s up", address(1).c_str(), near.c_str(),
                            near.c_str())) &&
              run("ip -n " + name_ + " link set lo up") &&
              run(strprintf("ip -n %s addr add %s/30 dev %s && ip -n %s link set %s up", name_.c_str(),
                            bastionAddress().c_str(), far.c_str(), name_.c_str(), far.c_str()));
    }
    ~FarNamespace() { run("ip netns del " + name_ + " 2>/dev/null"); }
    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }
    // Ours is .1, the bastion's .2 of 10.231.INDEX.0/30.
    std::string bastionAddress() const { return address(2); }

private:
    std::string address(int host) const { return strprintf("10.231.%d.%d", index_ % 250, host); }
    static bool run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }
    static inline int next_ = 0;
    int index_;
    std::string name_;
    bool ok_ = false;
};

int threadCount() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

class JumpHostE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(far_.ok()) << "could not make the network namespace";
        bastion_ = start(far_.bastionAddress());
        inner_ = start("127.0.0.1");
        target_ = start("127.0.0.1");
        ASSERT_TRUE(bastion_ && inner_ && target_);
        resumeRemoteWork();
    }
    void TearDown() override {
        sharedBackgroundSSH().closeAll();
        setServerDirectory(nullptr);
    }

    std::unique_ptr<SshTestServer> start(const std::string& listen) {
        SshTestServerOptions o;
        o.netns = far_.name();
        o.listenAddress = listen;
        auto s = SshTestServer::start(o);
        EXPECT_TRUE(s) << (s ? "" : s.error().message);
        return s ? std::move(*s) : nullptr;
    }

    // Records as the store would list them, and the directory serving them.
    Server record(const SshTestServer& sshd, int64_t id, const std::string& name, const std::string& jump) {
        Server s = sshd.userServer(id);
        s.friendlyName = name;
        s.jumpHost = jump;
        return s;
    }
    void useDirectory(std::vector<Server> servers) {
        setServerDirectory([servers] { return Result<std::vector<Server>>(servers); });
    }

    test::TempHome home_;
    FarNamespace far_;
    std::unique_ptr<SshTestServer> bastion_, inner_, target_;
};

// Every kind of work a page does, through one bastion: buffered and
// elevated runs, the pooled check and ping of the status lamp, SFTP both
// ways and an interactive shell. The target refuses a direct connection.
TEST_F(JumpHostE2E, EveryFeatureWorksThroughOneBastion) {
    Server bastion = record(*bastion_, 1, "bastion", "");
    Server target = record(*target_, 2, "target", "bastion");
    useDirectory({bastion, target});

    Server direct = target;
    direct.jumpHost.clear();
    auto refused = runRemoteCommand(direct, "true");
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("Connection refused"), std::string::npos) << refused.error().message;

    auto out = runRemoteCommand(target, "echo via-$((6*7)); echo $SSH_CONNECTION");
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_TRUE(startsWith(out.output, "via-42\n")) << out.output;
    // sshd saw the connection come from its own loopback: the bastion.
    EXPECT_NE(out.output.find("127.0.0.1"), std::string::npos) << out.output;

    auto elevated = runRemoteElevatedScript(target, "id -u\n");
    ASSERT_TRUE(elevated.ok()) << elevated.error().message;
    EXPECT_EQ(trim(elevated.output), "0");

    EXPECT_TRUE(checkServerConnection(target));
    EXPECT_TRUE(measureServerPing(target).ends_with("ms")) << "the ping measures the bastion";

    auto fs = RemoteFSClient::open(target);
    ASSERT_TRUE(fs) << fs.error().message;
    std::string content(3 * 1024 * 1024 + 17, 'j');
    for (size_t i = 0; i < content.size(); i += 4099) content[i] = static_cast<char>('a' + i % 26);
    const std::string remote = "/tmp/vx-jump-" + std::to_string(::getpid());
    ASSERT_TRUE((*fs)->uploadContent(remote, content));
    std::string back;
    ASSERT_TRUE((*fs)->downloadFile(remote, [&](std::string_view b) -> Status {
        back.append(b);
        return {};
    }));
    EXPECT_TRUE(back == content) << "downloaded " << back.size() << " of " << content.size() << " bytes";
    (void)runRemoteCommand(target, "rm -f " + remote);
    (*fs)->close();

    auto shell = ShellSession::open(target, 24, 80);
    ASSERT_TRUE(shell) << shell.error().message;
    ASSERT_TRUE((*shell)->sendBytes("echo shell-$((6*7)); exit\n"));
    std::string screen;
    (void)(*shell)->pump([&](std::string_view chunk, bool) { screen.append(chunk); });
    EXPECT_NE(screen.find("shell-42"), std::string::npos) << screen;
}

// A chain of two jumps, as stored records that each name their own jump
// host and as one free-text list; and a loop, refused before any dial.
TEST_F(JumpHostE2E, ChainsOfJumpHosts) {
    Server bastion = record(*bastion_, 1, "bastion", "");
    const std::string user = bastion.username;
    struct Case {
        const char* name;
        std::string innerJump;   // the second hop's own jump host
        std::string targetJump;  // the target's
    } cases[] = {
        {"stored records", "bastion", "inner"},
        {"free-text list, outermost first", "", user + "@" + bastion_->address() + "," + "inner"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Server inner = record(*inner_, 3, "inner", c.innerJump);
        Server target = record(*target_, 2, "target", c.targetJump);
        useDirectory({bastion, inner, target});
        auto hops = jumpChainFor(target);
        ASSERT_TRUE(hops) << hops.error().message;
        ASSERT_EQ(hops->size(), 2u);
        EXPECT_EQ(hops->at(0).networkAddress(), bastion_->address());
        EXPECT_EQ(hops->at(1).networkAddress(), inner_->address());

        auto out = runRemoteCommand(target, "echo chained");
        ASSERT_TRUE(out.ok()) << out.error().message;
        EXPECT_EQ(out.output, "chained\n");
        sharedBackgroundSSH().closeAll();
    }
    // Both sessions to the second hop crossed the first one.
    EXPECT_NE(inner_->log().find("Accepted password"), std::string::npos);

    Server loopA = record(*inner_, 3, "inner", "target");
    Server loopB = record(*target_, 2, "target", "inner");
    useDirectory({bastion, loopA, loopB});
    auto loop = runRemoteCommand(loopB, "true");
    ASSERT_FALSE(loop.ok());
    EXPECT_NE(loop.error().message.find("jump host loop: "), std::string::npos) << loop.error().message;
}

// A changed host key is refused on every hop, with the same rule as a
// direct connection; on the bastion the error names it.
TEST_F(JumpHostE2E, ChangedHostKeyOnAnyHopIsRefused) {
    Server bastion = record(*bastion_, 1, "bastion", "");
    Server target = record(*target_, 2, "target", "bastion");
    useDirectory({bastion, target});
    ASSERT_TRUE(runRemoteCommand(target, "true").ok()) << "first use records both keys";
    sharedBackgroundSSH().closeAll();

    struct Case {
        const char* name;
        SshTestServer* sshd;
        std::string mustName;
    } cases[] = {
        {"inner hop", target_.get(), "connect to " + target.userLabel() + ": host key"},
        {"bastion", bastion_.get(), "jump host " + bastion.username + "@" + bastion_->address() + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.sshd->restartWithNewHostKeys());
        auto out = runRemoteCommand(target, "true");
        ASSERT_FALSE(out.ok());
        EXPECT_TRUE(out.error().is(ErrorCode::HostKeyChanged)) << out.error().message;
        EXPECT_NE(out.error().message.find(c.mustName), std::string::npos) << out.error().message;
        sharedBackgroundSSH().closeAll();
    }
}

// A bastion that refuses connections fails at once, naming the hop; so
// does one that cannot reach the target.
TEST_F(JumpHostE2E, DeadBastionFailsFastNamingTheHop) {
    test::RefusingLoopbackPort dead;
    Server bastion = record(*bastion_, 1, "bastion", "");
    bastion.host = "127.0.0.1:" + std::to_string(dead.port());
    Server target = record(*target_, 2, "target", "bastion");
    useDirectory({bastion, target});
    auto t0 = std::chrono::steady_clock::now();
    auto out = runRemoteCommand(target, "true");
    auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(out.ok());
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_NE(out.error().message.find("jump host " + bastion.username + "@" + bastion.host +
                                       ": dial tcp " + bastion.host + ": connect: Connection refused"),
              std::string::npos)
        << out.error().message;

    Server live = record(*bastion_, 1, "bastion", "");
    Server unreachable = target;
    unreachable.host = "127.0.0.1:" + std::to_string(test::freeLoopbackPort());
    useDirectory({live, unreachable});
    out = runRemoteCommand(unreachable, "true");
    ASSERT_FALSE(out.ok());
    EXPECT_NE(out.error().message.find("jump host " + live.username + "@" + bastion_->address() +
                                       ": open channel to " + unreachable.host + ": "),
              std::string::npos)
        << out.error().message;
}

// The tunnel's threads belong to the connection: closing it, or the exit's
// cancel, ends them and the jump connections, leaving no thread behind.
TEST_F(JumpHostE2E, ClosingEndsTheTunnelThreads) {
    Server bastion = record(*bastion_, 1, "bastion", "");
    Server inner = record(*inner_, 3, "inner", "bastion");
    Server target = record(*target_, 2, "target", "inner");
    useDirectory({bastion, inner, target});
    const int before = threadCount();

    auto conn = dialSSHClient(target, false);
    ASSERT_TRUE(conn) << conn.error().message;
    EXPECT_EQ(threadCount(), before + 2) << "one copying thread per jump";
    (*conn)->close();
    EXPECT_EQ(threadCount(), before);
    conn->reset();

    auto again = dialSSHClient(target, false);
    ASSERT_TRUE(again) << again.error().message;
    auto channel = (*again)->openChannel();
    ASSERT_TRUE(channel);
    ASSERT_TRUE((*channel)->exec("sleep 30"));
    std::thread canceller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancelAllRemoteWork();
    });
    auto t0 = std::chrono::steady_clock::now();
    auto status = (*channel)->communicate("", [](std::string_view, bool) {});
    canceller.join();
    EXPECT_FALSE(status);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_TRUE((*again)->isClosed());
    channel->reset();
    again->reset();
    EXPECT_EQ(threadCount(), before);
    resumeRemoteWork();
}

// vexarinctl with this process's environment (home, data folder) and
// network namespace; standard output, and the exit status.
std::pair<int, std::string> vexarinctl(const std::string& args) {
    auto run = test::runCapturing(std::string(VX_VEXARINCTL) + " " + args + " 2>&1 </dev/null");
    return {run.status, run.out};
}

// The user's own OpenSSH config, imported, then used: an alias behind a
// jump host, reached by name from the command line. The config has an
// Include (with a glob, relative to ~/.ssh), a wildcard default and a
// ProxyJump naming another alias.
TEST_F(JumpHostE2E, ImportedAliasBehindAJumpHostRunsFromTheCommandLine) {
    namespace fs = std::filesystem;
    const std::string ssh = home_.sshDir();
    fs::create_directories(ssh + "/conf.d");
    // Imported records carry no secret: both hosts take root's key, which
    // is also the default key here.
    fs::copy_file(bastion_->dir() + "/root_key", ssh + "/id_ed25519");
    ::chmod((ssh + "/id_ed25519").c_str(), 0600);
    ASSERT_TRUE(target_->authorizeKey("root", test::readTextFile(bastion_->dir() + "/root_key.pub")));
    auto hp = [](const SshTestServer& s) { return s.address().substr(s.address().rfind(':') + 1); };
    std::ofstream(ssh + "/config") << "Include conf.d/*.conf\n"
                                      "Host *\n  User root\n  IdentityFile ~/.ssh/id_ed25519\n";
    std::ofstream(ssh + "/conf.d/lab.conf") << "Host gate\n  HostName " << far_.bastionAddress() << "\n  Port "
                                             << hp(*bastion_) << "\n"
                                             << "Host app\n  HostName 127.0.0.1\n  Port " << hp(*target_)
                                             << "\n  ProxyJump gate\n";

    auto [rc, out] = vexarinctl("servers import-ssh-config --dry-run");
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("would add app: root@127.0.0.1:" + hp(*target_) + " (jump host gate, key file " + ssh +
                       "/id_ed25519)"),
              std::string::npos)
        << out;
    std::tie(rc, out) = vexarinctl("servers list");
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out.find("gate"), std::string::npos) << "a dry run stores nothing";

    std::tie(rc, out) = vexarinctl("servers import-ssh-config");
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("added 2 of 2 hosts"), std::string::npos) << out;

    std::tie(rc, out) = vexarinctl("run app -- 'echo from-$(id -un); echo $SSH_CONNECTION'");
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("from-root\n127.0.0.1 "), std::string::npos) << out;

    std::tie(rc, out) = vexarinctl("servers import-ssh-config");
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("added 0 of 2 hosts"), std::string::npos) << "nothing twice: " << out;
}

}  // namespace
}  // namespace vx

// The whole test process moves into a network namespace of its own before
// anything starts, so the namespaces and links it makes never touch the
// machine's network, and nothing but the bastion can reach the targets.
int main(int argc, char** argv) {
    if (::unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0) {
        std::perror("unshare(CLONE_NEWNET)");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
