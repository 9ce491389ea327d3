// A data key provider with fixed keys, the first used for sealing.
#pragma once

#include <vector>

#include "store/data_key.h"

namespace vx::test {

inline DataKey keyOf(unsigned char fill) {
    DataKey k;
    k.fill(fill);
    return k;
}

class FixedKeys : public DataKeyProvider {
public:
    explicit FixedKeys(std::vector<DataKey> keys) : keys_(std::move(keys)) {}
    Result<std::vector<DataKey>> loadKeys(bool) override { return keys_; }

private:
    std::vector<DataKey> keys_;
};

}  // namespace vx::test
