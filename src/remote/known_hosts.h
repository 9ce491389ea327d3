// The app's own known_hosts file with OpenSSH semantics: plain and hashed
// ("|1|salt|hash") host fields, comma lists, "*"/"?" wildcards, "!"
// negation, "[host]:port" forms, "@revoked" and "@cert-authority" markers
// and comments. libssh's checker ignores some of these, so this one works
// on the key libssh hands over.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "common/error.h"
#include "remote/ssh_key.h"
#include "store/server.h"

namespace vx {

enum class KnownHostMarker { None, Revoked, CertAuthority };

struct KnownHostEntry {
    int line = 0;  // 1-based line in the file
    KnownHostMarker marker = KnownHostMarker::None;
    std::string hosts;  // the host field as written
    std::string keyType;
    std::string keyBlob;  // decoded key blob
};

enum class HostKeyStatus {
    Known,    // an entry for the host carries this key
    Unknown,  // no entry for the host at all
    Changed,  // entries for the host exist, none with this key
    Revoked,  // the key is marked revoked for the host
};

struct HostKeyVerdict {
    HostKeyStatus status = HostKeyStatus::Unknown;
    int line = 0;  // Changed: first entry for the host; Revoked: the marker line
};

class KnownHosts {
public:
    // A missing file is an empty list; a malformed line fails the load
    // with "PATH line N: reason" so a damaged entry is never overlooked.
    static Result<KnownHosts> load(const std::string& path);
    static Result<KnownHosts> parse(const std::string& content, const std::string& path);

    // `address` is a dial address ("host:port"); it is looked up in the
    // OpenSSH host form (see normalizeKnownHostAddress).
    HostKeyVerdict check(const std::string& address, const PublicKeyText& key) const;
    // The verdict as an error (none for Known and Unknown).
    Status verdictError(const std::string& address, const HostKeyVerdict& v) const;

    const std::vector<KnownHostEntry>& entries() const { return entries_; }

private:
    std::string path_;
    std::vector<KnownHostEntry> entries_;
};

// True when the host field (plain or hashed) matches the lookup name
// (already in host form), honouring wildcards and negation.
bool knownHostFieldMatchesHost(const std::string& field, const std::string& hostForm);

// Data folder + "known_hosts"; created empty (0644) when missing.
Result<std::string> knownHostsPath();

// Distinct host-form addresses to record: dial address, the server's
// network address, the peer's IP with the connected port.
std::vector<std::string> knownHostAddresses(const Server& server, const std::string& dialAddress,
                                            const std::string& remoteAddress);

// True when any comma-separated pattern of `field`, normalised, is in the
// set. Hashed fields and marker lines never match.
bool knownHostLineMatches(const std::string& field, const std::set<std::string>& addresses);

// Records the key for the server's addresses, replacing their old lines;
// comments stay, blank lines go, one trailing newline. Serialised by one
// process-wide lock from the read to the end of the write.
Status upsertKnownHost(const std::string& path, const Server& server, const std::string& dialAddress,
                       const std::string& remoteAddress, const PublicKeyText& key);

}  // namespace vx
