// The per-user data key that protects stored secrets, and where it lives.
// Providers: a key file in the data folder (file_data_key.h) and the OS
// key ring (keyring/, a Qt library). Plain C++.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"

namespace vx {

using DataKey = std::array<unsigned char, 32>;  // AES-256

// 32 bytes from the OpenSSL random generator.
Result<DataKey> randomDataKey();

class DataKeyProvider {
public:
    virtual ~DataKeyProvider() = default;

    // Every key that may open stored values, the one new values are sealed
    // with first. With `create`, a key is made and saved when none exists;
    // without, an empty list means there is no key yet.
    virtual Result<std::vector<DataKey>> loadKeys(bool create) = 0;
};

// The provider Store::open() uses when given none. Until a factory is
// installed (see keyring/system_data_key.h) it is the key file in the data
// folder.
using DataKeyProviderFactory = std::function<std::shared_ptr<DataKeyProvider>(const std::string& dataDir)>;
void setDefaultDataKeyProviderFactory(DataKeyProviderFactory factory);
std::shared_ptr<DataKeyProvider> makeDefaultDataKeyProvider(const std::string& dataDir);

}  // namespace vx
