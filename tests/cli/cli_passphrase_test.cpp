// Where vexarinctl asks for a key's passphrase, by OpenSSH's rules.
#include <gtest/gtest.h>

#include "cli/cli_passphrase.h"

namespace vx::cli {
namespace {

TEST(CliPassphrase, ChannelFollowsOpenSSHConventions) {
    using C = PassphraseChannel;
    // The four env values are the askpass program, the mode ("force", "prefer", "never" or empty),
    // the display and whether there is a terminal. With {"/bin/ap", "", ":0", false} the wanted
    // channel is Askpass, and taking away either the program or the display makes it None.
    struct Case {
        const char* name;
        PassphraseEnv env;
        C want;
    } cases[] = {
        {"terminal by default", {"", "", "", true}, C::Terminal},
        {"askpass set, terminal wins", {"/bin/ap", "", ":0", true}, C::Terminal},
        {"force beats the terminal", {"/bin/ap", "force", "", true}, C::Askpass},
        {"force without a terminal", {"/bin/ap", "force", "", false}, C::Askpass},
        {"force without a program", {"", "force", ":0", true}, C::Terminal},
        {"prefer with a display", {"/bin/ap", "prefer", ":0", true}, C::Askpass},
        {"prefer without a display", {"/bin/ap", "prefer", "", true}, C::Terminal},
        {"no terminal, display and program", {"/bin/ap", "", ":0", false}, C::Askpass},
        {"no terminal, no display", {"/bin/ap", "", "", false}, C::None},
        {"no terminal, no program", {"", "", ":0", false}, C::None},
        {"never with force's set-up", {"/bin/ap", "never", ":0", false}, C::None},
        {"never keeps the terminal", {"/bin/ap", "never", ":0", true}, C::Terminal},
    };
    // The case name is streamed into the failure message, because the enum values alone would not
    // tell which row broke.
    for (const auto& c : cases) EXPECT_EQ(choosePassphraseChannel(c.env), c.want) << c.name;
}

TEST(CliPassphrase, PromptNamesTheKeyAndAWrongAnswer) {
    // The second value differs between the two calls (1, then 2) but appears in neither text; the
    // expected retry wording comes with the flag being true.
    EXPECT_EQ(passphrasePrompt({"/home/u/.ssh/id_ed25519", 1, false}),
              "Enter passphrase for key '/home/u/.ssh/id_ed25519': ");
    EXPECT_EQ(passphrasePrompt({"/k", 2, true}), "Wrong passphrase, try again. Enter passphrase for key '/k': ");
}

}  // namespace
}  // namespace vx::cli
