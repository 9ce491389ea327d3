#include "cli/resolve_server.h"

#include "cli/server_argument.h"
#include "remote/jump_chain.h"

namespace vx::cli {

Result<Server> resolveServer(Store& store, const std::string& arg) {
    auto servers = VX_TRY(store.listServers());
    Server s = VX_TRY(resolveServerArgument(servers, arg));
    // The store is closed before the dial: its jump hosts are looked up in
    // this copy of the list.
    setServerDirectory([servers] { return Result<std::vector<Server>>(servers); });
    // An empty stand-in for an unreadable password would only fail later,
    // at the login, with a less helpful message.
    if (!s.secretError.empty()) return fail(ErrorCode::Crypto, s.secretError);
    return s;
}

}  // namespace vx::cli
