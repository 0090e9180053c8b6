/*
 * Turns the filled pixels of a mask into outline polygons and finds the boxes of separate objects
 * in a picture with them. The tracer enlarges the mask into a grid, marks the boundary cells,
 * walks each boundary as a chain of direction digits, shrinks the chain back to mask steps and
 * emits points where the direction changes. Object separation marks the background, not the
 * objects, in a mask one pixel larger on every side, so the outlines it reads run around the
 * objects on background pixels. The mask's polarity, its frame and the final correction of the
 * boxes depend on one another and have to change together.
 */
#include "imaging/processing/PxChainCode.h"

#include <algorithm>
#include <optional>

#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxLists.h"
#include "imaging/core/PxMask.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxStatistics.h"

// length is the capacity of the buffer and alength the number of codes in use.
TPxChainCode::TPxChainCode(int32_t aSCALE) : SCALE(aSCALE), code(512, 0), length(512) {}

void TPxChainCode::add(char c) {
  // Keeps one byte free for the closing zero: with 511 codes stored the buffer grows to 1024
  // before the next is written.
  if (alength >= length - 1) {
    length *= 2;
    code.resize(static_cast<size_t>(length), 0);
  }
  code[static_cast<size_t>(alength)] = c;
  ++alength;
  code[static_cast<size_t>(alength)] = 0;
}

// Reduces steps between grid cells to steps between mask pixels. A side of n pixels covers SCALE *
// n cells and so SCALE * n - 1 steps, which is n - 1 full runs and a remainder of SCALE - 1. At
// scale 3 a side of two pixels has 5 steps: three become one code and the remaining two are
// dropped.
TPxChainCode TPxChainCode::postProcess() const {
  TPxChainCode out(SCALE);
  const int32_t s = std::max(SCALE, 1);
  const auto allEqual = [&](int32_t p, int32_t n) {
    for (int32_t i = 1; i < n; ++i)
      if (code[static_cast<size_t>(p + i)] != code[static_cast<size_t>(p)]) return false;
    return true;
  };
  int32_t p = 0;
  while (p < alength) {
    const int32_t left = alength - p;
    if (left >= s && allEqual(p, s)) {
      out.add(code[static_cast<size_t>(p)]);
      p += s;
    } else if (s > 1 && left >= s - 1 && allEqual(p, s - 1)) {
      p += s - 1;
    } else {
      // Reached only for shorter runs, such as the steps of a slanted or ragged edge, which keep
      // their codes.
      out.add(code[static_cast<size_t>(p)]);
      ++p;
    }
  }
  return out;
}

namespace {
// Neighbour order of the tracer, straight neighbours first: offset and code.
constexpr int32_t kNx[8] = {1, 0, -1, 0, 1, -1, -1, 1};
constexpr int32_t kNy[8] = {0, -1, 0, 1, -1, -1, 1, 1};
// Digits count counterclockwise in eighths of a turn from '0' at the right, with y growing
// downwards, so '2' is up. CodeDx and CodeDy must agree with these tables.
constexpr char kNc[8] = {'0', '2', '4', '6', '1', '3', '5', '7'};

int32_t CodeDx(char c) {
  switch (c) {
    case '0': case '1': case '7': return 1;
    case '3': case '4': case '5': return -1;
    default: return 0;
  }
}
int32_t CodeDy(char c) {
  switch (c) {
    case '1': case '2': case '3': return -1;
    case '5': case '6': case '7': return 1;
    default: return 0;
  }
}
}  // namespace

// Bounds are inclusive. Each polygon follows a separator and one more separator ends the list, so
// an area without outlines gives a single separator.
std::vector<TPoint> TraceMaskContours(TPxMask* Mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t aSCALE) {
  std::vector<TPoint> out;
  const int32_t s = std::max(aSCALE, 1);
  const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
  if (Mask == nullptr || w < 1 || h < 1) {
    out.push_back(PxPolygonSeparator);
    return out;
  }
  // Grid cells: 1 empty, 0 filled, 2 boundary, 3 boundary already traced; two empty cells
  // around everything.
  const int64_t gw = int64_t{s} * w + 4, gh = int64_t{s} * h + 4;
  std::vector<uint8_t> grid(static_cast<size_t>(gw * gh), 1);
  const auto cell = [&](int64_t c, int64_t r) -> uint8_t& { return grid[static_cast<size_t>(r * gw + c)]; };
  const bool oneBit = Mask->BitsPerPixel() == 1;
  // Parts of the requested area outside the mask are not read and stay empty.
  for (int32_t y = std::max(y1, 0); y <= std::min(y2, Mask->Height() - 1); ++y) {
    const uint8_t* row = Mask->GetScanLine(y);
    for (int32_t x = std::max(x1, 0); x <= std::min(x2, Mask->Width() - 1); ++x) {
      const bool set = oneBit ? (row[x >> 3] & (0x80 >> (x & 7))) != 0 : row[x] != 0;
      if (!set) continue;
      // Each set pixel becomes a block of s by s cells, shifted by the two border cells.
      const int64_t c0 = int64_t{s} * (x - x1) + 2, r0 = int64_t{s} * (y - y1) + 2;
      for (int64_t r = r0; r < r0 + s; ++r) std::fill_n(&cell(c0, r), s, uint8_t{0});
    }
  }
  // Filled cells with an empty 4-neighbour, found by sweeps in the four directions.
  for (int64_t r = 0; r < gh; ++r)
    for (int64_t c = 0; c + 1 < gw; ++c) {
      // Compares with 1 rather than 0 because cells already marked 2 by an earlier step are still
      // filled.
      if (cell(c, r) != 1 && cell(c + 1, r) == 1) cell(c, r) = 2;
      if (cell(c + 1, r) != 1 && cell(c, r) == 1) cell(c + 1, r) = 2;
    }
  for (int64_t c = 0; c < gw; ++c)
    for (int64_t r = 0; r + 1 < gh; ++r) {
      if (cell(c, r) != 1 && cell(c, r + 1) == 1) cell(c, r) = 2;
      if (cell(c, r + 1) != 1 && cell(c, r) == 1) cell(c, r + 1) = 2;
    }
  const auto inside = [&](int64_t c, int64_t r) { return c >= 0 && r >= 0 && c < gw && r < gh; };
  // Rows above the last start hold no untraced boundary, since cells only change from 2 to 3 after
  // marking, so each search resumes there.
  int64_t startRow = 0;
  for (;;) {
    int64_t sc = -1, sr = -1;
    for (int64_t r = startRow; r < gh && sc < 0; ++r)
      for (int64_t c = 1; c < gw; ++c)
        if (cell(c, r) == 2) {
          sc = c, sr = r;
          break;
        }
    if (sc < 0) break;
    startRow = sr;
    cell(sc, sr) = 3;
    TPxChainCode chain(s);
    int64_t c = sc, r = sr;
    int32_t last = 4;
    for (;;) {
      int32_t dir = -1;
      // Going straight on is preferred, which gives the long equal runs that postProcess reduces.
      if (inside(c + kNx[last], r + kNy[last]) && cell(c + kNx[last], r + kNy[last]) == 2) {
        dir = last;
      } else {
        for (int32_t d = 0; d < 8; ++d)
          if (inside(c + kNx[d], r + kNy[d]) && cell(c + kNx[d], r + kNy[d]) == 2) {
            dir = d;
            break;
          }
      }
      if (dir < 0) break;
      c += kNx[dir], r += kNy[dir];
      // Marking each visited cell makes the walk end, and keeps later searches from starting on
      // it.
      cell(c, r) = 3;
      chain.add(kNc[dir]);
      last = dir;
    }
    // Closing step back to the start.
    for (int32_t d = 0; d < 8; ++d)
      if (c + kNx[d] == sc && r + kNy[d] == sr) {
        // Added only when the walk ended next to its start; otherwise the chain stays open.
        chain.add(kNc[d]);
        break;
      }
    const TPxChainCode simple = chain.postProcess();
    out.push_back(PxPolygonSeparator);
    // Removes the border and the scale to return to mask coordinates.
    TPoint p{static_cast<int32_t>((sc - 2) / s) + x1, static_cast<int32_t>((sr - 2) / s) + y1};
    const std::string_view codes = simple.Codes();
    for (size_t i = 0; i < codes.size(); ++i) {
      // Keeps the first and last point and every change of direction. A square of two by two
      // pixels at scale 3 gives the codes 0, 6, 4, 2 and so its four corner pixels.
      if (i == 0 || i + 1 == codes.size() || codes[i] != codes[i - 1]) out.push_back(p);
      p.X += CodeDx(codes[i]);
      p.Y += CodeDy(codes[i]);
    }
  }
  out.push_back(PxPolygonSeparator);
  return out;
}

namespace {
// Object boxes of a background mask (255 background, 0 object) of the picture with a one-pixel
// frame; inclusive picture coordinates.
std::vector<TRect> ObjectBoxes(TPxMask* Mask, int32_t W, int32_t H, int32_t Quality, bool MergeCommonAreas) {
  const std::vector<TPoint> pts = TraceMaskContours(Mask, 0, 0, W + 1, H + 1, Quality);
  const auto match = [&](const TRect& a, const TRect& b) {
    if (MergeCommonAreas) return PxBoxesOverlap(TPoint{a.Left, a.Top}, TPoint{a.Right, a.Bottom}, b);
    return PxRectOverlapKind(a, b) == 2 || PxRectOverlapKind(b, a) == 2;
  };
  const auto unite = [](TRect& a, const TRect& b) {
    a.Left = std::min(a.Left, b.Left), a.Top = std::min(a.Top, b.Top);
    a.Right = std::max(a.Right, b.Right), a.Bottom = std::max(a.Bottom, b.Bottom);
  };
  std::vector<TRect> boxes;
  size_t i = 0;
  while (i < pts.size()) {
    // pts[i] is a separator; the polygon runs to the next one.
    size_t j = i + 1;
    while (j < pts.size() && !(pts[j] == PxPolygonSeparator)) ++j;
    // Outlines of three points or fewer are ignored.
    if (j - i - 1 > 3) {
      TRect b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
      for (size_t k = i + 1; k < j; ++k) {
        b.Left = std::min(b.Left, pts[k].X), b.Top = std::min(b.Top, pts[k].Y);
        b.Right = std::max(b.Right, pts[k].X), b.Bottom = std::max(b.Bottom, pts[k].Y);
      }
      // An outline that spans the whole mask is the outer edge of the background; kept, its box
      // would cover all the others.
      const bool frame = b.Left == 0 && b.Top == 0 && b.Right == W + 1 && b.Bottom == H + 1;
      if (!frame) {
        auto m = std::find_if(boxes.begin(), boxes.end(), [&](const TRect& o) { return match(o, b); });
        if (m != boxes.end())
          unite(*m, b);
        else
          boxes.push_back(b);
      }
    }
    i = j;
  }
  // A box that grew above may now match others, so pairs are compared again.
  for (size_t a = 0; a < boxes.size(); ++a)
    for (size_t b = a + 1; b < boxes.size();) {
      if (match(boxes[a], boxes[b])) {
        unite(boxes[a], boxes[b]);
        boxes.erase(boxes.begin() + static_cast<ptrdiff_t>(b));
        // The enlarged box may match ones it was already compared with, so its comparisons
        // restart.
        b = a + 1;
      } else {
        ++b;
      }
    }
  std::vector<TRect> out;
  // The width and height test ensures that a box still covers at least one pixel after the
  // correction.
  for (TRect b : boxes)
    if (b.Left < b.Right - 1 && b.Top < b.Bottom - 1) {
      // The traced boundary lies one mask pixel outside the object, and the mask is one pixel
      // larger than the picture on the left and top.
      b.Right -= 2, b.Bottom -= 2;
      // An object in picture columns 3 to 5 lies in mask columns 4 to 6 and is traced at 3 to 7.
      // The two shifts cancel on the left, while 7 - 2 gives 5 on the right.
      out.push_back(b);
    }
  return out;
}

std::optional<std::vector<TRect>> Separate(TPixoProc* Proc, int32_t Quality, bool MergeCommonAreas,
                                           const TRGB* RangeBegin, const TRGB* RangeEnd) {
  // Stays without a value if the callback does not run, which differs from an empty list, meaning
  // no objects were found.
  std::optional<std::vector<TRect>> result;
  // The tracer divides by its scale.
  Quality = std::max(Quality, 1);
  Proc->RunAnalysisOperation(0, [&](TPxBitmap* B, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
    const int32_t W = B->Width(), H = B->Height();
    TPxMask mask;
    // The frame keeps background around objects that touch the picture's edge, so their outlines
    // can close.
    mask.AllocateBits(W + 2, H + 2, 8);
    mask.Fill(255);
    const TPxPixelFormat pf = B->PixelFormat();
    const TPxGreyWeights wt = TPxGreyWeights::Current();
    // Used for pictures that are not 24-bit; a 24-bit picture without a colour range uses the grey
    // of its average colour.
    int32_t threshold = 200;
    if (pf == px24RGB && RangeBegin == nullptr) {
      int32_t r, g, b;
      PxAverageColor(B, r, g, b);
      threshold = wt.Grey(r, g, b);
    }
    std::vector<uint8_t> rgb(static_cast<size_t>(W) * 3);
    for (int32_t y = 0; y < H; ++y) {
      const auto* row = static_cast<const uint8_t*>(B->GetScanLine(y));
      uint8_t* m = mask.GetScanLine(y + 1);
      // In 1-bit pictures the clear bits are the objects, and no threshold applies.
      if (pf == px1g) {
        for (int32_t x = 0; x < W; ++x)
          if (!(row[x >> 3] & (0x80 >> (x & 7)))) m[x + 1] = 0;
        continue;
      }
      PxRowToBGR(B, pf, row, W, rgb.data());
      for (int32_t x = 0; x < W; ++x) {
        const uint8_t cb = rgb[3 * size_t(x)], cg = rgb[3 * size_t(x) + 1], cr = rgb[3 * size_t(x) + 2];
        // The colour range is inclusive in each channel and applies to 24-bit pictures only; other
        // formats are split by brightness even when a range is given.
        bool background;
        if (pf == px24RGB && RangeBegin != nullptr)
          background = cr >= RangeBegin->r && cr <= RangeEnd->r && cg >= RangeBegin->g && cg <= RangeEnd->g &&
                       cb >= RangeBegin->b && cb <= RangeEnd->b;
        else
          background = wt.Grey(cr, cg, cb) >= threshold;
        if (!background) m[x + 1] = 0;
      }
    }
    result = ObjectBoxes(&mask, W, H, Quality, MergeCommonAreas);
  });
  return result;
}
}  // namespace

std::optional<std::vector<TRect>> TPixoProc::SeparateObjects(int32_t Quality, bool MergeCommonAreas) {
  // Null range pointers select the split by brightness.
  return Separate(this, Quality, MergeCommonAreas, nullptr, nullptr);
}

std::optional<std::vector<TRect>> TPixoProc::SeparateObjects(int32_t Quality, bool MergeCommonAreas,
                                                             TRGB BackgroundColorBegin, TRGB BackgroundColorEnd) {
  return Separate(this, Quality, MergeCommonAreas, &BackgroundColorBegin, &BackgroundColorEnd);
}
