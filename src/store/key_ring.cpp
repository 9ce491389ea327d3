/*
 * Chooses between the key ring and the key file each time keys are loaded. An unreachable ring, or
 * one that refuses a new key, leads to the file.
 */
#include "store/key_ring.h"

#include <mutex>

#include "common/logger.h"

namespace vx {
namespace {

// Both fallback paths share this flag, so only the first reason is logged.
void logFallbackOnce(const std::string& keyFile, const Error& why) {
    static std::once_flag once;
    std::call_once(once, [&] {
        appLogf("dataKey: key ring unavailable (%s); protecting secrets with key file %s", why.message.c_str(),
                keyFile.c_str());
    });
}

}  // namespace

void useKeyRingOrFile(std::shared_ptr<KeyRing> ring) {
    setDefaultDataKeyProviderFactory([ring](const std::string& dataDir) -> std::shared_ptr<DataKeyProvider> {
        return std::make_shared<KeyRingOrFile>(ring, dataDir + "/" + kDataKeyFileName);
    });
}

Result<std::vector<DataKey>> KeyRingOrFile::fromFile(bool create, const Error& why) {
    logFallbackOnce(file_.path(), why);
    return file_.loadKeys(create);
}

Result<std::vector<DataKey>> KeyRingOrFile::loadKeys(bool create) {
    auto ring = ring_->read();
    if (!ring) return fromFile(create, ring.error());

    auto file = file_.read();
    if (*ring) {
        std::vector<DataKey> keys{**ring};
        // The ring's key stays first because new values are sealed with it; the file's key is
        // added only when it differs.
        if (file && *file && **file != **ring) keys.push_back(**file);
        else if (!file) appLogf("dataKey: ignoring key file: %s", file.error().message.c_str());
        return keys;
    }
    // With an empty ring, an unreadable file may hold the key in use, so no new one is made.
    if (!file) return std::unexpected(file.error());
    if (*file) return std::vector<DataKey>{**file};
    if (!create) return std::vector<DataKey>{};

    DataKey fresh = VX_TRY(randomDataKey());
    if (auto st = ring_->write(fresh); !st) {
        logFallbackOnce(file_.path(), st.error());
        // create() may return another process's key, so its result is used, not `fresh`.
        return std::vector<DataKey>{VX_TRY(file_.create(fresh))};
    }
    // Another process may have stored its key at the same moment; the ring
    // keeps one, and that one is ours from now on.
    auto stored = ring_->read();
    if (stored && *stored) return std::vector<DataKey>{**stored};
    // The write succeeded, so a failed read back still leaves `fresh` as the key.
    return std::vector<DataKey>{fresh};
}

}  // namespace vx
