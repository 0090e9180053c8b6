/*
 * Paints and writes a starter set of textures, patterns, brushes, shapes, palettes, frames,
 * gradients and objects under one root folder. The single entry point at the end runs one function
 * per kind, and all of them share a writer that makes the folders and counts the files. Most
 * pictures are formulas: a function gives the value of one pixel, a fill routine calls it for the
 * whole bitmap, and the writer saves the result. The irregular look comes from hashed lattice
 * noise with fixed seeds instead of a random generator, so no state passes from one picture to the
 * next. A picture or object that cannot be kept ends the run with an exception, and files written
 * before it stay on disk.
 */
#include "StarterContent.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "editor/core/PaletteFile.h"
#include "editor/core/Zarvo_Editor_IO.h"
#include "editor/core/Zarvo_Editor_ObjectRepository.h"
#include "editor/core/Zarvo_types.h"
#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;

// ------------------------------------------------------------------ numbers

// A fixed hash of a lattice point, so the set is the same on every machine and every build.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  // Unsigned arithmetic wraps by definition, which this mixing relies on; with signed types the
  // overflow would be undefined. The inputs 0, 0, 0 give 0, so callers pass a seed other than 0.
  uint32_t h = seed * 0x9E3779B1u ^ x * 0x85EBCA77u ^ y * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}
// Takes the low 24 bits over 2^24, so the result lies in [0, 1): the largest value is 0xFFFFFF /
// 0x1000000, just below 1.
double Hash01(uint32_t x, uint32_t y, uint32_t seed) { return (Hash(x, y, seed) & 0xFFFFFF) / double(0x1000000); }

// Remainder that is never negative for p > 0. In C++ -1 % 8 is -1; here (-1 + 8) % 8 gives 7, so
// coordinates left of or above the origin continue the period.
int Wrap(int v, int p) { return ((v % p) + p) % p; }
// Eases t in 0..1 with zero slope at both ends, so neighbouring noise cells join without a crease:
// 0.25 gives 0.0625 * 2.5 = 0.156, and 0.5 stays 0.5. Values outside 0..1 are not held, so callers
// clamp first.
double Smooth(double t) { return t * t * (3 - 2 * t); }
double Frac(double v) { return v - std::floor(v); }
double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
double Mix(double a, double b, double t) { return a + (b - a) * t; }

// Value noise on a lattice of Px x Py cells that repeats over the unit square: u and v in [0, 1)
// cover the lattice once, so a picture made of it tiles without a seam.
double Noise(double u, double v, int Px, int Py, uint32_t seed) {
  const double x = u * Px, y = v * Py;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const double fx = Smooth(x - x0), fy = Smooth(y - y0);
  // Wrapping the corner index makes the right edge meet the left. With Px = 4 and u = 255/256, x
  // is 3.98, so the cell's right corner is 4, which wraps to corner 0. It also lets u or v run
  // past 1, as the torn edges do.
  auto at = [&](int i, int j) { return Hash01(uint32_t(Wrap(i, Px)), uint32_t(Wrap(j, Py)), seed); };
  // Blends the two upper corners and the two lower corners along x, then the two results along y.
  // Each corner is in [0, 1), so the result is too.
  return Mix(Mix(at(x0, y0), at(x0 + 1, y0), fx), Mix(at(x0, y0 + 1), at(x0 + 1, y0 + 1), fx), fy);
}

// Octaves of value noise, each of twice the lattice of the one before; 0..1.
double Fbm(double u, double v, int Px, int Py, int Octaves, double Gain, uint32_t seed) {
  double sum = 0, amp = 1, norm = 0;
  for (int o = 0; o < Octaves; ++o) {
    // Shifting by o doubles both cell counts, so they stay whole numbers and every octave still
    // repeats over the unit square. The seed moves by 101 per octave, so the layers do not repeat
    // each other's values.
    sum += amp * Noise(u, v, Px << o, Py << o, seed + uint32_t(o) * 101u);
    norm += amp;
    amp *= Gain;
  }
  // Dividing by the sum of the weights keeps the range whatever the gain: three octaves at gain
  // 0.5 weigh 1 + 0.5 + 0.25 = 1.75. At least one octave is needed, or this is 0 / 0.
  return sum / norm;
}

// Channels run 0..255 but are kept as doubles and may leave that range during the sums; Byte
// rounds and limits them when they are stored.
struct RGBf {
  double r, g, b;
};
RGBf Lerp(RGBf a, RGBf b, double t) { return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t)}; }
// Reads 0xRRGGBB, so 0xF2E6CC gives 242, 230, 204. This is the order of the literals here, not
// that of the bitmap's bytes.
RGBf Hex(uint32_t rgb) { return {double(rgb >> 16 & 255), double(rgb >> 8 & 255), double(rgb & 255)}; }
RGBf Grey(double level) { return {level * 255, level * 255, level * 255}; }
// A colour ramp: t in 0..1 through evenly spaced stops.
RGBf Ramp(const std::vector<RGBf>& Stops, double t) {
  // With three stops t = 0.75 becomes 1.5, halfway between stops 1 and 2. Callers may pass sums
  // that go a little below 0 or above 1; these end on the first or last stop.
  t = Clamp01(t) * double(Stops.size() - 1);
  // At t = 1 the position is the last index, which has no following stop, so i is held one lower
  // and the blend factor becomes 1. There must be at least two stops: size() - 2 is unsigned and
  // would wrap with one.
  const size_t i = std::min(static_cast<size_t>(t), Stops.size() - 2);
  return Lerp(Stops[i], Stops[i + 1], t - double(i));
}

// Rounds before clamping, so an overshoot such as 260 becomes 255 instead of wrapping to 4. The
// bounds are long to match what lrint returns.
uint8_t Byte(double v) { return static_cast<uint8_t>(std::clamp(std::lrint(v), 0L, 255L)); }

// ------------------------------------------------------------------ pictures

using TPixelFn = std::function<RGBf(int x, int y)>;

// Calls Fn once per pixel, row by row from y = 0, and replaces the bitmap's format, size and
// content. That lets the callers reuse one bitmap for a whole series.
void Fill24(TBitmap& Bmp, int W, int H, const TPixelFn& Fn) {
  Bmp.SetPixelFormat(pf24bit);
  Bmp.SetSize(W, H);
  for (int y = 0; y < H; ++y) {
    // The row's address is asked for each time instead of stepping on from the last row, so
    // neither row padding nor the order of rows in memory matters.
    auto* p = static_cast<uint8_t*>(Bmp.ScanLine(y));
    for (int x = 0; x < W; ++x, p += 3) {
      const RGBf c = Fn(x, y);
      // The bytes of a pixel go blue, green, red.
      p[0] = Byte(c.b);
      p[1] = Byte(c.g);
      p[2] = Byte(c.r);
    }
  }
}

// A 32-bit picture: Fn gives the colour and the opacity (0 clear .. 1 covered), stored in the
// editor's alpha convention.
using TPixelAlphaFn = std::function<std::pair<RGBf, double>(int x, int y)>;
void Fill32(TBitmap& Bmp, int W, int H, const TPixelAlphaFn& Fn) {
  Bmp.SetPixelFormat(pf32bit);
  Bmp.SetSize(W, H);
  for (int y = 0; y < H; ++y) {
    auto* p = static_cast<uint8_t*>(Bmp.ScanLine(y));
    for (int x = 0; x < W; ++x, p += 4) {
      const auto [c, a] = Fn(x, y);
      // The colour is stored as given, not multiplied by the opacity, so even a fully clear pixel
      // keeps its colour.
      p[0] = Byte(c.b);
      p[1] = Byte(c.g);
      p[2] = Byte(c.r);
      const uint8_t opacity = Byte(Clamp01(a) * 255);
      // AlphaConst decides which end means covered. When it is 0 the byte is inverted: opacity 1
      // is stored as 0 and opacity 0 as 255. Any other value stores the opacity directly.
      p[3] = AlphaConst == 0 ? static_cast<uint8_t>(255 - opacity) : opacity;
    }
  }
}

// Coverage of a shape over a pixel, 4 x 4 samples, in the shape's own coordinates (-1..1 across
// the picture's shorter side, y upwards).
using TInsideFn = std::function<bool(double x, double y)>;
// Returns one of 17 levels from 0 to 1, which gives the outlines smooth edges.
double Coverage(const TInsideFn& Inside, int x, int y, int W, int H) {
  const double s = 2.0 / std::min(W, H);
  int n = 0;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      // Samples sit at the centres of a 4 x 4 grid inside the pixel. In a 128-pixel square the
      // leftmost one is (0.125 - 64) / 64 = -0.998. The y term is subtracted from H / 2 because
      // rows count downwards while shapes have y upwards.
      const double px = (x + (i + 0.5) / 4 - W / 2.0) * s, py = (H / 2.0 - (y + (j + 0.5) / 4)) * s;
      if (Inside(px, py)) ++n;
    }
  return n / 16.0;
}

// Even-odd test: counts how many edges a ray to the right of the point crosses, and an odd count
// means inside. The last point joins the first by itself, so lists need not repeat it. An empty
// list gives false.
bool InPolygon(const std::vector<std::pair<double, double>>& P, double x, double y) {
  bool in = false;
  for (size_t i = 0, j = P.size() - 1; i < P.size(); j = i++) {
    const auto [xi, yi] = P[i];
    const auto [xj, yj] = P[j];
    // The first half is true only when the edge's ends lie on different sides of y, so yj - yi is
    // never 0 in the division. Because one comparison is strict on both ends, a corner shared by
    // two edges is not counted twice.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

// The default turn of a quarter circle puts the first tip straight up, since y points upwards in
// shape coordinates.
std::vector<std::pair<double, double>> StarPolygon(int Points, double Outer, double Inner, double Turn = kPi / 2) {
  std::vector<std::pair<double, double>> p;
  // Tips and notches alternate: even i takes the outer radius and odd i the inner. Five points
  // give ten corners, 36 degrees apart.
  for (int i = 0; i < 2 * Points; ++i) {
    const double r = i % 2 ? Inner : Outer, a = Turn + i * kPi / Points;
    p.emplace_back(r * std::cos(a), r * std::sin(a));
  }
  return p;
}

// Signed distance to a rounded rectangle of half sizes (Hx, Hy) and corner radius R.
double RoundRectDistance(double x, double y, double Hx, double Hy, double R) {
  // Measures from a smaller rectangle, shrunk by R on each side; subtracting R at the end grows it
  // back with round corners. R must not exceed Hx or Hy.
  const double qx = std::fabs(x) - (Hx - R), qy = std::fabs(y) - (Hy - R);
  // The first term counts outside the inner rectangle and the second inside it. At the centre with
  // 0.85, 0.6, 0.22: q is (-0.63, -0.38), so the result is 0 - 0.38 - 0.22 = -0.6, the distance to
  // the nearest side, negative because it is inside.
  return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - R;
}

// The outlines shared by brushes, shapes and objects.
namespace outline {
bool Circle(double x, double y) { return x * x + y * y <= 0.8 * 0.8; }
// The polygon is built on the first call and kept, as this runs 16 times per pixel. Testing y -
// 0.05 lifts the star by 0.05, so its top tip is at 0.97.
bool Star(double x, double y) {
  static const auto p = StarPolygon(5, 0.92, 0.38);
  return InPolygon(p, x, y - 0.05);
}
// Uses the curve (X² + Y² - 1)³ = X²Y³, with the inside where the difference is not positive. The
// factor 1.25 shrinks it and the offset lowers it: on the middle line it runs from y = -0.95 to
// 0.65.
bool Heart(double x, double y) {
  const double X = x * 1.25, Y = (y + 0.15) * 1.25;
  const double a = X * X + Y * Y - 1;
  return a * a * a - X * X * Y * Y * Y <= 0;
}
bool Arrow(double x, double y) {
  static const std::vector<std::pair<double, double>> p = {{-0.85, 0.22}, {0.15, 0.22}, {0.15, 0.55}, {0.88, 0.0},
                                                           {0.15, -0.55}, {0.15, -0.22}, {-0.85, -0.22}};
  return InPolygon(p, x, y);
}
// An ellipse joined to a triangle. The tail's two upper corners lie inside the ellipse, so no gap
// shows between them; only the third corner reaches out, to the lower left.
bool SpeechBubble(double x, double y) {
  const double ex = x / 0.88, ey = (y - 0.18) / 0.6;
  if (ex * ex + ey * ey <= 1) return true;
  static const std::vector<std::pair<double, double>> tail = {{-0.35, -0.2}, {-0.05, -0.3}, {-0.6, -0.85}};
  return InPolygon(tail, x, y);
}
bool Cloud(double x, double y) {
  static const double c[][3] = {{-0.5, -0.15, 0.32}, {-0.15, 0.12, 0.42}, {0.3, 0.05, 0.36},
                                {0.58, -0.2, 0.27}, {0.05, -0.25, 0.33}};
  for (const auto& k : c)
    if (std::hypot(x - k[0], y - k[1]) <= k[2]) return true;
  // Fills the gaps between the lower parts of the discs. The fifth disc still reaches below this
  // rectangle, to -0.25 - 0.33 = -0.58.
  return y >= -0.47 && y <= -0.2 && x >= -0.55 && x <= 0.62;
}
bool RoundedRect(double x, double y) { return RoundRectDistance(x, y, 0.85, 0.6, 0.22) <= 0; }
bool Leaf(double x, double y) {
  // The lens between two circles, tilted.
  const double c = std::cos(kPi / 4), s = std::sin(kPi / 4);
  // Turns the axes by 45 degrees so that u runs along the leaf, towards the lower right of the
  // picture.
  const double u = x * c - y * s, v = x * s + y * c;
  const bool lens = std::hypot(u, v - 0.55) <= 0.95 && std::hypot(u, v + 0.55) <= 0.95;
  // The lens ends at u = sqrt(0.95² - 0.55²) = 0.77, so the stem shows from there to 0.95; its
  // start at 0.3 is hidden inside the leaf.
  const bool stem = std::fabs(v) < 0.03 && u > 0.3 && u < 0.95;
  return lens || stem;
}
bool Square(double x, double y) { return std::fabs(x) <= 0.72 && std::fabs(y) <= 0.72; }
bool Ring(double x, double y) {
  const double r = std::hypot(x, y);
  return r <= 0.82 && r >= 0.55;
}
}  // namespace outline

// ------------------------------------------------------------------ writing

struct TWriter {
  // Files are placed relative to this folder. Count goes up only after a file was written; code
  // that saves by its own route through Path has to raise it itself.
  std::string Root;
  int32_t Count = 0;

  // Makes the parent folders before giving the full name, so callers can save at once. Folders
  // that already exist are no error; a failure to make one throws.
  std::string Path(const std::string& Rel) {
    const fs::path p = fs::path(Root) / Rel;
    fs::create_directories(p.parent_path());
    return p.string();
  }
  void Picture(TBitmap& Bmp, const std::string& Rel) {
    std::string err;
    const std::string file = Path(Rel);
    // The bitmap's format picks the route: pictures from Fill32 are saved with their alpha, those
    // from Fill24 without. Only the second route can fill err, so the message adds a reason only
    // when there is one.
    const bool ok = Bmp.PixelFormat() == pf32bit ? IO_SavePNGWithAlpha(Bmp, file)
                                                 : IO_SavePicture(Bmp, file, 92, false, false, false, 24, &err);
    if (!ok) throw EInOutError("Cannot write " + file + (err.empty() ? std::string() : ": " + err));
    ++Count;
  }
  void Text(const std::string& Data, const std::string& Rel) {
    SaveFileAtomically(Path(Rel), Data.data(), static_cast<int64_t>(Data.size()));
    ++Count;
  }
};

// ------------------------------------------------------------------ textures

constexpr int kTex = 256;

// All textures are made to tile: the lattices repeat over the picture, waves run a whole number of
// times across it, and block sizes divide 256. A new texture has to keep to this or a seam will
// show.
void Textures(TWriter& W) {
  TBitmap b;
  const double n = kTex;
  auto tex = [&](const std::string& Rel, const TPixelFn& Fn) {
    Fill24(b, kTex, kTex, Fn);
    W.Picture(b, "textures/" + Rel);
  };

  // Canvas and Paper.
  tex("Canvas and Paper/canvas.png", [&](int x, int y) {
    const double u = x / n, v = y / n;
    const int cx = x / 4, cy = y / 4;  // 64 threads each way
    // Cells alternate like a chessboard between the thread running one way and the thread running
    // the other, and each kind is shaded along a different axis.
    const bool over = (cx + cy) % 2 == 0;
    const double across = 0.5 + 0.5 * std::cos(2 * kPi * ((x % 4) + 0.5) / 4);
    const double along = 0.5 + 0.5 * std::cos(2 * kPi * ((y % 4) + 0.5) / 4);
    const double thread = over ? 0.55 + 0.45 * along : 0.55 + 0.45 * across;
    const double grain = Fbm(u, v, 16, 16, 3, 0.5, 11);
    const double l = 0.62 + 0.22 * thread + 0.16 * (grain - 0.5);
    return Lerp(Hex(0x8A7A5C), Hex(0xF2E6CC), l);
  });
  tex("Canvas and Paper/linen.png", [&](int x, int y) {
    const double u = x / n, v = y / n;
    // 64 waves over 256 pixels make threads 4 pixels wide. The noise inside the sine shifts the
    // phase by less than 0.8 of a wave, which makes the threads uneven; since that noise repeats
    // too, the edges still meet.
    const double warp = std::sin(2 * kPi * (64 * u + 0.8 * Fbm(u, v, 4, 32, 2, 0.5, 21)));
    const double weft = std::sin(2 * kPi * (64 * v + 0.8 * Fbm(u, v, 32, 4, 2, 0.5, 22)));
    const double slub = Fbm(u, v, 64, 8, 2, 0.5, 23);
    const double l = 0.6 + 0.12 * warp + 0.12 * weft + 0.2 * (slub - 0.5);
    return Lerp(Hex(0x6E6656), Hex(0xE8E0CE), l);
  });
  tex("Canvas and Paper/paper_cream.png", [&](int x, int y) {
    const double u = x / n, v = y / n;
    const double cloud = Fbm(u, v, 4, 4, 5, 0.55, 31);
    // The 128 x 16 lattice has cells 2 pixels wide and 16 tall, so the noise stretches into short
    // upright fibres.
    const double fibre = Noise(u, v, 128, 16, 32) - 0.5;
    const double l = 0.86 + 0.12 * (cloud - 0.5) + 0.05 * fibre;
    return Lerp(Hex(0x9C8F70), Hex(0xFFF8E6), l);
  });
  tex("Canvas and Paper/paper_rough.png", [&](int x, int y) {
    const double u = x / n, v = y / n;
    const double rough = Fbm(u, v, 8, 8, 5, 0.6, 41);
    const double speck = Hash01(uint32_t(x), uint32_t(y), 42) - 0.5;
    return Grey(Clamp01(0.78 + 0.3 * (rough - 0.5) + 0.05 * speck));
  });

  // Natural.
  tex("Natural/marble.png", [&](int x, int y) {
    const double u = x / n, v = y / n;
    const double turb = Fbm(u, v, 4, 4, 5, 0.55, 51);
    // The power 0.35 lifts all but the smallest values: 0.1 becomes 0.45. Only narrow lines where
    // the sine crosses zero stay dark, and these are the veins. The counts 2 and 1 must be whole
    // for the texture to tile.
    const double vein = std::pow(std::fabs(std::sin(2 * kPi * (2 * u + 1 * v) + 7 * turb)), 0.35);
    return Ramp({Hex(0x505660), Hex(0xB8BCC2), Hex(0xEEEEEA)}, vein * 0.85 + 0.15 * turb);
  });
  tex("Natural/stone.png", [&](int x, int y) {
    const double u = x / n, v = y / n;
    const double base = Fbm(u, v, 6, 6, 5, 0.55, 61);
    const double grain = Fbm(u, v, 64, 64, 2, 0.5, 62);
    // Halving the coordinates gives blocks of 2 x 2 pixels one shared hash, and about 7 in 100 of
    // them are darkened.
    const double spot = Hash01(uint32_t(x / 2), uint32_t(y / 2), 63) > 0.93 ? -0.18 : 0.0;
    return Ramp({Hex(0x4A443C), Hex(0x8C8476), Hex(0xC9C2B4)}, 0.2 + 0.7 * base + 0.2 * (grain - 0.5) + spot);
  });
  tex("Natural/wood.png", [&](int x, int y) {
    const double u = x / n, v = y / n;
    const double warp = Fbm(u, v, 2, 8, 4, 0.5, 71);
    const double ring = Frac(12 * v + 3 * warp);
    // The fourth power keeps most of a ring light and darkens it near its end: 0.5 gives 0.06 and
    // 0.9 gives 0.66. Frac then drops back to 0, which makes the sharp line between rings.
    const double late = std::pow(ring, 4);
    const double fibre = Noise(u, v, 4, 128, 72);
    return Ramp({Hex(0xE0B27A), Hex(0xB97A43), Hex(0x6B3F1D)}, 0.25 + 0.6 * late + 0.2 * (fibre - 0.5));
  });
  tex("Natural/sand.png", [&](int x, int y) {
    const double u = x / n, v = y / n;
    const double ripple = 0.5 + 0.5 * std::sin(2 * kPi * (6 * v + 1 * u + 1.2 * Fbm(u, v, 4, 4, 3, 0.5, 81)));
    const double grain = Hash01(uint32_t(x), uint32_t(y), 82);
    return Lerp(Hex(0xB89560), Hex(0xF0D9A8), 0.35 + 0.35 * ripple + 0.3 * (grain - 0.5));
  });

  // Noise.
  tex("Noise/clouds.png", [&](int x, int y) {
    const double c = Fbm(x / n, y / n, 4, 4, 6, 0.55, 91);
    // Noise of 0.35 or less is plain blue and from about 0.8 upwards plain white, which leaves
    // open sky between the clouds.
    return Lerp(Hex(0x3A6EB5), Hex(0xFFFFFF), Clamp01((c - 0.35) * 2.2));
  });
  tex("Noise/noise_colour.png", [&](int x, int y) {
    const auto X = uint32_t(x), Y = uint32_t(y);
    // One seed per channel makes the three independent; a shared seed would give only greys. The
    // values run from 60 to just under 210.
    return RGBf{60 + 150 * Hash01(X, Y, 101), 60 + 150 * Hash01(X, Y, 102), 60 + 150 * Hash01(X, Y, 103)};
  });
  tex("Noise/noise_grey.png", [&](int x, int y) { return Grey(0.2 + 0.6 * Hash01(uint32_t(x), uint32_t(y), 111)); });
  tex("Noise/plasma.png", [&](int x, int y) {
    const double u = x / n, v = y / n;
    const double f = Fbm(u, v, 2, 2, 4, 0.6, 121);
    const double a = 2 * kPi * (u + 2 * f), b2 = 2 * kPi * (v + 2 * f);
    // Both angles hold whole multiples of u and v plus repeating noise, so every channel tiles,
    // the one using their sum as well.
    return RGBf{127.5 + 127.5 * std::sin(a), 127.5 + 127.5 * std::sin(b2 + 2), 127.5 + 127.5 * std::sin(a + b2 + 4)};
  });

  // Surfaces.
  tex("Surfaces/bricks.png", [&](int x, int y) {
    const double u = x / n, v = y / n;
    const int row = y / 32;                                  // 8 rows of 32
    // Wrapping over the full width before dividing gives a brick cut by the picture's edge one
    // number on both sides: in an even row x = 255 and x = 0 become 253 and 254, both brick 3, so
    // both halves get the same tone.
    const int sx = Wrap(x + (row % 2 ? 32 : 0) - 2, kTex);  // bricks of 64, every other row offset
    const int bx = sx / 64, ix = sx % 64, iy = y % 32;
    const bool mortar = ix < 4 || Wrap(iy - 2, 32) < 3;
    const double grit = Fbm(u, v, 32, 32, 2, 0.5, 131);
    if (mortar) return Grey(0.62 + 0.2 * (grit - 0.5));
    const double tone = Hash01(uint32_t(bx + 7 * row), uint32_t(row), 132);
    return Lerp(Hex(0x7A2E1E), Hex(0xB8583A), 0.3 + 0.5 * tone + 0.4 * (grit - 0.5));
  });
  tex("Surfaces/brushed_metal.png", [&](int x, int y) {
    const double u = x / n, v = y / n;
    // The lattice has one cell per pixel row but only 2 or 8 across, so rows differ sharply while
    // each changes slowly along its length, as brushing does.
    const double streak = 0.6 * Noise(u, v, 2, 256, 141) + 0.4 * Noise(u, v, 8, 256, 142);
    const double sheen = 0.5 + 0.5 * std::cos(2 * kPi * v);
    return Lerp(Hex(0x6C7278), Hex(0xE4E8EC), 0.35 + 0.4 * streak + 0.25 * sheen);
  });
  tex("Surfaces/tiles.png", [&](int x, int y) {
    const double u = x / n, v = y / n;
    // The shift by 2 centres the 4-pixel joint on the tile border: x = 62, 63, 0 and 1 give ix =
    // 60 to 63. The joint is thus split evenly over the picture's edges.
    const int ix = Wrap(x - 2, 64), iy = Wrap(y - 2, 64);
    if (ix >= 60 || iy >= 60) return Grey(0.85 + 0.1 * (Noise(u, v, 64, 64, 151) - 0.5));
    const double tone = Hash01(uint32_t(Wrap(x - 2, kTex) / 64), uint32_t(Wrap(y - 2, kTex) / 64), 152);
    const double glaze = Fbm(u, v, 8, 8, 3, 0.5, 153);
    const double bevel = std::min({ix, iy, 59 - ix, 59 - iy}) < 3 ? -0.12 : 0.0;
    return Lerp(Hex(0x1F5E73), Hex(0x5FB0C4), 0.3 + 0.4 * tone + 0.3 * glaze + bevel);
  });
  tex("Surfaces/rust.png", [&](int x, int y) {
    const double u = x / n, v = y / n;
    const double patch = Fbm(u, v, 4, 4, 5, 0.6, 161);
    const double pit = Hash01(uint32_t(x), uint32_t(y), 162);
    return Ramp({Hex(0x3B1E10), Hex(0x8E3B14), Hex(0xC7702E), Hex(0x8A8F94)}, 0.15 + 0.8 * patch + 0.1 * (pit - 0.5));
  });
}

// ------------------------------------------------------------------ patterns

constexpr int kPat = 128;

// The repeats here, such as 8, 16, 32 or 64 pixels, divide 128, so the patterns tile. Differences
// like x - y go through Wrap because they can be negative; sums can use a plain remainder.
void Patterns(TWriter& W) {
  TBitmap b;
  auto pat = [&](const std::string& Name, const TPixelFn& Fn) {
    Fill24(b, kPat, kPat, Fn);
    W.Picture(b, "patterns/" + Name);
  };
  const RGBf ink = Grey(0.1), paper = Grey(0.95);
  pat("checks.png", [&](int x, int y) { return (x / 32 + y / 32) % 2 ? ink : paper; });
  pat("checks_small.png", [&](int x, int y) { return (x / 8 + y / 8) % 2 ? Hex(0xC03030) : Hex(0xF4ECE0); });
  pat("stripes.png", [&](int, int y) { return y % 16 < 8 ? ink : paper; });
  pat("stripes_diagonal.png", [&](int x, int y) { return (x + y) % 32 < 12 ? Hex(0x2050A0) : Hex(0xEAF0F8); });
  pat("dots.png", [&](int x, int y) {
    const double dx = x % 16 - 7.5, dy = y % 16 - 7.5;
    // The distance to the cell's middle, 7.5, becomes ink with an edge one pixel wide: full up to
    // 3.5, none from 4.5 on.
    return Lerp(paper, ink, Clamp01(4.5 - std::hypot(dx, dy)));
  });
  pat("dots_offset.png", [&](int x, int y) {
    const int row = y / 16;
    const double dx = Wrap(x + (row % 2) * 8, 16) - 7.5, dy = y % 16 - 7.5;
    return Lerp(Hex(0xFFF2CC), Hex(0xD06010), Clamp01(5.5 - std::hypot(dx, dy)));
  });
  pat("hatching.png", [&](int x, int y) {
    const int d = Wrap(x - y, 8);
    // Lines are one pixel wide, and the pixels on either side, d = 1 and d = 7, get 0.35 ink to
    // soften the steps of the diagonal.
    return Lerp(paper, ink, d == 0 ? 1.0 : d == 1 || d == 7 ? 0.35 : 0.0);
  });
  pat("crosshatch.png", [&](int x, int y) {
    const int a = Wrap(x - y, 8), c = (x + y) % 8;
    return Lerp(paper, ink, std::max(a == 0 ? 1.0 : 0.0, c == 0 ? 1.0 : 0.0));
  });
  pat("grid.png", [&](int x, int y) { return x % 16 == 0 || y % 16 == 0 ? Hex(0x4080C0) : Grey(1.0); });
  pat("weave.png", [&](int x, int y) {
    const int cx = x / 16, cy = y / 16;
    const bool horizontal = (cx + cy) % 2 == 0;
    const int along = horizontal ? x % 16 : y % 16, across = horizontal ? y % 16 : x % 16;
    const double band = 0.5 + 0.5 * std::sin(kPi * (across + 0.5) / 16);
    // Brightness falls from about 0.85 in the middle of a strip's visible part to 0.6 at its ends,
    // where it seems to dip under the crossing strip.
    const double shade = 0.85 - 0.25 * std::fabs(along - 7.5) / 7.5;
    return Lerp(Hex(0x3A2A18), horizontal ? Hex(0xD8B078) : Hex(0xB08850), band * shade);
  });
  pat("scales.png", [&](int x, int y) {
    // Rows of half-overlapping discs, each row shifted by half a disc; the lower disc covers.
    const double r = 16;
    double level = 0;
    for (int k = 0; k < 3; ++k) {
      // Rows are tried from the lowest centre upwards and the first hit ends the search, so this
      // order decides which disc lies on top.
      const int row = (y / 16) + 1 - k;
      // At k = 2 the top 16 lines reach row -1, which Wrap shifts by 16 just like row 7. The discs
      // cut by the lower edge therefore continue at the top.
      const double cy = row * 16.0 + 16, shift = Wrap(row, 2) * 16;
      // Picks the nearest disc centre in the row. Centres are 32 apart: with shift 16, x = 40
      // gives floor(0.75 + 0.5) = 1, so the centre is 48.
      const double cx = std::floor((x - shift) / 32.0 + 0.5) * 32 + shift;
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      if (d < r) {
        level = 0.45 + 0.55 * (d / r);
        if (d > r - 1.5) level = 0.15;
        break;
      }
    }
    return Lerp(Hex(0x0E3B2E), Hex(0x58C08A), level);
  });
  pat("zigzag.png", [&](int x, int y) {
    // A triangle wave that climbs from 0 to 16 and back over 32 pixels; taking it from y bends
    // level stripes into zigzags.
    const int t = x % 32, h = t < 16 ? t : 32 - t;
    return Wrap(y - h, 16) < 6 ? Hex(0x7030A0) : Hex(0xF6EEFA);
  });
  pat("bricks_small.png", [&](int x, int y) {
    const int row = y / 16, sx = Wrap(x + (row % 2) * 16, kPat);
    return sx % 32 < 2 || y % 16 < 2 ? Grey(0.8) : Hex(0xA04830);
  });
}

// ------------------------------------------------------------------ brushes

void Brushes(TWriter& W) {
  constexpr int S = 128;
  TBitmap b;
  // Brush pictures are read as levels of paint left out: black lays the full paint, white none.
  auto brush = [&](const std::string& Name, const std::function<double(int, int)>& Paint) {
    // Paint functions return 1 for full paint, and the inversion happens only here, so brushes can
    // be written in terms of paint. Values outside 0..1 are cut off first.
    Fill24(b, S, S, [&](int x, int y) { return Grey(1 - Clamp01(Paint(x, y))); });
    W.Picture(b, "brushes/" + Name);
  };
  // 0 at the centre and 1 at the middle of each side; the corners reach about 1.41, so the callers
  // clamp or cut off beyond their own limit.
  auto radius = [](int x, int y) { return std::hypot(x + 0.5 - S / 2.0, y + 0.5 - S / 2.0) / (S / 2.0); };
  // The outline is copied into the returned function, which therefore does not depend on the
  // argument it was made from.
  auto shape = [&](const TInsideFn& In) { return [&, In](int x, int y) { return Coverage(In, x, y, S, S); }; };

  brush("brush1.bmp", [&](int x, int y) { return 1 - Smooth(Clamp01(radius(x, y))); });
  // Scaling by S / 2 = 64 turns the distance back into pixels, so the disc of radius 57.6 gets an
  // edge one pixel wide.
  brush("brush2_hard_round.bmp", [&](int x, int y) { return Clamp01((0.9 - radius(x, y)) * S / 2); });
  brush("brush3_square.bmp", shape(outline::Square));
  brush("brush4_soft_square.bmp", [&](int x, int y) {
    const double d = std::max(std::fabs(x + 0.5 - S / 2.0), std::fabs(y + 0.5 - S / 2.0)) / (S / 2.0);
    return 1 - Smooth(Clamp01((d - 0.4) / 0.55));
  });
  brush("brush5_spatter.bmp", [&](int x, int y) {
    double paint = 0;
    for (uint32_t k = 0; k < 40; ++k) {
      // The second hash argument selects a separate number for each property of dot k: 1 angle, 2
      // distance, 3 size. The square root spreads the dots evenly over the disc; without it they
      // would crowd at the centre.
      const double a = 2 * kPi * Hash01(k, 1, 201), d = 0.75 * std::sqrt(Hash01(k, 2, 201));
      const double cx = S / 2.0 + d * std::cos(a) * S / 2, cy = S / 2.0 + d * std::sin(a) * S / 2;
      // Dots shrink outwards: with a hash of 0.5 the radius is 5.5 at the centre and 3.75 at d =
      // 0.5.
      const double r = 2 + 7 * Hash01(k, 3, 201) * (1 - d);
      paint = std::max(paint, Clamp01(r - std::hypot(x + 0.5 - cx, y + 0.5 - cy)));
    }
    return paint;
  });
  brush("brush6_chalk.bmp", [&](int x, int y) {
    const double body = Clamp01((0.85 - radius(x, y)) * 8);
    const double grain = Hash01(uint32_t(x), uint32_t(y), 211) * 0.6 + 0.4 * Noise(x / double(S), y / double(S), 16, 16, 212);
    // The threshold turns smooth grain into either full or faint paint, which gives the broken
    // mark of chalk.
    return body * (grain > 0.45 ? 1.0 : 0.15);
  });
  brush("brush7_leaf.bmp", shape(outline::Leaf));
  brush("brush8_star.bmp", shape(outline::Star));
  brush("brush9_grass.bmp", [&](int x, int y) {
    double paint = 0;
    for (uint32_t k = 0; k < 9; ++k) {
      const double base = 0.2 + 0.6 * (k + Hash01(k, 1, 221)) / 9, lean = (Hash01(k, 2, 221) - 0.5) * 0.6;
      const double h = 0.55 + 0.4 * Hash01(k, 3, 221);
      const double t = (S - 1 - y + 0.5) / (S * h);  // 0 at the root, 1 at the tip
      if (t < 0 || t > 1) continue;
      // The lean grows with t², so a blade starts upright and bends more towards its tip. The half
      // width tapers from 4.6 pixels to 0.6, so the tip does not vanish.
      const double cx = (base + lean * t * t) * S, width = 4 * (1 - t) + 0.6;
      // Keeping the largest value merges overlapping blades without adding up their paint.
      paint = std::max(paint, Clamp01(width - std::fabs(x + 0.5 - cx)));
    }
    return paint;
  });
  brush("brush10_ring.bmp", shape(outline::Ring));
  brush("brush11_heart.bmp", shape(outline::Heart));
  brush("brush12_scatter.bmp", [&](int x, int y) {
    double paint = 0;
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) {
        // Each of the 16 dots moves by at most a quarter of its 32-pixel cell from the middle. The
        // next line uses another seed, or the dots would all move along one diagonal.
        const double cx = (i + 0.5 + 0.5 * (Hash01(uint32_t(i), uint32_t(j), 231) - 0.5)) * S / 4;
        const double cy = (j + 0.5 + 0.5 * (Hash01(uint32_t(i), uint32_t(j), 232) - 0.5)) * S / 4;
        paint = std::max(paint, 1 - Smooth(Clamp01(std::hypot(x + 0.5 - cx, y + 0.5 - cy) / 9)));
      }
    return paint;
  });
}

// ------------------------------------------------------------------ shapes

void Shapes(TWriter& W) {
  constexpr int S = 256;
  TBitmap b;
  // White shapes on black: the alpha-channel editor turns white into covered.
  auto shape = [&](const std::string& Name, const TInsideFn& In) {
    Fill24(b, S, S, [&](int x, int y) { return Grey(Coverage(In, x, y, S, S)); });
    W.Picture(b, "Shapes/" + Name);
  };
  shape("1.jpg", outline::Circle);
  shape("arrow.jpg", outline::Arrow);
  shape("cloud.jpg", outline::Cloud);
  shape("heart.jpg", outline::Heart);
  shape("rounded_rectangle.jpg", outline::RoundedRect);
  shape("speech_bubble.jpg", outline::SpeechBubble);
  shape("star.jpg", outline::Star);
}

// ------------------------------------------------------------------ palettes

void Palettes(TWriter& W) {
  auto save = [&](const std::string& Name, const tcolorarray& C) { W.Text(PaletteFile_Format(C), "Palettes/" + Name); };
  auto ramp = [](const std::vector<uint32_t>& Stops, int N) {
    std::vector<RGBf> s;
    for (uint32_t h : Stops) s.push_back(Hex(h));
    tcolorarray out;
    for (int i = 0; i < N; ++i) {
      // Dividing by N - 1 makes the first and last colours the exact end stops; N = 1 would divide
      // by zero and takes the first stop instead.
      const RGBf c = Ramp(s, N > 1 ? double(i) / (N - 1) : 0);
      out.push_back(RGB(Byte(c.r), Byte(c.g), Byte(c.b)));
    }
    return out;
  };
  tcolorarray greys;
  for (int i = 0; i < 32; ++i) {
    const uint8_t l = Byte(i * 255.0 / 31);
    greys.push_back(RGB(l, l, l));
  }
  save("Greys.zlc", greys);
  tcolorarray web;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int bl = 0; bl < 6; ++bl) web.push_back(RGB(uint8_t(r * 51), uint8_t(g * 51), uint8_t(bl * 51)));
  save("Web Safe.zlc", web);
  save("Warm.zlc", ramp({0x5A1A0A, 0xB02A1A, 0xE8601C, 0xF2A03A, 0xF8D878, 0xFFF4D0}, 24));
  save("Cool.zlc", ramp({0x0A1A3A, 0x1A4A8A, 0x2A8AC0, 0x40B8B0, 0x90D8E0, 0xE8F6FF}, 24));
  save("Pastel.zlc", ramp({0xF8C8D0, 0xF8E0B8, 0xF8F4C0, 0xC8F0C8, 0xC0E0F8, 0xD8C8F0, 0xF8C8D0}, 24));
  save("Skin Tones.zlc", ramp({0xFFE3D0, 0xF2C6A6, 0xE0A882, 0xC68A64, 0xA06A48, 0x7A4C30, 0x4E3020}, 16));
}

// ------------------------------------------------------------------ frames

void Frames(TWriter& W) {
  constexpr int FW = 400, FH = 300;
  TBitmap b;
  auto frame = [&](const std::string& Name, const TPixelAlphaFn& Fn) {
    Fill32(b, FW, FH, Fn);
    W.Picture(b, "Picture Frames/" + Name);
  };
  // Distance from the nearest edge, in pixels.
  auto edge = [](int x, int y) { return double(std::min({x, y, FW - 1 - x, FH - 1 - y})); };
  auto clear = [](RGBf c) { return std::pair<RGBf, double>{c, 0.0}; };

  frame("plain_mat.png", [&](int x, int y) {
    const double e = edge(x, y);
    if (e >= 40) return clear(Grey(1));
    if (e >= 37) return std::pair<RGBf, double>{Hex(0xB8AE98), 1.0};  // the mat's bevel
    return std::pair<RGBf, double>{Hex(0xF4EEE0), 1.0};
  });
  frame("thin_border.png", [&](int x, int y) {
    return edge(x, y) < 6 ? std::pair<RGBf, double>{Grey(0.08), 1.0} : clear(Grey(0));
  });
  frame("wide_border.png", [&](int x, int y) {
    const double e = edge(x, y);
    if (e >= 32) return clear(Grey(0));
    const double bevel = e < 4 ? 0.65 : e > 27 ? 0.55 : 1.0;
    const double grain = 0.5 + 0.5 * std::sin((x + y) * 0.9 + 3 * Noise(x / double(FW), y / double(FH), 40, 30, 301));
    return std::pair<RGBf, double>{Lerp(Hex(0x4A2A12), Hex(0x9A6232), (0.4 + 0.4 * grain) * bevel), 1.0};
  });
  frame("rounded.png", [&](int x, int y) {
    const double d = RoundRectDistance(x + 0.5 - FW / 2.0, y + 0.5 - FH / 2.0, FW / 2.0 - 24, FH / 2.0 - 24, 40);
    // The distance is positive outside the rounded opening, so the surround is covered and the
    // middle clear. Adding 0.5 centres a one-pixel soft edge on the outline.
    return std::pair<RGBf, double>{Grey(0.97), Clamp01(d + 0.5)};
  });
  frame("film_strip.png", [&](int x, int y) {
    const bool band = y < 36 || y >= FH - 36;
    if (!band) return x < 6 || x >= FW - 6 ? std::pair<RGBf, double>{Grey(0.05), 1.0} : clear(Grey(0));
    // Mirrors the lower band onto the upper, so the same hole test serves both: y = 299 counts as
    // 0.
    const int hy = y < 36 ? y : FH - 1 - y;
    // Holes are 14 x 14 pixels every 25, and 400 / 25 = 16 fit whole: the first spans x = 8 to 21,
    // the last 383 to 396.
    const bool hole = hy >= 11 && hy < 25 && Wrap(x - 8, 25) < 14;
    return hole ? clear(Grey(0)) : std::pair<RGBf, double>{Grey(0.05), 1.0};
  });
  frame("torn_edge.png", [&](int x, int y) {
    const double e = edge(x, y);
    // One number made from x and y varies along the upright sides as well as the level ones. It
    // exceeds 1 towards the lower right, where the noise simply repeats.
    const double along = (x + 3 * y) / double(FW + FH);
    const double tear = 14 + 12 * Fbm(along, 0.5, 32, 1, 4, 0.6, 311);
    return e < tear ? std::pair<RGBf, double>{Grey(0.98), 1.0} : clear(Grey(0));
  });
  frame("vignette.png", [&](int x, int y) {
    const double dx = (x + 0.5 - FW / 2.0) / (FW / 2.0), dy = (y + 0.5 - FH / 2.0) / (FH / 2.0);
    // Fully clear up to 0.45 of the way from the centre to a side, then darkening until 0.95; the
    // corners lie beyond that and are solid black.
    return std::pair<RGBf, double>{Grey(0), Smooth(Clamp01((std::hypot(dx, dy) - 0.45) / 0.5))};
  });

  // Selection frames: black is selected, white is not.
  auto selection = [&](const std::string& Name, const std::function<double(int, int)>& Selected) {
    Fill24(b, FW, FH, [&](int x, int y) { return Grey(1 - Clamp01(Selected(x, y))); });
    W.Picture(b, "Selection Frames/" + Name);
  };
  selection("oval.png", [&](int x, int y) {
    const double dx = (x + 0.5 - FW / 2.0) / (FW / 2.0 - 16), dy = (y + 0.5 - FH / 2.0) / (FH / 2.0 - 16);
    return Clamp01((1 - std::hypot(dx, dy)) * 120);
  });
  selection("rounded.png", [&](int x, int y) {
    // The sign is opposite to the rounded picture frame's: here the inside of the outline counts
    // as selected, there the outside is covered.
    return Clamp01(0.5 - RoundRectDistance(x + 0.5 - FW / 2.0, y + 0.5 - FH / 2.0, FW / 2.0 - 20, FH / 2.0 - 20, 36));
  });
  selection("soft_vignette.png", [&](int x, int y) {
    const double dx = (x + 0.5 - FW / 2.0) / (FW / 2.0), dy = (y + 0.5 - FH / 2.0) / (FH / 2.0);
    return 1 - Smooth(Clamp01((std::hypot(dx, dy) - 0.45) / 0.5));
  });
  selection("torn_edge.png", [&](int x, int y) {
    const double along = (x + 3 * y) / double(FW + FH);
    return edge(x, y) >= 12 + 14 * Fbm(along, 0.5, 32, 1, 4, 0.6, 321) ? 1.0 : 0.0;
  });
  selection("border.png", [&](int x, int y) { return edge(x, y) < 30 ? 1.0 : 0.0; });
}

// ------------------------------------------------------------------ gradients

void Gradients(TWriter& W) {
  auto save = [&](const std::string& Name, TZarvoGradient& G) {
    // The gradient is named after its file without the extension, so Sunset.gdt holds the name
    // Sunset. The name must be set before saving to be in the file.
    G.SetName(fs::path(Name).stem().string());
    G.SaveToFile(W.Path("Gradients/Presets/" + Name));
    // The gradient writes its own file and only takes the path from the writer, so the count is
    // raised here.
    ++W.Count;
  };
  auto plain = [&](const std::string& Name, const std::vector<TColor>& Colors) {
    TZarvoGradient g(Colors);
    save(Name, g);
  };
  plain("Black to White.gdt", {RGB(0, 0, 0), RGB(255, 255, 255)});
  plain("Sunset.gdt", {RGB(40, 20, 80), RGB(180, 40, 90), RGB(250, 110, 40), RGB(255, 210, 90)});
  plain("Sky.gdt", {RGB(20, 60, 150), RGB(90, 160, 230), RGB(220, 240, 255)});
  plain("Rainbow.gdt", {RGB(255, 0, 0), RGB(255, 160, 0), RGB(255, 255, 0), RGB(0, 200, 0), RGB(0, 120, 255),
                        RGB(80, 0, 200), RGB(170, 0, 200)});
  plain("Metal.gdt", {RGB(90, 96, 104), RGB(230, 234, 238), RGB(120, 126, 134), RGB(250, 250, 252), RGB(80, 86, 92)});
  plain("Copper.gdt", {RGB(90, 40, 20), RGB(200, 110, 60), RGB(250, 190, 140), RGB(150, 70, 35)});
  {
    // Transparent to colour: the opacity goes from clear to covered over a plain colour.
    TZarvoGradient g({RGB(30, 90, 200), RGB(30, 90, 200)});
    g.Opacity().Keys().Define({0, 255}, 1);
    save("Transparent to Color.gdt", g);
  }
  {
    TZarvoGradient g({RGB(0, 0, 0), RGB(255, 255, 255)});
    g.Color().Noise().SetStrength(200);
    g.Color().Noise().SetRoughness(160);
    g.Color().Noise().SetRandomKey(4242);
    save("Noise.gdt", g);
  }
}

// ------------------------------------------------------------------ objects

void Objects(TWriter& W) {
  constexpr int S = 128;
  TZarvoObject_Container objects;
  TBitmap b;
  struct TObjectShape {
    const char* Name;
    TInsideFn Inside;
    uint32_t Colour;
  };
  const TObjectShape shapes[] = {{"Star", outline::Star, 0xF2C21A},        {"Heart", outline::Heart, 0xD0203A},
                                 {"Arrow", outline::Arrow, 0x2A7AD0},      {"Speech Bubble", outline::SpeechBubble, 0xFFFFFF},
                                 {"Cloud", outline::Cloud, 0xE8F0F8},      {"Leaf", outline::Leaf, 0x3A9A3A}};
  for (const TObjectShape& s : shapes) {
    // A shaded fill with a dark rim, covered inside the outline and clear outside it.
    Fill32(b, S, S, [&](int x, int y) {
      const double c = Coverage(s.Inside, x, y, S, S);
      // Takes the lowest coverage 3 pixels away on four sides. It is 1 only well inside the shape
      // and falls to 0 near the outline, which makes the dark rim. The opacity uses the unshifted
      // coverage, so the rim lies within the shape.
      const double rim = std::min({Coverage(s.Inside, x - 3, y, S, S), Coverage(s.Inside, x + 3, y, S, S),
                                   Coverage(s.Inside, x, y - 3, S, S), Coverage(s.Inside, x, y + 3, S, S)});
      // Shades from full colour at the top to about three quarters at the bottom.
      const double light = 0.75 + 0.25 * (1 - y / double(S));
      RGBf col = Hex(s.Colour);
      col = {col.r * light, col.g * light, col.b * light};
      return std::pair<RGBf, double>{Lerp(Grey(0.12), col, rim), c};
    });
    if (!objects.Repository_AddObject(s.Name, b, TPoint{0, 0}))
      throw EInOutError(std::string("Cannot keep the object ") + s.Name);
  }
  for (int32_t i = 0; i < objects.ItemsCount(); ++i) {
    // The file is named after what the container holds, not after the table above, so the name and
    // the exported item belong together.
    const std::string name = objects.GetObjectName(i);
    objects.ExportObjectToFile(W.Path("Objects/OBZ/" + name + ".obz"), i, imObject);
    objects.ExportObjectToFile(W.Path("Objects/PNG/" + name + ".png"), i, im32bit_png);
    W.Count += 2;
  }
  // Saved after the loop that fills the container, so that all six shapes are in the one
  // collection file.
  objects.Repository_SaveToFile(W.Path("Objects/_Collections/Starter Shapes.ocv"));
  ++W.Count;
}

}  // namespace

// Returns the number of files written, 87 with the present lists. The kinds do not depend on each
// other's files, so their order is free; an exception from one leaves the later ones unwritten.
int32_t StarterContent_Write(const std::string& Root) {
  TWriter w{Root};
  fs::create_directories(Root);
  Textures(w);
  Patterns(w);
  Brushes(w);
  Shapes(w);
  Palettes(w);
  Frames(w);
  Gradients(w);
  Objects(w);
  return w.Count;
}
