#include <gtest/gtest.h>

#include <filesystem>

#include "store/key_ring.h"
#include "store/key_ring_module.h"
#include "store/secret_box.h"
#include "fixed_keys.h"
#include "temp_dir.h"

namespace vx {
namespace {

using test::keyOf;

// A key ring whose reachability and contents the test sets.
class FakeRing : public KeyRing {
public:
    bool reachable = true;
    bool writable = true;
    std::optional<DataKey> key;
    int writes = 0;

    Result<std::optional<DataKey>> read() override {
        if (!reachable) return fail(ErrorCode::Crypto, "no session bus");
        return key;
    }
    Status write(const DataKey& k) override {
        ++writes;
        if (!reachable || !writable) return fail(ErrorCode::Crypto, "collection is locked");
        key = k;
        return {};
    }
};

class KeyChoice : public ::testing::Test {
protected:
    std::string keyFile() const { return tmp.file("secrets.key"); }
    KeyRingOrFile provider() { return KeyRingOrFile(ring, keyFile()); }
    void writeFileKey(const DataKey& k) { ASSERT_TRUE(FileDataKeyProvider(keyFile()).create(k)); }
    bool fileExists() const { return std::filesystem::exists(keyFile()); }

    test::TempDir tmp;
    std::shared_ptr<FakeRing> ring = std::make_shared<FakeRing>();
};

TEST_F(KeyChoice, NoRingUsesKeyFileCreatedOnlyWhenNeeded) {
    ring->reachable = false;
    EXPECT_TRUE(provider().loadKeys(false)->empty());
    EXPECT_FALSE(fileExists());
    auto keys = provider().loadKeys(true);
    ASSERT_TRUE(keys);
    ASSERT_EQ(keys->size(), 1u);
    EXPECT_TRUE(fileExists());
    EXPECT_EQ(*provider().loadKeys(false), *keys);
}

TEST_F(KeyChoice, EmptyRingAndNoFileStoresNewKeyInRing) {
    auto keys = provider().loadKeys(true);
    ASSERT_TRUE(keys);
    ASSERT_TRUE(ring->key);
    EXPECT_EQ(*keys, std::vector<DataKey>{*ring->key});
    EXPECT_FALSE(fileExists());
}

TEST_F(KeyChoice, RingThatRefusesWritesFallsBackToFile) {
    ring->writable = false;
    auto keys = provider().loadKeys(true);
    ASSERT_TRUE(keys);
    EXPECT_TRUE(fileExists());
    EXPECT_EQ(*keys, *FileDataKeyProvider(keyFile()).loadKeys(false));
}

TEST_F(KeyChoice, ExistingFileKeyStaysInUseWhenRingAppearsEmpty) {
    writeFileKey(keyOf(5));
    EXPECT_EQ(*provider().loadKeys(true), std::vector<DataKey>{keyOf(5)});
    EXPECT_EQ(ring->writes, 0);
}

TEST_F(KeyChoice, RingKeySealsAndFileKeyStillOpens) {
    ring->key = keyOf(1);
    writeFileKey(keyOf(2));
    EXPECT_EQ(*provider().loadKeys(false), (std::vector<DataKey>{keyOf(1), keyOf(2)}));
    std::filesystem::remove(keyFile());
    EXPECT_EQ(*provider().loadKeys(false), std::vector<DataKey>{keyOf(1)});
}

// A value sealed during a headless run stays readable once the key ring
// is back, and values sealed in either situation open in both.
TEST_F(KeyChoice, ValuesSurviveTheRingComingAndGoing) {
    ring->reachable = false;
    std::string headless = *SecretBox(std::make_shared<KeyRingOrFile>(ring, keyFile())).protect("headless");
    ring->reachable = true;
    SecretBox desktop(std::make_shared<KeyRingOrFile>(ring, keyFile()));
    EXPECT_EQ(*desktop.reveal(headless), "headless");
    std::string later = *desktop.protect("desktop");
    ring->reachable = false;
    EXPECT_EQ(*SecretBox(std::make_shared<KeyRingOrFile>(ring, keyFile())).reveal(later), "desktop");
}

// A key ring module that cannot be loaded (not installed beside the
// program, or not a module at all) counts as a key ring that does not
// answer: the key file takes over and nothing is lost.
TEST_F(KeyChoice, UnloadableModuleFallsBackToKeyFile) {
    const std::string notAModule = tmp.file("not-a-module.so");
    ASSERT_TRUE(FileDataKeyProvider(notAModule).create(keyOf(7)));  // any file that is not ELF
    for (const std::string& path : {tmp.file("missing.so"), notAModule, std::string()}) {
        SCOPED_TRACE(path);
        auto module = keyRingFromModule(path);
        auto read = module->read();
        ASSERT_FALSE(read);
        EXPECT_NE(read.error().message.find("key ring module"), std::string::npos) << read.error().message;
        EXPECT_FALSE(module->write(keyOf(1)));
        auto keys = KeyRingOrFile(module, keyFile()).loadKeys(true);
        ASSERT_TRUE(keys);
        EXPECT_EQ(keys->size(), 1u);
        EXPECT_TRUE(fileExists());
    }
}

}  // namespace
}  // namespace vx
