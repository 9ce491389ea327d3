/*
 * Hands useKeyRingOrFile a QtKeyRing built with the default service and entry names.
 */
#include "store/keyring/qt_key_ring.h"

namespace vx {

void useSystemKeyRing() { useKeyRingOrFile(std::make_shared<QtKeyRing>()); }

}  // namespace vx
