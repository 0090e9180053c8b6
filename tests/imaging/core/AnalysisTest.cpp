/*
 * Exercises in-place picture operations, and the raw save and load pair, on pictures small enough
 * to work out by hand. Solid and Counted supply the input, and the expectations are literal pixel
 * values, so a change of rounding, clamping or row order shows up at once. Several operations
 * alter their own object (they reset a window, flip the rows or change the format), which makes
 * the order of calls inside a test matter. The raw container tests save into a buffer sized
 * beforehand, then load it whole, patched or cut short.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxMask.h"
#include "imaging/core/PxStreams.h"

namespace {
// With the default alpha of -1 the alpha channel is never asked for, so the picture stays without
// one. Values from 0 to 255 give every pixel that level.
std::unique_ptr<TPxBitmap> Solid(int32_t w, int32_t h, TColor c, int alpha = -1) {
  auto b = std::make_unique<TPxBitmap>(w, h, px24RGB);
  b->Fill(c);
  if (alpha >= 0) {
    b->AlphaChannel()->Fill(alpha);
    // The full flag must agree with the level just filled in: 255 means wholly opaque, and 254
    // already does not.
    b->AlphaChannel()->SetFull(alpha == 255);
  }
  return b;
}

// A 4 x 2 px8g picture holding 1 .. 8 (no row padding, so its rows are fully defined).
std::unique_ptr<TPxBitmap> Counted() {
  auto b = std::make_unique<TPxBitmap>(4, 2, px8g);
  // Index 5 goes to column 1 of row 1 and holds 6, so a value tells which pixel it came from.
  for (int32_t i = 0; i < 8; ++i) b->SetPixels_px8(i % 4, i / 4, static_cast<uint8_t>(i + 1));
  return b;
}
}  // namespace

TEST(PxAnalysis, MergeWithAlpha) {
  // A transparent source over a transparent destination: the combined pixel, alpha 0.
  auto src = Solid(2, 1, clWhite, 0);
  auto dst = Solid(2, 1, clBlack, 0);
  // The size -1, -1 takes the whole source, 255 is full strength, and the last 0, 0 is the source
  // pixel to start from.
  dst->MergeWithAlpha(src.get(), 0, 0, -1, -1, 255, rfNone, pxlNormal, false, 0, 0, 1);
  EXPECT_EQ(dst->GetPixels_px24RGB(0, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(dst->GetAlpha(0, 0), 0);

  // Opaque source at full strength: the combined pixel, alpha 255.
  src = Solid(2, 1, RGB(100, 100, 100), 255);
  dst = Solid(2, 1, RGB(50, 50, 50), 30);
  // Each channel adds up to 50 + 100 = 150. The destination's own alpha of 30 has no say, because
  // the source is opaque.
  dst->MergeWithAlpha(src.get(), 0, 0, -1, -1, 255, rfNone, pxlAdd, false, 0, 0, 1);
  EXPECT_EQ(dst->GetPixels_px24RGB(1, 0), (TRGB{150, 150, 150}));
  EXPECT_EQ(dst->GetAlpha(1, 0), 255);

  // Half transparency: over an opaque destination the colours mix; over a transparent one the
  // source colour stays and the alpha becomes Round(128 / 255 * 255).
  src = Solid(1, 1, clWhite);
  dst = Solid(1, 1, clBlack, 255);
  // White at 128 of 255 over black gives 255 * 128 / 255 = 128 in each channel.
  dst->MergeWithAlpha(src.get(), 0, 0, -1, -1, 128, rfNone, pxlNormal, false, 0, 0, 1);
  EXPECT_EQ(dst->GetPixels_px24RGB(0, 0), (TRGB{128, 128, 128}));
  dst = Solid(1, 1, clBlack, 0);
  dst->MergeWithAlpha(src.get(), 0, 0, -1, -1, 128, rfNone, pxlNormal, false, 0, 0, 1);
  EXPECT_EQ(dst->GetPixels_px24RGB(0, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(dst->GetAlpha(0, 0), 128);

  // A rectangle reaching past the source is cut to it; a negative position skips source pixels.
  src = Solid(2, 2, clWhite, 255);
  src->SetPixels_px24RGB(1, 1, TRGB{1, 2, 3});
  dst = Solid(4, 4, clBlack, 255);
  // Starting at source pixel (1, 1) leaves one pixel of the 2 x 2 source, so just one of the 4 x 4
  // asked for is written.
  dst->MergeWithAlpha(src.get(), 0, 0, 4, 4, 255, rfNone, pxlNormal, false, 1, 1, 1);
  EXPECT_EQ(dst->GetPixels_px24RGB(0, 0), (TRGB{1, 2, 3}));
  EXPECT_EQ(dst->GetPixels_px24RGB(1, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(dst->GetPixels_px24RGB(0, 1), (TRGB{0, 0, 0}));
  dst = Solid(4, 4, clBlack, 255);
  // At position (-1, -1) source pixel (1, 1) lands on (0, 0), and the other three fall outside the
  // destination.
  dst->MergeWithAlpha(src.get(), -1, -1, -1, -1, 255, rfNone, pxlNormal, false, 0, 0, 1);
  EXPECT_EQ(dst->GetPixels_px24RGB(0, 0), (TRGB{1, 2, 3}));
  EXPECT_EQ(dst->GetPixels_px24RGB(1, 1), (TRGB{0, 0, 0}));
}

TEST(PxAnalysis, PredicatesAndWindow) {
  EXPECT_TRUE(Solid(3, 2, RGB(9, 9, 9))->IsGrayScale());
  EXPECT_FALSE(Solid(3, 2, RGB(9, 9, 8))->IsGrayScale());
  TPxBitmap lab(2, 2, pxCIELab);
  lab.Fill(clRed);
  EXPECT_TRUE(lab.IsGrayScale());  // not looked at
  TPxBitmap pal(2, 2, px8p);
  for (int i = 0; i < 256; ++i) pal.SetPalette(i, TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
  EXPECT_TRUE(pal.IsGrayScale());
  // No pixel was given index 200, yet the answer changes: the test goes by the palette entries,
  // not by the indices in use.
  pal.SetPalette(200, TRGB{1, 2, 3});
  EXPECT_FALSE(pal.IsGrayScale());
  TPxBitmap w(2, 1, px48RGB);
  w.SetPixels_px48RGB(0, 0, TRGB48{7, 7, 7});
  // The samples differ by 1 in 16 bits. A comparison of the high bytes alone would take this pixel
  // for grey.
  w.SetPixels_px48RGB(1, 0, TRGB48{7, 7, 8});
  EXPECT_FALSE(w.IsGrayScale());
  EXPECT_TRUE(Solid(3, 3, clBlack)->IsAllBlack());
  EXPECT_FALSE(Solid(3, 3, RGB(0, 0, 1))->IsAllBlack());

  TPxBitmap g(3, 1, px8g);
  g.SetPixels_px8(0, 0, 10);
  g.SetPixels_px8(1, 0, 105);
  g.SetPixels_px8(2, 0, 200);
  // The window becomes the lowest and highest level present, here 10 and 200.
  g.AutoCalcBWValues();
  EXPECT_EQ(g.BlackValue(), 10);
  EXPECT_EQ(g.WhiteValue(), 200);
  // Level 105 becomes (105 - 10) * 255 / 190 = 127.5, cut to 127. The window then goes back to 0,
  // 0, so a second call would not stretch again.
  g.StretchValues();
  EXPECT_EQ(g.GetPixels_px8(0, 0), 0);
  EXPECT_EQ(g.GetPixels_px8(1, 0), 127);
  EXPECT_EQ(g.GetPixels_px8(2, 0), 255);
  EXPECT_EQ(g.BlackValue(), 0);
  EXPECT_EQ(g.WhiteValue(), 0);
  g.SetBlackValue(5);
  g.SetWhiteValue(5);
  g.StretchValues();  // an empty window changes nothing, not even itself
  EXPECT_EQ(g.BlackValue(), 5);
  EXPECT_EQ(g.GetPixels_px8(1, 0), 127);

  TPxBitmap f(2, 1, px32f);
  f.SetPixels_px32f(0, 0, 0.25f);
  f.SetPixels_px32f(1, 0, 0.75f);
  // Float pictures stretch to 0..1 instead of 0..255: 0.25 is the low end of the window and 0.75
  // the high end.
  f.AutoCalcBWValues();
  f.StretchValues();
  EXPECT_FLOAT_EQ(f.GetPixels_px32f(0, 0), 0);
  EXPECT_FLOAT_EQ(f.GetPixels_px32f(1, 0), 1);
}

TEST(PxAnalysis, BakingContrastOffsetsAndTheFourthByte) {
  auto b = Solid(2, 1, RGB(200, 100, 100));
  b->SetContrast(10);  // twice the distance from 128
  // 200 becomes 128 + 2 * 72 = 272 and is clamped to 255, while 100 becomes 128 - 2 * 28 = 72.
  // TRGB lists blue first, so the red sample comes last below.
  b->FixContrast();
  EXPECT_EQ(b->GetPixels_px24RGB(0, 0), (TRGB{72, 72, 255}));
  EXPECT_EQ(b->Contrast(), 0);
  b->SetContrast(-25);  // half the distance
  // This works on the pixels already changed, as the first contrast was reset to 0: 72 becomes 128
  // - 28 = 100, and 255 becomes 191.5, cut to 191.
  b->FixContrast();
  EXPECT_EQ(b->GetPixels_px24RGB(0, 0), (TRGB{100, 100, 191}));

  TPxBitmap w(1, 1, px48RGB);
  w.SetPixels_px48RGB(0, 0, TRGB48{65000, 100, 0});
  w.SetChannelOffset(0, 1000);
  w.SetChannelOffset(1, -200);
  // Sums stop at the ends of the 16-bit range: 65000 + 1000 gives 65535 instead of wrapping to
  // 464, and 100 - 200 gives 0.
  w.FixChannelOffset();
  EXPECT_EQ(w.GetPixels_px48RGB(0, 0), (TRGB48{65535, 0, 0}));
  EXPECT_EQ(w.ChannelOffset(0), 0);

  TPxBitmap q(2, 1, px32RGB);
  q.SetPixels_px32RGB(0, 0, TRGBA{1, 2, 3, 40});
  q.SetPixels_px32RGB(1, 0, TRGBA{1, 2, 3, 255});
  // True carries the fourth byte of each pixel into the alpha channel, and false, further down,
  // carries the channel back. A single 40 is enough to make the channel not full.
  q.SynchronizeRGBA(true);
  EXPECT_EQ(q.GetAlpha(0, 0), 40);
  EXPECT_FALSE(q.AlphaChannel()->Full());
  q.SetAlpha(1, 0, 7);
  q.SynchronizeRGBA(false);
  EXPECT_EQ(q.GetPixels_px32RGB(1, 0).a, 7);
}

TEST(PxAnalysis, CopiesWithAMask) {
  auto img = Solid(4, 4, clWhite);
  TPxMask m;
  m.AllocateBits(4, 4, 1);
  m.SetPixel(1, 1, 1);
  m.SetPixel(2, 2, 1);
  TPxBitmap part;
  // The result is the bounding box of the set mask pixels, (1, 1) to (2, 2), so its pixel (0, 0)
  // is picture pixel (1, 1). Pixels of the box outside the mask get the background colour and
  // alpha 0.
  img->CopyWithMask1(&part, &m, clBlue);
  ASSERT_EQ(part.Width(), 2);
  EXPECT_EQ(part.GetPixels_px24RGB(0, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(part.GetPixels_px24RGB(1, 0), (TRGB{255, 0, 0}));  // the background
  EXPECT_EQ(part.GetAlpha(1, 0), 0);

  part.Fill(clRed);
  part.SetAlpha(0, 0, 77);
  auto back = Solid(4, 4, clBlack);
  // The way back writes where the mask is set and nowhere else: (2, 1) stays black and opaque
  // although the part holds red there.
  part.CopyWithMask2(back.get(), &m);
  EXPECT_EQ(back->GetPixels_px24RGB(1, 1), (TRGB{0, 0, 255}));
  EXPECT_EQ(back->GetPixels_px24RGB(2, 1), (TRGB{0, 0, 0}));
  EXPECT_EQ(back->GetAlpha(1, 1), 77);
  EXPECT_EQ(back->GetAlpha(2, 1), 255);
  EXPECT_FALSE(back->AlphaChannel()->Full());

  TPxMask empty;
  empty.AllocateBits(4, 4, 1);
  TPxBitmap untouched;
  // A mask without a set pixel has no bounding box, so the target is not even allocated.
  img->CopyWithMask1(&untouched, &empty);
  EXPECT_TRUE(untouched.IsEmpty());
}

TEST(PxAnalysis, OriginReversesRowsInMemoryOnly) {
  auto b = Counted();
  b->SetAlpha(0, 0, 11);
  std::vector<uint8_t> before(8);
  std::memcpy(before.data(), b->Memory(), 8);
  b->SetOrigin(pxboBOTTOMLEFT);  // unchanged: nothing
  EXPECT_EQ(std::memcmp(before.data(), b->Memory(), 8), 0);
  // Rows change places in memory, while coordinates keep their meaning: pixel (3, 1) is still 8
  // and the alpha of (0, 0) still 11. Code that walks Memory() directly has to look at the origin
  // first.
  b->SetOrigin(pxboTOPLEFT);
  EXPECT_EQ(static_cast<uint8_t*>(b->Memory())[0], 1);  // the top row is first in memory now
  EXPECT_EQ(b->GetPixels_px8(3, 1), 8);
  EXPECT_EQ(b->GetAlpha(0, 0), 11);
  EXPECT_EQ(b->GetAlpha(0, 1), 255);
  b->SetOrigin(pxboBOTTOMLEFT);
  EXPECT_EQ(std::memcmp(before.data(), b->Memory(), 8), 0);
}

TEST(PxAnalysis, HashOfRowsLastFirst) {
  auto b = Counted();
  EXPECT_EQ(b->GetHash(CALG_MD5), "8e4875bb045d43dc2e9858a140a1ada8");  // bytes 5..8, then 1..4
  TPxBitmap p(4, 2, px8p);
  for (int32_t i = 0; i < 8; ++i) p.SetPixels_px8(i % 4, i / 4, static_cast<uint8_t>(i + 1));
  for (int i = 0; i < 256; ++i) p.SetPalette(i, TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0});
  EXPECT_EQ(p.GetHash(CALG_SHA1), "434e8f38690478f34f6c253b2df678f2f46fbf87");  // then the palette
}

TEST(PxAnalysis, VisionImage) {
  auto g = Counted();
  // Asking for the image turns the picture itself top down, which is why the origin is checked
  // afterwards.
  std::unique_ptr<TPxVisionImage> v = g->GetPxVisionImage();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Channels, 1);
  EXPECT_EQ(v->Depth, 0u);
  EXPECT_EQ(v->RowLen, 4);
  EXPECT_EQ(static_cast<uint8_t*>(v->Data)[0], 1);  // row 0 first, top down
  EXPECT_EQ(g->Origin(), pxboTOPLEFT);
  TPxBitmap one(8, 1, px1g);
  EXPECT_EQ(one.GetPxVisionImage()->Depth, 0xA0000001u);
  TPxBitmap p(2, 2, px8p);
  // A palette picture is converted to px24RGB in place on this call, so its indices are gone for
  // the caller as well.
  std::unique_ptr<TPxVisionImage> pv = p.GetPxVisionImage();
  ASSERT_NE(pv, nullptr);
  EXPECT_EQ(p.PixelFormat(), px24RGB);
  EXPECT_EQ(pv->Channels, 3);
}

// ------------------------------------------------------------------------------------------------
// raw container

namespace {
std::vector<uint8_t> SaveRaw(TPxBitmap& b) {
  // The save gets a bare pointer without a length, so the buffer must have its full size before
  // the call.
  std::vector<uint8_t> buf(static_cast<size_t>(b.CalcRAWSize()));
  b.SaveRAWToBufferOrStream(buf.data(), nullptr, false);
  return buf;
}

void PutI32(std::vector<uint8_t>& buf, size_t at, int32_t v) {
  // Writes the lowest byte first, so 300 becomes 2C 01 00 00. The cast to unsigned makes -1 and -2
  // shift as plain bit patterns. The four bytes from at must lie inside buf.
  for (int i = 0; i < 4; ++i) buf[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
}  // namespace

TEST(PxRawContainer, SizesAndRoundTrips) {
  TPxBitmap b(3, 2, px24RGB);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) b.SetPixels_px24RGB(x, y, TRGB{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 9});
  // Every setting gets a value of its own, so one that is lost or swapped on the way through the
  // container is noticed.
  b.SetBlackValue(1.5);
  b.SetWhiteValue(99);
  b.SetChannelOffset(2, -4);
  b.SetContrast(3);
  b.SetPaletteUsed(16);
  EXPECT_EQ(b.CalcRAWSize(), 100);
  std::vector<uint8_t> raw = SaveRaw(b);
  EXPECT_EQ(std::string(raw.begin(), raw.begin() + 12), "TPXBITMAPRAW");
  b.SetAlpha(2, 1, 33);
  // Setting one alpha pixel adds a whole channel to the data, so the size has to be asked for
  // again before each save.
  EXPECT_EQ(b.CalcRAWSize(), 109);
  raw = SaveRaw(b);

  // The loader starts with another size, another format and an alpha channel of its own, so
  // nothing checked below can be left over from before.
  TPxBitmap c(1, 1, px8g);
  c.SetAlpha(0, 0, 1);
  ASSERT_TRUE(c.LoadRAWFromBufferOrStream(raw.data(), static_cast<int64_t>(raw.size()), nullptr));
  EXPECT_EQ(c.PixelFormat(), px24RGB);
  EXPECT_EQ(c.GetPixels_px24RGB(2, 1), (TRGB{2, 1, 9}));
  EXPECT_EQ(c.GetAlpha(2, 1), 33);
  EXPECT_EQ(c.BlackValue(), 1.5);
  EXPECT_EQ(c.WhiteValue(), 99);
  EXPECT_EQ(c.ChannelOffset(2), -4);
  EXPECT_TRUE(c.EnableChannelOffset());
  EXPECT_EQ(c.Contrast(), 3);
  EXPECT_EQ(c.PaletteUsed(), 16);

  // Through a stream, with a palette; a picture without alpha drops the loader's alpha channel.
  TPxBitmap p(2, 1, px8p);
  p.SetPalette(7, TRGB{1, 2, 3});
  p.SetPixels_px8(1, 0, 7);
  TMemoryStream ms;
  p.SaveRAWToBufferOrStream(nullptr, &ms, true);
  EXPECT_EQ(ms.Size(), p.CalcRAWSize());
  // Writing left the position at the end, and loading reads from the current position.
  ms.SetPosition(0);
  TPxBitmap q(1, 1, px8g);
  q.SetAlpha(0, 0, 0);
  ASSERT_TRUE(q.LoadRAWFromBufferOrStream(nullptr, 0, &ms));
  EXPECT_EQ(q.PaletteLength(), 256);
  EXPECT_EQ(q.GetPalette(7), (TRGB{1, 2, 3}));
  EXPECT_EQ(q.GetPixels_px8(1, 0), 7);
  EXPECT_FALSE(q.HasAlphaChannel());
}

TEST(PxRawContainer, RefusesBadData) {
  TPxBitmap b(3, 2, px24RGB);
  b.Fill(clRed);
  const std::vector<uint8_t> good = SaveRaw(b);
  TPxBitmap keep(2, 2, px8g);
  keep.Fill(5);
  // Captures by reference, so each call looks at the picture as it is after the latest failed
  // load.
  const auto unchanged = [&keep] {
    return keep.Width() == 2 && keep.PixelFormat() == px8g && keep.GetPixels_px8(1, 1) == 5;
  };

  std::vector<uint8_t> raw = good;
  // A wrong mark or version makes the load return false, while damage further on throws
  // EReadError. Callers have to handle both, and the picture keeps its contents either way.
  raw[0] = 'X';
  EXPECT_FALSE(keep.LoadRAWFromBufferOrStream(raw.data(), static_cast<int64_t>(raw.size()), nullptr));
  raw = good;
  PutI32(raw, 12, -1);  // version
  EXPECT_FALSE(keep.LoadRAWFromBufferOrStream(raw.data(), static_cast<int64_t>(raw.size()), nullptr));
  EXPECT_TRUE(unchanged());

  struct Bad {
    size_t at;
    int32_t value;
  };
  // Offsets are byte positions in the header, which starts with the 12-byte mark. Fields are
  // packed without alignment, as 71 shows, so inserting one moves all those behind it.
  const Bad bads[] = {{16, 300},         // palette entries
                      {20, 0x7FFFFFFF},  // width
                      {24, -2},          // height
                      {71, 0}};          // row alignment
  for (const Bad& bad : bads) {
    // Starting again from the good bytes leaves just one wrong field per round.
    raw = good;
    PutI32(raw, bad.at, bad.value);
    EXPECT_THROW(keep.LoadRAWFromBufferOrStream(raw.data(), static_cast<int64_t>(raw.size()), nullptr), EReadError)
        << bad.at;
    EXPECT_TRUE(unchanged());
  }
  raw = good;
  raw[28] = 42;  // pixel format
  EXPECT_THROW(keep.LoadRAWFromBufferOrStream(raw.data(), static_cast<int64_t>(raw.size()), nullptr), EReadError);
  // A height that the data does not hold, and a buffer cut short.
  raw = good;
  PutI32(raw, 24, 1000);
  EXPECT_THROW(keep.LoadRAWFromBufferOrStream(raw.data(), static_cast<int64_t>(raw.size()), nullptr), EReadError);
  // The vector still holds all 100 bytes, so it is the length passed in that has to stop the
  // reading.
  EXPECT_THROW(keep.LoadRAWFromBufferOrStream(good.data(), 90, nullptr), EReadError);
  TMemoryStream cut;
  // 60 bytes end inside the header, before the row alignment at 71.
  cut.WriteBuffer(good.data(), 60);
  cut.SetPosition(0);
  EXPECT_THROW(keep.LoadRAWFromBufferOrStream(nullptr, 0, &cut), EReadError);
  EXPECT_TRUE(unchanged());
}
