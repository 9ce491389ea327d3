// Local key pairs: the user's default key, per-server keys the app
// generates in the SSH folder, the key stored with a server record, the
// key file named by a server record, and the ordered signers offered when
// authenticating. Passphrase-protected keys are unlocked on the way
// (key_unlock.h).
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

// Loads a private key file, asking for its passphrase when it has one;
// writes the ".pub" beside it when missing. Parse and passphrase failures:
// "load existing SSH key NAME: cause" (the cause's code kept).
Result<LocalKeyPair> loadKeyPairFromPrivateKey(const std::string& privatePath);

// Path of the first of id_ed25519, id_rsa, id_ecdsa that exists, or
// ErrNoLocalKey.
Result<std::string> existingLocalKeyPath();
// That key loaded, or ErrNoLocalKey.
Result<LocalKeyPair> loadExistingLocalKeyPair();

// A server's key file as a path: a leading "~/" is the home folder.
std::string expandKeyFilePath(const std::string& keyFile);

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

// ErrNoLocalKey when blank; "invalid private key: cause" when unparsable;
// a protected key that was not unlocked: "KEYNAME: cause"
// (ErrorCode::Passphrase), KEYNAME naming it in the question too.
Result<Signer> parseStoredPrivateKey(const std::string& text,
                                     const std::string& keyName = "the stored private key");

struct ServerSigners {
    std::vector<Signer> signers;
    // Keys left out: passphrase not given or wrong, key file missing. They
    // explain a login that fails; other methods may still succeed.
    std::vector<Error> skipped;
};

// Stored key, the server's key file, per-server key, default key (each
// file at most once). A stored key that does not parse, and a key file
// that cannot be read or parsed, abort with their error.
Result<ServerSigners> collectServerSigners(const Server& server);

// The signers of collectServerSigners; with none, the first skipped key's
// error, else ErrNoLocalKey.
Result<std::vector<Signer>> loadServerSigners(const Server& server);

}  // namespace vx
