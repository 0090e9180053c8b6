/*
 * Runs the white balance variants and AdjustGainOffset on small random pictures. The balance cases
 * rely on RandomPicture giving the same pixels for the same arguments: one picture is processed
 * while its twin stays as the reference. They cover neutral and doubling factors, inputs that must
 * change nothing, and a picked white point; the gain test then checks a stretched channel beside a
 * flat one.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ProcTestUtil.h"
#include "imaging/processing/PixoProc.h"

namespace {
// Channel 0 is blue, 1 green and 2 red, in 24-bit pixels of three bytes.
uint8_t At(TPxBitmap& b, int32_t x, int32_t y, int c) { return static_cast<uint8_t*>(b.GetScanLine(y))[3 * x + c]; }
}  // namespace

TEST(WhiteBalance, FactorCasesTable) {
  auto ref = RandomPicture(20, 10, px24RGB, 2);
  {
    auto a = RandomPicture(20, 10, px24RGB, 2);
    TPixoProc::CreateFromBitmap(a.get())->WhiteBalance_coef(1, 1, 1);
    EXPECT_TRUE(SamePixels(*a, *ref));
  }
  {
    auto a = RandomPicture(20, 10, px24RGB, 2);
    TPixoProc::CreateFromBitmap(a.get())->WhiteBalance_coef(2, 1, 1);
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 20; ++x) {
        // The first factor belongs to red: 100 becomes 200, and 130 stops at 255.
        EXPECT_EQ(At(*a, x, y, 2), std::min(255, 2 * At(*ref, x, y, 2)));
        EXPECT_EQ(At(*a, x, y, 1), At(*ref, x, y, 1));
      }
  }
  {
    // No near-white pixel: unchanged. A point outside: unchanged. A channel all zero: kept.
    auto dark = RandomPicture(20, 10, px24RGB, 2);
    for (int32_t y = 0; y < 10; ++y) {
      auto* p = static_cast<uint8_t*>(dark->GetScanLine(y));
      // Halving caps every byte at 127, so no pixel is near white.
      for (int32_t i = 0; i < 60; ++i) p[i] = static_cast<uint8_t>(p[i] / 2);
      for (int32_t x = 0; x < 20; ++x) p[3 * x] = 0;  // blue all zero
    }
    auto darkRef = std::make_unique<TPxBitmap>();
    darkRef->AssignImage(dark.get());
    auto proc = TPixoProc::CreateFromBitmap(dark.get());
    proc->WhiteBalance_AutoWhite();
    EXPECT_TRUE(SamePixels(*dark, *darkRef));
    // With a width of 20 the columns run from 0 to 19, so 20 and -1 are the nearest misses on
    // either side.
    proc->WhiteBalance_WhiteAt(20, 3);
    proc->WhiteBalance_WhiteAt(-1, 3);
    EXPECT_TRUE(SamePixels(*dark, *darkRef));
    // Comes last because it may rewrite the picture that the checks above expect unchanged.
    proc->WhiteBalance_GrayWorld();
    for (int32_t x = 0; x < 20; ++x) EXPECT_EQ(At(*dark, x, 4, 0), 0);
  }
  {
    // The picked pixel becomes the per-channel maximum.
    auto a = RandomPicture(20, 10, px24RGB, 2);
    TPixoProc::CreateFromBitmap(a.get())->WhiteBalance_WhiteAt(3, 4);
    // The maxima come from the reference, since the processed picture has already been scaled.
    int32_t mx[3] = {0, 0, 0};
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 20; ++x)
        for (int c = 0; c < 3; ++c) mx[c] = std::max<int32_t>(mx[c], At(*ref, x, y, c));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(At(*a, 3, 4, c), mx[c], 1);
  }
}

TEST(AdjustGainOffset, StretchesEachChannelAndKeepsFlatOnes) {
  auto a = RandomPicture(16, 8, px24RGB, 7);
  for (int32_t y = 0; y < 8; ++y) {
    auto* p = static_cast<uint8_t*>(a->GetScanLine(y));
    // Green is squeezed into 50 to 149, leaving room to stretch both ways; blue is constant, so it
    // has no range to stretch and must stay 77.
    for (int32_t x = 0; x < 16; ++x) p[3 * x + 1] = static_cast<uint8_t>(50 + p[3 * x + 1] % 100), p[3 * x] = 77;
  }
  TObject owner;
  TPixoProc p(&owner);
  p.AttachToPxBitmap(a.get());
  p.AdjustGainOffset();
  EXPECT_EQ(p.UndoCaptions(0), "AdjustGainOffset");
  int lo = 255, hi = 0;
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      lo = std::min<int>(lo, At(*a, x, y, 1));
      hi = std::max<int>(hi, At(*a, x, y, 1));
      EXPECT_EQ(At(*a, x, y, 0), 77);
    }
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 255);
}
