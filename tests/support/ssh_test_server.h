// A throw-away OpenSSH server for end-to-end tests: /usr/sbin/sshd on
// 127.0.0.1 on a free port with its own host keys, password,
// keyboard-interactive (PAM) and public-key authentication, stopped by PID
// (with every process serving a connection). Needs root and the machine
// preparation of scripts/setup-test-env.sh.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "store/server.h"

namespace vx::test {

// The unprivileged test user made by scripts/setup-test-env.sh; its
// password is full of shell metacharacters on purpose.
struct TestUser {
    std::string name;
    std::string password;
};
const TestUser& testUser();
// Two more accounts with the same password: one whose sudo rule needs no
// password (NOPASSWD), one whose login shell is bash and whose sudo
// timestamp, once made, stays valid for later commands.
const TestUser& nopasswdSudoUser();
const TestUser& bashSudoUser();

struct SshTestServerOptions {
    // sshd_config lines placed before the fixture's own, so they win
    // (sshd keeps the first value of a keyword), e.g. "SetEnv PATH=...".
    std::vector<std::string> extraConfig;
    // Host key types to generate ("ed25519", "rsa", "ecdsa").
    std::vector<std::string> hostKeyTypes{"ed25519"};
    // When set, sshd runs in a UTS namespace of its own with this host
    // name (one that does not resolve makes sudo warn on standard error).
    std::string hostName;
    // When set, sshd runs in this named network namespace (`ip netns add`)
    // and listens on `listenAddress` there; readiness is then read from its
    // log, since the address may not be reachable from the test itself.
    std::string netns;
    std::string listenAddress = "127.0.0.1";
};

class SshTestServer {
public:
    static Result<std::unique_ptr<SshTestServer>> start(SshTestServerOptions options = {});
    ~SshTestServer();  // stop() and remove the temporary folder

    int port() const { return port_; }
    std::string address() const;  // "LISTEN-ADDRESS:PORT", "127.0.0.1:PORT" by default
    const std::string& dir() const { return dir_; }

    // A Server record for the test user with its password (no key).
    Server userServer(int64_t id) const;
    // The same for another account of scripts/setup-test-env.sh.
    Server accountServer(const TestUser& user, int64_t id) const;
    // A Server record for root with the fixture's client key as stored key.
    Server rootServer(int64_t id) const;
    // The fixture's root client key (OpenSSH format, authorized for root).
    const std::string& rootPrivateKey() const { return rootKey_; }
    // The listening sshd; the processes serving connections are its children.
    pid_t pid() const { return pid_; }

    // Appends an authorized-keys line for `user`.
    Status authorizeKey(const std::string& user, const std::string& publicKeyLine);

    // Cuts every connection as a network failure would (sshd's processes
    // killed, the sessions' processes hung up); the listener stays.
    void killConnections();
    // Freezes (SIGSTOP) or thaws every sshd process serving a connection
    // now: its peer stops answering while the socket stays open, as a
    // sleeping or hung host does. New connections are served as usual.
    void freezeConnections();
    void thawConnections();
    // Stops the server, makes new host keys, starts again on the same port.
    Status restartWithNewHostKeys();
    void stop();

    std::string log() const;  // sshd's standard error so far

private:
    SshTestServer() = default;
    Status makeHostKeys();
    Status launch();
    std::vector<pid_t> descendants() const;
    std::vector<pid_t> hangUpConnections();  // returns the processes signalled

    SshTestServerOptions options_;
    std::string dir_;
    std::string rootKey_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// Points HOME and XDG_CONFIG_HOME at fresh temporary folders for the
// lifetime of the object, so keys, known_hosts and the store stay private;
// unsets SSH_AUTH_SOCK meanwhile, so the machine's own agent (if any)
// never takes part in a login.
class TempHome {
public:
    TempHome();
    ~TempHome();
    const std::string& home() const { return home_; }
    std::string sshDir() const { return home_ + "/.ssh"; }
    std::string dataDir() const { return config_ + "/tarnvelle"; }

private:
    std::string root_, home_, config_;
    std::string oldHome_, oldConfig_, oldAgent_;
    bool hadHome_ = false, hadConfig_ = false, hadAgent_ = false;
};

// A private ssh-agent on a socket in its own temporary folder, killed (by
// its PID) with the object. SSH_AUTH_SOCK points at it while the object
// lives (and is unset afterwards).
class TestAgent {
public:
    static Result<std::unique_ptr<TestAgent>> start();
    ~TestAgent();
    const std::string& socket() const { return socket_; }
    // ssh-add of a private key file without a passphrase.
    Status add(const std::string& privateKeyPath);

private:
    TestAgent() = default;
    std::string dir_, socket_;
    pid_t pid_ = -1;
};

// The whole file, or empty text when it cannot be read.
std::string readTextFile(const std::string& path);

// A shell command line's exit status, standard output and standard error
// (the caller redirects standard input where it matters).
struct CommandRun {
    int status = -1;
    std::string out;
    std::string err;
};
CommandRun runCapturing(const std::string& commandLine);

// A loopback TCP port that was free a moment ago (nobody listens on it).
int freeLoopbackPort();

// A loopback port that refuses connections for as long as the object lives:
// bound but never listening, so no other test's server can take it meanwhile
// (a port that was merely free a moment ago may be).
class RefusingLoopbackPort {
public:
    RefusingLoopbackPort();
    ~RefusingLoopbackPort();
    RefusingLoopbackPort(const RefusingLoopbackPort&) = delete;
    RefusingLoopbackPort& operator=(const RefusingLoopbackPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback port whose listener takes connections and never says a word:
// a client's connect succeeds, then its SSH handshake waits for a greeting
// that never comes (a hung host). Connections are never accepted by the
// program; the kernel's backlog holds them for as long as the object lives.
class SilentLoopbackPort {
public:
    SilentLoopbackPort();
    ~SilentLoopbackPort();
    SilentLoopbackPort(const SilentLoopbackPort&) = delete;
    SilentLoopbackPort& operator=(const SilentLoopbackPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Runs a shell command locally; its standard output, or an error with the
// exit status. For preparing files with ssh-keygen and the like.
Result<std::string> runLocal(const std::string& command);

}  // namespace vx::test
