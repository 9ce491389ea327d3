/*
 * Starts the loopback listeners, records each address in the store and later tells the servers
 * apart by the prefix of their stored name. The listeners come first because the records need
 * their ports, and the list is read back at the end to take on the store's order. On the way out,
 * probes are cut off and pooled connections closed before the members they talk to are destroyed.
 */
#include "admin/fleet/fleet_servers.h"

#include <algorithm>

#include "common/text.h"
#include "remote/pool.h"
#include "remote/remote_cancel.h"

namespace vx::test {

Result<std::unique_ptr<FleetServers>> FleetServers::start() {
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<FleetServers> f(new FleetServers);
    // sshd takes at most 16 listen addresses; nine each is plenty.
    for (int d = 0; d < 2; ++d) {
        SshTestServerOptions options;
        for (int i = 0; i < kAnswering / 2; ++i)
            options.extraConfig.push_back(strprintf("ListenAddress 127.0.0.%d", 2 + d * 10 + i));
        f->sshds_.push_back(VX_TRY(SshTestServer::start(options)));
    }
    for (int i = 0; i < kRefusing; ++i) f->refusing_.push_back(std::make_unique<RefusingLoopbackPort>());
    for (int i = 0; i < kSilent; ++i) f->silent_.push_back(std::make_unique<SilentLoopbackPort>());
    f->store_ = VX_TRY(Store::open());

    const TestUser& user = testUser();
    for (int i = 0; i < kAnswering; ++i) {
        const SshTestServer& sshd = *f->sshds_[static_cast<size_t>(i % 2)];
        const std::string host = strprintf("127.0.0.%d:%d", 2 + (i % 2) * 10 + i / 2, sshd.port());
        const std::string name = strprintf("node-%02d", i + 1);
        // Every third record, six of the 18, logs in as root by key; both sshds get some of each
        // login.
        auto added = i % 3 == 0 ? f->store_->addServer(name, "", sshd.rootPrivateKey(), host, "root", "")
                                : f->store_->addServer(name, "", "", host, user.name, user.password);
        f->all_.push_back(VX_TRY(std::move(added)));
    }
    for (const auto& p : f->refusing_)
        f->all_.push_back(VX_TRY(f->store_->addServer("dead-" + std::to_string(p->port()), "", "",
                                                      strprintf("127.0.0.1:%d", p->port()), user.name, user.password)));
    for (const auto& p : f->silent_)
        f->all_.push_back(VX_TRY(f->store_->addServer("hung-" + std::to_string(p->port()), "", "",
                                                      strprintf("127.0.0.1:%d", p->port()), user.name, user.password)));
    // The store's own order (by host, then user), as the board lists them.
    f->all_ = VX_TRY(f->store_->listServers());
    return f;
}

FleetServers::~FleetServers() {
    // Probes of the silent ports wait in their SSH handshake: cut them off.
    cancelAllRemoteWork();
    sharedBackgroundSSH().closeAll();
    // store_ is still null if start gave up before opening it.
    if (store_) (void)store_->close();
    // caches_ goes last, once every probe has ended.
}

bool FleetServers::refuses(const Server& s) const { return startsWith(s.friendlyName, "dead-"); }
bool FleetServers::silent(const Server& s) const { return startsWith(s.friendlyName, "hung-"); }
size_t FleetServers::connectionsTaken() const {
    size_t n = 0;
    for (const auto& sshd : sshds_) {
        const std::string log = sshd->log();
        // The condition keeps the hit in at, and the step past it lets the next search find the
        // following entry.
        for (size_t at = 0; (at = log.find("Connection from ", at)) != std::string::npos; ++at) ++n;
    }
    return n;
}

bool FleetServers::answers(const Server& s) const { return startsWith(s.friendlyName, "node-"); }

// all_ is held apart from the store, so the list and the name checks still work afterwards.
Status FleetServers::closeStore() {
    if (!store_) return {};
    auto st = store_->close();
    return st;
}

}  // namespace vx::test
