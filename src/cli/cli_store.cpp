#include "cli/cli_store.h"

#include "common/logger.h"
#include "store/file_data_key.h"
#include "store/key_ring_module.h"

namespace vx::cli {

Result<std::unique_ptr<Store>> openCliStore() {
    (void)initAppLogger();  // on failure entries go to standard error
#ifdef VEXARIN_KEYRING_MODULE
    static const std::string module = keyRingModuleBesideProgram();
    setDefaultDataKeyProviderFactory([](const std::string& dataDir) -> std::shared_ptr<DataKeyProvider> {
        return std::make_shared<KeyRingOrFile>(keyRingFromModule(module), dataDir + "/" + kDataKeyFileName);
    });
#endif
    return Store::open();
}

}  // namespace vx::cli
