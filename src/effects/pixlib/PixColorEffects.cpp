// The effects library's colour effects: sepia looks, recolouring through a legacy blend, the
// colour-filter simulation, colour boosts, the colour matrix, channel inversions and copies,
// red-eye darkening, light through a light map, a bitwise trick and the self-blend enhancement.
#include <algorithm>
#include <cstring>

#include "PixRows.h"

using namespace pixrows;

// Grey comes first because the tint is made by the gamma step; a grayscale afterwards would remove
// it.
void Tmypix::sepiaclassic(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  grayscale(bit, x1, y1, x2, y2, 0.3, 0.6, 0.1);
  gammacorrection(bit, x1, y1, x2, y2, 1, 0.7, 1, 1.45);
}

void Tmypix::sepiastudio(int32_t sepia_mode, int32_t amount, int32_t satrange, int32_t lumrange, TBitmap& bit,
                         int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (sepia_mode < 0 || sepia_mode > 4) return;
  double H, L, S, r, g, b;
  Pix_RGBToHLS(214 / 255.0, 164 / 255.0, 114 / 255.0, H, L, S);
  // The base tone has a hue of 30 degrees and a saturation of about 0.55, so with the 0.2 added a
  // satrange of about 25 already reaches the limit. satrange and lumrange count in hundredths.
  S = std::clamp(S + 0.2 + satrange / 100.0, 0.0, 1.0);
  L = std::clamp(L + lumrange / 100.0, 0.0, 1.0);
  Pix_HLSToRGB(H, L, S, r, g, b);
  const TColor tone = RGB(Unit(r), Unit(g), Unit(b));
  if (sepia_mode != 0) weightedgrayscale(amount, bit, x1, y1, x2, y2, 0.3, 0.6);
  // Modes 3 and 4 use the same blend and differ only in keeping the luma, which modes 2 and 3 ask
  // of blendedcolor through preservemode 1.
  switch (sepia_mode) {
    case 0: blendedcolor(bit, x1, y1, x2, y2, tone, amount, 22, false, 0); break;
    case 1: blendedcolor(bit, x1, y1, x2, y2, tone, amount, 8, false, 0); break;
    case 2: blendedcolor(bit, x1, y1, x2, y2, tone, amount, 24, true, 1); break;
    case 3: blendedcolor(bit, x1, y1, x2, y2, tone, amount, 23, true, 1); break;
    default: blendedcolor(bit, x1, y1, x2, y2, tone, amount, 23, false, 0); break;
  }
}

void Tmypix::Recolor(int32_t colortype, int32_t amount, TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2,
                     int32_t y2, TColor mycolor) {
  // Indexed by colortype. The last three entries go onto a picture greyed beforehand, and 24 and
  // 25 keep the luma.
  static constexpr int32_t modes[8] = {8, 22, 23, 24, 25, 10, 12, 13};
  if (colortype < 0 || colortype > 7) return;
  if (colortype >= 5) weightedgrayscale(amount, bitmap, x1, y1, x2, y2, 0.3, 0.6);
  const bool keepY = colortype == 3 || colortype == 4;
  blendedcolor(bitmap, x1, y1, x2, y2, mycolor, amount, modes[colortype], keepY, keepY ? 1 : 0);
}

void Tmypix::KodakfilterSim(TColor theColor, TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            int32_t amount) {
  // Preservemode 4 makes the strength of the result follow the brightness of each original pixel.
  blendedcolor(bit, x1, y1, x2, y2, theColor, amount, 3, true, 4);
}

// Makes two boosted versions of each pixel, P from its leading primary and S from its leading ink,
// mixes them by CMY_ratio (0 is P alone, 1 is S alone) and lays the mix over the original by
// amount.
void Tmypix::BoostColors(int32_t colortype, double CMY_ratio, TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2,
                         int32_t y2, int32_t amount) {
  if (!Clip24(bitmap, x1, y1, x2, y2)) return;
  const TBlendingEngine& e = *fBlendingEngine;
  const TLegacyBlend last(e, 0, Trans100(amount), int64_t(x2 - x1) * (y2 - y1));
  auto mid3 = [](int32_t a, int32_t b, int32_t c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); };
  ForRows(y1, y2, colortype != 30 && int64_t(x2 - x1) * (y2 - y1) >= 65536, [&](int32_t y) {
    uint8_t* p = Row(bitmap, y) + 3 * x1;
    for (int32_t x = x1; x < x2; ++x, p += 3) {
      const int32_t R = p[2], G = p[1], B = p[0];
      int32_t mid = mid3(R, G, B);
      // The lead over the middle channel is doubled and capped at 100: R 200, G 100, B 60 give dR
      // 100, dG 0, dB -80. Only the largest channel can lie above the middle one, so at most one
      // of the blends below runs; when the two largest are equal, none does.
      const int32_t dR = std::min(100, 2 * (R - mid)), dG = std::min(100, 2 * (G - mid)), dB = std::min(100, 2 * (B - mid));
      uint8_t P[3] = {p[0], p[1], p[2]};
      if (dR > 0) LegacyOver(e, colortype, 100 - dR, 255, 0, 0, P);
      else if (dG > 0) LegacyOver(e, colortype, 100 - dG, 0, 255, 0, P);
      else if (dB > 0) LegacyOver(e, colortype, 100 - dB, 0, 0, 255, P);
      int32_t C, M, Yc, K;
      Pix_RGBToCMYK(R, G, B, C, M, Yc, K);
      mid = mid3(C, M, Yc);
      // The same test on the inks: that pixel has C 0, M 100, Y 140, so dY is 80 and yellow is
      // blended with 20 as its strength argument.
      const int32_t dC = std::min(100, 2 * (C - mid)), dM = std::min(100, 2 * (M - mid)), dY = std::min(100, 2 * (Yc - mid));
      uint8_t S[3] = {p[0], p[1], p[2]};
      if (dC > 0) LegacyOver(e, colortype, 100 - dC, 0, 255, 255, S);
      else if (dM > 0) LegacyOver(e, colortype, 100 - dM, 255, 0, 255, S);
      else if (dY > 0) LegacyOver(e, colortype, 100 - dY, 255, 255, 0, S);
      int32_t X[3];
      for (int k = 0; k < 3; ++k) X[k] = Rnd((1 - CMY_ratio) * P[k] + CMY_ratio * S[k]);
      last.Over(X[2], X[1], X[0], p);
    }
  });
  bitmap.Changed();
}

void Tmypix::colortwist(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::span<const int32_t> matrix) {
  if (bit.PixelFormat() != pf24bit) bit.SetPixelFormat(pf24bit);
  if (matrix.size() < 9) return;
  int64_t m[9];
  for (size_t i = 0; i < 9; ++i) m[i] = matrix[i];
  ForPixels(bit, x1, y1, x2, y2, [&m](uint8_t* p) {
    const int64_t R = p[2], G = p[1], B = p[0];
    // An entry of 255 stands for 1, so the row 255, 0, 0 leaves red as it is. R, G and B were read
    // beforehand, so a channel already written does not feed into the next.
    p[2] = static_cast<uint8_t>(std::clamp<int64_t>((m[0] * R + m[1] * G + m[2] * B) / 255, 0, 255));
    p[1] = static_cast<uint8_t>(std::clamp<int64_t>((m[3] * R + m[4] * G + m[5] * B) / 255, 0, 255));
    p[0] = static_cast<uint8_t>(std::clamp<int64_t>((m[6] * R + m[7] * G + m[8] * B) / 255, 0, 255));
  });
}

void Tmypix::invertchannels(int32_t mode, TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Masks on the bytes B, G, R for the modes 0 RGB, 1 R, 2 G, 3 B, 4 RG, 5 RB, 6 GB.
  static constexpr uint8_t masks[7][3] = {{255, 255, 255}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0},
                                          {0, 255, 255},   {255, 0, 255}, {255, 255, 0}};
  if (mode < 0 || mode > 6) return;
  const uint8_t* k = masks[mode];
  // XOR with 255 gives 255 minus the level, so applying the same mode twice restores the picture.
  ForPixels(bit, x1, y1, x2, y2, [k](uint8_t* p) { p[0] ^= k[0], p[1] ^= k[1], p[2] ^= k[2]; });
}

void Tmypix::copychannels(TBitmap& dest, const TBitmap& source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          bool copyRed, bool copyGreen, bool copyBlue) {
  // The source is const and cannot be converted here, so one in another format copies nothing.
  if (source.PixelFormat() != pf24bit || !Clip24(dest, x1, y1, x2, y2)) return;
  // Both bitmaps are read at the same coordinates, so the rectangle must fit the source as well.
  x2 = std::min(x2, source.Width());
  y2 = std::min(y2, source.Height());
  for (int32_t y = y1; y < y2; ++y) {
    const uint8_t* s = Row(source, y) + 3 * x1;
    uint8_t* d = Row(dest, y) + 3 * x1;
    for (int32_t x = x1; x < x2; ++x, s += 3, d += 3) {
      if (copyBlue) d[0] = s[0];
      if (copyGreen) d[1] = s[1];
      if (copyRed) d[2] = s[2];
    }
  }
  dest.Changed();
}

void Tmypix::Redeyeremove(TColor eyecolor, TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t e[3] = {GetBValue(eyecolor), GetGValue(eyecolor), GetRValue(eyecolor)};
  ForPixels(bitmap, x1, y1, x2, y2, [e](uint8_t* p) {
    const int32_t g = Rnd(0.11 * p[2] + 0.56 * p[1] + 0.33 * p[0]);
    for (int k = 0; k < 3; ++k) {
      const int32_t m = e[k] * g / 255;
      // m is the product of the eye colour and the grey, e + g - m their screen, and g weighs one
      // against the other. Eye level 100 with g 51 gives m 20 and a result of 42. The pixel's own
      // colours count only through g.
      p[k] = Byte((g * (e[k] + g - m) + (255 - g) * m) / 255);
    }
  });
}

void Tmypix::RenderLighteffect(TBitmap& dest, TBitmap& source, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                               int32_t x2, int32_t y2, int32_t amount, TRGBTriple rgbcol) {
  if (dest.PixelFormat() != pf24bit) dest.SetPixelFormat(pf24bit);
  if (source.PixelFormat() != pf24bit) source.SetPixelFormat(pf24bit);
  x1 = std::max(x1, x0);
  y1 = std::max(y1, y0);
  // Worked out in 64 bits because x0 plus the width could overflow. These limits, with the two
  // above, keep the reads inside the light map, whose corner lies at x0, y0.
  x2 = static_cast<int32_t>(std::min<int64_t>(x2, int64_t(x0) + source.Width()));
  y2 = static_cast<int32_t>(std::min<int64_t>(y2, int64_t(y0) + source.Height()));
  const double k = amount / 200.0;
  const int32_t col[3] = {rgbcol.rgbtBlue, rgbcol.rgbtGreen, rgbcol.rgbtRed};
  if (!Clip24(dest, x1, y1, x2, y2)) return;
  ForRows(y1, y2, int64_t(x2 - x1) * (y2 - y1) >= 65536, [&](int32_t y) {
    const uint8_t* m = Row(source, y - y0) + 3 * (x1 - x0);
    uint8_t* p = Row(dest, y) + 3 * x1;
    // The light is added, scaled by the first byte of the map pixel alone, so the map is read as
    // grey. Amount 200 is full strength: at 100, a colour level of 200 under a map level of 255
    // adds 100.
    for (int32_t x = x1; x < x2; ++x, m += 3, p += 3)
      for (int c = 0; c < 3; ++c) p[c] = Byte(std::min<int64_t>(255, p[c] + int64_t(Rnd(k * col[c] * m[0] / 255))));
  });
  dest.Changed();
}

// The seven leading numbers have no effect. The mean is taken before a channel is written, then
// masks red and blue bit by bit and replaces green: R 200, G 100, B 60 have mean 120 and become
// 72, 120, 56.
void Tmypix::Xormania(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, TBitmap& bitmap, int32_t x1,
                      int32_t y1, int32_t x2, int32_t y2) {
  ForPixels(bitmap, x1, y1, x2, y2, [](uint8_t* p) {
    const uint8_t m = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
    p[2] &= m;
    p[1] = m;
    p[0] &= m;
  });
}

void Tmypix::imageenhance(int32_t enhance_type, int32_t amount, TBitmap& bit, int32_t x1, int32_t y1, int32_t x2,
                          int32_t y2) {
  static constexpr int32_t modes[4] = {4, 5, 6, 9};
  if (enhance_type < 0 || enhance_type > 3 || !Clip24(bit, x1, y1, x2, y2)) return;
  // The picture is blended with itself, so the rectangle is copied first and the copy merged back
  // at its clipped corner. Type 3 boosts the colours of the copy before the merge, while the
  // picture underneath is still the original.
  TBitmap work;
  work.SetPixelFormat(pf24bit);
  work.SetSize(x2 - x1, y2 - y1);
  fastcopy(bit, work, Rect(x1, y1, x2, y2), Rect(0, 0, x2 - x1, y2 - y1));
  if (enhance_type == 3) BoostColors(0, 0.5, work, 0, 0, work.Width(), work.Height(), 100);
  merge(modes[enhance_type], work, bit, x1, y1, Trans100(amount));
}
