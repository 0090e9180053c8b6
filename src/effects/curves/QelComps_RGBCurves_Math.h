// Natural cubic splines through a curve's control points, and the curve value: the spline pulled
// towards the chord between the two points around x by one of two blending algorithms.
//
// The algorithm identifier travels with the curve set that was read or edited (a curves file
// names it); it is a parameter here, never process-wide state, so the batch thread's curves and
// the user interface's cannot change each other. An identifier this code does not know falls back
// to the default one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "QelComps_RGBCurves_Types.h"

struct TRGBCurves_SplineCoefficients {
  double c0 = 0;
  double c1 = 0;
  double c2 = 0;
  double c3 = 0;
  double c4 = 0;
};
using TRGBCurves_DSplinevector = std::vector<TRGBCurves_SplineCoefficients>;

inline constexpr std::string_view RGBCurves_Alg2000 = "ALG_2000_1";
inline constexpr std::string_view RGBCurves_Alg3200 = "ALG_3200_1";
inline constexpr std::string_view RGBCurves_DefaultAlgorithm = RGBCurves_Alg3200;

// One entry per point (sorted by strictly increasing x). Fewer than two points give zero entries:
// the spline is then 0 everywhere.
void RGBCurves_SplineFromPoints(TRGBCurves_DSplinevector& coefficients, const TRGBCurves_DoublePointsarray& points);
void RGBCurves_SplineFromPointList(TRGBCurves_DSplinevector& coefficients, const TRGBCurves_PointList& points);
// Constant outside the first and last point; 0 for an empty vector.
double RGBCurves_SplineValue(const TRGBCurves_DSplinevector& coefficients, double x);

double RGBCurves_BlendValue_2000(const TRGBCurves_DSplinevector& coefficients, const TRGBCurves_doublePoint& P,
                                 const TRGBCurves_doublePoint& Q, double x, double span, float Min, float Max);
double RGBCurves_BlendValue_3200(const TRGBCurves_DSplinevector& coefficients, const TRGBCurves_doublePoint& P,
                                 const TRGBCurves_doublePoint& Q, double x, double span, float Min, float Max);
// "ALG_2000_1" or "ALG_3200_1"; any other identifier blends as "ALG_3200_1".
double RGBCurves_BlendValue(const TRGBCurves_DSplinevector& coefficients, const TRGBCurves_doublePoint& P,
                            const TRGBCurves_doublePoint& Q, double x, double span, float Min, float Max,
                            std::string_view Algorithm = RGBCurves_DefaultAlgorithm);

// The coefficients must come from the same points. Min and Max are the shaping weights 0..1.
double RGBCurves_CurveValueFromPoints(const TRGBCurves_DSplinevector& coefficients,
                                      const TRGBCurves_DoublePointsarray& points, double x, float Min, float Max,
                                      std::string_view Algorithm = RGBCurves_DefaultAlgorithm);
double RGBCurves_CurveValueFromPointList(const TRGBCurves_DSplinevector& coefficients,
                                         const TRGBCurves_PointList& points, double x, float Min, float Max,
                                         std::string_view Algorithm = RGBCurves_DefaultAlgorithm);
// The curve value rounded (halves to even) and limited to 0..255.
int32_t RGBCurves_CurveValueClampedFromPoints(const TRGBCurves_DSplinevector& coefficients,
                                              const TRGBCurves_DoublePointsarray& points, double x, float Min,
                                              float Max, std::string_view Algorithm = RGBCurves_DefaultAlgorithm);
int32_t RGBCurves_SplineValueClamped(const TRGBCurves_DSplinevector& coefficients, const TRGBCurves_PointList& points,
                                     double x, float Min, float Max,
                                     std::string_view Algorithm = RGBCurves_DefaultAlgorithm);
