// The stored server record, copied by value into every page, connection
// and probe; a copy does not follow later edits of the row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    std::vector<std::string> tags;

    // Empty when the stored password and private key were read back.
    // Otherwise it names the server and says which of them could not be
    // decrypted (wrong data key, damaged value); that one is then empty
    // here and flagged below, while the database keeps the stored value
    // untouched. Callers that would log in with the record should show this
    // message; an edit should keep or replace a flagged secret knowingly.
    std::string secretError;
    bool passwordUnreadable = false;
    bool privateKeyUnreadable = false;

    // Dial address "host:port"; port 22 unless the host field names one.
    std::string networkAddress() const;
    // "user@host", the name of the server in dialogs and log lines.
    std::string userLabel() const;
};

}  // namespace vx
