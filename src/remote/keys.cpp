/*
 * Finds, loads and creates the SSH key pairs used to log in to a server, and gathers them into one
 * ordered list of signers. Key text, whether from a file, a server record or fresh generation, is
 * decoded through unlockPrivateKeyText, so passphrases are handled the same way for each source.
 * ErrorCode::NoLocalKey steers control: it means "try the next source", while Passphrase and
 * NotFound mark a key as skipped and other codes stop the collection. File names for per-server
 * keys come from the server's address, so finding a key again depends on serverKeyFileName giving
 * the same result.
 */
#include "remote/keys.h"

#include <netdb.h>
#include <sys/socket.h>
#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "common/data_dir.h"
#include "common/text.h"
#include "remote/address.h"
#include "remote/key_unlock.h"
#include "remote/local_file.h"

namespace vx {
namespace {

std::string baseName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// Builds the pair from private-key text; `name` names the file in errors.
Result<LocalKeyPair> pairFromText(const std::string& privatePath, const std::string& text) {
    // The question shows the full path, the error below only the file name. Wrapping keeps the
    // error code, which addKey later needs to tell a locked key from a broken one.
    auto signer = unlockPrivateKeyText(text, privatePath);
    if (!signer) return std::unexpected(signer.error().wrap("load existing SSH key " + baseName(privatePath)));
    auto pub = VX_TRY(publicKeyText(signer->get()));
    return LocalKeyPair{privatePath, privatePath + ".pub", *signer, pub.authorizedKey()};
}

// The first address the system resolver gives for `host`, canonical.
std::optional<std::string> resolveFirstAddress(const std::string& host) {
    addrinfo hints{};
    // Either address family will do; fixing the socket type keeps the resolver from listing the
    // same address once per type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) return std::nullopt;
    char text[INET6_ADDRSTRLEN] = {};
    // NI_NUMERICHOST only formats the address and does no reverse lookup. The result list is freed
    // right after, before the early return, because ai_addr points into it.
    bool ok = getnameinfo(res->ai_addr, res->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0;
    freeaddrinfo(res);
    if (!ok) return std::nullopt;
    std::string s = text;
    // "fe80::1%eth0" becomes "fe80::1": the zone names a local interface and is not part of the
    // address.
    if (auto pct = s.find('%'); pct != std::string::npos) s.resize(pct);  // drop an IPv6 zone
    return canonicalIP(s).value_or(s);
}

}  // namespace

Error errNoLocalKey() {
    return Error(ErrorCode::NoLocalKey, "no local ssh key found");
}

Result<std::string> localSSHDir() {
    auto home = VX_TRY(userHomeDir());
    return (std::filesystem::path(home) / ".ssh").string();
}

Result<LocalKeyPair> loadKeyPairFromPrivateKey(const std::string& privatePath) {
    auto text = VX_TRY(readLocalFile(privatePath));
    // The key must unlock and parse before the ".pub" is touched, so a declined passphrase leaves
    // the folder as it was.
    auto pair = VX_TRY(pairFromText(privatePath, text));
    // An existing ".pub" is the user's business: never read or rewritten.
    auto probe = probeLocalFile(pair.publicPath);
    // Only a definite "not found" leads to a write; if the probe fails for another reason, the
    // pair is still returned and nothing is written.
    if (!probe && probe.error().is(ErrorCode::NotFound))
        VX_TRY_VOID(writeLocalFile(pair.publicPath, pair.authorizedKey + "\n", 0644));
    return pair;
}

Result<std::string> existingLocalKeyPath() {
    auto dir = VX_TRY(localSSHDir());
    // The order is the preference: with both id_rsa and id_ed25519 present, id_ed25519 is
    // returned. A name whose probe fails for whatever reason is passed over.
    for (const char* name : {"id_ed25519", "id_rsa", "id_ecdsa"}) {
        std::string path = (std::filesystem::path(dir) / name).string();
        if (probeLocalFile(path)) return path;
    }
    return std::unexpected(errNoLocalKey());
}

Result<LocalKeyPair> loadExistingLocalKeyPair() {
    auto path = VX_TRY(existingLocalKeyPath());
    return loadKeyPairFromPrivateKey(path);
}

std::string expandKeyFilePath(const std::string& keyFile) {
    std::string path = trim(keyFile);
    // Only the user's own home is expanded: with home "/home/u", "~/k/a" gives "/home/u" + "/k/a",
    // and "~" alone gives "/home/u". "~bob/a" stays as written, and so does the whole path when
    // the home folder is unknown.
    if (path == "~" || path.starts_with("~/")) {
        if (auto home = userHomeDir()) return *home + path.substr(1);
    }
    return path;
}

std::string sanitizeKeyFileComponent(const std::string& s) {
    std::string out = trim(s);
    // A blank name would otherwise make the key path the SSH folder itself.
    if (out.empty()) return "server";
    // Each character is replaced one for one, so "2001:db8::1" becomes "2001-db8--1".
    for (char& c : out)
        if (std::string_view(":/\\ *?\"<>|").find(c) != std::string_view::npos) c = '-';
    return out;
}

std::string serverKeyFileName(const Server& server) {
    std::string host = trim(server.host);
    // Through the dial address, which also brackets a bare "[v6]".
    if (auto hp = splitHostPort(server.networkAddress())) host = hp->host;
    // A literal address is tried first, which avoids a resolver call. A name takes its first
    // resolved address, so names that resolve alike share one key file; if resolving fails, the
    // name itself is used.
    if (auto ip = canonicalIP(host)) return sanitizeKeyFileComponent(*ip);
    if (auto addr = resolveFirstAddress(host)) return sanitizeKeyFileComponent(*addr);
    return sanitizeKeyFileComponent(host);
}

Result<std::string> serverPrivateKeyPath(const Server& server) {
    auto dir = VX_TRY(localSSHDir());
    std::error_code ec;
    // create_directories returns true only when it made the folder, so an existing SSH folder
    // keeps its permissions. Both calls report through ec, which is checked once afterwards.
    if (std::filesystem::create_directories(dir, ec))
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
    if (ec) return fail(ErrorCode::Io, "mkdir " + dir + ": " + ec.message());
    return (std::filesystem::path(dir) / serverKeyFileName(server)).string();
}

Result<LocalKeyPair> loadServerLocalKeyPair(const Server& server) {
    auto path = VX_TRY(serverPrivateKeyPath(server));
    auto probe = probeLocalFile(path);
    if (!probe) {
        // Absence becomes the "try the next source" signal that ensureServerLocalKeyPair acts on;
        // other probe failures keep their code, so they are not taken for a missing key.
        if (probe.error().is(ErrorCode::NotFound)) return std::unexpected(errNoLocalKey());
        return std::unexpected(probe.error());
    }
    return loadKeyPairFromPrivateKey(path);
}

Result<LocalKeyPair> createLocalRSAKeyPairAtPath(const std::string& privatePath) {
    // The smart pointers free the key and the buffer on each early return.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(EVP_RSA_gen(3072), EVP_PKEY_free);
    if (!pkey) return fail(ErrorCode::Crypto, "generate RSA key failed");
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    // The traditional form is PKCS#1 ("BEGIN RSA PRIVATE KEY").
    if (!bio || PEM_write_bio_PrivateKey_traditional(bio.get(), pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return fail(ErrorCode::Crypto, "encode RSA key failed");
    char* data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);
    // The bytes belong to the BIO, so they are copied out while it is still alive.
    std::string pem(data, static_cast<size_t>(len));
    // Renamed into place whole: a concurrent reader never sees half a key.
    VX_TRY_VOID(replaceLocalFile(privatePath, pem, 0600));
    // Reading the fresh PEM back through the normal loading path yields the signer and the public
    // line. Unlike loadKeyPairFromPrivateKey, the next step overwrites an existing ".pub", since
    // that would belong to the replaced key.
    auto pair = VX_TRY(pairFromText(privatePath, pem));
    VX_TRY_VOID(replaceLocalFile(pair.publicPath, pair.authorizedKey + "\n", 0644));
    return pair;
}

Result<LocalKeyPair> ensureServerLocalKeyPair(const Server& server) {
    auto pair = loadServerLocalKeyPair(server);
    // Only a missing key is generated. A key that exists but is locked or unreadable returns its
    // error here; going on would overwrite it.
    if (pair || !isNoLocalKey(pair.error())) return pair;
    auto path = VX_TRY(serverPrivateKeyPath(server));
    return createLocalRSAKeyPairAtPath(path);
}

Result<Signer> parseStoredPrivateKey(const std::string& text, const std::string& keyName) {
    std::string t = trim(text);
    if (t.empty()) return std::unexpected(errNoLocalKey());
    // Trimming and adding one newline gives the same text however the key was pasted. The
    // remembered passphrase is keyed by a digest of the text, so stray blanks at the ends do not
    // cause a second question.
    auto signer = unlockPrivateKeyText(t + "\n", keyName);
    if (!signer && signer.error().is(ErrorCode::Passphrase)) return std::unexpected(signer.error().wrap(keyName));
    // Cancelled passes through unwrapped, because closing the program says nothing about whether
    // the key is valid.
    if (!signer && !signer.error().is(ErrorCode::Cancelled))
        return std::unexpected(signer.error().wrap("invalid private key"));
    return signer;
}

namespace {

// One key file's outcome added to `out`: its signer, a skipped key, or
// (returned) an error that aborts the collection. `seen` holds the paths
// looked at so far, so that no file is offered or asked about twice.
Status addKey(ServerSigners& out, std::vector<std::string>& seen, const std::string& path,
              const Result<LocalKeyPair>& pair) {
    // The path is recorded before the outcome is known, so a key that was declined or missing is
    // not tried again under a later source.
    seen.push_back(path);
    if (pair) {
        out.signers.push_back(pair->signer);
        return {};
    }
    if (isNoLocalKey(pair.error())) return {};
    if (pair.error().is(ErrorCode::Passphrase) || pair.error().is(ErrorCode::NotFound)) {
        out.skipped.push_back(pair.error());
        return {};
    }
    return std::unexpected(pair.error());
}

// Paths are compared as text; two spellings of one file count as different.
bool contains(const std::vector<std::string>& paths, const std::string& p) {
    return std::find(paths.begin(), paths.end(), p) != paths.end();
}

// The record's own key file: a missing one is skipped (imported configs
// name files that come and go), anything else unreadable aborts.
Result<LocalKeyPair> loadKeyFile(const std::string& path) {
    auto pair = loadKeyPairFromPrivateKey(path);
    if (!pair && pair.error().is(ErrorCode::NotFound))
        return fail(ErrorCode::NotFound, "key file " + path + " does not exist");
    return pair;
}

}  // namespace

Result<ServerSigners> collectServerSigners(const Server& server) {
    ServerSigners out;
    std::vector<std::string> seen;
    // The stored key has no path and so never enters `seen`. Its blank case, NoLocalKey, falls
    // through all three branches and adds nothing.
    auto stored = parseStoredPrivateKey(server.privateKey, "the key stored for " + server.userLabel());
    if (stored) out.signers.push_back(*stored);
    else if (stored.error().is(ErrorCode::Passphrase)) out.skipped.push_back(stored.error());
    else if (!isNoLocalKey(stored.error())) return std::unexpected(stored.error());

    if (const std::string path = expandKeyFilePath(server.keyFile); !path.empty())
        VX_TRY_VOID(addKey(out, seen, path, loadKeyFile(path)));

    const std::string serverPath = VX_TRY(serverPrivateKeyPath(server));
    if (!contains(seen, serverPath)) VX_TRY_VOID(addKey(out, seen, serverPath, loadServerLocalKeyPair(server)));

    auto defPath = existingLocalKeyPath();
    if (!defPath && !isNoLocalKey(defPath.error())) return std::unexpected(defPath.error());
    if (defPath && !contains(seen, *defPath))
        VX_TRY_VOID(addKey(out, seen, *defPath, loadKeyPairFromPrivateKey(*defPath)));
    return out;
}

Result<std::vector<Signer>> loadServerSigners(const Server& server) {
    auto all = VX_TRY(collectServerSigners(server));
    // One usable signer is enough to hide the skipped keys; callers that want to explain them use
    // collectServerSigners.
    if (!all.signers.empty()) return all.signers;
    if (!all.skipped.empty()) return std::unexpected(all.skipped.front());
    return std::unexpected(errNoLocalKey());
}

}  // namespace vx
