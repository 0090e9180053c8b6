// The noise removal and its edge masks give exactly the bytes they gave before their kernels were
// rewritten for speed: each case's output is hashed and compared with the hash the plain kernels
// produced. The cases reach the paths a large picture takes (median window 2, Shen-Castan, the
// edge widening, oil paint brushes wider than the picture), on small odd-sized noisy gradients
// with an edge. A changed hash means a changed picture: find the kernel, do not refresh the
// constant.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "BitmapEditorFixtures.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "effects/bitmapeditor/BEMask.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxThreadPool.h"

using namespace befix;

namespace {

uint64_t Fnv(const std::vector<uint8_t>& v) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t c : v) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string Hex(uint64_t h) {
  char s[24];
  std::snprintf(s, sizeof s, "0x%016llx", static_cast<unsigned long long>(h));
  return s;
}

// A left-to-right gradient, brighter right of a slanted edge and inside a disc, with grain that
// moves the channels apart.
void NoisyScene(TBitmap& b, TPixelFormat f, int32_t W, int32_t H, uint32_t seed) {
  b.SetPixelFormat(f);
  b.SetSize(W, H);
  const int32_t bpp = b.BitsPerPixel() / 8;
  uint32_t s = seed;
  for (int32_t y = 0; y < H; ++y) {
    auto* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      int32_t v = 30 + 120 * x / W;
      if (x * 3 > W + y) v += 70;
      const int32_t dx = x - W / 4, dy = y - H / 2;
      if (dx * dx + dy * dy < H * H / 16) v -= 25;
      for (int32_t c = 0; c < bpp; ++c) {
        s = s * 1664525u + 1013904223u;
        const int32_t noise = static_cast<int32_t>((s >> 24) % 41) - 20;
        p[x * bpp + c] = static_cast<uint8_t>(std::clamp(v + c * 9 + noise, 0, 255));
      }
    }
  }
}

std::vector<uint8_t> MaskBytes(const TBEMask& m) {
  std::vector<uint8_t> v;
  for (const auto& row : m.Values()) v.insert(v.end(), row.begin(), row.end());
  return v;
}

}  // namespace

TEST(NoiseRemovalGolden, AutomaticAndExplicitSettingsGiveTheFormerBytes) {
  struct Case {
    const char* Name;
    TPixelFormat Format;
    int32_t W, H;
    bool Auto;
    tbe_RemoveNoise_Amount_Type Amount;  // automatic settings
    float Preblur;                       // explicit settings
    uint32_t BilSize;
    TBE_EdgeType Edge;
    tbe_RemoveNoiseType Type;
    bool SubRect;
    uint64_t Expected;
  };
  const Case cases[] = {
      {"normal chroma", pf24bit, 300, 200, true, rna_Normal, 0, 0, et_2, rn_Chroma, false,
       0x49dc1eed4b46ab3aull},
      {"strong chroma", pf24bit, 300, 200, true, rna_Strong, 0, 0, et_2, rn_Chroma, false,
       0x033703a5daf5a92cull},
      {"normal lum+chroma", pf24bit, 300, 200, true, rna_Normal, 0, 0, et_2, rn_LumChroma, false,
       0xd507f005e23f27a7ull},
      {"strong lum, odd, part", pf24bit, 157, 93, true, rna_Strong, 0, 0, et_2, rn_Lum, true,
       0xb8f37e249e2e978aull},
      {"median 2, brush 8, et_2", pf24bit, 211, 147, false, rna_Normal, 5.0f, 4, et_2, rn_Chroma, false,
       0xd451c26e987b9ab8ull},
      {"median 2, gblurdiff", pf24bit, 211, 147, false, rna_Normal, 5.0f, 4, et_gblurdiff, rn_Chroma, true,
       0x3491e4f99f224d63ull},
      {"brush wider than picture", pf24bit, 9, 13, false, rna_Normal, 7.0f, 3, et_2, rn_Chroma, false,
       0x969ca0b9226aa41full},
      {"32-bit", pf32bit, 123, 77, false, rna_Normal, 3.0f, 3, et_2, rn_Chroma, true,
       0xed85a0038225e602ull},
  };
  Tbitmapeditor ed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TBitmap b;
    NoisyScene(b, c.Format, c.W, c.H, static_cast<uint32_t>(c.W * 31 + c.H));
    const std::vector<uint8_t> before = Bytes(b);
    const TRect r = c.SubRect ? Rect(3, 2, c.W - 5, c.H - 4) : Whole(b);
    if (c.Auto) ed._RemoveNoise_AUTO(&b, r, c.Type, c.Amount);
    else ed._RemoveNoise(&b, r, c.Preblur, 25, c.BilSize, 50, c.Edge, c.Type);
    EXPECT_NE(Bytes(b), before);
    EXPECT_EQ(Hex(Fnv(Bytes(b))), Hex(c.Expected));
  }
}

TEST(NoiseRemovalGolden, EdgeMasksGiveTheFormerValues) {
  struct Case {
    TPixelFormat Format;
    int32_t W, H;
    double Radius;  // 2 and 3 reach the median windows 2 and 3 (Radius / 4 + 1)
    TBE_EdgeType Edge;
    bool Invert;
    uint64_t Expected;
  };
  const Case cases[] = {
      {pf24bit, 211, 147, 1.125, et_2, true, 0xdcfa2bd95249b5c2ull},
      {pf24bit, 211, 147, 5.0, et_2, true, 0x18d2de2c9bd7d917ull},
      {pf24bit, 211, 147, 9.0, et_2, false, 0xf20d0afb02e0f26bull},
      {pf24bit, 57, 301, 4.3, et_gblurdiff, true, 0x5a4bbb88172e1d1dull},
      {pf24bit, 300, 200, 2.0, et_sobel, true, 0xabf4325bc2d21e87ull},
      {pf24bit, 5, 4, 4.0, et_2, true, 0x7b7cb76dcacb6cd7ull},
      {pf8bit, 131, 77, 5.0, et_2, true, 0x2e10ab73272a3516ull},
      {pf32bit, 131, 77, 5.0, et_2, true, 0x5af25600b474548bull},
  };
  // On one core, a few and every core: the rows' split must not show.
  const int32_t saved = PxGetCoresCount();
  for (const int32_t cores : {1, 3, saved})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H) + " r " + std::to_string(c.Radius) + " on " +
                   std::to_string(cores) + " cores");
      PxGetGlobalSettings()->SetDefaultCoresCount(cores);
      TBitmap b;
      NoisyScene(b, c.Format, c.W, c.H, 99);
      TBEMask m;
      m.GetFromBMPEdges(&b, c.Radius, 3.0, c.Invert, eqm_equalize, c.Edge);
      EXPECT_EQ(Hex(Fnv(MaskBytes(m))), Hex(c.Expected));
    }
  PxGetGlobalSettings()->SetDefaultCoresCount(saved);
}
