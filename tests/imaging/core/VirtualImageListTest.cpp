/*
 * Exercises a list that keeps its images in a growing store with only some of them in memory, and
 * also the DIB and work bitmaps. Picture makes inputs with a predictable byte pattern and
 * SamePixels compares what comes back after images were stored, pushed out, handed out or
 * streamed. Expected sizes and positions follow from rows padded to four bytes and from blocks
 * laid one after another in the store.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/core/PxDIB.h"
#include "imaging/core/PxVirtualImageList.h"

namespace {
std::unique_ptr<TPxBitmap> Picture(int32_t w, int32_t h, TPxPixelFormat pf, uint8_t seed) {
  auto b = std::make_unique<TPxBitmap>(w, h, pf);
  for (int32_t y = 0; y < h; ++y) {
    auto* p = static_cast<uint8_t*>(b->GetScanLine(y));
    // Only bytes that hold pixels are written, not the row padding. Thirteen 1-bit pixels take (13
    // + 7) / 8 = 2 bytes. Values wrap at 256, and a different seed gives a different picture.
    for (int64_t i = 0; i < (int64_t{w} * b->BitCount() + 7) / 8; ++i) p[i] = static_cast<uint8_t>(seed + y * 13 + i);
  }
  return b;
}

// Size and format are compared first, so the byte count and row range fit both pictures. Padding
// is ignored, but unused bits in the last pixel byte count. Palette and alpha are not looked at;
// tests that need them check them separately.
bool SamePixels(TPxBitmap& a, TPxBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  const size_t n = static_cast<size_t>((int64_t{a.Width()} * a.BitCount() + 7) / 8);
  for (int32_t y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.GetScanLine(y), b.GetScanLine(y), n) != 0) return false;
  return true;
}
}  // namespace

TEST(PxVirtualImageList, BlockSizesAndStoreGrowth) {
  TPxVirtualImageList list("test", true);
  EXPECT_EQ(list.ImageCount(), 0);
  EXPECT_EQ(list.StoreSize(), 262144);
  TPxVirtualImage* a = list.AddBlankImage(10, 10, 24, px24RGB, false);
  TPxVirtualImage* p = list.AddBlankImage(10, 10, 8, px8p, false);
  TPxVirtualImage* al = list.AddBlankImage(10, 10, 24, px24RGB, true);
  // A row of 10 pixels is 30 bytes, padded to 32, which makes 320 for ten rows. The 8-bit image
  // takes 12 * 10 bytes plus 256 palette entries of 3, and the alpha image one extra byte plus a
  // 120-byte plane.
  EXPECT_EQ(a->Size, 320);
  EXPECT_EQ(p->Size, 120 + 768);
  EXPECT_EQ(al->Size, 320 + 1 + 120);
  EXPECT_EQ(p->Pos, 320);
  EXPECT_EQ(list.InsertPosition(), 320 + 888 + 441);

  // A picture larger than the step grows the store by itself plus the previous one.
  list.AddBlankImage(400, 400, 24, px24RGB, false);
  // The large image takes 1200 * 400 = 480000 bytes, and 441 is the block of the alpha image added
  // just before it.
  EXPECT_EQ(list.StoreSize(), 262144 + 480000 + 441);
}

TEST(PxVirtualImageList, ImagesComeBackWithPaletteAndAlpha) {
  TPxVirtualImageList list("test", true);
  auto pal = Picture(9, 4, px8p, 3);
  for (int32_t i = 0; i < 256; ++i) pal->SetPalette(i, TRGB{static_cast<uint8_t>(i), 1, 2});
  auto rgb = Picture(7, 5, px24RGB, 9);
  // Setting one alpha pixel is enough to give the picture a channel; the untouched pixels are
  // expected to read 255.
  rgb->AlphaChannel()->SetPixels_px8(2, 3, 44);
  auto one = Picture(13, 3, px1g, 5);
  TPxVirtualImage* ip = list.AddPxBitmap(pal.get());
  TPxVirtualImage* ir = list.AddPxBitmap(rgb.get());
  TPxVirtualImage* io = list.AddPxBitmap(one.get());

  TPxBitmap out;
  // The same bitmap receives three images of different size and format, so each copy has to
  // replace all that the one before left in it.
  list.CopyToPxBitmap(ip, &out);
  EXPECT_TRUE(SamePixels(out, *pal));
  EXPECT_EQ(out.GetPalette(200), (TRGB{200, 1, 2}));
  EXPECT_FALSE(out.HasAlphaChannel());
  list.CopyToPxBitmap(ir, &out);
  EXPECT_TRUE(SamePixels(out, *rgb));
  ASSERT_TRUE(out.HasAlphaChannel());
  EXPECT_EQ(out.GetAlpha(2, 3), 44);
  EXPECT_EQ(out.GetAlpha(0, 0), 255);
  list.CopyToPxBitmap(io, &out);
  EXPECT_TRUE(SamePixels(out, *one));
  EXPECT_EQ(list.GetImageOriginalWidth(io), 13);
  EXPECT_NE(list.GetAlphaBits(ir), nullptr);
  EXPECT_EQ(list.GetAlphaBits(ip), nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(list.GetImagePalette(ip))[3 * 200], 200);
}

TEST(PxVirtualImageList, LeastRecentlyUsedLeaveMemoryAndAreWrittenBack) {
  TPxVirtualImageList list("test", true);
  std::vector<TPxVirtualImage*> imgs;
  // The temporary picture is destroyed at the end of this statement, so the list must hold its own
  // pixels. Each seed differs, so a mix-up between images would show.
  for (int i = 0; i < 12; ++i) imgs.push_back(list.AddPxBitmap(Picture(8, 8, px8g, static_cast<uint8_t>(i)).get()));
  EXPECT_EQ(list.ImagesInMemory(), 11);
  EXPECT_EQ(imgs[0]->Address, nullptr);  // the first left first
  TPxBitmap out;
  list.CopyToPxBitmap(imgs[0], &out);
  EXPECT_TRUE(SamePixels(out, *Picture(8, 8, px8g, 0)));
  // Bringing image 0 back pushes another one out, so the number in memory stays at 11.
  EXPECT_EQ(list.ImagesInMemory(), 11);
}

TEST(PxVirtualImageList, DeleteReusesSpaceAndShrinksTheStore) {
  TPxVirtualImageList list("test", false);
  TPxVirtualImage* a = list.AddBlankImage(10, 10, 24, px24RGB, false);
  TPxVirtualImage* b = list.AddBlankImage(10, 10, 24, px24RGB, false);
  list.AddBlankImage(400, 400, 24, px24RGB, false);
  const int64_t pos = a->Pos;
  list.Delete(a);
  TPxVirtualImage* c = list.AddBlankImage(10, 10, 24, px24RGB, false);
  // The new block has the same 320 bytes as the deleted one and takes over its position instead of
  // being appended.
  EXPECT_EQ(c->Pos, pos);
  // Deleting the first image moved the later ones down, so an index kept across a Delete may name
  // another image.
  EXPECT_EQ(list.FindImageIndex(b), 0);
  EXPECT_EQ(list.GetImageFromIndex(-1), nullptr);
  while (list.ImageCount() > 0) list.Delete(list.GetImageFromIndex(0));
  EXPECT_EQ(list.InsertPosition(), 0);
  EXPECT_EQ(list.StoreSize(), 480000 + 320);  // back to the step, which the large image grew
}

TEST(PxVirtualImageList, HandOutsAreCountedAndWrittenBack) {
  TPxVirtualImageList list("test", true);
  TPxVirtualImage* img = list.AddPxBitmap(Picture(6, 4, px24RGB, 1).get());
  TPxBitmap* b1 = list.GetBitmap(img);
  TPxBitmap* b2 = list.GetBitmap(img);
  ASSERT_NE(b1, nullptr);
  EXPECT_EQ(b1, b2);
  // Both calls return the same bitmap. HandedOut stays 1 through the first release and drops to 0
  // at the second, so each GetBitmap needs its own ReleaseBitmap.
  EXPECT_EQ(img->HandedOut, 1);
  list.ReleaseBitmap(b1, false);
  EXPECT_EQ(img->HandedOut, 1);
  // The old block held 20 * 4 = 80 bytes; nine pixels need rows of 28 bytes, 112 in all.
  b2->SetWidth(9);  // changed shape: a new block of the new size
  b2->Fill(clRed);
  // Read before the release, because the write-back gives the image a new position.
  const int64_t oldPos = img->Pos;
  list.ReleaseBitmap(b2, true);
  EXPECT_EQ(img->HandedOut, 0);
  EXPECT_NE(img->Pos, oldPos);
  EXPECT_EQ(list.GetImageWidth(img), 9);
  TPxBitmap out;
  list.CopyToPxBitmap(img, &out);
  EXPECT_EQ(out.GetPixels_px24RGB(8, 3), (TRGB{0, 0, 255}));
}

TEST(PxVirtualImageList, AddBitmapRectKeepsThePalette) {
  TBitmap vcl;
  vcl.SetPixelFormat(pf8bit);
  vcl.SetSize(6, 4);
  for (int i = 0; i < 256; ++i) vcl.Palette()[static_cast<size_t>(i)] = TRGBQuad{0, static_cast<uint8_t>(i), 9, 0};
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) static_cast<uint8_t*>(vcl.ScanLine(y))[x] = static_cast<uint8_t>(10 * y + x);
  TPxVirtualImageList list("test", true);
  TPxVirtualImage* img = list.AddBitmapRect(&vcl, 2, 1, 3, 2);
  TPxBitmap out;
  list.CopyToPxBitmap(img, &out);
  ASSERT_EQ(out.PixelFormat(), px8p);
  EXPECT_EQ(out.Width(), 3);
  // The rectangle starts at x = 2, y = 1, so its first pixel is 10 * 1 + 2 = 12 and its last 10 *
  // 2 + 4 = 24.
  EXPECT_EQ(out.GetPixels_px8(0, 0), 12);
  EXPECT_EQ(out.GetPixels_px8(2, 1), 24);
  EXPECT_EQ(out.GetPalette(12), (TRGB{0, 12, 9}));
}

TEST(PxVirtualImageList, StreamsRoundTripAndRefuseBadData) {
  TPxVirtualImageList empty("test", true);
  TMemoryStream s0;
  empty.SaveToStream(s0);
  EXPECT_EQ(s0.Size(), 25);
  s0.SetPosition(0);
  EXPECT_TRUE(empty.LoadFromStream(s0));
  EXPECT_EQ(empty.ImageCount(), 0);

  TPxVirtualImageList list("test", true);
  auto a = Picture(5, 3, px8p, 7);
  a->SetPalette(7, TRGB{1, 2, 3});
  auto b = Picture(4, 4, px24RGB, 2);
  b->AlphaChannel()->SetPixels_px8(1, 1, 5);
  list.AddPxBitmap(a.get());
  list.AddPxBitmap(b.get());
  TMemoryStream s;
  list.SaveToStream(s);

  TPxVirtualImageList loaded("test", true);
  // The list already holds an image, so the count of 2 after loading shows that loading replaces
  // the contents rather than adding to them.
  loaded.AddBlankImage(3, 3, 8, px8g, false);
  s.SetPosition(0);
  ASSERT_TRUE(loaded.LoadFromStream(s));
  ASSERT_EQ(loaded.ImageCount(), 2);
  TPxBitmap out;
  loaded.CopyToPxBitmap(loaded.GetImageFromIndex(0), &out);
  EXPECT_TRUE(SamePixels(out, *a));
  EXPECT_EQ(out.GetPalette(7), (TRGB{1, 2, 3}));
  loaded.CopyToPxBitmap(loaded.GetImageFromIndex(1), &out);
  EXPECT_TRUE(SamePixels(out, *b));
  EXPECT_EQ(out.GetAlpha(1, 1), 5);

  // Another text: false, nothing changes.
  TMemoryStream other;
  // The length is given because the text contains zero bytes: 4 bytes, 15 letters and the closing
  // null make 20.
  other.WriteBuffer("\x10\0\0\0NOTAVIRTUALLIST", 20);
  other.SetPosition(0);
  EXPECT_FALSE(loaded.LoadFromStream(other));
  EXPECT_EQ(loaded.ImageCount(), 2);

  // A record whose size does not fit its image, and a stream cut short: errors, list kept.
  TMemoryStream bad;
  // The damage is done to a copy, since s is needed intact for the shortened stream below.
  bad.WriteBuffer(s.Memory(), s.Size());
  static_cast<uint8_t*>(bad.Memory())[25 + 8] ^= 0x40;  // first record's size
  bad.SetPosition(0);
  EXPECT_THROW(loaded.LoadFromStream(bad), EReadError);
  EXPECT_EQ(loaded.ImageCount(), 2);
  TMemoryStream cut;
  // Only the last 10 bytes are missing, so the failure comes late in the reading, and even then
  // the two images already loaded must survive.
  cut.WriteBuffer(s.Memory(), s.Size() - 10);
  cut.SetPosition(0);
  EXPECT_THROW(loaded.LoadFromStream(cut), EReadError);
  EXPECT_EQ(loaded.ImageCount(), 2);
}

TEST(PxVirtualImageList, StoreThatCannotBeMadeOnDiskIsKeptInMemory) {
  TPxGlobalSettings* s = PxGetGlobalSettings();
  const std::string saved = s->DefTempPath();
  s->SetDefTempPath("/nonexistent-zl-folder/");
  {
    // The inner scope destroys the list before the global path is restored. The check inside uses
    // EXPECT, so a mismatch still reaches the restoring line.
    TPxVirtualImageList list("test", true);
    TPxVirtualImage* img = list.AddPxBitmap(Picture(4, 4, px8g, 1).get());
    for (int i = 0; i < 12; ++i) list.AddBlankImage(4, 4, 8, px8g, false);  // pushes the first out
    TPxBitmap out;
    list.CopyToPxBitmap(img, &out);
    EXPECT_TRUE(SamePixels(out, *Picture(4, 4, px8g, 1)));
  }
  s->SetDefTempPath(saved);
}

TEST(PxDibbitmap, AllocationRowsAndExchange) {
  TPxDibbitmap d;
  EXPECT_FALSE(d.AllocateBits(0, 10, 24));
  EXPECT_FALSE(d.Allocate(4, 4, px8g));
  ASSERT_TRUE(d.Allocate(5, 3, px24RGB));
  EXPECT_EQ(d.Rowlen(), 16);
  // Rows take 5 * 3 = 15 bytes padded to 16, so row 0, the top one, starts 32 bytes into the
  // block.
  EXPECT_EQ(d.GetScanLine(0), d.Bits() + 2 * 16);  // bottom-up rows
  EXPECT_EQ(d.PixelFormat(), px24RGB);
  EXPECT_EQ(d.BitmapInfoHeader().biHeight, 3);

  auto src = Picture(5, 3, px24RGB, 4);
  src->CopyToTDibBitmap(&d, 0, 0, 5, 3);
  TPxBitmap back;
  back.CopyFromTDibBitmap(&d);
  EXPECT_TRUE(SamePixels(back, *src));
  TBitmap vcl;
  d.CopyToTBitmap(&vcl);
  EXPECT_EQ(vcl.PixelFormat(), pf24bit);
  EXPECT_EQ(std::memcmp(vcl.ScanLine(1), src->GetScanLine(1), 15), 0);

  // 1-bit runs at a bit offset.
  TPxDibbitmap bits;
  ASSERT_TRUE(bits.Allocate(4, 1, px1g));
  static_cast<uint8_t*>(bits.GetScanLine(0))[0] = 0xA0;  // 1010
  TPxBitmap one(12, 1, px1g);
  // Clears the target first, so that the bits around the merged run are known to be 0.
  one.Fill(0);
  one.MergeFromTDibBitmap(&bits, 3, 0);
  EXPECT_EQ(static_cast<uint8_t*>(one.GetScanLine(0))[0], 0x14);  // 000 1010 0
  TPxDibbitmap copy;
  copy.Assign(&bits);
  EXPECT_EQ(static_cast<uint8_t*>(copy.GetScanLine(0))[0], 0xA0);
}

TEST(PxWorkBitmap, AllocationAndTypedPointers) {
  TPxWorkBitmap e(0, 5, 8);
  EXPECT_EQ(e.Bits(), nullptr);
  TPxWorkBitmap w(3, 2, 32);
  uint8_t* bits = w.Bits();
  ASSERT_NE(bits, nullptr);
  w.AllocateBits(3, 2, 32);
  EXPECT_EQ(w.Bits(), bits);  // same size and depth: no new block
  EXPECT_EQ(w.Rowlen(), 12);
  // The arguments are row, then column. Rows run bottom-up here too, so row 0 of two lies 12 bytes
  // in and column 2 adds 8; row 1 starts at the block's first byte, as the next check shows.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(w.GetPInteger(0, 2)), bits + 12 + 8);
  *w.GetPSingle(1, 0) = 1.5f;
  EXPECT_EQ(*reinterpret_cast<float*>(bits), 1.5f);
  TPxWorkBitmap b(10, 1, 1);
  std::memset(b.Bits(), 0, 4);
  b.SetBit(0, 9, 1);
  // Column 9 is the second bit of byte 1, hence 0x40.
  EXPECT_EQ(b.GetScanline(0)[1], 0x40);
  b.SetBit(0, 9, 0);
  EXPECT_EQ(b.GetScanline(0)[1], 0);
}
