#include "imaging/core/PxRowAccumulate.h"

namespace {
// Cloned for AVX2 here, behind a plain entry: clang wants every declaration of a cloned function
// to carry the attribute, so the shared header declares only the entry.
__attribute__((target_clones("avx2", "default"))) void AccumulateRowClones(double* Acc, const uint8_t* S, double W,
                                                                           int32_t N) {
  for (int32_t i = 0; i < N; ++i) Acc[i] += W * S[i];
}
}  // namespace

void PxAccumulateRow(double* Acc, const uint8_t* S, double W, int32_t N) { AccumulateRowClones(Acc, S, W, N); }
