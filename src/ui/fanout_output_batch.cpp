/*
 * Joins neighbouring chunks of one server under a mutex; take() empties the list in the same lock,
 * so the next add() reports an empty batch again.
 */
#include "ui/fanout_output_batch.h"

namespace vx {

bool FanOutOutputBatch::add(size_t index, std::string_view chunk) {
    std::lock_guard lock(mu_);
    const bool wasEmpty = pending_.empty();
    if (!wasEmpty && pending_.back().first == index) pending_.back().second += chunk;
    else pending_.emplace_back(index, std::string(chunk));
    return wasEmpty;
}

std::vector<std::pair<size_t, std::string>> FanOutOutputBatch::take() {
    std::lock_guard lock(mu_);
    return std::exchange(pending_, {});
}

}  // namespace vx
