#include <gtest/gtest.h>

#include "cli/server_argument.h"
#include "common/text.h"

namespace vx::cli {
namespace {

Server server(int64_t id, const char* name, const char* user, const char* host) {
    Server s;
    s.id = id;
    s.friendlyName = name;
    s.username = user;
    s.host = host;
    return s;
}

TEST(ResolveServerArgument, MostSpecificRuleWins) {
    const std::vector<Server> servers = {
        server(1, "web", "root", "web.example"),
        server(2, "db", "root", "db.example"),
        server(3, "db-admin", "ann", "db.example"),
        server(4, "7", "ops", "ops.example"),
    };
    struct Case {
        const char* arg;
        int64_t id;  // 0: error
        const char* error;
    } cases[] = {
        {"2", 2, nullptr},
        {" web ", 1, nullptr},
        {"ann@db.example", 3, nullptr},
        {"web.example", 1, nullptr},
        {"7", 4, nullptr},  // no server has id 7, one is named "7"
        {"db.example", 0, "server \"db.example\" is ambiguous: root@db.example, ann@db.example"},
        {"nowhere", 0, "server not found: \"nowhere\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        auto r = resolveServerArgument(servers, c.arg);
        if (c.id) {
            ASSERT_TRUE(r) << r.error().what();
            EXPECT_EQ(r->id, c.id);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().what(), c.error);
        }
    }
}

TEST(SplitCommandArgs, FlagsAndPositional) {
    auto a = splitCommandArgs({"srv", "--json", "file"});
    EXPECT_EQ(a.positional, (std::vector<std::string>{"srv", "file"}));
    EXPECT_TRUE(a.has("--json"));
    EXPECT_FALSE(a.has("--follow"));
}

TEST(JsonQuoted, Escapes) {
    EXPECT_EQ(jsonQuoted("a\"b\\c\n\t\x01 é"), "\"a\\\"b\\\\c\\n\\t\\u0001 é\"");
}

}  // namespace
}  // namespace vx::cli
