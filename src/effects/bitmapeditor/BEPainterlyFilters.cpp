// Painterly and drawing effects of the editor: recipes of the edge finders, masks, the library's
// filters and blends.
#include <cmath>

#include "BEEditRows.h"
#include "BEMask.h"
#include "imaging/core/GaussianBlur.h"
#include "effects/filters/zl_ImageProcessing_Filters.h"
#include "imaging/processing/PixoProc.h"

namespace {

// Right and bottom are the last pixel, not one past it: a 640 x 480 copy gives (0, 0, 639, 479).
TRect WholeOf(const TBitmap& b) { return Rect(0, 0, b.Width() - 1, b.Height() - 1); }

}  // namespace

// Works in two stages on the picture itself: softening away from edges, then a pencil sketch of
// the softened result blended over it. The copy is therefore taken again between the stages.
void Tbitmapeditor::_WaterColor(TBitmap* bitmap, TRect EditRect, int32_t BrushSize, double BlurAmt,
                                Tbeblendmode blendmode, int32_t blendAmt) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  TBitmap C;
  BE_CopyBitmapRect(C, *bitmap, EditRect);
  GaussianBlurBitmap(C, BlurAmt / 3);
  {
    // The picture softened except along its edges.
    TBEMask mask;
    // C serves twice, as the source of the edges and as the soft picture blended in through them,
    // so it must not change between the two calls.
    mask.GetFromBMPEdges(&C, BrushSize, 1.0, true, eqm_equalize, et_sobel);
    mask.SetX1(a.x1);
    mask.SetY1(a.y1);
    mask.CopyBitmap(bitmap, &C, 255, blmnormal, true, false);
  }
  BE_CopyBitmapRect(C, *bitmap, EditRect);
  // With zero gamma, shadow and highlight the sketch skips its level adjustment, and cm_none
  // leaves it grey.
  _PencilSketchFilter(&C, WholeOf(C), BrushSize, 0, 0, 0, cm_none, et_sobel);
  _Blend(&C, bitmap, TPoint{a.x1, a.y1}, Rect(a.x1, a.y1, a.x2, a.y2), blendAmt, blendmode, 127);
}

// Paints twice into the picture, fine strokes on edges and then broad strokes on flat parts, and
// sharpens the whole rectangle at the end.
void Tbitmapeditor::_OilPAint1(TBitmap* bitmap, TRect EditRect, uint32_t BrushSize, uint32_t MaxDensity,
                               int32_t PaletteSimplification) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  const double h = BrushSize * 0.5;
  TBitmap C;
  BE_CopyBitmapRect(C, *bitmap, EditRect);
  if (PaletteSimplification > 0) {
    _ZonesSimplification(&C, WholeOf(C), 8);
    // A larger setting leaves fewer colours: 10 gives 24, and from 32 on the callee's lower limit
    // of 2 applies. The simplified copy feeds only the fine strokes, because C is copied from the
    // picture again for the broad ones.
    _PaletteSimplification(&C, WholeOf(C), 34 - PaletteSimplification);
  }
  {
    // Fine strokes along the edges.
    TBEMask mask;
    // Measured before C is painted. With a brush of 12 the radius is 6 / 3 + 1 = 3.
    mask.GetFromBMPEdges(&C, h / 3 + 1, 1.0, false, eqm_None, et_sobel);
    mask.SetX1(a.x1);
    mask.SetY1(a.y1);
    // Integer division, so a brush of 12 gives 2 and one below 5 would give 0; the minimum keeps
    // it at 1.
    _ImgSrc_OilPAint(&C, WholeOf(C), std::max<uint32_t>(1, BrushSize / 5), 0);
    mask.CopyBitmap(bitmap, &C, 255, blmnormal, true, false);
  }
  {
    // Broad strokes where the picture is flat.
    BE_CopyBitmapRect(C, *bitmap, EditRect);
    TBEMask mask;
    // Inverted, so high where little varies. The variation is that of the picture with the fine
    // strokes already in it, and the radius is half the brush but at least 1.
    mask.GetFromBMPLumVar(&C, std::max(1, static_cast<int32_t>(std::nearbyint(h))), true, eqm_None, true);
    mask.SetX1(a.x1);
    mask.SetY1(a.y1);
    _ImgSrc_OilPAint(&C, WholeOf(C), std::max<uint32_t>(1, BrushSize), MaxDensity);
    mask.CopyBitmap(bitmap, &C, 255, blmnormal, true, false);
  }
  _UnsharpMask(bitmap, EditRect, BrushSize * 0.4, 2.0f, blmnormal, 0, -20, 0, 40);
}

// Combines three brush sizes: E is painted from the original at 1.5 times the brush, the picture
// at half of it, and F at the full size on top of the half-size painting. E has to be copied
// first, before the picture is painted over.
void Tbitmapeditor::_OilPAint2(TBitmap* bitmap, TRect EditRect, uint32_t BrushSize, uint32_t MaxDensity,
                               int32_t PaletteSimplification) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  // Grows with the picture, at least 2, and is limited to 8 where it is added to the mask radius:
  // 3000 x 2000 gives 11, used as 8.
  const int32_t A = std::max(2, (bitmap->Width() + bitmap->Height()) / 450);
  TBitmap E, F;
  BE_CopyBitmapRect(E, *bitmap, EditRect);
  if (PaletteSimplification > 0) _PaletteSimplification(&E, WholeOf(E), 34 - PaletteSimplification);
  _ImgSrc_OilPAint(&E, WholeOf(E), static_cast<uint32_t>(std::nearbyint(1.5 * BrushSize)), 0);
  // Halves round to the even neighbour: a brush of 5 gives 2.5, so 2 here, and 7.5, so 8 for E
  // above.
  _ImgSrc_OilPAint(bitmap, Rect(a.x1, a.y1, a.x2, a.y2), static_cast<uint32_t>(std::nearbyint(0.5 * BrushSize)),
                   MaxDensity);
  BE_CopyBitmapRect(F, *bitmap, EditRect);
  _ImgSrc_OilPAint(&F, WholeOf(F), BrushSize, MaxDensity);
  TBEMask mask;
  // Measured on F after its painting, inverted, so flat areas are high. The mask lies at (0, 0)
  // here, which lets the loop below read it with the copies' own coordinates.
  mask.GetFromBMPLumVar(&F, static_cast<int32_t>(std::min<int64_t>(BrushSize + std::min(A, 8), INT32_MAX)), true,
                        eqm_None, true);
  // Flat areas take the fine painting, busy ones the coarse strokes.
  if (E.PixelFormat() != F.PixelFormat()) E.SetPixelFormat(F.PixelFormat());
  int32_t bpp = 0, last = 0;
  BE_GetBytesPerPixel(bpp, last, a.index, false);
  for (int32_t y = 0; y < F.Height() && y < E.Height(); ++y) {
    auto* e = static_cast<uint8_t*>(E.ScanLine(y));
    const auto* f = static_cast<const uint8_t*>(F.ScanLine(y));
    for (int32_t x = 0; x < F.Width() && x < E.Width(); ++x) {
      // The square root lifts the middle values towards F: a mask value of 64 becomes 128.
      const int32_t m = static_cast<int32_t>(std::nearbyint(std::sqrt(mask.GetValue(x, y) / 255.0) * 255));
      for (int32_t c = 0; c <= last; ++c) {
        const int32_t ev = e[x * bpp + c], fv = f[x * bpp + c];
        int32_t v = ((255 - m) * ev + m * fv) / 255;
        // Outside 80..160 the mix is pulled halfway further to the side that already dominates.
        // With e = 100 and f = 200, m = 200 gives 178 and then 189, while m = 50 gives 119 and
        // then 109. All steps are averages, so the value stays within a byte.
        if (m > 160) v = (v + fv) / 2;
        else if (m < 80) v = (v + ev) / 2;
        e[x * bpp + c] = static_cast<uint8_t>(v);
      }
    }
  }
  mask.SetX1(a.x1);
  mask.SetY1(a.y1);
  // The mask's stored values are used here, without the square root. Busy areas mostly keep the
  // half-size strokes already in the picture, and flat ones receive the mix in E.
  mask.CopyBitmap(bitmap, &E, 255, blmnormal, true, false);
  _UnsharpMask(bitmap, EditRect, BrushSize * 0.4, 2.0f, blmnormal, 0, -20, 0, 40);
}

void Tbitmapeditor::_OilPAint_Pro(TBitmap* bitmap, TRect EditRect, uint32_t BrushSize, uint32_t MaxDensity,
                                  int32_t PaletteSimplification) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  TBitmap O;
  BE_CopyBitmapRect(O, *bitmap, EditRect);
  // The unpainted picture's detail comes back where the local-threshold mask says.
  TBEMask mask;
  // The radius is the picture's size over 400 held to 2..8: a sum of 1600 gives 4, 5000 gives 8.
  // Mask and copy must both exist before _OilPAint2 rewrites the picture.
  mask.GetFromBMPLocalThreshold(&O, std::min(8, std::max(2, (bitmap->Width() + bitmap->Height()) / 400)), false,
                                eqm_equalize, true);
  mask.SetX1(a.x1);
  mask.SetY1(a.y1);
  _OilPAint2(bitmap, EditRect, BrushSize, MaxDensity, PaletteSimplification);
  mask.CopyBitmap(bitmap, &O, 255, blmnormal, true, false);
}

// Reduces a copy to a few colours, then puts the original's hue and saturation back over it, so
// mainly the lightness keeps the reduced steps.
void Tbitmapeditor::_PaletteSimplification(TBitmap* bitmap, TRect EditRect, int32_t NumberOfColors) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befColourOnly, a)) return;
  TBitmap A, B;
  BE_CopyBitmapRect(A, *bitmap, EditRect);
  B.Assign(A);
  {
    TPixoProc proc;
    proc.SetAttachedBitmap(&A);
    proc.ConvertTo(std::clamp(NumberOfColors, 2, 256), pxOrdered);
  }
  // The colour reduction may change A's format; it is brought back to the original's before the
  // two are blended.
  if (A.PixelFormat() != B.PixelFormat()) A.SetPixelFormat(B.PixelFormat());
  _Blend(&B, &A, TPoint{0, 0}, WholeOf(A), 255, blmHueSaturation, 127);
  BE_DrawBack(*bitmap, A, a.x1, a.y1);
}

// Sends each level to the value of its zone and then restores the original hue and saturation,
// which leaves flat steps of lightness. A count below 1 is refused before it can size the zone
// list.
void Tbitmapeditor::_ZonesSimplification(TBitmap* bitmap, TRect EDitRect, int32_t NumberOfZones) {
  TbeEditArea a;
  if (NumberOfZones < 1 || !BE_BeginEdit(bitmap, EDitRect, befAnyFormat, a)) return;
  std::vector<TBE_DiscreteZone> zones(static_cast<size_t>(NumberOfZones));
  BE_MakeDiscreteZones(zones, NumberOfZones);
  // Starts at zero, so a level that falls in no zone maps to 0; where zones overlap, the first in
  // the list wins.
  TbeLUT lut{};
  for (int32_t v = 0; v < 256; ++v)
    for (const TBE_DiscreteZone& z : zones)
      if (z.Range_Start <= v && v <= z.Range_End) {
        lut[static_cast<size_t>(v)] = z.Value;
        break;
      }
  TBitmap A, B;
  BE_CopyBitmapRect(A, *bitmap, EDitRect);
  B.Assign(A);
  _ApplyThresholdLut_ToRGB(&A, WholeOf(A), lut, false);
  _Blend(&B, &A, TPoint{0, 0}, WholeOf(A), 255, blmHueSaturation, 127);
  BE_DrawBack(*bitmap, A, a.x1, a.y1);
}

// Leaves the picture away from edges and lets it fade to black on them, which draws dark outlines.
void Tbitmapeditor::_CartoonizeFilter(TBitmap* bitmap, TRect EditRect, double UsmRadius, double /*UsmAmt*/) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  TBitmap C, O;
  BE_CopyBitmapRect(C, *bitmap, EditRect);
  O.Assign(C);
  TBEMask mask;
  mask.GetFromBMPEdges(&C, UsmRadius, 3.0, true, eqm_equalize, et_2);
  mask.SetX1(0);
  mask.SetY1(0);
  // C becomes the black canvas, so the mask must have been taken from it already; O still holds
  // the picture.
  for (int32_t y = 0; y < C.Height(); ++y) std::fill_n(static_cast<uint8_t*>(C.ScanLine(y)), C.RowBytes(), uint8_t{0});
  // At a mask value of 255 the canvas takes the original pixel, at 0 it stays black.
  mask.CopyBitmap(&C, &O, 255, blmnormal, false, false);
  BE_DrawBack(*bitmap, C, a.x1, a.y1);
}

// Gives the same result as _CartoonizeFilter for the same radius; UsmAmt has no effect in either.
void Tbitmapeditor::_Charcoal(TBitmap* bitmap, TRect EditRect, double UsmRadius, double UsmAmt) {
  _CartoonizeFilter(bitmap, EditRect, UsmRadius, UsmAmt);
}

// A coloured pencil sketch painted over with oil strokes in a copy, then laid over the picture.
void Tbitmapeditor::_CrayonFilter(TBitmap* bitmap, TRect EditRect, double UsmRadius, int32_t Painted_Amt,
                                  int32_t Gamma, int32_t ShadowLEvel, int32_t Highlight_Level) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  TBitmap C;
  BE_CopyBitmapRect(C, *bitmap, EditRect);
  _PencilSketchFilter(&C, WholeOf(C), UsmRadius, Gamma, ShadowLEvel, Highlight_Level, cm_Huesat, et_sobel);
  // The brush follows both settings: a radius of 3.5 at 50 gives 175 / 35 + 1 = 6. The limit at 0
  // comes before the unsigned cast, where a negative value would become huge.
  _OilPAint1(&C, WholeOf(C),
             static_cast<uint32_t>(std::max(0.0, std::nearbyint(UsmRadius * Painted_Amt / 35 + 1))), 15, 10);
  // At 170 of 255 about a third of the original stays visible.
  _Blend(&C, bitmap, TPoint{a.x1, a.y1}, Rect(a.x1, a.y1, a.x2, a.y2), 170, blmnormal, 127);
}

// Finds edges in a grey copy and inverts them to dark lines on a light ground. The picture is
// written only at the end, so its colours can still be read when colormode asks for them.
void Tbitmapeditor::_PencilSketchFilter(TBitmap* bitmap, TRect EditRect, double UsmRadius, int32_t Gamma,
                                        int32_t ShadowLEvel, int32_t Highlight_Level,
                                        TBEPencilSketch_ColorMode colormode, TBE_EdgeType edgesmode) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  TBitmap C;
  BE_CopyBitmapRect(C, *bitmap, EditRect);
  _grayscale(&C, WholeOf(C));
  switch (edgesmode) {
    case et_1: _FindEdgesFilter1(&C, WholeOf(C), UsmRadius, 0, false); break;
    case et_2: _FindEdgesFilter2(&C, WholeOf(C), UsmRadius, 0, false); break;
    case et_sobel: _FindEdgesFilter_Sobel(&C, WholeOf(C), UsmRadius, false); break;
    // Canny draws dark lines on white; turned light on dark like the other finders' results.
    case et_canny:
      FindEdges_CannyEdges(&C, WholeOf(C), UsmRadius, 1.0, 0.1, 0.3);
      _Negative(&C, WholeOf(C));
      break;
    case et_gblurdiff: _FindEdgesFilter_gblurdiff(&C, WholeOf(C), UsmRadius, false); break;
  }
  // Expects light edges on dark. For the Canny case this is the second inversion, which brings its
  // lines back to dark on white.
  _Negative(&C, WholeOf(C));
  // With all three at zero the call is skipped entirely, so its fixed 1.05 does not touch the
  // sketch either.
  if (Gamma != 0 || ShadowLEvel != 0 || Highlight_Level != 0)
    _ChangeGamma_Levels_Channels(&C, WholeOf(C), 1.05f, {0, 0, 0, Gamma}, {0, 0, 0, ShadowLEvel},
                                 {0, 0, 0, Highlight_Level}, true);
  // The grey sketch takes hue and saturation from a new copy of the original, since C lost its
  // colour in the greyscale step.
  if (colormode == cm_Huesat) {
    TBitmap O;
    BE_CopyBitmapRect(O, *bitmap, EditRect);
    _Blend(&O, &C, TPoint{0, 0}, WholeOf(C), 255, blmHueSaturation, 127);
  }
  BE_DrawBack(*bitmap, C, a.x1, a.y1);
}

void Tbitmapeditor::_ScribbleFilter(TBitmap* bitmap, TRect EditRect, uint32_t Dark, uint32_t Mode,
                                    uint32_t bFilterFirst) {
  // Without an attached source the picture is left unchanged and nothing is reported.
  if (!fAttachedImgSource) return;
  TZL_ProcFilter f;
  f.Name = "ImgSrc_Scribble";
  // Parameters are handed over by name, so these strings have to match the names the filter knows.
  f.Params().AddParam("Dark", ZL_FilterValue(Dark), pt_Cardinal);
  f.Params().AddParam("Mode", ZL_FilterValue(Mode), pt_Cardinal);
  f.Params().AddParam("FilterFirst", ZL_FilterValue(bFilterFirst), pt_Cardinal);
  _ImgSrc_GeneralProcess(&f, bitmap, EditRect);
}
