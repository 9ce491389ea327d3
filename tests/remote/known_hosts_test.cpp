/*
 * Exercises the known_hosts code in two directions: judging a key against recorded entries, and
 * recording a key for a server. Judging runs from text through KnownHosts::parse or load to check,
 * whose verdict holds a status and a line number that verdictError turns into an error. Recording
 * turns a Server and its dialled and remote addresses into normalised names, then upsertKnownHost
 * rewrites the file under them. Both directions rely on one normal form: a bare lower-case host
 * for port 22, and [host]:port for other ports. Tests that touch the disk work inside a
 * test::TempHome.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <thread>
#include <vector>

#include "common/text.h"
#include "remote/address.h"
#include "remote/known_hosts.h"
#include "support/ssh_test_server.h"

namespace vx {
namespace {

// Two distinct (fake) ed25519 blobs: only their bytes matter here.
const PublicKeyText kKey1{"ssh-ed25519", "AAAAC3NzaC1lZDI1NTE5AAAAIGtleS1vbmUta2V5LW9uZS1rZXktb25lLWtleS0xeHh4"};
// Shares its type with kKey1, so a mismatch between the two comes from the blob alone. The case
// that varies the type keeps the blob of kKey1 instead.
const PublicKeyText kKey2{"ssh-ed25519", "AAAAC3NzaC1lZDI1NTE5AAAAIGtleS10d28ta2V5LXR3by1rZXktdHdvLWtleS0yeXl5"};

// Builds one entry without a newline. Callers add the separators and put any marker such as
// @revoked in front, so expected line numbers follow from the text each case joins together.
std::string line(const std::string& hosts, const PublicKeyText& k) {
    return hosts + " " + k.type + " " + k.base64;
}

}  // namespace

// The host is given in its normal form and matched as text, which is why example.org does not
// cover [example.org]:2222. A negated pattern that matches wins wherever it stands in the list,
// and ? needs exactly one character. Square brackets are literal, not a character class: in
// [*.org]:2222 only the star is a wildcard.
TEST(KnownHosts, FieldMatchesHostTable) {
    struct Case {
        const char* field;
        const char* host;
        bool want;
    } cases[] = {
        {"example.org", "example.org", true},
        {"EXAMPLE.org", "example.org", true},
        {"a.org,example.org", "example.org", true},
        {"a.org,b.org", "example.org", false},
        {"*.org", "example.org", true},
        {"ex?mple.org", "example.org", true},
        {"ex?mple.org", "exmple.org", false},
        {"*.org,!bad.org", "bad.org", false},
        {"!bad.org,*.org", "bad.org", false},
        {"*.org,!bad.org", "good.org", true},
        {"!bad.org", "good.org", false},  // a negation alone never matches
        {"[example.org]:2222", "[example.org]:2222", true},
        {"example.org", "[example.org]:2222", false},
        {"[example.org]:2222", "example.org", false},
        {"[*.org]:2222", "[example.org]:2222", true},
        {"10.0.0.*", "10.0.0.7", true},
        {"10.0.0.*", "10.0.1.7", false},
        {"fe80::1", "fe80::1", true},
        {"", "example.org", false},
        {"|1|bad|hash", "example.org", false},
    };
    for (const auto& c : cases) EXPECT_EQ(knownHostFieldMatchesHost(c.field, c.host), c.want) << c.field << " vs " << c.host;
}

TEST(KnownHosts, CheckOutcomesTable) {
    struct Case {
        const char* name;
        std::string content;
        std::string address;
        PublicKeyText key;
        HostKeyStatus want;
        int wantLine;
    } cases[] = {
        {"recorded key", line("host.example", kKey1), "host.example:22", kKey1, HostKeyStatus::Known, 1},
        {"changed key", "# c\n\n" + line("host.example", kKey2), "host.example:22", kKey1, HostKeyStatus::Changed, 3},
        {"no entry", line("other.example", kKey1), "host.example:22", kKey1, HostKeyStatus::Unknown, 0},
        {"empty file", "", "host.example:22", kKey1, HostKeyStatus::Unknown, 0},
        {"one of several keys", line("host.example", kKey2) + "\n" + line("host.example", kKey1), "host.example:22",
         kKey1, HostKeyStatus::Known, 2},
        {"revoked beats recorded", line("host.example", kKey1) + "\n@revoked " + line("*", kKey1), "host.example:22",
         kKey1, HostKeyStatus::Revoked, 2},
        {"revoked for other host only", line("host.example", kKey1) + "\n@revoked " + line("x.example", kKey1),
         "host.example:22", kKey1, HostKeyStatus::Known, 1},
        {"revoked other key", line("host.example", kKey1) + "\n@revoked " + line("*", kKey2), "host.example:22", kKey1,
         HostKeyStatus::Known, 1},
        {"ca line never matches a plain key", "@cert-authority " + line("*.example", kKey1), "host.example:22", kKey1,
         HostKeyStatus::Unknown, 0},
        {"ca line beside plain entry", "@cert-authority " + line("*.example", kKey2) + "\n" + line("host.example", kKey1),
         "host.example:22", kKey1, HostKeyStatus::Known, 2},
        {"non-standard port", line("[10.0.0.7]:2222", kKey1), "10.0.0.7:2222", kKey1, HostKeyStatus::Known, 1},
        {"port 22 entry does not cover 2222", line("10.0.0.7", kKey1), "10.0.0.7:2222", kKey1, HostKeyStatus::Unknown, 0},
        {"ipv6 on 22 is bare", line("fe80::1", kKey1), "[fe80::1]:22", kKey1, HostKeyStatus::Known, 1},
        {"negation excludes", line("*,!host.example", kKey2), "host.example:22", kKey1, HostKeyStatus::Unknown, 0},
        {"same blob other type", line("host.example", PublicKeyText{"ssh-rsa", kKey1.base64}), "host.example:22", kKey1,
         HostKeyStatus::Changed, 1},
        {"comment after key", line("host.example", kKey1) + " root@box", "host.example:22", kKey1, HostKeyStatus::Known, 1},
    };
    for (const auto& c : cases) {
        auto kh = KnownHosts::parse(c.content, "/kh");
        // kh is dereferenced next, so a failed parse has to end the test here.
        ASSERT_TRUE(kh) << c.name << ": " << kh.error().what();
        auto v = kh->check(c.address, c.key);
        EXPECT_EQ(v.status, c.want) << c.name;
        EXPECT_EQ(v.line, c.wantLine) << c.name;
    }
}

TEST(KnownHosts, VerdictErrorsNameFileAndLine) {
    auto kh = KnownHosts::parse("# mine\n" + line("[10.0.0.7]:2222", kKey2) + "\n@revoked " + line("*", kKey2), "/data/known_hosts");
    ASSERT_TRUE(kh);
    auto changed = kh->verdictError("10.0.0.7:2222", kh->check("10.0.0.7:2222", kKey1));
    ASSERT_FALSE(changed);
    EXPECT_TRUE(changed.error().is(ErrorCode::HostKeyChanged));
    EXPECT_NE(changed.error().what().find("host key for [10.0.0.7]:2222 has changed"), std::string::npos);
    EXPECT_NE(changed.error().what().find("/data/known_hosts line 2"), std::string::npos);
    auto revoked = kh->verdictError("10.0.0.7:2222", kh->check("10.0.0.7:2222", kKey2));
    ASSERT_FALSE(revoked);
    EXPECT_TRUE(revoked.error().is(ErrorCode::HostKeyRevoked));
    EXPECT_NE(revoked.error().what().find("revoked"), std::string::npos);
}

// One bad line fails the whole parse instead of being skipped. The @trusted row carries a valid
// host and key, so only the marker can cause its error, and the base64 row has all three fields,
// so it passes the missing-field check and fails on the key data.
TEST(KnownHosts, MalformedLinesFailTheLoad) {
    struct Case {
        const char* name;
        std::string content;
        const char* want;
    } cases[] = {
        {"missing key", "# c\nhost ssh-ed25519\n", "/kh line 2: missing host pattern, key type or key"},
        {"unknown marker", "@trusted " + line("h", kKey1), "/kh line 1: unknown marker @trusted"},
        {"bad base64", "h ssh-ed25519 !!!notbase64", "/kh line 1: invalid key data"},
    };
    for (const auto& c : cases) {
        auto kh = KnownHosts::parse(c.content, "/kh");
        ASSERT_FALSE(kh) << c.name;
        EXPECT_EQ(kh.error().what(), c.want) << c.name;
    }
}

// The dialled name comes first and the remote address second, both normalised. When the two
// normalise to the same text only one is kept, so a server dialled by its IP yields a single name.
// Blank input yields an empty list, not an entry with an empty name.
TEST(KnownHosts, AddressesToRecord) {
    struct Case {
        const char* host;
        const char* dial;
        const char* remote;
        std::vector<std::string> want;
    } cases[] = {
        {"10.0.0.7:2222", "10.0.0.7:2222", "10.0.0.7:2222", {"[10.0.0.7]:2222"}},
        {"server.example", "server.example:22", "192.0.2.5:22", {"server.example", "192.0.2.5"}},
        {"fe80::1", "[fe80::1]:22", "[fe80::1]:22", {"fe80::1"}},
        {"[fe80::1]", "[fe80::1]:22", "[fe80::1]:22", {"fe80::1"}},
        {"Box.Example:2200", "Box.Example:2200", "192.0.2.9:2200", {"[box.example]:2200", "[192.0.2.9]:2200"}},
        {"", "", " ", {}},
    };
    for (const auto& c : cases) {
        Server s;
        s.host = c.host;
        EXPECT_EQ(knownHostAddresses(s, c.dial, c.remote), c.want) << c.host;
    }
}

TEST(KnownHosts, LineMatchesNormalisedAddresses) {
    std::set<std::string> set{"[10.0.0.7]:2222", "server.example"};
    EXPECT_TRUE(knownHostLineMatches("other,[10.0.0.7]:2222", set));
    EXPECT_TRUE(knownHostLineMatches("server.example:22", set));
    EXPECT_TRUE(knownHostLineMatches("SERVER.example", set));
    EXPECT_FALSE(knownHostLineMatches("10.0.0.7", set));
    EXPECT_FALSE(knownHostLineMatches("@revoked", set));
    EXPECT_FALSE(knownHostLineMatches("|1|abc|def", set));
}

// An upsert drops each plain entry that names one of the server's addresses, drops blank lines,
// and appends the new entry at the end. The whole line goes even if it also names other hosts, so
// other.example loses its entry in the comma list case.
TEST(KnownHosts, UpsertTable) {
    Server named;
    named.host = "server.example";
    Server ported;
    ported.host = "10.0.0.7:2222";
    struct Case {
        const char* name;
        std::optional<std::string> before;  // nullopt: no file
        Server server;
        std::string dial, remote;
        std::string want;
    } cases[] = {
        {"missing file", std::nullopt, ported, "10.0.0.7:2222", "10.0.0.7:2222", line("[10.0.0.7]:2222", kKey1) + "\n"},
        {"empty file", "", ported, "10.0.0.7:2222", "10.0.0.7:2222", line("[10.0.0.7]:2222", kKey1) + "\n"},
        {"comments stay, blanks go, old ip entry goes",
         "# top\n\n" + line("192.0.2.5", kKey2) + "\n# middle\n\n" + line("keep.example", kKey2) + "\n\n\n", named,
         "server.example:22", "192.0.2.5:22",
         "# top\n# middle\n" + line("keep.example", kKey2) + "\n" + line("server.example,192.0.2.5", kKey1) + "\n"},
        {"comma list removed whole", line("other.example,[10.0.0.7]:2222", kKey2) + "\n", ported, "10.0.0.7:2222",
         "10.0.0.7:2222", line("[10.0.0.7]:2222", kKey1) + "\n"},
        {"markers and hashed entries kept",
         "@revoked " + line("[10.0.0.7]:2222", kKey2) + "\n|1|c2FsdA==|aGFzaA== ssh-ed25519 " + kKey2.base64, ported,
         "10.0.0.7:2222", "10.0.0.7:2222",
         "@revoked " + line("[10.0.0.7]:2222", kKey2) + "\n|1|c2FsdA==|aGFzaA== ssh-ed25519 " + kKey2.base64 + "\n" +
             line("[10.0.0.7]:2222", kKey1) + "\n"},
        {"no trailing newline before", line("keep.example", kKey2), ported, "10.0.0.7:2222", "10.0.0.7:2222",
         line("keep.example", kKey2) + "\n" + line("[10.0.0.7]:2222", kKey1) + "\n"},
    };
    test::TempHome home;
    for (const auto& c : cases) {
        std::string path = home.home() + "/kh";
        // Each row must start without the file left by the row before, or the "missing file" case
        // would not test a missing file. Removing a path that does not exist is not an error.
        std::filesystem::remove(path);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the upsert reads it.
        if (c.before) std::ofstream(path) << *c.before;
        ASSERT_TRUE(upsertKnownHost(path, c.server, c.dial, c.remote, kKey1)) << c.name;
        EXPECT_EQ(test::readTextFile(path), c.want) << c.name;
        // Zeroed, so that a failing stat leaves mode 0 and the check below fails instead of
        // reading garbage.
        struct stat sb {};
        ::stat(path.c_str(), &sb);
        EXPECT_EQ(sb.st_mode & 0777, 0644u) << c.name;
    }
}

// knownHostsPath does more than build a string: after the call the file reads as empty and the
// data directory is open to its owner only.
TEST(KnownHosts, PathIsCreatedEmpty) {
    test::TempHome home;
    auto path = knownHostsPath();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, home.dataDir() + "/known_hosts");
    EXPECT_EQ(test::readTextFile(*path), "");
    struct stat sb {};
    ::stat(home.dataDir().c_str(), &sb);
    EXPECT_EQ(sb.st_mode & 0777, 0700u);
}

// First connections to many servers at once, into a missing file: making
// the file must not wipe what another thread has just recorded.
TEST(KnownHosts, ParallelFirstConnectionsAllRecorded) {
    test::TempHome home;
    constexpr int kThreads = 16;
    for (int round = 0; round < 100; ++round) {
        // Taking the file away again makes every round repeat the race to create it, which a
        // single round could easily miss.
        std::filesystem::remove(home.dataDir() + "/known_hosts");
        // A latch can be used only once, so each round needs its own. The threads hold a reference
        // to it, and they are joined before it goes out of scope.
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([i, &start] {
                Server s;
                s.host = "10.1.0." + std::to_string(i + 1);
                start.arrive_and_wait();
                // Called inside the thread, after the latch, so that creating the file overlaps
                // with the upserts of other threads.
                auto path = knownHostsPath();
                ASSERT_TRUE(path) << path.error().what();
                ASSERT_TRUE(upsertKnownHost(*path, s, s.networkAddress(), s.networkAddress(), kKey1));
            });
        for (auto& t : threads) t.join();
        auto lines = splitLines(trim(test::readTextFile(home.dataDir() + "/known_hosts")));
        // Dialled and remote address are equal, so each thread adds exactly one line. An update
        // lost between reading and rewriting the file shows up as fewer than 16.
        ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads)) << "round " << round;
    }
}

// Entries hashed by OpenSSH's own ssh-keygen -H give the same verdicts.
TEST(KnownHosts, HashedEntriesFromSshKeygen) {
    test::TempHome home;
    std::string dir = home.home();
    std::vector<PublicKeyText> keys;
    for (int i = 0; i < 2; ++i) {
        std::string path = dir + "/k" + std::to_string(i);
        ASSERT_TRUE(test::runLocal("ssh-keygen -q -t ed25519 -N '' -f " + path));
        // A .pub file holds the type, the base64 blob and a comment, separated by spaces. Only the
        // first two make up the key.
        auto parts = splitOn(trim(test::readTextFile(path + ".pub")), ' ');
        keys.push_back({parts[0], parts[1]});
    }
    std::string kh = dir + "/known_hosts";
    std::ofstream(kh) << line("[127.0.0.1]:2222", keys[0]) << "\n" << line("server.example", keys[1]) << "\n";
    ASSERT_TRUE(test::runLocal("ssh-keygen -q -H -f " + kh + " 2>&1"));
    std::string hashed = test::readTextFile(kh);
    // Proves that the names really were hashed. With plain entries left in the file, the verdicts
    // below would pass without testing hashes at all.
    ASSERT_TRUE(startsWith(hashed, "|1|")) << hashed;
    ASSERT_EQ(hashed.find("server.example"), std::string::npos);
    auto parsed = KnownHosts::load(kh);
    ASSERT_TRUE(parsed) << parsed.error().what();
    EXPECT_EQ(parsed->check("127.0.0.1:2222", keys[0]).status, HostKeyStatus::Known);
    // keys[1] is recorded only for server.example, so Changed shows that the hashed name matched
    // and the key did not.
    EXPECT_EQ(parsed->check("127.0.0.1:2222", keys[1]).status, HostKeyStatus::Changed);
    EXPECT_EQ(parsed->check("127.0.0.1:22", keys[0]).status, HostKeyStatus::Unknown);
    // A hash cannot be compared without regard to case, so the name has to be lower-cased before
    // it is hashed.
    EXPECT_EQ(parsed->check("SERVER.example:22", keys[1]).status, HostKeyStatus::Known);
    EXPECT_EQ(parsed->check("server.example:2222", keys[1]).status, HostKeyStatus::Unknown);
}

}  // namespace vx
