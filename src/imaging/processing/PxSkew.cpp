/*
 * Measures the tilt of a picture in degrees by Hough voting. SkewDetection brackets the analysis
 * and hands the bitmap to SkewPrepare, which picks a route by size, format and EdgeDetect and ends
 * in HoughSkew, which takes px1g alone. There a clear bit is a point: EdgeMap delivers edges black
 * on white, while a 1-bit scan can be counted as it is.
 */
#include "imaging/processing/PxSkew.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/core/PxSettings.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxColorReduce.h"
#include "imaging/processing/PxResample.h"
#include "imaging/processing/PxShenCastan.h"

namespace {
// 17-bit fixed point back to an integer, halves away from zero.
int32_t FromFixed(int64_t v) { return static_cast<int32_t>(v >= 0 ? (v + 65536) / 131072 : -((-v + 65536) / 131072)); }

void EdgeMap(TPxBitmap* Source, TPxBitmap* Dest, const TPxProgressEvent& OnProgress, TObject* Sender) {
  // With hysteresis on and ThinFactor 0, edge chains are followed without dropping pixels along
  // them.
  ShenCastanEdges(Source, Dest, 7, OnProgress, Sender, true, 0, 0.9, 0.99);
}
}  // namespace

double HoughSkew(TPxBitmap* Bitmap, const TPxProgressEvent& OnProgress, TObject* Sender, int32_t AngleRange,
                 double Precision) {
  if (Bitmap == nullptr || Bitmap->IsEmpty() || Bitmap->PixelFormat() != px1g) return 0;
  const double p = std::trunc(Precision * 10) / 10;
  if (p < 0.1 - 1e-9 || p > 1 + 1e-9 || AngleRange < 0 || AngleRange > 180) return 0;
  // Whole steps per degree, so the real step can differ from the one asked for: 0.25 is cut to 0.2
  // and gives 5, while 0.3 gives 3, a third of a degree.
  const auto e = static_cast<int32_t>(std::nearbyint(1 / p));
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  const auto d = static_cast<int32_t>(std::trunc(std::sqrt(double(W) * W + double(H) * H) / 2));
  const int32_t rows = e * 180, cols = 2 * d + 1;
  const int32_t n = AngleRange * e / 2;
  // Row l is a line whose normal lies at l / e degrees, so row 90 * e is horizontal and AngleRange
  // is the full spread around it. With e = 2 and AngleRange 30, votes go to rows 150 .. 208, tilts
  // of -15 .. 14 degrees; row 209 is scanned but holds no votes. When n is 0 nothing is voted and
  // the result is 0.
  const int32_t lo = 90 * e - n, hiVote = 90 * e + n - 2, hiScan = 90 * e + n - 1;
  std::vector<int64_t> sinT(static_cast<size_t>(rows)), cosT(static_cast<size_t>(rows));
  for (int32_t l = 0; l < rows; ++l) {
    const double a = l * (1.0 / e) * 0.017453292519444445;
    sinT[static_cast<size_t>(l)] = static_cast<int64_t>(std::trunc(std::sin(a) * 131072));
    cosT[static_cast<size_t>(l)] = static_cast<int64_t>(std::trunc(std::cos(a) * 131072));
  }
  std::vector<uint32_t> acc(static_cast<size_t>(rows) * cols, 0);
  const int32_t bytes = (W + 7) / 8;
  for (int32_t y = 0; y < H; ++y) {
    const auto* row = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t b = 0; b < bytes; ++b) {
      if (row[b] == 0xFF && (b + 1) * 8 <= W) continue;  // eight white pixels
      for (int32_t x = b * 8; x < std::min(W, b * 8 + 8); ++x) {
        if (row[b] & (0x80 >> (x & 7))) continue;  // a set bit is white
        for (int32_t l = std::max(lo, 0); l <= std::min(hiVote, rows - 1); ++l) {
          // The line's distance from the picture's centre, x cos + y sin. Points on one line share
          // it at that line's angle, so their votes pile up in one cell.
          const int32_t rho = FromFixed(sinT[static_cast<size_t>(l)] * (y - H / 2)) +
                              FromFixed(cosT[static_cast<size_t>(l)] * (x - W / 2));
          const int32_t c = rho + d;
          // Two roundings can reach a column past the diagonal's half.
          if (c >= 0 && c < cols) ++acc[static_cast<size_t>(l) * cols + c];
        }
      }
    }
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(int64_t{y} * 100 / H));
  }
  Bitmap->UnMapAllRows();
  uint32_t best = 0;
  int32_t bestRow = -1;
  for (int32_t l = std::max(lo, 0); l <= std::min(hiScan, rows - 1); ++l)
    for (int32_t c = 0; c < cols; ++c)
      if (acc[static_cast<size_t>(l) * cols + c] > best) {
        // Only a larger count replaces the best, so among equals the lowest row, the most negative
        // tilt, wins.
        best = acc[static_cast<size_t>(l) * cols + c];
        bestRow = l;
      }
  // No line at all: no tilt (a blank page is never turned).
  if (bestRow < 0) return 0;
  return double(bestRow) / e - 90;
}

double SkewPrepare(TPxBitmap* Bitmap, int32_t ResampleWidth, int32_t AngleRange, const TPxProgressEvent& OnProgress,
                   TObject* Sender, bool EdgeDetect, double Precision) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return 0;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  const bool oneBit = Bitmap->PixelFormat() == px1g;
  TPxBitmap points;
  points.SetLocation(pxMemory);
  if (ResampleWidth < 1 || ResampleWidth == W) {
    if (!oneBit) {
      EdgeMap(Bitmap, &points, OnProgress, Sender);
    } else if (EdgeDetect) {
      TPxBitmap expanded;
      expanded.SetLocation(pxMemory);
      Expand1BitTo24(Bitmap, &expanded);
      EdgeMap(&expanded, &points, OnProgress, Sender);
    } else {
      return HoughSkew(Bitmap, OnProgress, Sender, AngleRange, Precision);
    }
  } else {
    // Both sides scale by the same ratio, which keeps the angle, and a very flat picture still
    // gets one row. 2480 x 3508 at width 1000 becomes 1000 x 1414.
    const int32_t h = std::max<int32_t>(1, static_cast<int32_t>(int64_t{ResampleWidth} * H / W));
    TPxBitmap small(ResampleWidth, h, Bitmap->PixelFormat());
    if (small.IsEmpty()) throw EOutOfMemory("Not enough memory for skew detection");
    const TResampleFilter filter = PxGetGlobalSettings()->DefaultResampleFilter();
    if (!oneBit) {
      ResampleFiltered(Bitmap, &small, nullptr, filter);
      // ShenCastanEdges ignores formats other than px24RGB and would leave points unfilled.
      if (small.PixelFormat() != px24RGB) small.SetPixelFormat(px24RGB);
      EdgeMap(&small, &points, OnProgress, Sender);
    } else if (EdgeDetect) {
      small.Allocate(ResampleWidth, h, px24RGB);
      Resample1BitImage(Bitmap, &small, filter);
      EdgeMap(&small, &points, OnProgress, Sender);
    } else {
      StretchNearest(Bitmap, &small);
      return HoughSkew(&small, OnProgress, Sender, AngleRange, Precision);
    }
  }
  return HoughSkew(&points, OnProgress, Sender, AngleRange, Precision);
}

double TPixoProc::SkewDetection(int32_t ResampleWidth, int32_t AngleRange, double Precision, bool EdgeDetect) {
  int32_t x1, y1, x2, y2;
  TPxBitmap* bmp;
  TPxMask* mask;
  if (!BeginImageAnalysis(PxFormatSet({px1g, px24RGB}), x1, y1, x2, y2, bmp, mask)) return 0;
  double result = 0;
  try {
    result = SkewPrepare(bmp, ResampleWidth, AngleRange, OnProgress, this, EdgeDetect, Precision);
  } catch (...) {
    // An exception, such as EOutOfMemory from SkewPrepare, must still end the analysis begun
    // above; DoFinishWork runs only on success.
    EndImageAnalysis(bmp);
    throw;
  }
  EndImageAnalysis(bmp);
  DoFinishWork();
  return result;
}
