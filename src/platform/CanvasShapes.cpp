#include "CanvasShapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

void Canvas_RoundRect(TCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t W, int32_t H) {
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  // The outline runs over the pixels X1 .. X2 - 1 and Y1 .. Y2 - 1.
  const double l = X1, t = Y1, r = X2 - 1, b = Y2 - 1;
  if (r < l || b < t) return;
  const double rx = std::clamp(std::abs(W) / 2.0, 0.0, (r - l) / 2), ry = std::clamp(std::abs(H) / 2.0, 0.0, (b - t) / 2);
  const int32_t steps = std::clamp(static_cast<int32_t>(std::ceil(std::max(rx, ry))), 1, 64);
  std::vector<TPoint> pts;
  pts.reserve(static_cast<size_t>(4 * (steps + 1)));
  // Corner centres and the quarter each arc covers, clockwise on screen from the top-right.
  const double cx[4] = {r - rx, r - rx, l + rx, l + rx};
  const double cy[4] = {t + ry, b - ry, b - ry, t + ry};
  const double start[4] = {-90, 0, 90, 180};
  for (int32_t c = 0; c < 4; ++c)
    for (int32_t i = 0; i <= steps; ++i) {
      const double a = (start[c] + 90.0 * i / steps) * std::numbers::pi / 180.0;
      const TPoint p{static_cast<int32_t>(std::nearbyint(cx[c] + rx * std::cos(a))),
                     static_cast<int32_t>(std::nearbyint(cy[c] + ry * std::sin(a)))};
      if (pts.empty() || !(pts.back() == p)) pts.push_back(p);
    }
  Canvas.Polygon(pts);
}
