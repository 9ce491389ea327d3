// Private keys that need a passphrase: asked once per run of the program.
// The passphrase that decrypted a key is remembered in memory, keyed by a
// digest of the key text, so later dials (the pool, shells, transfers)
// decrypt it again without asking. A key the user declined or could not
// unlock is remembered too: background checks run every few seconds and
// must not ask again and again; forgetDeclinedPassphrases() lets the next
// dial ask once more (the app calls it when a server is saved).
#pragma once

#include <string>

#include "common/error.h"
#include "remote/ssh_key.h"

namespace vx {

// Questions per key when the answers are wrong, as OpenSSH's
// NumberOfPasswordPrompts.
inline constexpr int kPassphraseAttempts = 3;

// A signer from private-key text. An encrypted key is decrypted with the
// passphrase remembered for it, else with one asked of passphraseSource()
// (`keyName` names the key in the question; an empty answer declines, as
// with OpenSSH). Failures of an encrypted key
// carry ErrorCode::Passphrase: "wrong passphrase", "no passphrase given",
// "key is protected by a passphrase" (no source to ask); the caller names
// the key. ErrorCode::Cancelled when the program is closing. Other texts
// fail as parsePrivateKeyText does.
Result<Signer> unlockPrivateKeyText(const std::string& text, const std::string& keyName);

void forgetDeclinedPassphrases();
// Forgets the remembered passphrases too (tests).
void forgetAllPassphrases();

}  // namespace vx
