// Key material as libssh sees it: an owning handle for ssh_key, parsing of
// private-key text (PEM PKCS#1/PKCS#8/SEC1 and "openssh-key-v1") and the
// one-line authorized-keys form of a public key.
#pragma once

#include <libssh/libssh.h>

#include <memory>
#include <string>

#include "common/error.h"

namespace vx {

struct SshKeyDeleter {
    void operator()(ssh_key k) const { ssh_key_free(k); }
};
// A signer: a private key able to sign the authentication request. Shared,
// because one parsed key serves every dial of a client configuration.
using Signer = std::shared_ptr<std::remove_pointer_t<ssh_key>>;

// A public key as the known_hosts and authorized_keys formats write it.
struct PublicKeyText {
    std::string type;    // key type: "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256"
    std::string base64;  // base64 of the key blob

    std::string authorizedKey() const { return type + " " + base64; }
    bool operator==(const PublicKeyText&) const = default;
};

// Parses an unencrypted private key. A passphrase-protected key fails with
// "key is protected by a passphrase" instead of prompting on a terminal.
Result<Signer> parsePrivateKeyText(const std::string& text);

// True for key text that needs a passphrase: an encrypted PEM block or an
// "openssh-key-v1" key with a cipher.
bool privateKeyIsEncrypted(const std::string& text);

// Decrypts a passphrase-protected key; "wrong passphrase"
// (ErrorCode::Passphrase) when it does not open the key.
Result<Signer> decryptPrivateKeyText(const std::string& text, const std::string& passphrase);

// Type name and base64 blob of the public half of `key`.
Result<PublicKeyText> publicKeyText(ssh_key key);

}  // namespace vx
