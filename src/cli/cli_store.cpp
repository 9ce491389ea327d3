#include "cli/cli_store.h"

#include "common/logger.h"
#include "store/key_ring_module.h"

namespace vx::cli {

Result<std::unique_ptr<Store>> openCliStore() {
    (void)initAppLogger();  // on failure entries go to standard error
#ifdef VEXARIN_KEYRING_MODULE
    static const auto ring = keyRingFromModule(keyRingModuleBesideProgram());  // loaded once per process
    useKeyRingOrFile(ring);
#endif
    return Store::open();
}

}  // namespace vx::cli
