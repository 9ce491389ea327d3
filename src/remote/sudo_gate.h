// Elevation through sudo that hands the stored password to sudo's prompt
// and to nothing else. The command is
//   sudo -S -p 'PROMPT' sh -c 'echo MARKER >&2; exec sh'
// with a PROMPT and a MARKER made fresh for every run. Nothing goes to
// standard input until sudo's error stream shows the prompt (then the
// password goes, once) or the marker printed by the elevated shell (then
// the script goes). sudo reads nothing under a NOPASSWD rule or while its
// timestamp is valid, so writing the password blindly would make the shell
// run it as a root command; a second prompt means a wrong password: input
// ends there, sudo gives up, and the script never runs.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "remote/channel.h"

namespace vx {

class SudoGate {
public:
    // How long sudo may take to ask or to start the shell (PAM, a host
    // name that does not resolve); past it the run fails, nothing sent.
    static constexpr std::chrono::seconds kReplyTime{60};

    SudoGate(std::string password, std::string script);
    ~SudoGate();
    SudoGate(const SudoGate&) = delete;
    SudoGate& operator=(const SudoGate&) = delete;

    // The command line; it holds no secret.
    const std::string& command() const { return command_; }
    // The channel input to start with: empty, open, with a reply deadline.
    ChannelInput initialInput() const;

    // Takes one piece of the command's error stream and returns what may
    // be shown of it: the prompts and the marker removed, and text before
    // the marker held back until it is known not to be part of either.
    // Answers the prompt or sends the script through `input`.
    std::string filterStderr(std::string_view chunk, ChannelInput& input);
    // Text still held back when the command ended (sudo's complaints).
    std::string flush();
    // The per-run texts sudo shows before reading and the elevated shell
    // prints when it starts (the latter followed by a line end).
    const std::string& prompt() const { return prompt_; }
    std::string marker() const { return marker_.substr(0, marker_.size() - 1); }
    // True once the elevated shell announced itself.
    bool opened() const { return opened_; }

private:
    void answerPrompt(ChannelInput& input);

    std::string password_;
    std::string script_;
    std::string prompt_;
    std::string marker_;  // with its line end
    std::string command_;
    std::string held_;
    bool passwordSent_ = false;
    bool opened_ = false;
};

}  // namespace vx
