#include "remote/keys.h"

#include <netdb.h>
#include <sys/socket.h>
#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <filesystem>
#include <memory>

#include "common/data_dir.h"
#include "common/text.h"
#include "remote/address.h"
#include "remote/local_file.h"

namespace vx {
namespace {

std::string baseName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// Builds the pair from private-key text; `name` names the file in errors.
Result<LocalKeyPair> pairFromText(const std::string& privatePath, const std::string& text) {
    auto signer = parsePrivateKeyText(text);
    if (!signer) return std::unexpected(signer.error().wrap("load existing SSH key " + baseName(privatePath)));
    auto pub = VX_TRY(publicKeyText(signer->get()));
    return LocalKeyPair{privatePath, privatePath + ".pub", *signer, pub.authorizedKey()};
}

// The first address the system resolver gives for `host`, canonical.
std::optional<std::string> resolveFirstAddress(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) return std::nullopt;
    char text[INET6_ADDRSTRLEN] = {};
    bool ok = getnameinfo(res->ai_addr, res->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0;
    freeaddrinfo(res);
    if (!ok) return std::nullopt;
    std::string s = text;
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
    auto pair = VX_TRY(pairFromText(privatePath, text));
    // An existing ".pub" is the user's business: never read or rewritten.
    auto probe = probeLocalFile(pair.publicPath);
    if (!probe && probe.error().is(ErrorCode::NotFound))
        VX_TRY_VOID(writeLocalFile(pair.publicPath, pair.authorizedKey + "\n", 0644));
    return pair;
}

Result<LocalKeyPair> loadExistingLocalKeyPair() {
    auto dir = VX_TRY(localSSHDir());
    for (const char* name : {"id_ed25519", "id_rsa", "id_ecdsa"}) {
        std::string path = (std::filesystem::path(dir) / name).string();
        if (probeLocalFile(path)) return loadKeyPairFromPrivateKey(path);
    }
    return std::unexpected(errNoLocalKey());
}

std::string sanitizeKeyFileComponent(const std::string& s) {
    std::string out = trim(s);
    if (out.empty()) return "server";
    for (char& c : out)
        if (std::string_view(":/\\ *?\"<>|").find(c) != std::string_view::npos) c = '-';
    return out;
}

std::string serverKeyFileName(const Server& server) {
    std::string host = trim(server.host);
    if (auto hp = splitHostPort(host)) host = hp->host;
    if (auto ip = canonicalIP(host)) return sanitizeKeyFileComponent(*ip);
    if (auto addr = resolveFirstAddress(host)) return sanitizeKeyFileComponent(*addr);
    return sanitizeKeyFileComponent(host);
}

Result<std::string> serverPrivateKeyPath(const Server& server) {
    auto dir = VX_TRY(localSSHDir());
    std::error_code ec;
    if (std::filesystem::create_directories(dir, ec))
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
    if (ec) return fail(ErrorCode::Io, "mkdir " + dir + ": " + ec.message());
    return (std::filesystem::path(dir) / serverKeyFileName(server)).string();
}

Result<LocalKeyPair> loadServerLocalKeyPair(const Server& server) {
    auto path = VX_TRY(serverPrivateKeyPath(server));
    auto probe = probeLocalFile(path);
    if (!probe) {
        if (probe.error().is(ErrorCode::NotFound)) return std::unexpected(errNoLocalKey());
        return std::unexpected(probe.error());
    }
    return loadKeyPairFromPrivateKey(path);
}

Result<LocalKeyPair> createLocalRSAKeyPairAtPath(const std::string& privatePath) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(EVP_RSA_gen(3072), EVP_PKEY_free);
    if (!pkey) return fail(ErrorCode::Crypto, "generate RSA key failed");
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    // The traditional form is PKCS#1 ("BEGIN RSA PRIVATE KEY").
    if (!bio || PEM_write_bio_PrivateKey_traditional(bio.get(), pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return fail(ErrorCode::Crypto, "encode RSA key failed");
    char* data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);
    std::string pem(data, static_cast<size_t>(len));
    // Renamed into place whole: a concurrent reader never sees half a key.
    VX_TRY_VOID(replaceLocalFile(privatePath, pem, 0600));
    auto pair = VX_TRY(pairFromText(privatePath, pem));
    VX_TRY_VOID(replaceLocalFile(pair.publicPath, pair.authorizedKey + "\n", 0644));
    return pair;
}

Result<LocalKeyPair> ensureServerLocalKeyPair(const Server& server) {
    auto pair = loadServerLocalKeyPair(server);
    if (pair || !isNoLocalKey(pair.error())) return pair;
    auto path = VX_TRY(serverPrivateKeyPath(server));
    return createLocalRSAKeyPairAtPath(path);
}

Result<Signer> parseStoredPrivateKey(const std::string& text) {
    std::string t = trim(text);
    if (t.empty()) return std::unexpected(errNoLocalKey());
    auto signer = parsePrivateKeyText(t + "\n");
    if (!signer) return std::unexpected(signer.error().wrap("invalid private key"));
    return signer;
}

Result<std::vector<Signer>> loadServerSigners(const Server& server) {
    std::vector<Signer> out;
    auto stored = parseStoredPrivateKey(server.privateKey);
    if (stored) out.push_back(*stored);
    else if (!isNoLocalKey(stored.error())) return std::unexpected(stored.error());

    std::string serverPath;
    auto perServer = loadServerLocalKeyPair(server);
    if (perServer) {
        out.push_back(perServer->signer);
        serverPath = perServer->privatePath;
    } else if (!isNoLocalKey(perServer.error())) {
        return std::unexpected(perServer.error());
    }

    auto def = loadExistingLocalKeyPair();
    if (def) {
        if (def->privatePath != serverPath) out.push_back(def->signer);
    } else if (!isNoLocalKey(def.error())) {
        return std::unexpected(def.error());
    }
    if (out.empty()) return std::unexpected(errNoLocalKey());
    return out;
}

}  // namespace vx
