#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "EditorOpsEnv.h"
#include "Zarvo_Editor_ColorSelect.h"
#include "Zarvo_Editor_PaintPixels.h"
#include "Zarvo_Editor_Startup.h"
#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"

namespace {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

Rgb Apply(int32_t mode, int32_t op, Rgb c) {
  PaintPixel_ByMode(c.r, c.g, c.b, mode, op, 0, 0, 0);
  return c;
}

}  // namespace

class PaintPixels : public EditorOpsEnv {
protected:
  void TearDown() override {
    CurrentEditMode = emColor;
    EditStrength = 100;
    RedEyeColor = clBlack;
    BEMask_Clear();
    EditorOpsEnv::TearDown();
  }
};

TEST_F(PaintPixels, EachModeOnOnePixel) {
  struct Case {
    int32_t mode, op;
    Rgb in, out;
  };
  RedEyeColor = RGB(0, 0, 0);
  const Case cases[] = {
      {emBrightness, 0, {10, 127, 250}, {10, 127, 250}},
      {emBrightness, 255, {127, 127, 127}, {254, 254, 254}},
      {emSaturation, 100, {100, 50, 150}, {100, 0, 200}},
      {emContrast, 100, {100, 200, 127}, {73, 255, 127}},
      {emRed, 255, {10, 20, 30}, {255, 20, 30}},
      {emGreen, 5, {10, 20, 30}, {10, 25, 30}},
      {emBlue, 250, {10, 20, 30}, {10, 20, 255}},
      {emCyan, 55, {255, 255, 255}, {200, 255, 255}},
      {emMagenta, 55, {255, 255, 255}, {255, 200, 255}},
      {emYellow, 300, {255, 255, 255}, {255, 255, 0}},
      {emRedeye, 255, {200, 30, 30}, {12, 12, 12}},  // y = 57, black tint: y * y div 255
      {emSharpen, 255, {1, 2, 3}, {1, 2, 3}},  // neighbourhood modes do nothing per pixel
  };
  for (const Case& c : cases) EXPECT_EQ(Apply(c.mode, c.op, c.in), c.out) << "mode " << c.mode;
  // Gradient replace maps the pixel's mean level through the current gradient's colours: mean
  // 2 of (1, 2, 3) takes entry 2, put on in the gradient's blend type (0: normal) by the opacity.
  TZarvoGradient gradient({RGB(255, 0, 100), RGB(0, 255, 100)});
  CurrentGradient = &gradient;
  EXPECT_EQ(Apply(emGradientReplace, 255, {1, 2, 3}), (Rgb{253, 2, 100}));
  CurrentGradient = nullptr;
  EXPECT_EQ(Apply(emGradientReplace, 255, {1, 2, 3}), (Rgb{1, 2, 3}));
  PaintColor = RGB(10, 20, 30);
  PaintBlendMode = 0;
  EXPECT_EQ(Apply(emColor, 255, {200, 200, 200}), (Rgb{10, 20, 30}));
  EXPECT_EQ(Apply(emColor, 0, {200, 200, 200}), (Rgb{200, 200, 200}));
}

TEST_F(PaintPixels, RectangleAndMask) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(4, 4);
  Fill(b, RGB(10, 10, 10));
  CurrentEditMode = emRed;
  EditStrength = 100;  // op 255
  BEMask.Define(2, 2, 1, 1, 0);
  BEMask.SetValue(0, 0, 255);  // picture pixel (1, 1)
  EditMode_ApplyPerPixel(b, 0, 0, true, 4, 4);
  auto red = [&b](int32_t x, int32_t y) { return static_cast<const uint8_t*>(b.ScanLine(y))[x * 3 + 2]; };
  EXPECT_EQ(red(1, 1), 255);
  EXPECT_EQ(red(2, 1), 10);
  EditMode_ApplyToRect(b, 2, 2, 4, 3);  // right and bottom exclusive
  EXPECT_EQ(red(2, 2), 255);
  EXPECT_EQ(red(3, 2), 10);
  EXPECT_EQ(red(2, 3), 255);
}

TEST_F(PaintPixels, ConvolutionKeepsTheRim) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(5, 5);
  Fill(b, RGB(100, 100, 100));
  static_cast<uint8_t*>(b.ScanLine(2))[2 * 3] = 0;  // a dark blue dot in the middle
  TBitmap before;
  before.Assign(b);
  CurrentEditMode = emBlur;
  EditMode_ApplyToRect(b, 0, 0, 5, 2);  // width 2: unchanged
  for (int32_t y = 0; y < 5; ++y) EXPECT_EQ(std::memcmp(b.ScanLine(y), before.ScanLine(y), 15), 0);
  EditMode_ApplyToRect(b, 0, 0, 5, 5);
  const auto* mid = static_cast<const uint8_t*>(b.ScanLine(2));
  EXPECT_EQ(mid[2 * 3], 100);      // the dot takes its neighbours' mean
  EXPECT_EQ(mid[1 * 3], 87);       // (7 x 100 + 0) div 8
  EXPECT_EQ(static_cast<const uint8_t*>(b.ScanLine(0))[0], 100);
  EXPECT_EQ(mid[0], 100);          // rim column kept
}

namespace {
// The convolution as first written: a copy of the whole rectangle, then every tap through the
// kernel table and its divisor. The fast in-place version must give the same bytes.
void ReferenceConvolve(TBitmap& P, int32_t left, int32_t top, int32_t bottom, int32_t right, int32_t k, int32_t bpp) {
  const int32_t w = right - left, h = bottom - top;
  std::vector<uint8_t> src(static_cast<size_t>(w) * bpp * h);
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(&src[static_cast<size_t>(y) * w * bpp], static_cast<const uint8_t*>(P.ScanLine(top + y)) + left * bpp,
                static_cast<size_t>(w) * bpp);
  for (int32_t y = 1; y < h - 1; ++y)
    for (int32_t x = 1; x < w - 1; ++x)
      for (int32_t ch = 0; ch < 3; ++ch) {
        int32_t sum = 0;
        for (int32_t j = 0; j < 3; ++j)
          for (int32_t i = 0; i < 3; ++i)
            sum += EditMode_Kernels[k][j * 3 + i] * src[(static_cast<size_t>(y + j - 1) * w + x + i - 1) * bpp + ch];
        static_cast<uint8_t*>(P.ScanLine(top + y))[(left + x) * bpp + ch] =
            static_cast<uint8_t>(std::clamp(sum / EditMode_KernelDivisors[k], 0, 255));
      }
}

void Noise(TBitmap& b, int32_t w, int32_t h, TPixelFormat pf, uint32_t seed) {
  b.SetPixelFormat(pf);
  b.SetSize(w, h);
  const int32_t bpp = pf == pf32bit ? 4 : 3;
  for (int32_t y = 0; y < h; ++y) {
    auto* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < w * bpp; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // Smooth areas, edges and saturated values all occur.
      p[x] = static_cast<uint8_t>((seed >> 24) < 64 ? 255 * ((seed >> 20) & 1) : (x / 7 + y * 3 + (seed >> 28)) & 0xFF);
    }
  }
}
}  // namespace

// Every kernel on a rectangle large enough to be split over several threads, and on a small one
// at the picture's edge, gives the bytes of the direct formula; outside the rectangle nothing moves.
TEST_F(PaintPixels, ConvolutionMatchesTheDirectFormula) {
  struct TCase {
    int32_t w, h, left, top, bottom, right;
  };
  const TCase cases[] = {{400, 420, 3, 2, 418, 397}, {40, 30, 0, 0, 30, 40}, {9, 9, 5, 4, 9, 9}};
  for (int32_t k = 0; k < 6; ++k)
    for (const TCase& c : cases) {
      TBitmap got, want;
      Noise(got, c.w, c.h, pf24bit, 7u + k);
      want.Assign(got);
      CurrentEditMode = static_cast<tzarvo_editmode>(emSharpen + k);
      EditMode_ApplyToRect(got, c.left, c.top, c.bottom, c.right);
      ReferenceConvolve(want, c.left, c.top, c.bottom, c.right, k, 3);
      int32_t wrongRows = 0;
      for (int32_t y = 0; y < c.h; ++y)
        if (std::memcmp(got.ScanLine(y), want.ScanLine(y), static_cast<size_t>(c.w) * 3) != 0) ++wrongRows;
      EXPECT_EQ(wrongRows, 0) << "kernel " << k << " picture " << c.w << " x " << c.h;
    }
}

// The row routine on 4-byte pixels changes the colour bytes only.
TEST_F(PaintPixels, ConvolutionRowOfFourBytePixels) {
  for (int32_t k = 0; k < 6; ++k) {
    TBitmap src, got, want;
    Noise(src, 12, 3, pf32bit, 99u + k);
    got.Assign(src);
    want.Assign(src);
    EditMode_ConvolveRow(static_cast<const uint8_t*>(src.ScanLine(0)) + 4, static_cast<const uint8_t*>(src.ScanLine(1)) + 4,
                         static_cast<const uint8_t*>(src.ScanLine(2)) + 4, 4, static_cast<uint8_t*>(got.ScanLine(1)) + 4,
                         10, k);
    ReferenceConvolve(want, 0, 0, 3, 12, k, 4);
    EXPECT_EQ(std::memcmp(got.ScanLine(1), want.ScanLine(1), 48), 0) << "kernel " << k;
  }
}
