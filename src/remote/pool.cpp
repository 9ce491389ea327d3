/*
 * Shares one SSH client per server ID among background tasks and checks that a session can be
 * opened on it. A request is answered from the map of clients, by waiting on a dial already under
 * way, or by dialling itself. The maps change under one mutex, while dialling, waiting and closing
 * happen outside it. A version number per server, raised when its record changes, tells a finished
 * dial whether its client may still be stored.
 */
#include "remote/pool.h"

#include <optional>

#include "common/text.h"
#include "remote/channel.h"
#include "remote/dial.h"

namespace vx {

// A dial under way, with its outcome once it ends.
struct BackgroundSSHPool::Dial {
    std::mutex mu;
    std::condition_variable ended;
    std::optional<Result<std::shared_ptr<SshConnection>>> outcome;
};

Result<std::shared_ptr<SshConnection>> BackgroundSSHPool::get(const Server& server) {
    uint64_t version;
    std::shared_ptr<SshConnection> dead;
    std::shared_ptr<Dial> dial;
    bool mine = false;
    {
        std::lock_guard lock(mu_);
        if (auto it = clients_.find(server.id); it != clients_.end()) {
            if (!it->second->isClosed()) return it->second;
            dead = std::move(it->second);  // its keepalive gave up on the peer
            clients_.erase(it);
        }
        // Read under the same lock that claims the dial slot, so a record change after this point
        // is noticed by dialAndStore.
        version = recordVersions_[server.id];
        auto& slot = dials_[server.id];
        if (!slot) {
            slot = std::make_shared<Dial>();
            mine = true;
        }
        dial = slot;
    }
    // This may drop the last reference, so it happens after the lock is released and the client's
    // teardown does not hold up other callers.
    dead.reset();
    if (!mine) {
        // The dial is bounded by its own time-outs and ends on cancel.
        std::unique_lock lock(dial->mu);
        // The local shared_ptr keeps the Dial alive after it leaves dials_, and the predicate
        // covers an outcome set before the wait began.
        dial->ended.wait(lock, [&] { return dial->outcome.has_value(); });
        return *dial->outcome;
    }
    // A success is in clients_ before the slot is freed below, which leaves no gap for a second
    // login; and the slot is freed before the outcome is published, so a caller arriving after a
    // failure dials afresh.
    auto outcome = dialAndStore(server, version);
    {
        std::lock_guard lock(mu_);
        // invalidate(server) may have let a newer dial start meanwhile.
        if (auto it = dials_.find(server.id); it != dials_.end() && it->second == dial) dials_.erase(it);
    }
    {
        std::lock_guard lock(dial->mu);
        dial->outcome = outcome;
    }
    dial->ended.notify_all();
    return outcome;
}

Result<std::shared_ptr<SshConnection>> BackgroundSSHPool::dialAndStore(const Server& server, uint64_t version) {
    auto conn = VX_TRY(dialSSHClient(server, false));
    std::shared_ptr<SshConnection> loser;
    std::shared_ptr<SshConnection> result;
    bool stale = false;
    {
        std::lock_guard lock(mu_);
        // With version 0 at the start and one invalidate(server) since, 1 != 0 marks this client
        // as made for the old record.
        stale = recordVersions_[server.id] != version;
        if (!stale) {
            auto [it, inserted] = clients_.emplace(server.id, conn);
            if (!inserted) loser = conn;
            result = it->second;
        }
    }
    if (stale) {
        conn->close();
        return fail(ErrorCode::Remote, "the server's settings changed while connecting to " + server.userLabel());
    }
    if (loser) loser->close();
    return result;
}

std::shared_ptr<SshConnection> BackgroundSSHPool::pooled(const Server& server) {
    std::lock_guard lock(mu_);
    auto it = clients_.find(server.id);
    return it != clients_.end() && !it->second->isClosed() ? it->second : nullptr;
}

void BackgroundSSHPool::invalidate(const Server& server, const std::shared_ptr<SshConnection>& failed) {
    {
        std::lock_guard lock(mu_);
        // Only the map entry goes; the record version stays, so a dial under way for this server
        // can still be stored.
        if (auto it = clients_.find(server.id); it != clients_.end() && it->second == failed) clients_.erase(it);
    }
    if (failed) failed->close();
}

void BackgroundSSHPool::invalidate(const Server& server) {
    std::shared_ptr<SshConnection> pooled;
    {
        std::lock_guard lock(mu_);
        ++recordVersions_[server.id];
        // A dial under way is for the old record: who asks from now on
        // dials the new one rather than wait for it.
        dials_.erase(server.id);
        if (auto it = clients_.find(server.id); it != clients_.end()) {
            pooled = std::move(it->second);
            clients_.erase(it);
        }
    }
    if (pooled) pooled->close();
}

void BackgroundSSHPool::closeAll() {
    std::map<int64_t, std::shared_ptr<SshConnection>> all;
    {
        std::lock_guard lock(mu_);
        all.swap(clients_);
    }
    for (auto& [id, conn] : all) conn->close();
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
    // Errors with other codes are judged by their text; the needles are lower case because the
    // text was lowered, so "Broken pipe" matches.
    for (const char* needle : {"eof", "broken pipe", "connection reset", "use of closed network connection"})
        if (text.find(needle) != std::string::npos) return true;
    return false;
}

Status checkServerConnection(const Server& server) {
    VX_TRY_VOID(timeServerConnection(server));
    return {};
}

Result<std::optional<std::chrono::microseconds>> timeServerConnection(const Server& server) {
    auto conn = sharedBackgroundSSH().pooled(server);
    const bool wasOpen = conn != nullptr;
    if (!conn) conn = VX_TRY(sharedBackgroundSSH().get(server));
    const auto start = std::chrono::steady_clock::now();
    auto channel = conn->openChannel();
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    if (!channel) {
        // The failed client is dropped so that the next get() dials instead of handing it out
        // again.
        sharedBackgroundSSH().invalidate(server, conn);
        return std::unexpected(channel.error());
    }
    if (!wasOpen) return std::optional<std::chrono::microseconds>();
    return took;
}

}  // namespace vx
