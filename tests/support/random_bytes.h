// Reproducible random test data: the same `seed` gives the same bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace vx::test {

inline std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i += 8) {
        const uint64_t v = rng();
        std::memcpy(&s[i], &v, std::min<size_t>(8, n - i));
    }
    return s;
}

}  // namespace vx::test
