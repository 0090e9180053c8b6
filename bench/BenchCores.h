// The core-count switch of the benchmarks' first argument: 1 runs on one core, 0 on every core;
// the setting is restored when the benchmark ends.
#pragma once

#include <cstdint>

#include "imaging/core/PxSettings.h"
#include "imaging/core/PxThreadPool.h"

namespace bench {

struct TCores {
  int32_t saved;
  explicit TCores(int64_t arg) : saved(PxGetCoresCount()) {
    if (arg == 1) PxGetGlobalSettings()->SetDefaultCoresCount(1);
  }
  ~TCores() { PxGetGlobalSettings()->SetDefaultCoresCount(saved); }
};

}  // namespace bench
