// A small seeded random source for the benchmarks: splitmix64, so that the
// same seed gives the same data on every machine.
#ifndef VORLIX_BENCH_RANDOM_H_
#define VORLIX_BENCH_RANDOM_H_

#include <cstdint>

namespace vorlix::bench {

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}

  // Returns the next 64 random bits.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  // Returns a number in [0, bound). REQUIRES: 1 <= bound < 2^32.
  uint32_t Below(uint32_t bound) {
    return static_cast<uint32_t>(((Next() >> 32) * bound) >> 32);
  }

  // Returns a number in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

 private:
  uint64_t state_;
};

}  // namespace vorlix::bench

#endif  // VORLIX_BENCH_RANDOM_H_
