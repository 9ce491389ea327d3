/*
 * Drives the external systemd-box tool to boot, use and halt a container. up() picks a name and a
 * port and wraps the running box in an object, whose name then goes into each exec and the final
 * down. Tests should ask available() first, as it checks for root and for the tool.
 */
#include "admin/support/systemd_box.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "common/text.h"

namespace vx::test {
namespace {

constexpr const char* kUser = "vxbox";
constexpr const char* kPassword = "vx-box-pass1";

// A port nothing listens on right now; the box binds it a moment later.
int freeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    // Port 0 in the zeroed address lets the kernel choose, and getsockname reports its choice. A
    // result of 0 means that no port was found.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

Result<std::string> runTool(const std::string& args) {
    // `args` becomes part of a shell line as it stands, so callers quote whatever is not a plain
    // word.
    std::string line = shellQuote(VX_SYSTEMD_BOX) + " " + args + " 2>&1";
    FILE* p = popen(line.c_str(), "r");
    if (!p) return fail(ErrorCode::Io, "popen failed");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail(ErrorCode::Remote, "systemd-box " + args + ": " + out);
    return out;
}

}  // namespace

bool SystemdBox::available() { return geteuid() == 0 && std::filesystem::exists(VX_SYSTEMD_BOX); }

Result<std::unique_ptr<SystemdBox>> SystemdBox::up() {
    static std::atomic<int> counter{0};
    // In process 4321 the first two boxes are "vxt4321n0" and "vxt4321n1"; the counter keeps boxes
    // of one process apart.
    std::string name = "vxt" + std::to_string(getpid()) + "n" + std::to_string(counter++);
    int port = freeLoopbackPort();
    if (port == 0) return fail(ErrorCode::Io, "no free port");
    VX_TRY_VOID(runTool("up " + name + " " + std::to_string(port) + " " + kUser + " " + shellQuote(kPassword)));
    return std::unique_ptr<SystemdBox>(new SystemdBox(name, port));
}

SystemdBox::~SystemdBox() { (void)runTool("down " + name_); }

Result<std::string> SystemdBox::exec(const std::string& shellCommand) const {
    // Quoting makes the command one word for the local shell, leaving its pipes and variables for
    // the shell in the box.
    return runTool("exec " + name_ + " sh -c " + shellQuote(shellCommand));
}

Server SystemdBox::userServer(int64_t id) const {
    Server s;
    s.id = id;
    s.friendlyName = "box-" + std::to_string(id);
    s.host = "127.0.0.1:" + std::to_string(port_);
    s.username = kUser;
    s.password = kPassword;
    return s;
}

}  // namespace vx::test
