// Who logs in where: the local login name that stands in for a missing
// user (as OpenSSH does), and the "user@address" that tells two records or
// hops for the same login apart from different ones.
#pragma once

#include <string>

#include "store/server.h"

namespace vx {

// The name of the user running us; "root" when the password database has
// no entry for our uid.
std::string localLoginName();

// "user@host:port" with the address in its known_hosts form, so that
// "h", "h:22" and "[h]:22" are one identity.
std::string loginIdentity(const Server& server);

}  // namespace vx
