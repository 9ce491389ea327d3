/*
 * Holds the process's one passphrase source behind a mutex. Readers receive their own shared_ptr
 * copy, so a replaced source lives as long as a reader still holds it.
 */
#include "remote/passphrase_source.h"

#include <mutex>

namespace vx {
namespace {

std::mutex& sourceMu() {
    static std::mutex mu;
    return mu;
}
std::shared_ptr<PassphraseSource>& installed() {
    static std::shared_ptr<PassphraseSource> source;
    return source;
}

}  // namespace

void setPassphraseSource(std::shared_ptr<PassphraseSource> source) {
    std::lock_guard lock(sourceMu());
    installed() = std::move(source);
}

std::shared_ptr<PassphraseSource> passphraseSource() {
    std::lock_guard lock(sourceMu());
    return installed();
}

}  // namespace vx
