#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProcTestUtil.h"
#include "imaging/processing/PixoProc.h"

namespace {
// Colour bytes in the order they carry the stream (row padding skipped).
std::vector<uint8_t> ColourBytes(TPxBitmap& b) {
  std::vector<uint8_t> v;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const auto* p = static_cast<const uint8_t*>(b.GetScanLine(y));
    v.insert(v.end(), p, p + 3 * b.Width());
  }
  return v;
}
}  // namespace

TEST(HiddenData, TextRoundTripAndLayout) {
  auto pic = RandomPicture(100, 100, px24RGB, 21);
  const std::vector<uint8_t> before = ColourBytes(*pic);
  TObject owner;
  TPixoProc proc(&owner);
  int32_t saved = 0, finished = 0;
  proc.OnSaveUndo = [&](TObject*, TPxUndoSource) { ++saved; };
  proc.OnFinishWork = [&](TObject*) { ++finished; };
  proc.AttachToPxBitmap(pic.get());
  EXPECT_EQ(proc.GetHiddenDataSpace(), 3742);
  EXPECT_EQ(proc.WriteHiddenText("abc"), 3);
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(proc.UndoCaptions(0), "WriteHiddenData");
  const std::vector<uint8_t> after = ColourBytes(*pic);
  // The stream: marker 0, count 3, "abc": 88 bytes carry it, bit 0 of each stream byte first.
  const uint8_t stream[11] = {0, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'};
  for (size_t k = 0; k < after.size(); ++k) {
    if (k < 88) {
      ASSERT_EQ(after[k] & 1, (stream[k / 8] >> (k % 8)) & 1) << k;
      ASSERT_LE(std::abs(after[k] - before[k]), 1);
    } else {
      ASSERT_EQ(after[k], before[k]) << k;
    }
  }
  EXPECT_EQ(proc.ReadHiddenText(), "abc");
  uint8_t two[2] = {};
  EXPECT_EQ(proc.ReadHiddenData(two, 2), 3);  // maxlen 2 < count: two copied, count returned
  EXPECT_EQ(two[0], 'a');
  EXPECT_EQ(two[1], 'b');
  EXPECT_EQ(proc.ReadHiddenData(nullptr, 0), 3);

  proc.ClearHiddenText();
  EXPECT_EQ(proc.ReadHiddenText(), "");
  EXPECT_EQ(proc.ReadHiddenData(nullptr, 0), 0);
  EXPECT_GE(finished, 5);
}

TEST(HiddenData, BytesNeverWrapAndEdgeSizes) {
  struct TCase {
    uint8_t fill;
    uint8_t data;
    uint8_t expect;  // every carrier byte of the data
  };
  for (const TCase c : {TCase{255, 0x00, 254}, TCase{0, 0xFF, 1}, TCase{254, 0xFF, 255}, TCase{1, 0x00, 2}}) {
    TPxBitmap b(8, 4, px24RGB);  // 96 bytes: the header and 4 data bytes
    for (int32_t y = 0; y < 4; ++y) std::memset(b.GetScanLine(y), c.fill, 24);
    auto p = TPixoProc::CreateFromBitmap(&b);
    const uint8_t data[4] = {c.data, c.data, c.data, c.data};
    EXPECT_EQ(p->WriteHiddenData(data, 4), 4);
    const std::vector<uint8_t> v = ColourBytes(b);
    for (size_t k = 64; k < 96; ++k) ASSERT_EQ(v[k], c.expect) << int(c.fill);
  }
  // On a picture 10 pixels wide the header spans rows (and their padding); maxlen 0 reads the count.
  auto narrow = RandomPicture(10, 30, px24RGB, 4);
  auto p = TPixoProc::CreateFromBitmap(narrow.get());
  const std::string text = "hidden across rows";
  EXPECT_EQ(p->WriteHiddenText(text), static_cast<int32_t>(text.size()));
  EXPECT_EQ(p->ReadHiddenData(nullptr, 0), static_cast<int32_t>(text.size()));
  EXPECT_EQ(p->ReadHiddenText(), text);

  // More than the picture holds: the count actually written comes back, and reading never sizes
  // its buffer beyond what the picture holds.
  auto small = RandomPicture(6, 6, px24RGB, 8);  // 108 bits: 13 stream bytes, 5 data bytes
  auto ps = TPixoProc::CreateFromBitmap(small.get());
  EXPECT_EQ(ps->GetHiddenDataSpace(), 5);
  EXPECT_EQ(ps->WriteHiddenText("0123456789"), 5);
  EXPECT_EQ(ps->ReadHiddenData(nullptr, 0), 10);
  EXPECT_EQ(ps->ReadHiddenText(), "01234");

  // A count beyond the picture's bytes or a non-zero marker is no hidden data.
  auto random = RandomPicture(50, 50, px24RGB, 99);
  auto pr = TPixoProc::CreateFromBitmap(random.get());
  EXPECT_EQ(pr->ReadHiddenText(), "");

  // Fewer than 22 pixels hold no header: ClearHiddenText leaves the picture alone.
  auto tiny = RandomPicture(3, 7, px24RGB, 5);
  TPxBitmap copy(tiny.get());
  auto pt = TPixoProc::CreateFromBitmap(tiny.get());
  EXPECT_LT(pt->GetHiddenDataSpace(), 0);
  pt->ClearHiddenText();
  EXPECT_TRUE(SamePixels(*tiny, copy));
  // Other formats are brought to 24 bits first.
  TPxBitmap grey(20, 20, px8g);
  grey.Fill(77);
  auto pg = TPixoProc::CreateFromBitmap(&grey);
  EXPECT_EQ(pg->WriteHiddenText("g"), 1);
  EXPECT_EQ(grey.PixelFormat(), px24RGB);
  EXPECT_EQ(pg->ReadHiddenText(), "g");
}
