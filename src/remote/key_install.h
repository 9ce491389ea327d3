// Key installation: makes password-less login work for a server. Chooses
// the key to authorise (the stored public key, or the per-server key pair,
// created when missing), probes whether key login already works, and if
// not logs in with the password, appends the key to the remote
// ~/.ssh/authorized_keys (folder 700, file 600) and probes again.
//
// Errors (text shown to the user): "invalid public key: cause", the local
// key file errors, "password is required for initial key setup",
// "connect to USER@HOST: cause", "read remote authorized_keys: cause",
// "write remote authorized_keys: cause", "public key copied, but key
// authentication is still failing", "public key copied, but no matching
// private key is available locally for passwordless login".
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"
#include "remote/ssh_key.h"
#include "store/server.h"

namespace vx {

class SshConnection;

// Key-only probes use a shorter connect limit than ordinary dials.
inline constexpr std::chrono::milliseconds kKeyProbeConnectTimeout{5000};

// Blocks for up to three connections; call on a background thread.
Status setupServerKey(const Server& server);

// True when a connection authenticated only by the local signers of the
// server (or only by `signer`) succeeds. No password, nothing logged.
bool verifyKeyAuth(const Server& server);
bool verifyKeyAuthWithSigner(const Server& server, const Signer& signer);

// The first key of `text` in one-line form "type base64": options and
// comment dropped. "public key is empty" for blank text, else
// "invalid public key: cause".
Result<std::string> normalizeAuthorizedKey(std::string_view text);

// The remote authorized-keys text; empty when the file is missing.
Result<std::string> readRemoteAuthorizedKeys(SshConnection& conn);
// Appends `key` and one newline, creating ~/.ssh (700) and the file (600).
Status appendRemoteAuthorizedKey(SshConnection& conn, const std::string& key);

// True when one line of `existing`, trimmed, equals `key`, trimmed. A line
// longer than 65536 bytes ends the scan (the key then counts as absent).
bool authorizedKeyExists(std::string_view existing, std::string_view key);

}  // namespace vx
