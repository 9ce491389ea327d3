#include <gtest/gtest.h>

#include "remote/runners.h"

namespace vx {

TEST(Elevation, Rule) {
    struct Case {
        const char* user;
        const char* password;
        const char* wantCommand;  // nullptr: refused
        const char* wantInput;
    } cases[] = {
        {"root", "", "sh", "echo x\n"},
        {" ROOT ", "secret", "sh", "echo x\n"},
        {"Root", "", "sh", "echo x\n"},
        {"alice", " pw ", "sudo -S -p '' sh", " pw \necho x\n"},
        {"alice", "a'b\"$(c)", "sudo -S -p '' sh", "a'b\"$(c)\necho x\n"},
        {"alice", "   ", nullptr, nullptr},
        {"alice", "", nullptr, nullptr},
        {"rooty", "", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        Server s;
        s.username = c.user;
        s.password = c.password;
        auto got = elevatedCommand(s, "echo x\n");
        if (!c.wantCommand) {
            ASSERT_FALSE(got) << c.user;
            EXPECT_EQ(got.error().what(), "password is required to run elevated commands");
            continue;
        }
        ASSERT_TRUE(got) << c.user;
        EXPECT_EQ(got->command, c.wantCommand);
        EXPECT_EQ(got->input, c.wantInput);
    }
}

// Refused before any connection: the server address is not even valid.
TEST(Elevation, RefusedRunnersSendNothing) {
    Server s;
    s.id = 99;
    s.host = "";
    s.username = "alice";
    auto r = runRemoteElevatedScript(s, "true");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().what(), "password is required to run elevated commands");
    auto st = runRemoteElevatedScriptStream(s, "true", nullptr);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().what(), "password is required to run elevated commands");
}

}  // namespace vx
