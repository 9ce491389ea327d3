// The entry of the key ring module (key_ring_module.h): vexarinctl loads
// the key ring's Qt libraries only when it needs a secret.
#include "store/key_ring_module.h"
#include "store/keyring/qt_key_ring.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) vx::KeyRing* vexarinNewKeyRing() {
    return new vx::QtKeyRing();
}

static_assert(std::is_same_v<decltype(&vexarinNewKeyRing), vx::KeyRingModuleEntry>);
