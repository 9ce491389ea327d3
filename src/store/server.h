// The stored server record, copied by value into every page, connection
// and probe; a copy does not follow later edits of the row.
#pragma once

#include <cstdint>
#include <string>

namespace vx {

struct Server {
    int64_t id = 0;  // 0 means "no server"
    std::string friendlyName;
    std::string publicKey;
    std::string privateKey;
    std::string host;  // host name or IP, optionally with ":port"
    std::string username;
    std::string password;  // kept exactly as typed
    bool keyEnabled = false;

    // Dial address "host:port"; port 22 unless the host field names one.
    std::string networkAddress() const;
    // "user@host", the name of the server in dialogs and log lines.
    std::string userLabel() const;
};

}  // namespace vx
