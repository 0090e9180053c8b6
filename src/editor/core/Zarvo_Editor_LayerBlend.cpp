#include "Zarvo_Editor_LayerBlend.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "Zarvo_Editor_Output.h"
#include "Zarvo_types.h"
#include "imaging/core/BlendingEngine.h"
#include "imaging/core/ProgramRandom.h"

TBlendingEngine* BlendEngine = nullptr;

const TBlendingEngine& BlendEngine_Get() {
  if (BlendEngine) return *BlendEngine;
  static const std::unique_ptr<TBlendingEngine> own = std::make_unique<TBlendingEngine>(255, -2);
  return *own;
}

int32_t Opacity_FromTransp(int32_t Transp) { return 255 - Opacity_FromPercent(Transp); }

int32_t Opacity_FromPercent(int32_t Percent) {
  Percent = std::clamp(Percent, 0, 100);
  // round(P x 2.55) with an exact half going down, in integers
  return (Percent * 255 + 49) / 100;
}

namespace {

inline uint8_t* Row(TBitmap& B, int32_t y) {
  return B.Bits() + static_cast<size_t>(y) * static_cast<size_t>(B.RowBytes());
}
inline const uint8_t* Row(const TBitmap& B, int32_t y) {
  return B.Bits() + static_cast<size_t>(y) * static_cast<size_t>(B.RowBytes());
}

// Modes whose whole-pixel result the engine takes from its per-channel table (when built):
// these are blended here from the same table with the same arithmetic, a row at a time.
bool UsesChannelTable(const TBlendingEngine& E, int32_t Mode) {
  return E.OpacityBase() == 255 && Mode >= 0 && Mode < 22 && Mode != 5 && Mode != 6 && Mode != 7 && Mode != 8 &&
         E.LUTInitialiazed(Mode);
}

// Pixels handled per pass of the row kernel; the work arrays live on the stack.
constexpr int32_t kChunk = 512;

// bg + o (r - bg) / 255 for every byte, the division truncating toward zero as the engine's does;
// o (r - bg) stays within 65025, where (x + 1 + (x >> 8)) >> 8 equals x div 255 exactly.
inline void MixBytes(uint8_t* __restrict d, const uint8_t* __restrict r, const uint8_t* __restrict o, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    const uint16_t bg = d[k], fg = r[k], op = o[k];
    const uint16_t m = fg >= bg ? static_cast<uint16_t>(fg - bg) : static_cast<uint16_t>(bg - fg);
    const uint16_t x = static_cast<uint16_t>(op * m);
    const uint16_t q = static_cast<uint16_t>((x + 1 + (x >> 8)) >> 8);
    d[k] = static_cast<uint8_t>(fg >= bg ? bg + q : bg - q);
  }
}

// One row of n pixels: Source 32-bit, Dest 24-bit. Opacity per pixel from OpTab (indexed by the
// alpha byte), or Constant for every pixel when OpTab is null. Lut null means Normal.
void BlendRowFast(uint8_t* d, const uint8_t* s, int32_t n, const uint8_t* OpTab, uint8_t Constant,
                  const uint8_t* Lut) {
  alignas(32) uint8_t res[3 * kChunk];
  alignas(32) uint8_t ops[3 * kChunk];
  while (n > 0) {
    const int32_t c = std::min(n, kChunk);
    if (Lut == nullptr) {
      for (int32_t i = 0; i < c; ++i) {
        res[3 * i] = s[4 * i];
        res[3 * i + 1] = s[4 * i + 1];
        res[3 * i + 2] = s[4 * i + 2];
      }
    } else {
      for (int32_t i = 0; i < c; ++i) {
        res[3 * i] = Lut[d[3 * i] * 256 + s[4 * i]];
        res[3 * i + 1] = Lut[d[3 * i + 1] * 256 + s[4 * i + 1]];
        res[3 * i + 2] = Lut[d[3 * i + 2] * 256 + s[4 * i + 2]];
      }
    }
    if (OpTab) {
      for (int32_t i = 0; i < c; ++i) ops[3 * i] = ops[3 * i + 1] = ops[3 * i + 2] = OpTab[s[4 * i + 3]];
    } else {
      std::fill(ops, ops + 3 * c, Constant);
    }
    MixBytes(d, res, ops, 3 * c);
    d += 3 * c;
    s += 4 * c;
    n -= c;
  }
}

// The Overlay mode as the engine computes it (from the background's weighted level, not a table).
inline void OverlayPixel(int32_t O, const uint8_t* s, uint8_t* d) {
  const double w = 0.35 * d[2] + 0.5 * d[1] + 0.15 * d[0];
  const int32_t C = static_cast<int32_t>(std::nearbyint(w));
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t cb = d[k], cf = s[k];
    const int32_t m = cb * cf / 255;
    const int32_t sc = cb + cf - m;
    const int32_t r = (C * sc + (255 - C) * m) / 255;
    d[k] = static_cast<uint8_t>(std::clamp(O < 255 ? cb + O * (r - cb) / 255 : r, 0, 255));
  }
}

struct TBlendSpan {
  int32_t c1, c2, r1, r2;
};

bool SpanOf(const TBitmap& D, const TBitmap& S, const TRect& R, int32_t x, int32_t y, TBlendSpan& sp) {
  sp.c1 = std::max({x, 0, R.Left});
  sp.c2 = std::min({x + S.Width() - 1, D.Width() - 1, R.Right});
  sp.r1 = std::max({y, 0, R.Top});
  sp.r2 = std::min({y + S.Height() - 1, D.Height() - 1, R.Bottom});
  return sp.r1 <= sp.r2 && sp.c1 <= sp.c2;
}

void BlendInRect(const TBlendingEngine& E, TBitmap& D, const TBitmap& S, const TRect& R, int32_t Transp, int32_t x,
                 int32_t y, int32_t BlendIdx, bool bPlain, bool bReadAlpha) {
  TBlendSpan sp;
  if (!SpanOf(D, S, R, x, y, sp)) return;
  const int32_t O0 = Opacity_FromTransp(Transp);
  uint8_t opTab[256];
  for (int32_t a = 0; a < 256; ++a) {
    const int32_t cov = Alpha_SwapConvention(static_cast<uint8_t>(a));
    opTab[a] = static_cast<uint8_t>(bPlain ? (cov == 0 ? 0 : 255) : O0 * cov / 255);
  }
  const int32_t n = sp.c2 - sp.c1 + 1;
  const bool table = UsesChannelTable(E, BlendIdx);
  const bool overlay = BlendIdx == 5 && E.OpacityBase() == 255;
  for (int32_t r = sp.r1; r <= sp.r2; ++r) {
    const uint8_t* s = Row(S, r - y) + static_cast<size_t>(sp.c1 - x) * 4;
    uint8_t* d = Row(D, r) + static_cast<size_t>(sp.c1) * 3;
    if (table) {
      BlendRowFast(d, s, n, bReadAlpha ? opTab : nullptr, static_cast<uint8_t>(O0),
                   BlendIdx == 0 ? nullptr : E.GetLUT(BlendIdx));
      continue;
    }
    for (int32_t i = 0; i < n; ++i, s += 4, d += 3) {
      const int32_t op = bReadAlpha ? opTab[s[3]] : O0;
      if (bReadAlpha && op == 0) continue;
      if (overlay)
        OverlayPixel(op, s, d);
      else
        E.BlendPixels(BlendIdx, op, s[2], s[1], s[0], d[2], d[1], d[0], d[2], d[1], d[0], 127);
    }
  }
  D.Changed();
}

}  // namespace

void Bitmap_BlendInRect(TBitmap& Dest, const TBitmap& Source, const TRect& ClipRect, int32_t Transp, int32_t x,
                        int32_t y, int32_t BlendIdx, bool bPlain) {
  BlendInRect(BlendEngine_Get(), Dest, Source, ClipRect, Transp, x, y, BlendIdx, bPlain, true);
}

void Bitmap_BlendInRect(const TBlendingEngine& Engine, TBitmap& Dest, const TBitmap& Source, const TRect& ClipRect,
                        int32_t Transp, int32_t x, int32_t y, int32_t BlendIdx, bool bPlain) {
  BlendInRect(Engine, Dest, Source, ClipRect, Transp, x, y, BlendIdx, bPlain, true);
}

void Bitmap_BlendInRectOpaque(TBitmap& Dest, const TBitmap& Source, const TRect& ClipRect, int32_t Transp,
                              int32_t x, int32_t y, int32_t BlendIdx) {
  BlendInRect(BlendEngine_Get(), Dest, Source, ClipRect, Transp, x, y, BlendIdx, false, false);
}

void Layer_BlendInRect(TBitmap& Dest, const TBitmap& Source, int32_t Lay_idx, const TRect& ClipRect, bool bPlain) {
  const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(Lay_idx);
  if (bPlain)
    Bitmap_BlendInRect(Dest, Source, ClipRect, 0, l->x(), l->y(), 0, true);
  else
    Bitmap_BlendInRect(Dest, Source, ClipRect, l->Transp(), l->x(), l->y(), l->BlendMode(), false);
}

void Layer_CopyInRect(TBitmap& Dest, const TBitmap& Source, int32_t Lay_idx, const TRect& ClipRect) {
  const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(Lay_idx);
  Bitmap_BlendInRectOpaque(Dest, Source, ClipRect, 0, l->x(), l->y(), 0);
}

void Bitmap_BlendAt(TBitmap& Dest, const TBitmap& Source, int32_t x, int32_t y, int32_t FirstCol, int32_t FirstRow,
                    int32_t OpacityPercent, int32_t BlendIdx) {
  const TBlendingEngine& E = BlendEngine_Get();
  FirstCol = std::max(FirstCol, 0);
  FirstRow = std::max(FirstRow, 0);
  const int32_t P255 = Opacity_FromPercent(OpacityPercent);
  for (int32_t r = FirstRow; r < Source.Height(); ++r) {
    const int32_t dr = y + r;
    if (dr < 0) continue;
    if (dr >= Dest.Height()) break;
    const uint8_t* srow = Row(Source, r);
    uint8_t* drow = Row(Dest, dr);
    for (int32_t c = FirstCol; c < Source.Width(); ++c) {
      const int32_t dc = x + c;
      if (dc < 0) continue;
      if (dc >= Dest.Width()) break;
      const uint8_t* s = srow + 4 * c;
      uint8_t* d = drow + 4 * dc;
      const int32_t g = Alpha_SwapConvention(s[3]);
      const int32_t h = Alpha_SwapConvention(d[3]);
      const int32_t op = P255 * g / 255;
      E.BlendPixels(BlendIdx, op, s[2], s[1], s[0], d[2], d[1], d[0], d[2], d[1], d[0], 127);
      d[3] = Alpha_SwapConvention(static_cast<uint8_t>((h * (255 - op) + g * op) / 255));
    }
  }
  Dest.Changed();
}

uint8_t Alpha_MixChannel(uint8_t Alpha, uint8_t First, uint8_t Second) {
  const int32_t c = Alpha_SwapConvention(Alpha);
  return static_cast<uint8_t>((c * First + (255 - c) * Second) / 255);
}

void Alpha_MixRGB(uint8_t& R, uint8_t& G, uint8_t& B, uint8_t Alpha, uint8_t R1, uint8_t G1, uint8_t B1, uint8_t R2,
                  uint8_t G2, uint8_t B2) {
  R = Alpha_MixChannel(Alpha, R1, R2);
  G = Alpha_MixChannel(Alpha, G1, G2);
  B = Alpha_MixChannel(Alpha, B1, B2);
}

void Drawing_StampAlongPolyline(const std::vector<TPoint>& Points, double Step, double Density, const TBitmap& Brush,
                                bool bPattern, const TBitmap* Pattern, TBitmap& Target) {
  const int32_t half = Brush.Width() / 2;
  const bool thinning = Density < 1.0;
  const bool pattern = bPattern && Pattern && !Pattern->Empty() && Pattern->PixelFormat() == pf24bit;
  const int32_t qw = pattern ? Pattern->Width() : 0, qh = pattern ? Pattern->Height() : 0;
  std::vector<uint8_t> T;  // T[x * qh + y]
  if (pattern) {
    T.resize(static_cast<size_t>(qw) * static_cast<size_t>(qh));
    for (int32_t y = 0; y < qh; ++y) {
      const uint8_t* p = Row(*Pattern, y);
      for (int32_t x = 0; x < qw; ++x, p += 3) {
        const double v = std::sqrt((p[0] + p[1] + p[2]) / 3.0 / 255.0) * 255.0;
        T[static_cast<size_t>(x) * qh + y] = static_cast<uint8_t>(std::min(255.0, std::nearbyint(v)));
      }
    }
  }
  const int32_t tw = Target.Width(), th = Target.Height();
  const double step = Step > 1 ? Step : 1.0;
  auto stamp = [&](int32_t cx, int32_t cy) {
    const int32_t rEnd = std::min(th - 1, cy + half), cEnd = std::min(tw - 1, cx + half);
    for (int32_t r = std::max(0, cy - half); r < rEnd; ++r) {
      const int32_t br = r - (cy - half);
      if (br >= Brush.Height()) break;  // a brush shorter than it is wide is read only where it exists
      const uint8_t* brow = Row(Brush, br);
      uint8_t* d = Row(Target, r);
      for (int32_t c = std::max(0, cx - half); c < cEnd; ++c) {
        if (thinning && Random(1 << 30) / static_cast<double>(1 << 30) > Density) continue;
        int32_t I = brow[3 * (c - (cx - half)) + 2];
        if (pattern) I = std::min(255, I + T[static_cast<size_t>(c % qw) * qh + r % qh] * (255 - I) / 255);
        uint8_t* p = d + 3 * c;
        const int32_t R = p[2];
        for (int32_t k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>((I * (255 - p[k]) + (255 - I) * R) / 255);
      }
    }
  };
  for (size_t k = 0; k + 1 < Points.size(); ++k) {
    const int32_t x0 = Points[k].X, y0 = Points[k].Y, x1 = Points[k + 1].X, y1 = Points[k + 1].Y;
    const int32_t len = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    const int32_t m = static_cast<int32_t>(std::nearbyint(len / step)) + 1;
    const double sx = static_cast<double>(x1 - x0) / m, sy = static_cast<double>(y1 - y0) / m;
    const double slope = x1 != x0 ? static_cast<double>(y1 - y0) / (x1 - x0) : 0.0;
    for (int32_t j = m; j >= 1; --j) {
      int32_t cx, cy;
      if (x0 == x1 || y0 == y1) {
        cx = x1 - static_cast<int32_t>(std::nearbyint(j * sx));
        cy = y1 - static_cast<int32_t>(std::nearbyint(j * sy));
      } else if (std::abs(y0 - y1) < std::abs(x0 - x1)) {
        cx = x1 - static_cast<int32_t>(std::nearbyint(j * sx));
        cy = static_cast<int32_t>(std::nearbyint(slope * (cx - x0))) + y0;
      } else {
        cy = y1 - static_cast<int32_t>(std::nearbyint(j * sy));
        cx = static_cast<int32_t>(std::nearbyint((cy - y0) / slope)) + x0;
      }
      stamp(cx, cy);
    }
  }
  Target.Changed();
}
