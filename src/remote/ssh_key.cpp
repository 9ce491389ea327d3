#include "remote/ssh_key.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "common/text.h"

namespace vx {
namespace {

// "openssh-key-v1": after the magic comes the cipher name as an SSH string;
// anything other than "none" means the key is encrypted.
bool opensshKeyIsEncrypted(const std::string& text) {
    static const char kBegin[] = "-----BEGIN OPENSSH PRIVATE KEY-----";
    size_t b = text.find(kBegin);
    if (b == std::string::npos) return false;
    b += sizeof kBegin - 1;
    size_t e = text.find("-----END", b);
    std::string b64;
    for (size_t i = b; i < e && i < text.size(); ++i)
        if (!std::isspace(static_cast<unsigned char>(text[i]))) b64 += text[i];
    b64 = b64.substr(0, 64);  // enough for the magic and the cipher name
    std::vector<unsigned char> raw(b64.size());
    int n = EVP_DecodeBlock(raw.data(), reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
    static const char kMagic[] = "openssh-key-v1";  // with its NUL
    if (n < static_cast<int>(sizeof kMagic) + 4 || std::memcmp(raw.data(), kMagic, sizeof kMagic) != 0) return false;
    const unsigned char* p = raw.data() + sizeof kMagic;
    uint32_t len = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    if (sizeof kMagic + 4 + len > static_cast<size_t>(n)) return true;
    return std::string(reinterpret_cast<const char*>(p + 4), len) != "none";
}

bool pemKeyIsEncrypted(const std::string& text) {
    return text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string::npos ||
           text.find("Proc-Type: 4,ENCRYPTED") != std::string::npos;
}

void putU32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}
void putString(std::string& out, const std::string& s) {
    putU32(out, static_cast<uint32_t>(s.size()));
    out += s;
}

// libssh reads an Ed25519 key in PKCS#8 PEM but cannot use it (OpenSSH's
// own tools refuse that form outright). Re-wrap such a key in the
// "openssh-key-v1" container, which libssh handles fully.
std::optional<std::string> ed25519Pkcs8AsOpenssh(const std::string& text) {
    if (text.find("-----BEGIN PRIVATE KEY-----") == std::string::npos) return std::nullopt;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>("")), EVP_PKEY_free);
    if (!pkey || EVP_PKEY_get_id(pkey.get()) != EVP_PKEY_ED25519) return std::nullopt;
    std::string priv(32, '\0'), pub(32, '\0');
    size_t privLen = priv.size(), pubLen = pub.size();
    if (EVP_PKEY_get_raw_private_key(pkey.get(), reinterpret_cast<unsigned char*>(priv.data()), &privLen) != 1 ||
        EVP_PKEY_get_raw_public_key(pkey.get(), reinterpret_cast<unsigned char*>(pub.data()), &pubLen) != 1)
        return std::nullopt;
    std::string pubBlob;
    putString(pubBlob, "ssh-ed25519");
    putString(pubBlob, pub);
    std::string secret;
    putU32(secret, 0x5678abcd);  // the two check words must agree
    putU32(secret, 0x5678abcd);
    putString(secret, "ssh-ed25519");
    putString(secret, pub);
    putString(secret, priv + pub);
    putString(secret, "");
    for (char pad = 1; secret.size() % 8 != 0; ++pad) secret += pad;
    std::string blob("openssh-key-v1", 15);  // with its NUL
    putString(blob, "none");
    putString(blob, "none");
    putString(blob, "");
    putU32(blob, 1);
    putString(blob, pubBlob);
    putString(blob, secret);
    std::string b64(4 * ((blob.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), reinterpret_cast<const unsigned char*>(blob.data()),
                            static_cast<int>(blob.size()));
    b64.resize(static_cast<size_t>(n));
    std::string pem = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    for (size_t i = 0; i < b64.size(); i += 70) pem += b64.substr(i, 70) + "\n";
    OPENSSL_cleanse(priv.data(), priv.size());
    OPENSSL_cleanse(secret.data(), secret.size());
    return pem + "-----END OPENSSH PRIVATE KEY-----\n";
}

}  // namespace

bool privateKeyIsEncrypted(const std::string& text) { return pemKeyIsEncrypted(text) || opensshKeyIsEncrypted(text); }

Result<Signer> decryptPrivateKeyText(const std::string& text, const std::string& passphrase) {
    ssh_key key = nullptr;
    // libssh cannot tell a wrong passphrase from a damaged key; the key was
    // recognised as encrypted, so the passphrase is the likely cause.
    int rc = ssh_pki_import_privkey_base64(text.c_str(), passphrase.c_str(), nullptr, nullptr, &key);
    if (rc != SSH_OK || key == nullptr) return fail(ErrorCode::Passphrase, "wrong passphrase");
    if (!ssh_key_is_private(key)) {
        ssh_key_free(key);
        return fail(ErrorCode::Crypto, "not a private key");
    }
    return Signer(key, SshKeyDeleter{});
}

Result<Signer> parsePrivateKeyText(const std::string& text) {
    if (privateKeyIsEncrypted(text)) return fail(ErrorCode::Crypto, "key is protected by a passphrase");
    if (auto converted = ed25519Pkcs8AsOpenssh(text)) {
        auto signer = parsePrivateKeyText(*converted);
        OPENSSL_cleanse(converted->data(), converted->size());
        return signer;
    }
    ssh_key key = nullptr;
    // An empty passphrase keeps OpenSSL from prompting on a terminal.
    int rc = ssh_pki_import_privkey_base64(text.c_str(), "", nullptr, nullptr, &key);
    if (rc != SSH_OK || key == nullptr) return fail(ErrorCode::Crypto, "unsupported or malformed private key");
    if (!ssh_key_is_private(key)) {
        ssh_key_free(key);
        return fail(ErrorCode::Crypto, "not a private key");
    }
    return Signer(key, SshKeyDeleter{});
}

Result<PublicKeyText> publicKeyText(ssh_key key) {
    const char* type = ssh_key_type_to_char(ssh_key_type(key));
    char* b64 = nullptr;
    if (type == nullptr || ssh_pki_export_pubkey_base64(key, &b64) != SSH_OK || b64 == nullptr)
        return fail(ErrorCode::Crypto, "cannot encode public key");
    PublicKeyText out{type, trim(b64)};
    ssh_string_free_char(b64);
    return out;
}

}  // namespace vx
