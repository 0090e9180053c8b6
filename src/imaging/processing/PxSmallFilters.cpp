// Deinterlacing, Sobel edge magnitude, one-sided motion blur, Gaussian noise and clearing a zone
// of the Fourier spectrum.
#include <algorithm>
#include <cmath>
#include <deque>
#include <numbers>
#include <vector>

#include "imaging/core/ProgramRandom.h"
#include "imaging/core/PxProcBasics.h"
#include "imaging/core/PxSettings.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxFtImage.h"

std::function<void()> PxMessageBeep;

namespace {
// Doubles every second row over the one above it, from the bottom.
void DiscardFields(TPxBitmap* B) {
  const int32_t H = B->Height();
  const size_t n = static_cast<size_t>(B->Rowlen());
  for (int32_t k = H - 1; k > 1; k -= 2) {
    // One request per row: a picture kept in a file hands out a new window each time.
    const auto* src = static_cast<const uint8_t*>(B->GetScanLine(k));
    std::vector<uint8_t> row(src, src + n);
    std::copy(row.begin(), row.end(), static_cast<uint8_t*>(B->GetScanLine(k - 1)));
  }
  B->UnMapAllRows();
}

// Mean absolute grey difference between the rows of each pair (0-1, 2-3, ...), over W x H.
double FieldDifference(TPxBitmap* B) {
  const TPxGlobalSettings* s = PxGetGlobalSettings();
  const int32_t rc = s->RedToGrayCoef(), gc = s->GreenToGrayCoef(), bc = s->BlueToGrayCoef();
  const int32_t W = B->Width(), H = B->Height();
  const auto grey = [&](const TRGB& p) { return (p.r * rc + p.g * gc + p.b * bc) / 100; };
  double sum = 0;
  // A picture kept in a file hands out one row at a time: the upper row of a pair is copied.
  std::vector<TRGB> upper(static_cast<size_t>(W));
  for (int32_t i = 0; i < H - 2; i += 2) {
    const auto* row = static_cast<const TRGB*>(B->GetScanLine(i));
    std::copy(row, row + W, upper.begin());
    const TRGB* a = upper.data();
    const auto* b = static_cast<const TRGB*>(B->GetScanLine(i + 1));
    for (int32_t x = 0; x < W; ++x) sum += std::abs(grey(a[x]) - grey(b[x]));
  }
  return sum / (static_cast<double>(W) * H);
}

// One-sided directional blur of an 8-bit-per-sample picture of Channels samples per pixel into Out.
void MotionBlurPlane(TPxBitmap* Src, TPxBitmap* Out, int32_t Channels, const std::vector<double>& w, double dx,
                     double dy, TObject* Sender, const TPxProgressEvent* OnProgress) {
  const int32_t W = Src->Width(), H = Src->Height();
  double sumW = 0;
  for (double v : w) sumW += v;
  const auto n = static_cast<int32_t>(w.size());
  // The source rows an output row reads, copied out: a picture kept in a file hands out one row
  // window at a time. The band of rows only moves down as y grows, so each is copied once.
  const size_t rowBytes = static_cast<size_t>(W) * static_cast<size_t>(Channels);
  std::deque<std::vector<uint8_t>> band;
  int32_t first = 0;  // the row band.front() holds
  const auto srcRow = [&](int32_t y, int32_t k) {
    return std::clamp(static_cast<int32_t>(std::nearbyint(y + k * dy)), 0, H - 1);
  };
  std::vector<double> acc(static_cast<size_t>(Channels));
  for (int32_t y = 0; y < H; ++y) {
    const int32_t lo = std::min(srcRow(y, 0), srcRow(y, n - 1)), hi = std::max(srcRow(y, 0), srcRow(y, n - 1));
    while (!band.empty() && first < lo) {
      band.pop_front();
      ++first;
    }
    if (band.empty()) first = lo;
    while (first + static_cast<int32_t>(band.size()) <= hi) {
      const auto* s = static_cast<const uint8_t*>(Src->GetScanLine(first + static_cast<int32_t>(band.size())));
      band.emplace_back(s, s + rowBytes);
    }
    auto* o = static_cast<uint8_t*>(Out->GetScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      std::fill(acc.begin(), acc.end(), 0.0);
      for (int32_t k = 0; k < n; ++k) {
        const auto sx = std::clamp(static_cast<int32_t>(std::nearbyint(x + k * dx)), 0, W - 1);
        const int32_t sy = srcRow(y, k);
        const uint8_t* p = band[static_cast<size_t>(sy - first)].data() + static_cast<ptrdiff_t>(sx) * Channels;
        for (int32_t c = 0; c < Channels; ++c) acc[static_cast<size_t>(c)] += w[static_cast<size_t>(k)] * p[c];
      }
      for (int32_t c = 0; c < Channels; ++c) {
        const double v = std::abs(sumW) <= 1e-6 ? acc[static_cast<size_t>(c)] : acc[static_cast<size_t>(c)] / sumW;
        o[x * Channels + c] = ClampByte(static_cast<int32_t>(std::trunc(std::clamp(v, -1.0, 256.0))));
      }
    }
    if (OnProgress && *OnProgress && H > 1)
      (*OnProgress)(Sender, static_cast<int32_t>(std::trunc(static_cast<double>(y) / (H - 1) * 100)));
  }
  Out->UnMapAllRows();
}

// A normal deviate by the polar method, drawn from the program's generator.
double GaussianDeviate(double mean, double stdDev) {
  double u, s;
  do {
    u = 2 * RandomReal() - 1;
    const double v = 2 * RandomReal() - 1;
    s = u * u + v * v;
  } while (s >= 1 || s == 0);  // s = 0 would take the logarithm of 0
  return u * std::sqrt(-2 * std::log(s) / s) * stdDev + mean;
}
}  // namespace

void TPixoProc::Deinterlace(TPxDeinterlaceMode mode) {
  constexpr TPxPixelFormatSet k24 = PxFormatSet({px24RGB});
  if (mode == pxdDiscard) {
    RunWholePictureOperation(k24, [] { return std::string("Deinterlace"); }, [&] { DiscardFields(fPxBitmap); });
    return;
  }
  // Measured first, so that a picture that is not interlaced gets no undo entry; the discard is
  // a complete operation of its own.
  if (!FormatAcceptable(k24) || !PrepareBitmap(k24)) return;
  if (FieldDifference(fPxBitmap) > 5) {
    Deinterlace(pxdDiscard);
    return;
  }
  if (PxMessageBeep) PxMessageBeep();
  DoFinishWork();
  Update();
}

void TPixoProc::EdgeDetect_Sobel() {
  RunWholePictureOperation(0, [] { return std::string("EdgeDetect_Sobel"); }, [&] {
    TPxBitmap* B = fPxBitmap;
    const int32_t W = B->Width(), H = B->Height();
    TPxBitmap grey(W, H, px8g);
    // The conversion copies nothing between two pictures of one format: a grey one is copied.
    if (B->PixelFormat() == px8g)
      grey.AssignImage(B);
    else
      grey.CopyAndConvertFormat(B);
    // A wrapped platform bitmap keeps a format it can hold.
    const bool wide = B->Location() == pxTBitmap;
    B->Allocate(W, H, wide ? px24RGB : px8g);
    B->Fill(0);
    // Three rows copied out at a time: a picture kept in a file hands out one row window at a time.
    std::vector<uint8_t> rows(3 * static_cast<size_t>(std::max(W, 0)));
    const auto copyRow = [&](int32_t y, size_t slot) {
      const auto* g = static_cast<const uint8_t*>(grey.GetScanLine(y));
      std::copy(g, g + W, rows.begin() + static_cast<ptrdiff_t>(slot * static_cast<size_t>(W)));
    };
    for (int32_t y = 1; y < H - 1; ++y) {
      copyRow(y - 1, 0);
      copyRow(y, 1);
      copyRow(y + 1, 2);
      const uint8_t* T = rows.data();
      const uint8_t* M = T + W;
      const uint8_t* Bo = M + W;
      auto* o = static_cast<uint8_t*>(B->GetScanLine(y));
      for (int32_t x = 1; x < W - 1; ++x) {
        const int32_t gx = T[x + 1] + 2 * M[x + 1] + Bo[x + 1] - T[x - 1] - 2 * M[x - 1] - Bo[x - 1];
        const int32_t gy = Bo[x - 1] + 2 * Bo[x] + Bo[x + 1] - T[x - 1] - 2 * T[x] - T[x + 1];
        const auto v = static_cast<uint8_t>(std::min(255, static_cast<int32_t>(std::sqrt(gx * gx + gy * gy) / 4)));
        if (wide)
          o[3 * x] = o[3 * x + 1] = o[3 * x + 2] = v;
        else
          o[x] = v;
      }
      if (OnProgress) OnProgress(this, static_cast<int32_t>(std::trunc(static_cast<double>(y) / H * 100)));
    }
    grey.UnMapAllRows();
    B->UnMapAllRows();
  });
}

void TPixoProc::MotionBlur(double angle, int32_t radius, int32_t sigma) {
  if (sigma < 1) return;
  RunRegionOperation(PxFormatSet({px8g, px24RGB}), PxFormatCaption("MotionBlur %f, %d, %d", angle, radius, sigma),
                     [&](TPxBitmap* B, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
                       const int32_t n = std::max(2 * std::clamp(radius, 0, 100000) + 1, 3);
                       std::vector<double> w(static_cast<size_t>(n));
                       double sum = 0;
                       for (int32_t k = 0; k < n; ++k) {
                         double v = 0;
                         for (int32_t j = 0; j < 3; ++j)
                           v += std::exp(-std::pow(3.0 * k + j, 2) / (18.0 * sigma * sigma)) /
                                (std::sqrt(2 * std::numbers::pi) * sigma);
                         w[static_cast<size_t>(k)] = v;
                         sum += v;
                       }
                       for (double& v : w) v /= sum;
                       const double a = angle * std::numbers::pi / 180;
                       const auto si = static_cast<int32_t>(std::nearbyint(std::sin(a) * n));
                       const auto co = static_cast<int32_t>(std::nearbyint(std::cos(a) * n));
                       const double len = std::sqrt(static_cast<double>(co) * co + static_cast<double>(si) * si);
                       const double dx = co / len, dy = si / len;
                       const int32_t channels = B->PixelFormat() == px24RGB ? 3 : 1;
                       TPxBitmap out(B->Width(), B->Height(), B->PixelFormat());
                       B->CopyPaletteTo(&out);
                       MotionBlurPlane(B, &out, channels, w, dx, dy, this, &OnProgress);
                       B->UnMapAllRows();
                       if (TPxBitmap* alpha = B->AlphaChannelOpt()) {
                         TPxBitmap outA(alpha->Width(), alpha->Height(), px8g);
                         MotionBlurPlane(alpha, &outA, 1, w, dx, dy, this, nullptr);
                         alpha->UnMapAllRows();
                         alpha->AssignImage(&outA);
                         alpha->SyncFull();
                       }
                       B->AssignImage(&out);
                     });
}

void TPixoProc::Random(double mean, double stdDev) {
  RunRegionOperation(PxFormatSet({px8g, px24RGB}), PxFormatCaption("Random %f, %f", mean, stdDev),
                     [&](TPxBitmap* B, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
                       x2 = std::min(x2, B->Width()), y2 = std::min(y2, B->Height());
                       const int32_t channels = B->PixelFormat() == px24RGB ? 3 : 1;
                       const auto draw = [&] {
                         const double v = std::clamp(GaussianDeviate(mean, stdDev) * 255, -1.0, 256.0);
                         return ClampByte(static_cast<int32_t>(std::nearbyint(v)));
                       };
                       for (int32_t y = y1; y < y2; ++y) {
                         auto* p = static_cast<uint8_t*>(B->GetScanLine(y));
                         for (int32_t x = x1; x < x2; ++x) {
                           if (channels == 1) {
                             p[x] = draw();
                           } else {
                             // Red, green and blue are drawn in that order.
                             p[3 * x + 2] = draw();
                             p[3 * x + 1] = draw();
                             p[3 * x] = draw();
                           }
                         }
                       }
                       B->UnMapAllRows();
                     });
}

void TPixoProc::FTClearZone(int32_t tx1, int32_t ty1, int32_t tx2, int32_t ty2, bool GrayScale) {
  RunRegionOperation(PxFormatSet({px24RGB}), "FTClearZone",
                     [&](TPxBitmap* B, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
                       TPxFtImage ft;
                       ft.OnProgress = [&](TObject*, int32_t per) {
                         if (OnProgress) OnProgress(this, per);
                       };
                       ft.BuildFT(B, GrayScale ? pxitGrayscale : pxitRGB);
                       int32_t sw = 0, sh = 0, s = 0;
                       TPxFtImage::CalcSuitableSourceSize(B->Width(), B->Height(), sw, sh);
                       TPxFtImage::CalcFFTImageSize(sw, sh, s);
                       const double k = static_cast<double>(ft.ComplexWidth()) / std::max(s, 1);
                       const auto at = [&](int32_t v) { return static_cast<int32_t>(std::trunc(std::clamp(v * k, -1e9, 1e9))); };
                       ft.ClearZone(at(tx1), at(ty1), at(tx2), at(ty2), 0, 0);
                       ft.BuildBitmap(B);
                     });
}
