// A real Debian server with systemd as PID 1 for the tests that depend on
// systemd itself (masked and linked units, unit files, failed units): the
// shared systemd-box tool boots a container whose sshd listens on
// 127.0.0.1 on a free port. Tests skip when the tool is not there.
#pragma once

#include <memory>
#include <string>

#include "common/error.h"
#include "store/server.h"

namespace vx::test {

class SystemdBox {
public:
    // Boots a box named after this process; the login user has a password
    // and a sudo rule that asks for it.
    static Result<std::unique_ptr<SystemdBox>> up();
    static bool available();
    ~SystemdBox();  // halts the box

    // Runs `shellCommand` as root inside the box; its output, or an error
    // carrying it when the command fails.
    Result<std::string> exec(const std::string& shellCommand) const;
    // A server record for the login user with its stored password.
    Server userServer(int64_t id) const;

private:
    SystemdBox(std::string name, int port) : name_(std::move(name)), port_(port) {}
    std::string name_;
    int port_;
};

}  // namespace vx::test
