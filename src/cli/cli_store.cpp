#include "cli/cli_store.h"

#include "common/logger.h"
#ifdef VEXARIN_HAVE_KEYRING
#include "store/keyring/qt_key_ring.h"
#endif

namespace vx::cli {

Result<std::unique_ptr<Store>> openCliStore() {
    (void)initAppLogger();  // on failure entries go to standard error
#ifdef VEXARIN_HAVE_KEYRING
    useSystemKeyRing();
#endif
    return Store::open();
}

}  // namespace vx::cli
