/*
 * Builds each in-between picture backwards: for every output pixel it works out where in the
 * source to look, so no holes appear. Each step interpolates the line ends, and every usable line
 * pair then proposes a source position. The proposals are averaged by weight and the nearest
 * source pixel is copied. Every step samples the same in-memory copy of the source, so rounding
 * does not build up from step to step.
 */
#include "imaging/processing/PxMorphWarp.h"

#include <algorithm>
#include <cmath>

namespace {
// The weighting constants of the field warp: a, b and p.
constexpr double kA = 0.001, kB = 2, kP = 0.75;

// Ends P and Q with the direction and lengths derived from them; MakeLine keeps these consistent.
struct TLine {
  double px, py, qx, qy, dx, dy, len2, len;
};

TLine MakeLine(double x1, double y1, double x2, double y2) {
  TLine l{x1, y1, x2, y2, x2 - x1, y2 - y1, 0, 0};
  l.len2 = l.dx * l.dx + l.dy * l.dy;
  l.len = std::sqrt(l.len2);
  return l;
}
}  // namespace

void MorphWarpSequence(TPxBitmap* Source, std::span<const TPxMorphLine> SourceLines,
                       std::span<const TPxMorphLine> TargetLines, std::vector<std::unique_ptr<TPxBitmap>>& Output,
                       int32_t Steps, int32_t LineCount) {
  if (Source == nullptr || Source->PixelFormat() != px24RGB || Source->IsEmpty() || Steps < 2) return;
  // A negative LineCount becomes 0 before the cast, which would otherwise turn it into a huge
  // count.
  const size_t n = std::min({static_cast<size_t>(std::max(LineCount, 0)), SourceLines.size(), TargetLines.size()});
  std::vector<TLine> src, tgt;
  for (size_t i = 0; i < n; ++i) {
    const TPxMorphLine& s = SourceLines[i];
    const TPxMorphLine& t = TargetLines[i];
    src.push_back(MakeLine(s.x1, s.y1, s.x2, s.y2));
    tgt.push_back(MakeLine(t.x1, t.y1, t.x2, t.y2));
  }
  const int32_t W = Source->Width(), H = Source->Height();
  // Sampling reads rows in any order: the pixels are taken into memory once.
  std::vector<TRGB> pixels(static_cast<size_t>(W) * H);
  for (int32_t y = 0; y < H; ++y) {
    const auto* r = static_cast<const TRGB*>(Source->GetScanLine(y));
    std::copy(r, r + W, pixels.begin() + static_cast<ptrdiff_t>(y) * W);
  }
  Source->UnMapAllRows();
  for (int32_t k = 1; k < Steps; ++k) {
    // Steps = 4 gives t = 0.25, 0.5 and 0.75.
    const double t = static_cast<double>(k) / Steps;
    auto out = std::make_unique<TPxBitmap>(W, H, px24RGB);
    if (out->IsEmpty()) throw EOutOfMemory("Not enough memory for a morphing step");
    // The lines of this step; a zero-length line (here or in the source) would divide by 0.
    std::vector<TLine> mid;
    // Points into src, which no longer grows, so the pointers stay valid.
    std::vector<const TLine*> from;
    for (size_t i = 0; i < n; ++i) {
      const TLine& s = src[i];
      const TLine& g = tgt[i];
      const TLine m = MakeLine(s.px + (g.px - s.px) * t, s.py + (g.py - s.py) * t, s.qx + (g.qx - s.qx) * t,
                               s.qy + (g.qy - s.qy) * t);
      // A line that reverses direction has zero length halfway. Skipping both pushes keeps mid and
      // from paired by index.
      if (m.len2 == 0 || s.len2 == 0) continue;
      mid.push_back(m);
      from.push_back(&s);
    }
    for (int32_t y = 0; y < H; ++y) {
      auto* o = static_cast<TRGB*>(out->GetScanLine(y));
      for (int32_t x = 0; x < W; ++x) {
        double Dx = 0, Dy = 0, wsum = 0;
        for (size_t i = 0; i < mid.size(); ++i) {
          const TLine& L = mid[i];
          const TLine& S = *from[i];
          const double ex = x - L.px, ey = y - L.py;
          // u runs from 0 at P to 1 at Q; v is the signed distance from the line in pixels.
          const double u = (ex * L.dx + ey * L.dy) / L.len2;
          const double v = (ey * L.dx - ex * L.dy) / L.len;
          double dist;
          if (u <= 0)
            dist = std::hypot(ex, ey);
          else if (u >= 1)
            dist = std::hypot(x - L.qx, y - L.qy);
          else
            dist = std::fabs(v);
          // u scales with the source line, v does not. For L (0,0)-(10,0) and S (0,0)-(0,20),
          // pixel (5, 2) has u = 0.5, v = 2 and maps to (-2, 10).
          const double sx = S.px + u * S.dx - v * S.dy / S.len;
          const double sy = S.py + u * S.dy + v * S.dx / S.len;
          // kA keeps the weight finite on the line itself.
          const double weight = std::pow(std::pow(L.len, kP) / (kA + dist), kB);
          Dx += (sx - x) * weight;
          Dy += (sy - y) * weight;
          wsum += weight;
        }
        double fx = x, fy = y;
        if (wsum > 0) fx += Dx / wsum, fy += Dy / wsum;
        // Clamped while still a double, as casting an out-of-range value is undefined; positions
        // outside repeat the border.
        const auto cx = static_cast<int32_t>(std::clamp(std::trunc(fx + 0.5), 0.0, double(W - 1)));
        const auto cy = static_cast<int32_t>(std::clamp(std::trunc(fy + 0.5), 0.0, double(H - 1)));
        o[x] = pixels[static_cast<size_t>(cy) * W + cx];
      }
    }
    out->UnMapAllRows();
    Output.push_back(std::move(out));
  }
}
