// The point sets vornix-render draws without a points file: its built-in four
// points, and --random N with a seed. Shared with the benchmarks, which draw the
// same pictures.
#ifndef VORNIX_COMMON_POINT_SETS_H
#define VORNIX_COMMON_POINT_SETS_H

#include <cstdint>
#include <random>
#include <vector>

namespace vornix::common {

// Four points near the corners, a little out of square: the flat middle of the
// field curls into a swirl, ringed by ever finer contours towards the edges.
inline const std::vector<float> kBuiltIn{0.0f, 0.0f, 1.0f, 0.1f, 0.15f, 1.0f, 0.95f, 0.9f};

constexpr std::uint64_t kDefaultSeed = 1;

// count points uniform in [0, 1) x [0, 1) as x, y pairs, the same for the same
// seed on every machine: the top 24 bits of each draw become a float exactly.
inline std::vector<float> random_points(std::uint64_t count, std::uint64_t seed) {
    constexpr int kDiscardedBits = 64 - 24;
    std::mt19937_64 rng(seed);
    std::vector<float> values(2 * count);
    for (float &v : values) v = static_cast<float>(rng() >> kDiscardedBits) * 0x1p-24f;
    return values;
}

}  // namespace vornix::common

#endif
