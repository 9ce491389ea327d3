/*
 * Looks up the account name of the current uid, and builds a comparable login key from the trimmed
 * username and the normalized network address.
 */
#include "remote/login_identity.h"

#include <pwd.h>
#include <unistd.h>

#include "common/text.h"
#include "remote/address.h"

namespace vx {

std::string localLoginName() {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
    return "root";
}

std::string loginIdentity(const Server& server) {
    return trim(server.username) + "@" + normalizeKnownHostAddress(server.networkAddress());
}

}  // namespace vx
