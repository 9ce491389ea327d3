// What one dial needs: user, ordered authentication methods, the host-key
// check and the time limits. Built fresh for every dial.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "remote/host_key_check.h"
#include "remote/ssh_key.h"
#include "store/server.h"

namespace vx {

struct ClientConfig {
    std::string user;              // exactly as stored
    std::vector<Signer> signers;   // one public-key method each, in order
    // ssh-agent's socket (SSH_AUTH_SOCK); when set, the agent's keys are
    // offered after the signers and before the password.
    std::string agentSocket;
    std::optional<std::string> password;  // password, then keyboard-interactive
    // Keys left out (not unlocked, file missing): named when every method
    // is refused, so that a wrong passphrase is not mistaken for a refusal.
    std::vector<Error> skippedKeys;
    HostKeyCallback hostKeyCheck;
    std::chrono::milliseconds connectTimeout{8000};
    // Bound for the SSH handshake and authentication after the TCP
    // connect: a peer that accepts TCP but never speaks SSH must not hold a
    // background task forever.
    std::chrono::milliseconds handshakeTimeout{20000};
    // Optional bound for the TCP connect, the handshake and the login
    // together (a run with a per-server time limit); the two limits above
    // still apply within it.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Asked while the handshake and login wait; true gives up with
    // ErrorCode::Cancelled (a run the user stopped).
    std::function<bool()> abandoned;
    // When set, the keys are still being read while TCP and the key
    // exchange run: called once after the host key was checked and before
    // any credential is sent, it fills in signers and skippedKeys; its
    // error ends the dial.
    std::function<Status(ClientConfig&)> awaitLoginKeys;
};

// "password is required for initial key setup" when requirePassword is set
// and no password is stored. With neither a key, an agent nor a password:
// the error of the first key left out, else "no usable SSH authentication
// is available".
Result<ClientConfig> clientConfigForServer(const Server& server, bool requirePassword);

// The same in two steps, so that the keys can be read while the connection
// is being made. First everything but the keys; it fails at once where the
// whole would fail without reading a key: "password is required for
// initial key setup", and "no usable SSH authentication is available" for
// a record with no password, no agent and no key file to look at.
Result<ClientConfig> connectionConfigForServer(const Server& server, bool requirePassword);
// Then the server's keys (read, parsed, unlocked: a passphrase may be
// asked for) into `cfg`, with clientConfigForServer's errors.
Status addLoginKeys(ClientConfig& cfg, const Server& server);

}  // namespace vx
