#include <gtest/gtest.h>

#include "store/server_tags.h"

namespace vx {
namespace {

using Tags = std::vector<std::string>;

TEST(ServerTags, NormaliseAcceptsAndRefuses) {
    struct Case {
        const char* input;
        const char* stored;  // nullptr: refused
        const char* error;
    };
    const Case cases[] = {
        {"web", "web", ""},
        {"  Web-1 ", "web-1", ""},
        {"db_main.eu", "db_main.eu", ""},
        {"", nullptr, "tag is empty"},
        {"   ", nullptr, "tag is empty"},
        {"a b", nullptr, "tag \"a b\" may hold only lower-case letters, digits, - _ and ."},
        {"web,db", nullptr, "tag \"web,db\" may hold only lower-case letters, digits, - _ and ."},
        {"prod/eu", nullptr, "tag \"prod/eu\" may hold only lower-case letters, digits, - _ and ."},
        {"é", nullptr, "tag \"é\" may hold only lower-case letters, digits, - _ and ."},
        {"abcdefghijabcdefghijabcdefghijab", "abcdefghijabcdefghijabcdefghijab", ""},
        {"abcdefghijabcdefghijabcdefghijabc", nullptr,
         "tag \"abcdefghijabcdefghijabcdefghijabc\" is too long (at most 32 characters)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto t = normaliseTag(c.input);
        if (c.stored) {
            ASSERT_TRUE(t) << t.error().message;
            EXPECT_EQ(*t, c.stored);
        } else {
            ASSERT_FALSE(t);
            EXPECT_TRUE(t.error().is(ErrorCode::Validation));
            EXPECT_EQ(t.error().message, c.error);
        }
    }
}

TEST(ServerTags, ListsParseJoinAndReadBack) {
    EXPECT_EQ(parseTagList("web, DB  staging,web,,"), (Tags{"db", "staging", "web"}));
    EXPECT_EQ(parseTagList(""), Tags{});
    EXPECT_FALSE(parseTagList("web, bad tag!"));
    EXPECT_EQ(tagsColumnText({"db", "web"}), "db,web");
    EXPECT_EQ(tagsDisplayText({"db", "web"}), "db, web");
    // A damaged column keeps what it can.
    EXPECT_EQ(tagsFromColumn("web,,BAD TAG,db,web"), (Tags{"db", "web"}));
    EXPECT_EQ(tagsFromColumn(""), Tags{});
}

TEST(ServerTags, ServersWithTagKeepListOrder) {
    std::vector<Server> servers(4);
    servers[0].id = 1, servers[0].tags = {"db", "web"};
    servers[1].id = 2, servers[1].tags = {"db"};
    servers[2].id = 3;
    servers[3].id = 4, servers[3].tags = {"web"};
    auto ids = [](const std::vector<Server>& list) {
        std::vector<int64_t> out;
        for (const auto& s : list) out.push_back(s.id);
        return out;
    };
    EXPECT_EQ(ids(serversWithTag(servers, "web")), (std::vector<int64_t>{1, 4}));
    EXPECT_EQ(ids(serversWithTag(servers, " DB ")), (std::vector<int64_t>{1, 2}));
    EXPECT_TRUE(serversWithTag(servers, "none").empty());
    EXPECT_TRUE(serversWithTag(servers, "bad tag").empty());
    EXPECT_EQ(allTags(servers), (Tags{"db", "web"}));
    EXPECT_TRUE(hasTag(servers[0], "db"));
    EXPECT_FALSE(hasTag(servers[2], "db"));
}

}  // namespace
}  // namespace vx
