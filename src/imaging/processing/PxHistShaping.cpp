// Histogram shaping of value and saturation by a power law, colourising by grey level, grey to
// colour maps, channel displacement and reordering.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "imaging/core/PxProcBasics.h"
#include "imaging/core/PxSettings.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxChannels.h"

namespace {
constexpr TPxPixelFormatSet k24 = PxFormatSet({px24RGB});

// Integer HSV: hue 0..359, saturation and value 0..255 (divisions toward zero).
void RGBToHSVInt(int32_t R, int32_t G, int32_t B, int32_t& H, int32_t& S, int32_t& V) {
  // Value is the largest channel, and saturation is the spread between largest and smallest scaled
  // to 0..255. V = 0 is handled apart because black would divide by zero.
  V = std::max({R, G, B});
  const int32_t d = V - std::min({R, G, B});
  S = V == 0 ? 0 : d * 255 / V;
  // For byte inputs d >= 1 makes d * 255 >= V, so S is 0 only when all three channels are equal.
  // The early return therefore also keeps d = 0 out of the hue divisions.
  if (S == 0) {
    H = 0;
    return;
  }
  // On a tie red wins, then green. (200, 100, 50) has d = 150, so S = 150 * 255 / 200 = 191 and H
  // = 50 * 60 / 150 = 20.
  if (R == V)
    H = (G - B) * 60 / d;
  else if (G == V)
    H = (B - R) * 60 / d + 120;
  else
    H = (R - G) * 60 / d + 240;
  // Only the red branch can go below 0, and no further than -60: (200, 50, 100) gives -50 * 60 /
  // 150 = -20, stored as 340.
  if (H < 0) H += 360;
}

// Inverse of RGBToHSVInt up to rounding. The divisions truncate the part that is subtracted, so a
// channel can come back slightly higher: H = 20, S = 191, V = 200 gives (200, 101, 51), not the
// (200, 100, 50) it came from.
TRGB HSVIntToRGB(int32_t H, int32_t S, int32_t V) {
  const auto px = [](int32_t r, int32_t g, int32_t b) {
    return TRGB{ClampByte(b), ClampByte(g), ClampByte(r)};
  };
  if (S == 0) return px(V, V, V);
  // Without the wrap, 360 would be sector 6 and take the default branch with h = 0, giving magenta
  // instead of red.
  if (H == 360) H = 0;
  const int32_t e = S * V, h = H % 60;
  // 15300 is 255 * 60, the full scales of S and h together. Multiplying first and dividing once
  // keeps precision, and the largest product, 255 * 255 * 60, fits easily in 32 bits.
  const int32_t rise = V - e * (60 - h) / 15300, fall = V - e * h / 15300, low = V - e / 255;
  switch (H / 60) {
    case 0: return px(V, rise, low);
    case 1: return px(fall, V, low);
    case 2: return px(low, V, rise);
    case 3: return px(low, fall, V);
    case 4: return px(rise, low, V);
    default: return px(V, low, fall);
  }
}

// The cumulative power-law weights of a histogram as a level map; false when they cannot serve
// (an empty picture, or a negative exponent meeting an empty level).
bool PowerLawMap(const std::array<uint32_t, 256>& h, double Exponent, std::array<int32_t, 256>& map) {
  std::array<float, 256> c{};
  float total = 0;
  for (size_t i = 0; i < 256; ++i) {
    // Exponent 1 gives plain histogram equalisation; 0 weighs all levels alike, since pow(0, 0) is
    // 1. With exponent 0.5, 100 pixels at level 10 and 400 at level 20 weigh 10 and 20, so level
    // 10 maps to 255 / 30 * 10 = 85 and level 20 to 255.
    total += std::pow(static_cast<float>(h[i]), static_cast<float>(Exponent));
    c[i] = total;
  }
  // The finite test also catches float overflow: 1000 pixels on one level with exponent 13 would
  // be 1e39.
  if (!std::isfinite(total) || total <= 0) return false;
  for (size_t i = 0; i < 256; ++i)
    map[i] = std::clamp(static_cast<int32_t>(std::trunc(255 / static_cast<double>(total) * c[i])), 0, 255);
  return true;
}

// Calls fn with the start of each full row, so fn must index by absolute column, then releases the
// rows. Progress is the share of rows before the current one: four rows report 0, 25, 50 and 75,
// not 100.
template <typename Fn>
void ForEachRow(TPxBitmap* B, int32_t y1, int32_t y2, TObject* Sender, const TPxProgressEvent& OnProgress, Fn fn) {
  const int32_t rows = y2 - y1;
  for (int32_t y = y1; y < y2; ++y) {
    fn(static_cast<TRGB*>(B->GetScanLine(y)));
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(std::trunc(static_cast<double>(y - y1) / rows * 100)));
  }
  B->UnMapAllRows();
}

// Colour of grey level v at the given hue and saturation, on the 0..99 HSV scale.
TRGB Colorize99(int32_t hue, int32_t sat, int32_t v) {
  // The remainder keeps the sign of hue, so -30 stays -30 here and becomes 330 below.
  hue %= 360;
  if (hue < 0) hue += 360;
  sat = std::clamp(sat, 0, 99);
  // A luminosity that pushes the level past 99 ends at full value, and a negative one ends at
  // black.
  v = std::clamp(v, 0, 99);
  int32_t r = v, g = v, b = v;
  if (sat != 0) {
    const int32_t h = hue % 60;
    // 5940 is 99 * 60. Hue 30, sat 99, v 50 gives a = 50 - 148500 / 5940 = 25 and c = 0, so (50,
    // 25, 0), which scales to (129, 64, 0).
    const int32_t a = v - sat * v * (60 - h) / 5940, bb = v - sat * v * h / 5940, c = v - sat * v / 99;
    switch (hue / 60) {
      case 0: r = v, g = a, b = c; break;
      case 1: r = bb, g = v, b = c; break;
      case 2: r = c, g = v, b = a; break;
      case 3: r = c, g = bb, b = v; break;
      case 4: r = a, g = c, b = v; break;
      default: r = v, g = c, b = bb; break;
    }
  }
  const auto to255 = [](int32_t x) { return ClampByte(static_cast<int32_t>(std::nearbyint(x / 99.0 * 255))); };
  return TRGB{to255(b), to255(g), to255(r)};
}
}  // namespace

void TPixoProc::Contrast2(double Amount) {
  RunRegionOperation(k24, PxFormatCaption("Contrast2 %f", Amount),
                     [&](TPxBitmap* B, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
                       // The histogram must be complete before any pixel is rewritten, hence two
                       // runs over the rectangle.
                       std::array<uint32_t, 256> h{};
                       for (int32_t y = y1; y < y2; ++y) {
                         const auto* p = static_cast<const TRGB*>(B->GetScanLine(y));
                         for (int32_t x = x1; x < x2; ++x) ++h[std::max({p[x].r, p[x].g, p[x].b})];
                       }
                       std::array<int32_t, 256> map{};
                       // Leaves before the first write, so a map that cannot serve leaves the
                       // pixels as they were.
                       if (!PowerLawMap(h, Amount, map)) return;
                       ForEachRow(B, y1, y2, this, OnProgress, [&](TRGB* p) {
                         for (int32_t x = x1; x < x2; ++x) {
                           int32_t H, S, V;
                           RGBToHSVInt(p[x].r, p[x].g, p[x].b, H, S, V);
                           // Only V goes through the map; hue and saturation are put back as read.
                           p[x] = HSVIntToRGB(H, S, map[static_cast<size_t>(V)]);
                         }
                       });
                     });
}

void TPixoProc::AdjustLumSatHistogram(double Saturation, double Luminance) {
  RunRegionOperation(k24, PxFormatCaption("AdjustLumSatHistogram %f, %f", Saturation, Luminance),
                     [&](TPxBitmap* B, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
                       // Saturation and value get separate histograms and separate exponents, both
                       // gathered from the unchanged pixels.
                       std::array<uint32_t, 256> hS{}, hV{};
                       for (int32_t y = y1; y < y2; ++y) {
                         const auto* p = static_cast<const TRGB*>(B->GetScanLine(y));
                         for (int32_t x = x1; x < x2; ++x) {
                           int32_t H, S, V;
                           RGBToHSVInt(p[x].r, p[x].g, p[x].b, H, S, V);
                           ++hS[static_cast<size_t>(S)], ++hV[static_cast<size_t>(V)];
                         }
                       }
                       std::array<int32_t, 256> mS{}, mV{};
                       // Both maps must succeed: a usable luminance exponent is not applied alone
                       // when the saturation one fails.
                       if (!PowerLawMap(hS, Saturation, mS) || !PowerLawMap(hV, Luminance, mV)) return;
                       ForEachRow(B, y1, y2, this, OnProgress, [&](TRGB* p) {
                         for (int32_t x = x1; x < x2; ++x) {
                           int32_t H, S, V;
                           RGBToHSVInt(p[x].r, p[x].g, p[x].b, H, S, V);
                           p[x] = HSVIntToRGB(H, mS[static_cast<size_t>(S)], mV[static_cast<size_t>(V)]);
                         }
                       });
                     });
}

void TPixoProc::Colorize(int32_t hue, int32_t saturation, double luminosity) {
  RunRegionOperation(PxFormatSet({px8p, px24RGB}), PxFormatCaption("Colorize %d, %d, %f", hue, saturation, luminosity),
                     [&](TPxBitmap* B, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
                       const TPxGlobalSettings* s = PxGetGlobalSettings();
                       const int32_t rc = s->RedToGrayCoef(), gc = s->GreenToGrayCoef(), bc = s->BlueToGrayCoef();
                       const auto colour = [&](const TRGB& p) {
                         // The shift by 8 brings the grey near the 0..99 scale of Colorize99: if
                         // the coefficients sum to 100, white gives 25500 >> 8 = 99.
                         // MapGrayToColor divides by 100 instead because it needs 0..255.
                         const int32_t grey = (p.r * rc + p.g * gc + p.b * bc) >> 8;
                         return Colorize99(hue, saturation, static_cast<int32_t>(std::trunc(luminosity * grey)));
                       };
                       if (B->PixelFormat() == px8p) {
                         // A palette picture keeps its pixel indices and has its entries
                         // recoloured, so the rectangle plays no part and every pixel using an
                         // entry changes with it.
                         for (int32_t i = 0; i < std::min(256, B->PaletteLength()); ++i)
                           B->SetPalette(i, colour(B->GetPalette(i)));
                         return;
                       }
                       ForEachRow(B, y1, y2, this, OnProgress, [&](TRGB* p) {
                         for (int32_t x = x1; x < x2; ++x) p[x] = colour(p[x]);
                       });
                     });
}

// A short map is refused before the region operation starts; entries past index 255 are ignored.
bool TPixoProc::MapGrayToColor(const std::vector<TRGB>& map) {
  // Every grey level needs its colour.
  if (map.size() < 256) return false;
  return RunRegionOperation(k24, "MapGrayToColor",
                            [&](TPxBitmap* B, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
                              const TPxGlobalSettings* s = PxGetGlobalSettings();
                              const int32_t rc = s->RedToGrayCoef(), gc = s->GreenToGrayCoef(),
                                            bc = s->BlueToGrayCoef();
                              x2 = std::min(x2, B->Width()), y2 = std::min(y2, B->Height());
                              for (int32_t y = y1; y < y2; ++y) {
                                auto* p = static_cast<TRGB*>(B->GetScanLine(y));
                                // With coefficients 30, 59 and 11, (200, 100, 50) gives 12450 /
                                // 100 = 124 and takes map[124]. The clamp keeps the index valid if
                                // the coefficients sum to more than 100.
                                for (int32_t x = x1; x < x2; ++x)
                                  p[x] = map[static_cast<size_t>(
                                      std::clamp((p[x].r * rc + p[x].g * gc + p[x].b * bc) / 100, 0, 255))];
                              }
                              B->UnMapAllRows();
                            });
}

// Moves one channel by (offsetX, offsetY), positive meaning right and down, over the whole bitmap.
// channel counts samples in memory order, so 0 is blue in a 24-bit pixel. A negative fillValue
// repeats the edge pixels in the uncovered area; any other value is written there.
void TPixoProc::ShiftChannel(int32_t offsetX, int32_t offsetY, int32_t channel, int32_t fillValue) {
  RunRegionOperation(
      PxFormatSet({px24RGB, px48RGB}), PxFormatCaption("ShiftChannel %d, %d, %d, %d", offsetX, offsetY, channel, fillValue),
      [&](TPxBitmap* B, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
        if (channel < 0 || channel > 2) return;
        const int32_t W = B->Width(), H = B->Height();
        const bool wide = B->PixelFormat() == px48RGB;
        // Results go to a second bitmap because later rows may still need source rows that
        // in-place writing would have overwritten.
        TPxBitmap out(W, H, B->PixelFormat());
        // The shifted row is copied out: a picture kept in a file hands out one row at a time.
        std::vector<uint8_t> fromRow(static_cast<size_t>(B->Rowlen()));
        for (int32_t y = 0; y < H; ++y) {
          const int32_t sy = y - offsetY;
          const bool rowInside = sy >= 0 && sy < H;
          // The clamp gives a valid row even when sy is outside; its samples are used there only
          // for edge repetition.
          const auto* shifted = static_cast<const uint8_t*>(B->GetScanLine(std::clamp(sy, 0, H - 1)));
          std::copy(shifted, shifted + fromRow.size(), fromRow.begin());
          const void* from = fromRow.data();
          // Fetched after the copy above, since this call may replace the row that shifted points
          // to.
          const void* src = B->GetScanLine(y);
          void* dst = out.GetScanLine(y);
          for (int32_t x = 0; x < W; ++x) {
            // With offsetX = 5, column 2 looks at sx = -3: it takes column 0 if fillValue is
            // negative, else fillValue.
            const int32_t sx = x - offsetX;
            const bool inside = rowInside && sx >= 0 && sx < W;
            const int32_t cx = std::clamp(sx, 0, W - 1);
            for (int c = 0; c < 3; ++c) {
              const int64_t i = 3 * static_cast<int64_t>(x) + c;
              if (wide) {
                uint16_t v = static_cast<const uint16_t*>(src)[i];
                if (c == channel)
                  v = inside || fillValue < 0 ? static_cast<const uint16_t*>(from)[3 * cx + c]
                                              : static_cast<uint16_t>(fillValue & 0xFFFF);
                static_cast<uint16_t*>(dst)[i] = v;
              } else {
                uint8_t v = static_cast<const uint8_t*>(src)[i];
                // The other two channels keep their unshifted sample. Only the low 8 bits of
                // fillValue count here, so 300 writes 44; the 16-bit branch keeps 16.
                if (c == channel)
                  v = inside || fillValue < 0 ? static_cast<const uint8_t*>(from)[3 * cx + c]
                                              : static_cast<uint8_t>(fillValue & 0xFF);
                static_cast<uint8_t*>(dst)[i] = v;
              }
            }
          }
          if (OnProgress) OnProgress(this, static_cast<int32_t>(std::trunc(static_cast<double>(y) / H * 100)));
        }
        // The source rows are released before B receives the new picture.
        B->UnMapAllRows();
        B->AssignImage(&out);
      });
}

// The rectangle is not passed on: ReorderChannels gets the bitmap as a whole.
void TPixoProc::DisposeChannels(const std::string& newDispo) {
  RunRegionOperation(PxFormatSet({px24RGB, px48RGB}), PxFormatCaption("DisposeChannels %s", newDispo.c_str()),
                     [&](TPxBitmap* B, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
                       ReorderChannels(B, newDispo, this, OnProgress);
                     });
}
