// The effects library's automatic levels: black and white points from the histogram, the
// stretches through tables, averages and the colour-cast measurement on near-neutral pixels.
#include <array>
#include <cmath>
#include <mutex>
#include <vector>

#include "PixRows.h"

using namespace pixrows;

namespace {

// The stretch tables of one pass, limited to levels.
struct TStretch {
  uint8_t t[256];
  // Equal points would leave a range of zero width, so the white point is then moved up by one.
  TStretch(const Tmypix& pix, int32_t lo, int32_t hi) {
    Ttable1x1 table;
    pix.calculatehistostretchtable(lo, hi == lo ? hi + 1 : hi, table);
    for (int32_t i = 0; i < 256; ++i) t[i] = Byte(table[size_t(i)]);
  }
};

}  // namespace

void Tmypix::getautohistogramvalues(const TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                    int32_t& minimo, int32_t& massimo, int32_t& minimor, int32_t& massimor,
                                    int32_t& minimog, int32_t& massimog, int32_t& minimob, int32_t& massimob,
                                    int32_t& average, int32_t& averager, int32_t& averageg, int32_t& averageb) const {
  // The outputs are set before the clip, so an empty rectangle returns 0..255 for every range and
  // 0 for every average.
  minimo = minimor = minimog = minimob = 0;
  massimo = massimor = massimog = massimob = 255;
  average = averager = averageg = averageb = 0;
  if (!Clip24(bitmap, x1, y1, x2, y2)) return;
  // hist[0..3]: luminance, red, green, blue.
  std::array<std::array<int64_t, 256>, 4> hist{};
  std::mutex lock;
  ParallelRows(y2 - y1, 32, [&](int32_t first, int32_t last) {
    // Each band counts into its own histogram and takes the lock once to add it in, so the pixel
    // loop runs without locking.
    std::array<std::array<int64_t, 256>, 4> h{};
    for (int32_t y = y1 + first; y < y1 + last; ++y) {
      const uint8_t* p = Row(bitmap, y) + 3 * x1;
      for (int32_t x = x1; x < x2; ++x, p += 3) {
        ++h[0][size_t(Luminance(p[2], p[1], p[0]))];
        ++h[1][p[2]];
        ++h[2][p[1]];
        ++h[3][p[0]];
      }
    }
    std::lock_guard<std::mutex> g(lock);
    for (size_t c = 0; c < 4; ++c)
      for (size_t i = 0; i < 256; ++i) hist[c][i] += h[c][i];
  });
  const double H = y2 - y1, W = x2 - x1;
  int32_t avg[4];
  for (size_t c = 0; c < 4; ++c) {
    int64_t sum = 0;
    for (size_t i = 0; i < 256; ++i) sum += hist[c][i] * int64_t(i);
    avg[c] = Rnd(double(sum) / H / W);
  }
  // The number of pixels that may fall outside the points: for 1000 by 1000 pixels, 1500 dark and
  // 900 light ones for luminance, 2200 and 500 for a colour channel. In a very small picture these
  // round to 0 and the points stay at 0 and 255.
  const int64_t lowL = Rnd(H * (W * 0.0015)), highL = Rnd(H * (W * 0.0009));
  const int64_t lowC = Rnd(H * (W * 0.0022)), highC = Rnd(H * (W * 0.0005));
  int32_t lo[4], hi[4];
  for (size_t c = 0; c < 4; ++c) {
    const int64_t low = c == 0 ? lowL : lowC, high = c == 0 ? highL : highC;
    // Counts up from black until enough pixels are passed, ending one above the last level
    // counted: with low 1500 and counts of 1000 and 600 at levels 0 and 1, the point is 2. The
    // average stops both scans, so neither point can pass it.
    int32_t level = 0;
    int64_t acc = 0;
    while (level < avg[c] && acc < low) acc += hist[c][size_t(level++)];
    lo[c] = level;
    level = 255;
    acc = 0;
    while (level > avg[c] && acc < high) acc += hist[c][size_t(level--)];
    hi[c] = level;
  }
  minimo = lo[0], massimo = hi[0];
  minimor = lo[1], massimor = hi[1];
  minimog = lo[2], massimog = hi[2];
  minimob = lo[3], massimob = hi[3];
  average = avg[0], averager = avg[1], averageg = avg[2], averageb = avg[3];
}

// amount is the strength of the stretch in percent: 0 gives 0..255, and 50 takes the points 40 and
// 201 to 20 and 228. From 100 up the measured points stay as they are.
void Tmypix::averagehistovalues(int32_t& minimo, int32_t& massimo, int32_t amount) const {
  if (amount >= 100) return;
  const float x = amount / 100.0f;
  massimo = Rnd(massimo * double(x) + (1 - double(x)) * 255);
  minimo = Rnd(double(x) * minimo);
}

namespace {

// Black and white points measured for an automatic stretch: on the sample when asked and it has
// pixels, else on the whole bitmap. A pair whose white point is not above its black point (a flat
// channel) becomes 0..255, which leaves the channel as it is.
struct TAutoPoints {
  int32_t lo[4], hi[4];
  TAutoPoints(const Tmypix& pix, const TBitmap& bitmap, bool usesampledbitmap, const TBitmap* sample, int32_t amount) {
    int32_t a[4];
    // Whichever bitmap is chosen is measured whole, even when the caller stretches only a
    // rectangle.
    const TBitmap& m = usesampledbitmap && sample && !sample->Empty() ? *sample : bitmap;
    pix.getautohistogramvalues(m, 0, 0, m.Width(), m.Height(), lo[0], hi[0], lo[1], hi[1], lo[2], hi[2], lo[3],
                               hi[3], a[0], a[1], a[2], a[3]);
    for (int32_t c = 0; c < 4; ++c) {
      if (hi[c] <= lo[c]) {
        lo[c] = 0;
        hi[c] = 255;
      }
      pix.averagehistovalues(lo[c], hi[c], amount);
    }
  }
};

}  // namespace

void Tmypix::autohistostretch(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t amount,
                              bool usesampledbitmap, const TBitmap* sample) {
  if (!Clip24(bitmap, x1, y1, x2, y2)) return;
  const TAutoPoints pts(*this, bitmap, usesampledbitmap, sample, amount);
  colorshistostretch(bitmap, x1, y1, x2, y2, pts.lo[1], pts.hi[1], pts.lo[2], pts.hi[2], pts.lo[3], pts.hi[3]);
}

// One luminance range drives all three channels through the same table, so a grey pixel stays
// grey; autohistostretch, with a range for each channel, can shift the colour balance.
void Tmypix::autohistostretchgray(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t amount,
                                  bool usesampledbitmap, const TBitmap* sample) {
  if (!Clip24(bitmap, x1, y1, x2, y2)) return;
  const TAutoPoints pts(*this, bitmap, usesampledbitmap, sample, amount);
  histostretch(bitmap, x1, y1, x2, y2, pts.lo[0], pts.hi[0], 0, false);
}

void Tmypix::colorshistostretch(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t minred,
                                int32_t maxred, int32_t mingreen, int32_t maxgreen, int32_t minblue, int32_t maxblue) {
  const TStretch r(*this, minred, maxred), g(*this, mingreen, maxgreen), b(*this, minblue, maxblue);
  ForPixels(bitmap, x1, y1, x2, y2, [&](uint8_t* p) {
    p[0] = b.t[p[0]];
    p[1] = g.t[p[1]];
    p[2] = r.t[p[2]];
  });
}

// Channel 0 stretches red, green and blue alike, 1 to 3 one of them, 4 cyan, 5 yellow and 6
// magenta; a negative channel counts as 0.
void Tmypix::histostretch(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t minvalue,
                          int32_t maxvalue, int32_t channel, bool /*autoflag*/) {
  channel = std::max(channel, 0);
  if (channel > 6) return;  // the CMYK round trip alone gives the pixel back
  const TStretch s(*this, minvalue, maxvalue);
  const uint8_t* t = s.t;
  switch (channel) {
    case 0: ForPixels(bitmap, x1, y1, x2, y2, [t](uint8_t* p) { p[0] = t[p[0]], p[1] = t[p[1]], p[2] = t[p[2]]; }); break;
    case 1: ForPixels(bitmap, x1, y1, x2, y2, [t](uint8_t* p) { p[2] = t[p[2]]; }); break;
    case 2: ForPixels(bitmap, x1, y1, x2, y2, [t](uint8_t* p) { p[1] = t[p[1]]; }); break;
    case 3: ForPixels(bitmap, x1, y1, x2, y2, [t](uint8_t* p) { p[0] = t[p[0]]; }); break;
    default:
      ForPixels(bitmap, x1, y1, x2, y2, [t, channel](uint8_t* p) {
        int32_t C, M, Y, K, R, G, B;
        Pix_RGBToCMYK(p[2], p[1], p[0], C, M, Y, K);
        // K stays as split from the original pixel. A stretched ink can pass 255 together with K,
        // which Pix_CMYKToRGB turns into level 0.
        if (channel == 4) C = t[C];
        else if (channel == 5) Y = t[Y];
        else M = t[M];
        Pix_CMYKToRGB(C, M, Y, K, R, G, B);
        p[0] = Byte(B), p[1] = Byte(G), p[2] = Byte(R);
      });
      break;
  }
}

void Tmypix::getaveragevalues(const TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t& average,
                              int32_t& averager, int32_t& averageg, int32_t& averageb) const {
  average = averager = averageg = averageb = 0;
  if (!Clip24(bitmap, x1, y1, x2, y2)) return;
  int64_t s = 0, r = 0, g = 0, b = 0;
  for (int32_t y = y1; y < y2; ++y) {
    const uint8_t* p = Row(bitmap, y) + 3 * x1;
    for (int32_t x = x1; x < x2; ++x, p += 3) {
      // The grey here is the truncated plain mean of the channels, whereas getautohistogramvalues
      // averages Luminance, so the two averages can differ.
      s += (p[0] + p[1] + p[2]) / 3;
      r += p[2], g += p[1], b += p[0];
    }
  }
  const double H = y2 - y1, W = x2 - x1;
  average = Rnd(double(s) / H / W);
  averager = Rnd(double(r) / H / W);
  averageg = Rnd(double(g) / H / W);
  averageb = Rnd(double(b) / H / W);
}

// The weights add up to 1: channel averages of 100, 150 and 50 give 32 + 60 + 14 = 106. An empty
// rectangle gives 0.
int32_t Tmypix::calculatemidvalue(const TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
  if (!Clip24(bitmap, x1, y1, x2, y2)) return 0;
  int64_t r = 0, g = 0, b = 0;
  for (int32_t y = y1; y < y2; ++y) {
    const uint8_t* p = Row(bitmap, y) + 3 * x1;
    for (int32_t x = x1; x < x2; ++x, p += 3) r += p[2], g += p[1], b += p[0];
  }
  const double n = double(x2 - x1) * (y2 - y1);
  return Rnd((0.32 * double(r) + 0.4 * double(g) + 0.28 * double(b)) / n);
}

// The first pass measures how colourful each pixel is, the second averages the cast of the least
// colourful dark and light ones. A result is positive where the channel lies below the grey. A
// null or empty bitmap leaves the three outputs untouched; an empty rectangle, or no usable pixel,
// gives 0.
void Tmypix::GetAutoBalanceValues(int32_t& Redamount, int32_t& GreenAmount, int32_t& BlueAmount, TBitmap* bitmap,
                                  const TRect& editrect) {
  if (!bitmap) return;
  if (bitmap->PixelFormat() != pf24bit) bitmap->SetPixelFormat(pf24bit);
  if (bitmap->Empty()) return;
  Redamount = GreenAmount = BlueAmount = 0;
  int32_t x1 = editrect.Left, y1 = editrect.Top, x2 = editrect.Right, y2 = editrect.Bottom;
  if (!Clip24(*bitmap, x1, y1, x2, y2)) return;
  const int32_t W = x2 - x1, H = y2 - y1;
  std::vector<uint8_t> chroma(size_t(W) * size_t(H));
  int32_t smallest = 255;
  int64_t sum = 0;
  for (int32_t y = y1; y < y2; ++y) {
    const uint8_t* p = Row(*bitmap, y) + 3 * x1;
    for (int32_t x = 0; x < W; ++x, p += 3) {
      // The mean gap between the channels, at most 170 and so fit for a byte: R 200, G 100, B 60
      // give 280 / 3 = 93.
      const int32_t c = (std::abs(p[0] - p[1]) + std::abs(p[2] - p[1]) + std::abs(p[0] - p[2])) / 3;
      chroma[size_t(y - y1) * W + x] = static_cast<uint8_t>(c);
      smallest = std::min(smallest, c);
      sum += c;
    }
  }
  const int32_t avgChroma = Rnd(double(sum) / (double(W) * H));
  // A more colourful picture narrows the band: a mean of 55 gives 44. t is a divisor below, so it
  // must stay above 0.
  const int32_t t = std::max(1, Rnd((255 - avgChroma) * 0.22));
  int64_t darkN = 0, lightN = 0, darkC = 0, lightC = 0;
  int64_t dark[3] = {0, 0, 0}, light[3] = {0, 0, 0};  // R, G, B
  for (int32_t y = y1; y < y2; ++y) {
    const uint8_t* p = Row(*bitmap, y) + 3 * x1;
    for (int32_t x = 0; x < W; ++x, p += 3) {
      const int32_t c = chroma[size_t(y - y1) * W + x];
      // Nearness to neutral is judged from the smallest chroma found and not from 0, so a picture
      // with an overall cast still yields pixels.
      if (std::abs(c - smallest) >= t) continue;
      const int32_t g = (p[0] + p[1] + p[2]) / 3;
      if (g < 75) {
        ++darkN, darkC += c;
        // A channel below the grey counts as positive: R 60, G 50, B 40 add -10, 0 and 10. Greys
        // from 75 to 175 are left out of both groups.
        dark[0] += g - p[2], dark[1] += g - p[1], dark[2] += g - p[0];
      } else if (g > 175) {
        ++lightN, lightC += c;
        light[0] += g - p[2], light[1] += g - p[1], light[2] += g - p[0];
      }
    }
  }
  int64_t dDev[3] = {0, 0, 0}, lDev[3] = {0, 0, 0}, darkMean = 0;
  if (darkN > 0) {
    for (int c = 0; c < 3; ++c) dDev[c] = dark[c] / darkN;
    darkMean = darkC / darkN;
  }
  if (lightN > 0)
    for (int c = 0; c < 3; ++c) lDev[c] = light[c] / lightN;
  // Dark pixels may be more colourful on average than the threshold; the root is then taken of 0.
  const float f = std::sqrt(std::max(0.0f, float(t - darkMean) / float(t))) * 2.6f;
  const int64_t n = darkN + lightN;
  if (n <= 0) return;
  int32_t* out[3] = {&Redamount, &GreenAmount, &BlueAmount};
  // Each group counts by its share of the pixels, and only the dark one is scaled by f, which lies
  // in 0..2.6. With 300 dark and 100 light pixels, f 2 and deviations of -10 and -4, the amount is
  // -15 - 1 = -16.
  for (int c = 0; c < 3; ++c)
    *out[c] = Rnd(double(darkN) / n * f * dDev[c] + double(lightN) / n * lDev[c]);
}
