// Artistic effects of the editor: trace, bevelled button, negative variation, split light and the
// glow looks.
#include <cmath>
#include <numbers>

#include "BEEditRows.h"
#include "BEMask.h"
#include "imaging/core/GaussianBlur.h"

namespace {

// Each effect method begins with BE_BeginEdit, which prepares the edit area and whose false result
// ends the method. The bevel then writes its border straight into the bitmap rows. The other
// effects work on copies of the rectangle, whose own coordinates start at 0,0, and bring the
// result back at the clipped corner a.x1, a.y1, either by blending or by drawing.
// BE_SplitLightTables touches no bitmap: it fills the two tone tables that the split light effect
// applies.
TRect WholeOf(const TBitmap& b) { return Rect(0, 0, b.Width() - 1, b.Height() - 1); }

}  // namespace

// With S and K in 0..100 both tables keep 0 and 255 fixed; in between, light never falls below its
// input and dark never rises above it. S leads from no change to the full effect, K from the soft
// sine curve to a hard clipped line. At S = 100, entry 128 becomes 181 and 75 for K = 0, but 255
// and 1 for K = 100.
void BE_SplitLightTables(int32_t S, int32_t K, TbeLUT& light, TbeLUT& dark) {
  for (int32_t i = 0; i < 256; ++i) {
    const int32_t up = static_cast<int32_t>(std::nearbyint(std::sin(i / 255.0 * std::numbers::pi / 2) * 255));
    const int32_t down = 255 - static_cast<int32_t>(std::nearbyint(std::sin((255 - i) / 255.0 * std::numbers::pi / 2) * 255));
    const int32_t a1 = (up * S + (100 - S) * i) / 100;
    const int32_t a2 = (down * S + (100 - S) * i) / 100;
    const int32_t hard1 = std::min(255, static_cast<int32_t>(std::nearbyint((S / 100.0 + 1) * i)));
    const int32_t hard2 = std::max(0, static_cast<int32_t>(std::nearbyint(i - S / 100.0 * (255 - i))));
    light[static_cast<size_t>(i)] = IntToByte((K * hard1 + (100 - K) * a1) / 100);
    dark[static_cast<size_t>(i)] = IntToByte((K * hard2 + (100 - K) * a2) / 100);
  }
}

void Tbitmapeditor::_Artistic_Trace(TBitmap* bitmap, TRect EditRect, int32_t amount, double UsmRadius, double Sigma,
                                    double LowValue, double HighValue) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  TBitmap C;
  BE_CopyBitmapRect(C, *bitmap, EditRect);
  FindEdges_CannyEdges(&C, WholeOf(C), UsmRadius, Sigma, LowValue, HighValue);
  // Multiplying by white changes nothing, so after the negative whatever the edge step left black
  // keeps the picture as it is.
  _Negative(&C, WholeOf(C));
  _Blend(&C, bitmap, TPoint{a.x1, a.y1}, EditRect, static_cast<int32_t>(std::nearbyint(amount * 2.55)), blmmultiply, 127);
}

void Tbitmapeditor::_FilterButtonize(TBitmap* BMP, TRect EditRect, int32_t Amount, int32_t bmode, TColor lightcolor) {
  TbeEditArea a;
  if (!BE_BeginEdit(BMP, EditRect, befColourOnly, a)) return;
  // Sides without colours would bevel towards nothing defined: leave the picture.
  if (bmode < 0 || bmode > 5 || Amount <= 0) return;
  const TbeBGRAbytearray L{static_cast<uint8_t>(GetBValue(lightcolor)), static_cast<uint8_t>(GetGValue(lightcolor)),
                           static_cast<uint8_t>(GetRValue(lightcolor)), 0};
  const int32_t d = (L[0] + L[1] + L[2]) / 3;
  // The shade follows the light colour's mean: 170 gives 85, the highest possible, while white
  // gives min(127, 0) = 0. Mode 0 has no lit side and uses black.
  const uint8_t dg = bmode == 0 ? 0 : static_cast<uint8_t>(std::min(d / 2, 255 - d));
  const TbeBGRAbytearray D{dg, dg, dg, 0};
  // left, right, bottom, top
  static constexpr bool kLight[6][4] = {{false, false, false, false}, {true, false, false, true},
                                        {false, true, false, true},   {true, false, true, false},
                                        {false, true, true, false},   {true, true, true, true}};
  const TbeBGRAbytearray& left = kLight[bmode][0] ? L : D;
  const TbeBGRAbytearray& right = kLight[bmode][1] ? L : D;
  const TbeBGRAbytearray& bottom = kLight[bmode][2] ? L : D;
  const TbeBGRAbytearray& top = kLight[bmode][3] ? L : D;
  const int32_t W = BMP->Width(), H = BMP->Height(), c = Amount;
  BE_RunRows(*this, a, true, [&](int32_t y, uint8_t* row) {
    for (int32_t x = a.x1; x <= a.x2; ++x) {
      // The bevel is laid out from the borders of the whole bitmap, not of the edit rectangle,
      // which only limits where it is drawn. Everything deeper than c pixels stays untouched.
      if (c < x && x < W - c && c < y && y < H - c) continue;
      // Each ratio falls from the border inwards and reaches 0 at depth c. With W = 100 and c =
      // 10, x = 0 gives fl = 1, x = 5 gives 0.5, and x = 99 gives fr = 0.9. Amount must be
      // positive because c is the divisor.
      const double fl = static_cast<double>(c - x) / c, fr = static_cast<double>(c + x - W) / c;
      const double ft = static_cast<double>(c - y) / c, fb = static_cast<double>(c + y - H) / c;
      double w;
      const TbeBGRAbytearray* col;
      // Each quadrant can meet just two sides. The larger ratio sets the strength, and the
      // corner's diagonal decides which side's colour is used.
      if (x < W / 2 && y < H / 2) {
        w = std::max(fl, ft);
        col = y < x ? &top : &left;
      } else if (x < W / 2) {
        w = std::max(fl, fb);
        col = H - y < x ? &bottom : &left;
      } else if (y < H / 2) {
        w = std::max(fr, ft);
        col = y < W - x ? &top : &right;
      } else {
        w = std::max(fr, fb);
        col = H - y < W - x ? &bottom : &right;
      }
      const int32_t weight = std::clamp(static_cast<int32_t>(std::nearbyint(255 * w)), 0, 255);
      uint8_t* p = row + x * a.bpp;
      const TbeBGRAbytearray r = BlendPixel_Legacy(BE_ReadPixel(p, a.bpp), *col, 255 - weight, blmnormal, 3, 127);
      // Three channels are written, so the fourth byte of a 32-bit pixel survives.
      for (int32_t ch = 0; ch < 3; ++ch) p[ch] = r[static_cast<size_t>(ch)];
    }
  });
}

void Tbitmapeditor::_FilterNegativeVariation1(TBitmap* bitmap, TRect EditRect, TColor color, int32_t amount,
                                              Tbeblendmode blendmode) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  TBitmap A, B;
  BE_CopyBitmapRect(A, *bitmap, EditRect);
  B.Assign(A);
  TBEMask mask;
  mask.LoadfromBMP(&B, false, eqm_None);
  _Negative(&A, WholeOf(A));
  mask.CopyBitmap(&B, &A, 255, blmnormal, false, false);
  uint8_t lo = 0, hi = 0, av = 0;
  Getgrayautohistogramvalues(&B, WholeOf(B), lo, hi, av);
  _grayhistostretch(&B, WholeOf(B), lo, hi);
  _ApplyColor(&B, WholeOf(B), color, 255, blendmode);
  // A was inverted above, so the untouched pixels must be fetched again before they are blended
  // over the coloured result.
  BE_CopyBitmapRect(A, *bitmap, EditRect);
  _Blend(&A, &B, TPoint{0, 0}, WholeOf(B), amount, blmDarker, 127);
  BE_DrawBack(*bitmap, B, a.x1, a.y1);
}

void Tbitmapeditor::_Filter_SplitLight(TBitmap* bitmap, TRect EditRect, int32_t amount_Split, int32_t amount_BuildUp,
                                       int32_t amount_Harsh, int32_t amount_Blend, int32_t amount_Radius,
                                       uint8_t Range_Min, uint8_t /*Range_Max*/) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  int32_t R = static_cast<int32_t>(
      std::nearbyint(amount_Radius / 100.0 * std::min(bitmap->Width(), bitmap->Height())));
  if (R <= 0) R = 1;
  TbeLUT light, dark;
  BE_SplitLightTables(amount_Split, amount_Harsh, light, dark);
  TBitmap G, O;
  BE_CopyBitmapRect(G, *bitmap, EditRect);
  O.Assign(G);
  // Maps 0..100 to 127..255, so 50 gives 191.
  const int32_t blend = amount_Blend * 128 / 100 + 127;
  // The light tones pushed up where the copy lies in Range_Min..255, the dark ones down below it.
  TBEMask mask;
  mask.GetFromBMPToneRange(&O, false, Range_Min, 255, R, false, eqm_None, true);
  for (int32_t i = 0; i < amount_BuildUp; ++i) _ApplyLUT1x1toGray(light, &G, WholeOf(G));
  mask.CopyBitmap(&O, &G, blend, blmnormal, false, false);
  if (Range_Min > 0) {
    // This mask and D both start from O after the light pass, so swapping the two passes would
    // change the result.
    mask.GetFromBMPToneRange(&O, false, 0, Range_Min, R, false, eqm_None, true);
    TBitmap D;
    D.Assign(O);
    for (int32_t i = 0; i < amount_BuildUp; ++i) _ApplyLUT1x1toGray(dark, &D, WholeOf(D));
    mask.CopyBitmap(&O, &D, blend, blmnormal, false, false);
  }
  BE_DrawBack(*bitmap, O, a.x1, a.y1);
}

void Tbitmapeditor::_Filter_Radiance_Glow(TBitmap* bitmap, TRect EditRect, int32_t amount, double Radius,
                                          int32_t contrastAmt, int32_t SaturationAmt, TBE_GlowType glowType) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  // glowType indexes this table directly, so the order must stay in step with TBE_GlowType.
  static constexpr Tbeblendmode kModes[] = {blmhardlight, blmdodge, blmsoftlight, blmBurn, blmmultiply,
                                            blmGlow,      blmStamp, blmFreeze,    blmoverlay, blmDarker};
  TBitmap C;
  BE_CopyBitmapRect(C, *bitmap, EditRect);
  _ImgSrc_AdjustBrightnessContrast2(&C, WholeOf(C), 0, contrastAmt / 100.0, 0.2);
  _ChangeHVS(&C, WholeOf(C), 0, SaturationAmt / 200.0, 0);
  // The blur grows with the picture: 4000 by 3000 adds 7 to Radius.
  GaussianBlurBitmap(C, (bitmap->Width() + bitmap->Height()) / 1000.0 + Radius);
  // Even amount 0 blends at 155; 100 and above reach 255.
  _Blend(&C, bitmap, TPoint{a.x1, a.y1}, EditRect, std::min(255, amount + 155), kModes[glowType], 127);
}
