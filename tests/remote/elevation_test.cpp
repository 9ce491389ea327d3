/*
 * Checks how a script is run as root on a server: which logins need a sudo password, which
 * passwords are refused, and how password and script are fed to sudo. elevatedCommand turns a
 * Server and a script into either an error or a script with its sudo password, and the remote
 * runners must pass on the same error. SudoGate is driven by hand, with stderr text put in and
 * pending input taken out, so no test here needs a live server.
 */
#include <gtest/gtest.h>

#include <functional>

#include "remote/runners.h"
#include "remote/sudo_gate.h"

namespace vx {

TEST(Elevation, Rule) {
    struct Case {
        const char* user;
        const char* password;
        bool refused;
        const char* wantSudoPassword;  // empty: plain "sh"
    } cases[] = {
        {"root", "", false, ""},
        {" ROOT ", "secret", false, ""},
        {"Root", "", false, ""},
        {"alice", " pw ", false, " pw "},
        {"alice", "a'b\"$(c)", false, "a'b\"$(c)"},
        {"alice", "   ", true, nullptr},
        {"alice", "", true, nullptr},
        {"rooty", "", true, nullptr},
    };
    // The user name is compared whole, ignoring case and outer blanks: " ROOT " needs no sudo
    // password and its "secret" is dropped, while "rooty" is refused. A password of blanks counts
    // as missing, but " pw " keeps its blanks, since they are part of it.
    for (const auto& c : cases) {
        Server s;
        s.username = c.user;
        s.password = c.password;
        auto got = elevatedCommand(s, "echo x\n");
        if (c.refused) {
            ASSERT_FALSE(got) << c.user;
            EXPECT_EQ(got.error().what(), "password is required to run elevated commands");
            continue;
        }
        ASSERT_TRUE(got) << c.user;
        EXPECT_EQ(got->script, "echo x\n");
        EXPECT_EQ(got->sudoPassword, c.wantSudoPassword);
    }
}

// sudo reads only the first line as the password and the shell would run
// the rest as root, so such a password is refused before anything is sent.
TEST(Elevation, PasswordWithLineBreakIsRefused) {
    for (const char* pw : {"first\nid > /tmp/vx-pwned", "pw\n", "a\rb"}) {
        Server s;
        s.host = "";
        s.username = "alice";
        s.password = pw;
        auto got = elevatedCommand(s, "true\n");
        ASSERT_FALSE(got);
        EXPECT_TRUE(got.error().is(ErrorCode::Validation));
        EXPECT_NE(got.error().what().find("line break"), std::string::npos) << got.error().what();
        // The message says why the password was refused but must not repeat it.
        EXPECT_EQ(got.error().what().find(pw), std::string::npos);
        auto r = runRemoteElevatedScript(s, "true");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().what(), got.error().what());
    }
}

// The gate answers sudo's prompt once, sends the script only after the
// elevated shell's marker, and shows neither the prompt nor the marker;
// every chunk boundary is tried.
TEST(Elevation, SudoGateSendsPasswordOnlyToThePrompt) {
    using Text = std::function<std::string(const std::string& prompt, const std::string& marker)>;
    struct Case {
        const char* name;
        Text stderrText;
        std::string wantShown;
        std::string wantSent;  // everything written to standard input
        bool wantOpened;
    } cases[] = {
        {"nopasswd", [](auto&, auto& m) { return "warn: host\n" + m + "\nlater\n"; }, "warn: host\nlater\n", "echo x\n", true},
        {"asks once", [](auto& p, auto& m) { return p + m + "\n"; }, "", "pw\necho x\n", true},
        {"wrong password", [](auto& p, auto&) { return p + "Sorry, try again.\n" + p + "sudo: no password\n"; },
         "Sorry, try again.\nsudo: no password\n", "pw\n", false},
        {"look-alike", [](auto&, auto&) { return std::string("vx-sudo-prompt-0:vx-elevated-0\n"); },
         "vx-sudo-prompt-0:vx-elevated-0\n", "", false},
    };
    for (const auto& c : cases) {
        SudoGate probe("pw", "echo x\n");
        size_t size = c.stderrText(probe.prompt(), probe.marker()).size();
        // Both ends are included, so one piece is empty at cut 0 and at the full size. The size
        // comes from a separate gate, so prompt and marker need the same length in each gate; a
        // cut past the end would make substr throw.
        for (size_t cut = 0; cut <= size; ++cut) {
            SudoGate gate("pw", "echo x\n");
            EXPECT_EQ(gate.command().find("pw"), std::string::npos);
            std::string text = c.stderrText(gate.prompt(), gate.marker());
            ChannelInput in = gate.initialInput();
            std::string sent, shown;
            for (std::string_view piece : {std::string_view(text).substr(0, cut), std::string_view(text).substr(cut)}) {
                shown += gate.filterStderr(piece, in);
                // The test plays the channel here: clearing the pending input after each piece
                // keeps bytes from being counted twice.
                sent += in.pending;
                in.pending.clear();
            }
            shown += gate.flush();
            EXPECT_EQ(shown, c.wantShown) << c.name << " cut " << cut;
            EXPECT_EQ(sent, c.wantSent) << c.name << " cut " << cut;
            EXPECT_EQ(gate.opened(), c.wantOpened) << c.name;
            // Input is closed once the script has gone out, and also when sudo asks a second time,
            // so a wrong password ends the attempt. The look-alike text leaves it open.
            EXPECT_EQ(in.ended, c.wantOpened || std::string(c.name) == "wrong password") << c.name;
        }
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
