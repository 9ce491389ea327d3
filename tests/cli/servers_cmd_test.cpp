// vexarinctl servers, run as the built program with a private data folder.
// Without VEXARIN_KEYRING=session the program gets no session bus, so it
// uses the key file; ctest also runs the key ring case through
// tests/store/keyring-env.sh.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "store/file_data_key.h"
#include "store/secret_box.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "store/temp_dir.h"

extern char** environ;

namespace vx {
namespace {

struct CtlRun {
    int rc = -1;
    std::string out, err;
};

bool keyRingSession() {
    const char* m = std::getenv("VEXARIN_KEYRING");
    return m && std::string(m) == "session";
}

class ServersCli : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(tmp.file("run"));
        std::filesystem::permissions(tmp.file("run"), std::filesystem::perms::owner_all);
    }

    std::string dataDir() const { return tmp.file("cfg/tarnvelle"); }

    // Runs vexarinctl with `args`, `input` on standard input.
    CtlRun ctl(std::vector<std::string> args, const std::string& input = "") {
        std::ofstream(tmp.file("stdin")) << input;
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + tmp.path(),
                                        "XDG_CONFIG_HOME=" + tmp.file("cfg")};
        if (keyRingSession()) {
            for (const char* v : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "XDG_DATA_HOME"})
                if (const char* x = std::getenv(v)) env.push_back(std::string(v) + "=" + x);
        } else {
            env.push_back("XDG_RUNTIME_DIR=" + tmp.file("run"));  // no bus socket in there
        }
        args.insert(args.begin(), VEXARINCTL_PATH);
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, tmp.file("stdin").c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, tmp.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, tmp.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        CtlRun r;
        if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        }
        posix_spawn_file_actions_destroy(&fa);
        r.out = test::readBytes(tmp.file("stdout"));
        r.err = test::readBytes(tmp.file("stderr"));
        return r;
    }

    // The stored servers as the program's own store sees them.
    std::vector<Server> stored() {
        auto store = Store::open(dataDir() + "/servers.db",
                                 std::make_shared<FileDataKeyProvider>(dataDir() + "/secrets.key"));
        EXPECT_TRUE(store);
        return store ? (*store)->listServers().value_or(std::vector<Server>{}) : std::vector<Server>{};
    }

    // The stored form of a server's password.
    std::string rawPassword(int64_t id) {
        auto db = sql::Database::open(dataDir() + "/servers.db");
        auto st = db->prepare("SELECT password FROM servers WHERE id = ?");
        EXPECT_TRUE(st && st->bindAll(id) && *st->step());
        return st->columnText(0);
    }

    std::string rawDbFiles() {
        std::string all;
        for (const char* suffix : {"", "-wal", "-shm"}) all += test::readBytes(dataDir() + "/servers.db" + suffix);
        return all;
    }

    test::TempDir tmp;
};

TEST_F(ServersCli, CommandsAndMessages) {
    std::ofstream(tmp.file("pub")) << "ssh-ed25519 AAAAtest me@box\n";
    std::ofstream(tmp.file("priv")) << "-----BEGIN OPENSSH PRIVATE KEY-----\nKeyMarker-31c\n-----END OPENSSH PRIVATE KEY-----\n";
    struct Step {
        std::vector<std::string> args;
        std::string input;
        int rc;
        std::string out;  // expected standard output (exact), or "*" to skip
        std::string err;  // expected standard error (exact)
    } steps[] = {
        {{"servers", "add", "--host", " 10.0.0.5 ", "--user", "root", "--name", "web", "--password-stdin"},
         " Pw-Marker-7e \n", 0, "added server 1: root@10.0.0.5\n", ""},
        {{"servers", "add", "--host", "fe80::1", "--user=ops", "--private-key-file", tmp.file("priv"),
          "--public-key-file", tmp.file("pub"), "--key-file=/keys/ops"},
         "", 0, "added server 2: ops@fe80::1\n", ""},
        {{"servers", "add", "--host", "", "--user", ""}, "", 1, "", "host or IP is required\n"},
        {{"servers", "add", "--host", "h"}, "", 1, "", "username is required\n"},
        {{"servers", "add", "--host", "10.0.0.5", "--user", "root"}, "", 1, "",
         "A server for root@10.0.0.5:22 already exists.\n"},
        {{"servers", "add", "--host", "h:99999", "--user", "u"}, "", 1, "", "port must be a number from 1 to 65535\n"},
        {{"servers", "add", "--host", "my server:abc", "--user", "u"}, "", 1, "",
         "host must be a host name or an IP address, optionally with :PORT\n"},
        {{"servers", "add", "--host", "h", "--user", "u", "--private-key-file", tmp.file("missing")}, "", 1, "",
         "read " + tmp.file("missing") + ": cannot open file\n"},
        {{"servers", "add", "--port", "22"}, "", 1, "", "unknown option --port\n"},
        {{"servers", "list"}, "", 0,
         "ID  NAME  USER@HOST      ADDRESS       KEY LOGIN  SECRETS      TAGS\n"
         "1   web   root@10.0.0.5  10.0.0.5:22   no         password     -\n"
         "2   -     ops@fe80::1    [fe80::1]:22  no         private key  -\n",
         ""},
        {{"servers", "edit", "1", "--host", "10.0.0.5:2200"}, "", 0, "updated server 1: root@10.0.0.5:2200\n", ""},
        // The key file is a path, trimmed and kept by edits that leave it out.
        {{"servers", "edit", "1", "--key-file", " ~/.ssh/id_web "}, "", 0, "updated server 1: root@10.0.0.5:2200\n", ""},
        {{"servers", "edit", "1", "--name", "web"}, "", 0, "updated server 1: root@10.0.0.5:2200\n", ""},
        {{"servers", "edit", "1", "--key-file"}, "", 1, "", "missing value after --key-file\n"},
        {{"servers", "edit", "1", "--user", " "}, "", 1, "", "username is required\n"},
        {{"servers", "edit", "9", "--name", "x"}, "", 1, "", "server not found\n"},
        {{"servers", "edit", "x1"}, "", 1, "", "invalid server id \"x1\"\n"},
        // One line end is stripped; a line break left inside is refused.
        {{"servers", "edit", "1", "--password-stdin"}, "pw\n\n", 1, "",
         "the password must be one line: it contains a line break\n"},
        {{"servers", "edit", "1", "--password-stdin"}, "pw\nid\n", 1, "",
         "the password must be one line: it contains a line break\n"},
        {{"servers", "rm", "2"}, "", 0, "removed server 2\n", ""},
        {{"servers", "rm", "2"}, "", 1, "", "server not found\n"},
        {{"servers", "list", "--json"}, "", 0,
         "[\n {\"id\": 1, \"name\": \"web\", \"host\": \"10.0.0.5:2200\", \"username\": \"root\", "
         "\"userLabel\": \"root@10.0.0.5:2200\", \"address\": \"10.0.0.5:2200\", \"keyEnabled\": false, "
         "\"hasPassword\": true, \"hasPrivateKey\": false, \"publicKey\": \"\", \"keyFile\": \"~/.ssh/id_web\", "
         "\"secretError\": \"\", \"tags\": [], \"jumpHost\": \"\"}\n]\n",
         ""},
        {{"servers", "frobnicate"}, "", 1, "*", "*"},
        // A jump host: set, shown in its own column, kept by other edits.
        {{"servers", "add", "--host", "10.0.0.9", "--user", "ops", "--jump", " web "}, "", 0,
         "added server 3: ops@10.0.0.9\n", ""},
        {{"servers", "edit", "3", "--name", "inner"}, "", 0, "updated server 3: ops@10.0.0.9\n", ""},
        {{"servers", "list"}, "", 0,
         "ID  NAME   USER@HOST           ADDRESS        KEY LOGIN  SECRETS   TAGS  JUMP HOST\n"
         "1   web    root@10.0.0.5:2200  10.0.0.5:2200  no         password  -     -\n"
         "3   inner  ops@10.0.0.9        10.0.0.9:22    no         -         -     web\n"
         ""},
        {{"servers", "edit", "3", "--jump", "a,,b"}, "", 1, "", "jump host list has an empty entry\n"},
        {{"servers", "edit", "3", "--jump", ""}, "", 0, "updated server 3: ops@10.0.0.9\n", ""},
    };
    for (const auto& s : steps) {
        CtlRun r = ctl(s.args, s.input);
        std::string what = ::testing::PrintToString(s.args);
        EXPECT_EQ(r.rc, s.rc) << what << "\n" << r.err;
        if (s.out != "*") {
            EXPECT_EQ(r.out, s.out) << what;
        }
        if (s.err != "*") {
            EXPECT_EQ(r.err, s.err) << what;
        }
    }
    if (keyRingSession()) return;
    // The edit kept the password exactly, blanks and all.
    auto servers = stored();
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].id, 1);
    EXPECT_EQ(servers[0].password, " Pw-Marker-7e ");
    EXPECT_EQ(servers[0].keyFile, "~/.ssh/id_web");
}

TEST_F(ServersCli, TagsAddEditRemoveAndFilter) {
    struct Step {
        std::vector<std::string> args;
        int rc;
        std::string out;  // exact
        std::string err;  // exact
    } steps[] = {
        {{"servers", "add", "--host", "10.0.0.1", "--user", "u", "--name", "a", "--tag", "Web", "--tag=db"}, 0,
         "added server 1: u@10.0.0.1\n", ""},
        {{"servers", "add", "--host", "10.0.0.2", "--user", "u", "--name", "b", "--tag", "web"}, 0,
         "added server 2: u@10.0.0.2\n", ""},
        {{"servers", "add", "--host", "10.0.0.3", "--user", "u", "--name", "c"}, 0, "added server 3: u@10.0.0.3\n", ""},
        {{"servers", "add", "--host", "10.0.0.4", "--user", "u", "--tag", "no good"}, 1, "",
         "tag \"no good\" may hold only lower-case letters, digits, - _ and .\n"},
        {{"servers", "add", "--host", "10.0.0.4", "--user", "u", "--untag", "web"}, 1, "",
         "--untag is for servers edit\n"},
        {{"servers", "list", "--tag", "web"}, 0,
         "ID  NAME  USER@HOST   ADDRESS      KEY LOGIN  SECRETS  TAGS\n"
         "1   a     u@10.0.0.1  10.0.0.1:22  no         -        db,web\n"
         "2   b     u@10.0.0.2  10.0.0.2:22  no         -        web\n",
         ""},
        {{"servers", "edit", "1", "--untag", "web", "--tag", "staging"}, 0, "updated server 1: u@10.0.0.1\n", ""},
        {{"servers", "edit", "2", "--tags", "eu, Prod"}, 0, "updated server 2: u@10.0.0.2\n", ""},
        {{"servers", "edit", "3", "--tags", "x y!"}, 1, "", "tag \"y!\" may hold only lower-case letters, digits, - _ and .\n"},
        {{"servers", "list", "--tag", "web"}, 0, "ID  NAME  USER@HOST  ADDRESS  KEY LOGIN  SECRETS  TAGS\n", ""},
        {{"servers", "list", "--tag=DB", "--json"}, 0,
         "[\n {\"id\": 1, \"name\": \"a\", \"host\": \"10.0.0.1\", \"username\": \"u\", \"userLabel\": \"u@10.0.0.1\", "
         "\"address\": \"10.0.0.1:22\", \"keyEnabled\": false, \"hasPassword\": false, \"hasPrivateKey\": false, "
         "\"publicKey\": \"\", \"keyFile\": \"\", \"secretError\": \"\", \"tags\": [\"db\", \"staging\"], \"jumpHost\": \"\"}\n]\n",
         ""},
        {{"servers", "list", "--tag"}, 1, "", "missing value after --tag\n"},
        {{"servers", "edit", "2", "--tags", ""}, 0, "updated server 2: u@10.0.0.2\n", ""},
    };
    for (const auto& s : steps) {
        CtlRun r = ctl(s.args);
        std::string what = ::testing::PrintToString(s.args);
        EXPECT_EQ(r.rc, s.rc) << what << "\n" << r.err;
        EXPECT_EQ(r.out, s.out) << what;
        EXPECT_EQ(r.err, s.err) << what;
    }
    if (keyRingSession()) return;
    auto servers = stored();
    ASSERT_EQ(servers.size(), 3u);
    EXPECT_EQ(servers[0].tags, (std::vector<std::string>{"db", "staging"}));
    EXPECT_TRUE(servers[1].tags.empty());
    EXPECT_TRUE(servers[2].tags.empty());
}

TEST_F(ServersCli, SecretsNeverInClearTextAndKeptByEdits) {
    std::ofstream(tmp.file("priv")) << "KeyMarker-9a0\n";
    ASSERT_EQ(ctl({"servers", "add", "--host", "h", "--user", "u", "--password-stdin", "--private-key-file",
                   tmp.file("priv")},
                  "Pw-Marker-42\n")
                  .rc,
              0);
    ASSERT_EQ(ctl({"servers", "edit", "1", "--name", "renamed"}).rc, 0);
    std::string raw = rawDbFiles();
    EXPECT_EQ(raw.find("Pw-Marker"), std::string::npos);
    EXPECT_EQ(raw.find("KeyMarker"), std::string::npos);
    EXPECT_NE(raw.find("renamed"), std::string::npos);
    bool keyFile = std::filesystem::exists(dataDir() + "/secrets.key");
    if (keyRingSession()) {
        EXPECT_FALSE(keyFile) << "the key belongs in the key ring";
        CtlRun r = ctl({"servers", "list"});
        EXPECT_NE(r.out.find("password, private key"), std::string::npos) << r.out << r.err;
        return;
    }
    ASSERT_TRUE(keyFile);
    struct stat st{};
    ASSERT_EQ(stat((dataDir() + "/secrets.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto servers = stored();
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].password, "Pw-Marker-42");
    EXPECT_EQ(servers[0].privateKey, "KeyMarker-9a0");
    EXPECT_EQ(servers[0].friendlyName, "renamed");
}

TEST_F(ServersCli, UnreadableSecretIsReportedAndNotOverwrittenByAnEdit) {
    if (keyRingSession()) GTEST_SKIP() << "replaces the key file";
    ASSERT_EQ(ctl({"servers", "add", "--host", "h", "--user", "u", "--password-stdin"}, "pw\n").rc, 0);
    ASSERT_EQ(ctl({"servers", "add", "--host", "other", "--user", "u"}).rc, 0);
    // Another machine's key file: the stored password no longer opens.
    std::filesystem::remove(dataDir() + "/secrets.key");
    DataKey other;
    other.fill(0x33);
    ASSERT_TRUE(FileDataKeyProvider(dataDir() + "/secrets.key").create(other));
    std::string before = rawPassword(1);
    ASSERT_TRUE(isSealedSecret(before));

    CtlRun list = ctl({"servers", "list"});
    EXPECT_EQ(list.rc, 0);
    EXPECT_NE(list.out.find("u@h  "), std::string::npos);
    EXPECT_NE(list.out.find("unreadable"), std::string::npos);
    EXPECT_NE(list.out.find("u@other"), std::string::npos);
    EXPECT_EQ(list.err, "warning: cannot decrypt the stored password of u@h: wrong data key or damaged value\n");

    CtlRun edit = ctl({"servers", "edit", "1", "--name", "x"});
    EXPECT_EQ(edit.rc, 1);
    EXPECT_EQ(edit.err,
              "cannot decrypt the stored password of u@h: wrong data key or damaged value; give --password-stdin to "
              "replace it\n");
    EXPECT_EQ(rawPassword(1), before);

    CtlRun fixed = ctl({"servers", "edit", "1", "--name", "x", "--password-stdin"}, "new pw\n");
    EXPECT_EQ(fixed.rc, 0) << fixed.err;
    EXPECT_EQ(stored().at(0).password, "new pw");
}

}  // namespace
}  // namespace vx
