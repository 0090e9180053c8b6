/*
 * Checks annotation lists by saving them to the binary block format, loading the bytes back and
 * comparing objects, and also by drawing them into a bitmap. Save and Add carry the tests: Add
 * saves the list, appends one raw attribute block and reloads everything, and the tests then fill
 * in points, text or images on the fetched objects. Several checks index straight into the saved
 * bytes, so they depend on the exact size and order of the blocks written before that place.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/core/PxAnnot.h"
#include "imaging/core/PxBitmap.h"

namespace {

// An annotation list without objects leaves the buffer null, which becomes an empty vector here;
// Add relies on that to know that it must supply the header itself.
std::vector<uint8_t> Save(const TPxImagingAnnot& a) {
  std::unique_ptr<uint8_t[]> buf;
  int32_t len = -1;
  a.SaveToStandardBuffer(buf, len);
  return buf ? std::vector<uint8_t>(buf.get(), buf.get() + len) : std::vector<uint8_t>();
}

// Appends an annotation of the kind through a block, as the TIFF reader hands them over. The
// list is reloaded, so objects fetched before are gone: callers add first, then fill in.
void Add(TPxImagingAnnot& a, int32_t kind, TRect bounds) {
  std::vector<uint8_t> v = Save(a);
  // The first annotation needs the 8-byte header, whose second integer is the integer-size flag,
  // here 1. Later calls reuse the header already in the saved bytes.
  if (v.empty()) v = {0, 0, 0, 0, 1, 0, 0, 0};
  // Block header in little-endian integers: type 5, then the 164 bytes of attributes that follow.
  const uint8_t rec[] = {5, 0, 0, 0, 164, 0, 0, 0};
  v.insert(v.end(), rec, rec + 8);
  OIAN_MARK_ATTRIBUTES at;
  at.uType = kind;
  at.lrBounds = bounds;
  at.bVisible = 1;
  uint8_t raw[PxAnnotAttributesSize];
  PxAnnotWriteAttributes(at, raw);
  v.insert(v.end(), raw, raw + PxAnnotAttributesSize);
  a.LoadFromStandardBuffer(v.data(), static_cast<int32_t>(v.size()));
}

}  // namespace

TEST(ImagingAnnot, LineLayoutAndRoundTrip) {
  TPxImagingAnnot a;
  EXPECT_TRUE(Save(a).empty());
  Add(a, 3, TRect{10, 20, 30, 40});
  TPxImagingObject* line = a.GetObject(0);
  line->points = {TPoint{0, 0}, TPoint{20, 20}};
  line->attrib.rgbColor1[2] = 255;
  line->attrib.uLineSize = 3;
  const auto b = Save(a);
  // Header, two default blocks, the attributes, the points, the group and the index.
  ASSERT_EQ(b.size(), 8u + 2 * 22 + (8 + 164) + (20 + 8 + 16) + 22 + 22);
  EXPECT_EQ(std::memcmp(&b[8 + 8], "OiGroup", 7), 0);
  EXPECT_EQ(std::memcmp(&b[52 + 172 + 8], "OiAnoDat", 8), 0);
  EXPECT_EQ(b[b.size() - 2], '0');  // OiIndex "0"

  TPxImagingAnnot back;
  // Set beforehand so that the check below proves that loading clears the flag.
  back.SetUserChanged(true);
  back.LoadFromStandardBuffer(b.data(), static_cast<int32_t>(b.size()));
  EXPECT_FALSE(back.UserChanged());
  ASSERT_EQ(back.GetObjectsCount(), 1);
  const TPxImagingObject* o = back.GetObject(0);
  EXPECT_EQ(o->attrib.uType, 3);
  EXPECT_EQ(o->attrib.lrBounds, (TRect{10, 20, 30, 40}));
  ASSERT_EQ(o->pointsLen(), 2);
  EXPECT_EQ(o->points[1], (TPoint{20, 20}));
  EXPECT_EQ(o->attrib.uLineSize, 3u);

  // A length of 0 changes nothing.
  back.LoadFromStandardBuffer(b.data(), 0);
  EXPECT_EQ(back.GetObjectsCount(), 1);
}

TEST(ImagingAnnot, TextImageAndFontRules) {
  TPxImagingAnnot a;
  Add(a, 7, TRect{0, 0, 50, 20});
  Add(a, 1, TRect{5, 5, 8, 7});
  Add(a, 4, TRect{0, 0, 1, 1});  // a freehand line without points is saved without them
  TPxImagingObject* t = a.GetObject(0);
  t->text = "Hi\r\nthere é";
  t->attrib.lfFont.lfHeight = -40;
  t->attrib.lfFont.lfWeight = 700;
  TPxImagingObject* pic = a.GetObject(1);
  pic->image = std::make_unique<TPxBitmap>(3, 2, px24RGB);
  for (int y = 0; y < 2; ++y) {
    auto* row = static_cast<uint8_t*>(pic->image->GetScanLine(y));
    // Nine bytes are the three pixels of a row. Each byte differs within its row and between the
    // rows, so a swapped row or channel would show; the last byte of row 1 is 10 + 8 = 18.
    for (int i = 0; i < 9; ++i) row[i] = static_cast<uint8_t>(10 * y + i);
  }
  const auto b = Save(a);
  TPxImagingAnnot back;
  back.LoadFromStandardBuffer(b.data(), static_cast<int32_t>(b.size()));
  ASSERT_EQ(back.GetObjectsCount(), 3);
  ASSERT_TRUE(back.GetObject(0)->text.has_value());
  EXPECT_EQ(*back.GetObject(0)->text, "Hi\r\nthere é");
  EXPECT_EQ(back.GetObject(0)->attrib.lfFont.lfHeight, -37);  // whole font heights, fractions dropped
  EXPECT_EQ(PxAnnotFontStyles(back.GetObject(0)->attrib.lfFont), fsBold);
  const TPxBitmap* img = back.GetObject(1)->image.get();
  ASSERT_NE(img, nullptr);
  ASSERT_EQ(img->Width(), 3);
  ASSERT_EQ(img->Height(), 2);
  EXPECT_EQ(static_cast<const uint8_t*>(back.GetObject(1)->image->GetScanLine(1))[8], 18);
  EXPECT_TRUE(back.GetObject(2)->points.empty());

  TPxImagingAnnot copy;
  copy.Assign(back);
  // Different pointers show that Assign gave the copy its own bitmap instead of sharing one.
  EXPECT_NE(copy.GetObject(1)->image.get(), back.GetObject(1)->image.get());
  EXPECT_EQ(copy.GetObject(1)->image->Width(), 3);
}

TEST(ImagingAnnot, MalformedBlocksStayInBounds) {
  TPxImagingAnnot a;
  Add(a, 4, TRect{0, 0, 9, 9});
  Add(a, 10, TRect{0, 0, 9, 9});
  a.GetObject(0)->points = {TPoint{1, 1}, TPoint{2, 2}, TPoint{3, 3}};
  a.GetObject(1)->text = "note";
  auto b = Save(a);
  TPxImagingAnnot x;
  // Loads every shorter prefix into the same object, so a cut falls inside each header, name and
  // value in turn. There is no result to compare; the reads only have to stay within n bytes.
  for (size_t n = 1; n < b.size(); ++n) x.LoadFromStandardBuffer(b.data(), static_cast<int32_t>(n));
  // A point count larger than its block gives a line without points.
  const size_t dat = 52 + 172 + 20;  // the first "OiAnoDat" data
  // The little-endian count goes from 3 to 65535, while the block still holds three points.
  b[dat + 4] = 0xFF;
  b[dat + 5] = 0xFF;
  x.LoadFromStandardBuffer(b.data(), static_cast<int32_t>(b.size()));
  ASSERT_GE(x.GetObjectsCount(), 1);
  EXPECT_TRUE(x.GetObject(0)->points.empty());
  // A named-block size beyond the block ends the reading.
  b[dat - 4] = 0xFF;
  b[dat - 3] = 0xFF;
  b[dat - 2] = 0xFF;
  b[dat - 1] = 0x7F;
  x.LoadFromStandardBuffer(b.data(), static_cast<int32_t>(b.size()));
  EXPECT_EQ(x.GetObjectsCount(), 1);

  // With the integer-size flag 0, each named-block header carries 4 more bytes.
  std::vector<uint8_t> v = {0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 164, 0, 0, 0};
  OIAN_MARK_ATTRIBUTES at;
  at.uType = 3;
  uint8_t raw[PxAnnotAttributesSize];
  PxAnnotWriteAttributes(at, raw);
  v.insert(v.end(), raw, raw + PxAnnotAttributesSize);
  // A points block whose data is 16 bytes: 4 leading bytes, the count 1 and the point (7, 8). The
  // four 9s are the extra header bytes; taking them for data would shift the count and the point.
  const uint8_t blk[] = {6, 0, 0, 0, 12, 0, 0, 0, 'O', 'i', 'A', 'n', 'o', 'D', 'a', 't', 16, 0, 0, 0, 9, 9, 9, 9,
                         1, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0};
  v.insert(v.end(), blk, blk + sizeof blk);
  x.LoadFromStandardBuffer(v.data(), static_cast<int32_t>(v.size()));
  ASSERT_EQ(x.GetObjectsCount(), 1);
  ASSERT_EQ(x.GetObject(0)->pointsLen(), 1);
  EXPECT_EQ(x.GetObject(0)->points[0], (TPoint{7, 8}));
}

TEST(ImagingAnnot, DrawToBitmap) {
  TPxImagingAnnot a;
  Add(a, 6, TRect{2, 2, 8, 8});
  Add(a, 3, TRect{0, 15, 20, 16});
  a.GetObject(0)->attrib.rgbColor1[2] = 255;  // red
  TPxImagingObject* line = a.GetObject(1);
  // Points are relative to the top left of the bounds, so y = 0 lands on bitmap row 15, where the
  // blue pixel is expected.
  line->points = {TPoint{0, 0}, TPoint{19, 0}};
  line->attrib.rgbColor1[0] = 255;  // blue
  line->attrib.uLineSize = 1;
  TPxBitmap bmp(20, 20, px24RGB);
  for (int y = 0; y < 20; ++y) std::memset(bmp.GetScanLine(y), 255, 60);
  a.DrawToBitmap(&bmp, false);
  // Returns the bytes as stored, in blue, green, red order, so red reads as {0, 0, 255}. The
  // colour arrays of the attributes use the same order.
  auto px = [&](int x, int y) {
    const auto* r = static_cast<const uint8_t*>(bmp.GetScanLine(y)) + 3 * x;
    return std::vector<int>{r[0], r[1], r[2]};
  };
  EXPECT_EQ(px(5, 5), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(px(12, 5), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(px(10, 15), (std::vector<int>{255, 0, 0}));
}
