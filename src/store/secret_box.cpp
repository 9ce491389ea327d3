/*
 * Turns secrets into authenticated text for the database and back. SecretBox::protect gets the
 * keys, creating one if needed, and seals with the first; reveal passes plain values through and
 * lets openSecret try the keys in turn. Both go through keys(), which caches the provider's answer
 * under the mutex. Encryption and decryption themselves use no shared state and run outside that
 * lock.
 */
#include "store/secret_box.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "store/base64.h"

namespace vx {
namespace {

// The blob stores no lengths, so sealing and opening both find its parts through these two
// constants. Changing either makes values already stored unreadable.
constexpr size_t kNonceLen = 12;
constexpr size_t kTagLen = 16;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherCtx newCtx() {
    return CipherCtx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
}

auto* u8(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }
auto* u8(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

Error cryptoError(const char* what) {
    return Error(ErrorCode::Crypto, what);
}

// One decryption attempt; false when the key does not authenticate it.
bool tryOpen(std::string_view nonce, std::string_view cipher, std::string_view tag, const DataKey& key,
             std::string& out) {
    CipherCtx ctx = newCtx();
    out.assign(cipher.size(), '\0');
    int len = 0, fin = 0;
    // EVP_CIPHER_CTX_ctrl takes a non-const pointer, hence the mutable copy of the tag.
    std::string tagCopy(tag);
    // The order is fixed by the EVP interface: cipher, then nonce length, then key and nonce, and
    // the expected tag before the final call, which is the one that checks it.
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceLen), nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), u8(nonce)) == 1 &&
              EVP_DecryptUpdate(ctx.get(), u8(out), &len, u8(cipher), static_cast<int>(cipher.size())) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagLen), tagCopy.data()) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), u8(out) + len, &fin) == 1;
    if (!ok) {
        // EVP_DecryptUpdate has already written output before the tag is checked, so a failed
        // attempt may leave unauthenticated bytes here. They are wiped, and the next key starts
        // with an empty buffer.
        OPENSSL_cleanse(out.data(), out.size());
        out.clear();
        return false;
    }
    out.resize(static_cast<size_t>(len + fin));
    return true;
}

}  // namespace

bool isSealedSecret(std::string_view stored) {
    return stored.starts_with(kSealedPrefix);
}

Result<std::string> sealSecret(std::string_view plain, const DataKey& key) {
    // One buffer holds all three parts. A 5-byte secret gives 12 + 5 + 16 = 33 bytes: nonce at 0,
    // ciphertext at 12, tag at 17. GCM output is as long as its input, so the tag's place is known
    // in advance.
    std::string blob(kNonceLen + plain.size() + kTagLen, '\0');
    unsigned char* nonce = u8(blob);
    // GCM must not see the same nonce twice under one key, so a failing random generator ends the
    // call instead of going on with the zeroed buffer.
    if (RAND_bytes(nonce, static_cast<int>(kNonceLen)) != 1) return std::unexpected(cryptoError("no random nonce"));
    CipherCtx ctx = newCtx();
    int len = 0, fin = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceLen), nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nonce + kNonceLen, &len, u8(plain), static_cast<int>(plain.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx.get(), nonce + kNonceLen + len, &fin) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagLen),
                                  nonce + kNonceLen + plain.size()) == 1;
    if (!ok) return std::unexpected(cryptoError("encryption failed"));
    return std::string(kSealedPrefix) + base64Encode(blob);
}

Result<std::string> openSecret(std::string_view sealed, std::span<const DataKey> keys) {
    if (!isSealedSecret(sealed)) return std::unexpected(cryptoError("not a protected value"));
    auto blob = base64Decode(sealed.substr(kSealedPrefix.size()));
    // A sealed value has at least 12 + 16 = 28 bytes. Without this check the subtraction for the
    // ciphertext length below would wrap around on a shorter blob.
    if (!blob || blob->size() < kNonceLen + kTagLen) return std::unexpected(cryptoError("protected value is damaged"));
    std::string_view b(*blob);
    std::string_view nonce = b.substr(0, kNonceLen);
    std::string_view cipher = b.substr(kNonceLen, b.size() - kNonceLen - kTagLen);
    std::string_view tag = b.substr(b.size() - kTagLen);
    if (keys.empty()) return std::unexpected(cryptoError("no data key to decrypt it"));
    std::string out;
    // A wrong key shows up as a failed tag check, so trying the keys in order cannot return
    // garbage from the wrong one.
    for (const DataKey& key : keys)
        if (tryOpen(nonce, cipher, tag, key, out)) return out;
    return std::unexpected(cryptoError("wrong data key or damaged value"));
}

// The lock is held during the provider call, so threads arriving together wait for one load
// instead of each starting their own. The result is a copy, usable after the lock is released.
Result<std::vector<DataKey>> SecretBox::keys(bool create) {
    std::lock_guard lock(mu_);
    // Ask once; a box that found no key asks again only to create one, so
    // listing undecryptable rows does not knock on the key ring each time.
    if (cached_.empty() && (create || !askedWithoutCreate_)) {
        if (!provider_) return std::unexpected(cryptoError("no data key provider"));
        auto loaded = provider_->loadKeys(create);
        if (!loaded) return std::unexpected(loaded.error().wrap("data key"));
        cached_ = std::move(*loaded);
        // Reached only after a successful load, so a provider error is not remembered and the next
        // call asks again. An empty answer to a reveal is remembered: later reveals skip the
        // provider, while protect still asks because it passes create.
        askedWithoutCreate_ = askedWithoutCreate_ || !create;
    }
    return cached_;
}

Result<std::string> SecretBox::protect(std::string_view plain) {
    if (plain.empty()) return std::string();
    auto ks = VX_TRY(keys(true));
    // A provider can succeed with an empty list, and front() on an empty vector is undefined.
    if (ks.empty()) return std::unexpected(cryptoError("data key: none available"));
    return sealSecret(plain, ks.front());
}

Result<std::string> SecretBox::reveal(std::string_view stored) {
    if (!isSealedSecret(stored)) return std::string(stored);
    auto ks = VX_TRY(keys(false));
    return openSecret(stored, ks);
}

}  // namespace vx
