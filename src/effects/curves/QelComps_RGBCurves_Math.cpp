/*
 * Turns a curve's control points into piecewise cubic coefficients and evaluates the curve from
 * them. RGBCurves_SplineFromPoints must run first, and the same points have to be passed again
 * with its result, because evaluation mixes the spline with the straight chord between the two
 * points around x. The curve value functions pick that pair of points and hand it to one of two
 * blending formulas, and the clamped versions round the result to a whole level. Nothing is kept
 * between calls.
 */
#include "QelComps_RGBCurves_Math.h"

#include <algorithm>
#include <cmath>

// Solves for the second derivative M at each point, with M = 0 at both ends. The forward loop
// reduces the tridiagonal system to M[k] = u[k] * M[k+1] + z[k], and the backward loop substitutes
// and writes the coefficients. It divides by the x distances, so x must strictly increase.
void RGBCurves_SplineFromPoints(TRGBCurves_DSplinevector& coefficients, const TRGBCurves_DoublePointsarray& points) {
  const size_t count = points.size();
  coefficients.assign(count, TRGBCurves_SplineCoefficients{});
  if (count < 2) return;
  const size_t n = count - 1;
  auto h = [&](size_t k) { return points[k].x - points[k - 1].x; };
  std::vector<long double> u(count, 0), z(count, 0);
  for (size_t k = 1; k < n; ++k) {
    const long double hk = h(k), hk1 = h(k + 1);
    const long double lambda = hk1 / (hk + hk1), mu = 1 - lambda;
    const long double d =
        6 * ((points[k + 1].y - points[k].y) / hk1 - (points[k].y - points[k - 1].y) / hk) / (hk + hk1);
    const long double p = mu * u[k - 1] + 2;
    // For the points (0,0), (100,150), (200,200), lambda and mu are 0.5 and d is -0.03, so p = 2,
    // u = -0.25 and z = -0.015. That makes M = -0.015 at the middle point.
    u[k] = -lambda / p;
    z[k] = (d - mu * z[k - 1]) / p;
  }
  long double Mk = 0;
  for (size_t k = n; k >= 1; --k) {
    // At k = 1 this reads u[0] and z[0], which are still 0 and so supply the zero second
    // derivative at the first point.
    const long double Mk1 = u[k - 1] * Mk + z[k - 1];
    const long double hh = h(k);
    TRGBCurves_SplineCoefficients& e = coefficients[k - 1];
    const long double c3 = (Mk - Mk1) / hh / 6, c2 = Mk1 / 2;
    e.c3 = static_cast<double>(c3);
    e.c2 = static_cast<double>(c2);
    // Chosen so that the piece ends exactly on the right point. In the example above the first
    // piece gets c1 = 1.5 + 0.25 = 1.75.
    e.c1 = static_cast<double>((points[k].y - points[k - 1].y) / hh - hh * (hh * c3 + c2));
    Mk = Mk1;
  }
  // c4 holds the x where the piece starts. The last entry has only c0 and c4, since no piece
  // begins there.
  for (size_t j = 0; j < count; ++j) {
    coefficients[j].c0 = points[j].y;
    coefficients[j].c4 = points[j].x;
  }
}

void RGBCurves_SplineFromPointList(TRGBCurves_DSplinevector& coefficients, const TRGBCurves_PointList& points) {
  RGBCurves_SplineFromPoints(coefficients, points.Points());
}

double RGBCurves_SplineValue(const TRGBCurves_DSplinevector& E, double x) {
  if (E.empty()) return 0;
  const size_t n = E.size() - 1;
  if (x <= E[0].c4) return E[0].c0;
  if (x >= E[n].c4) return E[n].c0;
  // Smallest k in 1..n-1 with E[k].c4 >= x (n when none): the point left of x is k - 1.
  size_t lo = 1, hi = n;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (E[mid].c4 >= x) hi = mid;
    else lo = mid + 1;
  }
  // An x equal to an inner knot uses the piece on its left, evaluated at its far end, which gives
  // the same y as the next piece would at its start.
  const TRGBCurves_SplineCoefficients& s = E[lo - 1];
  const double t = x - s.c4;
  return s.c0 + t * (s.c1 + t * (s.c2 + t * s.c3));
}

namespace {

double ChordValue(const TRGBCurves_doublePoint& P, const TRGBCurves_doublePoint& Q, double x) {
  // Avoids dividing by zero when both points share one x.
  if (Q.x == P.x) return (P.y + Q.y) / 2;
  return P.y + (x - P.x) * (Q.y - P.y) / (Q.x - P.x);
}

}  // namespace

// The spline's weight depends on the chord's length: 1 - Min for a chord of at least span, moving
// to 1 - Max as it shortens. With Min 0.2, Max 0.8 and a chord half of span, w = 0.8 * 0.5 + 0.2 *
// 0.5 = 0.5.
double RGBCurves_BlendValue_2000(const TRGBCurves_DSplinevector& coefficients, const TRGBCurves_doublePoint& P,
                                 const TRGBCurves_doublePoint& Q, double x, double span, float Min, float Max) {
  const double S = RGBCurves_SplineValue(coefficients, x);
  const double lin = ChordValue(P, Q, x);
  const double len = std::sqrt((Q.y - P.y) * (Q.y - P.y) + (Q.x - P.x) * (Q.x - P.x));
  const double C = std::min(1.0, len / span);
  const double w = (1.0 - Min) * C + (1.0 - Max) * (1.0 - C);
  return w * S + (1 - w) * lin;
}

// The weight depends on how far the spline strays from the chord (K) and how close the points are
// in x (T). Both run from Min to Max, and a larger value pulls the result towards the chord.
double RGBCurves_BlendValue_3200(const TRGBCurves_DSplinevector& coefficients, const TRGBCurves_doublePoint& P,
                                 const TRGBCurves_doublePoint& Q, double x, double span, float Min, float Max) {
  const double S = RGBCurves_SplineValue(coefficients, x);
  const double lin = ChordValue(P, Q, x);
  const double len = std::sqrt((Q.y - P.y) * (Q.y - P.y) + (Q.x - P.x) * (Q.x - P.x));
  const double t = std::fabs(P.x - Q.x);
  const double dP = std::sqrt((S - P.y) * (S - P.y) + (x - P.x) * (x - P.x));
  const double dQ = std::sqrt((S - Q.y) * (S - Q.y) + (x - Q.x) * (x - Q.x));
  const double L = dP + dQ;
  // The detour through the spline point cannot be shorter than the chord except by rounding; the
  // minimum keeps m / L from exceeding 1.
  const double m = std::min(len, L);
  const float K = L == 0 ? 0.0f : static_cast<float>(Min + (static_cast<double>(Max) - Min) * (1 - m / L));
  const float T = static_cast<float>(Min + (static_cast<double>(Max) - Min) * (1 - t / span));
  const float w = static_cast<float>(1 - (0.7 * K + 0.3 * T));
  return w * S + (1 - static_cast<double>(w)) * lin;
}

double RGBCurves_BlendValue(const TRGBCurves_DSplinevector& coefficients, const TRGBCurves_doublePoint& P,
                            const TRGBCurves_doublePoint& Q, double x, double span, float Min, float Max,
                            std::string_view Algorithm) {
  if (Algorithm == RGBCurves_Alg2000) return RGBCurves_BlendValue_2000(coefficients, P, Q, x, span, Min, Max);
  return RGBCurves_BlendValue_3200(coefficients, P, Q, x, span, Min, Max);
}

double RGBCurves_CurveValueFromPoints(const TRGBCurves_DSplinevector& coefficients,
                                      const TRGBCurves_DoublePointsarray& points, double x, float Min, float Max,
                                      std::string_view Algorithm) {
  // There is no chord outside the end points, so the spline's constant end value is used
  // unblended.
  if (points.size() < 2 || x <= points.front().x || x >= points.back().x)
    return RGBCurves_SplineValue(coefficients, x);
  size_t j = 0;
  while (j + 1 < points.size() && !(points[j].x <= x && x <= points[j + 1].x)) ++j;
  if (j + 1 >= points.size()) return RGBCurves_SplineValue(coefficients, x);  // unsorted points
  return RGBCurves_BlendValue(coefficients, points[j], points[j + 1], x, 255, Min, Max, Algorithm);
}

double RGBCurves_CurveValueFromPointList(const TRGBCurves_DSplinevector& coefficients,
                                         const TRGBCurves_PointList& points, double x, float Min, float Max,
                                         std::string_view Algorithm) {
  // Points() builds a new array on each call; when evaluating many x values, fetch the array once
  // and use the array version.
  return RGBCurves_CurveValueFromPoints(coefficients, points.Points(), x, Min, Max, Algorithm);
}

namespace {
int32_t RoundClamp(double v) {
  // NaN passes through std::clamp unchanged, and converting it to an integer is undefined.
  if (std::isnan(v)) return 0;
  const double r = std::nearbyint(std::clamp(v, -1.0, 256.0));
  return static_cast<int32_t>(std::clamp(r, 0.0, 255.0));
}
}  // namespace

int32_t RGBCurves_CurveValueClampedFromPoints(const TRGBCurves_DSplinevector& coefficients,
                                              const TRGBCurves_DoublePointsarray& points, double x, float Min,
                                              float Max, std::string_view Algorithm) {
  return RoundClamp(RGBCurves_CurveValueFromPoints(coefficients, points, x, Min, Max, Algorithm));
}

int32_t RGBCurves_SplineValueClamped(const TRGBCurves_DSplinevector& coefficients, const TRGBCurves_PointList& points,
                                     double x, float Min, float Max, std::string_view Algorithm) {
  return RoundClamp(RGBCurves_CurveValueFromPointList(coefficients, points, x, Min, Max, Algorithm));
}
