// The streamed name search against real servers: a throw-away sshd whose
// `find` walks at a chosen pace (a wrapper on the login's PATH runs the
// real find and sleeps at one entry), and a stock Debian in a systemd-box
// for searches of "/".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <set>
#include <thread>

#include "admin/support/systemd_box.h"
#include "common/logger.h"
#include "common/text.h"
#include "files/remote_fs.h"
#include "files/remote_search.h"
#include "support/ssh_test_server.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string randomTag() {
    std::mt19937_64 rng{std::random_device{}()};
    return strprintf("%08llx", static_cast<unsigned long long>(rng() & 0xffffffffu));
}

std::set<std::string> pathsOf(const std::vector<RemoteEntry>& entries) {
    std::set<std::string> out;
    for (const auto& e : entries) out.insert(e.path);
    return out;
}

// The login's `find` is a wrapper: the real one, which sleeps at every
// entry named kSlowName; with the file "no-gnu" beside it, a find without
// -printf (so the search must walk over SFTP).
class RemoteSearchE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/vx-slowfind-XXXXXX";
        toolDir_ = ::mkdtemp(tmpl);
        ::chmod(toolDir_.c_str(), 0755);
        slowName_ = "zz-slow-" + randomTag();
        fs::create_directory(toolDir_ + "/bin");
        ::chmod((toolDir_ + "/bin").c_str(), 0755);
        const std::string wrapper = toolDir_ + "/bin/find";
        std::ofstream(wrapper) << "#!/bin/sh\n"
                               << "[ -e " << shellQuote(toolDir_ + "/no-gnu") << " ] && exit 1\n"
                               << "exec /usr/bin/find \"$@\" , -name " << slowName_ << " -exec sleep 4 \\;\n";
        ::chmod(wrapper.c_str(), 0755);
        test::SshTestServerOptions options;
        options.extraConfig.push_back("SetEnv PATH=" + toolDir_ + "/bin:/usr/local/bin:/usr/bin:/bin");
        auto s = test::SshTestServer::start(options);
        ASSERT_TRUE(s) << s.error().what();
        server_ = s->release();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        std::error_code ec;
        fs::remove_all(toolDir_, ec);
    }
    void SetUp() override {
        home_ = std::make_unique<test::TempHome>();
        resetAppLoggerForTest(home_->home() + "/test.log");
        char tmpl[] = "/tmp/vx-search-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        ::chmod(dir_.c_str(), 0755);
        auto c = RemoteFSClient::open(server_->rootServer(nextId_++));
        ASSERT_TRUE(c) << c.error().what();
        client_ = std::move(*c);
    }
    void TearDown() override {
        if (client_) client_->close();
        client_.reset();
        fs::remove(toolDir_ + "/no-gnu");
        resetAppLoggerForTest("");
        std::error_code ec;
        fs::remove_all(dir_, ec);
        home_.reset();
    }
    // The remote finds still running for our slow entry.
    // ("[z]" keeps pgrep from finding the shell that runs it.)
    static bool slowFindRunning() {
        return test::runLocal("pgrep -f -- " + shellQuote("-name [z]" + slowName_.substr(1))).has_value();
    }

    static inline test::SshTestServer* server_ = nullptr;
    static inline std::string toolDir_, slowName_;
    static inline int64_t nextId_ = 6000;
    std::unique_ptr<test::TempHome> home_;
    std::string dir_;
    std::unique_ptr<RemoteFSClient> client_;
};

}  // namespace

TEST_F(RemoteSearchE2E, NamesAreFoundWholeByFindAndByTheSftpWalk) {
    const std::vector<std::string> matching{"plain vxname", "new\nline vxname", "quote'vxname\"",
                                            "caf\xc3\xa9 VXNAME", "sub/deeper/x-vxname-x", "sub/vxName-dir"};
    fs::create_directories(dir_ + "/sub/deeper");
    fs::create_directories(dir_ + "/sub/vxName-dir");
    for (const auto& name : matching)
        if (!fs::exists(dir_ + "/" + name)) std::ofstream(dir_ + "/" + name) << "x";
    std::ofstream(dir_ + "/other") << "x";
    std::ofstream(dir_ + "/a[x]b") << "x";
    std::ofstream(dir_ + "/axb") << "x";
    std::set<std::string> wanted;
    for (const auto& name : matching) wanted.insert(dir_ + "/" + name);

    for (bool walk : {false, true}) {
        SCOPED_TRACE(walk ? "SFTP walk" : "remote find");
        if (walk) std::ofstream(toolDir_ + "/no-gnu") << "";
        std::vector<RemoteEntry> found;
        ASSERT_TRUE(streamSearch(*client_, dir_, " vxname ", [&](auto batch) {
            found.insert(found.end(), batch.begin(), batch.end());
        }));
        EXPECT_EQ(pathsOf(found), wanted);
        for (const auto& e : found) EXPECT_EQ(e.isDir, e.path.ends_with("-dir")) << e.path;
        // Pattern characters in the query match themselves.
        found.clear();
        ASSERT_TRUE(streamSearch(*client_, dir_, "[x]", [&](auto batch) {
            found.insert(found.end(), batch.begin(), batch.end());
        }));
        EXPECT_EQ(pathsOf(found), std::set<std::string>{dir_ + "/a[x]b"});
        // The root itself is never a match; a missing root finds nothing.
        found.clear();
        ASSERT_TRUE(streamSearch(*client_, dir_ + "/sub/vxName-dir", "vxname", [&](auto batch) {
            found.insert(found.end(), batch.begin(), batch.end());
        }));
        EXPECT_TRUE(found.empty());
        ASSERT_TRUE(streamSearch(*client_, dir_ + "/missing", "vxname", [&](auto batch) {
            found.insert(found.end(), batch.begin(), batch.end());
        }));
        EXPECT_TRUE(found.empty());
    }
}

TEST_F(RemoteSearchE2E, MatchesArriveWhileTheWalkGoesOnAndCancelStopsTheRemoteFind) {
    // One entry at the top, so the walk order is fixed: the match first,
    // then the slow entry inside it.
    fs::create_directories(dir_ + "/needle-folder");
    std::ofstream(dir_ + "/needle-folder/" + slowName_) << "x";

    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "to the end");
        std::stop_source stop;
        std::promise<Clock::time_point> first;
        std::atomic<bool> gotFirst{false};
        const auto started = Clock::now();
        auto search = std::async(std::launch::async, [&] {
            return streamSearch(*client_, dir_, "needle", [&](std::vector<RemoteEntry> batch) {
                EXPECT_EQ(batch.size(), 1u);
                if (!gotFirst.exchange(true)) first.set_value(Clock::now());
            }, {.stop = stop.get_token()});
        });
        auto firstFuture = first.get_future();
        ASSERT_EQ(firstFuture.wait_for(20s), std::future_status::ready);
        const auto firstAt = firstFuture.get();
        // The walk sleeps 4 s after the match: it is still running.
        EXPECT_EQ(search.wait_for(0s), std::future_status::timeout) << "first match only at the end";
        EXPECT_TRUE(slowFindRunning());
        if (!cancel) {
            Status done = search.get();
            ASSERT_TRUE(done) << done.error().what();
            EXPECT_GT(Clock::now() - firstAt, 2s);
            continue;
        }
        stop.request_stop();
        ASSERT_EQ(search.wait_for(3s), std::future_status::ready) << "cancel waits for nothing remote";
        Status done = search.get();
        ASSERT_FALSE(done);
        EXPECT_TRUE(done.error().is(ErrorCode::Cancelled)) << done.error().what();
        // The server's find goes too, long before its sleep would end.
        bool gone = false;
        for (auto until = Clock::now() + 2500ms; !gone && Clock::now() < until; std::this_thread::sleep_for(50ms))
            gone = !slowFindRunning();
        EXPECT_TRUE(gone) << "the remote find outlived the cancel";
        EXPECT_LT(Clock::now() - started, 4s);
    }
    // The client is still good for the next search.
    std::vector<RemoteEntry> found;
    fs::remove(dir_ + "/needle-folder/" + slowName_);
    ASSERT_TRUE(streamSearch(*client_, dir_, "needle", [&](auto batch) { found.insert(found.end(), batch.begin(), batch.end()); }));
    EXPECT_EQ(found.size(), 1u);
}

// A search of "/" on a stock Debian: /proc, /sys and /dev are skipped.
TEST(RemoteSearchBoxE2E, ASearchOfTheRootSkipsKernelFolders) {
    if (!test::SystemdBox::available()) GTEST_SKIP() << "needs root and the systemd-box tool";
    test::TempHome home;
    resetAppLoggerForTest(home.home() + "/test.log");
    auto box = test::SystemdBox::up();
    ASSERT_TRUE(box) << box.error().what();
    const std::string tag = "vxprobe-" + randomTag();
    ASSERT_TRUE((*box)->exec("touch /var/tmp/" + tag + " /dev/shm/" + tag + " && chmod 644 /dev/shm/" + tag));
    auto c = RemoteFSClient::open((*box)->userServer(1));
    ASSERT_TRUE(c) << c.error().what();
    struct Case {
        std::string query;
        std::set<std::string> wanted;  // exactly these, when not empty
    };
    const std::vector<Case> cases{{tag, {"/var/tmp/" + tag}}, {"cpuinfo", {}}, {"uevent", {}}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.query);
        std::vector<RemoteEntry> found;
        ASSERT_TRUE(streamSearch(**c, "/", k.query, [&](auto batch) { found.insert(found.end(), batch.begin(), batch.end()); }));
        if (!k.wanted.empty()) {
            EXPECT_EQ(pathsOf(found), k.wanted);
        }
        for (const auto& e : found)
            for (const char* skipped : {"/proc/", "/sys/", "/dev/"}) EXPECT_FALSE(e.path.starts_with(skipped)) << e.path;
    }
    // A search inside a kernel folder is the user's choice: it is not skipped.
    std::vector<RemoteEntry> found;
    ASSERT_TRUE(streamSearch(**c, "/dev", "shm", [&](auto batch) { found.insert(found.end(), batch.begin(), batch.end()); }));
    EXPECT_TRUE(pathsOf(found).contains("/dev/shm"));
    (*c)->close();
    resetAppLoggerForTest("");
}

}  // namespace vx
