// Resampling of containers: separable kernel filters with integer weights (the horizontal pass on
// the library's thread pool), the fast linear stretch, black-and-white projections and the
// nearest-pixel stretch.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxDIB.h"
#include "imaging/core/PxGeometry.h"
#include "imaging/core/PxProcBasics.h"
#include "imaging/core/PxThreadPool.h"
#include "imaging/processing/PxProcGeometry.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

double Sinc(double x) {
  if (x == 0) return 1;
  x *= kPi;
  return std::sin(x) / x;
}

double KernelValue(TResampleFilter f, double x) {
  const double ax = std::fabs(x);
  switch (f) {
    case rfTriangle: return ax < 1 ? 1 - ax : 0;
    case rfHermite: return ax < 1 ? (2 * ax - 3) * x * x + 1 : 0;
    case rfBell:
      if (ax < 0.5) return 0.75 - x * x;
      if (ax < 1.5) return 0.5 * (ax - 1.5) * (ax - 1.5);
      return 0;
    case rfBSpline:
      if (ax < 1) return 0.5 * ax * ax * ax - x * x + 2.0 / 3;
      if (ax < 2) return (2 - ax) * (2 - ax) * (2 - ax) / 6;
      return 0;
    case rfLanczos3: return ax < 3 ? Sinc(x) * Sinc(x / 3) : 0;
    case rfMitchell:
      if (ax < 1) return (7 * ax * ax * ax - 12 * x * x + 16.0 / 3) / 6;
      if (ax < 2) return (-(7.0 / 3) * ax * ax * ax + 12 * x * x - 20 * ax + 32.0 / 3) / 6;
      return 0;
    case rfNearest: return (x > -0.5 && x <= 0.5) ? 1 : 0;
    case rfLinear:
      if (x >= -1 && x < 0) return 1 + x;
      if (x >= 0 && x < 1) return 1 - x;
      return 0;
    default: return 0;
  }
}

double Support(TResampleFilter f) {
  switch (f) {
    case rfBell: return 1.5;
    case rfBSpline:
    case rfMitchell: return 2.0;
    case rfLanczos3: return 3.0;
    default: return 1.0;
  }
}

// A filter the kernel routines can use: the interpolating and unfiltered ones are replaced by the
// global default, and when that has no kernel either, by the triangle.
TResampleFilter KernelFilter(TResampleFilter f) {
  if (f == rfBilinear || f == rfBicubic) f = PxGetGlobalSettings()->DefaultResampleFilter();
  if (f == rfBilinear || f == rfBicubic || f == rfNone) f = rfTriangle;
  return f;
}

struct TContributor {
  int32_t pixel;
  int32_t weight;
};
using TCList = std::vector<TContributor>;

double Scale(int32_t src, int32_t dst) {
  return (src == 1 || dst == 1) ? static_cast<double>(dst) / src : static_cast<double>(dst - 1) / (src - 1);
}

std::vector<TCList> Contributions(int32_t src, int32_t dst, TResampleFilter f) {
  const double s = Scale(src, dst), R = Support(f);
  std::vector<TCList> lists(static_cast<size_t>(dst));
  for (int32_t i = 0; i < dst; ++i) {
    const double c = i / s;
    const double w = s >= 1 ? R : R / s, fw = s >= 1 ? 1 : 1 / s;
    TCList& l = lists[static_cast<size_t>(i)];
    const int32_t lo = static_cast<int32_t>(std::floor(c - w)), hi = static_cast<int32_t>(std::ceil(c + w));
    for (int32_t j = lo; j <= hi; ++j) {
      const int32_t weight = static_cast<int32_t>(std::nearbyint(KernelValue(f, (c - j) / fw) * 256 / fw));
      if (weight == 0) continue;
      int32_t n = j < 0 ? -j : j >= src ? 2 * src - 1 - j : j;
      n = std::clamp(n, 0, src - 1);
      l.push_back(TContributor{n, weight});
    }
  }
  return lists;
}

// Horizontal pass of C-byte rows [y0, y0 + n) of Source into Work (dst width, source height).
void HorizontalRows(TPxBitmap* Source, TPxWorkBitmap* Work, const std::vector<TCList>& contrib, int32_t C, int32_t y0,
                    int32_t n, bool oneBit) {
  const int32_t dw = static_cast<int32_t>(contrib.size()), sw = Source->Width();
  std::vector<uint8_t> expanded(oneBit ? static_cast<size_t>(sw) : 0);
  for (int32_t y = y0; y < y0 + n; ++y) {
    const auto* s = static_cast<const uint8_t*>(Source->GetScanLine(y));
    if (oneBit) {
      for (int32_t x = 0; x < sw; ++x) expanded[static_cast<size_t>(x)] = (s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      s = expanded.data();
    }
    uint8_t* d = Work->GetScanline(y);
    for (int32_t i = 0; i < dw; ++i) {
      int32_t sum[3] = {0, 0, 0}, wsum = 0;
      for (const TContributor& k : contrib[static_cast<size_t>(i)]) {
        const uint8_t* p = s + static_cast<size_t>(k.pixel) * C;
        for (int32_t c = 0; c < C; ++c) sum[c] += k.weight * p[c];
        wsum += k.weight;
      }
      if (wsum == 0) wsum = 256;
      for (int32_t c = 0; c < C; ++c) d[static_cast<size_t>(i) * C + c] = ClampByte(sum[c] / wsum);
    }
  }
}

// Two-pass kernel resampling of C-byte pixels (1-bit sources read as 0 and 255); results are
// written as C bytes, or as grey in three bytes when toGrey24.
void KernelResample(TPxBitmap* Source, TPxBitmap* Dest, TResampleFilter f, int32_t C, bool oneBit, bool toGrey24,
                    bool parallel) {
  const int32_t sw = Source->Width(), sh = Source->Height(), dw = Dest->Width(), dh = Dest->Height();
  TPxWorkBitmap work(dw, sh, C * 8);
  if (work.Bits() == nullptr) return;
  {
    const std::vector<TCList> hc = Contributions(sw, dw, f);
    int32_t n = parallel && Source->Location() != pxFile ? PxGetCoresCount() : 1;
    n = std::max(1, std::min(n, sh));
    if (n == 1) {
      HorizontalRows(Source, &work, hc, C, 0, sh, oneBit);
    } else {
      TPxThreadPool pool;
      const int32_t band = sh / n;
      for (int32_t t = 0; t < n; ++t) {
        const int32_t y0 = t * band, rows = t == n - 1 ? sh - y0 : band;
        pool.Add(TThread::CreateAnonymousThread(
            [=, &hc, &work] { HorizontalRows(Source, &work, hc, C, y0, rows, oneBit); }));
      }
      pool.Join();
    }
  }
  const std::vector<TCList> vc = Contributions(sh, dh, f);
  for (int32_t y = 0; y < dh; ++y) {
    auto* d = static_cast<uint8_t*>(Dest->GetScanLine(y));
    const TCList& l = vc[static_cast<size_t>(y)];
    for (int32_t x = 0; x < dw; ++x) {
      int32_t sum[3] = {0, 0, 0}, wsum = 0;
      for (const TContributor& k : l) {
        const uint8_t* p = work.GetScanline(std::clamp(k.pixel, 0, sh - 1)) + static_cast<size_t>(x) * C;
        for (int32_t c = 0; c < C; ++c) sum[c] += k.weight * p[c];
        wsum += k.weight;
      }
      if (wsum == 0) wsum = 256;
      if (toGrey24) {
        d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = ClampByte(sum[0] / wsum);
      } else {
        for (int32_t c = 0; c < C; ++c) d[static_cast<size_t>(x) * C + c] = ClampByte(sum[c] / wsum);
      }
    }
  }
  Dest->UnMapAllRows();
}

// Linear interpolation when enlarging, box means when reducing, with 17-bit fractions.
void FastLinear(TPxBitmap* Source, TPxBitmap* Dest, int32_t C, bool oneBit, bool toGrey24) {
  const int32_t sw = Source->Width(), sh = Source->Height(), dw = Dest->Width(), dh = Dest->Height();
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0) return;
  const double sx = static_cast<double>(dw) / sw, sy = static_cast<double>(dh) / sh;
  if (sx == 1 && sy == 1 && !oneBit && !toGrey24) {
    Dest->Assign(Source);
    return;
  }
  // Reduction of 1-bit pictures still interpolates: the box mean applies to byte pixels.
  const bool boxX = sx <= 1 && !oneBit, boxY = sy <= 1 && !oneBit;
  std::vector<int32_t> work(static_cast<size_t>(dw) * sh * C);
  std::vector<uint8_t> expanded(oneBit ? static_cast<size_t>(sw) : 0);
  for (int32_t y = 0; y < sh; ++y) {
    const auto* s = static_cast<const uint8_t*>(Source->GetScanLine(y));
    if (oneBit) {
      for (int32_t x = 0; x < sw; ++x) expanded[static_cast<size_t>(x)] = (s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      s = expanded.data();
    }
    int32_t* w = &work[static_cast<size_t>(y) * dw * C];
    for (int32_t i = 0; i < dw; ++i) {
      const double c = i / sx;
      const int32_t q = static_cast<int32_t>(c);
      if (!boxX) {
        const int64_t f = static_cast<int64_t>((c - q) * 131072);
        const int32_t q2 = std::min(q + 1, sw - 1);
        for (int32_t k = 0; k < C; ++k) {
          const int64_t a = s[q * C + k], b = s[q2 * C + k];
          w[i * C + k] = static_cast<int32_t>(a + (((b - a) * f) >> 17));
        }
      } else {
        const int32_t e = std::min(static_cast<int32_t>(std::min(i + 1, dw - 1) / sx + 1e-10), sw - 1);
        for (int32_t k = 0; k < C; ++k) {
          int64_t sum = 0;
          for (int32_t x = q; x <= e; ++x) sum += s[x * C + k];
          w[i * C + k] = static_cast<int32_t>(sum / (e - q + 1));
        }
      }
    }
  }
  for (int32_t j = 0; j < dh; ++j) {
    auto* d = static_cast<uint8_t*>(Dest->GetScanLine(j));
    const double c = j / sy;
    const int32_t r = std::min(static_cast<int32_t>(c), sh - 1);
    for (int32_t i = 0; i < dw; ++i)
      for (int32_t k = 0; k < C; ++k) {
        int32_t v;
        if (!boxY) {
          const int64_t f = static_cast<int64_t>((c - r) * 131072);
          const int32_t r2 = std::min(r + 1, sh - 1);
          const int64_t a = work[(static_cast<size_t>(r) * dw + i) * C + k], b = work[(static_cast<size_t>(r2) * dw + i) * C + k];
          v = static_cast<int32_t>(a + (((b - a) * f) >> 17));
        } else {
          const int32_t e = std::min(static_cast<int32_t>(std::min(j + 1, dh - 1) / sy), sh - 1);
          int64_t sum = 0;
          for (int32_t y = r; y <= e; ++y) sum += work[(static_cast<size_t>(y) * dw + i) * C + k];
          v = static_cast<int32_t>(sum / (e - r + 1));
        }
        if (toGrey24)
          d[3 * i] = d[3 * i + 1] = d[3 * i + 2] = ClampByte(v);
        else
          d[i * C + k] = ClampByte(v);
      }
  }
  Dest->UnMapAllRows();
}

// Black and white projection: a destination bit collects every source pixel of its cell.
void Project(TPxBitmap* Source, TPxBitmap* Dest, bool whiteWins) {
  const int32_t sw = Source->Width(), sh = Source->Height();
  if (Dest->PixelFormat() != px1g) Dest->Allocate(Dest->Width(), Dest->Height(), px1g);
  const int32_t dw = Dest->Width(), dh = Dest->Height();
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0) return;
  const bool oneBit = Source->PixelFormat() == px1g;
  std::vector<int32_t> m(static_cast<size_t>(dw));
  for (int32_t i = 0; i < dw; ++i) m[static_cast<size_t>(i)] = std::min(static_cast<int32_t>(static_cast<double>(sw) / dw * i), sw - 1);
  const double ry = static_cast<double>(sh) / dh;
  std::vector<uint8_t> row;
  for (int32_t j = 0; j < dh; ++j) {
    std::vector<uint8_t> d(static_cast<size_t>(Dest->Rowlen()), whiteWins ? 0 : 255);
    const int32_t r0 = j == 0 ? 0 : std::min(static_cast<int32_t>(ry * (j - 1)), sh - 1);
    const int32_t r1 = j == 0 ? 0 : std::min(static_cast<int32_t>(ry * j), sh - 1);
    for (int32_t y = r0; y <= r1; ++y) {
      row.assign(static_cast<const uint8_t*>(Source->GetScanLine(y)),
                 static_cast<const uint8_t*>(Source->GetScanLine(y)) + Source->Rowlen());
      for (int32_t i = 0; i < dw; ++i) {
        const int32_t c0 = i == 0 ? 0 : m[static_cast<size_t>(i - 1)], c1 = i == 0 ? 0 : m[static_cast<size_t>(i)];
        for (int32_t x = c0; x <= c1; ++x) {
          bool hit;
          if (oneBit) {
            const bool set = (row[static_cast<size_t>(x >> 3)] & (0x80 >> (x & 7))) != 0;
            hit = whiteWins ? set : !set;
          } else {
            const uint8_t* p = &row[static_cast<size_t>(x) * 3];
            hit = whiteWins ? (p[0] > 128 && p[1] > 128 && p[2] > 128) : (p[0] < 128 && p[1] < 128 && p[2] < 128);
          }
          if (!hit) continue;
          const auto mask = static_cast<uint8_t>(0x80 >> (i & 7));
          if (whiteWins)
            d[static_cast<size_t>(i >> 3)] |= mask;
          else
            d[static_cast<size_t>(i >> 3)] &= static_cast<uint8_t>(~mask);
          break;
        }
      }
    }
    std::memcpy(Dest->GetScanLine(j), d.data(), d.size());
  }
  Dest->UnMapAllRows();
}

void FillFromSinglePixel(TPxBitmap* Source, TPxBitmap* Dest) {
  const TRGB c = Source->GetPixels(0, 0);
  Dest->Fill(RGB(c.r, c.g, c.b));
}
}  // namespace

void ComputeResampleSize(int32_t& NewWidth, int32_t& NewHeight, int32_t SrcWidth, int32_t SrcHeight,
                         bool MaintainAspectRatio) {
  if (SrcWidth <= 0 || SrcHeight <= 0) return;
  if (NewWidth <= 0 || NewHeight <= 0) MaintainAspectRatio = false;
  if (NewWidth == -1 && NewHeight == -1) {
    NewWidth = SrcWidth;
    NewHeight = SrcHeight;
    return;
  }
  int32_t w;
  if (NewWidth == -1)
    w = static_cast<int32_t>(int64_t{SrcWidth} * std::abs(NewHeight == 0 ? SrcHeight : NewHeight) / SrcHeight);
  else if (NewWidth == 0)
    w = SrcWidth;
  else
    w = std::abs(NewWidth);
  w = std::max(w, 1);
  int32_t h;
  if (NewHeight == -1)
    h = static_cast<int32_t>(int64_t{SrcHeight} * w / SrcWidth);
  else if (NewHeight == 0)
    h = SrcHeight;
  else
    h = std::abs(NewHeight);
  h = std::max(h, 1);
  if (MaintainAspectRatio) PxFitImageSize(SrcWidth, SrcHeight, w, h, true, false, w, h);
  NewWidth = w;
  NewHeight = h;
}

void _PxBmpStretchEx(TPxBitmap* Source, TPxBitmap* Dest) {
  if (Source == nullptr || Dest == nullptr || Source->IsEmpty() || Dest->IsEmpty()) return;
  const int32_t sw = Source->Width(), sh = Source->Height(), dw = Dest->Width(), dh = Dest->Height();
  const TPxPixelFormat pf = Source->PixelFormat();
  if (Dest->PixelFormat() != pf) Dest->Allocate(dw, dh, pf);
  const int32_t bits = Source->BitCount();
  const size_t bpp = static_cast<size_t>(std::max(bits / 8, 1));
  std::vector<uint8_t> row(static_cast<size_t>(Source->Rowlen()));
  int32_t lastRow = -1;
  for (int32_t j = 0; j < dh; ++j) {
    const int32_t sy = std::min(static_cast<int32_t>(static_cast<double>(sh) / dh * j), sh - 1);
    if (sy != lastRow) {
      std::memcpy(row.data(), Source->GetScanLine(sy), row.size());
      lastRow = sy;
    }
    auto* d = static_cast<uint8_t*>(Dest->GetScanLine(j));
    for (int32_t i = 0; i < dw; ++i) {
      const int32_t sx = std::min(static_cast<int32_t>(static_cast<double>(sw) / dw * i), sw - 1);
      if (bits == 1) {
        const auto m = static_cast<uint8_t>(0x80 >> (i & 7));
        if (row[static_cast<size_t>(sx >> 3)] & (0x80 >> (sx & 7)))
          d[i >> 3] |= m;
        else
          d[i >> 3] &= static_cast<uint8_t>(~m);
      } else {
        std::memcpy(d + bpp * i, &row[bpp * static_cast<size_t>(sx)], bpp);
      }
    }
  }
  Dest->UnMapAllRows();
  if (pf == px8p) Source->CopyPaletteTo(Dest);
}

void ResampleGrayChannel(TPxBitmap* Source, TPxBitmap* Dest, TResampleFilter Filter) {
  if (Source == nullptr || Dest == nullptr || Source->IsEmpty() || Dest->IsEmpty()) return;
  if (Source->Width() == 1 && Source->Height() == 1) {
    Dest->Fill(static_cast<const uint8_t*>(Source->GetScanLine(0))[0]);
    return;
  }
  if (Filter == rfFastLinear || Filter == rfProjectBW || Filter == rfProjectWB || Filter == rfBilinear ||
      Filter == rfBicubic) {
    FastLinear(Source, Dest, 1, false, false);
    return;
  }
  KernelResample(Source, Dest, KernelFilter(Filter), 1, false, false, false);
}

void _Resample1BitEx(TPxBitmap* Source, TPxBitmap* Dest, TResampleFilter Filter) {
  if (Source == nullptr || Dest == nullptr || Source->IsEmpty() || Dest->IsEmpty()) return;
  if (Filter == rfProjectBW || Filter == rfProjectWB) {
    Project(Source, Dest, Filter == rfProjectWB);
    return;
  }
  if (Dest->PixelFormat() != px24RGB) Dest->Allocate(Dest->Width(), Dest->Height(), px24RGB);
  if (Filter == rfFastLinear || Filter == rfBilinear || Filter == rfBicubic || Filter == rfNone)
    FastLinear(Source, Dest, 1, true, true);
  else
    KernelResample(Source, Dest, Filter, 1, true, true, false);
}

void _ResampleEx(TPxBitmap* Source, TPxBitmap* Dest, TPxBitmap* SourceAlpha, TResampleFilter Filter) {
  (void)SourceAlpha;  // only the interpolating resamplers read it
  if (Source == nullptr || Dest == nullptr || Source->IsEmpty() || Dest->IsEmpty()) return;
  if (Source->Width() == 1 && Source->Height() == 1) {
    FillFromSinglePixel(Source, Dest);
    return;
  }
  if (Filter == rfBilinear || Filter == rfBicubic || Filter == rfNone) Filter = KernelFilter(Filter);
  if (Source->PixelFormat() == px8g && Dest->PixelFormat() == px8g) {
    ResampleGrayChannel(Source, Dest, Filter);
    return;
  }
  TPxBitmap copy;
  TPxBitmap* src = Source;
  if (Source->PixelFormat() != px24RGB) {
    copy.Allocate(Source->Width(), Source->Height(), px24RGB);
    copy.CopyAndConvertFormat(Source);
    copy.RemoveAlphaChannel(false, clWhite);
    src = &copy;
    if (Dest->PixelFormat() != px24RGB) Dest->SetPixelFormat(px24RGB);
  }
  if (Filter == rfFastLinear)
    FastLinear(src, Dest, 3, false, false);
  else if (Filter == rfProjectBW || Filter == rfProjectWB)
    Project(src, Dest, Filter == rfProjectWB);
  else
    KernelResample(src, Dest, KernelFilter(Filter), 3, false, false, true);
}

void ResampleBitmapTo(TPxBitmap* Source, TPxBitmap* Dest, TResampleFilter Filter) {
  if (Source == nullptr || Dest == nullptr || Source->IsEmpty()) return;
  if (Source->Width() == Dest->Width() && Source->Height() == Dest->Height()) {
    Dest->Assign(Source);
    return;
  }
  if (Filter == rfNone) {
    _PxBmpStretchEx(Source, Dest);
  } else if (Source->PixelFormat() == px1g) {
    const TPxPixelFormat pf = (Filter == rfProjectBW || Filter == rfProjectWB) ? px1g : px24RGB;
    if (Dest->PixelFormat() != pf) Dest->Allocate(Dest->Width(), Dest->Height(), pf);
    _Resample1BitEx(Source, Dest, Filter);
  } else {
    _ResampleEx(Source, Dest, Source->AlphaChannelOpt(), Filter);
  }
  if (TPxBitmap* sa = Source->AlphaChannelOpt()) {
    TPxBitmap* da = Dest->AlphaChannel();
    if (da == nullptr) return;
    if (da->Width() != Dest->Width() || da->Height() != Dest->Height()) {
      da->SetFullReallocate(true);
      da->Allocate(Dest->Width(), Dest->Height(), px8g);
    }
    if (Filter == rfNone)
      _PxBmpStretchEx(sa, da);
    else
      ResampleGrayChannel(sa, da, Filter);
    da->SetFull(sa->Full());
  }
}

void ResampleBitmapInPlace(TPxBitmap* Bitmap, TResampleFilter Filter, int32_t NewWidth, int32_t NewHeight) {
  if (Bitmap == nullptr || Bitmap->IsEmpty() || NewWidth <= 0 || NewHeight <= 0) return;
  TPxBitmap copy(Bitmap);
  Bitmap->Resize(NewWidth, NewHeight, 0, 255, pxhLeft, pxvTop);
  ResampleBitmapTo(&copy, Bitmap, Filter);
}

void PixoProcInitialize() {}
void PixoProcFinalize() {}
