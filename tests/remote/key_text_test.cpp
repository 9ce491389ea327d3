// Authorized-keys text: normalising a pasted public key and finding a key
// line in an existing file.
#include <gtest/gtest.h>

#include <string>

#include "remote/key_install.h"

namespace vx {
namespace {

const std::string kEd = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHQT+MpXGznlXXyTNyPi7u71iZ+JMC8CnGdsADeFVAou";
const std::string kEcdsa =
    "ecdsa-sha2-nistp256 AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBID/FMim+kM1PvNXb2cUQlml/gXNMuUounWbFQ2I6713"
    "L/M1kkFVDklSVc8a7NRF5K2TCcmgoeWoMRl0EPwMmUE=";

TEST(NormalizeAuthorizedKey, AcceptsTheUsualShapes) {
    const struct {
        const char* name;
        std::string input;
    } cases[] = {
        {"bare", kEd},
        {"comment", kEd + " alice@laptop"},
        {"surrounding blanks and CRLF", "  \r\n" + kEd + " c\r\n"},
        {"options", "no-pty,from=\"10.0.0.1\" " + kEd + " alice"},
        {"quoted option with blanks", "command=\"echo hi there\",no-agent-forwarding " + kEd + " x y z"},
        {"comment and blank lines first", "# my key\n\n" + kEd},
        {"tab separated", "ssh-ed25519\tAAAAC3NzaC1lZDI1NTE5AAAAIHQT+MpXGznlXXyTNyPi7u71iZ+JMC8CnGdsADeFVAou\tc"},
        {"type field disagrees: the blob decides", "ssh-rsa AAAAC3NzaC1lZDI1NTE5AAAAIHQT+MpXGznlXXyTNyPi7u71iZ+JMC8CnGdsADeFVAou"},
    };
    for (const auto& c : cases) {
        auto key = normalizeAuthorizedKey(c.input);
        ASSERT_TRUE(key) << c.name << ": " << key.error().what();
        EXPECT_EQ(*key, kEd) << c.name;
    }
}

TEST(NormalizeAuthorizedKey, FirstKeyOfManyWins) {
    auto key = normalizeAuthorizedKey(kEd + " first\n" + kEcdsa + " second\n");
    ASSERT_TRUE(key) << key.error().what();
    EXPECT_EQ(*key, kEd);
}

TEST(NormalizeAuthorizedKey, RejectsWhatIsNoKey) {
    const struct {
        const char* name;
        std::string input;
        std::string error;
    } cases[] = {
        {"empty", "", "public key is empty"},
        {"blanks", " \n\t ", "public key is empty"},
        {"words", "hello world", "invalid public key: no key found"},
        {"broken base64", "ssh-ed25519 AAAA$$$", "invalid public key: no key found"},
        {"truncated blob", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5", "invalid public key: no key found"},
        {"a private key", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH PRIVATE KEY-----",
         "invalid public key: no key found"},
        {"only a comment", "# nothing here", "invalid public key: no key found"},
    };
    for (const auto& c : cases) {
        auto key = normalizeAuthorizedKey(c.input);
        ASSERT_FALSE(key) << c.name << " gave " << *key;
        EXPECT_EQ(key.error().what(), c.error) << c.name;
    }
}

TEST(AuthorizedKeyExists, ComparesWholeTrimmedLines) {
    const std::string longLine(70000, 'x');
    const struct {
        const char* name;
        std::string file;
        std::string key;
        bool found;
    } cases[] = {
        {"empty file", "", kEd, false},
        {"exact line", kEd + "\n", kEd, true},
        {"among others", kEcdsa + "\n" + kEd + "\n", kEd, true},
        {"no final newline", kEcdsa + "\n" + kEd, kEd, true},
        {"blanks around line and key", "  " + kEd + " \r\n", " " + kEd + "\n", true},
        {"with a comment is another line", kEd + " alice\n", kEd, false},
        {"with options is another line", "no-pty " + kEd + "\n", kEd, false},
        {"prefix only", kEd.substr(0, 40) + "\n", kEd, false},
        {"an over-long line ends the scan", longLine + "\n" + kEd + "\n", kEd, false},
        {"a long line within the limit is fine", std::string(60000, 'x') + "\n" + kEd + "\n", kEd, true},
    };
    for (const auto& c : cases) EXPECT_EQ(authorizedKeyExists(c.file, c.key), c.found) << c.name;
}

}  // namespace
}  // namespace vx
