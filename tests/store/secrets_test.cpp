#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "store/file_data_key.h"
#include "store/secret_box.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "fixed_keys.h"
#include "temp_dir.h"

namespace vx {
namespace {

using test::FixedKeys;
using test::keyOf;

TEST(SecretBox, SealAndOpen) {
    DataKey k = keyOf(1);
    for (std::string plain : {std::string("x"), std::string(" pw with blanks "), std::string(5000, 'k'),
                              std::string("\0bin\xff", 5)}) {
        auto sealed = sealSecret(plain, k);
        ASSERT_TRUE(sealed);
        EXPECT_TRUE(isSealedSecret(*sealed));
        if (plain.size() > 8) {
            EXPECT_EQ(sealed->find(plain), std::string::npos);
        }
        DataKey keys[] = {keyOf(9), k};  // the right key need not be first
        auto opened = openSecret(*sealed, keys);
        ASSERT_TRUE(opened) << opened.error().message;
        EXPECT_EQ(*opened, plain);
    }
    // A fresh nonce every time.
    EXPECT_NE(*sealSecret("same", k), *sealSecret("same", k));
}

TEST(SecretBox, BadInputIsAClearErrorNeverGarbage) {
    DataKey k = keyOf(1);
    std::string good = *sealSecret("secret", k);
    std::string flipped = good;
    flipped[kSealedPrefix.size() + 20] = flipped[kSealedPrefix.size() + 20] == 'A' ? 'B' : 'A';
    struct Case {
        const char* what;
        std::string text;
        std::vector<DataKey> keys;
    } cases[] = {
        {"wrong key", good, {keyOf(2)}},
        {"no keys", good, {}},
        {"flipped byte", flipped, {k}},
        {"truncated", good.substr(0, good.size() - 4), {k}},
        {"too short", std::string(kSealedPrefix) + "AAAA", {k}},
        {"not base64", std::string(kSealedPrefix) + "!!!!", {k}},
        {"prefix only", std::string(kSealedPrefix), {k}},
    };
    for (const auto& c : cases) {
        auto r = openSecret(c.text, c.keys);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().code, ErrorCode::Crypto) << c.what;
    }
}

TEST(SecretBox, PlainAndEmptyValuesPassThrough) {
    SecretBox box(std::make_shared<FixedKeys>(std::vector<DataKey>{keyOf(3)}));
    EXPECT_EQ(*box.protect(""), "");
    EXPECT_EQ(*box.reveal(""), "");
    EXPECT_EQ(*box.reveal("legacy plain"), "legacy plain");
    auto sealed = box.protect("p");
    ASSERT_TRUE(sealed);
    EXPECT_EQ(*box.reveal(*sealed), "p");
}

TEST(FileDataKey, CreatedPrivateOnceAndReused) {
    test::TempDir tmp;
    FileDataKeyProvider p(tmp.file("secrets.key"));
    EXPECT_TRUE(p.loadKeys(false)->empty());
    EXPECT_FALSE(std::filesystem::exists(p.path()));
    auto k1 = p.loadKeys(true);
    ASSERT_TRUE(k1);
    ASSERT_EQ(k1->size(), 1u);
    struct stat st{};
    ASSERT_EQ(stat(p.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(*FileDataKeyProvider(p.path()).loadKeys(true), *k1);
    // A racing creator keeps the key already there.
    EXPECT_EQ(*p.create(keyOf(7)), k1->front());
    std::ofstream(p.path()) << "garbage\n";
    auto bad = p.loadKeys(true);
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message.find("is damaged"), std::string::npos);
}

class StoredSecrets : public ::testing::Test {
protected:
    std::unique_ptr<Store> open(std::shared_ptr<DataKeyProvider> keys = nullptr) {
        auto s = Store::open(dbPath(), std::move(keys));
        EXPECT_TRUE(s) << s.error().message;
        return s ? std::move(*s) : nullptr;
    }
    std::string dbPath() const { return tmp.file("servers.db"); }

    // The raw stored (password, private_key) of a row.
    std::pair<std::string, std::string> raw(int64_t id) {
        auto db = sql::Database::open(dbPath());
        auto st = db->prepare("SELECT password, private_key FROM servers WHERE id = ?");
        (void)st->bindAll(id);
        EXPECT_TRUE(*st->step());
        return {st->columnText(0), st->columnText(1)};
    }
    void setRaw(int64_t id, const std::string& password) {
        auto db = sql::Database::open(dbPath());
        ASSERT_TRUE(db->execute("UPDATE servers SET password = ? WHERE id = ?", password, id));
    }
    std::string rawFiles() {
        std::string all;
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) all += test::readBytes(dbPath() + suffix);
        return all;
    }

    test::TempDir tmp;
};

const char* kPassword = "Pw-Marker-4f1d9c";
const char* kPrivateKey = "-----BEGIN OPENSSH PRIVATE KEY-----\nKeyMarker-77aa31\n-----END OPENSSH PRIVATE KEY-----";

TEST_F(StoredSecrets, RoundTripWithNoClearTextInFiles) {
    auto store = open();
    auto s = store->addServer("web", "ssh-ed25519 AAAA", kPrivateKey, "10.0.0.5", "root", kPassword);
    ASSERT_TRUE(s) << s.error().message;
    auto s2 = store->updateServer(s->id, "web", "ssh-ed25519 AAAA", kPrivateKey, "10.0.0.5", "root",
                                  std::string(kPassword) + "-2");
    ASSERT_TRUE(s2);
    auto [pw, key] = raw(s->id);
    EXPECT_TRUE(isSealedSecret(pw)) << pw;
    EXPECT_TRUE(isSealedSecret(key)) << key;
    // Still open, so the pages sit in the WAL, not yet checkpointed.
    ASSERT_TRUE(std::filesystem::exists(dbPath() + "-wal"));
    std::string bytes = rawFiles();
    EXPECT_NE(bytes.find("ssh-ed25519 AAAA"), std::string::npos);  // sanity: we see plain columns
    EXPECT_EQ(bytes.find("Pw-Marker"), std::string::npos);
    EXPECT_EQ(bytes.find("KeyMarker"), std::string::npos);

    auto list = store->listServers();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->at(0).password, std::string(kPassword) + "-2");
    EXPECT_EQ(list->at(0).privateKey, kPrivateKey);
    EXPECT_EQ(list->at(0).secretError, "");
    // The default provider keeps its key beside the database.
    struct stat st{};
    ASSERT_EQ(stat(tmp.file("secrets.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    store.reset();
    bytes = rawFiles();
    EXPECT_EQ(bytes.find("Pw-Marker"), std::string::npos);
    auto reopened = open();
    EXPECT_EQ(reopened->listServers()->at(0).password, std::string(kPassword) + "-2");
}

TEST_F(StoredSecrets, EmptySecretsStayEmptyAndNeedNoKey) {
    auto store = open();
    auto s = store->addServer("", "", "", "h", "u", "");
    ASSERT_TRUE(s);
    EXPECT_EQ(raw(s->id), (std::pair<std::string, std::string>{"", ""}));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("secrets.key")));
}

TEST_F(StoredSecrets, UndecryptableValueIsReportedAndKeptIntact) {
    auto store = open(std::make_shared<FixedKeys>(std::vector<DataKey>{keyOf(1)}));
    auto a = store->addServer("", "", kPrivateKey, "a.example", "root", kPassword);
    auto b = store->addServer("", "", "", "b.example", "ops", "");
    ASSERT_TRUE(a && b);
    auto [storedPw, storedKey] = raw(a->id);
    store.reset();

    auto wrongKey = open(std::make_shared<FixedKeys>(std::vector<DataKey>{keyOf(2)}));
    auto list = wrongKey->listServers();
    ASSERT_TRUE(list) << list.error().message;
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(list->at(0).password, "");
    EXPECT_EQ(list->at(0).privateKey, "");
    EXPECT_EQ(list->at(0).secretError,
              "cannot decrypt the stored password and private key of root@a.example: wrong data key or damaged value");
    EXPECT_EQ(list->at(0).host, "a.example");
    EXPECT_TRUE(list->at(0).passwordUnreadable);
    EXPECT_TRUE(list->at(0).privateKeyUnreadable);
    EXPECT_EQ(list->at(1).secretError, "");  // a server without secrets is unaffected
    wrongKey.reset();
    EXPECT_EQ(raw(a->id), (std::pair{storedPw, storedKey}));

    // A damaged value names only the field that failed.
    std::string tampered = storedPw;
    tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
    setRaw(a->id, tampered);
    auto rightKey = open(std::make_shared<FixedKeys>(std::vector<DataKey>{keyOf(1)}));
    list = rightKey->listServers();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->at(0).privateKey, kPrivateKey);
    EXPECT_EQ(list->at(0).password, "");
    EXPECT_NE(list->at(0).secretError.find("password of root@a.example"), std::string::npos);
    EXPECT_TRUE(list->at(0).passwordUnreadable);
    EXPECT_FALSE(list->at(0).privateKeyUnreadable);
    EXPECT_EQ(list->at(1).secretError, "");
    EXPECT_EQ(raw(a->id).first, tampered);
}

TEST_F(StoredSecrets, LegacyPlainValueReadThenProtectedOnSave) {
    auto store = open();
    auto s = store->addServer("", "", "", "h", "u", "");
    ASSERT_TRUE(s);
    store.reset();
    setRaw(s->id, "LegacyPlain-5e2b");
    store = open();
    auto got = store->listServers()->at(0);
    EXPECT_EQ(got.password, "LegacyPlain-5e2b");
    ASSERT_TRUE(store->updateServer(got.id, got.friendlyName, got.publicKey, got.privateKey, got.host, got.username,
                                    got.password));
    EXPECT_TRUE(isSealedSecret(raw(s->id).first));
    EXPECT_EQ(store->listServers()->at(0).password, "LegacyPlain-5e2b");
    store.reset();  // checkpoint: the old page is overwritten, not left in free space
    EXPECT_EQ(rawFiles().find("LegacyPlain"), std::string::npos);
}

TEST_F(StoredSecrets, NoKeyMeansNoWriteNotClearText) {
    std::filesystem::create_directory(tmp.file("secrets.key"));  // cannot be read or created as a file
    auto store = open();
    auto s = store->addServer("", "", "", "h", "u", "pw");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message.rfind("protect password of u@h: data key: ", 0), 0u) << s.error().message;
    EXPECT_TRUE(store->listServers()->empty());
}

}  // namespace
}  // namespace vx
