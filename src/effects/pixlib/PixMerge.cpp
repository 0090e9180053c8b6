// The effects library's merges of two 24-bit bitmaps, or of a bitmap and a colour, through the
// legacy blend: row copies, placed merges, mask and colour-difference dissolves, hue-matched
// merges, the centre dissolve, gradient-shaped transparency, the fade to white and the soft
// colour replacement. Every placed rectangle is limited to both bitmaps.
#include <climits>
#include <cmath>
#include <cstring>

#include "PixRows.h"
#include "imaging/core/ProgramRandom.h"

using namespace pixrows;

namespace {

// Combines pictures pixel by pixel and writes the result into a 24-bit target. The placed merges
// first limit their rectangle with ClipPlaced, then pass a blend mode and a transparency to the
// legacy blend. Merges with one transparency for the whole rectangle share PlacedBlend, and the
// two hue-driven ones share MatchMerge; the others work out a transparency per pixel from a mask,
// a colour difference, a position or a random draw. The loops that draw random numbers themselves
// run serially in reading order.
bool Is24(const TBitmap& b) { return b.PixelFormat() == pf24bit && !b.Empty(); }

// Target rows and columns [x1, x2) x [y1, y2) that also lie inside the source placed at (xp, yp).
bool ClipPlaced(const TBitmap& source, const TBitmap& target, int32_t xp, int32_t yp, int32_t& x1, int32_t& y1,
                int32_t& x2, int32_t& y2) {
  // A wrong format or an empty bitmap returns before the rectangle is touched. After that the four
  // coordinates are narrowed in place, even when nothing remains.
  if (!Is24(source) || !Is24(target)) return false;
  // A source 50 wide at xp = -10 over a target 100 wide narrows columns 0..100 to 0..40, and
  // reading starts at source column x1 - xp = 10.
  x1 = std::max({x1, xp, 0});
  y1 = std::max({y1, yp, 0});
  // The sum is 64-bit because xp plus the width can exceed the 32-bit range; the minimum with the
  // target's width fits again.
  x2 = static_cast<int32_t>(std::min<int64_t>({x2, int64_t(xp) + source.Width(), target.Width()}));
  y2 = static_cast<int32_t>(std::min<int64_t>({y2, int64_t(yp) + source.Height(), target.Height()}));
  return x1 < x2 && y1 < y2;
}

// The source at (xp, yp) blended over the target rectangle with one mode and transparency.
void PlacedBlend(const TBlendingEngine& engine, int32_t mode, int32_t trans, const TBitmap& source, TBitmap& target,
                 int32_t xp, int32_t yp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!ClipPlaced(source, target, xp, yp, x1, y1, x2, y2)) return;
  const TLegacyBlend blend(engine, mode, trans, int64_t(x2 - x1) * (y2 - y1));
  // Rows may run in parallel from 65536 pixels on, such as 256 x 256, but not when the blend
  // reports itself as random.
  ForRows(y1, y2, !blend.Random() && int64_t(x2 - x1) * (y2 - y1) >= 65536, [&](int32_t y) {
    const uint8_t* s = Row(source, y - yp) + 3 * (x1 - xp);
    uint8_t* t = Row(target, y) + 3 * x1;
    // Pixels are stored blue, green, red, so index 2 goes first to pass red, green, blue.
    for (int32_t x = x1; x < x2; ++x, s += 3, t += 3) blend.Over(s[2], s[1], s[0], t);
  });
  target.Changed();
}

}  // namespace

// Copies without scaling or blending. The size comes from the target rectangle; of the source
// rectangle only the left and top count.
void Tmypix::fastcopy(const TBitmap& source, TBitmap& target, const TRect& sourcerect, const TRect& targetrect) {
  if (!Is24(source) || !Is24(target)) return;
  // ox and oy turn a target position into a source position. With source left 5 and target left
  // 20, ox is -15, so a source 30 wide ends at target column 45 and the copy stops there.
  const int64_t ox = int64_t(sourcerect.Left) - targetrect.Left, oy = int64_t(sourcerect.Top) - targetrect.Top;
  const int64_t xa = std::max<int64_t>({targetrect.Left, 0, -ox});
  const int64_t xb = std::min<int64_t>({targetrect.Right, target.Width(), source.Width() - ox});
  const int64_t ya = std::max<int64_t>({targetrect.Top, 0, -oy});
  const int64_t yb = std::min<int64_t>({targetrect.Bottom, target.Height(), source.Height() - oy});
  if (xa >= xb || ya >= yb) return;
  for (int64_t y = ya; y < yb; ++y)
    std::memmove(Row(target, int32_t(y)) + 3 * xa, Row(source, int32_t(y + oy)) + 3 * (xa + ox), size_t(3 * (xb - xa)));
  target.Changed();
}

void Tmypix::merge(int32_t blendmode, const TBitmap& source, TBitmap& target, int32_t x1, int32_t y1, int32_t tras) {
  // The far corner saturates at the largest 32-bit value instead of overflowing; PlacedBlend then
  // narrows it to both bitmaps.
  auto end = [](int32_t a, int32_t n) { return static_cast<int32_t>(std::min<int64_t>(int64_t(a) + n, INT32_MAX)); };
  PlacedBlend(*fBlendingEngine, blendmode, tras, source, target, x1, y1, x1, y1, end(x1, source.Width()),
              end(y1, source.Height()));
}

void Tmypix::mergerect(const TBitmap& source, TBitmap& target, int32_t amount, int32_t blendmode, int32_t x1,
                       int32_t y1, int32_t x2, int32_t y2) {
  // A mode of 0 or more is an ordinary merge at one transparency. A negative mode selects the
  // dissolve below, which depends on how much the two pictures differ.
  if (blendmode >= 0) {
    PlacedBlend(*fBlendingEngine, blendmode, Trans100(amount), source, target, 0, 0, x1, y1, x2, y2);
    return;
  }
  if (!ClipPlaced(source, target, 0, 0, x1, y1, x2, y2)) return;
  for (int32_t y = y1; y < y2; ++y) {
    const uint8_t* s = Row(source, y) + 3 * x1;
    uint8_t* t = Row(target, y) + 3 * x1;
    for (int32_t x = x1; x < x2; ++x, s += 3, t += 3) {
      const int32_t n = Random(amount);
      const int32_t diff = (std::abs(s[0] - t[0]) + std::abs(s[1] - t[1]) + std::abs(s[2] - t[2])) / 3;
      // The difference is taken relative to the target's brightness, and the added 1 avoids
      // dividing by zero on black. A difference of 30 on a mean of 59 gives w = 0.5.
      const float w = std::min(1.0f, float(double(diff) / ((t[0] + t[1] + t[2]) / 3 + 1)));
      // The random draw acts in opposite ways at the two ends: w = 1 gives transparency 100 - n
      // and w = 0 gives n. At w = 0.5 the draw cancels out and the transparency is 50.
      LegacyOver(*fBlendingEngine, 0, 100 - Rnd(n * double(w) + (1 - double(w)) * (100 - n)), s[2], s[1], s[0], t);
    }
  }
  target.Changed();
}

void Tmypix::mergebymask(int32_t blendmode, const TBitmap& source, const TBitmap& sourcemask, TBitmap& target,
                         int32_t xp, int32_t yp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double tras) {
  // The mask shares the source's placement and is read at the same offsets, so a different size
  // would run outside its rows.
  if (!Is24(sourcemask) || sourcemask.Width() != source.Width() || sourcemask.Height() != source.Height()) return;
  if (!ClipPlaced(source, target, xp, yp, x1, y1, x2, y2)) return;
  int32_t transOf[256];
  // One table replaces the arithmetic per pixel. Mask 255 gives transparency 100 and mask 0 gives
  // tras itself; with tras = 0.2, mask 51 gives 0.2 + 0.8 * 0.2 = 36 percent. Only the mask's
  // first channel is looked up.
  for (int32_t m = 0; m < 256; ++m) transOf[m] = Rnd((tras + (1 - tras) * m / 255) * 100);
  ForRows(y1, y2, blendmode != 30, [&](int32_t y) {
    const uint8_t* s = Row(source, y - yp) + 3 * (x1 - xp);
    const uint8_t* m = Row(sourcemask, y - yp) + 3 * (x1 - xp);
    uint8_t* t = Row(target, y) + 3 * x1;
    for (int32_t x = x1; x < x2; ++x, s += 3, m += 3, t += 3)
      LegacyOver(*fBlendingEngine, blendmode, transOf[m[0]], s[2], s[1], s[0], t);
  });
  target.Changed();
}

void Tmypix::mergewithoutmask(int32_t blendmode, const TBitmap& source, TBitmap& target, int32_t xp, int32_t yp,
                              int32_t x1, int32_t y1, int32_t x2, int32_t y2, double tras) {
  // tras is a fraction, so 0.25 becomes 25. The clamp keeps the product within the 32-bit range
  // before it is rounded.
  PlacedBlend(*fBlendingEngine, blendmode, Rnd(std::clamp(tras, -1.0e6, 1.0e6) * 100), source, target, xp, yp, x1, y1,
              x2, y2);
}

namespace {

void MatchMerge(const Tmypix& pix, const TBlendingEngine& engine, int32_t blendmode, const TBitmap& source,
                TBitmap& target, const TRect& targetRect, int32_t xp, int32_t yp, float selectivity, float hue, float sat,
                bool matchsat, bool invert) {
  int32_t x1 = targetRect.Left, y1 = targetRect.Top, x2 = targetRect.Right, y2 = targetRect.Bottom;
  if (!ClipPlaced(source, target, xp, yp, x1, y1, x2, y2)) return;
  ForRows(y1, y2, blendmode != 30, [&](int32_t y) {
    const uint8_t* s = Row(source, y - yp) + 3 * (x1 - xp);
    uint8_t* t = Row(target, y) + 3 * x1;
    for (int32_t x = x1; x < x2; ++x, s += 3, t += 3) {
      // The match is measured on the target's pixel, which must be read before the blend below
      // overwrites it.
      const float m = pix.GetValuefromHueMatching(hue, sat, t[2], t[1], t[0], selectivity, matchsat);
      // A match of 0.3 gives transparency 70, or 30 when inverted: the source normally lands on
      // matching target pixels, and inverted on the others.
      const int32_t trans = Rnd((invert ? m : 1 - m) * 100.0f);
      LegacyOver(engine, blendmode, trans, s[2], s[1], s[0], t);
    }
  });
  target.Changed();
}

}  // namespace

void Tmypix::mergebycolormatch(int32_t blendmode, const TBitmap& source, TBitmap& target, const TRect& targetRect,
                               int32_t x1, int32_t y1, int32_t /*tras*/, float selectivity, TColor samplecolor) {
  double H, L, S;
  // Only the sample's hue and saturation go on to the match; its lightness is dropped. x1 and y1
  // place the source and are not a corner of targetRect.
  Pix_RGBToHLS(GetRValue(samplecolor) / 255.0, GetGValue(samplecolor) / 255.0, GetBValue(samplecolor) / 255.0, H, L, S);
  MatchMerge(*this, *fBlendingEngine, blendmode, source, target, targetRect, x1, y1, selectivity, float(H), float(S),
             true, false);
}

void Tmypix::mergebyhuematch(int32_t blendmode, const TBitmap& source, TBitmap& target, const TRect& targetRect,
                             int32_t x1, int32_t y1, int32_t /*tras*/, float selectivity, double samplehue,
                             double samplesat, bool InvertMatch) {
  MatchMerge(*this, *fBlendingEngine, blendmode, source, target, targetRect, x1, y1, selectivity, float(samplehue),
             float(samplesat), false, InvertMatch);
}

void Tmypix::dissolve(const TBitmap& source, TBitmap& target, int32_t xstart, int32_t ystart, int32_t x1, int32_t y1,
                      int32_t x2, int32_t y2, int32_t amt, int32_t sfuma, int32_t blendtype) {
  const int32_t W = source.Width(), H = source.Height();
  if (W == 0 || H == 0) return;
  if (!ClipPlaced(source, target, xstart, ystart, x1, y1, x2, y2)) return;
  // The exponent shapes the dissolve's edge. sfuma 0 gives 0.1, which lifts nearly all distances
  // towards 1; sfuma 54 gives 1.0, a linear rise.
  const float ex = static_cast<float>(sfuma / 60.0 + 0.1);
  for (int32_t y = y1; y < y2; ++y) {
    const uint8_t* s = Row(source, y - ystart) + 3 * (x1 - xstart);
    uint8_t* t = Row(target, y) + 3 * x1;
    const double dy = double(y - H / 2) / H;
    for (int32_t x = x1; x < x2; ++x, s += 3, t += 3) {
      const double dx = double(x - W / 2) / W;
      const float r = static_cast<float>(std::sqrt(dx * dx + dy * dy));
      float f = std::pow(r, ex);
      f = static_cast<float>(f + RandomReal() * f / 20);
      f = std::min(f, 1.0f);
      // At the centre f is 0 and the transparency 100. Away from it the source comes in, up to the
      // share amt: amt 80 at f = 0.5 gives 60.
      LegacyOver(*fBlendingEngine, blendtype, Rnd(100 - amt * double(f)), s[2], s[1], s[0], t);
    }
  }
  target.Changed();
}

void Tmypix::gradiente(int32_t blendmode, const TBitmap& source, TBitmap& target, double trasp, const TRect& boundrect,
                       int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t tipodegr) {
  // The extents are measured before the corners are limited to the source, so a rectangle that
  // overhangs keeps its slope. The minimum of 1 keeps the ramps from dividing by zero.
  const double dx = std::max<int64_t>(1, int64_t(x2) - x1), dy = std::max<int64_t>(1, int64_t(y2) - y1);
  if (!Is24(source)) return;
  y1 = std::max(y1, 0);
  x1 = std::max(x1, 0);
  y2 = std::min(y2, source.Height());
  x2 = std::min(x2, source.Width());
  const int32_t cx = x1 + (x2 - x1) / 2, cy = y1 + (y2 - y1) / 2;
  const double k = trasp + 0.5;
  // Positions before the start give 0. The square root makes the rise quick at first, so a quarter
  // of the way already gives 0.5, and the random part adds grain in proportion.
  auto ramp = [](double a, double b, double c) {
    const double q = (a - b) / c;
    const double s = q >= 0 ? std::sqrt(q) : 0;
    return std::min(1.0f, static_cast<float>(s + RandomReal() * s / 20));
  };
  auto radial = [&](int32_t x, int32_t y) {
    const float l = static_cast<float>(std::sqrt(((x - cx) / dx) * ((x - cx) / dx) + ((y - cy) / dy) * ((y - cy) / dy)));
    return std::min(1.0f, static_cast<float>(l + RandomReal() * l / 20));
  };
  // boundrect decides which pixels are written, while x1..y2 only shape the gradient; pixels
  // outside the gradient's rectangle are still blended.
  int32_t bx1 = boundrect.Left, by1 = boundrect.Top, bx2 = boundrect.Right, by2 = boundrect.Bottom;
  if (!ClipPlaced(source, target, 0, 0, bx1, by1, bx2, by2)) return;
  for (int32_t y = by1; y < by2; ++y) {
    const uint8_t* s = Row(source, y) + 3 * bx1;
    uint8_t* t = Row(target, y) + 3 * bx1;
    for (int32_t x = bx1; x < bx2; ++x, s += 3, t += 3) {
      double h;
      switch (tipodegr) {
        case 0: h = k * ramp(y, y1, dy); break;
        case 1: h = k * ramp(y2, y, dy); break;
        case 2: h = k * ramp(x, x1, dx); break;
        case 3: h = k * ramp(x2, x, dx); break;
        // The x ramp is evaluated in a statement of its own because both ramps draw random numbers
        // and C++ does not fix the order of operands in a sum.
        case 4: { const double a = k * ramp(x, x1, dx); h = (a + k * ramp(y, y1, dy)) / 2; break; }
        case 5: { const double a = k * ramp(x2, x, dx); h = (a + k * ramp(y2, y, dy)) / 2; break; }
        case 6: { const double a = k * ramp(x, x1, dx); h = (a + k * ramp(y2, y, dy)) / 2; break; }
        case 7: { const double a = k * ramp(x2, x, dx); h = (a + k * ramp(y, y1, dy)) / 2; break; }
        case 8: h = k * radial(x, y); break;
        case 9: h = k * (1 - radial(x, y)); break;
        default: h = k; break;
      }
      h = std::clamp(h, 0.0, 1.0);
      // The target's pixel is the foreground here, blended over the source's.
      uint8_t q[3] = {s[0], s[1], s[2]};
      // h is the target's transparency over the source, so 0 favours the target and 1 the source.
      // The blend writes into q because the source must stay unchanged.
      LegacyOver(*fBlendingEngine, blendmode, Rnd(h * 100), t[2], t[1], t[0], q);
      std::memcpy(t, q, 3);
    }
  }
  target.Changed();
}

void Tmypix::gradientfade(TBitmap& target, double trasp, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          int32_t tipodegr) {
  if (tipodegr < 0 || tipodegr > 5) return;
  // The unclipped corners are kept for the ramp, so a rectangle partly outside the picture keeps
  // its gradient in place. Once Clip24 has succeeded, w and h are positive.
  const int32_t ox1 = x1, oy1 = y1, ox2 = x2, oy2 = y2;
  if (!Clip24(target, x1, y1, x2, y2)) return;
  const bool fromEnd = tipodegr % 2 == 1;
  const double w = double(ox2) - ox1, h = double(oy2) - oy1;
  ForRows(y1, y2, true, [&](int32_t y) {
    const double fy = fromEnd ? (oy2 - y) / h : (y - oy1) / h;
    uint8_t* p = Row(target, y) + 3 * x1;
    for (int32_t x = x1; x < x2; ++x, p += 3) {
      const double fx = fromEnd ? (ox2 - x) / w : (x - ox1) / w;
      // Types 0 and 1 run vertically, 2 and 3 horizontally, 4 and 5 along both axes; the odd ones
      // measure from the far edge.
      const double term = tipodegr < 2 ? fy * fy : (tipodegr < 4 ? fx * fx : fy * fy + fx * fx);
      // The fade starts at trasp and doubles by the far edge: trasp = 0.3 halfway along one axis
      // gives 0.3 + 0.3 * 0.25 = 0.375.
      const double e = std::clamp(trasp + trasp * term, 0.0, 1.0);
      // Aiming at 300 instead of 255 reaches white early: a black pixel is at 255 when e is 0.85.
      for (int k = 0; k < 3; ++k) p[k] = Byte(Rnd(300 * e + (1 - e) * p[k]));
    }
  });
  target.Changed();
}

void Tmypix::smoothcolorreplace(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor sourcecolor,
                                TColor destcolor, int32_t /*blendtype*/, double tolerance, int32_t /*selectivemode*/,
                                int32_t /*replacemode*/) {
  double Hs, Ls, Ss;
  Pix_RGBToHLS(GetRValue(sourcecolor) / 255.0, GetGValue(sourcecolor) / 255.0, GetBValue(sourcecolor) / 255.0, Hs, Ls,
               Ss);
  const int32_t dr = GetRValue(destcolor), dg = GetGValue(destcolor), db = GetBValue(destcolor);
  ForPixels(bitmap, x1, y1, x2, y2, [&](uint8_t* p) {
    double H, L, S;
    Pix_RGBToHLS(p[2] / 255.0, p[1] / 255.0, p[0] / 255.0, H, L, S);
    const float m = GetValuefromHueMatching(float(Hs), float(Ss), p[2], p[1], p[0], float(1 - tolerance), true);
    // The pixel's own saturation scales the match, so a grey pixel gets transparency 100 whatever
    // its hue. S = 0.8 with m = 0.5 gives 60.
    const int32_t trans = Rnd((1 - float(S) * m) * 100.0f);
    LegacyOver(*fBlendingEngine, 8, trans, dr, dg, db, p);
    // The second blend works on the result of the first, but with the transparency taken from the
    // original pixel.
    LegacyOver(*fBlendingEngine, 5, trans, dr, dg, db, p);
  });
}
