/*
 * Tests decoding device-independent bitmaps into a TPxBitmap, and the small pixel helpers beside
 * it. Most cases build a header and pixel bytes by hand, decode them and compare single pixels
 * with colours worked out separately. The YUV case fills its buffers from formulas of row and
 * column, packs them in each format's byte order and expects the same formulas back. The polygon
 * copies use colours that encode the source position, so a misplaced pixel gives itself away.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ProcTestUtil.h"
#include "imaging/core/PxMask.h"
#include "imaging/processing/PxDIBConvert.h"
#include "imaging/processing/PxProcGeometry.h"

namespace {
// Writes x low byte first whatever the host's byte order; v must already reach at + 4 bytes.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
// Builds a bare 40-byte info header; masks, colour table and pixels are appended by the caller
// through resize. A negative height survives the cast as two's complement, which the row flip in
// the YUV test relies on.
std::vector<uint8_t> Header(int32_t w, int32_t h, int bits, uint32_t compression, uint32_t clrUsed = 0) {
  std::vector<uint8_t> v(40, 0);
  Put32(v, 0, 40);
  Put32(v, 4, static_cast<uint32_t>(w));
  Put32(v, 8, static_cast<uint32_t>(h));
  v[12] = 1;
  v[14] = static_cast<uint8_t>(bits);
  Put32(v, 16, compression);
  Put32(v, 32, clrUsed);
  return v;
}
TRGB Rgb(uint8_t r, uint8_t g, uint8_t b) { return TRGB{b, g, r}; }
}  // namespace

TEST(DIBConvert, BitFieldsTablesAndRefusals) {
  // 16-bit 5-6-5 bit fields: 0xFFFF is (248, 252, 248), no low-bit filling.
  std::vector<uint8_t> d = Header(2, 1, 16, 3);
  // Three 4-byte masks follow the header, so the pixels start at 40 + 12 = 52; two 16-bit pixels
  // fill a 4-byte row without padding.
  d.resize(52 + 4);
  Put32(d, 40, 0xF800);
  Put32(d, 44, 0x07E0);
  Put32(d, 48, 0x001F);
  d[52] = d[53] = 0xFF;
  d[54] = 0x1F;  // pure blue (5 bits): 248
  TPxBitmap out;
  ASSERT_TRUE(DecodeDIBToPxBitmap(d.data(), d.size(), &out));
  EXPECT_EQ(out.GetPixels(0, 0), Rgb(248, 252, 248));
  EXPECT_EQ(out.GetPixels(1, 0), Rgb(0, 0, 248));

  // 8 bits with 16 table entries: the pixels start 64 bytes after the header; an index beyond the
  // table takes its last entry.
  std::vector<uint8_t> p = Header(3, 1, 8, 0, 16);
  // 16 entries of 4 bytes make 64, and three 1-byte pixels are padded to a 4-byte row.
  p.resize(40 + 64 + 4, 0);
  for (int i = 0; i < 16; ++i) p[40 + 4 * i + 2] = static_cast<uint8_t>(i * 10);  // red = 10 i
  p[104] = 2, p[105] = 15, p[106] = 200;
  ASSERT_TRUE(DecodeDIBToPxBitmap(p.data(), p.size(), &out));
  EXPECT_EQ(out.GetPixels(0, 0), Rgb(20, 0, 0));
  EXPECT_EQ(out.GetPixels(2, 0), Rgb(150, 0, 0));

  // Refused, picture unchanged: run-length data, a header larger than the block, short pixels.
  for (uint32_t rle : {1u, 2u}) {
    // The buffer has room for a full 256-entry table and some pixels, so the refusal comes from
    // the compression value and not from a lack of bytes.
    std::vector<uint8_t> r = Header(3, 1, rle == 1 ? 8 : 4, rle);
    r.resize(40 + 1024 + 8, 0);
    EXPECT_FALSE(DecodeDIBToPxBitmap(r.data(), r.size(), &out));
  }
  std::vector<uint8_t> big = Header(3, 1, 24, 0);
  Put32(big, 0, 400);
  EXPECT_FALSE(DecodeDIBToPxBitmap(big.data(), big.size(), &out));
  std::vector<uint8_t> shortPx = Header(4, 4, 24, 0);
  // A row takes 4 * 3 = 12 bytes without padding, so four rows need 48 and the block is one byte
  // short.
  shortPx.resize(40 + 47);
  EXPECT_FALSE(DecodeDIBToPxBitmap(shortPx.data(), shortPx.size(), &out));
  EXPECT_EQ(out.Width(), 3);
}

TEST(DIBConvert, YuvConversionAndEveryFourCC) {
  EXPECT_EQ(YUVToRGB(16, 128, 128), Rgb(0, 0, 0));
  EXPECT_EQ(YUVToRGB(235, 128, 128), Rgb(255, 255, 255));
  EXPECT_EQ(YUVToRGB(81, 90, 240), Rgb(254, 0, 0));  // 75.66 + 1.596 * 112 = 254.41

  // Both sizes must be multiples of every cell and group below: YVU9 shares chroma over 4 x 4
  // pixels and Y41P packs 8 pixels at a time.
  const int32_t W = 8, H = 4;
  struct TCase {
    const char* code;
    int32_t cellW, cellH;  // pixels sharing one U, V
    bool bottomUp;
  };
  const TCase cases[] = {{"I420", 2, 2, false}, {"IYUV", 2, 2, false}, {"YV12", 2, 2, false}, {"YVU9", 4, 4, false},
                         {"YUY2", 2, 1, false}, {"YUNV", 2, 1, false}, {"YVYU", 2, 1, false}, {"UYVY", 2, 1, false},
                         {"UYNV", 2, 1, false}, {"cyuv", 2, 1, true},  {"Y211", 4, 1, false}, {"IYU1", 4, 1, false},
                         {"IYU2", 1, 1, false}, {"Y41P", 4, 1, true},  {"CLJR", 4, 1, false}};
  for (const TCase& c : cases) {
    const std::string code = c.code;
    const uint32_t cc = PxFourCC(code[0], code[1], code[2], code[3]);
    ASSERT_TRUE(IsYUVFourCC(cc)) << code;
    // CLJR has 5 bits for Y and 6 for U and V, hence the moduli 32 and 64. The expected colours
    // use these small values unscaled.
    const bool clj = code == "CLJR";
    // Values by source row r and column x.
    const auto Y = [&](int32_t x, int32_t r) { return clj ? (x * 3 + r * 5) % 32 : 30 + 9 * x + 17 * r; };
    // Dividing by the cell size gives all pixels of a cell the same U. The largest value, 100 + 77
    // + 15 = 192 for IYU2, still fits a byte.
    const auto U = [&](int32_t x, int32_t r) { return clj ? (x / 4 * 7 + r * 3) % 64 : 100 + 11 * (x / c.cellW) + 5 * (r / c.cellH); };
    const auto V = [&](int32_t x, int32_t r) { return clj ? (40 + r) % 64 : 160 - 7 * (x / c.cellW) - 3 * (r / c.cellH); };
    std::vector<uint8_t> px;
    if (c.cellH > 1) {  // planar
      // One size serves both directions because the planar cells are square. I420 gets 32 + 8 + 8
      // = 48 bytes, YVU9 32 + 2 + 2 = 36.
      const int32_t s = c.cellW, cw = W / s, ch = H / s;
      for (int32_t r = 0; r < H; ++r)
        for (int32_t x = 0; x < W; ++x) px.push_back(static_cast<uint8_t>(Y(x, r)));
      std::vector<uint8_t> up, vp;
      for (int32_t r = 0; r < ch; ++r)
        for (int32_t x = 0; x < cw; ++x) {
          up.push_back(static_cast<uint8_t>(U(x * s, r * s)));
          vp.push_back(static_cast<uint8_t>(V(x * s, r * s)));
        }
      const bool uFirst = code == "I420" || code == "IYUV";
      px.insert(px.end(), (uFirst ? up : vp).begin(), (uFirst ? up : vp).end());
      px.insert(px.end(), (uFirst ? vp : up).begin(), (uFirst ? vp : up).end());
    } else {
      for (int32_t r = 0; r < H; ++r)
        for (int32_t x = 0; x < W;) {
          const auto y = [&](int32_t i) { return static_cast<uint8_t>(Y(x + i, r)); };
          const auto u = static_cast<uint8_t>(U(x, r)), v = static_cast<uint8_t>(V(x, r));
          std::vector<uint8_t> g;
          if (code == "YUY2" || code == "YUNV") g = {y(0), u, y(1), v};
          else if (code == "YVYU") g = {y(0), v, y(1), u};
          else if (code == "UYVY" || code == "UYNV" || code == "cyuv") g = {u, y(0), v, y(1)};
          else if (code == "Y211") g = {y(0), u, y(2), v};
          else if (code == "IYU1") g = {u, y(0), y(1), v, y(2), y(3)};
          else if (code == "IYU2") g = {u, y(0), v};
          else if (code == "Y41P") {
            // The 12-byte group holds two chroma pairs, each for 4 pixels, so the second is taken
            // 4 columns further on.
            const auto u4 = static_cast<uint8_t>(U(x + 4, r)), v4 = static_cast<uint8_t>(V(x + 4, r));
            g = {u, y(0), v, y(1), u4, y(2), v4, y(3), y(4), y(5), y(6), y(7)};
          } else {  // CLJR
            // V takes bits 0 to 5 and U bits 6 to 11; the four Y values start at bits 12, 17, 22
            // and 27, which fills the 32-bit word exactly.
            uint32_t w = static_cast<uint32_t>(v) | (static_cast<uint32_t>(u) << 6);
            for (int i = 0; i < 4; ++i) w |= static_cast<uint32_t>(y(i)) << (12 + 5 * i);
            g = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16),
                 static_cast<uint8_t>(w >> 24)};
          }
          px.insert(px.end(), g.begin(), g.end());
          x += code == "IYU2" ? 1 : code == "Y41P" ? 8 : (code == "Y211" || code == "IYU1" || clj) ? 4 : 2;
        }
    }
    // The header says 16 bits for every code, though I420 uses 12, so the decoder has to take the
    // layout from the FourCC.
    const std::vector<uint8_t> h = Header(W, H, 16, cc);
    TPxBitmap out;
    ASSERT_TRUE(DecodeDIBToPxBitmap(h.data(), h.size(), px.data(), px.size(), &out)) << code;
    ASSERT_EQ(out.Width(), W);
    ASSERT_EQ(out.PixelFormat(), px24RGB);
    for (int32_t r = 0; r < H; ++r)
      for (int32_t x = 0; x < W; ++x) {
        // Y211 stores Y only for even columns, so pixel 3 shows the Y of pixel 2.
        const int32_t yx = code == "Y211" ? (x & ~1) : x;
        const TRGB expect = YUVToRGB(Y(yx, r), U(x, r), V(x, r));
        ASSERT_EQ(out.GetPixels(x, c.bottomUp ? H - 1 - r : r), expect) << code << " " << x << "," << r;
      }
    // A negative height turns the rows over; planes short of one byte are refused.
    std::vector<uint8_t> flipped = h;
    Put32(flipped, 8, static_cast<uint32_t>(-H));
    TPxBitmap o2;
    ASSERT_TRUE(DecodeDIBToPxBitmap(flipped.data(), flipped.size(), px.data(), px.size(), &o2));
    EXPECT_EQ(o2.GetPixels(1, c.bottomUp ? 0 : H - 1), out.GetPixels(1, c.bottomUp ? H - 1 : 0)) << code;
    EXPECT_FALSE(DecodeDIBToPxBitmap(h.data(), h.size(), px.data(), px.size() - 1, &o2)) << code;
    EXPECT_FALSE(DecodeDIBToPxBitmap(h.data(), h.size(), &o2)) << code;  // frames need their pixels
  }
}

TEST(DIBConvert, GammaSwapsAndRowBits) {
  std::vector<uint8_t> d = Header(2, 2, 24, 0);
  // Two 3-byte pixels make 6 bytes, padded to 8 per row; bytes 46 and 47 are the first row's
  // padding.
  d.resize(40 + 16, 64);
  std::vector<uint8_t> same = d;
  GammaCorrectDIB(same.data(), same.size(), 1.0);
  EXPECT_EQ(same, d);
  GammaCorrectDIB(d.data(), d.size(), 2.0);
  // 255 * (64 / 255)^(1 / 2) is about 127.7, which rounds to 128.
  EXPECT_EQ(d[40], 128);
  EXPECT_EQ(d[45], 128);
  EXPECT_EQ(d[46], 64);  // row padding untouched
  std::vector<uint8_t> cut = Header(2, 2, 24, 0);
  // The picture needs 56 bytes and has 50. Byte 45 lies in the complete first row, so it would
  // reveal a partial correction.
  cut.resize(50, 64);
  GammaCorrectDIB(cut.data(), cut.size(), 2.0);  // does not fit its bytes: left alone
  EXPECT_EQ(cut[45], 64);

  const uint8_t src[6] = {1, 2, 3, 4, 5, 6};
  uint8_t dst[6];
  CopySwapRB(dst, src, 2);
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
  uint16_t w[6] = {1, 2, 3, 4, 5, 6};
  SwapRB48InPlace(w, 2);
  EXPECT_EQ(w[0], 3);
  EXPECT_EQ(w[5], 4);
  TRGB t[1] = {TRGB{1, 2, 3}};
  SwapRBTriples(t, 1);
  EXPECT_EQ(t[0], (TRGB{3, 2, 1}));

  uint8_t row[2] = {0, 0xFF};
  // Bits count from the high end of each byte: 0 is 0x80 of the first byte, and 9 is 0x40 of the
  // second, whose removal turns 0xFF into 0xBF.
  SetRowBit(row, 0, true);
  SetRowBit(row, 9, false);
  EXPECT_EQ(row[0], 0x80);
  EXPECT_EQ(row[1], 0xBF);
  EXPECT_TRUE(GetRowBit(row, 0));
  EXPECT_FALSE(GetRowBit(row, 1));
  EXPECT_FALSE(GetRowBit(row, 9));
  EXPECT_TRUE(GetRowBit(row, 15));
}

TEST(DIBConvert, PolygonCopies) {
  TBitmap src;
  src.SetPixelFormat(pf24bit);
  src.SetSize(20, 20);
  // Red and green hold ten times the source column and row; blue 7 tells a copied pixel from the
  // white background.
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x) src.SetPixelColor(x, y, RGB(x * 10, y * 10, 7));
  TBitmap dst;
  dst.SetPixelFormat(pf24bit);
  dst.SetSize(5, 5);
  // Two squares, the second a ring by the even-odd rule (its inner square drawn in the same polygon).
  const TPoint pts[] = {{2, 2}, {6, 2}, {6, 6}, {2, 6}, {PxMaskPolygonSeparator, 0},
                        {10, 10}, {16, 10}, {16, 16}, {10, 16}, {10, 10}, {12, 12}, {14, 12}, {14, 14}, {12, 14}, {12, 12}};
  const int32_t n = static_cast<int32_t>(std::size(pts));
  // The box of both polygons starts at (2, 2) and moves to (1, 1), so every point shifts by -1.
  // Target (12, 12) would come from (13, 13), inside the hole, and (6, 1) from (7, 2), right of
  // the first square.
  CopyPolygonFrom(&src, pts, n, 1, 1, &dst);
  EXPECT_EQ(dst.Width(), 15);  // the box 2..16 moved to 1: 1 + 14
  EXPECT_EQ(dst.PixelColor(1, 1), RGB(20, 20, 7));     // source (2, 2)
  EXPECT_EQ(dst.PixelColor(9, 9), RGB(100, 100, 7));   // source (10, 10)
  EXPECT_EQ(dst.PixelColor(12, 12), RGB(255, 255, 255));  // the ring's hole: untouched
  EXPECT_EQ(dst.PixelColor(6, 1), RGB(255, 255, 255));    // between the polygons
  CopyPolygonFrom(&src, pts, 2, 0, 0, &dst);  // fewer than 3 points: nothing

  TBitmap to;
  to.SetPixelFormat(pf24bit);
  to.SetSize(4, 4);
  // Only the first square is used. The source origin lands on its corner (2, 2), so target (5, 5)
  // shows source (3, 3), and the 4-wide target grows to the box's right edge, 6.
  EXPECT_EQ(CopyPolygonTo(&src, pts, 4, 0, 0, &to), 4);
  EXPECT_EQ(to.Width(), 6);
  EXPECT_EQ(to.PixelColor(2, 2), RGB(0, 0, 7));   // source (0, 0) onto the box's corner
  EXPECT_EQ(to.PixelColor(5, 5), RGB(30, 30, 7));
  EXPECT_EQ(to.PixelColor(1, 1), RGB(255, 255, 255));
}
