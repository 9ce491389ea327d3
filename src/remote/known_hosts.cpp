/*
 * Reads a known_hosts file, judges a server's key against it and records new keys.
 * KnownHosts::parse turns the text into entries, check compares the presented key with the entries
 * whose host field matches, and verdictError words the result. upsertKnownHost works on the raw
 * lines instead, so comments and lines for other hosts survive as written. Lookup and recording
 * both normalise addresses with normalizeKnownHostAddress, which is what lets a recorded key be
 * found again. Creating and updating the file share one process-wide lock; loading takes none.
 */
#include "remote/known_hosts.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "common/data_dir.h"
#include "common/text.h"
#include "remote/address.h"
#include "remote/local_file.h"

namespace vx {
namespace {

std::mutex& knownHostsWriteMu() {
    // Built on first use, which C++ makes thread-safe. The mutex is not recursive, so
    // knownHostsPath must not be called while it is held.
    static std::mutex mu;
    return mu;
}

// Strict base64 decoding (padding honoured); nullopt when malformed.
std::optional<std::string> decodeBase64(const std::string& in) {
    if (in.empty() || in.size() % 4 != 0) return std::nullopt;
    std::string out(in.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes: "QQ==" returns 3, and removing 2 leaves the
    // single real byte. Left in place, they would make equal keys or hashes compare as different.
    size_t pad = 0;
    if (in.back() == '=') pad = in[in.size() - 2] == '=' ? 2 : 1;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

// "|1|salt|hash": HMAC-SHA1 of the host form keyed by the salt (ssh-keygen -H).
bool hashedFieldMatches(const std::string& field, const std::string& host) {
    auto parts = splitOn(field, '|');
    // The leading "|" makes the first part empty, so the four parts are "", "1", salt and hash.
    if (parts.size() != 4 || parts[1] != "1") return false;
    auto salt = decodeBase64(parts[2]);
    auto hash = decodeBase64(parts[3]);
    if (!salt || !hash) return false;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLen = 0;
    HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()), reinterpret_cast<const unsigned char*>(host.data()),
         host.size(), mac, &macLen);
    // SHA-1 gives 20 bytes, so a stored hash of another length never matches.
    return macLen == hash->size() && std::string(reinterpret_cast<char*>(mac), macLen) == *hash;
}

// OpenSSH host patterns know only "*" (any run) and "?" (one character).
bool wildcardMatch(std::string_view pattern, std::string_view text) {
    // starP is the last "*" seen and starT the text position where the part after it was last
    // tried. On a mismatch the star takes one more character and matching resumes behind it. For
    // "*ab" on "aab", the first try fails at the second "a", starT moves to 1, and "ab" then
    // matches. Only the last star needs retrying, so there is no recursion.
    size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Stars left at the end match nothing, so "ab*" accepts "ab"; any other remainder means the
    // text was too short.
    return p == pattern.size();
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string f;
    while (in >> f) out.push_back(f);
    return out;
}

std::string markerName(KnownHostMarker m) {
    return m == KnownHostMarker::Revoked ? "@revoked" : "@cert-authority";
}

}  // namespace

bool knownHostFieldMatchesHost(const std::string& field, const std::string& hostForm) {
    // A hashed field holds a single host and is compared with hostForm as passed; the
    // lower-casing, lists and wildcards below apply to plain fields only.
    if (startsWith(field, "|")) return hashedFieldMatches(field, hostForm);
    std::string host = toLower(hostForm);
    bool matched = false;
    for (const auto& raw : splitOn(field, ',')) {
        bool negated = startsWith(raw, "!");
        std::string pattern = toLower(negated ? raw.substr(1) : raw);
        if (pattern.empty()) continue;
        if (wildcardMatch(pattern, host)) {
            // Order in the list does not matter: for "*.example.com,!db.example.com" the host
            // db.example.com first sets `matched`, then is refused here. A negation alone never
            // makes a match.
            if (negated) return false;  // a matching negation vetoes the line
            matched = true;
        }
    }
    return matched;
}

Result<KnownHosts> KnownHosts::parse(const std::string& content, const std::string& path) {
    KnownHosts kh;
    kh.path_ = path;
    auto lines = splitLines(content);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = trim(lines[i]);
        if (line.empty() || line[0] == '#') continue;
        // Counts blank and comment lines as well, so the number agrees with what an editor shows.
        int lineNo = static_cast<int>(i + 1);
        auto bad = [&](const std::string& why) {
            return fail(ErrorCode::Io, strprintf("%s line %d: %s", path.c_str(), lineNo, why.c_str()));
        };
        auto f = fields(line);
        KnownHostEntry e;
        e.line = lineNo;
        // k is the index of the host field: 0 on a plain line, 1 after a marker.
        size_t k = 0;
        if (f[0][0] == '@') {
            if (f[0] == "@revoked") e.marker = KnownHostMarker::Revoked;
            else if (f[0] == "@cert-authority") e.marker = KnownHostMarker::CertAuthority;
            else return bad("unknown marker " + f[0]);
            k = 1;
        }
        // A plain line needs three fields and a marked one four. Anything after the key is a
        // comment and is ignored.
        if (f.size() < k + 3) return bad("missing host pattern, key type or key");
        e.hosts = f[k];
        e.keyType = f[k + 1];
        auto blob = decodeBase64(f[k + 2]);
        if (!blob) return bad("invalid key data");
        e.keyBlob = *blob;
        kh.entries_.push_back(std::move(e));
    }
    return kh;
}

Result<KnownHosts> KnownHosts::load(const std::string& path) {
    auto content = readLocalFile(path);
    if (!content) {
        if (content.error().is(ErrorCode::NotFound)) return parse("", path);
        // An unreadable file must not pass for an empty one: every host would then look Unknown,
        // and changed or revoked keys would go unnoticed.
        return std::unexpected(content.error());
    }
    return parse(*content, path);
}

HostKeyVerdict KnownHosts::check(const std::string& address, const PublicKeyText& key) const {
    std::string host = normalizeKnownHostAddress(address);
    // A key that cannot be decoded becomes an empty blob. Parsed entries always hold at least one
    // byte, so such a key can never come out as Known.
    auto blob = decodeBase64(key.base64).value_or("");
    HostKeyVerdict verdict;
    int firstOther = 0;
    for (const auto& e : entries_) {
        if (!knownHostFieldMatchesHost(e.hosts, host)) continue;
        bool same = e.keyBlob == blob && e.keyType == key.type;
        if (e.marker == KnownHostMarker::Revoked) {
            if (same) return {HostKeyStatus::Revoked, e.line};
            // A revoked line for a different key says nothing about this one, and it must not
            // count towards Changed either.
            continue;
        }
        if (e.marker == KnownHostMarker::CertAuthority) continue;  // signs certificates, never a plain key
        if (same) verdict = {HostKeyStatus::Known, e.line};
        else if (firstOther == 0) firstOther = e.line;
    }
    // A revoked marker anywhere wins over a matching plain entry, so keep
    // scanning above instead of stopping at the first match.
    if (verdict.status == HostKeyStatus::Known) return verdict;
    // Line numbers start at 1, so 0 safely stands for "no other entry".
    if (firstOther) return {HostKeyStatus::Changed, firstOther};
    return {HostKeyStatus::Unknown, 0};
}

Status KnownHosts::verdictError(const std::string& address, const HostKeyVerdict& v) const {
    std::string host = normalizeKnownHostAddress(address);
    switch (v.status) {
    case HostKeyStatus::Known:
    // Unknown is no error here, so a caller that wants to ask about or record a new host must look
    // at the status itself.
    case HostKeyStatus::Unknown:
        return {};
    case HostKeyStatus::Changed:
        return fail(ErrorCode::HostKeyChanged,
                    strprintf("host key for %s has changed (a different key is recorded in %s line %d); "
                              "remove that line if the change is expected",
                              host.c_str(), path_.c_str(), v.line));
    case HostKeyStatus::Revoked:
        return fail(ErrorCode::HostKeyRevoked, strprintf("host key for %s is revoked (%s line %d, %s)", host.c_str(),
                                                         path_.c_str(), v.line, markerName(KnownHostMarker::Revoked).c_str()));
    }
    return {};
}

Result<std::string> knownHostsPath() {
    auto dir = VX_TRY(appDataDir());
    std::string path = (std::filesystem::path(dir) / "known_hosts").string();
    // Under the writers' lock and without truncation: a first connection
    // must not wipe the entry a parallel one has just recorded.
    std::lock_guard lock(knownHostsWriteMu());
    VX_TRY_VOID(createLocalFileIfMissing(path, 0644));
    return path;
}

std::vector<std::string> knownHostAddresses(const Server& server, const std::string& dialAddress,
                                            const std::string& remoteAddress) {
    std::vector<std::string> out;
    for (const std::string& cand : {dialAddress, server.networkAddress(), remoteAddress}) {
        std::string t = trim(cand);
        if (t.empty()) continue;
        std::string n = normalizeKnownHostAddress(t);
        // A linear search keeps the order of the candidates, which becomes the order of names in
        // the recorded line. A dial address equal to the server's own address is listed once.
        if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    }
    return out;
}

// Names are compared as text and wildcards are not expanded, so a "*.example.com" line is not
// taken for an entry of one host below it.
bool knownHostLineMatches(const std::string& field, const std::set<std::string>& addresses) {
    for (const auto& p : splitOn(field, ','))
        if (addresses.count(normalizeKnownHostAddress(p))) return true;
    return false;
}

Status upsertKnownHost(const std::string& path, const Server& server, const std::string& dialAddress,
                       const std::string& remoteAddress, const PublicKeyText& key) {
    // Held until the function returns: two parallel updates that both read the old text would
    // otherwise each write a file lacking the other's key.
    std::lock_guard lock(knownHostsWriteMu());
    std::string content;
    if (auto r = readLocalFile(path)) content = std::move(*r);
    else if (!r.error().is(ErrorCode::NotFound)) return std::unexpected(r.error());

    auto addrs = knownHostAddresses(server, dialAddress, remoteAddress);
    std::set<std::string> set(addrs.begin(), addrs.end());
    std::vector<std::string> kept;
    for (const auto& line : splitOn(content, '\n')) {
        // The trimmed copy is only for tests; the line itself is kept with its original spacing.
        std::string t = trim(line);
        if (t.empty()) continue;
        if (t[0] == '#') {
            kept.push_back(line);
            continue;
        }
        auto f = fields(t);
        // A matching line is dropped whole, whatever its key type, so older keys of the host do
        // not stay beside the new one.
        if (!knownHostLineMatches(f[0], set)) kept.push_back(line);
    }
    std::string joined;
    for (size_t i = 0; i < addrs.size(); ++i) joined += (i ? "," : "") + addrs[i];
    kept.push_back(joined + " " + key.type + " " + key.base64);
    std::string out;
    for (size_t i = 0; i < kept.size(); ++i) out += (i ? "\n" : "") + kept[i];
    if (out.empty() || out.back() != '\n') out += '\n';
    // The rename swaps the file in one step, so a load running without the lock sees either the
    // old list or the new one.
    return replaceLocalFile(path, out, 0644);
}

}  // namespace vx
