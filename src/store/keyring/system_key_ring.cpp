#include "store/keyring/qt_key_ring.h"

namespace vx {

void useSystemKeyRing() {
    setDefaultDataKeyProviderFactory([](const std::string& dataDir) -> std::shared_ptr<DataKeyProvider> {
        return std::make_shared<KeyRingOrFile>(std::make_shared<QtKeyRing>(), dataDir + "/" + kDataKeyFileName);
    });
}

}  // namespace vx
