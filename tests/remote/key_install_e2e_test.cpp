// Key-login set-up end to end against a throw-away OpenSSH server that
// reads ~/.ssh/authorized_keys, as a real one does. The test user's ~/.ssh
// is moved aside for each test and put back afterwards.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/text.h"
#include "remote/client_config.h"
#include "remote/dial.h"
#include "remote/key_install.h"
#include "remote/keys.h"
#include "remote/pool.h"
#include "store/store.h"
#include "support/ssh_test_server.h"
#include "support/sshd_suite.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::SshTestServer;
using test::testUser;

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int countLines(const std::string& text, const std::string& line) {
    int n = 0;
    for (const auto& l : splitLines(text))
        if (l == line) ++n;
    return n;
}

mode_t modeOf(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

class KeyInstallE2E : public test::SshdSuite {
protected:
    // First value wins in sshd_config: the user's own file, as usual.
    static void SetUpTestSuite() { startServer({.extraConfig = {"AuthorizedKeysFile .ssh/authorized_keys"}}); }

    void SetUp() override {
        home_ = std::make_unique<test::TempHome>();
        const passwd* pw = ::getpwnam(testUser().name.c_str());
        ASSERT_NE(pw, nullptr) << "run scripts/setup-test-env.sh first";
        remoteSsh_ = std::string(pw->pw_dir) + "/.ssh";
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
        saved_ = remoteSsh_ + ".vx-test-saved";
        std::error_code ec;
        fs::remove_all(saved_, ec);
        if (fs::exists(remoteSsh_)) fs::rename(remoteSsh_, saved_);
    }
    void TearDown() override {
        sharedBackgroundSSH().closeAll();
        std::error_code ec;
        fs::remove_all(remoteSsh_, ec);
        if (fs::exists(saved_)) fs::rename(saved_, remoteSsh_);
        home_.reset();
    }

    Server userServer() { return server_->userServer(nextId_++); }
    std::string remoteKeys() const { return readFile(remoteSsh_ + "/authorized_keys"); }
    // Writes the remote file as the test user would have it.
    void writeRemoteKeys(const std::string& text) {
        fs::create_directories(remoteSsh_);
        std::ofstream(remoteSsh_ + "/authorized_keys") << text;
        ::chown(remoteSsh_.c_str(), uid_, gid_);
        ::chown((remoteSsh_ + "/authorized_keys").c_str(), uid_, gid_);
        ::chmod(remoteSsh_.c_str(), 0700);
        ::chmod((remoteSsh_ + "/authorized_keys").c_str(), 0600);
    }
    // A fresh ed25519 pair: (private key text, public key line).
    std::pair<std::string, std::string> makeKeyPair(const std::string& name) {
        const std::string path = home_->home() + "/" + name;
        auto r = test::runLocal("ssh-keygen -q -t ed25519 -N '' -C 'alice@laptop' -f " + shellQuote(path));
        EXPECT_TRUE(r) << r.error().what();
        return {readFile(path), trim(readFile(path + ".pub"))};
    }

    static inline int64_t nextId_ = 5000;
    std::unique_ptr<test::TempHome> home_;
    std::string remoteSsh_, saved_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

TEST_F(KeyInstallE2E, PasswordOnlyServerGetsThePerServerKey) {
    Server s = userServer();
    ASSERT_FALSE(fs::exists(remoteSsh_));
    ASSERT_FALSE(verifyKeyAuth(s));

    auto st = setupServerKey(s);
    ASSERT_TRUE(st) << st.error().what();

    auto pair = loadServerLocalKeyPair(s);
    ASSERT_TRUE(pair) << pair.error().what();
    EXPECT_NE(readFile(pair->privatePath).find("-----BEGIN RSA PRIVATE KEY-----"), std::string::npos);
    EXPECT_TRUE(startsWith(pair->authorizedKey, "ssh-rsa "));
    EXPECT_EQ(modeOf(remoteSsh_), 0700u);
    EXPECT_EQ(modeOf(remoteSsh_ + "/authorized_keys"), 0600u);
    EXPECT_EQ(countLines(remoteKeys(), pair->authorizedKey), 1);

    // Key login now works on its own, without the password.
    EXPECT_TRUE(verifyKeyAuthWithSigner(s, pair->signer));
    Server noPassword = s;
    noPassword.password.clear();
    EXPECT_TRUE(verifyKeyAuth(noPassword));
    // A server that already accepts the key needs no password, and the
    // key is not appended again.
    auto again = setupServerKey(noPassword);
    ASSERT_TRUE(again) << again.error().what();
    EXPECT_EQ(countLines(remoteKeys(), pair->authorizedKey), 1);
}

TEST_F(KeyInstallE2E, KeyAlreadyInTheFileIsNotAppendedTwice) {
    // The stored public key is in the remote file, but no local private key
    // matches it: the first probe fails, nothing is appended, the final
    // probe decides.
    auto [priv, pub] = makeKeyPair("orphan");
    auto key = normalizeAuthorizedKey(pub);
    ASSERT_TRUE(key);
    writeRemoteKeys(*key + "\n");
    Server s = userServer();
    s.publicKey = pub;
    auto st = setupServerKey(s);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().what(),
              "public key copied, but no matching private key is available locally for passwordless login");
    EXPECT_EQ(remoteKeys(), *key + "\n");
}

TEST_F(KeyInstallE2E, StoredPublicKeyWithOptionsAndCommentIsInstalledBare) {
    auto [priv, pub] = makeKeyPair("stored");
    Server s = userServer();
    s.publicKey = "no-pty,command=\"echo hi there\" " + pub;
    s.privateKey = priv;
    // The same key with options and a comment is another line (and one
    // sshd refuses from here): the bare key is added.
    const std::string restricted = "from=\"10.9.9.9\" " + pub;
    writeRemoteKeys(restricted + "\n");
    ASSERT_FALSE(verifyKeyAuth(s));
    auto st = setupServerKey(s);
    ASSERT_TRUE(st) << st.error().what();
    auto bare = normalizeAuthorizedKey(pub);
    ASSERT_TRUE(bare);
    EXPECT_EQ(remoteKeys(), restricted + "\n" + *bare + "\n");
    EXPECT_TRUE(verifyKeyAuth(s));
}

TEST_F(KeyInstallE2E, NoPasswordAndNoWorkingKeyWritesNothingRemotely) {
    Server s = userServer();
    s.password.clear();
    auto st = setupServerKey(s);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().what(), "password is required for initial key setup");
    EXPECT_FALSE(fs::exists(remoteSsh_));
}

TEST_F(KeyInstallE2E, WrongPasswordNamesTheServer) {
    Server s = userServer();
    s.password = "not the password";
    auto st = setupServerKey(s);
    ASSERT_FALSE(st);
    EXPECT_TRUE(startsWith(st.error().what(), "connect to " + s.userLabel() + ": ")) << st.error().what();
    EXPECT_FALSE(fs::exists(remoteSsh_));
}

TEST_F(KeyInstallE2E, InvalidStoredPublicKeyStopsBeforeConnecting) {
    Server s = userServer();
    s.publicKey = "ssh-ed25519 not-base64";
    auto st = setupServerKey(s);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().what(), "invalid public key: no key found");
}

TEST_F(KeyInstallE2E, ReadAndAppendOnAConnection) {
    Server s = userServer();
    auto cfg = clientConfigForServer(s, true);
    ASSERT_TRUE(cfg) << cfg.error().what();
    auto conn = dialWithConfig(s.networkAddress(), *cfg);
    ASSERT_TRUE(conn) << conn.error().what();
    auto empty = readRemoteAuthorizedKeys(**conn);
    ASSERT_TRUE(empty) << empty.error().what();
    EXPECT_EQ(*empty, "");
    ASSERT_TRUE(appendRemoteAuthorizedKey(**conn, "ssh-ed25519 AAAA"));
    ASSERT_TRUE(appendRemoteAuthorizedKey(**conn, "ssh-ed25519 BBBB"));
    auto both = readRemoteAuthorizedKeys(**conn);
    ASSERT_TRUE(both);
    EXPECT_EQ(*both, "ssh-ed25519 AAAA\nssh-ed25519 BBBB\n");
    (*conn)->close();
}

// The CLI runs the set-up and stores the outcome in the key flag.
TEST_F(KeyInstallE2E, CliSetupKeyStoresTheFlag) {
    const std::string db = home_->dataDir() + "/servers.db";
    int64_t id = 0;
    {
        fs::create_directories(home_->dataDir());
        auto store = Store::open(db, nullptr);
        ASSERT_TRUE(store) << store.error().what();
        Server t = userServer();
        auto added = (*store)->addServer("", "", "", t.host, t.username, t.password);
        ASSERT_TRUE(added) << added.error().what();
        id = added->id;
    }
    auto out = test::runLocal(std::string(VX_CTL_PATH) + " setup-key " + std::to_string(id) + " 2>&1");
    ASSERT_TRUE(out) << out.error().what();
    EXPECT_NE(out->find("key login ready for"), std::string::npos) << *out;
    auto store = Store::open(db, nullptr);
    ASSERT_TRUE(store);
    auto servers = (*store)->listServers();
    ASSERT_TRUE(servers);
    ASSERT_EQ(servers->size(), 1u);
    EXPECT_TRUE(servers->front().keyEnabled);

    auto status = test::runLocal(std::string(VX_CTL_PATH) + " status --json");
    ASSERT_TRUE(status) << status.error().what();
    EXPECT_NE(status->find("\"reachable\": true"), std::string::npos) << *status;
    EXPECT_NE(status->find("\"address\": \"127.0.0.1\""), std::string::npos) << *status;
}

}  // namespace
}  // namespace vx
