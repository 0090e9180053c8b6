// One row of weighted sums shared by the resampler and the processing filters.
#pragma once

#include <cstdint>

// Acc[i] += W * S[i] for i < N. The AVX2 copy has no fused multiply-add, so each product and sum
// is rounded on its own and every copy gives the same sums.
void PxAccumulateRow(double* Acc, const uint8_t* S, double W, int32_t N);
