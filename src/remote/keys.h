// Local key pairs: the user's default key, per-server keys the app
// generates in the SSH folder, the key stored with a server record, and the
// ordered signers offered when authenticating.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "remote/ssh_key.h"
#include "store/server.h"

namespace vx {

struct LocalKeyPair {
    std::string privatePath;
    std::string publicPath;  // privatePath + ".pub"
    Signer signer;
    std::string authorizedKey;  // "type base64", no comment, no newline
};

// "no local ssh key found": not an error but the signal to try the next
// key source; recognise it by code, never by text.
Error errNoLocalKey();
inline bool isNoLocalKey(const Error& e) { return e.is(ErrorCode::NoLocalKey); }

// $HOME/.ssh (not created here).
Result<std::string> localSSHDir();

// Loads an unencrypted private key file; writes the ".pub" beside it when
// missing. Parse failures: "load existing SSH key NAME: cause".
Result<LocalKeyPair> loadKeyPairFromPrivateKey(const std::string& privatePath);

// The first of id_ed25519, id_rsa, id_ecdsa that exists, or ErrNoLocalKey.
Result<LocalKeyPair> loadExistingLocalKeyPair();

// Trimmed, "server" when blank, the ten characters : / \ space * ? " < > |
// replaced by "-".
std::string sanitizeKeyFileComponent(const std::string& s);

// Key file name after the server's address (resolved when it is a name).
std::string serverKeyFileName(const Server& server);

// SSH folder + serverKeyFileName; creates the SSH folder (0700).
Result<std::string> serverPrivateKeyPath(const Server& server);

Result<LocalKeyPair> loadServerLocalKeyPair(const Server& server);

// Generates a 3072-bit RSA key: PKCS#1 PEM (0600) and ".pub" (0644).
Result<LocalKeyPair> createLocalRSAKeyPairAtPath(const std::string& privatePath);

Result<LocalKeyPair> ensureServerLocalKeyPair(const Server& server);

// ErrNoLocalKey when blank; "invalid private key: cause" when unparsable.
Result<Signer> parseStoredPrivateKey(const std::string& text);

// Stored key, per-server key, default key (each at most once), or
// ErrNoLocalKey when none exists.
Result<std::vector<Signer>> loadServerSigners(const Server& server);

}  // namespace vx
