#include "remote/pool.h"

#include "common/text.h"
#include "remote/channel.h"
#include "remote/dial.h"

namespace vx {

Result<std::shared_ptr<SshConnection>> BackgroundSSHPool::get(const Server& server) {
    {
        std::lock_guard lock(mu_);
        if (auto it = clients_.find(server.id); it != clients_.end()) return it->second;
    }
    auto conn = VX_TRY(dialSSHClient(server, false));
    std::shared_ptr<SshConnection> loser;
    std::shared_ptr<SshConnection> result;
    {
        std::lock_guard lock(mu_);
        auto [it, inserted] = clients_.emplace(server.id, conn);
        if (!inserted) loser = conn;
        result = it->second;
    }
    if (loser) loser->close();
    return result;
}

void BackgroundSSHPool::invalidate(const Server& server) {
    std::lock_guard lock(mu_);
    if (auto it = clients_.find(server.id); it != clients_.end()) {
        it->second->close();
        clients_.erase(it);
    }
}

void BackgroundSSHPool::closeAll() {
    std::lock_guard lock(mu_);
    for (auto& [id, conn] : clients_) conn->close();
    clients_.clear();
}

BackgroundSSHPool& sharedBackgroundSSH() {
    // Never destroyed: a status check still dialling when the program ends
    // may add a client after closeAll(), and closing that client from a
    // static destructor, after OpenSSL's exit handlers ran, crashes.
    static BackgroundSSHPool* pool = new BackgroundSSHPool;
    return *pool;
}

bool isRetryableSSHError(const Error* error) {
    if (error == nullptr) return false;
    if (error->is(ErrorCode::ConnectionLost)) return true;
    std::string text = toLower(error->what());
    for (const char* needle : {"eof", "broken pipe", "connection reset", "use of closed network connection"})
        if (text.find(needle) != std::string::npos) return true;
    return false;
}

Status checkServerConnection(const Server& server) {
    auto conn = VX_TRY(sharedBackgroundSSH().get(server));
    auto channel = conn->openChannel();
    if (!channel) {
        sharedBackgroundSSH().invalidate(server);
        return std::unexpected(channel.error());
    }
    return {};
}

}  // namespace vx
