// Per-pixel colour operations: red-eye removal, gamma curves, transparent colour ranges, grid
// marks, and the dominant colour (blank page detection).
#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/core/PxLists.h"
#include "imaging/core/PxProcBasics.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxColorHelpers.h"

namespace {
// Percent of the rows done after row y. The divisor is the row count less a half, so a one-row
// range divides by 0.5 and not by zero.
int32_t RowProgress(int32_t y, int32_t y1, int32_t y2) {
  return static_cast<int32_t>(std::trunc((y - y1 + 1) * 100 / (y2 - y1 - 1 + 0.5)));
}

// The rectangle limited to the picture; false when nothing is left.
bool Clip(TPxBitmap* B, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  // The bounds are references, so the caller's loop limits change with them. At a width of 8, x1 =
  // -5 and x2 = 12 become 0 and 8. The upper bounds are exclusive, so equal bounds mean an empty
  // rectangle.
  x1 = std::max(x1, 0), y1 = std::max(y1, 0);
  x2 = std::min(x2, B->Width()), y2 = std::min(y2, B->Height());
  return x1 < x2 && y1 < y2;
}

// nearbyint uses the current rounding mode, by default halves to even: 2.5 gives 2 and 3.5 gives
// 4.
uint8_t RoundByte(double v) { return ClampByte(static_cast<int32_t>(std::nearbyint(v))); }
}  // namespace

// Measures how far red outweighs green and blue, and darkens pixels above a threshold in place.
// For r = 200, g = 50, b = 50: k = 1, q = 2, m = 0.025 and o = 0.000625, so red falls to 0, blue
// to 25 and green to 38.
void TPixoProc::RemoveRedEyes() {
  RunRegionOperation(PxFormatSet({px24RGB}), "RemoveRedEyes",
                     [&](TPxBitmap* B, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
                       if (!Clip(B, x1, y1, x2, y2)) return;
                       for (int32_t y = y1; y < y2; ++y) {
                         auto* p = static_cast<TRGB*>(B->GetScanLine(y));
                         for (int32_t x = x1; x < x2; ++x) {
                           TRGB& c = p[x];
                           // The blue to green ratio raises or lowers the score, held within 0.5
                           // to 1.5. A green below 2 is left out of the division, which also keeps
                           // zero out of it.
                           const double k = std::clamp(c.g >= 2 ? std::sqrt(double(c.b) / c.g) : std::sqrt(double(c.b)), 0.5, 1.5);
                           // The max keeps a pure red pixel, with green and blue both 0, from
                           // dividing by zero.
                           const double q = c.r / double(std::max(c.g + c.b, 1)) * k;
                           if (q <= 0.7) continue;
                           // At q = 0.7 this gives m = 1, so the change sets in smoothly at the
                           // threshold. From about q = 2.03 on, m is held at 0 and red vanishes;
                           // without the max, the square would grow again.
                           const double m = std::max(1.775 - (0.75 * q + 0.25), 0.0), o = m * m;
                           c.r = RoundByte(c.r * o);
                           // Blue loses half the share that red loses, and green a quarter.
                           c.b = RoundByte(c.b * (1 - (1 - o) / 2));
                           c.g = RoundByte(c.g * (1 - (1 - o) / 4));
                         }
                         if (OnProgress) OnProgress(this, RowProgress(y, y1, y2));
                       }
                     });
}

// Builds a table of the curve with exponent 1 / Gamma, then replaces the chosen channels by
// lookup. With Gamma = 2 a byte of 64 becomes 128, since 255 * sqrt(64 / 255) is 127.75; 0 and the
// maximum stay put. The test below is written as a negation so that NaN is turned away too.
void TPixoProc::GammaCorrect(double Gamma, TPxChannels Channel) {
  // The curve divides by Gamma: 0 or less is no curve at all.
  if (!(Gamma > 0)) return;
  // Channel is a set of bits; a channel whose bit is missing keeps its values.
  const bool r = Channel & PxChannelBit(pxcRed), g = Channel & PxChannelBit(pxcGreen), b = Channel & PxChannelBit(pxcBlue);
  RunRegionOperation(
      PxFormatSet({px24RGB, px48RGB}), "GammaCorrect",
      [&](TPxBitmap* B, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
        if (!Clip(B, x1, y1, x2, y2)) return;
        // Progress is counted against the whole picture's height, not the region's, unlike in the
        // operations that use RowProgress.
        const int32_t H = B->Height();
        const double e = 1 / Gamma;
        if (B->PixelFormat() == px24RGB) {
          uint8_t t[256];
          for (int32_t i = 0; i < 256; ++i) t[i] = RoundByte(255 * std::pow(i / 255.0, e));
          for (int32_t y = y1; y < y2; ++y) {
            auto* p = static_cast<TRGB*>(B->GetScanLine(y));
            for (int32_t x = x1; x < x2; ++x) {
              if (r) p[x].r = t[p[x].r];
              if (g) p[x].g = t[p[x].g];
              if (b) p[x].b = t[p[x].b];
            }
            if (OnProgress) OnProgress(this, static_cast<int32_t>(std::trunc(double(y) * 100 / H)));
          }
        } else {
          // One entry for each 16-bit value, so a pixel word indexes the table without a range
          // check.
          std::vector<uint16_t> t(65536);
          for (int32_t i = 0; i < 65536; ++i)
            t[size_t(i)] = static_cast<uint16_t>(ClampWord(static_cast<int32_t>(std::nearbyint(65535 * std::pow(i / 65535.0, e)))));
          for (int32_t y = y1; y < y2; ++y) {
            // A 48-bit pixel is three words with red first, whereas the bytes of a 24-bit pixel
            // start with blue.
            auto* p = static_cast<uint16_t*>(B->GetScanLine(y)) + 3 * x1;
            for (int32_t x = x1; x < x2; ++x, p += 3) {
              if (r) p[0] = t[p[0]];
              if (g) p[1] = t[p[1]];
              if (b) p[2] = t[p[2]];
            }
            if (OnProgress) OnProgress(this, static_cast<int32_t>(std::trunc(double(y) * 100 / H)));
          }
        }
      });
}

// Writes Alpha into the alpha channel where the colour lies in the range, both ends included.
// Colours are not changed, and pixels outside the range keep the alpha they had.
void TPixoProc::SetTransparentColors(TRGB MinColor, TRGB MaxColor, int32_t Alpha) {
  RunRegionOperation(PxFormatSet({px1g, px24RGB}), "SetTransparentColors",
                     [&](TPxBitmap* B, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
                       if (!Clip(B, x1, y1, x2, y2)) return;
                       TPxBitmap* A = B->AlphaChannel();
                       // Only the low byte counts: 256 becomes 0 and -1 becomes 255.
                       const auto a = static_cast<uint8_t>(Alpha & 255);
                       const bool oneBit = B->PixelFormat() == px1g;
                       // In a 1-bit picture the range shrinks to one choice: a nonzero MinColor.r
                       // selects the set bits, zero the clear ones. MaxColor has no part in it.
                       const bool whiteBits = MinColor.r != 0;
                       for (int32_t y = y1; y < y2; ++y) {
                         const auto* p = static_cast<const uint8_t*>(B->GetScanLine(y));
                         auto* q = static_cast<uint8_t*>(A->GetScanLine(y));
                         for (int32_t x = x1; x < x2; ++x) {
                           bool hit;
                           if (oneBit) {
                             // The leftmost pixel sits in the top bit: x = 10 reads byte 1 shifted
                             // right by 5.
                             hit = (((p[x >> 3] >> (7 - (x & 7))) & 1) != 0) == whiteBits;
                           } else {
                             const uint8_t cb = p[3 * x], cg = p[3 * x + 1], cr = p[3 * x + 2];
                             hit = cr >= MinColor.r && cr <= MaxColor.r && cg >= MinColor.g && cg <= MaxColor.g &&
                                   cb >= MinColor.b && cb <= MaxColor.b;
                           }
                           if (hit) q[x] = a;
                         }
                         if (OnProgress) OnProgress(this, RowProgress(y, y1, y2));
                       }
                       A->SyncFull();
                     });
}

// Sets single pixels on a square grid that starts at the clipped rectangle's top left corner.
// Frequency is the number of untouched pixels between marks: 3 gives a step of 4, and 0 or less
// paints the whole rectangle.
void TPixoProc::PaintMark(int32_t Frequency, TRGB Color) {
  RunRegionOperation(PxFormatSet({px24RGB}), PxFormatCaption("PaintMark %d, (%d, %d, %d)", Frequency, Color.r, Color.g, Color.b),
                     [&](TPxBitmap* B, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
                       if (!Clip(B, x1, y1, x2, y2)) return;
                       const int32_t step = Frequency <= 0 ? 1 : Frequency + 1;
                       for (int32_t y = y1; y < y2; y += step) {
                         auto* p = static_cast<TRGB*>(B->GetScanLine(y));
                         for (int32_t x = x1; x < x2; x += step) p[x] = Color;
                         if (OnProgress) OnProgress(this, RowProgress(y, y1, y2));
                       }
                     });
}

// Returns the share of the most frequent colour in percent and stores that colour in Color. The
// result is -1, with Color untouched, when there is no picture or its format is neither px1g nor
// px24RGB.
double TPixoProc::GetDominantColor(TRGB& Color) {
  if (!PrepareBitmap(0) || fPxBitmap->IsEmpty()) return -1;
  const int32_t W = fPxBitmap->Width(), H = fPxBitmap->Height();
  double result = -1;
  // Stays at -1 for a format that is not counted, which the last step tests before working out a
  // share.
  int64_t count = -1;
  if (fPxBitmap->PixelFormat() == px1g) {
    uint32_t hist[256];
    GreyHistogram(fPxBitmap, hist);
    // Equal counts go to white, because black needs a strictly larger one.
    if (hist[1] < hist[0]) {
      Color = TRGB{0, 0, 0};
      count = hist[0];
    } else {
      Color = TRGB{255, 255, 255};
      count = hist[1];
    }
  } else if (fPxBitmap->PixelFormat() == px24RGB) {
    THash1 colours(13);
    for (int32_t y = 0; y < H; ++y) {
      const auto* p = static_cast<const TRGB*>(fPxBitmap->GetScanLine(y));
      for (int32_t x = 0; x < W; ++x) {
        const auto key = static_cast<int32_t>(PackRGB(p[x]));
        int32_t slot;
        THash1Item* item;
        // When Insert2 reports false, Find supplies slot and item instead, so both are set before
        // the count goes up by one.
        if (!colours.Insert2(key, slot, item)) colours.Find(key, slot, item);
        colours.SetValue(slot, item, colours.GetValue(slot, item) + 1);
      }
    }
    count = 0;
    for (bool ok = colours.IterateBegin(); ok; ok = colours.IterateNext())
      if (colours.IterateGetValue() > count) {
        count = colours.IterateGetValue();
        // The key's bytes are unpacked in the order PackRGB packed them; the two have to change
        // together. On equal counts the colour met first in the iteration stays, as the comparison
        // is strict.
        const auto k = static_cast<uint32_t>(colours.IterateGetKey());
        Color = TRGB{static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8), static_cast<uint8_t>(k >> 16)};
      }
  }
  // The product is taken in double, since W * H can exceed 32 bits. 4000 pixels of a 100 x 50
  // picture give 80.
  if (count >= 0) result = static_cast<double>(count) / (static_cast<double>(W) * H) * 100;
  DoFinishWork();
  return result;
}
