/*
 * Puts a KeyRing in front of one that lives in a shared library. The first read() or write() loads
 * the library and builds the real ring; later calls go straight to it.
 */
#include "store/key_ring_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

namespace vx {
namespace {

class ModuleKeyRing : public KeyRing {
public:
    explicit ModuleKeyRing(std::string path) : path_(std::move(path)) {}

    Result<std::optional<DataKey>> read() override {
        KeyRing* ring = VX_TRY(loaded());
        return ring->read();
    }
    Status write(const DataKey& key) override {
        KeyRing* ring = VX_TRY(loaded());
        return ring->write(key);
    }

private:
    // Threads arriving together wait for one load. Its result is kept, so a failed load is
    // reported again on each call, not retried.
    Result<KeyRing*> loaded() {
        std::call_once(once_, [this] { loadResult_ = load(); });
        if (!loadResult_) return std::unexpected(loadResult_.error());
        return ring_.get();
    }

    Status load() {
        if (path_.empty()) return fail(ErrorCode::Crypto, "key ring module: no path");
        // RTLD_NOW resolves the functions here, so a missing one is an error now, not a crash in a
        // later call. The handle is not closed because ring_ runs the module's code.
        void* handle = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return fail(ErrorCode::Crypto, std::string("key ring module: ") + ::dlerror());
        auto entry = reinterpret_cast<KeyRingModuleEntry>(::dlsym(handle, kKeyRingModuleEntry));
        if (!entry) return fail(ErrorCode::Crypto, "key ring module " + path_ + ": no " + kKeyRingModuleEntry);
        ring_.reset(entry());
        return {};
    }

    std::string path_;
    std::once_flag once_;
    Status loadResult_ = fail(ErrorCode::Crypto, "key ring module not loaded");
    std::unique_ptr<KeyRing> ring_;
};

}  // namespace

std::shared_ptr<KeyRing> keyRingFromModule(std::string path) {
    return std::make_shared<ModuleKeyRing>(std::move(path));
}

std::string keyRingModuleBesideProgram() {
    std::error_code ec;
    // The link names the running binary whatever the working directory. If it cannot be read the
    // path is empty, which load() reports as an error.
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::path() : self.parent_path() / "vexarinctl-keyring.so").string();
}

}  // namespace vx
