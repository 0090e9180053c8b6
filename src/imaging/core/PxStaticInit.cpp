/*
 * Counts set-ups and shut-downs under one mutex; the last shut-down destroys the settings but
 * leaves the cosine table built.
 */
#include "imaging/core/PxStaticInit.h"

#include <cmath>
#include <mutex>

#include "imaging/core/PxSettings.h"
#include "imaging/core/PxTIFFHandler.h"

namespace {
std::mutex& InitLock() {
  static std::mutex m;
  return m;
}
int32_t gInitCount = 0;

}  // namespace

const std::array<int32_t, 256>& PxCosineTable() {
  static const std::array<int32_t, 256> table = [] {
    std::array<int32_t, 256> t{};
    // For example, i = 51 gives 64 - 51.78 = 12.22, stored as 12.
    for (int i = 0; i < 256; ++i)
      t[static_cast<size_t>(i)] = static_cast<int32_t>(std::nearbyint(64 - 64 * std::cos(i * 3.14159265358979323846 / 255)));
    return t;
  }();
  return table;
}

void PxStaticInitialize() {
  std::lock_guard<std::mutex> lock(InitLock());
  if (gInitCount == 0) {
    PxGetGlobalSettings();
    PxEXIFMakerNoteTable();
    PxCosineTable();
  }
  // Counted last, so if a step above throws, the next call tries again.
  ++gInitCount;
}

void PxStaticFinalize() {
  std::lock_guard<std::mutex> lock(InitLock());
  // A count below 0 would make the next set-up skip its work.
  if (gInitCount <= 0) return;
  if (--gInitCount == 0) TPxGlobalSettings::DestroySingletonInstance();
}

int32_t PxStaticInitCount() {
  std::lock_guard<std::mutex> lock(InitLock());
  return gInitCount;
}
