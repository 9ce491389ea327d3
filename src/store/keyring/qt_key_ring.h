// The data key in the OS key ring through QtKeychain, and the switch that
// makes Store::open() use it (with the key file as fallback).
//
// QtKeychain needs a Qt event loop: every job runs on one private thread
// and the caller waits for it, so any thread may call. A QCoreApplication
// (or QApplication) must exist; when none does, one is created on the first
// call from the main thread (vexarinctl, tests), else the call fails and
// the key file is used.
#pragma once

#include <string>

#include "store/key_ring.h"

namespace vx {

inline constexpr const char* kKeyRingService = "com.morlenby.tarnvelle";
inline constexpr const char* kKeyRingEntry = "servers.db data key";

class QtKeyRing : public KeyRing {
public:
    explicit QtKeyRing(std::string service = kKeyRingService, std::string entry = kKeyRingEntry)
        : service_(std::move(service)), entry_(std::move(entry)) {}

    Result<std::optional<DataKey>> read() override;
    Status write(const DataKey& key) override;
    // Deletes the entry (tests clean up with it); missing is not an error.
    Status remove();

private:
    std::string service_;
    std::string entry_;
};

// Installs the key ring with the key-file fallback as the provider
// Store::open() uses. Call once at start-up, before opening the store.
void useSystemKeyRing();

}  // namespace vx
