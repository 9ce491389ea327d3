// Host and port texts: splitting, canonical IPs and the known_hosts form.
#include <gtest/gtest.h>

#include "remote/address.h"
#include "store/server.h"

namespace vx {
namespace {

TEST(Address, SplitHostPort) {
    struct Case {
        const char* in;
        std::optional<HostPort> want;
    } cases[] = {
        {"10.0.0.7:2222", HostPort{"10.0.0.7", "2222"}},
        {"example.org:22", HostPort{"example.org", "22"}},
        {"[fe80::1]:22", HostPort{"fe80::1", "22"}},
        {"[2001:db8::1]:2200", HostPort{"2001:db8::1", "2200"}},
        {"example.org", std::nullopt},
        {"fe80::1", std::nullopt},    // a bare IPv6 literal has no port
        {"[fe80::1]", std::nullopt},  // nor has a bracketed one
        {"[fe80::1]x", std::nullopt},
        {"[[fe80::1]]:22", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = splitHostPort(c.in);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.in;
        if (got) {
            EXPECT_EQ(got->host, c.want->host) << c.in;
            EXPECT_EQ(got->port, c.want->port) << c.in;
        }
    }
}

// The dial address of a stored host and its known_hosts form, side by
// side: a bracketed IPv6 host without a port must not be bracketed twice.
TEST(Address, DialAndKnownHostForms) {
    struct Case {
        const char* host;
        const char* dial;
        const char* knownHost;
    } cases[] = {
        {"10.0.0.7", "10.0.0.7:22", "10.0.0.7"},
        {"10.0.0.7:2222", "10.0.0.7:2222", "[10.0.0.7]:2222"},
        {"Example.ORG", "Example.ORG:22", "example.org"},
        {"fe80::1", "[fe80::1]:22", "fe80::1"},
        {"[fe80::1]", "[fe80::1]:22", "fe80::1"},
        {" [FE80::1] ", "[FE80::1]:22", "fe80::1"},
        {"[fe80::1]:22", "[fe80::1]:22", "fe80::1"},
        {"[2001:db8::1]:2200", "[2001:db8::1]:2200", "[2001:db8::1]:2200"},
    };
    for (const auto& c : cases) {
        Server s;
        s.host = c.host;
        EXPECT_EQ(s.networkAddress(), c.dial) << c.host;
        EXPECT_EQ(normalizeKnownHostAddress(s.networkAddress()), c.knownHost) << c.host;
    }
    EXPECT_EQ(normalizeKnownHostAddress("[fe80::1]"), "fe80::1");
}

TEST(Address, CanonicalIP) {
    EXPECT_EQ(canonicalIP("2001:db8:0::1"), "2001:db8::1");
    EXPECT_EQ(canonicalIP("10.0.0.7"), "10.0.0.7");
    EXPECT_EQ(canonicalIP("[fe80::1]"), std::nullopt);
    EXPECT_EQ(canonicalIP("example.org"), std::nullopt);
}

}  // namespace
}  // namespace vx
