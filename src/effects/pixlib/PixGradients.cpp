// The effects library's gradients: mapping luminance through a sampled gradient, the multi-colour
// gradient fill with ordered dithering, and the plain text file of gradient keys.
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>

#include "PixRows.h"
#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"

using namespace pixrows;

// Built once, on first use, and then shared. The result is a 16 by 16 matrix holding each value
// from 0 to 255 once, which multicolorgradient uses as thresholds.
const TPixDitherMatrix& Pix_DitherMatrix16() {
  static const TPixDitherMatrix m = [] {
    TPixDitherMatrix d{};
    // D(2n) = [[4 D(n), 4 D(n) + 2], [4 D(n) + 3, 4 D(n) + 1]], from D(1) = (0).
    for (int32_t n = 1; n < 16; n *= 2) {
      TPixDitherMatrix e{};
      for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
          // In the last pass the old values reach 63, so v + 3 peaks at 255 and still fits a byte.
          const int32_t v = 4 * d[size_t(y)][size_t(x)];
          e[size_t(y)][size_t(x)] = static_cast<uint8_t>(v);
          e[size_t(y)][size_t(x + n)] = static_cast<uint8_t>(v + 2);
          e[size_t(y + n)][size_t(x)] = static_cast<uint8_t>(v + 3);
          e[size_t(y + n)][size_t(x + n)] = static_cast<uint8_t>(v + 1);
        }
      d = e;
    }
    return d;
  }();
  return m;
}

// Replaces each pixel by the gradient entry at its luminance. tile and fourcolorscolorize both
// recolour through here, with a sampled gradient of their own.
void Tmypix::gradientreplace(TBitmap& bit, int32_t blendindex, int32_t transp, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2, const Tgradientarray& gradientarray) {
  if (!Clip24(bit, x1, y1, x2, y2)) return;
  int32_t trans[256];
  // Entry opacity and the call's transparency are combined once per level, keeping this out of the
  // pixel loop. Opacity 255 with transp 40 gives 60 percent.
  for (size_t i = 0; i < 256; ++i) trans[i] = Trans100(Rnd(gradientarray[i].Opacity * (100.0 - transp) / 255));
  ForRows(y1, y2, blendindex != 30 && int64_t(x2 - x1) * (y2 - y1) >= 65536, [&](int32_t y) {
    uint8_t* p = Row(bit, y) + 3 * x1;
    for (int32_t x = x1; x < x2; ++x, p += 3) {
      // Round(0.25 R + 0.65 G + 0.1 B), halves to even.
      const int32_t v = 25 * p[2] + 65 * p[1] + 10 * p[0];
      // The weights add up to 100, so L stays within 0..255 and can index the table. A v of 12350
      // gives 124, and 12450 also gives 124.
      int32_t L = v / 100;
      if (v % 100 > 50 || (v % 100 == 50 && (L & 1))) ++L;
      const TGradientRcd& e = gradientarray[size_t(L)];
      LegacyOver(*fBlendingEngine, blendindex, trans[L], e.Color.rgbtRed, e.Color.rgbtGreen, e.Color.rgbtBlue, p);
    }
  });
  bit.Changed();
}

// The first rectangle fixes the gradient's geometry and the second only limits what is painted, so
// parts painted separately line up. Colours come from a table of 4096 steps, built first and then
// looked up by each pixel's distance.
void Tmypix::multicolorgradient(TBitmap& bit, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                                int32_t x4, int32_t y4, const Tmultigradient& theGradient, int32_t xcenter,
                                int32_t ycenter, double alfa, uint8_t blendtype, uint8_t progresstype,
                                Tgradienttype gtype) {
  if (bit.PixelFormat() != pf24bit) bit.SetPixelFormat(pf24bit);
  const int32_t n = static_cast<int32_t>(theGradient.gColors.size());
  // Each key needs its opacity and each key but the last its share of the length.
  if (n == 0 || int32_t(theGradient.gcolAmount.size()) < n || int32_t(theGradient.gcolPerc.size()) < n - 1) return;

  struct TEntry {
    int32_t c[3];  // B, G, R
    int32_t trans;
  };
  std::vector<int64_t> bound(static_cast<size_t>(n));
  int64_t acc = 0;
  // Each bound is where a key's stretch ends, in steps of the table. Percentages 33 and 33 give
  // 1351 and 2702.
  for (int32_t k = 0; k < n - 1; ++k) bound[size_t(k)] = acc += static_cast<int64_t>(std::trunc(theGradient.gcolPerc[size_t(k)] / 100.0 * 4096));
  // The last bound is fixed at 4096 so that every step finds a stretch.
  bound[size_t(n - 1)] = 4096;
  std::vector<TEntry> table(4096);
  for (int32_t i = 0; i < 4096; ++i) {
    int32_t s = n - 1;
    for (int32_t k = 0; k < n; ++k)
      if (i < bound[size_t(k)]) {
        s = k;
        break;
      }
    const int64_t b = s == 0 ? 0 : bound[size_t(s - 1)];
    // The last key has no successor and blends with itself, so its stretch is flat. With two keys
    // and 100 percent that stretch is empty and the blend fills the whole length.
    const int32_t e = std::min(s + 1, n - 1);
    const double t = bound[size_t(s)] == b ? 0.0 : std::fabs(double(i - b) / double(bound[size_t(s)] - b));
    // Type 1 squares the position for a slow start, 0.25 at the midpoint; types above 1 hold each
    // key's colour until the next key.
    const double a = progresstype == 0 ? t : (progresstype == 1 ? t * t : 0.0);
    const TRGBTriple& c0 = theGradient.gColors[size_t(s)];
    const TRGBTriple& c1 = theGradient.gColors[size_t(e)];
    auto mix = [a](double u, double v) { return Rnd((1 - a) * u + a * v); };
    table[size_t(i)] = TEntry{{mix(c0.rgbtBlue, c1.rgbtBlue), mix(c0.rgbtGreen, c1.rgbtGreen), mix(c0.rgbtRed, c1.rgbtRed)},
                              mix(Trans100(theGradient.gcolAmount[size_t(s)]), Trans100(theGradient.gcolAmount[size_t(e)]))};
  }
  const int32_t spread = n == 2 ? 18 : 16;
  // The centre is a percentage of the whole bitmap, not of the rectangle.
  const int32_t cx = Rnd(double(bit.Width()) * xcenter / 100), cy = Rnd(double(bit.Height()) * ycenter / 100);
  const double W = double(x2) - x1, H = double(y2) - y1;
  // A linear gradient spans the rectangle's extent along its direction; a circular one reaches the
  // farthest corner. A centre in the middle of 300 by 400 gives 250 + 1.
  double L = gtype == gtlinear
                 ? std::nearbyint(W * std::fabs(std::cos(alfa)) + H * std::fabs(std::sin(alfa)))
                 : std::nearbyint(std::sqrt(std::pow(std::max(cx - double(x1), x2 - double(cx)), 2) +
                                            std::pow(std::max(cy - double(y1), y2 - double(cy)), 2))) + 1;
  // Written as a negation so that a NaN length also becomes 1.
  if (!(L >= 1)) L = 1;
  const double pi = std::numbers::pi;
  int32_t fx1 = std::max(x1, x3), fy1 = std::max(y1, y3), fx2 = std::min(x2, x4), fy2 = std::min(y2, y4);
  if (!Clip24(bit, fx1, fy1, fx2, fy2)) return;
  const TPixDitherMatrix& D = Pix_DitherMatrix16();
  ForRows(fy1, fy2, blendtype != 30, [&](int32_t y) {
    uint8_t* p = Row(bit, y) + 3 * fx1;
    for (int32_t x = fx1; x < fx2; ++x, p += 3) {
      double d;
      // Each linear case measures from the corner where its direction starts, so d begins at 0:
      // top left up to a right angle, bottom left for negative angles down to minus a right angle,
      // then top right and bottom right beyond those. Angles are in radians.
      if (gtype == gtcircular) d = std::sqrt((double(x) - cx) * (double(x) - cx) + (double(y) - cy) * (double(y) - cy));
      else if (alfa > 0 && alfa <= pi / 2) d = std::cos(alfa) * (x - x1) + std::sin(alfa) * (y - y1);
      else if (alfa >= -pi / 2 && alfa <= 0) d = std::cos(alfa) * (x - x1) + std::sin(std::fabs(alfa)) * (y2 - y);
      else if (alfa > pi / 2) d = std::cos(pi - alfa) * (x2 - x) + std::sin(pi - alfa) * (y - y1);
      else d = std::cos(pi - std::fabs(alfa)) * (x2 - x) + std::sin(std::fabs(pi - std::fabs(alfa))) * (y2 - y);
      // The inner clamp bounds the value before it is rounded to an integer; the outer one keeps
      // it a valid table index.
      const int32_t I = std::clamp(Rnd(std::clamp(d / L, -1.0, 2.0) * 4095), 0, 4095);
      TEntry E = table[size_t(I)];
      // Steps near either end are not dithered, which also keeps I + spread inside the table.
      if (spread < I && I < 4095 - spread) {
        const int32_t th = D[size_t(y & 15)][size_t(x & 15)];
        // A channel above the threshold takes its value from a little further along the gradient.
        // At level 128 half of the matrix cells do so, at level 0 none. Opacity is not dithered.
        for (int c = 0; c < 3; ++c)
          if (th < E.c[c]) E.c[c] = table[size_t(I + spread)].c[c];
      }
      LegacyOver(*fBlendingEngine, blendtype, E.trans, E.c[2], E.c[1], E.c[0], p);
    }
  });
  bit.Changed();
}

// Writes one number per line: the count, the header, then red, green, blue, first and second for
// each key. loadgradient reads the same order, so the two must change together.
void Tmypix::savegradient(const std::string& filename, int32_t count, int32_t header,
                          std::span<const TRGBTriple> colours, std::span<const int32_t> first,
                          std::span<const int32_t> second) {
  // Checked before anything is built, since the loop indexes all three spans up to count.
  if (count < 0 || size_t(count) > colours.size() || size_t(count) > first.size() || size_t(count) > second.size())
    throw EInOutError("Gradient file \"" + filename + "\": " + std::to_string(count) +
                      " keys do not fit the arrays given");
  std::string text;
  auto line = [&text](int64_t v) { text += std::to_string(v) + "\r\n"; };
  line(count);
  line(header);
  for (size_t k = 0; k < size_t(count); ++k) {
    line(colours[k].rgbtRed);
    line(colours[k].rgbtGreen);
    line(colours[k].rgbtBlue);
    line(first[k]);
    line(second[k]);
  }
  try {
    SaveFileAtomically(filename, text.data(), static_cast<int64_t>(text.size()));
  } catch (const EInOutError&) {
    // Already the type callers expect, so it passes unchanged; other library exceptions are
    // rewrapped with the file name.
    throw;
  } catch (const Exception& e) {
    throw EInOutError("Gradient file \"" + filename + "\" cannot be written: " + e.Message());
  }
}

// Parses everything into local storage and copies it out only at the end, so a file that fails
// leaves the caller's values untouched. Text after the last key is ignored.
void Tmypix::loadgradient(const std::string& filename, int32_t& count, int32_t& header,
                          std::span<TRGBTriple> colours, std::span<int32_t> first, std::span<int32_t> second) {
  // A key file is a few lines; anything far larger is not one.
  constexpr std::streamsize kMaxBytes = 1 << 20;
  std::ifstream f(filename, std::ios::binary);
  if (!f) throw EInOutError("Gradient file \"" + filename + "\" cannot be opened");
  std::string text;
  char chunk[4096];
  // The last, short chunk makes read fail, so gcount must be tested too or the end of the file
  // would be lost.
  while (f.read(chunk, sizeof chunk) || f.gcount() > 0) {
    text.append(chunk, size_t(f.gcount()));
    if (text.size() > size_t(kMaxBytes)) throw EInOutError("Gradient file \"" + filename + "\" is too large");
  }
  if (f.bad()) throw EInOutError("Gradient file \"" + filename + "\" cannot be read");

  size_t pos = 0;
  int32_t lineNo = 0;
  auto next = [&]() -> int32_t {
    ++lineNo;
    if (pos >= text.size()) throw EInOutError("Gradient file \"" + filename + "\" ends early, at line " + std::to_string(lineNo));
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view s(text.data() + pos, end - pos);
    // Steps past the newline. After a last line without one, pos lies beyond the text, and the
    // next call reports an early end.
    pos = end + 1;
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // from_chars does not accept a leading plus sign.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int32_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole line must be one number that fits 32 bits; blank lines and text such as 12a are
    // refused.
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size())
      throw EConvertError("Gradient file \"" + filename + "\", line " + std::to_string(lineNo) + ": '" +
                          std::string(s.substr(0, 40)) + "' is not a valid integer value");
    return v;
  };
  const int32_t n = next();
  const int32_t h = next();
  // Tested before the vectors are sized, so a bad count cannot ask for more than the caller's
  // spans hold.
  if (n < 0 || size_t(n) > colours.size() || size_t(n) > first.size() || size_t(n) > second.size())
    throw EInOutError("Gradient file \"" + filename + "\" holds " + std::to_string(n) + " keys; room for " +
                      std::to_string(std::min({colours.size(), first.size(), second.size()})));
  std::vector<TRGBTriple> c(static_cast<size_t>(n));
  std::vector<int32_t> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
  for (size_t k = 0; k < size_t(n); ++k) {
    int32_t rgb[3];
    for (int32_t& v : rgb) {
      v = next();
      if (v < 0 || v > 255)
        throw EConvertError("Gradient file \"" + filename + "\", line " + std::to_string(lineNo) + ": " +
                            std::to_string(v) + " is not a colour level 0..255");
    }
    c[k] = Pix_RGBToTriple(uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2]));
    a[k] = next();
    b[k] = next();
  }
  count = n;
  header = h;
  std::copy(c.begin(), c.end(), colours.begin());
  std::copy(a.begin(), a.end(), first.begin());
  std::copy(b.begin(), b.end(), second.begin());
}

// Tints the picture with a gradient of black, two shades of mycolor and white, its keys placed by
// the picture's own histogram range.
void Tmypix::fourcolorscolorize(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor mycolor,
                                int32_t Midtones_Amt, int32_t Blend_Amt) {
  int32_t mn, mx, d1, d2, d3, d4, d5, d6, a0, a1, a2, a3;
  getautohistogramvalues(bitmap, x1, y1, x2, y2, mn, mx, d1, d2, d3, d4, d5, d6, a0, a1, a2, a3);
  // Lifts the low end by 30 percent plus 3, so 20 becomes 29, but keeps it below mx so the range
  // stays positive.
  mn = std::min(static_cast<int32_t>(std::nearbyint(mn * 1.3 + 3)), mx - 1);
  int32_t h = std::max(15, static_cast<int32_t>(std::trunc(mn / 255.0 * 100)));
  // Share of each middle stretch in percent; a larger Midtones_Amt shrinks the divisor and widens
  // it. With mn 29, mx 230 and Midtones_Amt 0 this is 26.
  int32_t m = std::max(1, static_cast<int32_t>(std::trunc((mx - mn) / (3 - Midtones_Amt / 100.0) / 255 * 100)));
  if (h + 2 * m >= 100) {
    const double sum = h + 2 * m;
    const int32_t h0 = h, m0 = m;
    // Scaled to about 98 so that rest stays positive: 40 and 30 become 39 and 29, leaving 3.
    h = static_cast<int32_t>(std::nearbyint(h0 / sum * 98));
    m = static_cast<int32_t>(std::nearbyint(m0 / sum * 98));
  }
  const int32_t rest = 100 - h - 2 * m;
  double H, L, S;
  Pix_RGBToHLS((mycolor & 0xFF) / 255.0, ((mycolor >> 8) & 0xFF) / 255.0, ((mycolor >> 16) & 0xFF) / 255.0, H, L, S);
  // With h 15 and rest 33 the darker shade gets 0.26 of the colour's lightness, and the second
  // twice that.
  const double l1 = (1 - (h + rest) / 100.0) * L / 2;
  const auto tone = [&](double l) {
    double r, g, b;
    Pix_HLSToRGB(H, l, S, r, g, b);
    const auto c = [](double v) { return static_cast<TColor>(std::clamp<long>(std::lround(v * 255), 0, 255)); };
    return c(r) | c(g) << 8 | c(b) << 16;
  };
  TZarvoGradient gradient({0x000000, tone(l1), tone(std::min(1.0, 2 * l1)), 0xFFFFFF});
  // Positions are in thousandths, hence the factor 10. With m 26 and rest 33 they are 0, 260, 520
  // and 850.
  const int32_t positions[4] = {0, 10 * m, 20 * m, 10 * (2 * m + rest)};
  gradient.BeginUpdate();
  for (int32_t k = 0; k < 4 && k < gradient.Color().Keys().Count(); ++k)
    gradient.Color().Keys().GetKey(k)->SetPosition(std::clamp(positions[k], 0, 999));
  gradient.EndUpdate();
  // gradientreplace takes transparency, so Blend_Amt is inverted: 100 applies the gradient in
  // full.
  gradientreplace(bitmap, 0, 100 - Blend_Amt, x1, y1, x2, y2, gradient.Gradient_Array());
}
