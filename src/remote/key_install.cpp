/*
 * Gets a public key accepted by a server and confirms it by logging in with it. setupServerKey
 * first asks planFor for the key and a matching test, and stops early if that test already passes.
 * Otherwise it opens an ordinary connection, reads the remote authorized_keys, appends the key if
 * it is absent and runs the same test again. Keys are compared as whole lines, so they pass
 * through normalizeAuthorizedKey or come from the generated pair before they are searched for or
 * written.
 */
#include "remote/key_install.h"

#include <functional>

#include "common/text.h"
#include "remote/channel.h"
#include "remote/client_config.h"
#include "remote/connection.h"
#include "remote/dial.h"
#include "remote/host_key_check.h"
#include "remote/keys.h"
#include "store/base64.h"

namespace vx {
namespace {

constexpr size_t kMaxAuthorizedKeysLine = 65536;

// A missing file must end with status 0 and empty output, because runOnConnection turns a non-zero
// status into an error.
const char* const kReadCommand = "cat ~/.ssh/authorized_keys 2>/dev/null || true";
// The key arrives on standard input, so it needs no shell quoting. The && chain makes a failed
// step skip the append and return a non-zero status.
const char* const kAppendCommand =
    "umask 077; mkdir -p ~/.ssh && chmod 700 ~/.ssh && touch ~/.ssh/authorized_keys && "
    "chmod 600 ~/.ssh/authorized_keys && cat >> ~/.ssh/authorized_keys";

// The public key in a base64 blob, re-encoded; the blob names its own type.
Result<std::string> keyFromBlob(std::string_view b64) {
    auto blob = base64Decode(b64);
    if (!blob || blob->size() < 4) return fail(ErrorCode::Crypto, "illegal base64 data");
    const auto* p = reinterpret_cast<const unsigned char*>(blob->data());
    // The blob starts with a four-byte big-endian length and then the type name: 0, 0, 0, 11 is
    // followed by the 11 characters of "ssh-ed25519".
    size_t len = (size_t(p[0]) << 24) | (size_t(p[1]) << 16) | (size_t(p[2]) << 8) | p[3];
    // Subtracting from the size, known to be at least 4 here, avoids the overflow that adding 4 to
    // a huge `len` could cause.
    if (len == 0 || len > blob->size() - 4) return fail(ErrorCode::Crypto, "short key blob");
    std::string typeName = blob->substr(4, len);
    enum ssh_keytypes_e type = ssh_key_type_from_name(typeName.c_str());
    if (type == SSH_KEYTYPE_UNKNOWN) return fail(ErrorCode::Crypto, "unknown key algorithm: " + typeName);
    ssh_key key = nullptr;
    std::string text(b64);
    if (ssh_pki_import_pubkey_base64(text.c_str(), type, &key) != SSH_OK || key == nullptr)
        return fail(ErrorCode::Crypto, "malformed " + typeName + " key");
    // Takes ownership before the next step, which can return early; the key is freed on both
    // paths.
    Signer owned(key, SshKeyDeleter{});
    auto out = VX_TRY(publicKeyText(key));
    return out.authorizedKey();
}

// The rest of `line` after its first field, leading blanks skipped. An
// options field may hold blanks inside double quotes ("command=\"a b\"").
std::string_view afterField(std::string_view line, bool quoted) {
    // Inside quotes a backslash skips the next character, so an escaped quote does not end the
    // quoted part.
    bool inQuote = false;
    size_t i = 0;
    for (; i < line.size(); ++i) {
        char c = line[i];
        if (quoted && c == '"') inQuote = !inQuote;
        else if (quoted && c == '\\' && inQuote && i + 1 < line.size()) ++i;
        else if (!inQuote && (c == ' ' || c == '\t')) break;
    }
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return line.substr(i);
}

// "type base64 [comment]": the blob after the type field.
Result<std::string> keyFromEntry(std::string_view entry) {
    std::string_view rest = afterField(entry, false);
    // Without a comment `end` is npos and substr takes the whole rest.
    size_t end = rest.find_first_of(" \t");
    return keyFromBlob(rest.substr(0, end));
}

// Runs `command` on a new channel of `conn` with `input`; the combined
// output, or an error (a non-zero exit status is one).
Result<std::string> runOnConnection(SshConnection& conn, const std::string& command, std::string_view input) {
    auto channel = VX_TRY(conn.openChannel());
    VX_TRY_VOID(channel->exec(command));
    std::string output;
    // Both output streams go into one string, so an error text written by the remote command shows
    // up in the failure message below.
    int status = VX_TRY(channel->communicate(input, [&](std::string_view chunk, bool) { output.append(chunk); }));
    if (status != 0) {
        std::string detail = trim(output);
        return fail(ErrorCode::Remote,
                    strprintf("process exited with status %d", status) + (detail.empty() ? "" : ": " + detail));
    }
    return output;
}

// Sets signers but no password, so success shows that one of these keys was accepted. The usual
// host-key check applies, which means that a probe can already record a new host.
bool probe(const Server& server, std::vector<Signer> signers) {
    ClientConfig cfg;
    cfg.user = server.username;
    cfg.signers = std::move(signers);
    cfg.hostKeyCheck = hostKeyCallbackForServer(server);
    cfg.connectTimeout = kKeyProbeConnectTimeout;
    auto conn = dialServerWithConfig(server, cfg);
    if (!conn) return false;
    (*conn)->close();
    return true;
}

// What one run authorises and how it checks the result.
struct KeyPlan {
    std::string key;
    std::function<bool()> works;
    // Error text for when the key is in place but `works` still returns false.
    const char* stillFailing;
};

// A stored public key is tested with whatever private keys load locally, as its own private half
// may not be here. Without one, the per-server pair supplies both the line to install and the
// signer to test. The lambdas hold copies, so a plan does not depend on the caller's `server`.
Result<KeyPlan> planFor(const Server& server) {
    if (!trim(server.publicKey).empty()) {
        auto key = VX_TRY(normalizeAuthorizedKey(server.publicKey));
        return KeyPlan{std::move(key), [server] { return verifyKeyAuth(server); },
                       "public key copied, but no matching private key is available locally for passwordless login"};
    }
    auto pair = VX_TRY(ensureServerLocalKeyPair(server));
    return KeyPlan{pair.authorizedKey, [server, signer = pair.signer] { return verifyKeyAuthWithSigner(server, signer); },
                   "public key copied, but key authentication is still failing"};
}

}  // namespace

bool verifyKeyAuth(const Server& server) {
    auto signers = loadServerSigners(server);
    if (!signers) return false;
    return probe(server, std::move(*signers));
}

bool verifyKeyAuthWithSigner(const Server& server, const Signer& signer) {
    if (!signer) return false;
    return probe(server, {signer});
}

Result<std::string> normalizeAuthorizedKey(std::string_view text) {
    if (trim(text).empty()) return fail(ErrorCode::Validation, "public key is empty");
    // The first line holding a key wins; blank and comment lines are skipped,
    // and a line may start with an options field.
    for (const std::string& raw : splitLines(text)) {
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        // The plain form is tried first, then the line without its first field. For `command="a b"
        // ssh-ed25519 AAAA...` the first try takes `b"` as the blob and fails; the second skips
        // the whole quoted option. A line that fails both ways is passed over, and its error is
        // dropped.
        if (auto key = keyFromEntry(line)) return key;
        if (auto key = keyFromEntry(afterField(line, true))) return key;
    }
    return fail(ErrorCode::Validation, "invalid public key: no key found");
}

Result<std::string> readRemoteAuthorizedKeys(SshConnection& conn) {
    auto out = runOnConnection(conn, kReadCommand, "");
    if (!out) return std::unexpected(out.error().wrap("read remote authorized_keys"));
    return out;
}

Status appendRemoteAuthorizedKey(SshConnection& conn, const std::string& key) {
    auto out = runOnConnection(conn, kAppendCommand, key + "\n");
    if (!out) return std::unexpected(out.error().wrap("write remote authorized_keys"));
    return {};
}

bool authorizedKeyExists(std::string_view existing, std::string_view key) {
    const std::string want = trim(key);
    size_t pos = 0;
    while (pos < existing.size()) {
        size_t end = existing.find('\n', pos);
        if (end == std::string_view::npos) end = existing.size();
        if (end - pos > kMaxAuthorizedKeysLine) return false;
        // The whole line must match, so the same key with options or a trailing comment counts as
        // absent.
        if (trim(existing.substr(pos, end - pos)) == want) return true;
        pos = end + 1;
    }
    return false;
}

Status setupServerKey(const Server& server) {
    KeyPlan plan = VX_TRY(planFor(server));
    // If key login already works, nothing is written and no password is needed.
    if (plan.works()) return {};

    auto cfg = VX_TRY(clientConfigForServer(server, true));
    auto dialed = dialServerWithConfig(server, cfg);
    if (!dialed) return std::unexpected(dialed.error().wrap("connect to " + server.userLabel()));
    std::shared_ptr<SshConnection> conn = *dialed;
    // Closes the connection on every return below, including the early ones inside the VX_TRY
    // macros.
    struct Closer {
        std::shared_ptr<SshConnection> c;
        ~Closer() { c->close(); }
    } closer{conn};

    std::string existing = VX_TRY(readRemoteAuthorizedKeys(*conn));
    // Running the setup again does not add a second copy of a line that is already there.
    if (!authorizedKeyExists(existing, plan.key)) VX_TRY_VOID(appendRemoteAuthorizedKey(*conn, plan.key));
    // Checked while the password connection is still open.
    if (!plan.works()) return fail(ErrorCode::Auth, plan.stillFailing);
    return {};
}

}  // namespace vx
