#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "common/text.h"
#include "remote/keys.h"
#include "remote/local_file.h"
#include "support/ssh_test_server.h"

namespace vx {
namespace {

unsigned modeOf(const std::string& path) {
    struct stat sb {};
    ::stat(path.c_str(), &sb);
    return sb.st_mode & 0777;
}

// "type base64" of `ssh-keygen -y`, the reference for authorized-keys text.
std::string sshKeygenPublic(const std::string& privatePath) {
    auto out = test::runLocal("ssh-keygen -y -f " + privatePath);
    if (!out) return "error: " + out.error().what();
    auto parts = splitOn(trim(*out), ' ');
    return parts.size() >= 2 ? parts[0] + " " + parts[1] : *out;
}

// ssh-keygen refuses Ed25519 in PKCS#8; build its authorized-keys text
// from OpenSSL's raw public key instead.
std::string referencePublic(const std::string& privatePath) {
    if (test::readTextFile(privatePath).find("BEGIN PRIVATE KEY") == std::string::npos ||
        test::runLocal("openssl pkey -in " + privatePath + " -noout -text 2>/dev/null | grep -q ED25519").has_value() == false)
        return sshKeygenPublic(privatePath);
    auto b64 = test::runLocal("{ printf '\\000\\000\\000\\013ssh-ed25519\\000\\000\\000\\040'; openssl pkey -in " +
                              privatePath + " -pubout -outform DER | tail -c 32; } | base64 -w0");
    return b64 ? "ssh-ed25519 " + trim(*b64) : "error";
}

}  // namespace

// Every key form a user may have: OpenSSH's own format, PEM PKCS#1 / SEC1
// (ssh-keygen -m PEM), PKCS#8 (ssh-keygen -m PKCS8, openssl genpkey).
TEST(Keys, LoadsCommonFormatsAndDerivesAuthorizedKey) {
    struct Case {
        const char* name;
        const char* make;  // %s is the private key path
        const char* header;
    } cases[] = {
        {"ed25519 openssh", "ssh-keygen -q -t ed25519 -N '' -f %s", "BEGIN OPENSSH PRIVATE KEY"},
        {"rsa openssh", "ssh-keygen -q -t rsa -b 2048 -N '' -f %s", "BEGIN OPENSSH PRIVATE KEY"},
        {"ecdsa openssh", "ssh-keygen -q -t ecdsa -N '' -f %s", "BEGIN OPENSSH PRIVATE KEY"},
        {"rsa pkcs1", "ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f %s", "BEGIN RSA PRIVATE KEY"},
        {"ecdsa sec1", "ssh-keygen -q -t ecdsa -m PEM -N '' -f %s", "BEGIN EC PRIVATE KEY"},
        {"rsa pkcs8", "ssh-keygen -q -t rsa -b 2048 -m PKCS8 -N '' -f %s", "BEGIN PRIVATE KEY"},
        {"ed25519 pkcs8", "openssl genpkey -algorithm ed25519 -out %s 2>/dev/null", "BEGIN PRIVATE KEY"},
        {"ecdsa pkcs8", "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out %s 2>/dev/null",
         "BEGIN PRIVATE KEY"},
    };
    test::TempHome home;
    int i = 0;
    for (const auto& c : cases) {
        std::string path = home.home() + "/key" + std::to_string(i++);
        ASSERT_TRUE(test::runLocal(strprintf(c.make, path.c_str()))) << c.name;
        ASSERT_NE(test::readTextFile(path).find(c.header), std::string::npos) << c.name;
        std::filesystem::remove(path + ".pub");
        auto pair = loadKeyPairFromPrivateKey(path);
        ASSERT_TRUE(pair) << c.name << ": " << pair.error().what();
        EXPECT_EQ(pair->authorizedKey, referencePublic(path)) << c.name;
        EXPECT_EQ(pair->publicPath, path + ".pub");
        // The missing ".pub" is written from the private key.
        EXPECT_EQ(test::readTextFile(path + ".pub"), pair->authorizedKey + "\n") << c.name;
        EXPECT_EQ(modeOf(path + ".pub"), 0644u) << c.name;
    }
}

TEST(Keys, ExistingPubFileIsLeftAlone) {
    test::TempHome home;
    std::string path = home.home() + "/k";
    ASSERT_TRUE(test::runLocal("ssh-keygen -q -t ed25519 -N '' -f " + path));
    std::ofstream(path + ".pub") << "something else entirely\n";
    ASSERT_TRUE(loadKeyPairFromPrivateKey(path));
    EXPECT_EQ(test::readTextFile(path + ".pub"), "something else entirely\n");
}

TEST(Keys, ErrorsNameTheFile) {
    test::TempHome home;
    std::string enc = home.home() + "/encrypted_key";
    ASSERT_TRUE(test::runLocal("ssh-keygen -q -t ed25519 -N 'pass phrase' -f " + enc));
    auto r = loadKeyPairFromPrivateKey(enc);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().what(), "load existing SSH key encrypted_key: key is protected by a passphrase");

    std::string encPem = home.home() + "/encrypted_pem";
    ASSERT_TRUE(test::runLocal("ssh-keygen -q -t rsa -b 2048 -m PEM -N 'pass phrase' -f " + encPem));
    r = loadKeyPairFromPrivateKey(encPem);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().what(), "load existing SSH key encrypted_pem: key is protected by a passphrase");

    std::string junk = home.home() + "/junk";
    std::ofstream(junk) << "not a key\n";
    r = loadKeyPairFromPrivateKey(junk);
    ASSERT_FALSE(r);
    EXPECT_TRUE(startsWith(r.error().what(), "load existing SSH key junk: ")) << r.error().what();

    r = loadKeyPairFromPrivateKey(home.home() + "/absent");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(ErrorCode::NotFound));
}

TEST(Keys, SanitizeKeyFileComponent) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"", "server"}, {"   ", "server"}, {"fe80::1", "fe80--1"}, {" my host ", "my-host"},
        {"a/b\\c*d?e\"f<g>h|i", "a-b-c-d-e-f-g-h-i"}, {"10.0.0.7", "10.0.0.7"}, {"ünï", "ünï"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitizeKeyFileComponent(c.in), c.want) << c.in;
}

TEST(Keys, ServerKeyFileName) {
    struct Case {
        const char* host;
        const char* want;
    } cases[] = {
        {"10.0.0.7:2222", "10.0.0.7"}, {"[fe80::1]:22", "fe80--1"}, {"fe80::1", "fe80--1"},
        {"", "server"}, {"  10.0.0.7  ", "10.0.0.7"}, {"localhost", "127.0.0.1"},
        {"no such host.invalid", "no-such-host.invalid"}, {"[2001:db8:0::1]:2200", "2001-db8--1"},
        {"[fe80::1]", "fe80--1"},
    };
    for (const auto& c : cases) {
        Server s;
        s.host = c.host;
        EXPECT_EQ(serverKeyFileName(s), c.want) << c.host;
    }
}

TEST(Keys, DefaultKeysProbedInOrder) {
    test::TempHome home;
    EXPECT_TRUE(isNoLocalKey(loadExistingLocalKeyPair().error()));
    std::filesystem::create_directories(home.sshDir());
    ASSERT_TRUE(test::runLocal("ssh-keygen -q -t ecdsa -N '' -f " + home.sshDir() + "/id_ecdsa"));
    ASSERT_TRUE(test::runLocal("ssh-keygen -q -t rsa -b 2048 -N '' -f " + home.sshDir() + "/id_rsa"));
    auto pair = loadExistingLocalKeyPair();
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->privatePath, home.sshDir() + "/id_rsa");
    ASSERT_TRUE(test::runLocal("ssh-keygen -q -t ed25519 -N '' -f " + home.sshDir() + "/id_ed25519"));
    EXPECT_EQ(loadExistingLocalKeyPair()->privatePath, home.sshDir() + "/id_ed25519");
    // The first existing name decides, even when it cannot be loaded.
    std::ofstream(home.sshDir() + "/id_ed25519") << "broken";
    auto broken = loadExistingLocalKeyPair();
    ASSERT_FALSE(broken);
    EXPECT_FALSE(isNoLocalKey(broken.error()));
}

TEST(Keys, CreatedRsaKeyIsPkcs1WithModes) {
    test::TempHome home;
    Server s;
    s.host = "10.9.8.7:2222";
    auto path = serverPrivateKeyPath(s);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, home.sshDir() + "/10.9.8.7");
    EXPECT_EQ(modeOf(home.sshDir()), 0700u);
    EXPECT_TRUE(isNoLocalKey(loadServerLocalKeyPair(s).error()));
    auto pair = ensureServerLocalKeyPair(s);
    ASSERT_TRUE(pair) << pair.error().what();
    std::string pem = test::readTextFile(*path);
    EXPECT_TRUE(startsWith(pem, "-----BEGIN RSA PRIVATE KEY-----\n")) << pem.substr(0, 40);
    EXPECT_EQ(modeOf(*path), 0600u);
    EXPECT_EQ(modeOf(*path + ".pub"), 0644u);
    EXPECT_EQ(test::readTextFile(*path + ".pub"), pair->authorizedKey + "\n");
    EXPECT_EQ(pair->authorizedKey, sshKeygenPublic(*path));
    auto bits = test::runLocal("ssh-keygen -l -f " + *path);
    ASSERT_TRUE(bits);
    EXPECT_TRUE(startsWith(*bits, "3072 ")) << *bits;
    // A second ensure loads the same key instead of making a new one.
    auto again = ensureServerLocalKeyPair(s);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->authorizedKey, pair->authorizedKey);
}

// The per-server key goes into place by rename from a private temporary
// file: a file left with loose permissions is replaced, not rewritten in
// place under its old mode, and nothing is left beside it.
TEST(Keys, PerServerKeyIsRenamedIntoPlace) {
    test::TempHome home;
    Server s;
    s.host = "10.9.8.6";
    auto path = serverPrivateKeyPath(s);
    ASSERT_TRUE(path);
    std::filesystem::create_directories(home.sshDir());
    std::ofstream(*path) << "not a key\n";
    ::chmod(path->c_str(), 0644);
    struct stat before {};
    ::stat(path->c_str(), &before);
    auto pair = createLocalRSAKeyPairAtPath(*path);
    ASSERT_TRUE(pair) << pair.error().what();
    struct stat after {};
    ::stat(path->c_str(), &after);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    EXPECT_TRUE(startsWith(test::readTextFile(*path), "-----BEGIN RSA PRIVATE KEY-----\n"));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(home.sshDir())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"10.9.8.6", "10.9.8.6.pub"}));
}

// Threads replacing one file each write a temporary file of their own, so
// every reader sees one whole version and no rename fails.
TEST(Keys, ConcurrentReplacementsNeverMix) {
    test::TempHome home;
    std::string path = home.home() + "/shared";
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (char c : {'a', 'b', 'c', 'd'})
        writers.emplace_back([&, c] {
            for (int i = 0; i < 30; ++i)
                if (!replaceLocalFile(path, std::string(256 * 1024, c), 0600)) ++failures;
        });
    for (auto& w : writers) w.join();
    EXPECT_EQ(failures, 0);
    std::string text = test::readTextFile(path);
    ASSERT_EQ(text.size(), 256u * 1024);
    EXPECT_EQ(text.find_first_not_of(text[0]), std::string::npos);
}

TEST(Keys, StoredPrivateKey) {
    EXPECT_TRUE(isNoLocalKey(parseStoredPrivateKey("  \n").error()));
    auto bad = parseStoredPrivateKey("-----BEGIN OPENSSH PRIVATE KEY-----\nnope\n-----END OPENSSH PRIVATE KEY-----");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(startsWith(bad.error().what(), "invalid private key: ")) << bad.error().what();
    test::TempHome home;
    ASSERT_TRUE(test::runLocal("ssh-keygen -q -t ed25519 -N '' -f " + home.home() + "/k"));
    // Pasted text often loses its final newline or gains spaces.
    EXPECT_TRUE(parseStoredPrivateKey("  " + trim(test::readTextFile(home.home() + "/k")) + "  "));
}

TEST(Keys, ServerSignersOrderAndErrors) {
    test::TempHome home;
    Server s;
    s.host = "10.1.2.3";
    EXPECT_TRUE(isNoLocalKey(loadServerSigners(s).error()));

    ASSERT_TRUE(test::runLocal("ssh-keygen -q -t ed25519 -N '' -f " + home.home() + "/stored"));
    s.privateKey = test::readTextFile(home.home() + "/stored");
    ASSERT_TRUE(ensureServerLocalKeyPair(s));
    std::filesystem::create_directories(home.sshDir());
    ASSERT_TRUE(test::runLocal("ssh-keygen -q -t ed25519 -N '' -f " + home.sshDir() + "/id_ed25519"));

    auto signers = loadServerSigners(s);
    ASSERT_TRUE(signers);
    ASSERT_EQ(signers->size(), 3u);
    std::vector<std::string> want = {sshKeygenPublic(home.home() + "/stored"), sshKeygenPublic(home.sshDir() + "/10.1.2.3"),
                                     sshKeygenPublic(home.sshDir() + "/id_ed25519")};
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(publicKeyText((*signers)[i].get())->authorizedKey(), want[i]) << i;

    // A bad stored key aborts the collection.
    Server bad = s;
    bad.privateKey = "garbage";
    EXPECT_TRUE(startsWith(loadServerSigners(bad).error().what(), "invalid private key: "));
    // A passphrase-protected default key that nobody unlocks is left out;
    // the other signers stay and the skipped key is named.
    std::filesystem::remove(home.sshDir() + "/id_ed25519");
    std::filesystem::remove(home.sshDir() + "/id_ed25519.pub");
    ASSERT_TRUE(test::runLocal("ssh-keygen -q -t ed25519 -N secret -f " + home.sshDir() + "/id_ed25519"));
    auto locked = collectServerSigners(s);
    ASSERT_TRUE(locked) << locked.error().what();
    EXPECT_EQ(locked->signers.size(), 2u);
    ASSERT_EQ(locked->skipped.size(), 1u);
    EXPECT_TRUE(locked->skipped[0].is(ErrorCode::Passphrase));
    EXPECT_EQ(locked->skipped[0].what(), "load existing SSH key id_ed25519: key is protected by a passphrase");
    EXPECT_EQ(loadServerSigners(s)->size(), 2u);
}

// The record's own key file comes right after the stored key; "~/" is the
// home folder; a file offered once is not offered again as the default
// key; a missing file is skipped and named; a damaged one aborts.
TEST(Keys, ServerKeyFile) {
    test::TempHome home;
    std::filesystem::create_directories(home.sshDir());
    ASSERT_TRUE(test::runLocal("ssh-keygen -q -t ed25519 -N '' -f " + home.sshDir() + "/work"));
    ASSERT_TRUE(test::runLocal("ssh-keygen -q -t ecdsa -N '' -f " + home.home() + "/stored"));
    Server s;
    s.host = "10.1.2.4";
    s.username = "ops";
    s.privateKey = test::readTextFile(home.home() + "/stored");
    s.keyFile = " ~/.ssh/work ";
    EXPECT_EQ(expandKeyFilePath(s.keyFile), home.sshDir() + "/work");
    EXPECT_EQ(expandKeyFilePath("/abs/key"), "/abs/key");

    auto two = collectServerSigners(s);
    ASSERT_TRUE(two) << two.error().what();
    ASSERT_EQ(two->signers.size(), 2u);
    EXPECT_EQ(publicKeyText(two->signers[0].get())->authorizedKey(), sshKeygenPublic(home.home() + "/stored"));
    EXPECT_EQ(publicKeyText(two->signers[1].get())->authorizedKey(), sshKeygenPublic(home.sshDir() + "/work"));

    // The same file as the default key: offered once.
    std::filesystem::copy_file(home.sshDir() + "/work", home.sshDir() + "/id_ed25519");
    s.keyFile = home.sshDir() + "/id_ed25519";
    s.privateKey.clear();
    auto once = collectServerSigners(s);
    ASSERT_TRUE(once);
    EXPECT_EQ(once->signers.size(), 1u);

    s.keyFile = home.sshDir() + "/gone";
    auto missing = collectServerSigners(s);
    ASSERT_TRUE(missing) << missing.error().what();
    EXPECT_EQ(missing->signers.size(), 1u);  // the default key still
    ASSERT_EQ(missing->skipped.size(), 1u);
    EXPECT_EQ(missing->skipped[0].what(), "key file " + home.sshDir() + "/gone does not exist");

    std::ofstream(home.sshDir() + "/junk") << "not a key\n";
    s.keyFile = home.sshDir() + "/junk";
    auto junk = collectServerSigners(s);
    ASSERT_FALSE(junk);
    EXPECT_TRUE(startsWith(junk.error().what(), "load existing SSH key junk: ")) << junk.error().what();
}

}  // namespace vx
