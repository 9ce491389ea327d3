#include <gtest/gtest.h>

#include "store/server_address_check.h"
#include "store/validate.h"

namespace vx {
namespace {

TEST(CheckServerAddress, Table) {
    struct Case {
        const char* host;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {"web-1", nullptr},
        {"db_01.internal.example.org", nullptr},
        {"example.org.", nullptr},
        {"10.0.0.5", nullptr},
        {"10.0.0.5:2200", nullptr},
        {"host:1", nullptr},
        {"host:65535", nullptr},
        {"fe80::1", nullptr},
        {"fe80::1%eth0", nullptr},
        {"::ffff:10.0.0.1", nullptr},
        {"[2001:db8::1]", nullptr},
        {"[2001:db8::1]:2222", nullptr},
        {"host:0", kBadPortMessage},
        {"host:99999", kBadPortMessage},
        {"host:", kBadPortMessage},
        {"host:ssh", kBadPortMessage},
        {"host:-22", kBadPortMessage},
        {"[::1]:70000", kBadPortMessage},
        {"my server:abc", kBadHostMessage},
        {"my server", kBadHostMessage},
        {"host;reboot", kBadHostMessage},
        {"a..b", kBadHostMessage},
        {":22", kBadHostMessage},
        {"[::1", kBadHostMessage},
        {"[::1]x", kBadHostMessage},
        {"[web]:22", kBadHostMessage},
        {"gg::1", kBadHostMessage},
        {"ssh://host", kBadHostMessage},
    };
    for (const auto& c : cases) {
        auto r = checkServerAddress(c.host);
        if (!c.error) {
            EXPECT_TRUE(r) << c.host << ": " << r.error().what();
        } else {
            ASSERT_FALSE(r) << c.host;
            EXPECT_EQ(r.error().message, c.error) << c.host;
            EXPECT_TRUE(r.error().is(ErrorCode::Validation));
        }
    }
}

TEST(CheckServerAddress, ServerInputIsCheckedAfterTrimming) {
    EXPECT_TRUE(validateServerInput("", "", "", "  10.0.0.5:2200 ", "root", ""));
    auto bad = validateServerInput("", "", "", " host:99999 ", "root", "");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, kBadPortMessage);
}

}  // namespace
}  // namespace vx
