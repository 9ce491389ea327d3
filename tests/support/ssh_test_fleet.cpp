#include "support/ssh_test_fleet.h"

#include "common/text.h"

namespace vx::test {

Result<std::unique_ptr<SshTestFleet>> SshTestFleet::start(int sshds, int addressesEach) {
    std::unique_ptr<SshTestFleet> fleet(new SshTestFleet());
    int next = 2;  // 127.0.0.1 is every fixture's own address
    for (int k = 0; k < sshds; ++k) {
        SshTestServerOptions options;
        std::vector<std::string> ips;
        for (int a = 0; a < addressesEach; ++a) ips.push_back(strprintf("127.0.0.%d", next++));
        // Without a port, sshd listens on each of them at the fixture's Port.
        for (const auto& ip : ips) options.extraConfig.push_back("ListenAddress " + ip);
        // Many sessions start at once: none may be dropped as a flood.
        options.extraConfig.push_back("MaxStartups 200");
        auto sshd = VX_TRY(SshTestServer::start(options));
        for (const auto& ip : ips)
            fleet->endpoints_.push_back(Endpoint{fleet->sshds_.size(), ip + ":" + std::to_string(sshd->port())});
        fleet->sshds_.push_back(std::move(sshd));
    }
    return fleet;
}

std::string SshTestFleet::ip(size_t i) const {
    const std::string& a = address(i);
    return a.substr(0, a.rfind(':'));
}

Server SshTestFleet::userServer(size_t i) const {
    Server s = sshds_.at(endpoints_.at(i).sshd)->userServer(0);
    s.host = address(i);
    return s;
}

Server SshTestFleet::rootServer(size_t i) const {
    Server s = sshds_.at(endpoints_.at(i).sshd)->rootServer(0);
    s.host = address(i);
    return s;
}

}  // namespace vx::test
