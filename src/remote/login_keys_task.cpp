/*
 * Loads login keys on a separate task that works on its own copies of the config and server, then
 * hands the cached outcome to callers of fillIn.
 */
#include "remote/login_keys_task.h"

#include <system_error>

namespace vx {
namespace {

Result<ClientConfig> withLoginKeys(ClientConfig cfg, const Server& server) {
    VX_TRY_VOID(addLoginKeys(cfg, server));
    return cfg;
}

}  // namespace

LoginKeysTask::LoginKeysTask(const ClientConfig& base, Server server) {
    auto work = [base, server = std::move(server)] { return withLoginKeys(base, server); };
    try {
        task_ = std::async(std::launch::async, work);
    } catch (const std::system_error&) {
        // No thread to be had: the keys are read when first asked for.
        task_ = std::async(std::launch::deferred, work);
    }
}

LoginKeysTask::~LoginKeysTask() {
    if (task_.valid()) task_.wait();
}

Status LoginKeysTask::fillIn(ClientConfig& cfg) {
    std::lock_guard lock(mu_);
    // get() empties the future, so it runs once and its outcome, error included, is kept for later
    // calls; other callers block on the mutex meanwhile.
    if (!keys_) keys_.emplace(task_.get());
    if (!*keys_) return std::unexpected(keys_->error());
    cfg.signers = (*keys_)->signers;
    cfg.skippedKeys = (*keys_)->skippedKeys;
    return {};
}

}  // namespace vx
