/*
 * Makes random data keys and hands out the provider that loads them: the installed factory's, or
 * else one for the key file. The factory is shared by all threads, so it is read and replaced only
 * under factoryMu.
 */
#include "store/data_key.h"

#include <openssl/rand.h>

#include <mutex>

#include "common/logger.h"
#include "store/file_data_key.h"

namespace vx {
namespace {

std::mutex factoryMu;
// Built on first use, so it can be installed even during static initialization.
DataKeyProviderFactory& factory() {
    static DataKeyProviderFactory f;
    return f;
}

}  // namespace

Result<DataKey> randomDataKey() {
    DataKey k{};
    if (RAND_bytes(k.data(), static_cast<int>(k.size())) != 1) return fail(ErrorCode::Crypto, "no random data key");
    return k;
}

void setDefaultDataKeyProviderFactory(DataKeyProviderFactory f) {
    std::lock_guard lock(factoryMu);
    factory() = std::move(f);
}

std::shared_ptr<DataKeyProvider> makeDefaultDataKeyProvider(const std::string& dataDir) {
    DataKeyProviderFactory f;
    {
        // Copied out so that the factory runs without the lock and may itself install another.
        std::lock_guard lock(factoryMu);
        f = factory();
    }
    if (f) return f(dataDir);
    std::string path = dataDir + "/" + kDataKeyFileName;
    static std::once_flag logged;
    std::call_once(logged, [&] { appLogf("openStore: no key ring in use; secrets are protected with key file %s", path.c_str()); });
    return std::make_shared<FileDataKeyProvider>(path);
}

}  // namespace vx
