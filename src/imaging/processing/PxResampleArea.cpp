// Area-weighted resampling with bilinear or bicubic interpolation inside each source pixel.
//
// The picture is cut into strips (source rows, split where a destination row ends) and each strip
// into segments (source pixels, split where a destination pixel ends). Every segment adds its
// interpolated value, weighted by its area, to its destination pixel; a destination pixel's sum is
// divided by the area of a destination pixel in source pixels (sx * sy).
//
// Both walks are planned once on the calling thread, so each destination row knows its strips
// and is computed alone: bands of destination rows run on the library's pool with results
// identical to one thread.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/processing/PxParallel.h"
#include "imaging/processing/PxResample.h"
#include "imaging/processing/PxRotate.h"

namespace {
constexpr double kEps = 0.0001;

struct TSegment {
  int32_t c;       // source column
  int32_t k;       // destination column
  int32_t L, R, R2;  // neighbour offsets, 0 where they would leave the row
  double fx;       // where in the source pixel the segment ends
  double len;      // width in source pixels
  double wx[4];    // cubic weights at fx
};

struct TStrip {
  int32_t i;  // source row
  double fy, h;
  double wy[4];  // cubic weights at fy
};

// The four weights of the cubic convolution (a = -1) at fraction t, as CubicInterpolate4 forms them.
void CubicWeights4(double t, double w[4]) {
  auto outer = [](double d) { return 5 * d * d - d * d * d - 8 * d + 4; };
  auto inner = [](double d) { return d * d * d - 2 * d * d + 1; };
  w[0] = outer(std::fabs(t + 1));
  w[1] = inner(std::fabs(t));
  w[2] = inner(std::fabs(t - 1));
  w[3] = outer(std::fabs(t - 2));
}

// CubicInterpolate4 with the weights formed once.
inline double Cubic4(const double w[4], double pm1, double p0, double p1, double p2, double Max) {
  return std::clamp(pm1 * w[0] + p0 * w[1] + p1 * w[2] + p2 * w[3], 0.0, Max);
}

struct TAreaPlan {
  std::vector<TSegment> segs;
  std::vector<TStrip> strips;
  std::vector<int32_t> rowFirst;  // strips of destination row k: rowFirst[k] .. rowFirst[k + 1] - 1
  double sx = 1, sy = 1;
  bool enX = false, enY = false;
};

TAreaPlan MakePlan(int32_t Ws, int32_t Hs, int32_t Wd, int32_t Hd) {
  TAreaPlan p;
  p.sx = static_cast<double>(Ws) / Wd;
  p.sy = static_cast<double>(Hs) / Hd;
  p.enX = p.sx < 1;
  p.enY = p.sy < 1;
  // Segment lengths, in event order.
  std::vector<double> lengths;
  lengths.reserve(static_cast<size_t>(Ws) + Wd);
  {
    double c = 0, D = 0, E = 0;
    for (int64_t n = 0; n < int64_t{Ws} + Wd; ++n) {
      double len;
      if (c + 1 + kEps >= D + p.sx) {
        D += p.sx;
        len = D - E;
      } else {
        c += 1;
        len = c - E;
      }
      E += len;
      lengths.push_back(len);
    }
  }
  // The horizontal walk, the same for every strip.
  {
    int32_t c = 0, k = 0;
    double D = 0;
    size_t s = 0;
    while (k < Wd && s < lengths.size()) {
      TSegment g{};
      g.c = std::min(c, Ws - 1);
      g.k = k;
      g.L = g.c >= 1 ? -1 : 0;
      g.R = g.c < Ws - 1 ? 1 : 0;
      g.R2 = g.c + 1 < Ws - 1 ? 2 : g.R;
      g.len = lengths[s++];
      // The last source pixel always ends the remaining destination pixels.
      const bool ends = c + 1 + kEps >= D + p.sx || c >= Ws - 1;
      if (ends) {
        D += p.sx;
        g.fx = std::min(D - c, 1.0);
      } else {
        g.fx = 1;
      }
      CubicWeights4(g.fx, g.wx);
      p.segs.push_back(g);
      if (ends)
        ++k;
      else
        ++c;
    }
  }
  // The vertical walk.
  {
    int32_t i = 0;
    double Dy = 0, Ey = 0;
    int32_t written = 0;
    p.rowFirst.push_back(0);
    while (written < Hd) {
      TStrip t{};
      t.i = i;
      const bool ends = i + 1 + kEps >= Dy + p.sy || i >= Hs - 1;
      if (ends) {
        Dy += p.sy;
        t.fy = std::min(Dy - i, 1.0);
        t.h = Dy - Ey;
      } else {
        t.fy = 1;
        t.h = i + 1 - Ey;
      }
      Ey += t.h;
      CubicWeights4(t.fy, t.wy);
      p.strips.push_back(t);
      if (ends) {
        ++written;
        p.rowFirst.push_back(static_cast<int32_t>(p.strips.size()));
      } else {
        ++i;
      }
    }
  }
  return p;
}

// One strip of one destination row into the accumulators. r and a: source rows (and 24-bit
// alpha rows, or nulls) i - 1, i, i + 1, i + 2, clamped to the picture.
template <typename T, int C, bool Cubic, bool EnX, bool EnY>
void AddStrip(const TAreaPlan& p, const T* const* r, const uint8_t* const* a, const TStrip& st, double* acc,
              double Max) {
  const double fy = st.fy, h = st.h;
  const double* wy = st.wy;
  (void)fy;
  (void)wy;
  const T *rm1 = r[0], *r0 = r[1], *r1 = r[2], *r2 = r[3];
  for (const TSegment& g : p.segs) {
    const double w = g.len * h;
    const double fx = g.fx;
    double* out = acc + static_cast<size_t>(g.k) * C;
    const size_t c0 = static_cast<size_t>(g.c) * C;
    const size_t cR = static_cast<size_t>(g.c + g.R) * C;
    if constexpr (!EnX && !EnY) {
      for (int ch = 0; ch < C; ++ch) out[ch] += w * r0[c0 + ch];
    } else if constexpr (!Cubic) {
      if constexpr (EnX && EnY) {
        const T* pick = nullptr;
        if (a != nullptr) {
          // Mixed opacities: the colour of one neighbour, never a blend with a transparent one.
          const uint8_t o[4] = {a[1][g.c], a[1][g.c + g.R], a[2][g.c], a[2][g.c + g.R]};
          const uint8_t mn = std::min(std::min(o[0], o[1]), std::min(o[2], o[3]));
          int n = -1;
          for (int q = 0; q < 4; ++q)
            if (o[q] > mn) n = q;
          if (n >= 0) pick = (n < 2 ? r0 : r1) + ((n & 1) ? cR : c0);
        }
        if (pick != nullptr) {
          for (int ch = 0; ch < C; ++ch) out[ch] += w * pick[ch];
        } else {
          for (int ch = 0; ch < C; ++ch)
            out[ch] += w * ((1 - fy) * ((1 - fx) * r0[c0 + ch] + fx * r0[cR + ch]) +
                            fy * ((1 - fx) * r1[c0 + ch] + fx * r1[cR + ch]));
        }
      } else if constexpr (EnX) {
        for (int ch = 0; ch < C; ++ch) out[ch] += w * ((1 - fx) * r0[c0 + ch] + fx * r0[cR + ch]);
      } else {
        for (int ch = 0; ch < C; ++ch) out[ch] += w * ((1 - fy) * r0[c0 + ch] + fy * r1[c0 + ch]);
      }
    } else {
      const size_t cL = static_cast<size_t>(g.c + g.L) * C, cR2 = static_cast<size_t>(g.c + g.R2) * C;
      if constexpr (EnX && EnY) {
        for (int ch = 0; ch < C; ++ch) {
          double v[4];
          const T* rows[4] = {rm1, r0, r1, r2};
          for (int q = 0; q < 4; ++q)
            v[q] = std::nearbyint(Cubic4(g.wx, rows[q][cL + ch], rows[q][c0 + ch], rows[q][cR + ch], rows[q][cR2 + ch], Max));
          out[ch] += w * Cubic4(wy, v[0], v[1], v[2], v[3], Max);
        }
      } else if constexpr (EnX) {
        for (int ch = 0; ch < C; ++ch)
          out[ch] += w * Cubic4(g.wx, r0[cL + ch], r0[c0 + ch], r0[cR + ch], r0[cR2 + ch], Max);
      } else {
        for (int ch = 0; ch < C; ++ch)
          out[ch] += w * Cubic4(wy, rm1[c0 + ch], r0[c0 + ch], r1[c0 + ch], r2[c0 + ch], Max);
      }
    }
  }
}

template <typename T, int C>
using TStripFn = void (*)(const TAreaPlan&, const T* const*, const uint8_t* const*, const TStrip&, double*, double);

template <typename T, int C, bool Cubic>
TStripFn<T, C> PickStrip(bool enX, bool enY) {
  if (enX && enY) return &AddStrip<T, C, Cubic, true, true>;
  if (enX) return &AddStrip<T, C, Cubic, true, false>;
  if (enY) return &AddStrip<T, C, Cubic, false, true>;
  return &AddStrip<T, C, Cubic, false, false>;
}

template <typename T, int C>
void ResampleArea(TPxBitmap* Source, TPxBitmap* Dest, TPxBitmap* SourceAlpha, const TPxProgressEvent& OnProgress,
                  TObject* Sender, int32_t Mode) {
  const int32_t Ws = Source->Width(), Hs = Source->Height(), Wd = Dest->Width(), Hd = Dest->Height();
  if (Ws <= 0 || Hs <= 0 || Wd <= 0 || Hd <= 0) return;
  const TAreaPlan plan = MakePlan(Ws, Hs, Wd, Hd);
  const TPxSourceRows src(Source);
  std::unique_ptr<TPxSourceRows> alpha;
  const bool useAlpha = SourceAlpha != nullptr && SourceAlpha->Width() == Ws && SourceAlpha->Height() == Hs &&
                        SourceAlpha->PixelFormat() == px8g && Mode == 0 && plan.enX && plan.enY;
  if (useAlpha) alpha = std::make_unique<TPxSourceRows>(SourceAlpha);
  const double Max = sizeof(T) == 1 ? 255.0 : 65535.0;
  const TStripFn<T, C> strip = Mode == 1 ? PickStrip<T, C, true>(plan.enX, plan.enY)
                                         : PickStrip<T, C, false>(plan.enX, plan.enY);
  const double scale = 1 / (plan.sx * plan.sy);
  const auto rowAt = [&](int32_t y) {
    return reinterpret_cast<const T*>(src.rows[static_cast<size_t>(std::clamp(y, 0, Hs - 1))]);
  };
  PxForEachDestRow(
      Dest, Hd, 0, OnProgress, Sender,
      [&](int32_t k, uint8_t* d) {
        // One accumulator row per thread, kept between rows: a fresh large block per row would
        // take the process's memory-map lock every time and serialise the workers.
        thread_local std::vector<double> acc;
        acc.assign(static_cast<size_t>(Wd) * C, 0.0);
        for (int32_t t = plan.rowFirst[static_cast<size_t>(k)]; t < plan.rowFirst[static_cast<size_t>(k) + 1]; ++t) {
          const TStrip& st = plan.strips[static_cast<size_t>(t)];
          const T* rows[4] = {rowAt(st.i - 1), rowAt(st.i), rowAt(st.i + 1), rowAt(st.i + 2)};
          const uint8_t* arows[4] = {};
          if (alpha)
            for (int q = 0; q < 4; ++q)
              arows[q] = alpha->rows[static_cast<size_t>(std::clamp(st.i - 1 + q, 0, Hs - 1))];
          strip(plan, rows, alpha ? arows : nullptr, st, acc.data(), Max);
        }
        T* out = reinterpret_cast<T*>(d);
        for (size_t n = 0; n < acc.size(); ++n)
          out[n] = static_cast<T>(std::clamp(std::nearbyint(acc[n] * scale), 0.0, Max));
      },
      int64_t{1} << 14);
}
}  // namespace

void ResampleAreaInterpolated(TPxBitmap* Source, TPxBitmap* Dest, TPxBitmap* SourceAlpha,
                              const TPxProgressEvent& OnProgress, TObject* Sender, int32_t Mode) {
  if (Source == nullptr || Dest == nullptr || Source->IsEmpty() || Dest->IsEmpty()) return;
  const TPxPixelFormat pf = Source->PixelFormat();
  if (pf != Dest->PixelFormat()) return;
  if (pf == px24RGB)
    ResampleArea<uint8_t, 3>(Source, Dest, SourceAlpha, OnProgress, Sender, Mode);
  else if (pf == px8g)
    ResampleArea<uint8_t, 1>(Source, Dest, nullptr, OnProgress, Sender, Mode);
}

void ResampleAreaInterpolated16(TPxBitmap* Source, TPxBitmap* Dest, int32_t Mode, const TPxProgressEvent& OnProgress,
                                TObject* Sender) {
  if (Source == nullptr || Dest == nullptr || Source->IsEmpty() || Dest->IsEmpty()) return;
  const TPxPixelFormat pf = Source->PixelFormat();
  if (pf != Dest->PixelFormat()) return;
  if (pf == px48RGB)
    ResampleArea<uint16_t, 3>(Source, Dest, nullptr, OnProgress, Sender, Mode);
  else if (pf == px16g)
    ResampleArea<uint16_t, 1>(Source, Dest, nullptr, OnProgress, Sender, Mode);
}
