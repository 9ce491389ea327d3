// Errors are values: every fallible core function returns Result<T>.
// An Error carries a code from a closed list (so callers can tell the few
// kinds they react to apart) and a message; callers add their step with
// wrap(), giving "context: cause" chains such as "connect to a@b: timeout".
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace vx {

enum class ErrorCode {
    Generic,
    Validation,      // user input rejected before any work was done
    NotFound,        // "server not found", "bookmark not found", ...
    StoreClosed,     // "store is closed"
    Database,        // SQLite reported a failure
    Crypto,          // secret protection or key material failure
    NoLocalKey,      // no usable local private key (ErrNoLocalKey)
    HostKeyChanged,  // known_hosts holds a different key for the host
    HostKeyRevoked,
    Auth,            // authentication refused
    Connect,         // TCP / handshake failure
    Timeout,
    ConnectionLost,  // an established connection broke (retryable)
    Remote,          // remote command failed / non-zero exit
    Cancelled,
    Io,              // local file system
    Passphrase,      // a protected private key was not unlocked
};

struct Error {
    ErrorCode code = ErrorCode::Generic;
    std::string message;

    Error() = default;
    Error(std::string msg) : message(std::move(msg)) {}
    Error(const char* msg) : message(msg) {}
    Error(ErrorCode c, std::string msg) : code(c), message(std::move(msg)) {}

    // Prefix the message with the caller's step, keeping the code.
    [[nodiscard]] Error wrap(const std::string& context) const {
        return Error(code, context + ": " + message);
    }
    [[nodiscard]] bool is(ErrorCode c) const { return code == c; }
    const std::string& what() const { return message; }
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string msg) {
    return std::unexpected(Error(std::move(msg)));
}
inline std::unexpected<Error> fail(ErrorCode c, std::string msg) {
    return std::unexpected(Error(c, std::move(msg)));
}

}  // namespace vx

// TRY(expr): yield the value of a Result or return its error from the
// enclosing function (GCC/Clang statement expression).
#define VX_TRY(expr)                                                   \
    ({                                                                 \
        auto&& vx_try_result_ = (expr);                                \
        if (!vx_try_result_)                                           \
            return std::unexpected(std::move(vx_try_result_).error()); \
        std::move(vx_try_result_).value();                             \
    })
// TRY_VOID(expr): the same for Status.
#define VX_TRY_VOID(expr)                                              \
    do {                                                               \
        auto&& vx_try_result_ = (expr);                                \
        if (!vx_try_result_)                                           \
            return std::unexpected(std::move(vx_try_result_).error()); \
    } while (0)
