// Choosing where the data key lives: the OS key ring when one answers,
// else a key file in the data folder. The key ring itself is reached
// through a Qt library (keyring/); this part is plain C++ so the choice
// can be tested with a stand-in key ring.
#pragma once

#include <memory>
#include <optional>

#include "store/data_key.h"
#include "store/file_data_key.h"

namespace vx {

// One entry of a key ring.
class KeyRing {
public:
    virtual ~KeyRing() = default;
    // The stored key; nullopt when the ring answers but holds none; an
    // error when no key ring can be reached (no session bus, no secret
    // service, locked and not unlocked).
    virtual Result<std::optional<DataKey>> read() = 0;
    virtual Status write(const DataKey& key) = 0;
};

// One key for everything, kept where it already is:
// - the ring holds a key: seal with it (a key file left from a headless
//   run still opens the values it sealed);
// - the ring answers but is empty and a key file exists: keep the file;
// - neither holds one: a new key goes into the ring, or into the file when
//   the ring cannot take it;
// - no ring at all: the key file, logged once per process.
class KeyRingOrFile : public DataKeyProvider {
public:
    KeyRingOrFile(std::shared_ptr<KeyRing> ring, std::string keyFilePath)
        : ring_(std::move(ring)), file_(std::move(keyFilePath)) {}

    Result<std::vector<DataKey>> loadKeys(bool create) override;

private:
    Result<std::vector<DataKey>> fromFile(bool create, const Error& why);

    std::shared_ptr<KeyRing> ring_;
    FileDataKeyProvider file_;
};

// Makes `ring`, with the data folder's key file as fallback, the provider
// Store::open() uses. Call once at start-up, before opening the store.
void useKeyRingOrFile(std::shared_ptr<KeyRing> ring);

}  // namespace vx
