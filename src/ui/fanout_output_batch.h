// Output of a fan-out's running servers on its way to the window: the
// run's threads add to it and the window takes it whole, so a flood of
// output costs one queued call per batch instead of one per chunk.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

class FanOutOutputBatch {
public:
    // True when the batch was empty: the caller then posts one call to
    // take it; later chunks ride along until it is taken.
    bool add(size_t index, std::string_view chunk);
    // Everything added since the last take, in order; one server's
    // chunks in a row come joined.
    std::vector<std::pair<size_t, std::string>> take();

private:
    std::mutex mu_;
    std::vector<std::pair<size_t, std::string>> pending_;
};

}  // namespace vx
