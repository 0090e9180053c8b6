#include "imaging/core/PxRowAccumulate.h"

__attribute__((target_clones("avx2", "default"))) void PxAccumulateRow(double* Acc, const uint8_t* S, double W,
                                                                       int32_t N) {
  for (int32_t i = 0; i < N; ++i) Acc[i] += W * S[i];
}
