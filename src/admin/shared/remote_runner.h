// The four ways the administration core reaches a server. Probes and
// script builders stay pure; the thin remote functions take a runner, so
// the same code runs over SSH in the app and against a local shell in
// tests.
#pragma once

#include <string>

#include "common/error.h"

namespace vx {

class RemoteRunner {
public:
    virtual ~RemoteRunner() = default;

    // "sh" as the login user with `script` on standard input. Returns the
    // combined output; a non-zero exit is an error carrying the output.
    virtual Result<std::string> runScript(const std::string& script) = 0;
    // `script` with root rights: directly for a root login, otherwise
    // through sudo with the stored password. Same result contract.
    virtual Result<std::string> runElevatedScript(const std::string& script) = 0;
    // One command line as the login user, no input.
    virtual Result<std::string> runCommand(const std::string& command) = 0;
    // One command line as the login user with `input` on standard input.
    virtual Result<std::string> runCommandWithInput(const std::string& command, const std::string& input) = 0;

    // The same runs giving standard output alone, for contents that are
    // parsed or edited and saved back: a warning on standard error (sudo's
    // "unable to resolve host", a locale complaint) must never end up in
    // a file. On failure the error carries the combined output as above.
    virtual Result<std::string> readScript(const std::string& script) = 0;
    virtual Result<std::string> readElevatedScript(const std::string& script) = 0;
};

}  // namespace vx
