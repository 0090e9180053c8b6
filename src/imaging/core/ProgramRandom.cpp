#include "ProgramRandom.h"

#include <atomic>

namespace {
// Atomic so that threads drawing at once never lose a step of the sequence to a data race.
std::atomic<uint32_t> gRandSeed{0};
}  // namespace

uint32_t RandSeed() { return gRandSeed.load(std::memory_order_relaxed); }

void SetRandSeed(uint32_t Seed) { gRandSeed.store(Seed, std::memory_order_relaxed); }

namespace {
thread_local TRandomStream* tStream = nullptr;
}  // namespace

TRandomStream::TRandomStream(uint32_t Seed) : fSeed(Seed), fOuter(tStream) { tStream = this; }

TRandomStream::~TRandomStream() { tStream = fOuter; }

// The next seed of this thread's stream, or of the shared sequence.
uint32_t RandomStep() {
  if (TRandomStream* s = tStream) return s->fSeed = s->fSeed * 134775813u + 1u;
  uint32_t seed = gRandSeed.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    next = seed * 134775813u + 1u;
  } while (!gRandSeed.compare_exchange_weak(seed, next, std::memory_order_relaxed));
  return next;
}

int32_t Random(int32_t n) {
  const uint32_t next = RandomStep();
  if (n <= 0) return 0;
  return static_cast<int32_t>((static_cast<uint64_t>(next) * static_cast<uint32_t>(n)) >> 32);
}

double RandomReal() { return static_cast<double>(RandomStep()) / 4294967296.0; }
