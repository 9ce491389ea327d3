// vexarinctl's answer to a key's passphrase question, following OpenSSH's
// conventions: the controlling terminal (no echo), or the SSH_ASKPASS
// program when SSH_ASKPASS_REQUIRE=force (or =prefer with a display), or
// when there is no terminal but DISPLAY and SSH_ASKPASS are set.
// SSH_ASKPASS_REQUIRE=never never runs the program.
#pragma once

#include <memory>
#include <string>

#include "remote/passphrase_source.h"

namespace vx::cli {

enum class PassphraseChannel { Terminal, Askpass, None };

struct PassphraseEnv {
    std::string askpass;         // SSH_ASKPASS
    std::string askpassRequire;  // SSH_ASKPASS_REQUIRE
    std::string display;         // DISPLAY or WAYLAND_DISPLAY
    bool terminal = false;       // /dev/tty can be opened
};

PassphraseEnv currentPassphraseEnv();
PassphraseChannel choosePassphraseChannel(const PassphraseEnv& env);

// The question's text: "Enter passphrase for key 'NAME': ", after
// "Wrong passphrase, try again. " when the last answer was wrong.
std::string passphrasePrompt(const PassphraseRequest& request);

// Reads the environment at each question.
std::shared_ptr<PassphraseSource> makeCliPassphraseSource();

}  // namespace vx::cli
