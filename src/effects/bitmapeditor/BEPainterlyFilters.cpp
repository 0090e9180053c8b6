// Painterly and drawing effects of the editor: recipes of the edge finders, masks, the library's
// filters and blends.
#include <cmath>

#include "BEEditRows.h"
#include "BEMask.h"
#include "effects/filters/zl_ImageProcessing_Filters.h"
#include "imaging/processing/PixoProc.h"

namespace {

TRect WholeOf(const TBitmap& b) { return Rect(0, 0, b.Width() - 1, b.Height() - 1); }

[[noreturn]] void Missing(const char* what) {
  throw EBitmapEditorError(std::string("This filter needs ") + what + ", which is not available yet");
}

}  // namespace

void Tbitmapeditor::_WaterColor(TBitmap* bitmap, TRect EditRect, int32_t, double, Tbeblendmode, int32_t) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  Missing("the Sobel edges");
}

void Tbitmapeditor::_OilPAint1(TBitmap* bitmap, TRect EditRect, uint32_t, uint32_t, int32_t) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  Missing("the Sobel edges, the luminance-variation mask and the unsharp mask");
}

void Tbitmapeditor::_OilPAint2(TBitmap* bitmap, TRect EditRect, uint32_t, uint32_t, int32_t) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  Missing("the luminance-variation mask and the unsharp mask");
}

void Tbitmapeditor::_OilPAint_Pro(TBitmap* bitmap, TRect EditRect, uint32_t, uint32_t, int32_t) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  Missing("the local-threshold mask");
}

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
  if (A.PixelFormat() != B.PixelFormat()) A.SetPixelFormat(B.PixelFormat());
  _Blend(&B, &A, TPoint{0, 0}, WholeOf(A), 255, blmHueSaturation, 127);
  BE_DrawBack(*bitmap, A, a.x1, a.y1);
}

void Tbitmapeditor::_ZonesSimplification(TBitmap* bitmap, TRect EDitRect, int32_t NumberOfZones) {
  TbeEditArea a;
  if (NumberOfZones < 1 || !BE_BeginEdit(bitmap, EDitRect, befAnyFormat, a)) return;
  std::vector<TBE_DiscreteZone> zones(static_cast<size_t>(NumberOfZones));
  BE_MakeDiscreteZones(zones, NumberOfZones);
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
  for (int32_t y = 0; y < C.Height(); ++y) std::fill_n(static_cast<uint8_t*>(C.ScanLine(y)), C.RowBytes(), uint8_t{0});
  mask.CopyBitmap(&C, &O, 255, blmnormal, false, false);
  BE_DrawBack(*bitmap, C, a.x1, a.y1);
}

void Tbitmapeditor::_Charcoal(TBitmap* bitmap, TRect EditRect, double UsmRadius, double UsmAmt) {
  _CartoonizeFilter(bitmap, EditRect, UsmRadius, UsmAmt);
}

void Tbitmapeditor::_CrayonFilter(TBitmap* bitmap, TRect EditRect, double, int32_t, int32_t, int32_t, int32_t) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  Missing("the Sobel edges and the luminance-variation mask");
}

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
  _Negative(&C, WholeOf(C));
  if (Gamma != 0 || ShadowLEvel != 0 || Highlight_Level != 0)
    _ChangeGamma_Levels_Channels(&C, WholeOf(C), 1.05f, {0, 0, 0, Gamma}, {0, 0, 0, ShadowLEvel},
                                 {0, 0, 0, Highlight_Level}, true);
  if (colormode == cm_Huesat) {
    TBitmap O;
    BE_CopyBitmapRect(O, *bitmap, EditRect);
    _Blend(&O, &C, TPoint{0, 0}, WholeOf(C), 255, blmHueSaturation, 127);
  }
  BE_DrawBack(*bitmap, C, a.x1, a.y1);
}

void Tbitmapeditor::_ScribbleFilter(TBitmap* bitmap, TRect EditRect, uint32_t Dark, uint32_t Mode,
                                    uint32_t bFilterFirst) {
  if (!fAttachedImgSource) return;
  TZL_ProcFilter f;
  f.Name = "ImgSrc_Scribble";
  f.Params().AddParam("Dark", ZL_FilterValue(Dark), pt_Cardinal);
  f.Params().AddParam("Mode", ZL_FilterValue(Mode), pt_Cardinal);
  f.Params().AddParam("FilterFirst", ZL_FilterValue(bFilterFirst), pt_Cardinal);
  _ImgSrc_GeneralProcess(&f, bitmap, EditRect);
}
