// Operations of the processing component that change the canvas or its geometry without general
// resampling: cropping (by rectangle, uniform border, low-contrast border, transparent border),
// tiling, canvas size, rotation with a crop to the largest upright rectangle, rounded corners,
// radial stretch, reflection; and the pen marker.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/PxMask.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxColorHelpers.h"
#include "imaging/processing/PxParallel.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
// Operations that address a pixel as three bytes in b, g, r order pass this set; those that work
// in any pixel format pass 0.
constexpr TPxPixelFormatSet kOnly24 = PxFormatSet({px24RGB});

// Under the default rounding mode halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
int32_t Round(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Row y of any picture as TRGB values.
void ReadRGBRow(TPxBitmap* b, int32_t y, std::vector<TRGB>& out) {
  const int32_t w = b->Width();
  out.resize(static_cast<size_t>(w));
  if (b->PixelFormat() == px24RGB) {
    // A TRGB has the byte layout of a px24RGB pixel, so the row can be copied whole. Other formats
    // go pixel by pixel through GetPixels. Unmapping the rows is left to the caller.
    std::memcpy(out.data(), b->GetScanLine(y), static_cast<size_t>(w) * 3);
    return;
  }
  for (int32_t x = 0; x < w; ++x) out[static_cast<size_t>(x)] = b->GetPixels(x, y);
}

// The alpha channel cut to the rectangle, like the picture.
void CropAlpha(TPxBitmap* b, int32_t x1, int32_t y1, int32_t w, int32_t h) {
  TPxBitmap* a = b->AlphaChannelOpt();
  if (a == nullptr) return;
  TPxBitmap na(w, h, a->PixelFormat());
  if (na.IsEmpty()) throw EOutOfMemory("Not enough memory to crop the picture");
  a->CopyRectTo(&na, x1, y1, 0, 0, w, h);
  // The flag is carried over from the old channel, not worked out again from the pixels that
  // remain.
  const bool full = a->Full();
  a->AssignImage(&na);
  a->SetFull(full);
}
}  // namespace

// ------------------------------------------------------------------------------------------------
// cropping

void TPixoProc::Crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Both corners are inclusive and may lie outside the picture. In a picture 100 wide, x1 = -5 and
  // x2 = 120 become 0 and 99, a width of 100.
  if (!PrepareBitmap(0) || fPxBitmap->IsEmpty()) return;
  const int32_t W = fPxBitmap->Width(), H = fPxBitmap->Height();
  const int32_t cx1 = std::max(x1, 0), cy1 = std::max(y1, 0), cx2 = std::min(x2, W - 1), cy2 = std::min(y2, H - 1);
  if (cx2 < cx1 || cy2 < cy1) return;  // nothing of the picture inside
  // The whole picture is asked for, so no operation is started. AutoCrop and CropTransparentBorder
  // rely on this when they find no border.
  if (cx1 == 0 && cy1 == 0 && cx2 == W - 1 && cy2 == H - 1) return;
  RunWholePictureOperation(
      0, [&] { return PxFormatCaption("Crop %d, %d, %d, %d", x1, y1, x2, y2); },
      [&] {
        const int32_t w = cx2 - cx1 + 1, h = cy2 - cy1 + 1;
        // The source is the picture itself, so the cut-out is completed in a separate bitmap
        // before it replaces the picture. Pixels, palette and alpha are carried over by separate
        // steps.
        TPxBitmap result(w, h, fPxBitmap->PixelFormat());
        if (result.IsEmpty()) throw EOutOfMemory("Not enough memory to crop the picture");
        fPxBitmap->CopyRectTo(&result, cx1, cy1, 0, 0, w, h);
        fPxBitmap->CopyPaletteTo(&result);
        CropAlpha(fPxBitmap, cx1, cy1, w, h);
        fPxBitmap->AssignImage(&result);
      });
}

// Scans each row inwards from both ends, then takes the box around all columns found. The returned
// corners are inclusive and refer to the picture before cropping, whether or not DoCrop is set.
TRect TPixoProc::AutoCrop(int32_t Tolerance, TRGB Background, bool DoCrop) {
  if (!PrepareBitmap(0) || fPxBitmap->IsEmpty()) return TRect{};
  const int32_t W = fPxBitmap->Width(), H = fPxBitmap->Height();
  std::vector<TRGB> row;
  auto isBg = [&](const TRGB& p) {
    // The limit applies to each channel separately and includes its ends: with a background value
    // of 200 and Tolerance 10, 190 to 210 still match. A negative Tolerance matches nothing, so
    // the whole picture is kept.
    return std::abs(p.b - Background.b) <= Tolerance && std::abs(p.g - Background.g) <= Tolerance &&
           std::abs(p.r - Background.r) <= Tolerance;
  };
  // First and last non-background columns of every row (-1 for none).
  std::vector<int32_t> first(static_cast<size_t>(H), -1), last(static_cast<size_t>(H), -1);
  for (int32_t y = 0; y < H; ++y) {
    ReadRGBRow(fPxBitmap, y, row);
    for (int32_t x = 0; x < W; ++x)
      if (!isBg(row[static_cast<size_t>(x)])) {
        first[static_cast<size_t>(y)] = x;
        break;
      }
    if (first[static_cast<size_t>(y)] < 0) continue;
    // The scan back stops at first[y] at the latest, and that pixel is known not to be background,
    // so last[y] is set for every row that has a first[y].
    for (int32_t x = W - 1; x >= first[static_cast<size_t>(y)]; --x)
      if (!isBg(row[static_cast<size_t>(x)])) {
        last[static_cast<size_t>(y)] = x;
        break;
      }
  }
  fPxBitmap->UnMapAllRows();
  int32_t y1 = 0;
  while (y1 < H && first[static_cast<size_t>(y1)] < 0) ++y1;
  // Background everywhere: nothing to cut away.
  if (y1 == H) return TRect{0, 0, W - 1, H - 1};
  // Row y1 has content, so its first column is a valid start for both limits; the loop begins at
  // the same row and widens x2 to its last column.
  int32_t x1 = first[static_cast<size_t>(y1)], x2 = x1;
  for (int32_t y = y1; y < H; ++y)
    if (first[static_cast<size_t>(y)] >= 0) {
      x1 = std::min(x1, first[static_cast<size_t>(y)]);
      x2 = std::max(x2, last[static_cast<size_t>(y)]);
    }
  int32_t y2 = H - 1;
  while (y2 > y1 && first[static_cast<size_t>(y2)] < 0) --y2;
  if (DoCrop) Crop(x1, y1, x2, y2);
  return TRect{x1, y1, x2, y2};
}

TRect TPixoProc::AutoCrop(int32_t Tolerance, TColor Background, bool DoCrop) {
  TRGB c;
  ColorToRGBTriple(Background, c);
  return AutoCrop(Tolerance, c, DoCrop);
}

// Finds the border from brightness sums: each row and column is added up, and the picture is taken
// to begin and end where two neighbouring sums lie close to the average sum.
TRect TPixoProc::AutoCrop2(double BorderRate, bool DoCrop) {
  if (!PrepareBitmap(0) || fPxBitmap->IsEmpty()) return TRect{};
  const int32_t W = fPxBitmap->Width(), H = fPxBitmap->Height();
  // Written as a negated test so that NaN is refused along with zero and negative rates, before
  // the rate is used as a divisor.
  if (!(BorderRate > 0)) return TRect{0, 0, W - 1, H - 1};
  std::vector<int64_t> rowP(static_cast<size_t>(H), 0), colP(static_cast<size_t>(W), 0);
  std::vector<TRGB> row;
  for (int32_t y = 0; y < H; ++y) {
    ReadRGBRow(fPxBitmap, y, row);
    for (int32_t x = 0; x < W; ++x) {
      const TRGB& p = row[static_cast<size_t>(x)];
      const int32_t v = (p.r + p.g + p.b) / 3;
      rowP[static_cast<size_t>(y)] += v;
      colP[static_cast<size_t>(x)] += v;
    }
  }
  fPxBitmap->UnMapAllRows();
  auto mean = [](const std::vector<int64_t>& v) {
    double s = 0;
    for (int64_t e : v) s += static_cast<double>(e);
    return s / static_cast<double>(v.size());
  };
  const double mR = mean(rowP), mC = mean(colP);
  // A larger BorderRate narrows the band and so tends to cut more. With a mean of 3000 and a rate
  // of 10, sums from 2701 to 3299 pass. With a mean of 0 nothing passes, because the comparison is
  // strict.
  auto flat = [&](int64_t p, double m) { return std::fabs(static_cast<double>(p) - m) < m / BorderRate; };
  // Two neighbours must pass, so a single line that happens to be near the mean does not end the
  // border. If no pair exists, the result is the last index and fromEnd gives 0; for more than one
  // line Crop then sees an inverted rectangle and leaves the picture alone.
  auto fromStart = [&](const std::vector<int64_t>& v, double m) {
    const auto n = static_cast<int32_t>(v.size());
    for (int32_t x = 0; x <= n - 2; ++x)
      if (flat(v[static_cast<size_t>(x)], m) && flat(v[static_cast<size_t>(x) + 1], m)) return x;
    return n - 1;
  };
  auto fromEnd = [&](const std::vector<int64_t>& v, double m) {
    for (auto x = static_cast<int32_t>(v.size()) - 1; x >= 1; --x)
      if (flat(v[static_cast<size_t>(x)], m) && flat(v[static_cast<size_t>(x) - 1], m)) return x;
    return 0;
  };
  const TRect r{fromStart(colP, mC), fromStart(rowP, mR), fromEnd(colP, mC), fromEnd(rowP, mR)};
  if (DoCrop) Crop(r);
  return r;
}

void TPixoProc::CropTransparentBorder() {
  if (!PrepareBitmap(0) || fPxBitmap->IsEmpty()) return;
  const int32_t W = fPxBitmap->Width(), H = fPxBitmap->Height();
  TRect r{0, 0, W - 1, H - 1};
  if (TPxBitmap* a = fPxBitmap->AlphaChannelOpt()) {
    // The limits start inverted, so the first visible pixel sets all four, and right stays -1 if
    // there is none. Any alpha value above 0 counts as visible. Rows are visited downwards, so
    // bottom needs no comparison.
    int32_t left = W, right = -1, top = H, bottom = -1;
    for (int32_t y = 0; y < H; ++y) {
      const auto* p = static_cast<const uint8_t*>(a->GetScanLine(y));
      for (int32_t x = 0; x < W; ++x)
        if (p[x] != 0) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = y;
        }
    }
    a->UnMapAllRows();
    if (right < 0) return;  // transparent everywhere: keep the picture as it is
    r = TRect{left, top, right, bottom};
  }
  // Automatic undo is off while Crop runs, so this method stores no undo state of its own. The old
  // setting is put back on the exception path as well.
  const bool undo = fAutoUndo;
  fAutoUndo = false;
  try {
    Crop(r);
  } catch (...) {
    fAutoUndo = undo;
    throw;
  }
  fAutoUndo = undo;
}

// ------------------------------------------------------------------------------------------------
// canvas size and tiles

void TPixoProc::ImageResize(int32_t newWidth, int32_t newHeight, TPxHAlign HorizAlign, TPxVAlign VertAlign,
                            int32_t FillAlpha) {
  if (!PrepareBitmap(0) || newWidth <= 0 || newHeight <= 0) return;
  if (newWidth == fPxBitmap->Width() && newHeight == fPxBitmap->Height()) return;
  // The undo state has to be taken before the Fill below, which already changes the picture.
  if (fAutoUndo) SaveUndoCaptioned("ImageResize " + std::to_string(newWidth) + "," + std::to_string(newHeight));
  // Both sides must be below 2 for this: a 1 x 1 picture takes the background colour, while a 1 x
  // 50 one keeps its pixels.
  if (fPxBitmap->Width() < 2 && fPxBitmap->Height() < 2) fPxBitmap->Fill(fBackground);
  // Called for its effect: a fill that is not fully opaque needs an alpha channel to be stored in,
  // and it must exist before the resize.
  if (FillAlpha < 255) fPxBitmap->AlphaChannel();
  fPxBitmap->Resize(newWidth, newHeight, fBackground, FillAlpha, HorizAlign, VertAlign);
  Update();
  DoFinishWork();
}

void TPixoProc::MakeTile(int32_t columns, int32_t rows) {
  if (columns < 1 || rows < 1 || !PrepareBitmap(0) || fPxBitmap->IsEmpty()) return;
  const int32_t W = fPxBitmap->Width(), H = fPxBitmap->Height();
  // The products are formed in 64 bits, so the test itself cannot overflow, and passing it
  // guarantees that columns * W and rows * H fit in 32 bits below. For example, 100000 columns of
  // 3000 pixels exceed the limit of 268435455.
  if (int64_t{columns} * W > INT32_MAX / 8 || int64_t{rows} * H > INT32_MAX / 8)
    throw EOutOfMemory("Not enough memory for the tiles");
  RunWholePictureOperation(
      0, [&] { return PxFormatCaption("MakeTile %d, %d", columns, rows); },
      [&] {
        // Aligning left and top leaves the original block at (0, 0), the source of every copy
        // below. The size is checked afterwards because those copies depend on it.
        fPxBitmap->Resize(columns * W, rows * H, 0, 255, pxhLeft, pxvTop);
        if (fPxBitmap->Width() != columns * W || fPxBitmap->Height() != rows * H)
          throw EOutOfMemory("Not enough memory for the tiles");
        for (int32_t c = 0; c < columns; ++c)
          for (int32_t r = 0; r < rows; ++r) {
            if (c == 0 && r == 0) continue;  // the block itself
            // Tiles start at multiples of the block size, so source and target do not overlap.
            // With a 100 x 50 block, c = 2 and r = 1 writes at (200, 50).
            fPxBitmap->CopyRectTo(fPxBitmap, 0, 0, c * W, r * H, W, H);
            if (TPxBitmap* a = fPxBitmap->AlphaChannelOpt()) a->CopyRectTo(a, 0, 0, c * W, r * H, W, H);
          }
      });
}

void TPixoProc::RotateAndCrop(double Angle, bool antialias, TPxAntialiasMode AntialiasMode) {
  if (!PrepareBitmap(0) || fPxBitmap->IsEmpty()) return;
  if (fAutoUndo) SaveUndoCaptioned("RotateAndCrop");
  // Taken before Rotate, because the search below needs the size of the unturned picture.
  const int32_t W = fPxBitmap->Width(), H = fPxBitmap->Height();
  // One undo state for the whole command: the two steps store none of their own.
  const bool undo = fAutoUndo;
  fAutoUndo = false;
  try {
    Rotate(Angle, antialias, AntialiasMode, static_cast<TColor>(-1));
    // The sign is dropped because turning left or right by the same angle leaves the same upright
    // rectangle.
    const double a = std::fabs(Angle) * kPi / 180;
    const double cs = std::cos(a), sn = std::sin(a);
    // No rectangle inside the picture has a side longer than the diagonal, so this bounds both
    // loops. A 300 x 400 picture gives n = 500, at most 250000 pairs to try.
    const auto n = static_cast<int32_t>(std::trunc(std::sqrt(double(W) * W + double(H) * H)));
    // Whole-number sides rarely meet the size exactly, so the truncated value may be off by one: a
    // target of 100 accepts 99 up to just under 102.
    auto near = [](double v, int32_t target) {
      const auto t = static_cast<int64_t>(std::trunc(v));
      return t >= target - 1 && t <= target + 1;
    };
    // Looks for an i x c rectangle whose bounding box, once turned, matches W x H. At 90 degrees a
    // 300 x 200 picture is matched by i near 200 and c near 300. The smallest fitting i wins; fi
    // also ends the outer loop, since break leaves just the inner one.
    int32_t fi = 0, fc = 0;
    for (int32_t i = 1; i <= n && fi == 0; ++i)
      for (int32_t c = 1; c <= n; ++c)
        if (near(cs * i + sn * c, W) && near(cs * c + sn * i, H)) {
          fi = i;
          fc = c;
          break;
        }
    // Without a fitting rectangle the turned picture stays whole.
    if (fi > 0) ImageResize(fi, fc, pxhCenter, pxvCenter, 255);
  } catch (...) {
    fAutoUndo = undo;
    throw;
  }
  fAutoUndo = undo;
}

// ------------------------------------------------------------------------------------------------
// corners, radial stretch, reflection

void TPixoProc::RoundImage(int32_t RoundWidth, int32_t RoundHeight) {
  RunRegionOperation(0, PxFormatCaption("RoundImage %d, %d", RoundWidth, RoundHeight),
                     [&](TPxBitmap* bmp, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
                       const int32_t W = bmp->Width(), H = bmp->Height();
                       if (W <= 0 || H <= 0 || RoundWidth <= 0 || RoundHeight <= 0) return;
                       TPxBitmap* a = bmp->AlphaChannel();
                       const int32_t n = RoundWidth + RoundHeight;
                       auto bezier = [&](double t, const double p[4][2], int32_t& px, int32_t& py) {
                         const double u = 1 - t;
                         const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
                         px = Round(b0 * p[0][0] + b1 * p[1][0] + b2 * p[2][0] + b3 * p[3][0]);
                         py = Round(b0 * p[0][1] + b1 * p[1][1] + b2 * p[2][1] + b3 * p[3][1]);
                       };
                       // Per row, the columns to clear: x <= upTo[y] from the top corners, x >= from[y] at the bottom.
                       std::vector<int32_t> upTo(static_cast<size_t>(H), -1), from(static_cast<size_t>(H), INT32_MAX);
                       // Cubic curve from the left edge to the top edge, pulled towards the
                       // corner. With both radii 40, n is 80 and k = 40 gives the point (20, 5),
                       // so rows 0 to 5 are cleared at least up to column 20.
                       const double top[4][2] = {{0, double(RoundHeight)}, {0, 0}, {double(RoundWidth), 0},
                                                 {double(RoundWidth), 0}};
                       // The same curve mirrored into the bottom right corner. In a 200 x 200
                       // picture with radii of 40, k = 40 gives (180, 195), which clears from
                       // column 179 in rows 194 and below.
                       const double bottom[4][2] = {{double(W), double(H - RoundHeight)},
                                                    {double(W), double(H)},
                                                    {double(W - RoundWidth), double(H)},
                                                    {double(W - RoundWidth), double(H)}};
                       for (int32_t k = 1; k <= n; ++k) {
                         int32_t px, py;
                         bezier(double(k) / n, top, px, py);
                         // Radii larger than the picture put points outside it; the limits keep py
                         // a valid row index.
                         px = std::min(px, W - 1);
                         py = std::min(py, H - 1);
                         for (int32_t y = 0; y <= py; ++y) upTo[static_cast<size_t>(y)] = std::max(upTo[static_cast<size_t>(y)], px);
                         bezier(double(k) / n, bottom, px, py);
                         px = std::max(px, 1);
                         py = std::max(py, 1);
                         for (int32_t y = std::max(py - 1, 0); y < H; ++y)
                           from[static_cast<size_t>(y)] = std::min(from[static_cast<size_t>(y)], px - 1);
                       }
                       for (int32_t y = 0; y < H; ++y) {
                         auto* p = static_cast<uint8_t*>(a->GetScanLine(y));
                         // Only a left and a right curve were computed; writing the mirrored
                         // column too rounds the opposite corner. Rows the curve did not reach
                         // still hold -1, so the loop does not run.
                         for (int32_t x = 0; x <= std::min(upTo[static_cast<size_t>(y)], W - 1); ++x) p[x] = p[W - 1 - x] = 0;
                         for (int32_t x = std::max(from[static_cast<size_t>(y)], 0); x < W; ++x) p[x] = p[W - 1 - x] = 0;
                       }
                       a->UnMapAllRows();
                       // The bytes were written directly, so the channel's flag has to be brought
                       // in line with them.
                       a->SyncFull();
                     });
}

void TPixoProc::RadialStretch(double ARed, double BRed, double CRed, double DRed, double AGreen, double BGreen,
                              double CGreen, double DGreen, double ABlue, double BBlue, double CBlue, double DBlue,
                              TColor emptyColor) {
  RunRegionOperation(kOnly24, "RadialStretch", [&](TPxBitmap* bmp, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
    const int32_t W = bmp->Width(), H = bmp->Height();
    if (W <= 0 || H <= 0) return;
    const int32_t cx = W / 2, cy = H / 2;
    // Scales the distance so that r = 1 lies half the shorter side away from the centre; corners
    // get larger values.
    const double half = std::min(W, H) / 2.0;
    TRGB empty;
    ColorToRGBTriple(emptyColor, empty);
    // Ordered blue, green, red like the bytes of a pixel, so pass serves as the coefficient row
    // and as the byte offset.
    const double coef[3][4] = {{ABlue, BBlue, CBlue, DBlue}, {AGreen, BGreen, CGreen, DGreen}, {ARed, BRed, CRed, DRed}};
    const uint8_t emptyCh[3] = {empty.b, empty.g, empty.r};
    // A pixel may read from anywhere in the source, so the output needs its own bitmap until all
    // three passes are done.
    TPxBitmap result(W, H, px24RGB);
    if (result.IsEmpty()) throw EOutOfMemory("Not enough memory for the radial stretch");
    const TPxSourceRows src(bmp);
    int32_t last = -1;
    for (int32_t pass = 0; pass < 3; ++pass) {
      const double* k = coef[pass];
      for (int32_t y = 0; y < H; ++y) {
        auto* d = static_cast<uint8_t*>(result.GetScanLine(y)) + pass;
        const int32_t dy = y - cy;
        for (int32_t x = 0; x < W; ++x, d += 3) {
          const int32_t dx = x - cx;
          const double r = std::sqrt(double(dx) * dx + double(dy) * dy) / half;
          // Evaluates A*r^3 + B*r^2 + C*r + D. D = 1 with the rest 0 leaves the channel unchanged.
          // With A = 0.1 and D = 1 in a 200 x 200 picture, the pixel at dx = -100, dy = 0 has f =
          // 1.1 and reads column -10, so it gets the empty colour.
          const double f = ((k[0] * r + k[1]) * r + k[2]) * r + k[3];
          const int64_t sx = cx + int64_t{Round(dx * f)}, sy = cy + int64_t{Round(dy * f)};
          *d = sx >= 0 && sy >= 0 && sx < W && sy < H ? src.rows[static_cast<size_t>(sy)][sx * 3 + pass] : emptyCh[pass];
        }
        // Each pass accounts for a third of the progress: halfway down the second pass gives 50.
        // Repeated values are not reported.
        const auto v = static_cast<int32_t>((double(y) / H / 3 + double(pass) / 3) * 100);
        if (OnProgress && v != last) {
          last = v;
          OnProgress(this, v);
        }
      }
    }
    bmp->AssignImage(&result);
  });
}

void TPixoProc::Reflection(int32_t minAlpha, int32_t maxAlpha, int32_t percentage) {
  RunRegionOperation(kOnly24, PxFormatCaption("Reflection %d, %d, %d", minAlpha, maxAlpha, percentage),
                     [&](TPxBitmap* bmp, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
                       const int32_t W = bmp->Width(), H = bmp->Height();
                       if (W <= 0 || H <= 0) return;
                       bmp->AlphaChannel();  // grows with the canvas
                       bmp->Resize(W, 2 * H, 0, 255, pxhLeft, pxvTop);
                       if (bmp->Height() != 2 * H) throw EOutOfMemory("Not enough memory for the reflection");
                       TPxBitmap* a = bmp->AlphaChannel();
                       const double fade = (100 - percentage) / 100.0;
                       int32_t last = -1;
                       for (int32_t r = 0; r < H; ++r) {
                         // Row H - 1 lands directly below itself at row H, and row 0 ends up at
                         // the bottom.
                         const int32_t m = 2 * H - r - 1;
                         bmp->CopyRectTo(bmp, 0, r, 0, m, W, 1);
                         const auto* s = static_cast<const uint8_t*>(a->GetScanLine(r));
                         // Copied out so that the source values do not depend on s after another
                         // row of the same channel is fetched.
                         std::vector<uint8_t> sa(s, s + W);
                         auto* d = static_cast<uint8_t*>(a->GetScanLine(m));
                         for (int32_t x = 0; x < W; ++x) {
                           const int32_t sv = sa[static_cast<size_t>(x)];
                           // Opacity falls off away from the seam, and percentage sets how far it
                           // reaches. With H = 100, percentage 50 and an opaque source, row 75
                           // gives 0.25 * 255, cut to 63; rows up to 50 give 0 or less.
                           const auto faded = static_cast<int32_t>(std::trunc((double(r) / H - fade) * sv));
                           // minAlpha is applied last, so it wins over maxAlpha and also lifts
                           // pixels that are transparent in the source. The final clamp protects
                           // the conversion to a byte.
                           const int32_t v = std::max(minAlpha, std::min(maxAlpha, std::min(sv, faded)));
                           d[x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
                         }
                         const auto pv = static_cast<int32_t>(double(r) / H * 100);
                         if (OnProgress && pv != last) {
                           last = pv;
                           OnProgress(this, pv);
                         }
                       }
                       a->UnMapAllRows();
                       a->SetFull(false);
                     });
}

// ------------------------------------------------------------------------------------------------
// pen marker

void TPixoProc::PaintPenMarker(int32_t x, int32_t y, int32_t Width, TColor Color, TColor BackgroundColor,
                               int32_t Tolerance) {
  if (!PrepareBitmap(kOnly24)) return;
  const int32_t W = fPxBitmap->Width(), H = fPxBitmap->Height();
  if (x < 0 || y < 0 || x >= W || y >= H) return;
  TRGB c, bg;
  ColorToRGBTriple(Color, c);
  ColorToRGBTriple(BackgroundColor, bg);
  TPxBitmap* alpha = fPxBitmap->AlphaChannelOpt();
  // Recolours a pixel only if its largest channel difference from the background colour is within
  // Tolerance, so drawing that stands out stays visible under the marker. An existing alpha
  // channel is made opaque there; none is created.
  auto paint = [&](int32_t px, int32_t py) {
    auto* p = static_cast<uint8_t*>(fPxBitmap->GetScanLine(py)) + static_cast<size_t>(px) * 3;
    const int32_t diff = std::max({std::abs(p[0] - bg.b), std::abs(p[1] - bg.g), std::abs(p[2] - bg.r)});
    if (diff > Tolerance) return;
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
    if (alpha != nullptr) alpha->SetPixels_px8(px, py, 255);
  };
  paint(x, y);
  // The disc is built from rings around the centre pixel: Width 10 gives radii 1 to 5, 11 pixels
  // across.
  for (int32_t rho = 1; rho <= Width / 2; ++rho) {
    // Two points per pixel of circumference, so that rounding leaves no gaps along a ring; radius
    // 5 gives 62 points.
    const int32_t n = Round(2 * kPi * rho) * 2;
    for (int32_t k = 0; k < n; ++k) {
      const double t = 2 * kPi * k / n;
      // Points beyond the picture are moved to its nearest edge pixel, so paint gets valid
      // coordinates.
      paint(std::clamp(Round(std::cos(t) * rho + x), 0, W - 1), std::clamp(Round(std::sin(t) * rho + y), 0, H - 1));
    }
  }
  fPxBitmap->UnMapAllRows();
  if (fBitmap != nullptr) fBitmap->Changed();
  if (fPixoView != nullptr) {
    const int32_t sx = fPixoView->XBmp2Scr(x), sy = fPixoView->YBmp2Scr(y);
    // The radius plus one pixel of margin, in screen units: Width 10 at a zoom of 200 gives 12.
    const int32_t d = Round((Width / 2 + 1) * fPixoView->Zoom() / 100);
    fPixoView->UpdateRect(TRect{sx - d, sy - d, sx + d + 1, sy + d + 1});
  }
}
