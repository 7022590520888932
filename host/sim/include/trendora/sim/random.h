// A small deterministic random source: SplitMix64, with its distributions written out here so a
// seed gives the same session on every standard library.
#pragma once

#include <cstdint>

namespace trendora::sim {

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1), 53 random bits.
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
    // Uniform in [low, high).
    double Between(double low, double high) { return low + (high - low) * Unit(); }
    // Uniform in [0, count); count > 0.
    std::uint64_t Below(std::uint64_t count) { return Next() % count; }
    bool Chance(double probability) { return Unit() < probability; }

private:
    std::uint64_t state_;
};

}  // namespace trendora::sim
