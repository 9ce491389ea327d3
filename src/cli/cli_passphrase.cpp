/*
 * Answers a passphrase question over the terminal or through an askpass program. For each
 * question, ask() takes a fresh PassphraseEnv, lets choosePassphraseChannel() pick the channel
 * from it, and hands the same prompt text to the reader chosen. Both readers return nullopt when
 * there is no answer, which differs from an empty passphrase.
 */
#include "cli/cli_passphrase.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "common/text.h"

extern char** environ;

namespace vx::cli {
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Loops because write() may take only part of the text. A failure ends it silently, and reading
// goes on without the full prompt.
void writeAll(int fd, const std::string& s) {
    for (size_t off = 0; off < s.size();) {
        ssize_t n = ::write(fd, s.data() + off, s.size() - off);
        if (n <= 0) return;
        off += static_cast<size_t>(n);
    }
}

// One line from the controlling terminal with echo off; nullopt on end of
// input before a line end (Ctrl-D) or when there is no terminal.
std::optional<std::string> readFromTerminal(const std::string& prompt) {
    // /dev/tty is opened instead of using standard input, so piped input is left for the command
    // itself.
    int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    termios saved{};
    const bool tty = ::tcgetattr(fd, &saved) == 0;
    if (tty) {
        termios quiet = saved;
        // Only ECHO is cleared; line editing such as backspace stays with the terminal.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    writeAll(fd, prompt);
    std::string line;
    bool ended = false;
    for (char c; ::read(fd, &c, 1) == 1;) {
        if (c == '\n' || c == '\r') {
            ended = true;
            break;
        }
        line.push_back(c);
    }
    if (tty) ::tcsetattr(fd, TCSAFLUSH, &saved);
    // The user's Enter was not echoed, so the cursor is still on the prompt's line.
    writeAll(fd, "\n");
    ::close(fd);
    // Enter alone returns an empty string, end of input with nothing typed returns nullopt, and
    // text typed before the end of input is still returned.
    if (!ended && line.empty()) return std::nullopt;
    return line;
}

// The program's standard output less its line end; nullopt when it cannot
// be started or exits with a failure (the user cancelled).
std::optional<std::string> runAskpass(const std::string& program, const std::string& prompt) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy, so the program keeps its standard output while the
    // pipe's own descriptors close at exec.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(prompt.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buf[256];
        // The parent's write end is closed by now; otherwise this read would never see the end of
        // the output.
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (rc != 0) return std::nullopt;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal counts as no answer too, whatever was printed before it.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    // One line end at most is removed: "abc\n\n" becomes "abc\n".
    if (out.ends_with("\r\n")) out.resize(out.size() - 2);
    else if (out.ends_with('\n')) out.pop_back();
    return out;
}

class CliPassphraseSource : public PassphraseSource {
public:
    std::optional<std::string> ask(const PassphraseRequest& request) override {
        const PassphraseEnv e = currentPassphraseEnv();
        switch (choosePassphraseChannel(e)) {
            case PassphraseChannel::Askpass: return runAskpass(e.askpass, passphrasePrompt(request));
            case PassphraseChannel::Terminal: return readFromTerminal(passphrasePrompt(request));
            case PassphraseChannel::None: return std::nullopt;
        }
        return std::nullopt;
    }
};

}  // namespace

PassphraseEnv currentPassphraseEnv() {
    PassphraseEnv e;
    e.askpass = env("SSH_ASKPASS");
    e.askpassRequire = toLower(env("SSH_ASKPASS_REQUIRE"));
    e.display = env("DISPLAY");
    if (e.display.empty()) e.display = env("WAYLAND_DISPLAY");
    // Only a probe; readFromTerminal() opens the terminal again for itself.
    int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    e.terminal = fd >= 0;
    if (fd >= 0) ::close(fd);
    return e;
}

// The order of the tests decides. With a program, a display and a terminal all present, an unset
// SSH_ASKPASS_REQUIRE gives Terminal and "prefer" gives Askpass. "force" without a program falls
// through to the terminal.
PassphraseChannel choosePassphraseChannel(const PassphraseEnv& e) {
    const bool never = e.askpassRequire == "never";
    const bool askpass = !never && !e.askpass.empty();
    if (askpass && e.askpassRequire == "force") return PassphraseChannel::Askpass;
    if (askpass && e.askpassRequire == "prefer" && !e.display.empty()) return PassphraseChannel::Askpass;
    if (e.terminal) return PassphraseChannel::Terminal;
    if (askpass && !e.display.empty()) return PassphraseChannel::Askpass;
    return PassphraseChannel::None;
}

std::string passphrasePrompt(const PassphraseRequest& request) {
    std::string prompt = "Enter passphrase for key '" + request.keyName + "': ";
    return request.previousWrong ? "Wrong passphrase, try again. " + prompt : prompt;
}

std::shared_ptr<PassphraseSource> makeCliPassphraseSource() { return std::make_shared<CliPassphraseSource>(); }

}  // namespace vx::cli
