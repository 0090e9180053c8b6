// The effects library's table builders, gamma correction and grey conversions.
#include <cmath>

#include "PixRows.h"

using namespace pixrows;

namespace {

// Round of a value that may be huge or not a number (a caller's extreme amounts): limited first.
int32_t RndSafe(double v) {
  if (std::isnan(v)) return 0;
  // The limit of a million leaves callers room to add a level to the result without overflowing 32
  // bits.
  return Rnd(std::clamp(v, -1.0e6, 1.0e6));
}

}  // namespace

// Maps minvalue to 0 and maxvalue to 255 without limiting the entries to that range. With 50 and
// 200, level 125 gives 127.5, rounded to 128, and level 20 gives -51.
void Tmypix::calculatehistostretchtable(int32_t minvalue, int32_t maxvalue, Ttable1x1& table) const {
  // Equal limits would divide by zero, so the divisor becomes 1.
  const double d = minvalue == maxvalue ? 1.0 : double(maxvalue) - minvalue;
  for (int32_t i = 0; i < 256; ++i) table[size_t(i)] = RndSafe((double(i) - minvalue) * 255.0 / d);
}

// Mode 0 lifts dark levels most, 1 the middle ones, 2 the bright ones, and 3 shifts them all. For
// level 100 and amount 51 they give 131, 124, 120 and 151. Other modes limit what the table
// already holds, so the caller must have filled it.
void Tmypix::calculatebrightnesstable(Ttable1x1& table, int32_t brightmode, int32_t amount) const {
  const int64_t a = amount;
  for (int64_t i = 0; i < 256; ++i) {
    int64_t v;
    switch (brightmode) {
      case 0: v = i + a * (255 - i) / 255; break;
      case 1: v = (i * (a * (510 - 2 * i)) / 255 + 255 * i) / 255; break;
      case 2: v = i + a * i / 255; break;
      case 3: v = i + a; break;
      default: v = table[size_t(i)]; break;
    }
    table[size_t(i)] = static_cast<int32_t>(std::clamp<int64_t>(v, 0, 255));
  }
}

void Tmypix::calculatecontrasttable(Ttable1x1& table, int32_t contrastmode, int32_t /*gray*/, int32_t amount) const {
  for (int64_t i = 0; i < 256; ++i) {
    // Level 127 is the pivot and stays put. With amount 51, level 227 rises to 247 and level 27
    // falls to 7.
    const int64_t v = contrastmode == 0 ? i + int64_t(amount) * (i - 127) / 255 : table[size_t(i)];
    table[size_t(i)] = static_cast<int32_t>(std::clamp<int64_t>(v, 0, 255));
  }
}

void Tmypix::calcunsharpmasktable(Ttable2x2& table, float amount) const {
  for (int32_t i = 0; i < 256; ++i) {
    // The strength fades from 0.992 of amount at level 0 to 0.008 at level 255. With amount 1, i =
    // 100 and j = 80, k is about 0.606 and the entry is 112.
    const double k = (0.008 * i + 0.992 * (255 - i)) * amount / 255;
    for (int32_t j = 0; j < 256; ++j) table[size_t(i * 256 + j)] = Clamp255(i + RndSafe(k * (i - j)));
  }
}

void Tmypix::calccolorpilottable(Ttable2x2& table, int32_t gray, int32_t delta, double sel) const {
  for (int32_t j = 0; j < 256; ++j) {
    // The shift grows with the distance of j from gray, and a sel of 0 makes it uniform. With gray
    // 51, j = 0, sel 1 and delta 50, w is 0.2 and the shift 10.
    const double w = sel == 0 ? 1.0 : std::pow(std::fabs(double(j) - gray) / 255, sel);
    const int32_t d = RndSafe(delta * w);
    for (int32_t i = 0; i < 256; ++i) table[size_t(i * 256 + j)] = Clamp255(static_cast<int32_t>(std::clamp<int64_t>(int64_t(i) + d, -1, 256)));
  }
}

void Tmypix::calcrgbcorrectiontable(Ttable2x2& table, int32_t amount, int32_t mode) const {
  const int64_t a = amount;
  for (int64_t i = 0; i < 256; ++i)
    for (int64_t j = 0; j < 256; ++j) {
      int64_t v;
      switch (mode) {
        case 1: case 5: v = (j * a * (255 - j) / 255 + 255 * i) / 255; break;
        // The divisor runs from 765 down to 510, so it never reaches zero.
        case 2: case 6: v = i + a * j / (765 - j); break;
        case 3: case 7: v = a + i; break;
        // Works out as i plus a share of the rounded step that grows with j. For i = 80, j = 100
        // and a = 51 the step is 62 and the entry 104.
        case 0: case 4: v = (i * (255 - j) + j * (i + RndSafe((255 - j) / 255.0 * 2 * a))) / 255; break;
        default: v = a; break;
      }
      table[size_t(i * 256 + j)] = static_cast<int32_t>(std::clamp<int64_t>(v, 0, 255));
    }
}

void Tmypix::calculatetresholdtable(int32_t radius, TTreshtable& treshtable, const TBitmap& bit) const {
  const int32_t W = bit.Width(), H = bit.Height();
  // The table is indexed by column, then row. It is sized before the checks, so it fits the bitmap
  // even when nothing is calculated.
  treshtable.resize(size_t(std::max(W, 0)));
  for (auto& col : treshtable) col.resize(size_t(std::max(H, 0)));
  if (bit.PixelFormat() != pf24bit || radius < 0 || W <= 2 * radius || H <= 2 * radius) return;
  // Summed levels: sat[(y + 1) * (W + 1) + x + 1] is the sum over rows 0..y, columns 0..x.
  std::vector<int64_t> sat(size_t(W + 1) * size_t(H + 1), 0);
  std::vector<uint8_t> lvl(size_t(W) * size_t(H));
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* p = Row(bit, y);
    int64_t run = 0;
    for (int32_t x = 0; x < W; ++x, p += 3) {
      const int32_t l = (p[0] + p[1] + p[2]) / 3;
      lvl[size_t(y) * W + x] = static_cast<uint8_t>(l);
      run += l;
      // Row 0 and column 0 of the sums stay zero, so windows touching the top or left edge need no
      // special case.
      sat[size_t(y + 1) * (W + 1) + x + 1] = sat[size_t(y) * (W + 1) + x + 1] + run;
    }
  }
  const int64_t n = int64_t(2 * radius + 1) * (2 * radius + 1);
  for (int32_t y = radius; y < H - radius; ++y)
    for (int32_t x = radius; x < W - radius; ++x) {
      const int32_t xa = x - radius, xb = x + radius + 1, ya = y - radius, yb = y + radius + 1;
      // Four lookups give the window's sum whatever the radius. With radius 1 and x = 5, xa = 4
      // and xb = 7 cover columns 4 to 6.
      const int64_t s = sat[size_t(yb) * (W + 1) + xb] - sat[size_t(ya) * (W + 1) + xb] -
                        sat[size_t(yb) * (W + 1) + xa] + sat[size_t(ya) * (W + 1) + xa];
      // A window sum of 905 over 9 pixels gives a mean of 100, so a centre level of 130 stores 30.
      treshtable[size_t(x)][size_t(y)] = static_cast<uint8_t>(std::abs(s / n - lvl[size_t(y) * W + x]));
    }
}

void Tmypix::gammacorrection(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double oldgamma,
                             double newgammar, double newgammag, double newgammab) {
  uint8_t t[3][256];
  const double g[3] = {newgammab, newgammag, newgammar};  // in pixel order B, G, R
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t a = 0; a < 256; ++a) {
      const double v = std::pow(a / 255.0, g[c] / oldgamma) * 255;
      // A power that is not a number, as from a 0 / 0 exponent, keeps the level. Going from gamma
      // 1 to 2 takes level 64 to 16.
      t[c][a] = std::isnan(v) ? static_cast<uint8_t>(a) : Byte(RndSafe(v));
    }
  ForPixels(bit, x1, y1, x2, y2, [&t](uint8_t* p) {
    p[0] = t[0][p[0]];
    p[1] = t[1][p[1]];
    p[2] = t[2][p[2]];
  });
}

void Tmypix::grayscale(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double redweight,
                       double greenweight, double blueWeight) {
  ForPixels(bit, x1, y1, x2, y2, [=](uint8_t* p) {
    // The weights are used as given: a sum of 1 keeps white at 255, a larger one can saturate.
    p[0] = p[1] = p[2] = Byte(RndSafe(p[2] * redweight + p[1] * greenweight + p[0] * blueWeight));
  });
}

void Tmypix::easygrayscale(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  ForPixels(bit, x1, y1, x2, y2, [](uint8_t* p) { p[0] = p[1] = p[2] = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3); });
}

void Tmypix::weightedgrayscale(int32_t amount, TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               double redweight, double greenweight) {
  const double c = amount / 100.0;
  ForPixels(bit, x1, y1, x2, y2, [=](uint8_t* p) {
    // Blue takes the rest of the weight, so the three add up to 1. The grey is worked out before
    // the loop overwrites the channels.
    const int32_t gray = RndSafe(redweight * p[2] + greenweight * p[1] + (1 - greenweight - redweight) * p[0]);
    const double h = gray * c;
    // Amount 0 keeps the pixel and 100 makes it grey; with 50, grey 100 and level 200 give 150.
    for (int32_t k = 0; k < 3; ++k) p[k] = Byte(RndSafe(h + p[k] * (1 - c)));
  });
}

void Tmypix::curves(TBitmap&, int32_t, int32_t, int32_t, int32_t, int32_t, double, double, double, double) {}

void Tmypix::Hystogram_shift(TBitmap&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
