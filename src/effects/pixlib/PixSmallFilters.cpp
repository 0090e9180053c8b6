// The effects library's small filters: channel thresholds, negative, emboss, noise, the two-pass
// sharpen or blur, softening, anti-aliasing of dark pixels and the user filter on lightness.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "PixRows.h"
#include "imaging/core/ProgramRandom.h"

using pixrows::Byte;
using pixrows::ForPixels;
using pixrows::ForRows;
using pixrows::Row;

namespace {

// Sets channel Ch (0 B, 1 G, 2 R) to 255 when min < it < max, else 0; the other two to 0.
void ChannelThreshold(TBitmap& src, int32_t Ch, int32_t mn, int32_t mx, int32_t x1, int32_t y1, int32_t x2,
                      int32_t y2) {
  ForPixels(src, x1, y1, x2, y2, [=](uint8_t* p) {
    // Both limits are exclusive: with 100 and 200, level 101 gives 255 while 100 and 200 give 0.
    // The result is taken before the pixel is zeroed, as p[Ch] is cleared with the others.
    const uint8_t v = (mn < p[Ch] && p[Ch] < mx) ? 255 : 0;
    p[0] = p[1] = p[2] = 0;
    p[Ch] = v;
  });
}

// A level as 0..1 back to a level, clamped.
inline uint8_t Level(double v) { return pixrows::Unit(v); }

}  // namespace

// Level 0 passes only with a min below 0, and level 255 only with a max above 255.
void Tmypix::filterred(TBitmap& src, int32_t min, int32_t max, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  ChannelThreshold(src, 2, min, max, x1, y1, x2, y2);
}
void Tmypix::filtergreen(TBitmap& src, int32_t min, int32_t max, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  ChannelThreshold(src, 1, min, max, x1, y1, x2, y2);
}
void Tmypix::filterblue(TBitmap& src, int32_t min, int32_t max, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  ChannelThreshold(src, 0, min, max, x1, y1, x2, y2);
}

void Tmypix::inverti(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  ForPixels(bit, x1, y1, x2, y2, [](uint8_t* p) {
    p[0] = static_cast<uint8_t>(255 - p[0]);
    p[1] = static_cast<uint8_t>(255 - p[1]);
    p[2] = static_cast<uint8_t>(255 - p[2]);
  });
}

// Averages every pixel with the negative of its neighbour at (xshift, yshift). Neighbours come
// from a copy, so rows already written do not feed into others and the rows can run in any order.
void Tmypix::Embossgray(TBitmap& Bmp, int32_t xshift, int32_t yshift, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!pixrows::Clip24(Bmp, x1, y1, x2, y2)) return;
  TBitmap copy;
  copy.Assign(Bmp);
  ForRows(y1, y2, int64_t(x2 - x1) * (y2 - y1) >= 65536, [&](int32_t y) {
    // A neighbour row outside the rectangle is replaced by the row itself; columns follow the same
    // rule separately.
    const int32_t ny = (y + yshift >= y1 && y + yshift < y2) ? y + yshift : y;
    const uint8_t* n = Row(std::as_const(copy), ny);
    const uint8_t* s = Row(std::as_const(copy), y);
    uint8_t* d = Row(Bmp, y);
    for (int32_t x = x1; x < x2; ++x) {
      const int32_t nx = (x + xshift >= x1 && x + xshift < x2) ? x + xshift : x;
      // Equal levels give 255 / 2 = 127, the flat grey; a source of 200 with a neighbour of 100
      // gives (155 + 200) / 2 = 177.
      for (int32_t c = 0; c < 3; ++c) d[3 * x + c] = static_cast<uint8_t>(((255 - n[3 * nx + c]) + s[3 * x + c]) / 2);
    }
  });
  Bmp.Changed();
}

// Every channel gets its own draw, so hue shifts as well as brightness. Rows run in order because
// the result depends on the sequence of the draws.
void Tmypix::AddColorNoise(TBitmap& clip, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Amount) {
  if (!pixrows::Clip24(clip, x1, y1, x2, y2)) return;
  const int32_t half = Amount / 2;
  for (int32_t y = y1; y < y2; ++y) {
    uint8_t* p = Row(clip, y) + 3 * x1;
    for (int32_t x = x1; x < x2; ++x, p += 3)
      for (int32_t c = 2; c >= 0; --c) p[c] = Byte(p[c] + Random(Amount) - half);
  }
  clip.Changed();
}

void Tmypix::AddMonoNoise(TBitmap& clip, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Amount) {
  if (!pixrows::Clip24(clip, x1, y1, x2, y2)) return;
  const int32_t half = Amount / 2;
  for (int32_t y = y1; y < y2; ++y) {
    uint8_t* p = Row(clip, y) + 3 * x1;
    for (int32_t x = x1; x < x2; ++x, p += 3) {
      // One draw serves all three channels, so they move by an equal step unless one reaches 0 or
      // 255.
      const int32_t n = Random(Amount) - half;
      for (int32_t c = 0; c < 3; ++c) p[c] = Byte(p[c] + n);
    }
  }
  clip.Changed();
}

void Tmypix::colornoise(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Amount) {
  if (!pixrows::Clip24(bitmap, x1, y1, x2, y2)) return;
  for (int32_t y = y1; y < y2; ++y) {
    uint8_t* p = Row(bitmap, y) + 3 * x1;
    for (int32_t x = x1; x < x2; ++x, p += 3) {
      int32_t v[3];
      // Five draws are made per pixel: the direction, one amount per channel, and whether to keep
      // the result. They are made even when the pixel stays as it was, so the number of draws does
      // not depend on the picture.
      const bool gain = Amount / 2 < Random(Amount);
      for (int32_t c = 2; c >= 0; --c) {
        // The product is taken in 64 bits and limited before narrowing. A draw of 3 with Amount 50
        // gives 150: level 120 becomes 270, cut to 256 and then 255, or -30, cut to -1 and then 0.
        const int64_t n = int64_t(Random(Amount)) * Amount;
        v[c] = Byte(static_cast<int32_t>(std::clamp<int64_t>(gain ? p[c] + n : p[c] - n, -1, 256)));
      }
      if (Random(Amount) > Amount / 5.0)
        for (int32_t c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(v[c]);
    }
  }
  bitmap.Changed();
}

// fil selects the passes: 0 averages along rows and then columns, 1 and 2 work along rows only, 4
// and 5 along columns only, and other values keep the levels.
void Tmypix::sharpen_blur(uint8_t fil, TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          int32_t intens) {
  if (!pixrows::Clip24(bitmap, x1, y1, x2, y2)) return;
  // w weighs the centre pixel in the average, h divides the difference in the other filters. An
  // intens of 50 gives w = 0.5 and h = 2, so half the difference is applied.
  const double w = intens / 100.0, h = (200 - 2.0 * intens) / 100 + 1;
  const auto pass1 = [&](double c, double n, double p) {
    switch (fil) {
      case 0: return (w * c + n + p) / (w + 2);
      case 1: return c + (c - n) / h;
      case 2: return c - std::fabs((n - c) / h);
      default: return c;
    }
  };
  const auto pass2 = [&](double c, double u, double d) {
    switch (fil) {
      case 0: return (w * c + u + d) / (w + 2);
      case 4: return c + (c - d) / h;
      case 5: return c - std::fabs((d - c) / h);
      default: return c;
    }
  };
  TBitmap copy;
  copy.Assign(bitmap);
  for (int32_t y = y1; y < y2; ++y) {
    const uint8_t* s = Row(std::as_const(copy), y);
    uint8_t* d = Row(bitmap, y);
    // The index counts bytes, so i + 3 and i - 3 are the same channel of the next and previous
    // pixel. Leaving out the first and last columns keeps these reads inside the rectangle.
    for (int32_t i = 3 * (x1 + 1); i < 3 * (x2 - 1); ++i)
      d[i] = Level(pass1(s[i] / 255.0, s[i + 3] / 255.0, s[i - 3] / 255.0));
  }
  // Copied again so that the second pass starts from the first one's result without reading rows
  // it has already rewritten.
  copy.Assign(bitmap);
  for (int32_t y = y1 + 1; y < y2 - 1; ++y) {
    const uint8_t* u = Row(std::as_const(copy), y - 1);
    const uint8_t* s = Row(std::as_const(copy), y);
    const uint8_t* b = Row(std::as_const(copy), y + 1);
    uint8_t* d = Row(bitmap, y);
    for (int32_t i = 3 * x1; i < 3 * x2; ++i) d[i] = Level(pass2(s[i] / 255.0, u[i] / 255.0, b[i] / 255.0));
  }
  bitmap.Changed();
}

void Tmypix::soft(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t intens) {
  if (!pixrows::Clip24(bitmap, x1, y1, x2, y2)) return;
  TBitmap copy;
  copy.Assign(bitmap);
  ForRows(y1 + 1, y2 - 1, int64_t(x2 - x1) * (y2 - y1) >= 65536, [&](int32_t y) {
    const uint8_t* a = Row(std::as_const(copy), y - 1);
    const uint8_t* m = Row(std::as_const(copy), y);
    const uint8_t* b = Row(std::as_const(copy), y + 1);
    uint8_t* d = Row(bitmap, y);
    for (int32_t i = 3 * (x1 + 1); i < 3 * (x2 - 1); ++i) {
      const int32_t sum = a[i - 3] + a[i] + a[i + 3] + m[i - 3] + m[i] + m[i + 3] + b[i - 3] + b[i] + b[i + 3];
      // Mixes the pixel with the mean of its 3 x 3 block, itself included. Level 90, sum 450 and
      // intens 40 give 54 + 20 = 74.
      d[i] = Byte(pixrows::Rnd(m[i] / 100.0 * (100 - intens) + sum / 900.0 * intens));
    }
  });
  bitmap.Changed();
}

void Tmypix::doantialias(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t intens) {
  if (!pixrows::Clip24(bitmap, x1, y1, x2, y2)) return;
  TBitmap copy;
  copy.SetPixelFormat(pf24bit);
  copy.SetSize(bitmap.Width(), bitmap.Height());
  // Only the rectangle is copied. The loops below stay one pixel inside it, so the neighbours they
  // read have been filled.
  fastcopy(bitmap, copy, Rect(x1, y1, x2, y2), Rect(x1, y1, x2, y2));
  ForRows(y1 + 1, y2 - 1, int64_t(x2 - x1) * (y2 - y1) >= 65536, [&](int32_t y) {
    const uint8_t* a = Row(std::as_const(copy), y - 1);
    const uint8_t* m = Row(std::as_const(copy), y);
    const uint8_t* b = Row(std::as_const(copy), y + 1);
    uint8_t* d = Row(bitmap, y);
    for (int32_t x = x1 + 1; x < x2 - 1; ++x) {
      const int32_t o = 3 * x;
      // Pixels with a mean level of 150 or more are kept. d still holds the source here, as a
      // pixel is written only after its own test.
      if ((d[o] + d[o + 1] + d[o + 2]) / 3.0 >= 150) continue;
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t s = m[o - 3 + c] + m[o + 3 + c] + a[o + c] + b[o + c];
        d[o + c] = Byte(pixrows::Rnd(d[o + c] / 100.0 * (100 - intens) + s / 400.0 * intens));
      }
    }
  });
  bitmap.Changed();
}

void Tmypix::filtroutente(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t intens, int32_t c1,
                          int32_t c2, int32_t c3, int32_t c4, int32_t c5, int32_t c6, int32_t c7, int32_t c8,
                          int32_t c9) {
  if (!pixrows::Clip24(bitmap, x1, y1, x2, y2)) return;
  TPixelGrid g;
  fillpixelgrid(bitmap, bitmap.Width(), bitmap.Height(), g);
  // The mean of a grid cell's normalised channels; the grid's margin reads as black.
  const auto m = [&](int32_t x, int32_t y) {
    const int32_t p = g.At(x, y);
    return ((p & 255) / 255.0 + ((p >> 8) & 255) / 255.0 + ((p >> 16) & 255) / 255.0) / 3;
  };
  ForRows(y1 + 1, y2, int64_t(x2 - x1) * (y2 - y1) >= 65536, [&](int32_t y) {
    uint8_t* d = Row(bitmap, y);
    for (int32_t x = x1 + 1; x < x2; ++x) {
      uint8_t* p = d + 3 * x;
      double H, L, S;
      Pix_RGBToHLS(p[2] / 255.0, p[1] / 255.0, p[0] / 255.0, H, L, S);
      // c1 to c8 go clockwise from the top left neighbour and c9 weighs the pixel's own lightness;
      // hue and saturation are kept. The neighbours come from the grid, filled before any row is
      // rewritten. With c9 = 1, the others 0 and intens 100, the lightness stays the same.
      double nl = (c1 * m(x - 1, y - 1) + c2 * m(x, y - 1) + c3 * m(x + 1, y - 1) + c4 * m(x + 1, y) +
                   c5 * m(x + 1, y + 1) + c6 * m(x, y + 1) + c7 * m(x - 1, y + 1) + c8 * m(x - 1, y) + c9 * L) *
                  intens / 100;
      nl = std::clamp(nl, 0.0, 1.0);
      double r, gg, b;
      Pix_HLSToRGB(H, nl, S, r, gg, b);
      p[2] = Level(r);
      p[1] = Level(gg);
      p[0] = Level(b);
    }
  });
  bitmap.Changed();
}
