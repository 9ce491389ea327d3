// Protection of the secrets kept in the database (passwords, private
// keys): AES-256-GCM under a per-user data key, stored as the text
// "enc:v1:" + base64(nonce | ciphertext | tag). The prefix tells a
// protected value from a plain one written by an older version; those are
// read as they are and protected at their next save. Empty stays empty.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "store/data_key.h"

namespace vx {

inline constexpr std::string_view kSealedPrefix = "enc:v1:";

// True when `stored` is in the protected form.
bool isSealedSecret(std::string_view stored);

// Encrypts `plain` under `key` with a fresh random nonce.
Result<std::string> sealSecret(std::string_view plain, const DataKey& key);

// Decrypts a protected value with the first of `keys` that authenticates
// it. ErrorCode::Crypto when the text is malformed or no key fits.
Result<std::string> openSecret(std::string_view sealed, std::span<const DataKey> keys);

// Seals and opens through a DataKeyProvider, asking it for keys once and
// keeping them for the life of the box. Safe from any thread.
class SecretBox {
public:
    explicit SecretBox(std::shared_ptr<DataKeyProvider> keys) : provider_(std::move(keys)) {}

    // The stored form of `plain`; empty stays empty. Creates the data key
    // on first use. Never returns clear text: no key, no value.
    Result<std::string> protect(std::string_view plain);

    // The plain text of a stored value: empty stays empty, a plain legacy
    // value is returned as it is, a protected one is decrypted.
    Result<std::string> reveal(std::string_view stored);

private:
    Result<std::vector<DataKey>> keys(bool create);

    std::shared_ptr<DataKeyProvider> provider_;
    std::mutex mu_;
    std::vector<DataKey> cached_;
    bool askedWithoutCreate_ = false;
};

}  // namespace vx
