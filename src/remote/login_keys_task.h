// The keys of one dial, read on a task of their own while the connection
// is being made: reading a key file, parsing it and perhaps asking for its
// passphrase take no network, and TCP plus the key exchange need three
// round trips that the keys need not wait for. The object owns the task
// and waits for it when it goes; nothing outlives the dial.
#pragma once

#include <future>
#include <mutex>
#include <optional>

#include "common/error.h"
#include "remote/client_config.h"
#include "store/server.h"

namespace vx {

class LoginKeysTask {
public:
    // Starts addLoginKeys on a copy of `base` for `server`.
    LoginKeysTask(const ClientConfig& base, Server server);
    ~LoginKeysTask();
    LoginKeysTask(const LoginKeysTask&) = delete;
    LoginKeysTask& operator=(const LoginKeysTask&) = delete;

    // Waits for the keys and copies the signers and skipped keys into
    // `cfg`; addLoginKeys's error when they cannot be used. Any thread,
    // any number of times.
    Status fillIn(ClientConfig& cfg);

private:
    std::mutex mu_;  // guards the hand-over of the task's result
    std::future<Result<ClientConfig>> task_;
    std::optional<Result<ClientConfig>> keys_;
};

}  // namespace vx
