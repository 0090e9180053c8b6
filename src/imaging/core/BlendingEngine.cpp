/*
 * Blends a foreground color over a background color, one channel or one RGB pixel at a time, using
 * numbered blend modes. Modes that work channel by channel reduce to one integer formula, which
 * the constructor or the Init methods can precompute into 256x256 tables at full opacity. The
 * blend methods read a table when its flag is set and otherwise run the formula, so tables are
 * optional. Modes needing all three channels, such as those going through HSL, HSV or Lab, are
 * worked out in BlendPixels, which applies opacity at the end.
 */
#include "BlendingEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ColorSpaces.h"
#include "LabTable.h"
#include "ProgramRandom.h"

namespace {

// The position in this array is the mode number used by the switches below, so entries must stay
// in step with the case labels.
const char* const kBlendModeNames[BlendModeCount] = {
    "Normal",     "Average",   "Difference",      "Multiply",
    "Screen",     "Overlay",   "ColorOverlay",    "Hue",
    "Hue Sat.",   "HardLight", "SoftLight",       "Dodge",
    "Burn",       "Boost",     "Reflect",         "Glow",
    "Heat",       "Freeze",    "Stamp",           "Additive",
    "Darker",     "Lighter",   "Colorize1",       "Colorize2",
    "Colorize3",  "Red Eye",   "Keep Saturation", "Keep Half Saturation",
    "Chroma",     "Negative Overlay", "Dissolve", "MixedHardlight",
    ""};

// Modes computed from the whole pixel and kept without a table.
constexpr bool HasTable(int32_t mode) {
  // Modes 7, 8 and 22 to 24 pass this test although RawChannel has no case for them; their tables
  // simply hold the background value, and BlendPixels goes around them.
  return mode >= 0 && mode < BlendModeCount && mode != 6 && mode < 25;
}

inline int32_t ClampByte(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

inline uint8_t RoundByte(double v) {
  const double r = std::nearbyint(v);
  // Written as a negated comparison so that NaN also ends up as 0 instead of reaching the cast.
  if (!(r > 0.0)) return 0;
  if (r > 255.0) return 255;
  return static_cast<uint8_t>(r);
}

// The raw channel result of a mode at full opacity; integer arithmetic, / truncating.
int32_t RawChannel(int32_t mode, int32_t b, int32_t f) {
  switch (mode) {
    case 0: return f;
    case 1: return (b + f) / 2;
    case 2: return std::abs(f - b);
    case 3: return b * f / 255;
    case 4: return 255 - (255 - b) * (255 - f) / 255;
    case 5:
    // With b = 100 and f = 200: 40000 + 10000 - 15686 = 34314, and dividing by 255 gives 134.
    case 6: return (2 * b * f + b * b - 2 * b * b * f / 255) / 255;
    case 9: {
      const int32_t m = b * f / 255;
      // Weighs screen (b + f - m) against multiply (m) by the foreground: b = 100, f = 200 gives m
      // = 78 and (200 * 222 + 55 * 78) / 255 = 190.
      return (f * (b + f - m) + (255 - f) * m) / 255;
    }
    case 10: return std::min(b + b * f / 255, 255);
    // The test for 255 comes first because the divisor 255 - f would be zero; the modes below that
    // divide by a channel guard themselves likewise.
    case 11: return f == 255 ? 255 : std::min(b * 255 / (255 - f), 255);
    case 12: return f == 0 ? 0 : std::max(255 - (255 - b) * 255 / f, 0);
    case 13: return std::max(b - (255 - b) * (255 - f) / 255, 0);
    case 14: return f == 255 ? 255 : std::min(b * f / (255 - f), 255);
    case 15: return b == 255 ? 255 : std::min(f * f / (255 - b), 255);
    case 16: return f == 0 ? 0 : std::max(255 - (255 - b) * (255 - b) / f, 0);
    case 17: return b == 0 ? 0 : std::max(255 - (255 - f) * (255 - f) / b, 0);
    case 18: return ClampByte(b + 2 * f - 255);
    case 19: return std::min(b + f, 255);
    case 20: return std::min(b, f);
    case 21: return std::max(b, f);
    // Numbers without a per-channel formula, including ones out of range, leave the background
    // unchanged.
    default: return b;
  }
}

// The channel formula at opacity a (0..255).
inline int32_t Formula(int32_t mode, int32_t a, int32_t b, int32_t f) {
  const int32_t r = RawChannel(mode, b, f);
  if (a == 255) return r;
  // Both products are summed before the single division, so truncation happens only once.
  return ClampByte((b * (255 - a) + a * r) / 255);
}

// The Colorize1 / Red Eye channel: a soft-light of the foreground channel by the level L.
inline int32_t ColorizeChannel(int32_t L, int32_t cf) {
  const int32_t m = cf * L / 255;
  // For L = 128 and cf = 200, m is 100 and the result is (128 * 228 + 127 * 100) / 255 = 164.
  return ClampByte((L * (cf + L - m) + (255 - L) * m) / 255);
}

}  // namespace

TBlendingEngine::TBlendingEngine(int32_t TheOpacityBase, int32_t TheBldIdx)
    : fLUTs(std::make_unique<std::array<TBlendLUT, BlendModeCount>>()), fOpacityBase(TheOpacityBase) {
  // A mode number builds that one table and -2 builds them all; any other negative value builds
  // none, leaving the blend methods to compute directly.
  if (TheBldIdx >= 0)
    InitLut(TheBldIdx);
  else if (TheBldIdx == -2)
    InitAllLuts();
}

void TBlendingEngine::InitLut(int32_t idx) {
  if (idx < 0 || idx >= BlendModeCount) return;
  if (!HasTable(idx)) {
    fLUTInitialiazed[idx] = false;
    return;
  }
  uint8_t* lut = (*fLUTs)[idx].data();
  // Rows are background values and columns foreground values: b = 2, f = 5 lands at index 517.
  // Every reader of the table must use the same order.
  for (int32_t b = 0; b < 256; ++b)
    for (int32_t f = 0; f < 256; ++f) lut[b * 256 + f] = static_cast<uint8_t>(Formula(idx, 255, b, f));
  fLUTInitialiazed[idx] = true;
}

void TBlendingEngine::InitAllLuts() {
  for (int32_t i = 0; i < BlendModeCount; ++i) InitLut(i);
}

// The table stays owned by the engine and is returned even if it was never filled, so check
// LUTInitialiazed first. Writing through the pointer changes later table lookups.
uint8_t* TBlendingEngine::GetLUT(int32_t blIdx) {
  if (blIdx < 0 || blIdx >= BlendModeCount) return nullptr;
  return (*fLUTs)[blIdx].data();
}

const uint8_t* TBlendingEngine::GetLUT(int32_t blIdx) const {
  if (blIdx < 0 || blIdx >= BlendModeCount) return nullptr;
  return (*fLUTs)[blIdx].data();
}

bool TBlendingEngine::LUTInitialiazed(int32_t idx) const {
  return idx >= 0 && idx < BlendModeCount && fLUTInitialiazed[idx];
}

// Opacity here is always relative to 255; fOpacityBase plays no part. Mode 5 weighs each channel
// by itself, unlike BlendPixels, and whole-pixel modes return the background.
uint8_t TBlendingEngine::BlendChannel(int32_t blendIdx, uint8_t Opacity, uint8_t bgC, uint8_t fgC) const {
  if (LUTInitialiazed(blendIdx)) {
    const int32_t r = (*fLUTs)[blendIdx][bgC * 256 + fgC];
    if (Opacity == 255) return static_cast<uint8_t>(r);
    return static_cast<uint8_t>((Opacity * r + (255 - Opacity) * bgC) / 255);
  }
  return static_cast<uint8_t>(Formula(blendIdx, Opacity, bgC, fgC));
}

// Colors come in by value and the results are written last, so the result references may refer to
// the caller's own background variables.
void TBlendingEngine::BlendPixels(int32_t BlendIdx, int32_t Opacity, uint8_t fg_R, uint8_t fg_G,
                                  uint8_t fg_B, uint8_t bg_R, uint8_t bg_G, uint8_t bg_B,
                                  uint8_t& result_R, uint8_t& result_G, uint8_t& result_B,
                                  int32_t MixBlendAmount) const {
  const int32_t O = Opacity;
  int32_t R, G, B;
  // Every mode is evaluated at full strength here; the opacity is applied once, below.
  if (HasTable(BlendIdx) && fLUTInitialiazed[BlendIdx] && BlendIdx != 5 && BlendIdx != 7 &&
      BlendIdx != 8 && BlendIdx < 22) {
    const uint8_t* lut = (*fLUTs)[BlendIdx].data();
    R = lut[bg_R * 256 + fg_R];
    G = lut[bg_G * 256 + fg_G];
    B = lut[bg_B * 256 + fg_B];
  } else {
    const double w = 0.35 * bg_R + 0.5 * bg_G + 0.15 * bg_B;
    switch (BlendIdx) {
      case 5: {
        // One weight, taken from the background's brightness, serves all three channels, which is
        // why the mode 5 table cannot be used. For cb = 100 and cf = 200, C = 100 gives 134 and C
        // = 200 gives 190.
        const int32_t C = static_cast<int32_t>(std::nearbyint(w));
        auto ch = [C](int32_t cb, int32_t cf) {
          const int32_t m = cb * cf / 255;
          const int32_t s = cb + cf - m;
          return (C * s + (255 - C) * m) / 255;
        };
        R = ch(bg_R, fg_R);
        G = ch(bg_G, fg_G);
        B = ch(bg_B, fg_B);
        break;
      }
      case 7:
      case 8: {
        float Hb, Lb, Sb, Hf, Lf, Sf;
        RGBToHSL(bg_R, bg_G, bg_B, Hb, Lb, Sb);
        RGBToHSL(fg_R, fg_G, fg_B, Hf, Lf, Sf);
        uint8_t r, g, b;
        // Takes hue from the foreground and lightness from the background; saturation comes from
        // the background for mode 7 and from the foreground for mode 8.
        HSLToRGB(r, g, b, Hf, Lb, BlendIdx == 7 ? Sb : Sf);
        R = r;
        G = g;
        B = b;
        break;
      }
      case 22:
      case 25: {
        // Colorize1 weighs red 0.33 and blue 0.11, Red Eye the other way round.
        const TLumCoefs& k = ColorizeLumCoefs;
        const double level =
            BlendIdx == 22
                ? static_cast<double>(k.Blue) * bg_R + static_cast<double>(k.Green) * bg_G +
                      static_cast<double>(k.Red) * bg_B
                : static_cast<double>(k.Red) * bg_R + static_cast<double>(k.Green) * bg_G +
                      static_cast<double>(k.Blue) * bg_B;
        const int32_t L = static_cast<int32_t>(std::nearbyint(level));
        R = ColorizeChannel(L, fg_R);
        G = ColorizeChannel(L, fg_G);
        B = ColorizeChannel(L, fg_B);
        break;
      }
      case 23: {
        const int32_t avg = (fg_R + fg_G + fg_B) / 3;
        // Scales the foreground by background brightness, with up to 1.5 times gain for bright
        // foregrounds. Foreground (200, 100, 60) has avg 120; at brightness 128, k is about 0.62,
        // giving (124, 62, 37).
        const double k = (1.0 + avg / 510.0) * std::nearbyint(w) / 255.0;
        R = RoundByte(fg_R * k);
        G = RoundByte(fg_G * k);
        B = RoundByte(fg_B * k);
        break;
      }
      case 24: {
        TSingleTriple labB, labF, rgb;
        RGBToLabBytes(bg_R, bg_G, bg_B, labB);
        RGBToLabBytes(fg_R, fg_G, fg_B, labF);
        // Joins the background's first Lab component with the foreground's other two. The
        // combination may fall outside RGB, so RoundByte limits it.
        LabToRGB({labB[0], labF[1], labF[2]}, rgb);
        R = RoundByte(rgb[0] * 255.0);
        G = RoundByte(rgb[1] * 255.0);
        B = RoundByte(rgb[2] * 255.0);
        break;
      }
      case 26:
      case 27: {
        float Hb, Sb, Vb, Hf, Sf, Vf;
        RGBToHSV(bg_R, bg_G, bg_B, Hb, Sb, Vb);
        RGBToHSV(fg_R, fg_G, fg_B, Hf, Sf, Vf);
        // Hue and value come from the foreground; mode 26 keeps the background saturation, mode 27
        // averages the two.
        const float S = BlendIdx == 26 ? Sb : (Sb + Sf) / 2.0f;
        uint8_t r = bg_R, g = bg_G, b = bg_B;
        HSVToRGB(r, g, b, Hf, S, Vf);
        R = r;
        G = g;
        B = b;
        break;
      }
      case 28: {
        float Hb, Lb, Sb, Hf, Lf, Sf;
        RGBToHSL(bg_R, bg_G, bg_B, Hb, Lb, Sb);
        RGBToHSL(fg_R, fg_G, fg_B, Hf, Lf, Sf);
        const int32_t D = std::max({std::abs(fg_R - bg_R), std::abs(fg_G - bg_G), std::abs(fg_B - bg_B)});
        const double t = std::min(D / 125.0, 1.0);
        // Falls from 1 for equal colors to 1/3 once a channel differs by 125 or more; a difference
        // of 50 gives about 0.73.
        const double w2 = std::max(1.0 - t / 1.5, 0.01);
        const double u = std::max(1.0 - std::fabs(static_cast<double>(Sf) - Sb) * (Sf * 2.5), 0.0);
        const double v = std::max(1.0 - std::fabs(static_cast<double>(Lf) - Lb) * 3.0, 0.0);
        // C is the share of the adjusted foreground in the mix. It reaches 0, leaving the
        // background, when lightness differs by a third or more.
        const double C = std::sqrt(v * u * w2);
        float S = Sf;
        // Keeps the foreground saturation within limits tied to the background's; a grey
        // background (Sb = 0) forces it to 0.
        if (Sf > (w2 + 1.2) * Sb) {
          S = static_cast<float>((w2 + 1.2) * Sb);
        } else {
          const double low = Sb * 0.9 - (w2 * v / 2.0 + w2 / 2.0) * (1.0 - Lb) * (1.5 - Sb);
          if (Sf < low) S = static_cast<float>(low);
        }
        uint8_t cR, cG, cB;
        HSLToRGB(cR, cG, cB, Hf, Lf, S);
        const uint8_t mR = RoundByte((1.0 - C) * bg_R + C * cR);
        const uint8_t mG = RoundByte((1.0 - C) * bg_G + C * cG);
        const uint8_t mB = RoundByte((1.0 - C) * bg_B + C * cB);
        float Yb, Crb, Cbb, Ym, Crm, Cbm;
        RGBToYCbCr(bg_R, bg_G, bg_B, Yb, Crb, Cbb);
        RGBToYCbCr(mR, mG, mB, Ym, Crm, Cbm);
        uint8_t r, g, b;
        // Only the chroma of the mix is used; luma is the background's, so shading is preserved.
        YCbCrToRGB(r, g, b, Yb, Crm, Cbm);
        R = r;
        G = g;
        B = b;
        break;
      }
      case 29: {
        const TLumCoefs& k = MixedLumCoefs;
        // Brightness of the inverted foreground, so light foregrounds darken: white gives N = 0,
        // and a background of 100 becomes 39.
        const int32_t N = static_cast<int32_t>(std::nearbyint(static_cast<double>(k.Red) * (255 - fg_R) +
                                                              static_cast<double>(k.Green) * (255 - fg_G) +
                                                              static_cast<double>(k.Blue) * (255 - fg_B)));
        R = Formula(5, 255, bg_R, N);
        G = Formula(5, 255, bg_G, N);
        B = Formula(5, 255, bg_B, N);
        break;
      }
      case 30: {
        const int32_t n = Random(O);
        const int32_t diff = (std::abs(fg_R - bg_R) + std::abs(fg_G - bg_G) + std::abs(fg_B - bg_B)) / 3;
        // The added 1 keeps the division below from hitting zero on a black background.
        const int32_t lum = (bg_R + bg_G + bg_B) / 3 + 1;
        const double q = std::min(static_cast<double>(diff) / lum, 1.0);
        // The closer the two colors, the more the weight leans to 255 - n instead of n. With n =
        // 100 and q = 0.25 it is 141.
        const int32_t e = RoundByte(n * q + (1.0 - q) * (255 - n));
        result_R = static_cast<uint8_t>(Formula(0, e, bg_R, fg_R));
        result_G = static_cast<uint8_t>(Formula(0, e, bg_G, fg_G));
        result_B = static_cast<uint8_t>(Formula(0, e, bg_B, fg_B));
        // Returns past the final opacity step, since opacity has already entered through Random.
        return;
      }
      case 31: {
        const int32_t M = ClampByte(MixBlendAmount);
        // Slides from the plain foreground at M = 0 to full mode 9 at M = 255. With M = 128, b =
        // 100 and f = 200, the first step gives 149 and the second 178.
        auto ch = [M](int32_t b, int32_t f) { return Formula(9, M, Formula(0, 255 - M, b, f), f); };
        R = ch(bg_R, fg_R);
        G = ch(bg_G, fg_G);
        B = ch(bg_B, fg_B);
        break;
      }
      case 32: {
        const TLumCoefs& k = ColorizeLumCoefs;
        // The background's own brightness takes the foreground's place, so the foreground color
        // has no effect in this mode.
        const int32_t L = static_cast<int32_t>(std::nearbyint(static_cast<double>(k.Red) * bg_R +
                                                              static_cast<double>(k.Green) * bg_G +
                                                              static_cast<double>(k.Blue) * bg_B));
        R = Formula(5, 255, bg_R, L);
        G = Formula(5, 255, bg_G, L);
        B = Formula(5, 255, bg_B, L);
        break;
      }
      default:
        R = Formula(BlendIdx, 255, bg_R, fg_R);
        G = Formula(BlendIdx, 255, bg_G, fg_G);
        B = Formula(BlendIdx, 255, bg_B, fg_B);
        break;
    }
  }
  const int32_t base = fOpacityBase;
  auto finish = [O, base](int32_t res, int32_t bg) {
    // Moves from background to result in proportion to O / base; O at or above base means full
    // strength. With base 255, O = 128, bg = 100 and res = 200, this gives 150.
    if (O < base && base > 0) res = bg + O * (res - bg) / base;
    if (base != 255) res = base * res / 255;
    return static_cast<uint8_t>(ClampByte(res));
  };
  result_R = finish(R, bg_R);
  result_G = finish(G, bg_G);
  result_B = finish(B, bg_B);
}

void TBlendingEngine::FillBlendModeNames(TStringList& strings, int32_t n) const {
  strings.Clear();
  // Asking for more names than there are modes pads the list with empty strings; n of zero or less
  // leaves it empty.
  for (int32_t i = 0; i < n; ++i) strings.Add(i < BlendModeCount ? kBlendModeNames[i] : "");
}
