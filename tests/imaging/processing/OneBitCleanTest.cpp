/*
 * Runs isolated-pixel removal and noise removal on small 1-bit pictures and compares the outcome
 * with independent expectations. Isolated-pixel results are recomputed from an untouched copy,
 * while noise results are compared with pictures drawn as text, where '#' is a set bit. The fill
 * decision is also checked on its own, with neighbour codes worked by hand. Further cases cover
 * calls that must do nothing and the border that must stay.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ProcTestUtil.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxOneBitClean.h"

namespace {
// Eight pixels share a byte, the leftmost in the highest bit: x = 10 is byte 1 with mask 0x80 >> 2
// = 0x20.
bool Bit(TPxBitmap& b, int32_t x, int32_t y) {
  return (static_cast<const uint8_t*>(b.GetScanLine(y))[x >> 3] & (0x80 >> (x & 7))) != 0;
}
void SetBit(TPxBitmap& b, int32_t x, int32_t y, bool v) {
  auto* r = static_cast<uint8_t*>(b.GetScanLine(y));
  if (v)
    r[x >> 3] |= uint8_t(0x80 >> (x & 7));
  else
    r[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
}
// A 1-bit picture with every pixel white where Pattern holds '#'.
std::unique_ptr<TPxBitmap> FromText(const std::vector<std::string>& rows) {
  // The first row fixes the width, so there must be at least one row and none may be shorter than
  // the first.
  auto b = std::make_unique<TPxBitmap>(int32_t(rows[0].size()), int32_t(rows.size()), px1g);
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) SetBit(*b, x, y, rows[size_t(y)][size_t(x)] == '#');
  return b;
}
std::vector<std::string> ToText(TPxBitmap& b) {
  std::vector<std::string> out;
  for (int32_t y = 0; y < b.Height(); ++y) {
    std::string r;
    for (int32_t x = 0; x < b.Width(); ++x) r += Bit(b, x, y) ? '#' : '.';
    out.push_back(r);
  }
  return out;
}
}  // namespace

TEST(OneBitClean, RemoveIsolatedPixelsCountsNeighbourhoodsBeforeRemoving) {
  struct Case {
    int32_t noise, count;
  };
  for (const Case k : {Case{1, 1}, Case{0, 1}, Case{1, 3}, Case{0, 2}}) {
    // Sparse pixels of the noise colour on the other colour.
    auto b = RandomPicture(37, 23, px1g, uint32_t(9 + k.count));
    TPxBitmap before(b.get());
    for (int32_t y = 0; y < 23; ++y)
      for (int32_t x = 0; x < 37; ++x) {
        // Thins the set pixels so that small groups occur: (0, 0) gives 0 and may stay, (1, 0)
        // gives 7 % 4 = 3 and is dropped.
        const bool keepRandom = Bit(before, x, y) && ((x * 7 + y * 3) % 4 == 0);
        SetBit(before, x, y, k.noise ? keepRandom : !keepRandom);
        // Both pictures must start alike, as the operation changes b and the expectation reads
        // before.
        SetBit(*b, x, y, Bit(before, x, y));
      }
    // An owner turns automatic undo on; without it no caption would be stored for the check below.
    TObject owner;
    TPixoProc p(&owner);
    p.AttachToPxBitmap(b.get());
    int32_t last = -1;
    p.OnProgress = [&](TObject*, int32_t v) { last = v; };
    p.RemoveIsolatedPixels(k.noise, k.count);
    EXPECT_EQ(p.UndoCaptions(0), "RemoveIsolatedPixels " + std::to_string(k.noise) + ", " + std::to_string(k.count));
    EXPECT_EQ(last, 100);
    int32_t removed = 0;
    for (int32_t y = 0; y < 23; ++y)
      for (int32_t x = 0; x < 37; ++x) {
        const bool isNoise = Bit(before, x, y) == (k.noise != 0);
        // n includes the pixel itself and skips positions outside the picture, so count 1 means no
        // like neighbour and count 3 allows up to two.
        int32_t n = 0;
        for (int32_t v = y - 1; v <= y + 1; ++v)
          for (int32_t u = x - 1; u <= x + 1; ++u)
            n += u >= 0 && v >= 0 && u < 37 && v < 23 && Bit(before, u, v) == (k.noise != 0);
        // Counting in the unchanged copy matters: with count 2, a row of three loses its ends (n =
        // 2) but keeps its middle (n = 3), which would go too if the ends were removed before it
        // was counted.
        const bool want = isNoise && n <= k.count ? !Bit(before, x, y) : Bit(before, x, y);
        removed += want != Bit(before, x, y);
        ASSERT_EQ(Bit(*b, x, y), want) << k.noise << " " << k.count << " at " << x << "," << y;
      }
    // Guards against a picture with nothing to remove, on which the comparison would prove little.
    EXPECT_GT(removed, 0);
  }
}

TEST(OneBitClean, NothingHappensWithoutCountOrIterations) {
  auto b = RandomPicture(20, 10, px1g, 4);
  TPxBitmap before(b.get());
  TObject owner;
  TPixoProc p(&owner);
  p.AttachToPxBitmap(b.get());
  int32_t notices = 0;
  p.OnFinishWork = [&](TObject*) { ++notices; };
  // A noise pixel counts itself, so no neighbourhood can be as small as 0.
  p.RemoveIsolatedPixels(1, 0);
  p.RemoveNoise(0, false);
  EXPECT_EQ(p.UndoCount(), 0);
  EXPECT_EQ(notices, 0);
  EXPECT_TRUE(SamePixels(*b, before));
}

TEST(OneBitClean, KFillTableOnHandWorkedCodes) {
  // Code bits: 0 top-left, 1 top, 2 top-right, 3 right, 4 bottom-right, 5 bottom, 6 bottom-left,
  // 7 left.
  struct Case {
    uint8_t code;
    bool on, off;
  };
  for (const Case c : {
           Case{0x00, false, true},   // nothing set: n = 0 for ON, 8 clear for OFF, c = 0
           Case{0xFF, true, false},   // all set: n = 8, c = 0
           Case{0x02, false, false},  // top only: c = 1, n = 1 / 7
           Case{0xFD, true, false},   // all but top: c = 1, n = 7
           Case{0x22, false, false},  // top and bottom: two components
           Case{0x55, false, false},  // four lone corners: c = 4
           Case{0x07, false, true},   // top row: c = 1, five clear with two set corners
           Case{0x3E, true, false},   // top to bottom on the right: n = 5, r = 2, c = 1
           Case{0x0E, false, false},  // top, top-right, right: n = 3 / 5 clear but r = 1
       }) {
    // The second argument asks about filling to set (true) or to clear (false). The answers do not
    // mirror each other: 0xFD fills to set, but its complement 0x02 does not fill to clear. In
    // 0x3E bits 1 to 5 are set, and 2 and 4 are corners, hence n = 5 and r = 2.
    EXPECT_EQ(PxKFillDecision(c.code, true), c.on) << std::hex << int(c.code);
    EXPECT_EQ(PxKFillDecision(c.code, false), c.off) << std::hex << int(c.code);
  }
}

TEST(OneBitClean, RemoveNoiseOnePassRemovesSpecksAndFillsNoHoles) {
  const std::vector<std::string> src = {
      "#.........#",
      "...........",
      "..#........",
      "......###..",
      "......#.#..",
      "......###..",
      "...........",
      "#.........#",
  };
  struct Case {
    int32_t iterations;
    bool invert;
    std::vector<std::string> want;
  };
  const std::vector<std::string> oneOff = {
      "#.........#", "...........", "...........", "......###..", "......#.#..", "......###..", "...........", "#.........#",
  };
  const std::vector<std::string> holeFilled = {
      "#.........#", "...........", "...........", "......###..", "......###..", "......###..", "...........", "#.........#",
  };
  // The lone pixel at (2, 2) has neighbour code 0x00 and goes in the first pass; the hole at (7,
  // 4) has code 0xFF and is filled only with a second pass. The corner pixels are just as lone but
  // stay, being on the border. A count of -3 gives the one-pass result, unlike 0, which does
  // nothing.
  for (const Case& c : {Case{1, false, oneOff}, Case{2, false, holeFilled}, Case{-3, false, oneOff}}) {
    auto b = FromText(src);
    TObject owner;
    TPixoProc p(&owner);
    p.AttachToPxBitmap(b.get());
    p.RemoveNoise(c.iterations, c.invert);
    EXPECT_EQ(p.UndoCaptions(0), "RemoveNoise");
    EXPECT_EQ(ToText(*b), c.want) << c.iterations;
  }
  // Inverted: the same picture in negative, cleaned of its black specks.
  std::vector<std::string> neg = src, negWant = oneOff;
  // Swapping the characters in both lists lets the one-pass expectation serve again for the
  // inverted call.
  for (auto* v : {&neg, &negWant})
    for (auto& r : *v)
      for (auto& ch : r) ch = ch == '#' ? '.' : '#';
  auto b = FromText(neg);
  TPixoProc::CreateFromBitmap(b.get())->RemoveNoise(1, true);
  EXPECT_EQ(ToText(*b), negWant);
}

TEST(OneBitClean, RemoveNoiseKeepsTheOutermostRowsAndColumns) {
  // The count also seeds the picture, so each run gets its own; only the run with 4 is inverted.
  for (int32_t it : {1, 4, 50}) {
    auto b = RandomPicture(41, 17, px1g, uint32_t(it));
    TPxBitmap before(b.get());
    TPixoProc::CreateFromBitmap(b.get())->RemoveNoise(it, it == 4);
    for (int32_t x = 0; x < 41; ++x) {
      EXPECT_EQ(Bit(*b, x, 0), Bit(before, x, 0));
      EXPECT_EQ(Bit(*b, x, 16), Bit(before, x, 16));
    }
    for (int32_t y = 0; y < 17; ++y) {
      EXPECT_EQ(Bit(*b, 0, y), Bit(before, 0, y));
      EXPECT_EQ(Bit(*b, 40, y), Bit(before, 40, y));
    }
  }
}
