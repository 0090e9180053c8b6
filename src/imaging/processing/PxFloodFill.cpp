/*
 * Finds pixels whose colour is close to a seed pixel's and delivers them as mask values or as a
 * polygon. The connected searches share one fill, which collects the area in a bit map with its
 * bounding box; the mask writer and the outline tracer then read only that box. Selection by
 * colour alone skips the fill and tests the whole picture. Bitmap rows are unmapped once the
 * colour tests are done, since the later steps work from the collected area.
 */
#include "imaging/processing/PxFloodFill.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "imaging/core/PxMask.h"

namespace {
// One bit per pixel (rows of W div 8 + 1 bytes, most significant bit first) and the bounding box.
struct TArea {
  int32_t W = 0, H = 0, rowBytes = 0;
  std::vector<uint8_t> bits;
  int32_t left = 0, top = 0, right = -1, bottom = -1;
  // The box starts inverted, left and top past the last pixel and right and bottom at -1, so the
  // first Set gives it its real bounds and loops over an empty area do not run.
  TArea(int32_t w, int32_t h) : W(w), H(h), rowBytes(w / 8 + 1), bits(static_cast<size_t>(rowBytes) * h, 0) {
    left = w;
    top = h;
  }
  // For x = 10 this reads byte 1 of the row with mask 0x20.
  bool Get(int32_t x, int32_t y) const { return bits[static_cast<size_t>(y) * rowBytes + (x >> 3)] & (0x80 >> (x & 7)); }
  void Set(int32_t x, int32_t y) {
    bits[static_cast<size_t>(y) * rowBytes + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
};

// Compares with the seed's colour and not with a neighbour's, so a slow gradient cannot carry the
// area further than tol from the seed.
struct TMatcher {
  TPxBitmap* bmp;
  TRGB seed;
  int32_t tol;
  bool operator()(int32_t x, int32_t y) const {
    const TRGB c = bmp->GetPixels(x, y);
    return std::abs(c.r - seed.r) <= tol && std::abs(c.g - seed.g) <= tol && std::abs(c.b - seed.b) <= tol;
  }
};

// Scan-line fill of the 4-connected matching area, without recursion.
TArea FindArea(TPxBitmap* Bitmap, int32_t x, int32_t y, int32_t Tolerance) {
  TArea a(Bitmap->Width(), Bitmap->Height());
  const TMatcher match{Bitmap, Bitmap->GetPixels(x, y), Tolerance};
  // A pixel already in the area counts as taken, which keeps the fill from visiting it again and
  // lets it end.
  const auto free = [&](int32_t px, int32_t py) { return !a.Get(px, py) && match(px, py); };
  struct TSeed {
    int32_t x, y;
  };
  std::vector<TSeed> stack{{x, y}};
  while (!stack.empty()) {
    const TSeed s = stack.back();
    stack.pop_back();
    // A run filled after this seed was pushed may have covered it already.
    if (!free(s.x, s.y)) continue;
    int32_t l = s.x, r = s.x;
    while (l > 0 && free(l - 1, s.y)) --l;
    while (r < a.W - 1 && free(r + 1, s.y)) ++r;
    for (int32_t i = l; i <= r; ++i) a.Set(i, s.y);
    // The rows above and below get one seed per free stretch under the run. For a run from 3 to 9
    // with free pixels 3, 4, 7 and 8, seeds go to 3 and 7; each later widens to its full run, also
    // beyond l and r.
    for (int32_t ny : {s.y - 1, s.y + 1}) {
      if (ny < 0 || ny >= a.H) continue;
      bool inRun = false;
      for (int32_t i = l; i <= r; ++i) {
        const bool f = free(i, ny);
        if (f && !inRun) stack.push_back({i, ny});
        inRun = f;
      }
    }
  }
  Bitmap->UnMapAllRows();
  return a;
}

void SetArea(const TArea& a, TPxMask* Mask, int32_t Alpha, bool Maximum) {
  for (int32_t y = a.top; y <= a.bottom; ++y)
    for (int32_t x = a.left; x <= a.right; ++x) {
      if (!a.Get(x, y)) continue;
      if (!Maximum) {
        Mask->SetPixel(x, y, Alpha);
        continue;
      }
      // Growth reads the area and writes the mask, so newly added pixels do not grow in turn.
      // Pixel (5, 5) sets 4 to 6 both ways; pixel (0, 0) sets just four pixels.
      for (int32_t yy = std::max(y - 1, 0); yy <= std::min(y + 1, a.H - 1); ++yy)
        for (int32_t xx = std::max(x - 1, 0); xx <= std::min(x + 1, a.W - 1); ++xx) Mask->SetPixel(xx, yy, Alpha);
    }
}

// The null and empty tests come first, as the size comparisons need a usable bitmap.
bool Inside(TPxBitmap* b, int32_t x, int32_t y) {
  return b != nullptr && !b->IsEmpty() && x >= 0 && y >= 0 && x < b->Width() && y < b->Height();
}
}  // namespace

void FloodFillToMask(TPxBitmap* Bitmap, int32_t x, int32_t y, int32_t Alpha, TPxMask* Mask, int32_t Tolerance,
                     bool Maximum) {
  if (Mask == nullptr || !Inside(Bitmap, x, y)) return;
  SetArea(FindArea(Bitmap, x, y, Tolerance), Mask, Alpha, Maximum);
}

void SelectByColor(TPxBitmap* Bitmap, int32_t x, int32_t y, int32_t Alpha, TPxMask* Mask, int32_t Tolerance) {
  if (Mask == nullptr || !Inside(Bitmap, x, y)) return;
  const TMatcher match{Bitmap, Bitmap->GetPixels(x, y), Tolerance};
  for (int32_t yy = 0; yy < Bitmap->Height(); ++yy)
    for (int32_t xx = 0; xx < Bitmap->Width(); ++xx)
      if (match(xx, yy)) Mask->SetPixel(xx, yy, Alpha);
  Bitmap->UnMapAllRows();
}

std::vector<TPoint> MagicWandOutline(TPxBitmap* Bitmap, int32_t x, int32_t y, int32_t& Count, int32_t Tolerance,
                                     bool Maximum) {
  Count = 0;
  if (!Inside(Bitmap, x, y)) return {};
  const TArea area = FindArea(Bitmap, x, y, Tolerance);
  const int32_t L = area.left, T = area.top;
  const int32_t bw = area.right - L + 1, bh = area.bottom - T + 1;
  // The area in a box of its own, grown by one pixel with Maximum.
  std::vector<uint8_t> box(static_cast<size_t>(bw) * bh, 0);
  for (int32_t r = 0; r < bh; ++r)
    for (int32_t c = 0; c < bw; ++c) {
      if (!area.Get(L + c, T + r)) continue;
      if (!Maximum) {
        box[static_cast<size_t>(r) * bw + c] = 1;
        continue;
      }
      for (int32_t rr = std::max(r - 1, 0); rr <= std::min(r + 1, bh - 1); ++rr)
        for (int32_t cc = std::max(c - 1, 0); cc <= std::min(c + 1, bw - 1); ++cc) box[static_cast<size_t>(rr) * bw + cc] = 1;
    }
  // A grid four times finer with a border of two cells: 0 outside, 1 inside, 3 boundary, 2 walked.
  const int32_t gw = 4 * bw + 4, gh = 4 * bh + 4;
  std::vector<uint8_t> g(static_cast<size_t>(gw) * gh, 0);
  const auto G = [&](int32_t c, int32_t r) -> uint8_t& { return g[static_cast<size_t>(r) * gw + c]; };
  for (int32_t r = 0; r < bh; ++r)
    for (int32_t c = 0; c < bw; ++c)
      if (box[static_cast<size_t>(r) * bw + c])
        for (int32_t i = 4 * r + 2; i <= 4 * r + 5; ++i)
          for (int32_t j = 4 * c + 2; j <= 4 * c + 5; ++j) G(j, i) = 1;
  // Sweeps in four directions mark the outside cells that share an edge with an inside cell. Cells
  // touching only at a corner stay 0, so the walk turns outer corners with a diagonal step.
  for (int32_t r = 0; r < gh; ++r) {
    for (int32_t c = 1; c < gw; ++c)
      if (G(c, r) == 1 && G(c - 1, r) != 1) G(c - 1, r) = 3;
    for (int32_t c = gw - 2; c >= 0; --c)
      if (G(c, r) == 1 && G(c + 1, r) != 1) G(c + 1, r) = 3;
  }
  for (int32_t c = 0; c < gw; ++c) {
    for (int32_t r = 1; r < gh; ++r)
      if (G(c, r) == 1 && G(c, r - 1) != 1) G(c, r - 1) = 3;
    for (int32_t r = gh - 2; r >= 0; --r)
      if (G(c, r) == 1 && G(c, r + 1) != 1) G(c, r + 1) = 3;
  }
  // Start: the boundary cell nearest the top-left corner of the boundary's own box.
  int32_t minC = gw, minR = gh;
  for (int32_t r = 0; r < gh; ++r)
    for (int32_t c = 1; c < gw; ++c)
      if (G(c, r) == 3) {
        minC = std::min(minC, c);
        minR = std::min(minR, r);
      }
  if (minR == gh) return {};
  int32_t sc = -1, sr = -1;
  int64_t best = -1;
  for (int32_t r = 0; r < gh; ++r)
    for (int32_t c = 1; c < gw; ++c)
      if (G(c, r) == 3) {
        const int64_t d = int64_t{c - minC} * (c - minC) + int64_t{r - minR} * (r - minR);
        // Strictly less keeps the first of equally near cells in row order: around a single pixel
        // (2, 1) wins over (1, 2).
        if (best < 0 || d < best) {
          best = d;
          sc = c;
          sr = r;
        }
      }
  G(sc, sr) = 2;
  // Straight directions come before diagonal ones, so the search prefers a straight step. kCode
  // translates an index here into the direction numbering of kCx and kCy.
  static const int32_t kDx[8] = {1, 0, -1, 0, 1, -1, -1, 1};
  static const int32_t kDy[8] = {0, -1, 0, 1, -1, -1, 1, 1};
  static const uint8_t kCode[8] = {0, 2, 4, 6, 1, 3, 5, 7};
  const auto at = [&](int32_t c, int32_t r) { return c >= 0 && r >= 0 && c < gw && r < gh && G(c, r) == 3; };
  std::vector<uint8_t> codes;
  int32_t cc = sc, cr = sr, dir = 4;  // (1, -1)
  // Tries to keep the last direction, then searches all eight for one more step. Walked cells
  // become 2 and no longer match, so the walk ends when no unwalked boundary cell is adjacent.
  for (;;) {
    if (at(cc + kDx[dir], cr + kDy[dir])) {
      cc += kDx[dir];
      cr += kDy[dir];
      G(cc, cr) = 2;
      codes.push_back(kCode[dir]);
    }
    int32_t k = 0;
    while (k < 8 && !at(cc + kDx[k], cr + kDy[k])) ++k;
    if (k == 8) break;
    cc += kDx[k];
    cr += kDy[k];
    G(cc, cr) = 2;
    codes.push_back(kCode[k]);
    dir = k;
  }
  // Close the loop when the walk ended next to its start.
  for (int32_t k = 0; k < 8; ++k)
    if (cc + kDx[k] == sc && cr + kDy[k] == sr) {
      codes.push_back(kCode[k]);
      break;
    }
  static const int32_t kCx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  static const int32_t kCy[8] = {0, -1, -1, -1, 0, 1, 1, 1};
  std::vector<TPoint> pts;
  // Shifts grid cells to quarter pixels of the picture. Boundary cells 1 and 6 around a single
  // pixel become 4L and 4L + 5, which divide down to L and L + 1: right and bottom edges lie one
  // past the last pixel.
  int32_t px = sc + 4 * L - 1, py = sr + 4 * T - 1;
  pts.push_back(TPoint{px, py});
  for (size_t i = 0; i < codes.size(); ++i) {
    // A vertex is stored only where the direction changes. After the division neighbouring
    // vertices can coincide: a single pixel gives 8 vertices on 4 distinct corners.
    if (i > 0 && codes[i] != codes[i - 1]) pts.push_back(TPoint{px, py});
    px += kCx[codes[i]];
    py += kCy[codes[i]];
  }
  for (TPoint& p : pts) {
    p.X /= 4;
    p.Y /= 4;
  }
  Count = static_cast<int32_t>(pts.size());
  return pts;
}
