/*
 * Checks the text helpers and the way a server record turns into an address and a label, mostly as
 * tables of input and expected output that one loop runs through. Shell quoting is tested twice:
 * against fixed strings, and by sending random bytes through a real shell and comparing what comes
 * back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "common/text.h"
#include "store/server.h"

namespace vx {

TEST(Text, TrimRemovesAsciiAndUnicodeSpace) {
    struct Case { const char* in; const char* want; } cases[] = {
        {"", ""}, {"  a  ", "a"}, {"\t\r\na b\n", "a b"},
        {"\xC2\xA0x\xE3\x80\x80", "x"}, {"\xE2\x80\x83", ""}, {"é", "é"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.want) << c.in;
}

TEST(Text, FallbackString) {
    EXPECT_EQ(fallbackString("  ", "-"), "-");
    EXPECT_EQ(fallbackString(" v ", "-"), "v");
}

TEST(Text, ShellQuoteTable) {
    // A single quote cannot stand inside single quotes, so each one closes the string, adds \' and
    // opens it again.
    struct Case { const char* in; const char* want; } cases[] = {
        {"", "''"}, {"abc", "'abc'"}, {"it's", "'it'\\''s'"}, {"$(rm -rf /)", "'$(rm -rf /)'"}, {"'", "''\\'''"},
    };
    for (const auto& c : cases) EXPECT_EQ(shellQuote(c.in), c.want);
}

TEST(Text, CompleteUtf8LengthHoldsBackACutCharacter) {
    // The result is how many bytes can be passed on now: "a\xC3" gives 1, because C3 opens a
    // two-byte character whose second byte has yet to come.
    struct Case { std::string in; size_t want; } cases[] = {
        {"", 0}, {"abc", 3}, {"a\xC3\xA9", 3}, {"a\xC3", 1},                       // é whole, cut
        {"\xE2\x82\xAC", 3}, {"x\xE2\x82", 1}, {"x\xE2", 1},                    // €
        {"\xF0\x9F\x98\x80", 4}, {"\xF0\x9F\x98", 0}, {"ab\xF0", 2},           // 😀
        {"\x80\x80\x80\x80\x80", 5}, {"a\xFF", 2}, {"a\xC3\xA9\x80", 4},         // not UTF-8: kept
    };
    for (const auto& c : cases) EXPECT_EQ(completeUtf8Length(c.in), c.want) << testing::PrintToString(c.in);
}

// Random byte strings survive a trip through a real shell unchanged.
TEST(Text, ShellQuoteRoundTripsThroughSh) {
    // The fixed seed gives the same strings on each run, so a failure can be repeated.
    std::mt19937 rng(42);
    for (int i = 0; i < 40; ++i) {
        std::string s;
        int len = static_cast<int>(rng() % 24);
        for (int k = 0; k < len; ++k) s += static_cast<char>(1 + rng() % 255);  // sh args cannot hold NUL
        // The second sh fills $0, which makes the quoted string $1.
        std::string cmd = "sh -c 'printf %s \"$1\"' sh " + shellQuote(s);
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string got;
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) got.append(buf, n);
        pclose(p);
        EXPECT_EQ(got, s);
    }
}

TEST(Server, NetworkAddressAndLabel) {
    struct Case { const char* host; const char* want; } cases[] = {
        {" 10.0.0.5 ", "10.0.0.5:22"}, {"10.0.0.5:2200", "10.0.0.5:2200"}, {"fe80::1", "[fe80::1]:22"},
        {"[fe80::1]:2222", "[fe80::1]:2222"}, {"", ""}, {"example.org", "example.org:22"},
        {"[fe80::1]", "[fe80::1]:22"}, {" [2001:db8::1] ", "[2001:db8::1]:22"},
    };
    for (const auto& c : cases) {
        Server s;
        s.host = c.host;
        EXPECT_EQ(s.networkAddress(), c.want) << c.host;
    }
    Server s;
    s.host = " h ";
    s.username = " u ";
    EXPECT_EQ(s.userLabel(), "u@h");
}

}  // namespace vx
