/*
 * Keeps a fixed table of effect pages and runs one page's operation on a bitmap. Previews_PagesOf
 * turns a set of effects into positions in the table, Previews_Defaults yields a page's starting
 * values, and Previews_Apply clamps the given values and branches on the page's effect. Values
 * travel as doubles in the order of the page's parameters, so that order and the v[] indexes in
 * the switch have to change together.
 */
#include "PreviewsLogic.h"

#include <algorithm>
#include <cmath>

#include "imaging/processing/PxFtImage.h"

namespace {

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t I(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

}  // namespace

const std::vector<TPreviewsPage>& Previews_Pages() {
  // Each parameter lists caption, minimum, maximum, default, then optional decimals and choice
  // names. A choice row needs one name per whole value, as Operation has four for 0 to 3. The
  // table is built on the first call, and the returned reference stays valid.
  static const std::vector<TPreviewsPage> pages = {
      {peContrast, "Contrast", {{"Contrast", -100, 100, 0}}},
      {peHSV, "HSV", {{"Hue", -180, 180, 0}, {"Saturation", -100, 100, 0}, {"Value", -100, 100, 0}}},
      {peHSL, "HSL", {{"Hue", -180, 180, 0}, {"Saturation", -100, 100, 0}, {"Luminosity", -100, 100, 0}}},
      {peRGB, "RGB", {{"Red", -255, 255, 0}, {"Green", -255, 255, 0}, {"Blue", -255, 255, 0}}},
      {peUserFilt, "User Filter", {}},
      {peEqualize, "Equalize", {}},
      {peBumpMap,
       "Bump Map",
       {{"Light X (%)", 0, 100, 50}, {"Light Y (%)", 0, 100, 50}, {"Spread", 1, 1000, 200}, {"Original (%)", 0, 100, 50}}},
      {peLens, "Lens", {{"Width (%)", 1, 100, 60}, {"Height (%)", 1, 100, 60}, {"Refraction", 1, 10, 1.8, 2}}},
      {peWave, "Wave", {{"Amplitude", 0, 100, 10}, {"Wavelength", 1, 300, 40}, {"Phase", 0, 359, 0}, {"Reflective", 0, 1, 1, 0, {"No", "Yes"}}}},
      {peMorph, "Morphing", {{"Operation", 0, 3, 0, 0, {"Maximum", "Minimum", "Opening", "Closing"}}, {"Window", 1, 10, 1}}},
      {peRotate, "Rotate", {{"Angle", -180, 180, 0, 1}}},
      {peFFT, "FFT", {{"Filter", 0, 1, 1, 0, {"High Pass", "Low Pass"}}, {"Radius (%)", 0, 100, 10}}},
      {peGamma, "Gamma", {{"Gamma", 0.1, 5, 1, 2}}},
      {peSharpen, "Sharpen", {{"Intensity", 0, 100, 10}, {"Neighbourhood", 1, 10, 4}}},
  };
  return pages;
}

std::vector<int32_t> Previews_PagesOf(TPreviewEffects Effects) {
  std::vector<int32_t> r;
  const auto& pages = Previews_Pages();
  // Effects is a bit set in which each effect's enum value is its bit number.
  const bool all = (Effects & (1u << peAll)) != 0;
  for (size_t i = 0; i < pages.size(); ++i)
    if (all || (Effects & (1u << pages[i].Effect))) r.push_back(static_cast<int32_t>(i));
  return r;
}

std::vector<double> Previews_Defaults(const TPreviewsPage& Page) {
  std::vector<double> v;
  for (const TPreviewsParam& p : Page.Params) v.push_back(p.Default);
  return v;
}

void Previews_Apply(const TPreviewsPage& Page, const std::vector<double>& Values, const TGraphFilter& UserFilter,
                    TPxBitmap& Bitmap, TColor Background) {
  std::vector<double> v = Values;
  // Missing values become 0 and are then clamped, so they do not take the default: a missing Gamma
  // ends up as 0.1, not 1. Surplus values are dropped.
  v.resize(Page.Params.size());
  for (size_t i = 0; i < v.size(); ++i) v[i] = std::clamp(v[i], Page.Params[i].Min, Page.Params[i].Max);
  TPixoProc proc(nullptr);
  proc.SetAttachedPxBitmap(&Bitmap);
  proc.SetBackground(Background);
  const int32_t w = Bitmap.Width(), h = Bitmap.Height();
  switch (Page.Effect) {
    case peContrast: proc.Contrast(v[0]); break;
    case peHSV: proc.HSVvar(I(v[0]), I(v[1]), I(v[2])); break;
    case peHSL: proc.HSLvar(I(v[0]), I(v[1]), I(v[2])); break;
    case peRGB: proc.IntensityRGBAll(I(v[0]), I(v[1]), I(v[2])); break;
    case peUserFilt: proc.ApplyFilter(UserFilter); break;
    case peEqualize: proc.HistAutoEqualize(); break;
    case peBumpMap:
      // Percentages become pixels: Light X 25 on a picture 800 wide gives 200. The one Spread
      // value is passed for two arguments.
      proc.BumpMapping(I(w * v[0] / 100), I(h * v[1] / 100), I(v[2]), I(v[2]), I(v[3]), TRGB{255, 255, 255});
      break;
    case peLens: {
      // The lower bound of 1 matters for small pictures: 1 % of 30 pixels rounds to 0.
      const int32_t lw = std::max(1, I(w * v[0] / 100)), lh = std::max(1, I(h * v[1] / 100));
      proc.Lens(w / 2, h / 2, lw, lh, v[2]);
      break;
    }
    case peWave: proc.Wave(I(v[0]), I(v[1]), I(v[2]), v[3] >= 0.5); break;
    case peMorph:
      switch (I(v[0])) {
        case 0: proc.Maximum(I(v[1])); break;
        case 1: proc.Minimum(I(v[1])); break;
        case 2: proc.Opening(I(v[1])); break;
        // The value was clamped to 0 to 3, so only 3, "Closing", arrives here.
        default: proc.Closing(I(v[1])); break;
      }
      break;
    case peRotate:
      // A zero angle leaves the bitmap untouched instead of resampling it.
      if (v[0] != 0) proc.Rotate(v[0], true, pxrBilinear, Background);
      break;
    case peFFT: {
      std::unique_ptr<TPxFtImage> ft = proc.FTCreateImage(pxitRGB, -1, -1);
      if (!ft) break;
      // The radius is a percentage of half the transform's width: width 512 at 10 % gives 25.6,
      // rounded to 26.
      const int32_t r = I(ft->ComplexWidth() / 2.0 * v[1] / 100);
      if (I(v[0]) == 0)
        ft->HiPass(r);
      else
        ft->LoPass(r);
      // The filters change only the transform; this step brings the result back to the picture.
      proc.FTConvertFrom(ft.get());
      break;
    }
    case peGamma: proc.GammaCorrect(v[0], PxAllChannels); break;
    case peSharpen: proc.Sharpen(I(v[0]), I(v[1])); break;
    default: break;
  }
}
