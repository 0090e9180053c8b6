/*
 * Describes the picture corrections a user can pick and runs the picked one on an area of a
 * bitmap. The free functions turn a list row into a kind and a kind into its slider set, and work
 * out temperature colours and zone sizes. The engine is given a kind with SetKind and slider
 * positions in Controls. Process then scales the zone size, lets Step hand the area to the pixel
 * routines, and finishes with an optional histogram stretch. Between runs the engine keeps
 * per-channel slider values, tone maps and a contrast mask, which SetKind clears.
 */
#include "CorrectionKinds.h"

#include <algorithm>
#include <cmath>

#include "FilterPipeline.h"
#include "effects/bitmapeditor/BEHistogram.h"
#include "effects/bitmapeditor/BEMask.h"
#include "effects/bitmapeditor/BEToneMaps.h"
#include "effects/curves/QelComps_RGBCurves.h"
#include "effects/pixlib.h"
#include "imaging/processing/PixoProc.h"

namespace {

// nearbyint follows the current rounding mode, by default halves to the even neighbour: 2.5 gives
// 2 and 3.5 gives 4.
int32_t Round(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Row order is what the index functions below work on. Headings are ordinary rows with picture -1
// and kind ck_none, so picking one selects no correction.
constexpr TCorrectionListEntry kList[Corrections_ListCount] = {
    {"               <<  EXPOSURE  CORRECTION>>               ", -1, ck_none},
    {"Brightness / Contrast ", 4, ck_ExposureContrast},
    {"Gamma & Levels ", 1, ck_HistoLevels},
    {"Levels Fine-tuning ", 0, ck_GammaLevels},
    {"Set White - Gray - Black Points", 22, ck_WhiteBlackPoints},
    {"Shadows - Midlights - Hilights ", 2, ck_SMH},
    {"Decontrast", 21, ck_Decontrast_Negative_Overlay},
    {"DeHaze", 29, ck_DeHaze},
    {"Dynamic Range Recovery", 18, ck_DynamicRange},
    {"Smart Flash/ Reduce Highlights", 17, ck_SmartFlash},
    {"Fill Light/ Back Light /Contrast", 15, ck_Fill_BackLight},
    {"Midtones Compression", 20, ck_MidtonesCompress},
    {"Curves ", 5, ck_Curves},
    {"Curves Dynamizer", 23, ck_Dynamizer},
    {"Curves with Light Zones", 24, ck_Dynamizer_Discrete},
    {"               << COLOR CORRECTION>>               ", -1, ck_none},
    {"White Balance / Temperature", 10, ck_Temperature},
    {"White Balance / Multipliers", 25, ck_WB_Coefs},
    {"Calibrate Color / Remove Cast", 11, ck_Calibrate},
    {"Replace Color", 12, ck_ReplaceColor},
    {"Channels", 19, ck_RGBChannels},
    {"Color Balance - RGB ", 6, ck_RGB},
    {"Color Balance - CMY ", 7, ck_CMY},
    {"Hue / Saturation ", 9, ck_hls},
    {"Saturation RGB ", 8, ck_saturation_RGB},
    {"Saturation LAB", 28, ck_saturation_LAB},
    {"               << COLOR - OTHER>>               ", -1, ck_none},
    {"Convert to Grayscale", 13, ck_Grayscale},
    {"Invert Colors", 14, ck_Invert},
    {"Optimize Palette", 26, ck_Palette},
};

using S = TCorrectionSlider;
// Fills a slider slot that the kind doesn't use. The slots are positional, since Step reads S[0]
// to S[3] by number, so an unused one in the middle still has to be filled.
constexpr S kNo{};
// The numbers are lowest, highest and starting position. It sits in the fourth slot because
// Process takes S[3] for the zone size.
constexpr S kZone{"- Zone Size +", 0, 100, 5};

TCorrectionKindSpec Spec(std::array<S, 4> s) {
  TCorrectionKindSpec k;
  k.Sliders = s;
  return k;
}

// Indexed by the kind's own value, so a kind added after ck_Palette needs a larger array here and
// in Corrections_KindSpec, along with a new upper bound there. Ranges and starting positions have
// to agree with the scaling in Step.
std::array<TCorrectionKindSpec, 29> BuildSpecs() {
  std::array<TCorrectionKindSpec, 29> t{};
  t[ck_Dynamizer] = Spec({kNo, kNo, kNo, S{"- Zone Size +", 1, 100, 5}});
  t[ck_Dynamizer].Curves = true;
  // The light zone count is in the first slot and reaches GetToneMapDiscrete unscaled, unlike the
  // zone size of ck_Dynamizer in the fourth.
  t[ck_Dynamizer_Discrete] = Spec({S{"- Light Zones +", 8, 24, 8}, kNo, kNo, kNo});
  t[ck_Dynamizer_Discrete].Curves = true;
  t[ck_WhiteBlackPoints] = Spec({S{"- Black Point +", 0, 100, 100}, S{"- Gray Point +", 0, 100, 100},
                                 S{"- White Point +", 0, 100, 100}, kNo});
  t[ck_WhiteBlackPoints].WhiteBlackPoints = true;
  t[ck_Decontrast_Negative_Overlay] = Spec({S{"- Amount +", 0, 255, 0}, kNo, kNo, kNo});
  t[ck_Decontrast_Negative_Overlay].OptionCaption = "Only Midtones";
  t[ck_DeHaze] = Spec({S{"- Amount +", 0, 255, 0}, kNo, kNo, kNo});
  t[ck_DynamicRange] = Spec({S{"- Dynamic Range Recovery +", 0, 255, 0}, S{"- Brightness +", -255, 255, 0},
                             S{"- Contrast +", 0, 100, 0}, kZone});
  t[ck_SmartFlash] = Spec({S{"- Base Flash +", 0, 255, 0}, S{"- Extra Flash +", 0, 255, 0},
                           S{"- Reduce Highlights +", 0, 255, 0}, kZone});
  t[ck_MidtonesCompress] = Spec({S{"- Midtones Compression", 0, 255, 0}, kNo, kNo, kZone});
  t[ck_Fill_BackLight] = Spec({S{"- Fill Light +", 0, 255, 0}, S{"- Back Light +", 0, 255, 0},
                               S{"- Contrast +", -100, 100, 0}, kZone});
  t[ck_GammaLevels] = Spec({S{"- Gamma Correction +", -100, 100, 0}, S{"- Shadows Level +", 0, 255, 0},
                            S{"- Highlights Level +", 0, 255, 0}, kNo});
  t[ck_GammaLevels].GammaChannel = true;
  // Starting at 0, 0 and 255 matches what Step treats as no change: gamma 0 and a range of 0 to
  // 255.
  t[ck_HistoLevels] = Spec({S{"- Gamma Correction +", -100, 100, 0}, S{"- Min. value  +", 0, 255, 0},
                            S{"- Max. value +", 0, 255, 255}, kNo});
  t[ck_HistoLevels].HistoLevels = true;
  t[ck_SMH] = Spec({S{"- Shadows +", -100, 100, 0}, S{"- Midlights +", -100, 100, 0}, S{"- Highlights +", -100, 100, 0},
                    kNo});
  // The fourth slider here is a softness and not a zone size. Step reads it straight from S[3],
  // and Corrections_ZoneSize leaves it unscaled for this kind.
  t[ck_ExposureContrast] = Spec({S{"- Brightness +", -255, 255, 0}, S{"- Levels Contrast +", -255, 255, 0},
                                 S{"- Dynamic Contrast +", -255, 255, 0}, S{"- Contrast Softness +", 0, 100, 0}});
  t[ck_Curves] = Spec({kNo, kNo, kNo, kNo});
  t[ck_Curves].Curves = true;
  t[ck_Curves].CurvesToolbar = true;
  t[ck_Curves].HistogramPreview = false;
  t[ck_none] = Spec({kNo, kNo, kNo, kNo});
  t[ck_RGBChannels] = Spec({S{"- Red Channel +", -128, 128, 0}, S{"- Green Channel +", -128, 128, 0},
                            S{"- Blue Channel +", -128, 128, 0}, kNo});
  t[ck_RGBChannels].OptionCaption = "Preserve Luminance";
  t[ck_RGB] = Spec({S{"- Red +", -128, 128, 0}, S{"- Green +", -128, 128, 0}, S{"- Blue +", -128, 128, 0}, kNo});
  t[ck_RGB].ToneRange = true;
  t[ck_CMY] = Spec({S{"- Cyan +", -128, 128, 0}, S{"- Magenta +", -128, 128, 0}, S{"- Yellow +", -128, 128, 0}, kNo});
  t[ck_CMY].ToneRange = true;
  t[ck_saturation_RGB] = Spec({S{"- Red saturation +", -100, 255, 0}, S{"- Green saturation +", -100, 255, 0},
                               S{"- Blue saturation +", -100, 255, 0}, kNo});
  t[ck_saturation_RGB].OptionCaption = "Vivacity";
  t[ck_saturation_RGB].Linked = true;
  t[ck_saturation_LAB] = Spec({S{"- A Saturation +", -100, 100, 0}, S{"- B Saturation +", -100, 100, 0}, kNo, kNo});
  t[ck_saturation_LAB].OptionCaption = "Vivacity";
  t[ck_saturation_LAB].Linked = true;
  t[ck_hls] = Spec({S{"-   Hue   +", -180, 180, 0}, S{"- Luminosity +", -100, 100, 0}, S{"- Saturation +", -100, 100, 0},
                    kNo});
  t[ck_hls].ColorSpace = true;
  t[ck_Temperature] = Spec({S{"Cooler    <- Temperature ->    Warmer", -100, 100, 0},
                            S{"Purple    <- Tint ->    Green", -50, 50, 0}, kNo, kNo});
  // Step divides by 100, so the starting position of 100 is a factor of 1.0 and the top of 150 is
  // 1.5.
  t[ck_WB_Coefs] = Spec({S{"- Red Multiplier +", 0, 150, 100}, S{"- Green Multiplier +", 0, 150, 100},
                         S{"- Blue Multiplier +", 0, 150, 100}, kNo});
  t[ck_WB_Coefs].OptionCaption = "Preserve Luminance";
  t[ck_Calibrate] = Spec({kNo, kNo, kNo, kNo});
  t[ck_Calibrate].ReplaceColors = true;
  t[ck_Calibrate].CalibrateOptions = true;
  t[ck_ReplaceColor] = Spec({S{"- Tolerance +", 0, 100, 0}, kNo, kNo, kNo});
  t[ck_ReplaceColor].ReplaceColors = true;
  t[ck_Grayscale] = Spec({S{"- Red Weight +", 0, 100, 30}, S{"- Green Weight +", 0, 100, 60},
                          S{"- Blue Weight +", 0, 100, 10}, kNo});
  t[ck_Invert] = Spec({kNo, kNo, kNo, kNo});
  t[ck_Palette] = Spec({S{"- Number of Colors +", 4, 1000, 4}, kNo, kNo, kNo});
  return t;
}

// The top row of the strip at the design's telling positions; between them a straight ramp.
struct TStripKey {
  int32_t X;
  uint8_t R, G, B;
};
// X has to rise from key to key, because the lookup takes the first pair whose right end reaches
// the position. The key at 96 is the neutral colour that the temperature functions measure from,
// so moving it means changing the 96 in both of them.
constexpr TStripKey kStrip[] = {{0, 121, 159, 255},  {32, 140, 171, 243}, {64, 166, 183, 221}, {96, 195, 192, 194},
                                {128, 215, 195, 173}, {160, 232, 195, 153}, {192, 249, 194, 132}, {224, 255, 190, 109},
                                {256, 255, 185, 85},  {288, 255, 177, 58},  {320, 255, 168, 34},  {352, 255, 157, 5},
                                {384, 255, 144, 0},   {416, 255, 128, 0},   {448, 255, 111, 0},   {480, 255, 91, 0},
                                {508, 255, 71, 0}};

// Turns an area whose right and bottom edges lie outside it into one whose edges are its last
// pixels: 0, 0, 10, 10 becomes 0, 0, 9, 9. The Tbitmapeditor calls in Step get this form, while
// the Tmypix calls get the edges of R unchanged.
TRect Inclusive(const TRect& R) { return TRect{R.Left, R.Top, R.Right - 1, R.Bottom - 1}; }

}  // namespace

std::span<const TCorrectionListEntry> Corrections_List() { return kList; }

// Joins text and picture number with a bar, so the Curves row gives "Curves |5", its trailing
// blank kept. An index outside the list gives an empty string.
std::string Corrections_ListItem(int32_t Index) {
  if (Index < 0 || Index >= Corrections_ListCount) return {};
  return std::string(kList[Index].Text) + "|" + std::to_string(kList[Index].Pic);
}

// Finds the first match, so ck_none gives row 0, the first heading. A kind without a row, such as
// ck_Temperature_exact, gives Corrections_ListCount, which is one past the last row and which
// Corrections_KindAt turns into ck_none.
int32_t Corrections_ListIndexOf(TZarvoCorrectionKind Kind) {
  for (int32_t i = 0; i < Corrections_ListCount; ++i)
    if (kList[i].Kind == Kind) return i;
  return Corrections_ListCount;
}

TZarvoCorrectionKind Corrections_KindAt(int32_t Index) {
  return Index >= 0 && Index < Corrections_ListCount ? kList[Index].Kind : ck_none;
}

// The table is built on the first call and lives until the program ends, so the pointer may be
// kept. Callers have to check for null: ck_Temperature_exact can be run by Step but has no sliders
// described here.
const TCorrectionKindSpec* Corrections_KindSpec(TZarvoCorrectionKind Kind) {
  static const std::array<TCorrectionKindSpec, 29> specs = BuildSpecs();
  if (Kind == ck_Temperature_exact || Kind > ck_Palette) return nullptr;
  return &specs[Kind];
}

TColor Corrections_TemperatureStrip(int32_t X) {
  // Positions off either end take the colour of the nearest end.
  X = std::clamp(X, 0, Corrections_TemperatureStripWidth - 1);
  for (size_t i = 0; i + 1 < std::size(kStrip); ++i) {
    const TStripKey& a = kStrip[i];
    const TStripKey& b = kStrip[i + 1];
    // Stops at the first pair whose right end reaches X. A position exactly on a key is handled by
    // the pair to its left with t at 1, which gives the key's own colour.
    if (X > b.X) continue;
    const double t = double(X - a.X) / double(b.X - a.X);
    // At X = 112, halfway from 96 to 128, red goes from 195 to 205, green from 192 to 193.5,
    // rounded to 194, and blue from 194 to 183.5, rounded to 184.
    auto mix = [t](uint8_t p, uint8_t q) { return static_cast<uint8_t>(Round(p + (q - p) * t)); };
    return RGB(mix(a.R, b.R), mix(a.G, b.G), mix(a.B, b.B));
  }
  // Reached for positions beyond the last key, which keep that key's colour.
  return RGB(255, 71, 0);
}

// Gives factors in blue, green, red order with 1.0 in the fourth place. With S1 at -100 and S2 at
// 0 the target is the strip's first colour 121, 159, 255, so blue gets 255/194 = 1.31, green
// 159/192 = 0.83 and red 121/195 = 0.62.
TbeBGRADoublearray Corrections_TemperatureCoefs(int32_t S1, int32_t S2) {
  // The strip's neutral colour is a faintly tinted grey: dividing by its mean would tint every
  // picture at the neutral setting, dividing channel by channel leaves it as it is.
  const TColor n = Corrections_TemperatureStrip(96);
  const TColor t = Corrections_TemperatureTarget(S1, S2);
  // A zero divisor leaves the channel unchanged instead of giving an infinite factor.
  const auto ratio = [](uint8_t a, uint8_t b) { return b == 0 ? 1.0 : double(a) / b; };
  return TbeBGRADoublearray{ratio(GetBValue(t), GetBValue(n)), ratio(GetGValue(t), GetGValue(n)),
                            ratio(GetRValue(t), GetRValue(n)), 1.0};
}

// Picks the strip colour for the temperature S1, then turns its hue by the tint S2.
TColor Corrections_TemperatureTarget(int32_t S1, int32_t S2) {
  const int32_t last = Corrections_TemperatureStripWidth - 1;
  const double t = std::abs(S1) / 100.0;
  // The two halves of the slider cover unequal parts of the strip: negative values run from 96
  // down to 0, positive ones from 96 up to the last position. So -50 lands on 48 and 0 on 96, the
  // neutral key.
  const int32_t pos = S1 > 0 ? Round(last * t + (1 - t) * 96) : Round((1 - t) * 96);
  TColor c = Corrections_TemperatureStrip(pos);
  if (S2 != 0) {
    // Orange reaches green by raising the hue, blue by lowering it. Turning the sign on the cool
    // side makes a positive tint lean towards green at both ends of the strip.
    const int32_t d = S1 < 0 ? -S2 : S2;
    uint8_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    BE_ShiftPixelHSL(r, g, b, static_cast<float>(d), 0.0f, 0.0f);
    c = RGB(r, g, b);
  }
  return c;
}

// Makes the zone follow the picture's size and the zoom, so that a zoomed preview uses zones in
// proportion to those of the full picture. At zoom 1, a 1200 by 800 layer with S4 = 5 gives 2000 *
// 5 / 3000 = 3.3, rounded to 3. The lower bound of 1 keeps small pictures and a slider at 0 from
// giving a zone of 0.
int32_t Corrections_ZoneSize(TZarvoCorrectionKind Kind, int32_t S4, double Zoom, int32_t W, int32_t H) {
  switch (Kind) {
    case ck_Dynamizer:
    case ck_DynamicRange:
    case ck_SmartFlash:
    case ck_MidtonesCompress:
    case ck_Fill_BackLight: return std::max(1, Round(Zoom * (W + H) * S4 / 3000.0));
    default: return S4;
  }
}

TCorrectionEngine::TCorrectionEngine() : fBE(std::make_unique<Tbitmapeditor>()) {}
// Defined here, where the editor and mask types are complete, because deleting them through
// unique_ptr needs that.
TCorrectionEngine::~TCorrectionEngine() = default;

// Starts the kind from cleared stores and drops the mask and tone maps, even if the same kind is
// set again. Controls isn't touched, so the caller has to set the sliders for the new kind.
void TCorrectionEngine::SetKind(TZarvoCorrectionKind Kind) {
  fKind = Kind;
  fHistoLevels_rcd = {};
  fBalance = {};
  Gamma_Amounts = {};
  LEvels_Amounts_Sh = {};
  Levels_Amounts_Hi = {};
  fEditingMask.reset();
  InvalidateCaches();
}

// Clears just the stores the current kind uses. Controls.S keeps its values, and the next Step
// would write them back into the selected channel, so the sliders have to be reloaded from
// StoredSliders first.
void TCorrectionEngine::ResetStores() {
  switch (fKind) {
    case ck_GammaLevels:
      Gamma_Amounts = {};
      LEvels_Amounts_Sh = {};
      Levels_Amounts_Hi = {};
      break;
    case ck_HistoLevels: fHistoLevels_rcd = {}; break;
    case ck_RGB:
    case ck_CMY: fBalance = {}; break;
    default: break;
  }
}

// Marks the tone maps as stale but keeps their bitmaps for reuse. The contrast mask isn't covered;
// it is dropped separately by resetting fEditingMask.
void TCorrectionEngine::InvalidateCaches() {
  fToneMap.Valid = false;
  fToneMap.zoneSize = 0;
  fToneMap_Discrete.Valid = false;
  fToneMap_Discrete.ZonesCount = 0;
}

namespace {
// ComboBox_SlidersOption1 / ComboBox_HistoLevels index ("Master", "Red", "Green", "Blue") to the
// blue, green, red, grey order of the amount arrays.
int32_t ChannelSlot(int32_t Index) { return 3 - Index; }
}  // namespace

// The reading side of StoreSliders: after the user switches channel or tone range, it gives the
// three positions kept for the new choice. An empty result means that the kind keeps nothing or
// that the index is outside 0 to 3.
std::optional<std::array<int32_t, 3>> TCorrectionEngine::StoredSliders() const {
  const TCorrectionControls& c = Controls;
  switch (fKind) {
    case ck_GammaLevels: {
      if (c.GammaChannel < 0 || c.GammaChannel > 3) return std::nullopt;
      const int32_t k = ChannelSlot(c.GammaChannel);
      return std::array<int32_t, 3>{Gamma_Amounts[k], LEvels_Amounts_Sh[k], Levels_Amounts_Hi[k]};
    }
    case ck_HistoLevels: {
      const THistogramLevels_Rcd& h = fHistoLevels_rcd;
      switch (c.HistoChannel) {
        case 0: return std::array<int32_t, 3>{h.gammaGray, h.minGray, h.MaxGray};
        case 1: return std::array<int32_t, 3>{h.gammaRed, h.minRed, h.MaxRed};
        case 2: return std::array<int32_t, 3>{h.gammaGreen, h.MinGreen, h.MaxGreen};
        case 3: return std::array<int32_t, 3>{h.GammaBlue, h.MinBlue, h.MaxBlue};
        default: return std::nullopt;
      }
    }
    case ck_RGB:
    case ck_CMY:
      if (c.ToneRange < 0 || c.ToneRange > 3) return std::nullopt;
      return fBalance[c.ToneRange];
    default: return std::nullopt;
  }
}

// Writes the sliders into the selected channel or tone range and leaves the others as they were.
// Step calls it before reading the stores, so that the latest slider move counts together with
// what was set for the other channels. An index out of range stores nothing.
void TCorrectionEngine::StoreSliders() {
  const TCorrectionControls& c = Controls;
  const auto& s = c.S;
  // The level limits are kept within a byte's range: -5 is stored as 0 and 300 as 255. The gamma
  // amounts are stored as they come.
  auto b8 = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  switch (fKind) {
    case ck_GammaLevels:
      if (c.GammaChannel < 0 || c.GammaChannel > 3) return;
      Gamma_Amounts[ChannelSlot(c.GammaChannel)] = s[0];
      LEvels_Amounts_Sh[ChannelSlot(c.GammaChannel)] = s[1];
      Levels_Amounts_Hi[ChannelSlot(c.GammaChannel)] = s[2];
      return;
    case ck_HistoLevels: {
      THistogramLevels_Rcd& h = fHistoLevels_rcd;
      switch (c.HistoChannel) {
        case 0: h.gammaGray = s[0], h.minGray = b8(s[1]), h.MaxGray = b8(s[2]); break;
        case 1: h.gammaRed = s[0], h.minRed = b8(s[1]), h.MaxRed = b8(s[2]); break;
        case 2: h.gammaGreen = s[0], h.MinGreen = b8(s[1]), h.MaxGreen = b8(s[2]); break;
        case 3: h.GammaBlue = s[0], h.MinBlue = b8(s[1]), h.MaxBlue = b8(s[2]); break;
        default: break;
      }
      return;
    }
    case ck_RGB:
    case ck_CMY:
      if (c.ToneRange >= 0 && c.ToneRange <= 3) fBalance[c.ToneRange] = {s[0], s[1], s[2]};
      return;
    default: return;
  }
}

// Fills Dest with the tone map of Picture, from the kept copy if zone size and dimensions match.
// The pixels aren't compared, so a changed picture of the same size needs InvalidateCaches first.
void TCorrectionEngine::GetToneMap(const TBitmap& Picture, int32_t Z, bool IsSample, TBitmap& Dest) {
  // The kept map is of the picture it was made for: another size (the fitted preview, another
  // part) needs its own.
  if (!IsSample && fToneMap.Valid && fToneMap.PXBMP && fToneMap.zoneSize == Z &&
      fToneMap.W == Picture.Width() && fToneMap.H == Picture.Height()) {
    Dest.Assign(*fToneMap.PXBMP);
    return;
  }
  BE_GetToneMap(&Picture, Dest, Z, 100, false, true);
  ++fToneMapsComputed;
  // A sample's map is neither read from the cache nor put into it, so drawing a sample can't push
  // out the map of the picture.
  if (IsSample) return;
  if (!fToneMap.PXBMP) fToneMap.PXBMP = std::make_unique<TBitmap>();
  fToneMap.PXBMP->Assign(Dest);
  fToneMap.Valid = true;
  fToneMap.zoneSize = Z;
  fToneMap.W = Picture.Width();
  fToneMap.H = Picture.Height();
}

// Works as GetToneMap does, with a separate cache matched by the number of zones instead of the
// zone size.
void TCorrectionEngine::GetToneMapDiscrete(const TBitmap& Picture, int32_t N, bool IsSample, TBitmap& Dest) {
  if (!IsSample && fToneMap_Discrete.Valid && fToneMap_Discrete.PXBMP && fToneMap_Discrete.ZonesCount == N &&
      fToneMap_Discrete.W == Picture.Width() && fToneMap_Discrete.H == Picture.Height()) {
    Dest.Assign(*fToneMap_Discrete.PXBMP);
    return;
  }
  BE_GetToneMap_DiscreteZones(&Picture, Dest, N, false);
  ++fToneMapsComputed;
  if (IsSample) return;
  if (!fToneMap_Discrete.PXBMP) fToneMap_Discrete.PXBMP = std::make_unique<TBitmap>();
  fToneMap_Discrete.PXBMP->Assign(Dest);
  fToneMap_Discrete.Valid = true;
  fToneMap_Discrete.ZonesCount = N;
  fToneMap_Discrete.W = Picture.Width();
  fToneMap_Discrete.H = Picture.Height();
}

// Tells how much of the surroundings a result depends on: 0 if a pixel can be worked out alone,
// FilterReach_Whole if the area has to be processed in one piece. It depends on the controls too:
// ck_ExposureContrast gives 0 until its dynamic contrast leaves 0. Kinds not named in the switch
// get the whole area, so a new per-pixel kind has to be added to the first group to gain anything.
int32_t TCorrectionEngine::Reach() const {
  const TCorrectionControls& c = Controls;
  const TCorrectionKindSpec* spec = Corrections_KindSpec(fKind);
  // The stretch measures the histogram sample when there is one, else the area.
  if (c.AutoStretch && spec && !spec->HistoLevels && !Sample) return FilterReach_Whole;
  switch (fKind) {
    // Curves, levels, balances and blends of each pixel with fixed colours.
    case ck_WhiteBlackPoints: case ck_GammaLevels: case ck_HistoLevels: case ck_SMH: case ck_Curves: case ck_none:
    case ck_RGBChannels: case ck_RGB: case ck_CMY: case ck_saturation_RGB: case ck_saturation_LAB: case ck_hls:
    case ck_Temperature_exact: case ck_Temperature: case ck_WB_Coefs: case ck_Calibrate: case ck_ReplaceColor:
    case ck_Grayscale: case ck_Invert:
      return 0;
    // The haze taken off each pixel by its own saturation.
    case ck_DeHaze: return 0;
    // The midtones mask of the overlay is blurred over the area.
    case ck_Decontrast_Negative_Overlay: return c.Option ? FilterReach_Whole : 0;
    // The smart contrast's mask is taken of the area.
    case ck_ExposureContrast: return c.S[2] != 0 ? FilterReach_Whole : 0;
    // Tone maps and masks from tiles laid from the area's corner, blurs as wide as the area, and
    // histograms of the area (light zones, dynamic range, smart flash, midtones, fill light).
    default: return FilterReach_Whole;
  }
}

// Corrects the area R in place; an empty or reversed area leaves the bitmap and the caches alone.
void TCorrectionEngine::Process(TBitmap& Bitmap, const TRect& R, double Zoom, bool IsSample, bool Apply) {
  if (R.Right <= R.Left || R.Bottom <= R.Top) return;
  // The final run drops the mask and maps left from previews, so that they are made again from the
  // bitmap given here.
  if (Apply) {
    fEditingMask.reset();
    InvalidateCaches();
  }
  // Uses the layer's size and not that of R, so that the zone stays the same whichever part is
  // processed.
  const int32_t z = Corrections_ZoneSize(fKind, Controls.S[3], Zoom, LayerW, LayerH);
  Step(Bitmap, R, z, IsSample, Apply);
  const TCorrectionKindSpec* spec = Corrections_KindSpec(fKind);
  // Runs on what Step left, and also when Step returned early because there was nothing to change;
  // with ck_none the stretch is the whole correction. ck_HistoLevels is left out, as are kinds
  // without a spec.
  if (Controls.AutoStretch && spec && !spec->HistoLevels) {
    // The setting is scaled to four fifths: 100 gives 80 and 50 gives 40.
    const int32_t amount = Round(Controls.AutoStretchAmount * 80 / 100.0);
    Tmypix pix;
    if (Controls.AutoStretchMode == 1)
      pix.autohistostretch(Bitmap, R.Left, R.Top, R.Right, R.Bottom, amount, Sample != nullptr, Sample);
    else
      pix.autohistostretchgray(Bitmap, R.Left, R.Top, R.Right, R.Bottom, amount, Sample != nullptr, Sample);
  }
}

// Sends the area to the routine for the current kind, converting slider positions to the units it
// takes. Kinds whose routine works on a whole bitmap copy the area out, change the copy and draw
// it back at the corner of R.
void TCorrectionEngine::Step(TBitmap& B, const TRect& R, int32_t Z, bool IsSample, bool Apply) {
  const TCorrectionControls& c = Controls;
  const auto& s = c.S;
  const TRect rect = Inclusive(R);
  Tbitmapeditor& be = *fBE;
  Tmypix pix;
  switch (fKind) {
    case ck_Dynamizer:
    case ck_Dynamizer_Discrete: {
      // Without a curves object the picture stays as it is.
      if (!Curves) return;
      TBitmap a, t;
      // The tone map is taken from this copy before the curve changes it, so map and copy match in
      // size and position.
      FilterPipeline_CopyRegion(a, B, R);
      if (fKind == ck_Dynamizer)
        GetToneMap(a, Z, IsSample, t);
      else
        GetToneMapDiscrete(a, s[0], IsSample, t);
      // Set on every run, because ck_Curves uses the same object with a mix amount of its own.
      Curves->SetColorSpaceMixAmount(50);
      Curves->SetShowHistogram(false);
      Curves->ApplyGrayCurvetoBitmap_ToneMapped(&a, &t, 1);
      FilterPipeline_DrawBack(B, a, R.Left, R.Top);
      return;
    }
    case ck_WhiteBlackPoints:
      be._SetBlackGrayWhitePoints(&B, rect, c.Black, c.Gray, c.White, s[0], s[1], s[2], c.WB_OnlyLum, c.WB_Normalize);
      return;
    case ck_Decontrast_Negative_Overlay: be._DecontrastOverlay(&B, rect, s[0], c.Option); return;
    case ck_DeHaze: be._DeHaze(&B, rect, s[0]); return;
    case ck_DynamicRange:
      // One slider drives three amounts. The contrast below works on the recovered picture, with 0
      // to 100 becoming 0 to 0.39.
      be._AutoDR(&B, rect, s[0], s[0], s[0], s[1], false, false, Histogram, Z);
      if (s[2] != 0) be._ImgSrc_AdjustBrightnessContrast2(&B, rect, 0, s[2] / 255.0, 0.19);
      return;
    case ck_SmartFlash:
      // The extra flash goes in before the base flash, the reverse of the slider order. Highlights
      // are reduced afterwards, on the brightened picture.
      be._SmartFlash(&B, rect, s[1], s[0], Z, false, false, true);
      if (s[2] != 0) be._SmartReduceHilights(&B, rect, s[2], Z, false, false, true);
      return;
    case ck_MidtonesCompress:
      // Brings 0 to 255 down to 0 to 100: 128 becomes 50.
      if (s[0] != 0) be._CompressMidtones(&B, rect, Round(s[0] / 2.55), Z, true);
      return;
    case ck_Fill_BackLight:
      be._SmartShadowsHilights(&B, rect, s[0], s[1], Z, ssFlat, false, false, false, true);
      // Whole-number division: 100 gives 33 and -100 gives -33, while values from -2 to 2 give 0.
      if (s[2] != 0) be._UnlinearContrast(&B, rect, s[2] / 3, true);
      return;
    case ck_GammaLevels:
      // Has to come before the test below, which looks at the amounts of the four channels and not
      // just those on the sliders.
      StoreSliders();
      // All amounts at 0 is no correction; the engine's tables would
      // still round some levels.
      if (Gamma_Amounts == TbeBGRGrayintarray{} && LEvels_Amounts_Sh == TbeBGRGrayintarray{} &&
          Levels_Amounts_Hi == TbeBGRGrayintarray{})
        return;
      be._ChangeGamma_Levels_Channels(&B, rect, 1.05f, Gamma_Amounts, LEvels_Amounts_Sh, Levels_Amounts_Hi, true);
      return;
    case ck_HistoLevels: {
      StoreSliders();
      const THistogramLevels_Rcd& h = fHistoLevels_rcd;
      // Gammas come first, then the grey range, then the colour ranges, each working on the result
      // before it. A stage whose values are neutral is skipped.
      if (h.gammaGray != 0 || h.gammaRed != 0 || h.gammaGreen != 0 || h.GammaBlue != 0)
        be._ChangeGammas(&B, rect, 1.05f, TbeBGRGrayintarray{h.GammaBlue, h.gammaGreen, h.gammaRed, h.gammaGray}, true);
      if (h.minGray != 0 || h.MaxGray != 255) be._grayhistostretch(&B, rect, h.minGray, h.MaxGray);
      if (h.minRed != 0 || h.MinGreen != 0 || h.MinBlue != 0 || h.MaxRed != 255 || h.MaxGreen != 255 ||
          h.MaxBlue != 255)
        be._Colorhistostretch(&B, rect, TbeBGRAbytearray{h.MinBlue, h.MinGreen, h.minRed, h.minGray},
                              TbeBGRAbytearray{h.MaxBlue, h.MaxGreen, h.MaxRed, h.MaxGray});
      return;
    }
    case ck_SMH: pix.shadowshilights(0, B, R.Left, R.Top, R.Right, R.Bottom, s[0], s[1], s[2], false, 0, 0, 0); return;
    case ck_ExposureContrast: {
      // Zero has been ruled out, so the test below 1 means darkening, which uses bmShadows;
      // brightening uses bmHilights.
      if (s[0] != 0) be._ChangeBrightness_NoClipping(&B, rect, s[0], s[0] < 1 ? bmShadows : bmHilights);
      // The softness turns 0, 50 and 100 into 0.2, 0.4 and 0.6. It has no effect while the levels
      // contrast is 0.
      if (s[1] != 0) be._ImgSrc_AdjustBrightnessContrast2(&B, rect, 0, s[1] / 255.0, s[3] / 250.0 + 0.2);
      if (s[2] == 0) return;
      // A sample takes the direct routines and leaves the kept mask alone, which belongs to the
      // picture's area.
      if (IsSample) {
        if (s[2] < 0)
          be._SmartDecontrast(&B, rect, -s[2]);
        else
          be._SmartContrast(&B, rect, s[2]);
        return;
      }
      TBitmap a;
      FilterPipeline_CopyRegion(a, B, R);
      // The mask is of the picture as the exposure and contrast left it, in this area: kept while
      // only the amount moves, made again when any of those changed.
      const std::array<int32_t, 9> key{s[0], s[1], s[3], R.Left, R.Top, R.Right, R.Bottom, B.Width(), B.Height()};
      // The amount s[2] isn't part of the key, so moving it reuses the mask. Neither are the
      // pixels: if the picture changes under the same settings, fEditingMask has to be reset, as
      // SetKind and an applying Process do.
      const bool created = !fEditingMask || key != fEditingMaskKey;
      if (created) fEditingMask = std::make_unique<TBEMask>();
      fEditingMaskKey = key;
      // The mask has to be built before the contrast routines below change the copy it is taken
      // from.
      if (created || Apply) {
        fEditingMask->GetFromBMPMidtones(&a, be._SmartContrast_GetMaskRadius(B.Width(), B.Height()), true, eqm_None,
                                         true);
        // The mask was made from a copy starting at 0, 0; this places it over the area's corner in
        // the full bitmap.
        fEditingMask->SetX1(R.Left);
        fEditingMask->SetY1(R.Top);
      }
      // Covers the copy in its own coordinates, with inclusive edges, since rect refers to the
      // full bitmap.
      const TRect whole{0, 0, a.Width() - 1, a.Height() - 1};
      if (s[2] < 0)
        be._SmartDeContrast_Apply(&a, whole, -s[2]);
      else
        be._SmartContrast_Apply(&a, whole, s[2]);
      // Brings the changed copy back through the mask. The slider's size counts twice, in the
      // contrast and in this blend, where it is held to 255.
      fEditingMask->CopyBitmap(&B, &a, std::min(255, std::abs(s[2])), blmnormal, true, false);
      return;
    }
    case ck_Curves: {
      if (!Curves) return;
      TBitmap a;
      FilterPipeline_CopyRegion(a, B, R);
      // Maps 0 to 100 onto 65 to 100; 50 gives 17.5, rounded to 18, and so 83.
      Curves->SetColorSpaceMixAmount(Round(c.LumAmount * 35 / 100.0) + 65);
      // The histogram shows the sample after the curves. They are applied to a copy, because
      // Sample is used again on later runs and by the stretch in Process.
      if (Sample && Sample->Width() > 0) {
        TBitmap smp;
        smp.Assign(*Sample);
        Curves->ApplyCurvestoBitmap(&smp);
        Curves->GetHistogramfromBMP(&smp);
        Curves->SetShowHistogram(true);
      }
      Curves->ApplyCurvestoBitmap(&a);
      FilterPipeline_DrawBack(B, a, R.Left, R.Top);
      return;
    }
    case ck_none: return;
    // Sliders run red, green, blue while the arrays run blue, green, red, grey, hence the reversed
    // indexes here and in the other colour kinds.
    case ck_RGBChannels: be._RGBChannels(&B, rect, TbeBGRGrayintarray{s[2], s[1], s[0], 0}, c.Option); return;
    case ck_RGB:
    case ck_CMY: {
      StoreSliders();
      // Cyan, magenta and yellow are the opposites of red, green and blue, so the same routine
      // serves with the sign turned: cyan +20 is red -20.
      const int32_t sign = fKind == ck_CMY ? -1 : 1;
      // Builds the amounts for one tone range from the stored red, green, blue values. The fourth
      // range is passed at half strength, cut towards zero: 25 gives 12.
      auto set = [&](int32_t range, int32_t div) {
        const auto& v = fBalance[range];
        return TbeBGRGrayintarray{sign * v[2] / div, sign * v[1] / div, sign * v[0] / div, 0};
      };
      be._NewRGBColorBalance(&B, rect, set(0, 1), set(1, 1), set(2, 1), set(3, 2));
      return;
    }
    case ck_saturation_RGB: be._ChangeSaturation_RGB(&B, rect, TbeBGRGrayintarray{s[2], s[1], s[0], 0}, c.Option); return;
    case ck_saturation_LAB: be._ChangeSaturation_LAB(&B, rect, s[0], s[1], c.Option); return;
    case ck_hls:
      // The sliders are hue, luminosity, saturation, but this routine takes saturation before
      // luminosity. Luminosity is halved in both colour spaces: 100 becomes 0.5 here and 50 in the
      // other call.
      if (c.ColorSpace == 1)
        be._ChangeHVS(&B, rect, s[0], s[2] / 100.0, s[1] / 200.0);
      else
        pix.hlschange(B, R.Left, R.Top, R.Right, R.Bottom, s[0], s[1] / 2, s[2], false, 0, 0, 0);
      return;
    case ck_Temperature_exact: be._ChangeTemperature(&B, rect, s[0], s[1]); return;
    case ck_Temperature: {
      // The last argument is the one ck_WB_Coefs takes from its "Preserve Luminance" option; here
      // it is fixed on.
      be._ApplyCoefs(&B, rect, Corrections_TemperatureCoefs(s[0], s[1]), true);
      return;
    }
    case ck_WB_Coefs:
      be._ApplyCoefs(&B, rect, TbeBGRADoublearray{s[2] / 100.0, s[1] / 100.0, s[0] / 100.0, 1.0}, c.Option);
      return;
    case ck_Calibrate: {
      if (c.DestColor == c.SourceColor) return;
      // The shift that carries the source colour to the destination, in blue, green, red order.
      // From red 200, green 180, blue 160 to an even 180 it is +20, 0, -20.
      const TbeBGRGrayintarray a{GetBValue(c.DestColor) - GetBValue(c.SourceColor),
                                 GetGValue(c.DestColor) - GetGValue(c.SourceColor),
                                 GetRValue(c.DestColor) - GetRValue(c.SourceColor), 0};
      Tbebrightmode mode = bmAll;
      // The source's weighted grey picks the range to shift: 170 gives bmMidlights, 171 gives
      // bmHilights. Reading red is enough, as the channels of a grey are equal.
      if (c.CalibrateMode == 1) mode = GetRValue(BE_ColorToWeightedGray(c.SourceColor)) < 171 ? bmMidlights : bmHilights;
      be._RGBColorBalance(&B, rect, a, mode);
      return;
    }
    case ck_ReplaceColor:
      if (c.DestColor == c.SourceColor) return;
      pix.smoothcolorreplace(B, R.Left, R.Top, R.Right, R.Bottom, c.SourceColor, c.DestColor, 8, s[0] / 100.0, 0, 5);
      return;
    case ck_Grayscale: {
      // The added 1 keeps the divisor above zero when the three weights are 0. The starting
      // weights 30, 60 and 10 become 0.297, 0.594 and 0.099.
      const double n = s[0] + s[1] + s[2] + 1;
      pix.grayscale(B, R.Left, R.Top, R.Right, R.Bottom, s[0] / n, s[1] / n, s[2] / n);
      return;
    }
    case ck_Invert: pix.inverti(B, R.Left, R.Top, R.Right, R.Bottom); return;
    case ck_Palette: {
      TBitmap a;
      FilterPipeline_CopyRegion(a, B, R);
      TPixoProc proc;
      proc.AttachToBitmap(&a);
      // Holds the colour count to at least 4, the slider's own lower end, for controls set by
      // other means.
      proc.ConvertTo(std::max(4, s[0]), pxOrdered);
      // Detaches the copy before its pixel format is changed below.
      proc.AttachToBitmap(nullptr);
      // The copy has to be back in 24 bits before it is drawn into the picture, whatever format
      // the conversion left it in.
      if (a.PixelFormat() != pf24bit) a.SetPixelFormat(pf24bit);
      FilterPipeline_DrawBack(B, a, R.Left, R.Top);
      return;
    }
  }
}
