// The quick fix: from two histogram measurements of the whole picture, a stretch, fill and back
// light, contrast, gamma, levels, cast removal and saturation, applied one after the other.
#include <cmath>

#include "BEEditRows.h"
#include "BEHistogram.h"

namespace {

int32_t RoundI(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// value / max as a share of a step's full scale; a max of 0 is the step's neutral setting.
double Share(const TBEQuickFixRecord_Integer& p) { return p.max == 0 ? 0.0 : static_cast<double>(p.value) / p.max; }
// The inverse of Share: turns a strength on a step's own scale into a position between 0 and max.
// With max 100, a strength of 128 out of 255 is stored as 50, and Share of that times 255 rounds
// back to 128.
int32_t Suggest(double strength, const TBEQuickFixRecord_Integer& p, double fullScale) {
  return RoundI(strength * p.max / fullScale);
}

}  // namespace

// Calls the hook with true here and with false in the destructor, so the cursor is also restored
// when a correction throws.
TbeBusyCursor::TbeBusyCursor(const std::function<void(bool)>& hook) : fHook(hook) {
  if (fHook) fHook(true);
}
TbeBusyCursor::~TbeBusyCursor() {
  if (fHook) fHook(false);
}

// Runs the same steps in both modes. Suggest mode applies the strengths computed from the
// histogram and writes them back into Params; custom mode takes the strengths from Params, while
// the formulas still run because later steps read their results. The picture is measured as a
// whole, but the edits get editrect. An exception leaves the steps already done in the bitmap.
void Tbitmapeditor::_QuickFix_DO(TBitmap* bitmap, TRect editrect, bool bShowComments, bool bCustomValues,
                                 bool bScaleHisto, TBEQuickFixRecord& Params, const TbeProgressEvent& OnPRogress,
                                 const TbeQuickInfoEvent& OnInfoComment) {
  if (!bitmap) return;
  const bool custom = bCustomValues, suggest = !bCustomValues;
  auto comment = [&](const char* text) {
    if (bShowComments && OnInfoComment) OnInfoComment(this, text);
  };
  auto progress = [&](int32_t per) {
    if (OnPRogress) OnPRogress(this, per);
  };
  const double W = bitmap->Width(), H = bitmap->Height();
  const TRect whole = Rect(0, 0, bitmap->Width(), bitmap->Height());
  try {
    // 1. Measure.
    comment("Analyzing picture..");
    TbeHistogram histo;
    histo.GetHistogramAndDatafromBMP(bitmap, whole, false, bScaleHisto);
    // Kept apart because the custom branch overwrites the histogram's limits, while the saturation
    // step needs the measured maxima.
    std::array<int32_t, 3> origMax{};
    for (size_t k = 0; k < 3; ++k) origMax[k] = histo.BGRAGrayMaxEntry()[k];
    // 2. Limits.
    if (custom) {
      histo.SetBGRAGrayMinEntry(Params.param_Stretch_Min);
      histo.SetBGRAGrayMaxEntry(Params.param_Stretch_Max);
    } else {
      // Hands the measured limits to the caller, so that a later custom run can pass them back and
      // stretch from the same range.
      Params.param_Stretch_Min = histo.BGRAGrayMinEntry();
      Params.param_Stretch_Max = histo.BGRAGrayMaxEntry();
    }
    // Copies, since the second measurement below reuses histo. Entries 0 to 2 are blue, green and
    // red, entry 4 is grey.
    const TbeBGRAGraybytearray minE = histo.BGRAGrayMinEntry(), maxE = histo.BGRAGrayMaxEntry();
    const double minGray = minE[4], maxGray = maxE[4];
    const int32_t hiMax = std::max({1, int32_t{maxE[0]}, int32_t{maxE[1]}, int32_t{maxE[2]}});
    const int32_t hiMin = std::min({maxE[0], maxE[1], maxE[2]});
    const int32_t loMin = std::min({minE[0], minE[1], minE[2]});
    const int32_t loMax = std::max({minE[0], minE[1], minE[2]});
    const double DS = histo.BGRAGrayDensityS()[4], DM = histo.BGRAGrayDensityM()[4], DH = histo.BGRAGrayDensityH()[4];
    const double SSR = histo.Ssignificant_shadows_ratio(), HHR = histo.Highest_hilights_ratio();
    const double DMb = histo.BGRAGrayDensityM()[0], DMg = histo.BGRAGrayDensityM()[1], DMr = histo.BGRAGrayDensityM()[2];
    // The spread of the channel limits measures a cast and is 0 when they agree. Minima of 10, 20
    // and 30 give castSh 20 / 31 = 0.65 and castSh2 20 / 127 = 0.16. The + 1 and the 256 keep the
    // divisors above 0.
    const double castSh = static_cast<double>(loMax - loMin) / (loMax + 1);
    const double castHi = static_cast<double>(hiMax - hiMin) / (256 - hiMin);
    const double castSh2 = static_cast<double>(loMax - loMin) / std::max(127, loMax + 1);
    const double castHi2 = static_cast<double>(hiMax - hiMin) / std::max(127, hiMax + 1);
    double kHi = 0.5;
    if (maxE[0] != hiMax) {
      if (maxE[1] == hiMax) kHi = 0.35;
      else if (maxE[2] == hiMax) kHi = 0.4;
    }
    const double shW = std::min(0.5, std::max(0.0, ((1 - SSR) * DS + DM) * 0.22 * (2.05 - maxGray / hiMax)));
    const double midW =
        std::min(0.5, std::max(0.0, (DM - 1.3 * DS) * 0.14 * ((255.0 - loMin) / std::max(1.0, 255 - minGray) + 1)));
    const double hiBal = 0.4 * HHR * DH + 0.1 * (1 - SSR * DS);

    // 3. Histogram stretch.
    const int32_t newMaxGray = std::min(255, RoundI(castHi / 2 * shW * (255 - maxGray) + maxGray));
    // Share by which each channel's upper limit moves to the highest one. At 1 the channels get
    // the same limit and keep their balance; below that each keeps part of its own limit, which
    // takes out some of the cast. A newMaxGray of 255 gives the full 1.
    const double pullHi = std::min(1.0, (castHi / 2 + 1 + DS / 4) * std::max((newMaxGray - 125) / 130.0, kHi));
    const int32_t newMinGray = std::max(0, RoundI((1 - castSh / 2 * midW) * minGray));
    const double pullLo = std::min(1.0, (castSh / 2 + 1 + DH / 4) * std::max((100 - newMinGray) / 100.0, 0.4));
    std::array<int32_t, 3> lo{}, hi{};
    for (size_t k = 0; k < 3; ++k) {
      lo[k] = std::max(0, RoundI((1 - pullLo) * minE[k] + pullLo * loMin));
      hi[k] = std::min(255, RoundI((1 - pullHi) * maxE[k] + pullHi * hiMax));
    }
    if (custom) {
      // Fades the limits towards the full range of 0 to 255. With a = 128, a lower limit of 40
      // becomes 20 and an upper limit of 200 becomes 227.
      const int32_t a = RoundI(Share(Params.param_AutoStretch) * 255);
      for (size_t k = 0; k < 3; ++k) {
        lo[k] = RoundI(lo[k] * a / 255.0);
        hi[k] = RoundI((hi[k] * a + (255 - a) * 255) / 255.0);
      }
    }
    comment("Applying Histogram Stretch..");
    _Colorhistostretch(bitmap, editrect, {IntToByte(lo[0]), IntToByte(lo[1]), IntToByte(lo[2]), 0},
                       {IntToByte(hi[0]), IntToByte(hi[1]), IntToByte(hi[2]), 0});
    if (suggest) Params.param_AutoStretch.value = Params.param_AutoStretch.max;
    progress(20);

    // 4. Second measurement.
    histo.GetHistogramAndDatafromBMP(bitmap, whole, true, bScaleHisto);
    const double SSR2 = histo.Ssignificant_shadows_ratio(), HHR2 = histo.Highest_hilights_ratio();
    const double aS = 0.05 * DS + 0.95 * histo.AverageGrayDensityS();
    const double aM = 0.05 * DM + 0.95 * histo.AverageGrayDensityM();
    const double aH = 0.01 * DH + 0.99 * histo.AverageGrayDensityH();
    // Splits shadows and highlights into two parts each, so deepSh + lightSh is aS and topHi +
    // lowHi is aH.
    const double deepSh = SSR2 * aS, lightSh = aS - deepSh, topHi = HHR2 * aH, lowHi = aH - topHi;
    const double growSh = std::clamp(aS / (DS + 0.001) - 1, 0.0, 1.0);
    const double growHi = std::clamp(aH / (DH + 0.001) - 1, 0.0, 1.0);

    // 5. Fill light and back light.
    double f = std::max(0.0, 9 * deepSh * (4 * midW + 1) * DM /
                                 (6 * aM + 1 + 4 * (1 - HHR2) + 2 * (DH + aH) * (4 * shW + 1)));
    f = f + 0.05 * (1 - std::min(1.0, f));
    f = std::min(1.0, f * std::min((1 - aM) * 8,
                                   std::max(1.0, 8 * (1 - f) * (5 * DS * (3 * hiBal + 1) + 3.2 * midW - 0.6 * shW) /
                                                     (DM + 1))));
    f = std::min(1.0, f * std::min(5.0, std::max(1.0, 10 * (aH - DH) / (1 + f + 0.3 * DM) + 1)));
    f = (1 - 0.4 * castHi) * f;
    double b = std::max(0.0, ((1 - 2 * HHR2) * aH * kHi + DH) / (1 + DS + 0.1 * (f / 5 + aM) + 0.2 * aS));
    b = (1 - (1 - aS) * topHi) * b;
    b = b * std::max(std::min(1.5, aH / (DH + 0.001)), b);
    b = (1 - 3 * shW) * b;
    b = (1 - castSh / 2) * b;
    b = std::min(1.0, b);
    b = std::max(0.0, b * (1 - 5 * DS * castSh2));
    f = std::min(1.0, f);
    if (f < 0.02) f = 0;
    b = std::min(1.0, b);
    if (b < 0.05) b = 0;
    int32_t fill = std::min(255, RoundI(255 * f)), back = std::min(255, RoundI(255 * b));
    // The radius grows with the picture's size. With SSR2 and HHR2 both 1 the divisor is 130, with
    // both 0 it is 60, so for W + H = 3000 and f, b and aM at 0 the radius is 23 or 50.
    const int32_t divisor = std::max(1, RoundI(150 - ((1 - SSR2) * 3.5 * (1 - HHR2) + 1) * 20));
    const int32_t radius =
        std::max(1, RoundI((W + H) * (0.7 * f + 1 + 0.3 * b) * (1 - aM / 2) / divisor));
    if (custom) {
      // Replaces the applied strengths but not f and b, so the radius and the formulas of the
      // later steps still follow the picture.
      fill = RoundI(Share(Params.param_FillLight) * 255);
      back = RoundI(Share(Params.param_BackLight) * 255);
    }
    comment("Applying Fill Light and Back Light..");
    _SmartShadowsHilights(bitmap, editrect, fill, back, radius, ssFlat, true, true, false, true);
    if (suggest) {
      Params.param_FillLight.value = Suggest(fill, Params.param_FillLight, 255);
      Params.param_BackLight.value = Suggest(back, Params.param_BackLight, 255);
    }
    progress(40);

    // 6. Contrast.
    double c = std::max(0.0, (lightSh * DH + 1) * aM - std::max(deepSh, lowHi)) * 0.3 * (1 - hiBal) *
               (1 - 2 * shW - 2.4 * midW);
    c = c + 0.2 * aM * (lightSh * f + topHi * b) - 0.7 * DS * growSh - 0.5 * DH * growHi -
        5 * topHi * lightSh * (1 - DM) + 0.5 * castSh2 * deepSh + 0.5 * castHi2 * lowHi;
    // Keeps c within -0.15 to 0.3, which makes cN run from 0 to 1. Dense midtones narrow the
    // range. On the scale of 125 this is about -19 to 38.
    c = std::max(std::min(c, 0.3 * (1 - 0.75 * DM)), -0.15 * (1 - 0.5 * DM));
    const double cN = (c + 0.15) / 0.45;
    int32_t contrast = RoundI(125 * c);
    if (custom) contrast = RoundI(Share(Params.param_Contrast) * 125);
    comment("Applying Auto Contrast..");
    _UnlinearContrast(bitmap, editrect, contrast, true);
    if (suggest) Params.param_Contrast.value = Suggest(contrast, Params.param_Contrast, 125);
    progress(50);

    // 7. Gamma.
    const double lim = std::max(0.0, 4 * growSh * (0.6 * aS + deepSh + 0.06 * aM) * (2 * topHi + 1) -
                                         2.5 * growHi * (0.7 * DH + 0.3 * aH));
    double g = std::max(std::min(((1 - b) * aH * (1.5 * cN + 1) - 0.6 * aS * (1 - cN)) * aM *
                                     (1 + SSR2 + 3 * midW - 0.7 * shW),
                                 lim),
                        -0.12);
    const double g0 = g, gN = (g0 + 0.12) / (lim + 0.12), neg = std::max(0.0, -g0);
    // A negative estimate is put aside in neg, since the factors above 1 that follow would push it
    // further down; it comes back in below.
    if (g0 < 0) g = 0;
    g = std::min(1.0, g * std::min(5.0, std::max(1.0, (2 - gN) * 5 * (4 * (aS - DS) + 2 * midW - 0.7 * shW) / (1 + aM))));
    {
      const double gp = g;
      // Scales g up but not down: the inner max rules out a loss, and the cap is 5 times gp
      // without fill light and 2.5 times at f = 1.
      g = std::min(std::max(gp, gp * ((1 - gN) * 15 * (aH - DH) * ((1 + cN) * 0.5 * b + 1 - lowHi - lightSh) /
                                          (0.65 * DM + 1) +
                                      1)),
                   (5 - 2.5 * std::sqrt(f)) * gp);
    }
    g = std::min(1.0, std::max(g, g + 3 * (aM + 1 - DM) * (2 - f - b) * (aM - DM)));
    g = g * ((DMg - (DMr + DMb) / 2) * 0.7 + 1);
    g = g * (1 - (1 - cN) * 1.35 * f * (1 - SSR2));
    g = g * (1 - castHi / 2);
    // Brings back the negative estimate and holds g at g0 or above. With g0 = -0.01, lim = 0 and f
    // = 0, gN is 0.917 and a g of 0 ends at -0.0067.
    g = std::max(g - (8 * f + 8) * neg * (1 - gN), g0);
    g = std::max(std::min(g, 0.55), -0.02);
    const double gN2 = (g + 0.02) / 0.57;
    double G = g;
    if (custom) G = Share(Params.param_Gamma) * 0.55;
    comment("Applying Gamma Correction..");
    // The second gamma value falls from 2.2 by 0.85 for each unit of G, so a G of 0.55 gives 1.73.
    // A negative G raises it instead, to 2.22 at -0.02.
    if (G > 0) _ChangeGamma(bitmap, editrect, 2.2f, static_cast<float>((1 - G) * 2.2 + 1.35 * G));
    else _ChangeGamma(bitmap, editrect, 2.2f, static_cast<float>(std::abs(G) + 2.2));
    if (suggest) Params.param_Gamma.value = RoundI(g / 0.55 * Params.param_Gamma.max);
    progress(60);

    // 8. Levels.
    const double t = std::max(0.0, DS + aH - 0.6 * DH);
    int32_t sl = std::clamp(
        RoundI((95 * 0.75 * castSh * (1 + pullLo) +
                95 * 0.7 * (3.5 * f * (1 - DH) + 1) * (0.5 * gN2 * t + 1) * growSh) *
               (1 - hiBal / 5) * (1 - 0.7 * DM - 0.4 * DH) * (1 - cN) * (1 - 2 * midW)),
        0, 95);
    int32_t hl = std::clamp(RoundI((95 * 0.75 * castHi * (1 + pullHi) + 95 * 0.65 * (1 + b) * growHi) *
                                   (1 - hiBal / 4) * (1 - 0.35 * DM - 0.2 * DS) * (1 - cN) * (1 - 1.5 * shW)),
                            0, 95);
    if (suggest) {
      // Closes part of the gap to the full 95 when there are deep shadows. An sl of 19 with deepSh
      // 0.5 and DH 0 gives e = 0.6, so 46 of the remaining 76 are added and sl becomes 65.
      const double e = std::min(1.0, (sl / 95.0 + 1) * deepSh);
      sl = sl + RoundI((95 - sl) * e * (1 - DH));
    } else {
      sl = RoundI(Share(Params.param_Levels_Shadows) * 95);
      hl = RoundI(Share(Params.param_Levels_HighLights) * 95);
    }
    const int32_t lvl = RoundI(0.5 * sl + 0.5 * hl);
    _ChangeShadowsHilights(bitmap, editrect, sl, hl, true);
    if (suggest) {
      Params.param_Levels_Shadows.value = Suggest(sl, Params.param_Levels_Shadows, 95);
      Params.param_Levels_HighLights.value = Suggest(hl, Params.param_Levels_HighLights, 95);
    }
    progress(70);

    // 9. Colour cast.
    comment("Applying Color Cast Removal..");
    {
      TbeBGRAbytearray Sh{128, 128, 128, 0}, Mid{128, 128, 128, 0}, Hi{128, 128, 128, 0};
      GetAutoColorCasts_SMH(80, Sh, Mid, Hi, bitmap, whole);
      std::array<int32_t, 3> avg{};
      for (size_t k = 0; k < 3; ++k) avg[k] = (Sh[k] + Mid[k] + Hi[k]) / 3;
      // The weights add up to 100, so equal channels give offsets of 0. Averages of 120, 130 and
      // 140 give a mean of 129 and, at full strength, offsets of 9, -1 and -11.
      const int32_t mean = (34 * avg[0] + 33 * avg[1] + 33 * avg[2]) / 100;
      const double s = custom ? Share(Params.param_ColorCast) : 1.0;
      _RGBColorBalance(bitmap, editrect,
                       {RoundI((mean - avg[0]) * s), RoundI((mean - avg[1]) * s), RoundI((mean - avg[2]) * s), 0},
                       bmAll);
      if (suggest) Params.param_ColorCast.value = Params.param_ColorCast.max;
    }
    progress(80);

    // 10. Saturation.
    comment("Applying auto Saturation..");
    TbeBGRGrayintarray sat{};
    // Channels whose measured maximum lies above the smallest limit lose saturation. Maxima of
    // 250, 240 and 200 give -12, -10 and 0.
    for (size_t k = 0; k < 3; ++k) sat[k] = std::clamp(RoundI((hiMin - origMax[k]) / 4.0), -30, 0);
    if (custom) {
      for (size_t k = 0; k < 3; ++k) sat[k] += RoundI(Share(Params.param_Saturation) * 20);
    } else {
      int32_t s = 0, globalsat = 0;
      // A failure here is handled on the spot, because the outer handler would end the run with
      // the earlier steps already applied.
      try {
        GetAutoSaturationValues(s, globalsat, bitmap, whole);
      } catch (const std::exception&) {
        s = 0;
        globalsat = 27;
      }
      s = s + RoundI((1 - DS) * 5 - (1 - aM) * (lvl * 30 / 100.0) - 2 * cN - (f + b) * 5);
      s = std::clamp(s, -20, 0);
      // Gives half of the strongest per-channel reduction back to all three channels. With entries
      // of -12, -10 and 0, an s of -4 becomes 2 and the entries end at -10, -8 and 2.
      s = s - std::min({sat[0], sat[1], sat[2]}) / 2;
      for (size_t k = 0; k < 3; ++k) sat[k] += s;
      Params.param_Saturation.value = Suggest(s, Params.param_Saturation, 20);
    }
    _ChangeSaturation_RGB(bitmap, editrect, sat, false);
    progress(100);
  } catch (...) {
    comment("");
    throw;
  }
  comment("");
}

void Tbitmapeditor::_QuickFix_AUTO(TBitmap* bitmap, TRect editrect, bool showcomments, const TbeProgressEvent& OnPRogress,
                                   const TbeQuickInfoEvent& OnInfoComment) {
  TBEQuickFixRecord scratch;
  _QuickFix_DO(bitmap, editrect, showcomments, false, true, scratch, OnPRogress, OnInfoComment);
}

// The max of each setting has to be filled in beforehand, because the suggested values are scaled
// by it; the values and the two stretch limits are outputs.
void Tbitmapeditor::_QuickFix_Suggest_And_Do(TBitmap* bitmap, TRect editrect, bool showcomments,
                                             TBEQuickFixRecord& Params, const TbeProgressEvent& OnPRogress) {
  TbeBusyCursor busy(fOnBusyCursor);
  _QuickFix_DO(bitmap, editrect, showcomments, false, true, Params, OnPRogress, nullptr);
}

// Params has to hold the stretch limits as well as the strengths, because they replace the
// measured ones before the formulas run.
void Tbitmapeditor::_QuickFix_Custom(TBitmap* bitmap, TRect editrect, bool showcomments, TBEQuickFixRecord& Params,
                                     const TbeProgressEvent& OnPRogress, const TbeQuickInfoEvent& OnInfoComment) {
  TbeBusyCursor busy(fOnBusyCursor);
  _QuickFix_DO(bitmap, editrect, showcomments, true, false, Params, OnPRogress, OnInfoComment);
}
