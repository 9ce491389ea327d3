// Many SSH servers on loopback, cheaply: a few throw-away sshd processes,
// each listening on several loopback addresses (127.0.0.2, 127.0.0.3, ...;
// Linux routes all of 127/8 to the loopback device). Every address is one
// endpoint, named by its own server record, so a test can store tens of
// servers while starting only a few sshd processes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "store/server.h"
#include "support/ssh_test_server.h"

namespace vx::test {

class SshTestFleet {
public:
    // sshd listens on at most 16 sockets (MAX_LISTEN_SOCKS), its own
    // 127.0.0.1 among them.
    static constexpr int kMaxAddressesEach = 15;

    // `sshds` processes with `addressesEach` endpoints each; fails unless
    // every endpoint accepts connections.
    static Result<std::unique_ptr<SshTestFleet>> start(int sshds, int addressesEach);
    // At least `endpoints` endpoints on as few processes as the limit allows.
    static Result<std::unique_ptr<SshTestFleet>> startWith(int endpoints);

    size_t size() const { return endpoints_.size(); }
    // "127.0.0.X:PORT" of endpoint i.
    const std::string& address(size_t i) const { return endpoints_.at(i).address; }
    // "127.0.0.X", the address the endpoint's sessions see as theirs (the
    // third word of $SSH_CONNECTION).
    std::string ip(size_t i) const;
    // Records for endpoint i: the test user with its password, root with
    // the fixture's client key.
    Server userServer(size_t i) const;
    Server rootServer(size_t i) const;

    SshTestServer& sshd(size_t k) { return *sshds_.at(k); }
    size_t sshdCount() const { return sshds_.size(); }
    // The port of endpoint i.
    int port(size_t i) const { return sshds_.at(endpoints_.at(i).sshd)->port(); }

private:
    struct Endpoint {
        size_t sshd;
        std::string address;
    };
    std::vector<std::unique_ptr<SshTestServer>> sshds_;
    std::vector<Endpoint> endpoints_;
};

}  // namespace vx::test
