// Many throw-away servers for the fleet tests: two test sshds listening on
// nine loopback addresses each (18 servers that answer, every other one a
// root key login, the rest the test user's password), two ports that
// refuse and two that accept and never speak, all stored in a store in a
// private home so vexarinctl sees them too. The probes leave their update
// count in the logins' real homes (root, the test user); the fixture
// removes them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "store/server.h"
#include "store/store.h"
#include "support/ssh_test_server.h"
#include "support/update_count_caches.h"

namespace vx::test {

class FleetServers {
public:
    static constexpr int kAnswering = 18;
    static constexpr int kRefusing = 2;
    static constexpr int kSilent = 2;

    // Needs root. Opens the store of the current (private) home.
    static Result<std::unique_ptr<FleetServers>> start();
    ~FleetServers();

    Store& store() { return *store_; }
    // Every record, in the store's order.
    const std::vector<Server>& all() const { return all_; }
    bool answers(const Server& s) const;
    bool refuses(const Server& s) const;
    bool silent(const Server& s) const;
    // How many TCP connections the two sshds have taken so far (sshd logs
    // every one, a bare connect too).
    size_t connectionsTaken() const;
    // Closes the store (vexarinctl opens it on its own).
    Status closeStore();

private:
    FleetServers() = default;
    // First, so it is destroyed last: it waits for the recounts the
    // probes started and removes the update counts from the homes.
    UpdateCountCaches caches_;
    std::vector<std::unique_ptr<SshTestServer>> sshds_;
    std::vector<std::unique_ptr<RefusingLoopbackPort>> refusing_;
    std::vector<std::unique_ptr<SilentLoopbackPort>> silent_;
    std::unique_ptr<Store> store_;
    std::vector<Server> all_;
};

}  // namespace vx::test
