#include <gtest/gtest.h>

#include "cli/resolve_server.h"
#include "store/fixed_keys.h"
#include "store/temp_dir.h"

namespace vx::cli {
namespace {

// The naming rule itself is tested with server_argument; this checks it
// is applied to the stored list.
TEST(ResolveServer, NamesStoredServers) {
    test::TempDir tmp;
    auto store = std::move(*Store::open(tmp.file("servers.db"), nullptr));
    Server web = *store->addServer("web", "", "", "10.0.0.5", "root", "");
    Server db1 = *store->addServer("db", "", "", "10.0.0.6", "root", "");
    ASSERT_TRUE(store->addServer("db", "", "", "10.0.0.7", "root", ""));
    Server unnamed = *store->addServer("", "", "", "h:2200", "ops", "");
    struct Case {
        std::string arg;
        int64_t wantId;  // 0: an error
        const char* wantError;
    } cases[] = {
        {std::to_string(web.id), web.id, nullptr},
        {" root@10.0.0.6 ", db1.id, nullptr},
        {"ops@h:2200", unnamed.id, nullptr},
        {"web", web.id, nullptr},
        {"db", 0, "server \"db\" is ambiguous: root@10.0.0.6, root@10.0.0.7"},
        {"nope", 0, "server not found: \"nope\""},
        {"", 0, "server is required"},  // not the one server without a name
    };
    for (const auto& c : cases) {
        auto got = resolveServer(*store, c.arg);
        if (c.wantId) {
            ASSERT_TRUE(got) << c.arg << ": " << got.error().message;
            EXPECT_EQ(got->id, c.wantId) << c.arg;
        } else {
            ASSERT_FALSE(got) << c.arg;
            EXPECT_EQ(got.error().message, c.wantError) << c.arg;
        }
    }
}

// A server whose password cannot be decrypted is not handed out with an
// empty one.
TEST(ResolveServer, UnreadableSecretsAreAnError) {
    test::TempDir tmp;
    {
        auto store = std::move(*Store::open(tmp.file("servers.db"), std::make_shared<test::FixedKeys>(
                                                                       std::vector<DataKey>{test::keyOf(1)})));
        ASSERT_TRUE(store->addServer("", "", "", "h", "u", "pw"));
    }
    auto store = std::move(
        *Store::open(tmp.file("servers.db"), std::make_shared<test::FixedKeys>(std::vector<DataKey>{test::keyOf(2)})));
    auto got = resolveServer(*store, "u@h");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, ErrorCode::Crypto);
    EXPECT_EQ(got.error().message.rfind("cannot decrypt the stored password of u@h: ", 0), 0u);
}

}  // namespace
}  // namespace vx::cli
