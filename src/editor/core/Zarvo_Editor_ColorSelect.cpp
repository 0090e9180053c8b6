/*
 * Marks pixels close to a seed pixel's colour in the shared BEMask, and blends processed pictures
 * with their unprocessed state through a mask picture given by the caller. Both selections first
 * call Prepare, which cuts the rectangle to the picture and redefines BEMask over it, and then put
 * pixels to a TColorMatcher. The colour range tests the whole rectangle, while the magic wand
 * spreads from the seed and records its extent in MagicWand_BoundBox. The merges change their
 * target picture in place and do not touch BEMask.
 */
#include "Zarvo_Editor_ColorSelect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Zarvo_Editor_LayerBlend.h"
#include "Zarvo_Editor_Layers.h"
#include "Zarvo_Editor_OpenSave.h"
#include "Zarvo_types.h"

TBEMask BEMask;
TRect MagicWand_BoundBox{0, 0, -1, -1};

// The mask has its own origin: with X1 at 10, picture column 12 reads mask column 2.
uint8_t BEMask_ValueAt(int32_t x, int32_t y) {
  if (x < BEMask.X1() || y < BEMask.Y1() || x > BEMask.X2() || y > BEMask.Y2()) return 0;
  return BEMask.GetValue(x - BEMask.X1(), y - BEMask.Y1());
}

void BEMask_Clear() { BEMask.Define(0, 0, 0, 0, 0); }

namespace {

int32_t Rnd(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

int32_t Bpp(const TBitmap& B) {
  switch (B.PixelFormat()) {
    case pf32bit: return 4;
    case pf8bit: return 1;
    default: return 3;
  }
}

// The colour test of both selections, with the tolerance fading away from the seed when asked.
class TColorMatcher {
public:
  // The seed's bytes are read without a bounds check, so Prepare must have accepted the seed
  // first. The tolerance is widened by half: a setting of 10 allows a difference of 15.
  TColorMatcher(const TBitmap& P, int32_t x, int32_t y, const TZarvo_ColorSelectParams& Prm)
      : fP(P), fBpp(Bpp(P)), fX(x), fY(y), fPrm(Prm), fTol(Rnd(Prm.Tolerance * 1.5)) {
    const uint8_t* c = Pixel(x, y);
    fB = c[0];
    fG = c[1];
    fR = c[2];
    // Fade distance is counted in eighths of the work area; the added 1 avoids a division by zero
    // when Right or Bottom is 0.
    fScaleX = WorkArea.Right / 8.0 + 1;
    fScaleY = WorkArea.Bottom / 8.0 + 1;
  }
  const uint8_t* Pixel(int32_t c, int32_t r) const {
    return static_cast<const uint8_t*>(fP.ScanLine(r)) + static_cast<ptrdiff_t>(c) * fBpp;
  }
  // Each channel must lie within the tolerance by itself; the differences are not added up. With
  // fading, a tolerance of 30 and a FadeAmount of 50 leave 15 at distance 1 and 0 from distance 2
  // on, where only the seed's exact colour still matches.
  bool Matches(int32_t c, int32_t r) const {
    int32_t tol = fTol;
    if (fPrm.Fade) {
      const double dx = (fX - c) / fScaleX, dy = (fY - r) / fScaleY;
      const double d = std::sqrt(dx * dx + dy * dy);
      tol = Rnd(std::max(0.0, (1 - d * fPrm.FadeAmount / 100.0) * fTol));
    }
    const uint8_t* p = Pixel(c, r);
    return std::abs(p[2] - fR) <= tol && std::abs(p[1] - fG) <= tol && std::abs(p[0] - fB) <= tol;
  }

private:
  const TBitmap& fP;
  int32_t fBpp, fX, fY;
  TZarvo_ColorSelectParams fPrm;
  int32_t fTol;
  int32_t fR = 0, fG = 0, fB = 0;
  double fScaleX = 1, fScaleY = 1;
};

// The searched rectangle cut to the picture; false when the seed is not inside it.
bool Prepare(const TBitmap& P, int32_t x, int32_t y, int32_t& l, int32_t& t, int32_t& r, int32_t& b) {
  // Cleared before any test, so a refused call leaves no marks of an earlier selection.
  BEMask_Clear();
  l = std::max(l, 0);
  t = std::max(t, 0);
  r = std::min(r, P.Width() - 1);
  b = std::min(b, P.Height() - 1);
  if (r < l || b < t || Bpp(P) < 3) return false;
  BEMask.Define(r - l + 1, b - t + 1, l, t, 0);
  // The seed is checked against the picture, not the rectangle: the colour range can take its
  // sample from outside the rectangle, while the magic wand makes the stricter test itself.
  return x >= 0 && y >= 0 && x < P.Width() && y < P.Height();
}

}  // namespace

void Selection_ByColorRange(const TBitmap& Picture, int32_t x, int32_t y, int32_t left, int32_t top, int32_t right,
                            int32_t bottom, const TZarvo_ColorSelectParams& Params) {
  if (!Prepare(Picture, x, y, left, top, right, bottom)) return;
  const TColorMatcher m(Picture, x, y, Params);
  for (int32_t r = top; r <= bottom; ++r)
    for (int32_t c = left; c <= right; ++c)
      if (m.Matches(c, r)) BEMask.SetValue(c - left, r - top, 255);
}

// A span fill: each seed grows to the whole run of matching, unmarked pixels of its row, which is
// marked at once; the rows above and below get one seed per run of candidates under it. The
// region is the same 4-connected one a pixel-by-pixel search finds, with far fewer stack entries.
void Selection_MagicWand(const TBitmap& Picture, int32_t x, int32_t y, int32_t left, int32_t top, int32_t right,
                         int32_t bottom, const TZarvo_ColorSelectParams& Params) {
  // The corners are stored swapped so that min and max replace them at the first run: for columns
  // 0 to 99, Left starts at 99 and Right at 0, and a run from 40 to 45 makes them 40 and 45.
  // Setting this before the early returns drops the previous result.
  MagicWand_BoundBox = TRect{right, bottom, left, top};
  if (!Prepare(Picture, x, y, left, top, right, bottom)) return;
  if (x < left || x > right || y < top || y > bottom) return;
  const TColorMatcher m(Picture, x, y, Params);
  TRect& box = MagicWand_BoundBox;
  box = TRect{right, bottom, left, top};
  auto marked = [&](int32_t qx, int32_t qy) { return BEMask.GetValue(qx - left, qy - top) != 0; };
  auto open = [&](int32_t qx, int32_t qy) { return !marked(qx, qy) && m.Matches(qx, qy); };
  std::vector<TPoint> seeds;
  seeds.reserve(1024);
  seeds.push_back(TPoint{x, y});
  while (!seeds.empty()) {
    const TPoint s = seeds.back();
    seeds.pop_back();
    // Another run may have covered this seed since it was pushed, so it is tested again.
    if (!open(s.X, s.Y)) continue;
    int32_t xl = s.X, xr = s.X;
    while (xl > left && open(xl - 1, s.Y)) --xl;
    while (xr < right && open(xr + 1, s.Y)) ++xr;
    // Marked pixels no longer count as open, which keeps runs from being filled twice and brings
    // the loop to an end.
    for (int32_t qx = xl; qx <= xr; ++qx) BEMask.SetValue(qx - left, s.Y - top, 255);
    box.Left = std::min(box.Left, xl);
    box.Right = std::max(box.Right, xr);
    box.Top = std::min(box.Top, s.Y);
    box.Bottom = std::max(box.Bottom, s.Y);
    for (const int32_t ny : {s.Y - 1, s.Y + 1}) {
      if (ny < top || ny > bottom) continue;
      // A seed is pushed only where an open stretch begins. If columns 3, 4 and 7 are open beside
      // a run from 2 to 8, seeds go in at 3 and 7; once popped, they can grow past the ends of
      // this run.
      bool inRun = false;
      for (int32_t qx = xl; qx <= xr; ++qx) {
        const bool o = open(qx, ny);
        if (o && !inRun) seeds.push_back(TPoint{qx, ny});
        inRun = o;
      }
    }
  }
}

namespace {

uint8_t MaskByte(const TBitmap& M, int32_t x, int32_t y) {
  const int32_t bpp = Bpp(M);
  const auto* p = static_cast<const uint8_t*>(M.ScanLine(y)) + static_cast<ptrdiff_t>(x) * bpp;
  return bpp == 4 ? p[3] : p[0];
}

// The rectangle cut to every picture given.
TRect Limit(TRect R, std::initializer_list<const TBitmap*> Pics) {
  // The result may be empty (Right below Left), in which case the callers' loops do not run.
  R.Left = std::max(R.Left, 0);
  R.Top = std::max(R.Top, 0);
  for (const TBitmap* b : Pics) {
    R.Right = std::min(R.Right, b->Width() - 1);
    R.Bottom = std::min(R.Bottom, b->Height() - 1);
  }
  return R;
}

}  // namespace

void Mask_MergeProcessed(int32_t Mode, const TBitmap& Unprocessed, TBitmap& Processed, const TRect& R,
                         const TBitmap& MaskPicture) {
  const TRect L = Limit(R, {&Unprocessed, &Processed, &MaskPicture});
  const int32_t ub = Bpp(Unprocessed), pb = Bpp(Processed);
  if (ub < 3 || pb < 3) return;
  for (int32_t y = L.Top; y <= L.Bottom; ++y) {
    const auto* u = static_cast<const uint8_t*>(Unprocessed.ScanLine(y));
    auto* p = static_cast<uint8_t*>(Processed.ScanLine(y));
    for (int32_t x = L.Left; x <= L.Right; ++x) {
      const uint8_t m = MaskByte(MaskPicture, x, y);
      // w is the processed pixel's share. In mode 1 a mask level of 0 gives 255, so the pixel is
      // skipped and stays processed; a level of 255 gives 0 and brings the unprocessed colour
      // back.
      const uint8_t w = Mode == 1 ? static_cast<uint8_t>(255 - m) : m;
      if (Mode == 1 ? w == 255 : w == AlphaConst) continue;
      const uint8_t* uc = u + static_cast<ptrdiff_t>(x) * ub;
      uint8_t* pc = p + static_cast<ptrdiff_t>(x) * pb;
      Alpha_MixRGB(pc[2], pc[1], pc[0], w, uc[2], uc[1], uc[0], pc[2], pc[1], pc[0]);
    }
  }
}

void Mask_MergeProcessedLayer(const TZarvo_Output_Img_Layer& Layer, int32_t Mode, TBitmap& Processed,
                              const TBitmap& MaskPicture, const TBitmap& Unprocessed) {
  if (Processed.PixelFormat() != pf32bit || Unprocessed.PixelFormat() != pf32bit) return;
  const int32_t lx = Layer.x(), ly = Layer.y();
  const int32_t w = std::min(Processed.Width(), Unprocessed.Width());
  const int32_t h = std::min(Processed.Height(), Unprocessed.Height());
  // The mask lies in picture coordinates, so the layer's position is added for each lookup: a
  // layer at x = -5 starts at its column 5, which reads mask column 0.
  for (int32_t y = std::max(0, -ly); y < h && y + ly < MaskPicture.Height(); ++y) {
    const auto* u = static_cast<const uint8_t*>(Unprocessed.ScanLine(y));
    auto* p = static_cast<uint8_t*>(Processed.ScanLine(y));
    for (int32_t x = std::max(0, -lx); x < w && x + lx < MaskPicture.Width(); ++x) {
      const uint8_t m = MaskByte(MaskPicture, x + lx, y + ly);
      const uint8_t d = Mode == 0 ? m : static_cast<uint8_t>(255 - m);
      const uint8_t* uc = u + static_cast<ptrdiff_t>(x) * 4;
      uint8_t* pc = p + static_cast<ptrdiff_t>(x) * 4;
      Alpha_MixRGB(pc[2], pc[1], pc[0], d, uc[2], uc[1], uc[0], pc[2], pc[1], pc[0]);
      // Coverage is mixed with the same weight as colour, so a change of transparency is held to
      // the selection too.
      pc[3] = Alpha_MixChannel(d, uc[3], pc[3]);
    }
  }
}

// Note that y0 comes before x0 in the parameter list.
void Mask_MergeProcessedAt(int32_t Mode, const TBitmap& Placed, TBitmap& Target, int32_t y0, int32_t x0,
                           const TRect& R, const TBitmap& MaskPicture) {
  TRect L = Limit(R, {&Target, &MaskPicture});
  // Placed has its own origin, so Limit cannot cut to it: 5 columns at x0 = 10 allow only 10 to
  // 14. Without these four lines, x - x0 and y - y0 could fall outside Placed.
  L.Left = std::max(L.Left, x0);
  L.Top = std::max(L.Top, y0);
  L.Right = std::min(L.Right, x0 + Placed.Width() - 1);
  L.Bottom = std::min(L.Bottom, y0 + Placed.Height() - 1);
  const int32_t sb = Bpp(Placed), tb = Bpp(Target);
  if (sb < 3 || tb < 3) return;
  for (int32_t y = L.Top; y <= L.Bottom; ++y) {
    const auto* s = static_cast<const uint8_t*>(Placed.ScanLine(y - y0));
    auto* t = static_cast<uint8_t*>(Target.ScanLine(y));
    for (int32_t x = L.Left; x <= L.Right; ++x) {
      const uint8_t m = MaskByte(MaskPicture, x, y);
      const uint8_t e = Mode == 0 ? m : static_cast<uint8_t>(255 - m);
      const uint8_t* sc = s + static_cast<ptrdiff_t>(x - x0) * sb;
      uint8_t* tc = t + static_cast<ptrdiff_t>(x) * tb;
      Alpha_MixRGB(tc[2], tc[1], tc[0], e, sc[2], sc[1], sc[0], tc[2], tc[1], tc[0]);
    }
  }
}
