#include "remote/key_unlock.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <map>
#include <mutex>
#include <optional>

#include "common/logger.h"
#include "remote/passphrase_source.h"
#include "remote/remote_cancel.h"

namespace vx {
namespace {

// Overwritten before it is freed: a passphrase must not linger in freed
// memory any longer than the run needs it.
struct Secret {
    std::string text;
    explicit Secret(std::string s) : text(std::move(s)) {}
    Secret(const Secret& o) : text(o.text) {}
    Secret& operator=(const Secret&) = delete;
    ~Secret() { OPENSSL_cleanse(text.data(), text.size()); }
};

struct Memory {
    std::mutex mu;                       // guards the two maps
    std::map<std::string, Secret> known; // digest of the key text -> passphrase that opened it
    std::map<std::string, Error> declined;
    std::mutex askMu;  // one question at a time, so parallel dials ask once
};

Memory& memory() {
    static Memory* m = new Memory;  // never destroyed: threads may still dial at exit
    return *m;
}

std::string digestOf(const std::string& text) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(md), len);
}

// The remembered outcome for this key, if any: a signer or the error the
// user was already shown.
std::optional<Result<Signer>> remembered(const std::string& text, const std::string& digest) {
    auto& m = memory();
    std::optional<Secret> pass;
    {
        std::lock_guard lock(m.mu);
        if (auto it = m.declined.find(digest); it != m.declined.end()) return std::unexpected(it->second);
        if (auto it = m.known.find(digest); it != m.known.end()) pass.emplace(it->second);
    }
    if (!pass) return std::nullopt;
    auto signer = decryptPrivateKeyText(text, pass->text);
    if (signer) return signer;
    return std::nullopt;
}

void remember(const std::string& digest, std::optional<Secret> pass, std::optional<Error> declined) {
    auto& m = memory();
    std::lock_guard lock(m.mu);
    if (pass) {
        m.known.erase(digest);
        m.known.emplace(digest, *pass);
    }
    if (declined) m.declined.insert_or_assign(digest, *declined);
}

Result<Signer> askAndUnlock(const std::string& text, const std::string& digest, const std::string& keyName) {
    auto source = passphraseSource();
    if (!source) return fail(ErrorCode::Passphrase, "key is protected by a passphrase");
    bool wrong = false;
    for (int attempt = 1; attempt <= kPassphraseAttempts; ++attempt) {
        auto answer = source->ask({keyName, attempt, wrong});
        if (remoteWorkCancelled()) {
            if (answer) OPENSSL_cleanse(answer->data(), answer->size());
            return std::unexpected(remoteWorkCancelledError());
        }
        // An empty answer declines, as with OpenSSH: no key is encrypted
        // with an empty passphrase.
        if (!answer || answer->empty()) {
            Error declined(ErrorCode::Passphrase, "no passphrase given");
            appLogf("keyUnlock: no passphrase given key=%s", keyName.c_str());
            remember(digest, std::nullopt, declined);
            return std::unexpected(declined);
        }
        Secret pass(std::move(*answer));
        auto signer = decryptPrivateKeyText(text, pass.text);
        if (signer) {
            appLogf("keyUnlock: unlocked key=%s", keyName.c_str());
            remember(digest, pass, std::nullopt);
            return signer;
        }
        if (!signer.error().is(ErrorCode::Passphrase)) return std::unexpected(signer.error());
        appLogf("keyUnlock: wrong passphrase key=%s attempt=%d", keyName.c_str(), attempt);
        wrong = true;
    }
    Error refused(ErrorCode::Passphrase, "wrong passphrase");
    remember(digest, std::nullopt, refused);
    return std::unexpected(refused);
}

}  // namespace

Result<Signer> unlockPrivateKeyText(const std::string& text, const std::string& keyName) {
    if (!privateKeyIsEncrypted(text)) return parsePrivateKeyText(text);
    const std::string digest = digestOf(text);
    if (auto r = remembered(text, digest)) return *r;
    std::lock_guard ask(memory().askMu);
    // Another dial may have asked about this key while we waited.
    if (auto r = remembered(text, digest)) return *r;
    if (remoteWorkCancelled()) return std::unexpected(remoteWorkCancelledError());
    return askAndUnlock(text, digest, keyName);
}

void forgetDeclinedPassphrases() {
    auto& m = memory();
    std::lock_guard lock(m.mu);
    m.declined.clear();
}

void forgetAllPassphrases() {
    auto& m = memory();
    std::lock_guard lock(m.mu);
    m.declined.clear();
    m.known.clear();
}

}  // namespace vx
