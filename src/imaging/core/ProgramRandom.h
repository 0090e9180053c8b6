// The program's single pseudo-random generator: seed <- seed * 134775813 + 1 (mod 2^32), and a
// draw below n is the high 32 bits of seed * n. Every user shares the one seed; seeding it is the
// start-up's business.
#pragma once

#include <cstdint>

uint32_t RandSeed();
void SetRandSeed(uint32_t Seed);
// Advances the seed and returns an integer in 0 .. n - 1 (0 when n <= 0).
int32_t Random(int32_t n);
// Advances the seed and returns a real in [0, 1): the new seed / 2^32.
double RandomReal();

// While one lives, this thread draws from its own sequence started at Seed, and the shared seed
// is left alone: a pass that draws the same numbers in the same order gives the same picture
// (a dialog's preview and its "Apply", on whichever thread each runs). Streams nest.
class TRandomStream {
public:
  explicit TRandomStream(uint32_t Seed);
  ~TRandomStream();
  TRandomStream(const TRandomStream&) = delete;
  TRandomStream& operator=(const TRandomStream&) = delete;

private:
  uint32_t fSeed;
  TRandomStream* fOuter;
  friend uint32_t RandomStep();
};
