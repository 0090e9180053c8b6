#include "BEToneMaps.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "BEEditRows.h"
#include "effects/filters/GaussianFilter.h"
#include "imaging/core/ColorSpaces.h"

namespace {

uint8_t GrayOf(const uint8_t* p, bool bMixed) {
  const uint8_t g = BE_WeightedGray(p);
  return bMixed ? AdjustGrayBySaturation(g, p[2], p[1], p[0]) : g;
}

// An 8-bit gray bitmap of w x h with pixel (x, y) from Value(x, y).
template <typename TValue>
void MakeGray(TBitmap& out, int32_t w, int32_t h, const TValue& Value) {
  out.SetSize(0, 0);
  out.SetPixelFormat(pf8bit);
  BE_SetGrayPalette(out);
  out.SetSize(w, h);
  ParallelRows(h, 32, [&](int32_t first, int32_t last) {
    for (int32_t y = first; y < last; ++y) {
      auto* d = static_cast<uint8_t*>(out.ScanLine(y));
      for (int32_t x = 0; x < w; ++x) d[x] = Value(x, y);
    }
  });
}

// Along one axis of n positions cut into tiles of ts: for each position, the first tile its
// window of 2r + 1 taps reaches and the sum of the weights falling on each tile from there on,
// the window's ends held at the edge pixels as the blur holds them.
struct TTileCover {
  std::vector<int32_t> first, start, sums;  // start: position i's sums are sums[start[i] .. start[i + 1])
};

TTileCover CoverOf(int32_t n, int32_t ts, int32_t r, const std::vector<int64_t>& prefix) {
  TTileCover c;
  const int32_t tiles = (n + ts - 1) / ts;
  c.first.resize(static_cast<size_t>(n));
  c.start.resize(static_cast<size_t>(n) + 1);
  for (int32_t i = 0; i < n; ++i) {
    c.start[static_cast<size_t>(i)] = static_cast<int32_t>(c.sums.size());
    const int32_t t0 = std::max(0, i - r) / ts, t1 = std::min(n - 1, i + r) / ts;
    c.first[static_cast<size_t>(i)] = t0;
    for (int32_t t = t0; t <= t1; ++t) {
      // Tap k reads position clamp(i + k - r); the taps that land in tile t.
      const int32_t klo = t == 0 ? 0 : std::max(0, t * ts - i + r);
      const int32_t khi = t == tiles - 1 ? 2 * r : std::min(2 * r, std::min(n - 1, (t + 1) * ts - 1) - i + r);
      c.sums.push_back(static_cast<int32_t>(prefix[static_cast<size_t>(khi) + 1] - prefix[static_cast<size_t>(klo)]));
    }
  }
  c.start[static_cast<size_t>(n)] = static_cast<int32_t>(c.sums.size());
  return c;
}

// The blur's rounding of one fixed-point sum (weights in units of 1/65536).
inline uint8_t FixedByte(int32_t sum) {
  const int32_t v = sum >> 16;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// Whether every pixel of the map equals the top-left pixel of its ts x ts tile.
bool MadeOfTiles(const TBitmap& map, int32_t ts) {
  const int32_t W = map.Width(), H = map.Height();
  std::atomic<bool> tiled{true};
  ParallelRows(H, 64, [&](int32_t first, int32_t last) {
    for (int32_t y = first; y < last && tiled.load(std::memory_order_relaxed); ++y) {
      const auto* row = static_cast<const uint8_t*>(map.ScanLine(y));
      const int32_t top = y / ts * ts;
      if (top != y) {
        if (std::memcmp(row, map.ScanLine(top), static_cast<size_t>(W)) != 0) tiled = false;
        continue;
      }
      for (int32_t x = 0; x < W; ++x)
        if (row[x] != row[x / ts * ts]) {
          tiled = false;
          break;
        }
    }
  });
  return tiled;
}

}  // namespace

void BE_BlurTiledMap(TBitmap& map, int32_t ts, double radius) {
  if (!(radius > 0)) return;
  const int32_t W = map.Width(), H = map.Height();
  if (map.PixelFormat() != pf8bit || W < 1 || H < 1 || ts < 1 || !MadeOfTiles(map, ts)) {
    BE_BlurBitmap(&map, radius);
    return;
  }
  // The blur's own weights. With none negative and 255 times their total below 2^24 its float
  // sums are exact integers, so integer sums over whole tiles give the same bytes.
  const std::vector<int32_t> w = FLT_GaussianWeights(radius);
  int64_t total = 0;
  for (const int32_t v : w) {
    if (v < 0) {
      BE_BlurBitmap(&map, radius);
      return;
    }
    total += v;
  }
  if (total * 255 + 32768 >= (int64_t{1} << 24)) {
    BE_BlurBitmap(&map, radius);
    return;
  }
  const int32_t r = static_cast<int32_t>(w.size()) / 2;
  std::vector<int64_t> prefix(w.size() + 1, 0);
  for (size_t k = 0; k < w.size(); ++k) prefix[k + 1] = prefix[k] + w[k];
  const TTileCover cx = CoverOf(W, ts, r, prefix), cy = CoverOf(H, ts, r, prefix);
  const int32_t cols = (W + ts - 1) / ts, rows = (H + ts - 1) / ts;
  // The row pass: every row of a tile row is the same, and so is its blurred row.
  std::vector<uint8_t> across(static_cast<size_t>(rows) * W);
  ParallelRows(rows, 1, [&](int32_t first, int32_t last) {
      std::vector<int32_t> v(static_cast<size_t>(cols));
      for (int32_t j = first; j < last; ++j) {
        const auto* src = static_cast<const uint8_t*>(map.ScanLine(j * ts));
        for (int32_t i = 0; i < cols; ++i) v[static_cast<size_t>(i)] = src[static_cast<ptrdiff_t>(i) * ts];
        uint8_t* d = &across[static_cast<size_t>(j) * W];
        for (int32_t x = 0; x < W; ++x) {
          int32_t sum = 32768;
          const int32_t* t = &v[static_cast<size_t>(cx.first[static_cast<size_t>(x)])];
          for (int32_t m = cx.start[static_cast<size_t>(x)]; m < cx.start[static_cast<size_t>(x) + 1]; ++m, ++t)
            sum += cx.sums[static_cast<size_t>(m)] * *t;
          d[x] = FixedByte(sum);
        }
      }
  });
  // The column pass: down each column the row pass left one value per tile row.
  ParallelRows(H, 16, [&](int32_t first, int32_t last) {
    std::vector<int32_t> acc(static_cast<size_t>(W));
    for (int32_t y = first; y < last; ++y) {
      std::fill(acc.begin(), acc.end(), 32768);
      const int32_t j0 = cy.first[static_cast<size_t>(y)];
      for (int32_t m = cy.start[static_cast<size_t>(y)]; m < cy.start[static_cast<size_t>(y) + 1]; ++m) {
        const int32_t c = cy.sums[static_cast<size_t>(m)];
        const uint8_t* h = &across[static_cast<size_t>(j0 + m - cy.start[static_cast<size_t>(y)]) * W];
        for (int32_t x = 0; x < W; ++x) acc[static_cast<size_t>(x)] += c * h[x];
      }
      auto* d = static_cast<uint8_t*>(map.ScanLine(y));
      for (int32_t x = 0; x < W; ++x) d[x] = FixedByte(acc[static_cast<size_t>(x)]);
    }
  });
  map.Changed();
}

void BE_ConvertToGray8(TBitmap& bitmap, bool bMixed) {
  if (bitmap.PixelFormat() != pf24bit || bitmap.Empty()) return;
  BE_BitmapToGray8(bitmap, bMixed);
}

void BE_BitmapToGray8(TBitmap& bitmap, bool bMixed) {
  uint8_t index = 4;
  if (bitmap.Width() < 1 || bitmap.Height() < 1) return;
  BE_PixelFormatToIndex(index, bitmap);
  if (index != 2 && index != 3) return;
  const int32_t bpp = index == 2 ? 3 : 4;
  TBitmap out;
  MakeGray(out, bitmap.Width(), bitmap.Height(), [&](int32_t x, int32_t y) {
    return GrayOf(static_cast<const uint8_t*>(bitmap.ScanLine(y)) + static_cast<ptrdiff_t>(x) * bpp, bMixed);
  });
  bitmap.Assign(out);
}

namespace {

// The point-sampled gray of `source` at the new size into `out`; false (out untouched) for a bad
// bitmap or size, or the same size.
bool ResizedGray8(const TBitmap& source, TBitmap& out, int32_t newW, int32_t newH, bool bMixed) {
  uint8_t index = 4;
  if (source.Width() < 1 || source.Height() < 1) return false;
  BE_PixelFormatToIndex(index, source);
  const int32_t W = source.Width(), H = source.Height();
  if (index > 3 || newW < 1 || newH < 1 || (W == newW && H == newH)) return false;
  int32_t bpp = 0, last = 0;
  BE_GetBytesPerPixel(bpp, last, index, false);
  const double sx = static_cast<double>(W) / newW, sy = static_cast<double>(H) / newH;
  MakeGray(out, newW, newH, [&](int32_t x, int32_t y) {
    const auto* p = static_cast<const uint8_t*>(source.ScanLine(std::min(static_cast<int32_t>(y * sy), H - 1))) +
                    static_cast<ptrdiff_t>(std::min(static_cast<int32_t>(x * sx), W - 1)) * bpp;
    if (index == 0) return p[0];
    // A 16-bit pixel: the mean of its two bytes stands for its gray.
    if (index == 1) return static_cast<uint8_t>((p[0] + p[1]) / 2);
    return GrayOf(p, bMixed);
  });
  return true;
}

}  // namespace

void BE_ResizeToGray8(TBitmap* bitmap, int32_t newW, int32_t newH, bool /*bUnused*/, bool bMixed) {
  if (!bitmap) return;
  TBitmap out;
  if (ResizedGray8(*bitmap, out, newW, newH, bMixed)) bitmap->Assign(out);
}

void BE_DownsampleToGray(TBitmap& dest, const TBitmap& source, bool bConvert, bool bMixed) {
  const int32_t W = source.Width(), H = source.Height();
  const int32_t target = std::max(300, static_cast<int32_t>(std::lround(std::max(W, H) / 2.0)));
  if (W > target || H > target) {
    const int32_t longer = std::max(W, H), other = std::min(W, H);
    const int32_t side = std::min(target, longer);
    const int32_t otherSide = std::max(1, static_cast<int32_t>(std::lround(static_cast<double>(other) / longer * side)));
    // Straight from the picture, without a full-size copy first.
    TBitmap out;
    if (bConvert && ResizedGray8(source, out, W >= H ? side : otherSide, W >= H ? otherSide : side, bMixed))
      dest.Assign(out);
    else
      dest.Assign(source);
  } else {
    dest.Assign(source);
    if (bConvert) BE_BitmapToGray8(dest, bMixed);
  }
}

void BE_GetMaskCoeffs(TBeMaskCoeffArray& coeffs, int32_t& tilesize, const TBitmap& bitmap, float radius,
                      uint8_t type, bool bInvert) {
  // A radius beyond any picture still gives one tile (and no overflow in the grid's sums).
  const double twice = radius > 0 ? std::min(2.0 * radius, 1e9) : 0.0;
  tilesize = std::max(1, static_cast<int32_t>(std::lround(twice)));
  if (bitmap.PixelFormat() != pf8bit || bitmap.Width() < 1 || bitmap.Height() < 1) return;
  const int32_t W = bitmap.Width(), H = bitmap.Height(), ts = std::min(tilesize, std::max(W, H));
  const int32_t cols = (W + ts - 1) / ts, rows = (H + ts - 1) / ts;
  TBeMaskCoeffArray out(static_cast<size_t>(cols), std::vector<uint8_t>(static_cast<size_t>(rows)));
  // Each tile stands alone: the other types take "the previous tile's" value, and as every one
  // of them does so, starting from 0, that value is 0 throughout. So the rows of tiles are spread
  // over the cores, and each tile's sums are formed in the same order as before.
  ParallelRows(rows, 1, [&](int32_t ty0, int32_t ty1) {
  for (int32_t ty = ty0; ty < ty1; ++ty)
    for (int32_t tx = 0; tx < cols; ++tx) {
      const int32_t x0 = tx * ts, x1 = std::min(W - 1, x0 + ts - 1);
      const int32_t y0 = ty * ts, y1 = std::min(H - 1, y0 + ts - 1);
      const int32_t n = (x1 - x0 + 1) * (y1 - y0 + 1);
      auto each = [&](const auto& f) {
        for (int32_t y = y0; y <= y1; ++y) {
          const auto* p = static_cast<const uint8_t*>(bitmap.ScanLine(y));
          for (int32_t x = x0; x <= x1; ++x) f(static_cast<int32_t>(p[x]));
        }
      };
      int64_t sum = 0;
      int32_t m = 0;
      if (type == 4 || type == 5 || type == 8 || type == 9) {
        each([&](int32_t w) { sum += w; });
        m = static_cast<int32_t>(sum / n);
      }
      double t = 0, u = 0, v = 0, s = 0;
      each([&](int32_t w) {
        switch (type) {
          case 0:
          case 1:
            if (w >= 128) {
              const double e = (w - 128) / 128.0;
              t += e;
              u += 1 - e;
            } else {
              const double h = type == 0 ? std::sqrt(w / 127.0) : w / 127.0;
              u += h;
              v += 1 - h;
            }
            break;
          case 2: u += 1 - std::abs(w - 127) / 255.0; break;
          case 3:
            if (w > 89) {
              const double h = (w - 90) / 175.0;
              t += h;
              u += 1 - h;
            } else {
              const double h = w / 90.0;
              u += h;
              v += 1 - h;
            }
            break;
          case 5: s += w * std::sqrt(std::abs(w - m) / 255.0) / 255.0; break;
          case 7: u += w / 255.0; break;
          default: break;
        }
      });
      const double T = t / n, U = u / n, V = v / n;
      auto clamp1 = [](double r) { return std::clamp(r, 0.0, 1.0); };
      double r;
      switch (type) {
        case 0: r = clamp1(2.4 * V + 0.05 * U - 0.35 * T); break;
        case 1: r = clamp1(1.2 * T - 0.2 * U - 0.6 * V); break;
        case 2:
        case 7: r = U; break;
        case 3: r = clamp1(1.6 * V + 0.25 * U - 0.15 * T); break;
        case 5: r = clamp1(s / n); break;
        case 4:
        case 8:
        case 9: r = m / 255.0; break;
        default: r = 0; break;
      }
      const auto b = static_cast<uint8_t>(std::lround(255.0 * clamp1(r)));
      out[static_cast<size_t>(tx)][static_cast<size_t>(ty)] = bInvert ? static_cast<uint8_t>(255 - b) : b;
    }
  });
  coeffs.swap(out);
}

void BE_CoeffGridToBitmap(const TBeMaskCoeffArray& coeffs, TBitmap& bitmap, int32_t tilesize, float radius,
                          bool bBlur) {
  const int32_t W = bitmap.Width(), H = bitmap.Height();
  const int32_t ts = std::clamp(tilesize, 1, std::max(1, std::max(W, H)));
  if (W < 1 || H < 1 || coeffs.size() < static_cast<size_t>((W + ts - 1) / ts) ||
      coeffs[0].size() < static_cast<size_t>((H + ts - 1) / ts))
    throw EBitmapEditorError("The tile grid does not cover the bitmap");
  TBitmap out;
  MakeGray(out, W, H, [&](int32_t x, int32_t y) { return coeffs[static_cast<size_t>(x / ts)][static_cast<size_t>(y / ts)]; });
  if (bBlur) BE_BlurTiledMap(out, ts, radius);
  bitmap.Assign(out);
}
