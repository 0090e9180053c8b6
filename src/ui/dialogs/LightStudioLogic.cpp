/*
 * Sets slider ranges for each light effect and turns slider values into one call of the effects
 * library. Rows 2 to 4 change meaning with the effect, so the captions in LightStudio_Rows and the
 * fields filled in TLightStudioState::Run must stay in step.
 */
#include "LightStudioLogic.h"

#include <cmath>

namespace {
int32_t Round(double v) { return static_cast<int32_t>(std::nearbyint(v)); }
}  // namespace

std::array<TLightStudioRow, 9> LightStudio_Rows(int32_t Effect, int32_t W, int32_t H) {
  std::array<TLightStudioRow, 9> r{};
  const double diag = std::sqrt(double(W) * W + double(H) * H);
  r[5] = {true, "Luminosity", 0, 100};
  r[6] = {true, "Color", 0, 100};
  r[7] = {true, "Surr. Darkness", 0, 200};
  r[8] = {true, "Fade", 0, 100};
  // The spot may lie up to 30 % outside the picture: a width of 1000 gives -300..1300.
  r[0] = {true, "X spot", -Round(0.3 * W), W + Round(0.3 * W)};
  r[1] = {true, "Y spot", -Round(0.3 * H), H + Round(0.3 * H)};
  switch (Effect) {
    case lsEllipticSpot:
      r[2] = {true, "Angle", -180, 180};
      r[3] = {true, "Minor Axis", 1, Round(diag)};
      // Lengths follow the diagonal: 400 x 300 has 500, so the axes reach 500, the radius 83 and
      // the ray width 125.
      r[4] = {true, "Major Axis", 1, Round(diag)};
      break;
    case lsSuperNova:
    case lsSun:
      r[2] = {false, "Angle", -180, 180};
      r[3] = {true, "Radius", 1, Round(diag / 6)};
      r[4] = {true, "Spikes", 1, 150};
      break;
    default:
      r[2] = {true, "Angle", -180, 180};
      r[3] = {true, "Ray width", 1, Round(diag / 4)};
      r[4] = {true, "Opening", 1, 20};
      break;
  }
  return r;
}

// Positions and lengths scale with Z; angles, counts and percentages don't. The library's type
// numbers differ from the enum's order, hence the mapping. The darkness slider s[7] is passed
// negated.
void TLightStudioState::Run(TBitmap& Bitmap, const TRect& R, double Z, const TLightStudioSettings& S) {
  const auto& s = S.S;
  int32_t type = 1;
  switch (S.Effect) {
    case lsEllipticSpot:
      type = 0;
      EllipticSpot_Info.aMag = Round(Z * s[4]);
      EllipticSpot_Info.aMin = Round(Z * s[3]);
      EllipticSpot_Info.angle_degr = s[2];
      break;
    case lsSuperNova:
    case lsSun:
      type = S.Effect == lsSuperNova ? 2 : 3;
      SNova_Info.radius = Round(Z * s[3]);
      SNova_Info.NSpokes = s[4];
      SNova_Info.MaxSpokes = S.Slider5Max;
      break;
    default:
      DoubleBeam_Info.thickness = Round(Z * s[3]);
      DoubleBeam_Info.opening = s[4];
      DoubleBeam_Info.angle_degr = s[2];
      break;
  }
  Tmypix pix;
  pix.lightstudio(type, Bitmap, R.Left, R.Top, R.Right, R.Bottom, Round(Z * s[0]), Round(Z * s[1]), S.LightColor, s[6],
                  s[5], s[8], static_cast<TBlendLightMode>(S.BlendMode), -s[7], EllipticSpot_Info, DoubleBeam_Info,
                  SNova_Info);
}
