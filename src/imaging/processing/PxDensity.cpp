// Density profiles of document pictures: one value per row and per column (grey sums of 24-bit
// pixels, white counts of 1-bit pixels), the text orientation they reveal and the fine skew
// search that turns the picture until its row profile is most contrasted.
#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxSettings.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxResample.h"
#include "imaging/processing/PxRotate.h"

namespace {
// Unscaled profiles of the rectangle (x2, y2 exclusive, limited to the picture) added to the
// arrays, which start at the rectangle's first row and column.
void AddProfiles(TPxBitmap* B, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* Rows, int32_t* Cols,
                 const TPxProgressEvent& OnProgress, TObject* Sender) {
  const TPxPixelFormat pf = B->PixelFormat();
  if (pf != px24RGB && pf != px1g) return;
  x1 = std::max(x1, 0), y1 = std::max(y1, 0);
  x2 = std::min(x2, B->Width()), y2 = std::min(y2, B->Height());
  const TPxGreyWeights wt = TPxGreyWeights::Current();
  const int32_t rows = y2 - y1;
  for (int32_t y = y1; y < y2; ++y) {
    const auto* p = static_cast<const uint8_t*>(B->GetScanLine(y));
    int32_t& r = Rows[y - y1];
    for (int32_t x = x1; x < x2; ++x) {
      int32_t v;
      if (pf == px24RGB)
        v = wt.Grey(p[3 * x + 2], p[3 * x + 1], p[3 * x]);
      else
        v = (p[x >> 3] >> (7 - (x & 7))) & 1;
      r += v;
      Cols[x - x1] += v;
    }
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(std::trunc(100 / (rows - 1 + 0.5) * (y - y1 + 1))));
  }
}

// Each entry scaled so that the largest equals Norm; an all-zero profile stays as it is.
void ScaleProfile(int32_t* P, int32_t n, int32_t Norm) {
  int32_t m = 0;
  for (int32_t i = 0; i < n; ++i) m = std::max(m, P[i]);
  if (m == 0) return;
  for (int32_t i = 0; i < n; ++i) P[i] = static_cast<int32_t>(std::trunc(static_cast<double>(P[i]) / m * Norm));
}

// Sum of the squared steps between neighbouring entries.
double ProfileContrast(const std::vector<int32_t>& P) {
  double s = 0;
  for (size_t i = 0; i + 1 < P.size(); ++i) {
    const double d = static_cast<double>(P[i + 1]) - P[i];
    s += d * d;
  }
  return s;
}

// The row profile (norm 1000) of the work picture turned by Angle, on black.
double TurnedRowScore(TPxBitmap* Work, double Angle) {
  TPxBitmap turned(Work);
  RotateByShears(&turned, false, nullptr, Angle, 0, {});
  std::vector<int32_t> rows(static_cast<size_t>(turned.Height()), 0), cols(static_cast<size_t>(turned.Width()), 0);
  AddProfiles(&turned, 0, 0, turned.Width(), turned.Height(), rows.data(), cols.data(), {}, nullptr);
  ScaleProfile(rows.data(), turned.Height(), 1000);
  return std::trunc(ProfileContrast(rows));
}
}  // namespace

void TPixoProc::CalcDensityHistogram(int32_t* VertHist, int32_t* HorizHist, int32_t norm_vert, int32_t norm_horiz) {
  if (VertHist == nullptr || HorizHist == nullptr) return;
  RunAnalysisOperation(0, [&](TPxBitmap* B, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
    if (B->PixelFormat() != px24RGB && B->PixelFormat() != px1g) return;
    const int32_t h = std::min(y2, B->Height()) - y1, w = std::min(x2, B->Width()) - x1;
    std::fill(VertHist, VertHist + h, 0);
    std::fill(HorizHist, HorizHist + w, 0);
    AddProfiles(B, x1, y1, x2, y2, VertHist, HorizHist, OnProgress, this);
    ScaleProfile(VertHist, h, norm_vert);
    ScaleProfile(HorizHist, w, norm_horiz);
  });
}

int32_t TPixoProc::CalcOrientation() {
  if (!PrepareBitmap(0)) return 0;
  const int32_t W = fPxBitmap->Width(), H = fPxBitmap->Height();
  std::vector<int32_t> rows(static_cast<size_t>(H), 0), cols(static_cast<size_t>(W), 0);
  AddProfiles(fPxBitmap, 0, 0, W, H, rows.data(), cols.data(), OnProgress, this);
  ScaleProfile(rows.data(), H, 1000);
  ScaleProfile(cols.data(), W, 1000);
  const int32_t result = ProfileContrast(cols) > ProfileContrast(rows) ? 90 : 0;
  DoFinishWork();
  return result;
}

double TPixoProc::SkewDetectionFine(double StartingAngle, double resolution, int32_t range, bool maxQuality) {
  // A step of 0 would never leave the first offset.
  if (!(resolution > 0)) return StartingAngle;
  double best = 0;
  const bool ran = RunAnalysisOperation(
      PxFormatSet({px1g, px24RGB}), [&](TPxBitmap* B, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
        const int32_t W = B->Width(), H = B->Height();
        if (W < 1 || H < 1) return;
        TPxBitmap work;
        work.SetLocation(pxMemory);
        if (maxQuality) {
          work.Assign(B);
        } else {
          const int32_t w = std::max(W / 8, 256);
          const int32_t h = std::max(static_cast<int32_t>(std::trunc(static_cast<double>(H) / W * w)), 1);
          work.Allocate(w, h, px24RGB);
          const TResampleFilter f = PxGetGlobalSettings()->DefaultResampleFilter();
          if (B->PixelFormat() == px1g)
            Resample1BitImage(B, &work, f);
          else
            ResampleFiltered(B, &work, nullptr, f);
        }
        const double half = range / 2.0;
        double bestScore = 0;
        const auto tryOffset = [&](double o) {
          const double s = TurnedRowScore(&work, StartingAngle + o);
          if (s > bestScore) {
            bestScore = s;
            best = o;
          }
        };
        for (int32_t k = 0; k * resolution < half; ++k) tryOffset(-k * resolution);
        for (int32_t k = 1; k * resolution < half; ++k) tryOffset(k * resolution);
      });
  return ran ? StartingAngle + best : StartingAngle;
}
