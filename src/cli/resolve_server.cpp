#include "cli/resolve_server.h"

#include <algorithm>

#include "cli/server_argument.h"
#include "common/text.h"
#include "remote/jump_chain.h"
#include "remote/tcp_connect.h"
#include "store/secret_box.h"

namespace vx::cli {

Result<Server> resolveServer(Store& store, const std::string& arg) {
    // Named on the sealed rows first: the server's TCP connect is then under
    // way while the data key is opened, which a key ring can take longer
    // than a round trip to do. Without a sealed secret there is nothing to
    // wait for, and no connect is begun that an error might leave unused.
    auto servers = VX_TRY(store.listServersSealed());
    const Server named = VX_TRY(resolveServerArgument(servers, arg));
    const bool opensKey = isSealedSecret(named.password) || isSealedSecret(named.privateKey);
    if (opensKey && trim(named.jumpHost).empty()) startTcpConnect(named.networkAddress());
    store.revealSecrets(servers);
    const int64_t id = named.id;
    const Server& s = *std::find_if(servers.begin(), servers.end(), [id](const Server& x) { return x.id == id; });
    // The store is closed before the dial: its jump hosts are looked up in
    // this copy of the list.
    setServerDirectory([servers] { return Result<std::vector<Server>>(servers); });
    // An empty stand-in for an unreadable password would only fail later,
    // at the login, with a less helpful message.
    if (!s.secretError.empty()) return fail(ErrorCode::Crypto, s.secretError);
    return s;
}

}  // namespace vx::cli
