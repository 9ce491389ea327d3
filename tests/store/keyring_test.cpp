// The real key ring, run twice by ctest through keyring-env.sh: once with
// a private Secret Service (VEXARIN_KEYRING=session) and once with no
// session bus (VEXARIN_KEYRING=headless).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/logger.h"
#include "store/keyring/qt_key_ring.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "temp_dir.h"

namespace vx {
namespace {

// Any value other than "session" counts as headless; SetUp has already failed the test if the
// variable is unset.
bool sessionExpected() {
    const char* m = std::getenv("VEXARIN_KEYRING");
    return m && std::string(m) == "session";
}

// A test-only entry, so even a stray run never touches the real data key.
std::shared_ptr<QtKeyRing> testRing() {
    // The process id in the entry name keeps test processes that run at the same time from sharing
    // an entry.
    return std::make_shared<QtKeyRing>("vexarin-test", "data key " + std::to_string(::getpid()));
}

class RealKeyRing : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion in SetUp keeps the test body from running. The removal after it may
        // fail, with no ring or no entry, so its result is dropped.
        ASSERT_NE(std::getenv("VEXARIN_KEYRING"), nullptr) << "run through tests/store/keyring-env.sh";
        (void)ring->remove();
    }
    void TearDown() override { (void)ring->remove(); }

    // Each call builds a new provider over the same ring and key file, so a second open has to
    // find the key again, as a new process would.
    std::unique_ptr<Store> open() {
        auto s = Store::open(tmp.file("servers.db"), std::make_shared<KeyRingOrFile>(ring, tmp.file("secrets.key")));
        EXPECT_TRUE(s) << s.error().message;
        return s ? std::move(*s) : nullptr;
    }
    // Reads the column directly, past Store, to get the value as it is stored. It takes the first
    // row, so the test must have added a server.
    std::string rawPassword() {
        auto db = sql::Database::open(tmp.file("servers.db"));
        auto st = db->prepare("SELECT password FROM servers");
        EXPECT_TRUE(*st->step());
        return st->columnText(0);
    }

    test::TempDir tmp;
    std::shared_ptr<QtKeyRing> ring = testRing();
};

TEST_F(RealKeyRing, ReadWriteRemove) {
    auto empty = ring->read();
    // Without a session bus, reading has to be an error and not an empty answer; the remaining
    // steps need a working ring.
    if (!sessionExpected()) {
        ASSERT_FALSE(empty);
        EXPECT_NE(empty.error().message.find("error 7"), std::string::npos) << empty.error().message;
        return;
    }
    ASSERT_TRUE(empty) << empty.error().message;
    // The outer result says that the ring answered, the inner optional whether it holds an entry.
    EXPECT_FALSE(*empty);
    DataKey k;
    k.fill(0x5a);
    ASSERT_TRUE(ring->write(k));
    auto got = ring->read();
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(**got, k);
    // Another thread works too, once the application object exists.
    std::thread([&] {
        auto again = ring->read();
        // A failed assertion here leaves only the lambda; the thread is still joined and the test
        // goes on.
        ASSERT_TRUE(again && *again);
        EXPECT_EQ(**again, k);
    }).join();
    ASSERT_TRUE(ring->remove());
    EXPECT_FALSE(*ring->read());
}

TEST_F(RealKeyRing, StoreSecretsUseTheRingOrTheLoggedFallback) {
    std::string log = tmp.file("test.log");
    resetAppLoggerForTest(log);
    {
        auto store = open();
        ASSERT_TRUE(store->addServer("", "", "", "h", "u", "Pw-Marker-9d"));
    }
    resetAppLoggerForTest("");
    // Holds in both runs: the password is sealed either way, and only the place of the key
    // differs.
    EXPECT_TRUE(isSealedSecret(rawPassword()));
    bool fileUsed = std::filesystem::exists(tmp.file("secrets.key"));
    bool logged = test::readBytes(log).find("key ring unavailable") != std::string::npos;
    if (sessionExpected()) {
        EXPECT_FALSE(fileUsed);
        auto inRing = ring->read();
        ASSERT_TRUE(inRing && *inRing);
    } else {
        EXPECT_TRUE(fileUsed);
        EXPECT_TRUE(logged);
        struct stat st{};
        ASSERT_EQ(stat(tmp.file("secrets.key").c_str(), &st), 0);
        // Only the owner may read or write the key file.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // A later process (a fresh provider) reads it back.
    auto store = open();
    auto list = store->listServers();
    ASSERT_TRUE(list);
    // The clear password and an empty secretError together show that the stored value was opened
    // with the key found again.
    EXPECT_EQ(list->at(0).password, "Pw-Marker-9d");
    EXPECT_EQ(list->at(0).secretError, "");
}

}  // namespace
}  // namespace vx
