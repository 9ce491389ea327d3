/*
 * Spreads many endpoints over few sshd processes by giving each process its own run of 127.0.0.x
 * addresses. start() launches the processes one after another and records an endpoint only once
 * its address accepts a connection. The lookups then go from an endpoint's index to its process,
 * and replace the host in that process's record by the endpoint's address.
 */
#include "support/ssh_test_fleet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "common/text.h"

namespace vx::test {
namespace {

bool accepts(const std::string& ip, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

Result<std::unique_ptr<SshTestFleet>> SshTestFleet::startWith(int endpoints) {
    // Both divisions round up. For 31 endpoints, (31 + 14) / 15 gives 3 processes and (31 + 2) / 3
    // gives 11 addresses each, so the fleet has 33 endpoints.
    const int sshds = (endpoints + kMaxAddressesEach - 1) / kMaxAddressesEach;
    return start(sshds, (endpoints + sshds - 1) / sshds);
}

Result<std::unique_ptr<SshTestFleet>> SshTestFleet::start(int sshds, int addressesEach) {
    if (addressesEach > kMaxAddressesEach)
        return fail(strprintf("sshd listens on at most %d addresses besides 127.0.0.1", kMaxAddressesEach));
    std::unique_ptr<SshTestFleet> fleet(new SshTestFleet());
    // The counter runs on across processes, so no two endpoints share an address even if their
    // ports were equal.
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
        for (const auto& ip : ips) {
            // The listener for 127.0.0.1 answers first; the others follow.
            bool up = false;
            for (int i = 0; i < 200 && !(up = accepts(ip, sshd->port())); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            if (!up) return fail("sshd does not listen on " + ip + ": " + sshd->log());
            // sshds_.size() is the index this process will get, as it is added to the list only
            // after its endpoints.
            fleet->endpoints_.push_back(Endpoint{fleet->sshds_.size(), ip + ":" + std::to_string(sshd->port())});
        }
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
