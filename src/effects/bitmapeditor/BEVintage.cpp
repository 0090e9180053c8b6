// The vintage looks: five tone-curve looks and the lomo look, a two-colour gradient map.
#include <algorithm>
#include <cmath>

#include "BEEditRows.h"

namespace {

using TCurveSet = void (*)(TRGBCurves_DoublePointsarray&, TRGBCurves_DoublePointsarray&,
                           TRGBCurves_DoublePointsarray&, TRGBCurves_DoublePointsarray&);

// Runs one look: Points fills four fresh lists, which then go to the editor's curve routine. The
// master list comes first from Points but is passed last, after red, green and blue; all share one
// type, so a mix-up would still compile.
void ApplyLook(Tbitmapeditor& editor, TBitmap* bitmap, TRect EditRect, TCurveSet Points) {
  TRGBCurves_DoublePointsarray rgb, r, g, b;
  Points(rgb, r, g, b);
  editor._ApplyCurvesbyPoints(bitmap, EditRect, r, g, b, rgb, true);
}

}  // namespace

// Recolours each pixel by its gray level, which picks an entry of gradientarray, so the array
// needs 256 entries. A bitmap that BE_BeginEdit turns down is left as it is.
void Tbitmapeditor::_GradientReplace(TBitmap* bitmap, TRect EditRect, int32_t BLENG_BLIDX, int32_t amount,
                                     const Tgradientarray& gradientarray) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befColourOnly, a)) return;
  // Done once before the rows start, for the same mode that BlendPixel gets below.
  fAttachedBlendEngine->InitLut(BLENG_BLIDX);
  const TbeBGRAsinglearray& w = BE_RedEyeGrayConsts_Blue;
  BE_RunRows(
      *this, a, false,
      [&](int32_t, uint8_t* row) {
        uint8_t* p = row + static_cast<size_t>(a.x1) * a.bpp;
        for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp) {
          // Each product is rounded by itself, so the sum can stray slightly from the rounded
          // total; the clamp keeps it a valid index.
          const int32_t gray = std::clamp(static_cast<int32_t>(std::nearbyint(w[0] * p[0])) +
                                              static_cast<int32_t>(std::nearbyint(w[1] * p[1])) +
                                              static_cast<int32_t>(std::nearbyint(w[2] * p[2])),
                                          0, 255);
          const TGradientRcd& e = gradientarray[static_cast<size_t>(gray)];
          // amount is a percentage of the entry's opacity, which is capped at 255: 50 percent of
          // 255 is 127.5, rounded to 128.
          const int32_t o =
              static_cast<int32_t>(std::nearbyint(amount * std::min(e.Opacity, 255) / 100.0));
          const TbeBGRAbytearray fore{e.Color.rgbtBlue, e.Color.rgbtGreen, e.Color.rgbtRed, 0};
          const TbeBGRAbytearray r = BlendPixel({p[0], p[1], p[2], 0}, fore, o, BLENG_BLIDX, 3, 127);
          p[0] = r[0];
          p[1] = r[1];
          p[2] = r[2];
        }
      },
      false);
  DoProgress(0);
}

// The blur comes second so that it softens the recoloured picture. It is called even when the
// gradient step turned the bitmap down.
void Tbitmapeditor::_Vintage_Lomo(TBitmap* bitmap, TRect EditRect) {
  // Red 20, green 30, blue 70 and red 20, green 255, blue 230.
  TZarvoGradient gradient(std::vector<TColor>{static_cast<TColor>(0x461E14), static_cast<TColor>(0xE6FF14)});
  _GradientReplace(bitmap, EditRect, 6, 100, gradient.Gradient_Array());
  _GaussianBlur(bitmap, EditRect, 0.5);
}

void Tbitmapeditor::_Vintage_CrossProcess(TBitmap* bitmap, TRect EditRect) {
  ApplyLook(*this, bitmap, EditRect, BE_Vintage_CrossProcess_CurvePoints);
}
void Tbitmapeditor::_Vintage_1977(TBitmap* bitmap, TRect EditRect) {
  ApplyLook(*this, bitmap, EditRect, BE_Vintage_1977_CurvePoints);
}
void Tbitmapeditor::_Vintage_Nashville(TBitmap* bitmap, TRect EditRect) {
  ApplyLook(*this, bitmap, EditRect, BE_Vintage_Nashville_CurvePoints);
}
void Tbitmapeditor::_Vintage_xpro(TBitmap* bitmap, TRect EditRect) {
  ApplyLook(*this, bitmap, EditRect, BE_Vintage_xpro_CurvePoints);
}
void Tbitmapeditor::_Vintage_walden(TBitmap* bitmap, TRect EditRect) {
  ApplyLook(*this, bitmap, EditRect, BE_Vintage_walden_CurvePoints);
}
