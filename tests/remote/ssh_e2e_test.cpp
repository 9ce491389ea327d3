// End-to-end tests against a throw-away OpenSSH server on loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/logger.h"
#include "common/text.h"
#include "remote/channel.h"
#include "remote/dial.h"
#include "remote/keys.h"
#include "remote/known_hosts.h"
#include "remote/pool.h"
#include "remote/runners.h"
#include "support/ssh_test_server.h"
#include "support/sshd_suite.h"
#include "sshd_log.h"

namespace vx {
namespace {

using test::SshTestServer;
using test::testUser;

// Established TCP connections this machine has open to `port` on loopback,
// counted on the client side (/proc/net/tcp: remote port, state 01).
int establishedClientsTo(int port) {
    // Matches on the remote port only. On loopback the server's end of the same connection is
    // listed as well, but with that port on its local side, so no connection counts twice.
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line);  // header
    int count = 0;
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const auto colon = remote.find(':');
        if (colon == std::string::npos || state != "01") continue;
        // The address field looks like 0100007F:1F90 with the port in hexadecimal, here 8080. The
        // comparison adds 1 or 0.
        count += std::stoi(remote.substr(colon + 1), nullptr, 16) == port;
    }
    return count;
}

// One sshd serves the whole suite, while each test gets a fresh home, and with it an empty
// known_hosts and log. Tests that kill, freeze or rekey a server start one of their own, so the
// shared one stays usable for the others.
class SshE2E : public test::SshdSuite {
protected:
    static void SetUpTestSuite() { startServer({.hostKeyTypes = {"ed25519", "rsa"}}); }
    void SetUp() override {
        home_ = std::make_unique<test::TempHome>();
        logPath_ = home_->home() + "/test.log";
        // The log goes to a file in the temporary home so that a test can search what was written.
        resetAppLoggerForTest(logPath_);
    }
    void TearDown() override {
        // The order matters: pooled connections are closed while the log still takes messages, and
        // the logger lets go of its file before the home that holds it is removed.
        sharedBackgroundSSH().closeAll();
        resetAppLoggerForTest("");
        home_.reset();
    }
    Server userServer() { return server_->userServer(nextId_++); }
    std::string knownHostsFile() { return home_->dataDir() + "/known_hosts"; }

    // Static, because gtest makes a new fixture object for each test. Counting on across tests
    // keeps two records from sharing an id.
    static inline int64_t nextId_ = 1000;
    std::unique_ptr<test::TempHome> home_;
    std::string logPath_;
};

}  // namespace

TEST_F(SshE2E, PasswordLoginRunsCommandAndNeverLogsThePassword) {
    Server s = userServer();
    auto r = runRemoteCommand(s, "id -un");
    ASSERT_TRUE(r.ok()) << r.error().what();
    EXPECT_EQ(r.output, testUser().name + "\n");
    std::string log = test::readTextFile(logPath_);
    EXPECT_NE(log.find("dialSSHClient: start server=" + s.userLabel() + " requirePassword=false address=" + s.networkAddress()),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("dialSSHClient: success server=" + s.userLabel()), std::string::npos);
    EXPECT_NE(log.find("known_hosts: trusting new host " + s.networkAddress() + " for " + s.userLabel()), std::string::npos);
    // The log is known to have content from the checks above, so not finding the password says
    // something.
    EXPECT_EQ(log.find(testUser().password), std::string::npos);
}

// Each way of logging in, one server record at a time, on its own server
// so that only the method under test can succeed.
TEST_F(SshE2E, EveryAuthenticationMethod) {
    enum Kind { StoredEd25519, StoredRsaPkcs1, StoredEd25519Pkcs8, PerServerKey, DefaultEd25519, DefaultRsa, Password, KbdInteractive };
    struct Case {
        const char* name;
        Kind kind;
        std::vector<std::string> extra;
    } cases[] = {
        {"stored ed25519 key text", StoredEd25519, {"PasswordAuthentication no", "KbdInteractiveAuthentication no"}},
        {"stored rsa pkcs1 key text", StoredRsaPkcs1, {"PasswordAuthentication no", "KbdInteractiveAuthentication no"}},
        {"stored ed25519 pkcs8 key text", StoredEd25519Pkcs8, {"PasswordAuthentication no", "KbdInteractiveAuthentication no"}},
        {"per-server rsa key file", PerServerKey, {"PasswordAuthentication no", "KbdInteractiveAuthentication no"}},
        {"default id_ed25519", DefaultEd25519, {"PasswordAuthentication no", "KbdInteractiveAuthentication no"}},
        {"default id_rsa", DefaultRsa, {"PasswordAuthentication no", "KbdInteractiveAuthentication no"}},
        {"password only", Password, {"KbdInteractiveAuthentication no"}},
        {"keyboard-interactive only", KbdInteractive, {"PasswordAuthentication no"}},
    };
    // Each round has its own home and server. Otherwise a default key made for one case could log
    // in the next and hide a broken method.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        auto srv = SshTestServer::start({.extraConfig = c.extra});
        ASSERT_TRUE(srv) << srv.error().what();
        Server s = (*srv)->userServer(nextId_++);
        std::string keyDir = home.home() + "/made";
        std::filesystem::create_directories(keyDir);
        std::filesystem::create_directories(home.sshDir());
        // The command is a format string with one %s for the key's path. The public half is taken
        // through the product's own key loader, so a format it cannot read fails here, before the
        // login is tried.
        auto makeKey = [&](const std::string& cmd, const std::string& path) {
            ASSERT_TRUE(test::runLocal(strprintf(cmd.c_str(), path.c_str())));
            auto pair = loadKeyPairFromPrivateKey(path);
            ASSERT_TRUE(pair) << pair.error().what();
            ASSERT_TRUE((*srv)->authorizeKey(testUser().name, pair->authorizedKey));
        };
        // The key cases must not have a password to fall back on.
        if (c.kind != Password && c.kind != KbdInteractive) s.password.clear();
        switch (c.kind) {
        // The key file lies outside the .ssh directory and only its text is put into the record,
        // so the login cannot have come from a default key file.
        case StoredEd25519:
            makeKey("ssh-keygen -q -t ed25519 -N '' -f %s", keyDir + "/k");
            s.privateKey = test::readTextFile(keyDir + "/k");
            break;
        // With -m PEM, ssh-keygen writes an RSA key in the older PKCS#1 form instead of OpenSSH's
        // own format.
        case StoredRsaPkcs1:
            makeKey("ssh-keygen -q -t rsa -b 3072 -m PEM -N '' -f %s", keyDir + "/k");
            s.privateKey = test::readTextFile(keyDir + "/k");
            break;
        // openssl genpkey writes PKCS#8, the third private key format the loader has to read.
        case StoredEd25519Pkcs8:
            makeKey("openssl genpkey -algorithm ed25519 -out %s", keyDir + "/k");
            s.privateKey = test::readTextFile(keyDir + "/k");
            break;
        // The record itself is not given the key. The command below has to find the pair that was
        // made for this server.
        case PerServerKey: {
            auto pair = ensureServerLocalKeyPair(s);
            ASSERT_TRUE(pair) << pair.error().what();
            ASSERT_TRUE((*srv)->authorizeKey(testUser().name, pair->authorizedKey));
            break;
        }
        // Nothing in the record points to these keys; they are found by their usual file names in
        // the .ssh directory.
        case DefaultEd25519: makeKey("ssh-keygen -q -t ed25519 -N '' -f %s", home.sshDir() + "/id_ed25519"); break;
        case DefaultRsa: makeKey("ssh-keygen -q -t rsa -b 3072 -N '' -f %s", home.sshDir() + "/id_rsa"); break;
        case Password:
        case KbdInteractive: break;
        }
        auto r = runRemoteCommand(s, "id -un");
        ASSERT_TRUE(r.ok()) << r.error().what() << "\n" << (*srv)->log();
        EXPECT_EQ(r.output, testUser().name + "\n");
        // A successful command does not tell which method let it in, so the server's own log is
        // asked.
        const char* accepted = c.kind == Password         ? "Accepted password"
                               : c.kind == KbdInteractive ? "Accepted keyboard-interactive"
                                                          : "Accepted publickey";
        EXPECT_NE((*srv)->log().find(accepted), std::string::npos);
        // The pool outlives this round, whereas the server and home are destroyed at its end.
        sharedBackgroundSSH().closeAll();
    }
}

TEST_F(SshE2E, WrongPasswordAndNoAuthentication) {
    Server s = userServer();
    s.password = "not the password";
    auto r = runRemoteCommand(s, "true");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(startsWith(r.error().what(), "connect to " + s.userLabel() + ": ")) << r.error().what();
    EXPECT_TRUE(r.error().is(ErrorCode::Auth)) << r.error().what();

    s.password.clear();
    r = runRemoteCommand(s, "true");
    ASSERT_FALSE(r.ok());
    // The whole text is compared: unlike the refused password above, having nothing to log in with
    // is reported without the "connect to" prefix.
    EXPECT_EQ(r.error().what(), "no usable SSH authentication is available");
}

TEST_F(SshE2E, TrustOnFirstUseThenChangedKeyRefusedEveryTime) {
    auto srv = SshTestServer::start();
    ASSERT_TRUE(srv) << srv.error().what();
    Server s = (*srv)->userServer(nextId_++);
    ASSERT_TRUE(runRemoteCommand(s, "true").ok());
    std::string recorded = test::readTextFile(knownHostsFile());
    auto hostPub = splitOn(trim(test::readTextFile((*srv)->dir() + "/host_ed25519.pub")), ' ');
    // A port other than 22 puts the host in brackets. Type and key are the first two words of the
    // public key file; its trailing comment is not recorded.
    EXPECT_EQ(recorded, strprintf("[127.0.0.1]:%d ", (*srv)->port()) + hostPub[0] + " " + hostPub[1] + "\n");

    // A pooled connection has already passed the host key check, so it must go before a new key
    // can be noticed.
    sharedBackgroundSSH().closeAll();
    ASSERT_TRUE((*srv)->restartWithNewHostKeys());
    s.host = (*srv)->address();
    // The second attempt shows that the refusal did not record the new key. If it had, this one
    // would succeed, and the file would differ from the copy compared at the end.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto r = runRemoteCommand(s, "true");
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.error().is(ErrorCode::HostKeyChanged)) << r.error().what();
        EXPECT_NE(r.error().what().find("has changed"), std::string::npos) << r.error().what();
        EXPECT_NE(r.error().what().find(knownHostsFile() + " line 1"), std::string::npos) << r.error().what();
    }
    EXPECT_EQ(test::readTextFile(knownHostsFile()), recorded);
}

// A file that OpenSSH's own ssh wrote, hashed, is honoured and left alone;
// a revoked marker for the key refuses the host.
TEST_F(SshE2E, KnownHostsWrittenByOpenSSH) {
    std::string kh = knownHostsFile();
    std::filesystem::create_directories(home_->dataDir());
    std::string keyPath = home_->home() + "/rootkey";
    std::ofstream(keyPath) << server_->rootPrivateKey();
    // ssh refuses to use a private key file that others can read.
    std::filesystem::permissions(keyPath, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The hashed form hides the host name, so an entry starts with |1| and can only be matched by
    // hashing the address again. The file gets just the ed25519 key although the server has an RSA
    // one too.
    auto ssh = test::runLocal(strprintf(
        "ssh -F none -o BatchMode=yes -o StrictHostKeyChecking=accept-new -o HashKnownHosts=yes "
        "-o UserKnownHostsFile=%s -o HostKeyAlgorithms=ssh-ed25519 -i %s -p %d root@127.0.0.1 true 2>&1",
        kh.c_str(), keyPath.c_str(), server_->port()));
    ASSERT_TRUE(ssh) << ssh.error().what();
    std::string written = test::readTextFile(kh);
    ASSERT_TRUE(startsWith(written, "|1|")) << written;

    Server root = server_->rootServer(nextId_++);
    auto r = runRemoteCommand(root, "id -u");
    ASSERT_TRUE(r.ok()) << r.error().what();
    EXPECT_EQ(r.output, "0\n");
    // An unchanged file means the hashed entry was recognised; a host taken for unknown would have
    // been added.
    EXPECT_EQ(test::readTextFile(kh), written);

    sharedBackgroundSSH().closeAll();
    auto hostPub = trim(test::readTextFile(server_->dir() + "/host_ed25519.pub"));
    // Appended after the good entry, which stays in the file. The revocation must win although an
    // earlier line still matches the host.
    std::ofstream(kh, std::ios::app) << "@revoked * " << hostPub << "\n";
    r = runRemoteCommand(root, "id -u");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is(ErrorCode::HostKeyRevoked)) << r.error().what();
}

TEST_F(SshE2E, ElevationWithMetacharacterPasswordRunsOnlyTheScript) {
    // Files left by an earlier run would fail the checks further down, so both are removed first.
    std::filesystem::remove("/tmp/vx-pwned");
    std::filesystem::remove("/tmp/vx-pwned2");
    Server s = userServer();
    auto r = runRemoteElevatedScript(s, "id -u\necho \"ran as $(id -un)\"\n");
    ASSERT_TRUE(r.ok()) << r.error().what() << "\n" << r.output;
    // Compared in full, so a sudo prompt or a piece of the password in the output would fail the
    // test as well.
    EXPECT_EQ(r.output, "0\nran as root\n");

    std::string chunks;
    std::mutex mu;
    auto st = runRemoteElevatedScriptStream(s, "id -un\n", [&](std::string_view c) {
        std::lock_guard lock(mu);
        chunks += c;
    });
    ASSERT_TRUE(st) << st.error().what();
    EXPECT_EQ(chunks, "root\n");
    EXPECT_FALSE(std::filesystem::exists("/tmp/vx-pwned"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/vx-pwned2"));

    // A wrong password is sudo's complaint and a failed command, not a hang.
    s.password = "wrong";
    r = runRemoteElevatedScript(s, "id -u\n");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(startsWith(r.error().what(), "remote command failed: ")) << r.error().what();
}

TEST_F(SshE2E, FailingScriptOutputEndsTheError) {
    Server s = userServer();
    // The doubled backslashes leave \n for the remote printf to turn into line ends. The output is
    // returned with its blank last line, while the error text ends without it.
    auto r = runRemoteScript(s, "printf 'line one\\nthe real problem\\n\\n'\nexit 3\n");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.output, "line one\nthe real problem\n\n");
    EXPECT_EQ(r.error().what(), "remote command failed: process exited with status 3: line one\nthe real problem");
    r = runRemoteScript(s, "exit 4\n");
    ASSERT_FALSE(r.ok());
    // Without output there is nothing to append, so the message ends after the status.
    EXPECT_EQ(r.error().what(), "remote command failed: process exited with status 4");
    // Input reaches the command; both streams are collected.
    r = runRemoteCommandWithInput(s, "cat; echo err >&2", "from stdin");
    ASSERT_TRUE(r.ok()) << r.error().what();
    EXPECT_NE(r.output.find("from stdin"), std::string::npos);
    EXPECT_NE(r.output.find("err\n"), std::string::npos);
}

TEST_F(SshE2E, StreamingDeliversBoundedChunksBeforeReturn) {
    Server s = userServer();
    std::mutex mu;
    std::vector<size_t> sizes;
    std::string all;
    auto st = runRemoteScriptStream(s, "head -c 10000 /dev/zero | tr '\\0' x\n", [&](std::string_view c) {
        std::lock_guard lock(mu);
        sizes.push_back(c.size());
        all += c;
    });
    ASSERT_TRUE(st) << st.error().what();
    EXPECT_EQ(all, std::string(10000, 'x'));
    // With at most 4096 bytes a piece, 10000 bytes need at least three calls: two full ones and
    // 1808 bytes.
    EXPECT_GE(sizes.size(), 3u);
    for (size_t n : sizes) EXPECT_LE(n, 4096u);

    std::string both;
    // The script is the standard input of sh. The streaming form's error gives the status only,
    // since the output has already gone to the callback; runRemoteScript adds the output to its
    // message.
    st = runRemoteCommandStream(s, "sh", "echo out; echo err >&2; sleep 0.1; echo out2; exit 5\n", [&](std::string_view c) {
        std::lock_guard lock(mu);
        both += c;
    });
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().what(), "remote command failed: process exited with status 5");
    for (const char* want : {"out\n", "err\n", "out2\n"}) EXPECT_NE(both.find(want), std::string::npos) << want;

    // A large input is written fully while output is read.
    std::string big(300000, 'y');
    size_t got = 0;
    st = runRemoteCommandStream(s, "wc -c", big, [&](std::string_view c) {
        std::lock_guard lock(mu);
        // wc prints one number at the end, so the value is set and not added up. It equals the
        // input's size only if the whole input was written before its end was signalled.
        got = std::stoul(std::string(c));
    });
    ASSERT_TRUE(st) << st.error().what();
    EXPECT_EQ(got, big.size());
}

TEST_F(SshE2E, SixteenThreadsShareOnePooledClient) {
    Server s = userServer();
    ASSERT_TRUE(runRemoteCommand(s, "true").ok());
    // Holding this reference also keeps the object alive, so a new client cannot turn up at the
    // same address and pass the comparison at the end.
    auto before = sharedBackgroundSSH().get(s);
    ASSERT_TRUE(before);
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes to its own element and no lock is needed.
    std::vector<RemoteOutput> results(16);
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&, i] { results[i] = runRemoteScript(s, strprintf("sleep 0.2\necho run-%d\n", i)); });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(results[i].ok()) << i << ": " << results[i].error().what();
        EXPECT_EQ(results[i].output, strprintf("run-%d\n", i));
    }
    auto after = sharedBackgroundSSH().get(s);
    ASSERT_TRUE(after);
    EXPECT_EQ(before->get(), after->get());  // no run had to redial
}

// OpenSSH allows ten sessions per connection by default. Runs that left their channel open would
// reach that limit well before the thirtieth.
TEST_F(SshE2E, ManySequentialRunsOnOneClient) {
    Server s = userServer();
    for (int i = 0; i < 30; ++i) {
        auto r = runRemoteCommand(s, "echo " + std::to_string(i));
        ASSERT_TRUE(r.ok()) << i << ": " << r.error().what();
        ASSERT_EQ(r.output, std::to_string(i) + "\n");
    }
}

TEST_F(SshE2E, RacingGetsKeepOneClient) {
    Server s = userServer();
    // The server is shared with other tests, so connections and logins are compared with the
    // counts from before and not with fixed numbers.
    const int open = establishedClientsTo(server_->port());  // earlier tests' pooled clients
    const size_t logins = test::acceptedLogins(*server_).size();
    std::vector<std::thread> threads;
    std::vector<std::shared_ptr<SshConnection>> got(4);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            auto c = sharedBackgroundSSH().get(s);
            // A failed get leaves the slot null, which the check after the join reports.
            if (c) got[i] = *c;
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(got[i]);
        EXPECT_EQ(got[i].get(), got[0].get());
    }
    EXPECT_FALSE(got[0]->isClosed());
    ASSERT_TRUE(runRemoteCommand(s, "true").ok());
    // The callers shared one dial: the server saw one login, and only
    // that connection is open to it.
    EXPECT_EQ(test::acceptedLogins(*server_).size(), logins + 1);
    // Needed beside the login count: that one also shows a second client that was dialled and
    // closed again, this one shows a client that was left open.
    EXPECT_EQ(establishedClientsTo(server_->port()), open + 1);
}

TEST_F(SshE2E, KilledPooledConnectionIsReplacedByTheRetry) {
    auto srv = SshTestServer::start();
    ASSERT_TRUE(srv) << srv.error().what();
    Server s = (*srv)->userServer(nextId_++);
    ASSERT_TRUE(runRemoteCommand(s, "true").ok());
    // Kept until the comparison below, so that the replacement cannot be given the same address.
    auto first = sharedBackgroundSSH().get(s);
    ASSERT_TRUE(first);
    (*srv)->killConnections();
    // The caller sees no error: the broken client is noticed, replaced and the command run again
    // inside this call.
    auto r = runRemoteCommand(s, "echo again");
    ASSERT_TRUE(r.ok()) << r.error().what();
    EXPECT_EQ(r.output, "again\n");
    auto second = sharedBackgroundSSH().get(s);
    ASSERT_TRUE(second);
    EXPECT_NE(first->get(), second->get());

    // The connection check reports the broken client once, then recovers.
    (*srv)->killConnections();
    auto check = checkServerConnection(s);
    ASSERT_FALSE(check) << "the check used the killed connection and did not notice";
    // The check itself does not try again, but its error is of the kind that callers may retry.
    EXPECT_TRUE(isRetryableSSHError(check.error())) << check.error().what();
    EXPECT_TRUE(checkServerConnection(s));
}

// Tasks that failed on the same pooled client each invalidate it; a late
// one must not close the replacement another task is running on, or that
// command breaks and runs again.
TEST_F(SshE2E, InvalidatingAFailedClientSparesItsReplacement) {
    Server s = userServer();
    auto& pool = sharedBackgroundSSH();
    auto failed = pool.get(s);
    ASSERT_TRUE(failed);
    // Given a client, invalidate drops the server's entry only if it still holds that client. The
    // form without one drops whatever is pooled.
    pool.invalidate(s, *failed);
    EXPECT_TRUE((*failed)->isClosed());
    auto fresh = pool.get(s);
    ASSERT_TRUE(fresh);
    ASSERT_NE(fresh->get(), failed->get());

    // The script appends one line per run, so a command that was broken off and repeated can be
    // told by a second line.
    std::string mark = "/tmp/vx-pool-runs-" + std::to_string(::getpid());
    std::filesystem::remove(mark);
    std::thread running([&] {
        auto r = runRemoteScript(s, "sleep 1\necho run >> " + mark + "\n");
        EXPECT_TRUE(r.ok()) << r.error().what();
    });
    // Puts the late call inside the script's one second of sleep, while the replacement is in use.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pool.invalidate(s, *failed);  // the late task
    running.join();
    EXPECT_FALSE((*fresh)->isClosed());
    EXPECT_EQ(test::readTextFile(mark), "run\n");
    std::filesystem::remove(mark);
    auto again = pool.get(s);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get(), fresh->get());
}

// A dial that was under way while the server's record was edited or
// deleted gives a client nobody may use: it is closed, not pooled.
TEST_F(SshE2E, ClientDialledForAnEditedRecordIsNotPooled) {
    Server s = userServer();
    auto& pool = sharedBackgroundSSH();
    // Ends the editor thread's loop once the get has returned. It is atomic because both threads
    // touch it.
    std::atomic<bool> dialling{true};
    std::thread editor([&] {
        while (dialling) {
            pool.invalidate(s);  // what the server dialog does on save
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    auto got = pool.get(s);
    // The editor must be stopped and joined before the next get, or that dial would be refused for
    // the same reason.
    dialling = false;
    editor.join();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().what(), "the server's settings changed while connecting to " + s.userLabel());
    // Nothing was pooled: the next get dials a client of its own.
    auto next = pool.get(s);
    ASSERT_TRUE(next) << next.error().what();
    EXPECT_FALSE((*next)->isClosed());
}

// How a command waiting on the pooled connection to `s` ended when its
// peer was broken by `breakPeer` (called once the command had printed),
// and how long after the break that took.
struct BrokenPeerWait {
    // Holds the exit status of the command or the error that ended the wait, including an error
    // from the steps before it.
    Result<int> waited = 0;
    double seconds = 0;
    // Kept so that the caller can check that the lost connection was marked closed.
    std::shared_ptr<SshConnection> conn;
};

BrokenPeerWait waitThroughBrokenPeer(const Server& s, const std::function<void()>& breakPeer) {
    BrokenPeerWait out;
    auto conn = sharedBackgroundSSH().get(s);
    // The comma expression stores the error and then returns the whole record, so a failed set-up
    // reaches the caller the same way as a lost connection.
    if (!conn) return out.waited = std::unexpected(conn.error()), out;
    out.conn = *conn;
    auto channel = out.conn->openChannel();
    if (!channel) return out.waited = std::unexpected(channel.error()), out;
    // The printed word tells that the command is running. The sleep is much longer than the 45 s
    // limit, so the command cannot end by itself and be mistaken for a noticed break.
    if (auto ran = (*channel)->exec("echo started; sleep 300"); !ran) return out.waited = std::unexpected(ran.error()), out;
    std::atomic<bool> started{false};
    std::chrono::steady_clock::time_point brokenAt, noticedAt;
    // The wait blocks, so it needs a thread of its own while this one breaks the peer. The results
    // it writes are read only after the join.
    std::thread waiter([&] {
        out.waited = (*channel)->communicate("", [&](std::string_view, bool) { started = true; });
        noticedAt = std::chrono::steady_clock::now();
    });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    breakPeer();
    // Taken after breakPeer returns, so the time needed to run that step is not counted as time to
    // notice.
    brokenAt = std::chrono::steady_clock::now();
    waiter.join();
    out.seconds = std::chrono::duration<double>(noticedAt - brokenAt).count();
    return out;
}

// Returns nothing because gtest's ASSERT macros leave the function with a plain return.
void expectConnectionLost(const BrokenPeerWait& broken) {
    ASSERT_FALSE(broken.waited);
    EXPECT_TRUE(broken.waited.error().is(ErrorCode::ConnectionLost)) << broken.waited.error().what();
    EXPECT_TRUE(startsWith(broken.waited.error().what(), "connection lost")) << broken.waited.error().what();
    EXPECT_LT(broken.seconds, 45.0);
    EXPECT_TRUE(broken.conn->isClosed());
}

void expectNextCommandRedials(const Server& s) {
    auto again = runRemoteCommand(s, "echo again");
    ASSERT_TRUE(again.ok()) << again.error().what();
    EXPECT_EQ(again.output, "again\n");
    EXPECT_TRUE(checkServerConnection(s));
}

// A peer that stops answering while its socket stays open (SIGSTOP on the
// sshd serving the pooled connection): a command waiting on it fails with
// "connection lost" within 45 s, and the next command dials anew.
TEST_F(SshE2E, FrozenPeerIsNoticedAndTheNextCommandRedials) {
    auto srv = SshTestServer::start();
    ASSERT_TRUE(srv) << srv.error().what();
    Server s = (*srv)->userServer(nextId_++);
    auto broken = waitThroughBrokenPeer(s, [&] { (*srv)->freezeConnections(); });
    RecordProperty("frozen_peer_detect_seconds", strprintf("%.1f", broken.seconds));
    std::printf("frozen peer noticed after %.1f s\n", broken.seconds);
    expectConnectionLost(broken);
    // Done while the old peer is still frozen, so an answer can only come from a newly dialled
    // connection and not from the old one waking up.
    expectNextCommandRedials(s);
    (*srv)->thawConnections();
}

// Enters a network namespace made by wan-link, for the calling thread
// and the sockets and processes it makes from now on.
bool enterNetns(const std::string& name) {
    // The ip tool keeps a handle for each named namespace under this directory. O_CLOEXEC keeps
    // the descriptor out of processes started later; the thread stays in the namespace after it is
    // closed.
    int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return ok;
}

// Two network namespaces joined by one link (wan-link), removed again when
// the object goes, also after a failed assertion.
struct WanLink {
    std::string tool = VX_WAN_LINK;
    // The process id keeps test runs on the same machine from using each other's link.
    std::string name = "vxcut" + std::to_string(::getpid());
    std::string serverIp;
    bool up = false;
    Status bringUp() {
        auto out = test::runLocal("'" + tool + "' up " + name + " 0 2>&1");
        if (!out) return fail(out.error().what());
        // Set before the output is read, so that the destructor removes the link even if the
        // address turns out to be missing.
        up = true;
        // The tool prints NAME=value lines; 14 is the length of "WAN_SERVER_IP=", so the rest of
        // the line is the address.
        for (const auto& line : splitLines(*out))
            if (startsWith(line, "WAN_SERVER_IP=")) serverIp = line.substr(14);
        if (serverIp.empty()) return fail("wan-link printed no WAN_SERVER_IP: " + *out);
        return {};
    }
    Status setServerSide(const char* state) {
        auto r = test::runLocal("ip netns exec " + name + "-s ip link set wan0 " + state + " 2>&1");
        if (!r) return fail(r.error().what());
        return {};
    }
    ~WanLink() {
        if (up) (void)test::runLocal("'" + tool + "' down " + name + " >/dev/null 2>&1");
    }
};

// A link cut between client and server (the server's side of a link in a
// network namespace goes down: nothing is answered, nothing is refused):
// a command waiting on the pooled connection fails with "connection lost"
// within 45 s, and once the link is back the next command dials anew.
TEST_F(SshE2E, CutLinkIsNoticedAndTheNextCommandRedials) {
    ASSERT_TRUE(std::filesystem::exists(VX_WAN_LINK)) << "wan-link is missing: " << VX_WAN_LINK;
    // Lives outside the thread, so it is removed only after the thread has been joined and the
    // sshd in it stopped.
    WanLink link;
    auto up = link.bringUp();
    ASSERT_TRUE(up) << up.error().what();
    // Everything runs in a thread of its own that enters the namespaces:
    // sshd is started from the server namespace, the client's sockets are
    // made in the client namespace. The thread's end leaves them, and the
    // sshd is stopped before the link is removed.
    std::thread inNamespaces([&] {
        ASSERT_TRUE(enterNetns(link.name + "-s"));
        auto srv = SshTestServer::start({.extraConfig = {"ListenAddress " + link.serverIp}});
        ASSERT_TRUE(srv) << srv.error().what();
        // The sshd already running stays in the namespace it was started from. This thread moves
        // on, so the sockets it makes from here have to cross the link.
        ASSERT_TRUE(enterNetns(link.name + "-c"));
        Server s = (*srv)->userServer(nextId_++);
        // Each namespace has its own loopback, so the server must be reached by its address on the
        // link.
        s.host = link.serverIp + ":" + std::to_string((*srv)->port());
        // The callback only stores the outcome. Leaving the test from inside it would leave the
        // waiting thread behind, so it is checked after the wait is over.
        Status cut;
        auto broken = waitThroughBrokenPeer(s, [&] {
            cut = link.setServerSide("down");
            if (!cut) (*srv)->killConnections();  // let the waiter end
        });
        ASSERT_TRUE(cut) << cut.error().what();
        RecordProperty("cut_link_detect_seconds", strprintf("%.1f", broken.seconds));
        std::printf("cut link noticed after %.1f s\n", broken.seconds);
        // The link goes up again before the checks, but whether that worked is looked at only
        // before the redial, which is the first step to need it.
        auto restored = link.setServerSide("up");
        expectConnectionLost(broken);
        ASSERT_TRUE(restored) << restored.error().what();
        expectNextCommandRedials(s);
        sharedBackgroundSSH().closeAll();
    });
    inNamespaces.join();
}

// A command that stays silent longer than the keepalive takes to give up
// on a peer still runs to its end: the live peer answers the keepalives.
TEST_F(SshE2E, SilentCommandOutlivesTheKeepalive) {
    Server s = userServer();
    // Worked out from the connection's own limits, so the command still outlasts them by five
    // seconds if they are changed.
    auto secs = SshConnection::kKeepaliveAfter + SshConnection::kKeepaliveAnswer + std::chrono::seconds(5);
    auto r = runRemoteCommand(s, "sleep " + std::to_string(secs.count()) + "; echo done");
    ASSERT_TRUE(r.ok()) << r.error().what();
    EXPECT_EQ(r.output, "done\n");
}

TEST_F(SshE2E, MoreChannelsThanMaxSessionsAreQueued) {
    Server s = userServer();
    // Opened beforehand, so the threads find a client in the pool and compete for sessions on it.
    auto conn = sharedBackgroundSSH().get(s);
    ASSERT_TRUE(conn) << conn.error().what();
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    // More than the ten sessions OpenSSH grants a connection by default. Those over the limit have
    // to wait for a free one and still succeed.
    for (int i = 0; i < 14; ++i)
        threads.emplace_back([&] {
            if (runRemoteCommand(s, "sleep 0.3").ok()) ++ok;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 14);
}

TEST_F(SshE2E, UnreachableFailsFastAndHostnameIsEmpty) {
    Server s = userServer();
    // A refused connection is answered at once, so the two second bound checks that the failure is
    // not held up by a timeout or repeated attempts.
    const test::RefusingLoopbackPort refusing;
    s.host = strprintf("127.0.0.1:%d", refusing.port());
    auto t0 = std::chrono::steady_clock::now();
    auto r = runRemoteCommand(s, "true");
    auto elapsed = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(startsWith(r.error().what(), "connect to " + s.userLabel() + ": dial tcp " + s.host)) << r.error().what();
    EXPECT_LT(elapsed, std::chrono::seconds(2));
    EXPECT_EQ(fetchRemoteHostname(s), "");
    EXPECT_FALSE(checkServerConnection(s));

    Server good = userServer();
    auto local = test::runLocal("hostname");
    ASSERT_TRUE(local);
    // The test server runs on this machine, so its host name is the local one. The local command's
    // output ends in a newline, which the fetched name does not have.
    EXPECT_EQ(fetchRemoteHostname(good), trim(*local));
}

// A peer that accepts TCP and never speaks SSH is given up on.
TEST_F(SshE2E, SilentPeerHitsTheHandshakeDeadline) {
    // Listens but never accepts. The kernel completes the TCP connection anyway, so the dial gets
    // as far as waiting for a greeting that does not come.
    int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(lfd, 4), 0);
    ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
    ClientConfig cfg;
    cfg.user = "nobody";
    cfg.password = "x";
    cfg.hostKeyCheck = [](const std::string&, const std::string&, const PublicKeyText&) -> Status { return {}; };
    cfg.handshakeTimeout = std::chrono::milliseconds(400);
    // The count includes the descriptor opened to read the directory. That one is there at each
    // count, so it cancels out when two are compared.
    auto openFds = [] { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); };
    auto fdsBefore = openFds();
    auto t0 = std::chrono::steady_clock::now();
    auto conn = dialWithConfig(strprintf("127.0.0.1:%d", ntohs(a.sin_port)), cfg);
    auto elapsed = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(conn);
    EXPECT_TRUE(conn.error().is(ErrorCode::Timeout)) << conn.error().what();
    EXPECT_LT(elapsed, std::chrono::seconds(3));
    // Three more failures, so that a socket left open by the dial would show clearly in the count.
    for (int i = 0; i < 3; ++i) (void)dialWithConfig(strprintf("127.0.0.1:%d", ntohs(a.sin_port)), cfg);
    EXPECT_EQ(openFds(), fdsBefore);  // the failed dial's socket is closed
    ::close(lfd);
}

TEST_F(SshE2E, ClosingFromAnotherThreadEndsARunningCommand) {
    Server s = userServer();
    auto conn = sharedBackgroundSSH().get(s);
    ASSERT_TRUE(conn);
    auto channel = (*conn)->openChannel();
    ASSERT_TRUE(channel);
    ASSERT_TRUE((*channel)->exec("sleep 30"));
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sharedBackgroundSSH().invalidate(s);
    });
    // Blocks here until the closer thread drops the connection after 300 ms. The remote sleep
    // lasts 30 s, so an early return must come from the close.
    auto rc = (*channel)->communicate("", nullptr);
    closer.join();
    ASSERT_FALSE(rc);
    EXPECT_TRUE(isRetryableSSHError(rc.error())) << rc.error().what();
}

// Closed and dropped connections give their sockets back (libssh does not
// close a socket it was handed).
TEST_F(SshE2E, ConnectionsLeaveNoDescriptorsBehind) {
    auto openFds = [] { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); };
    Server s = userServer();
    // One full round before the first count, so that descriptors opened once and kept are not
    // mistaken for a leak.
    ASSERT_TRUE(runRemoteCommand(s, "true").ok());
    sharedBackgroundSSH().closeAll();
    auto before = openFds();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(runRemoteCommand(s, "true").ok());
        sharedBackgroundSSH().closeAll();
    }
    EXPECT_EQ(openFds(), before);
    for (int i = 0; i < 3; ++i) {
        // Dialled directly and so not in the pool: the connection ends when c goes out of scope,
        // which has to close the socket just as closeAll does.
        auto c = dialSSHClient(s, false);
        ASSERT_TRUE(c);
    }
    EXPECT_EQ(openFds(), before);
}

}  // namespace vx
