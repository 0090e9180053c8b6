/*
 * Exercises bitmaps and their canvas down to single bytes: row layout, resizing, format
 * conversion, shared pixels, drawing and copying. Rows are padded to four bytes and new pixels are
 * 255, and many expected values rest on these two rules. Bitmaps can share pixels with each other
 * and with snapshots until one of them writes; non-const access to rows or bits counts as a write,
 * so the tests read through const access where sharing must stay intact. Canvas calls draw
 * straight into the bitmap, so the results are read back from its rows.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Graphics.h"

TEST(TBitmap, NewBitmapIsWhiteWithPaddedTopDownRows) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(5, 3);
  // Five pixels take 15 bytes, rounded up to 16.
  EXPECT_EQ(b.RowBytes(), 16);
  EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(1)) - static_cast<uint8_t*>(b.ScanLine(0)), 16);
  for (int y = 0; y < 3; ++y)
    for (int i = 0; i < 16; ++i) ASSERT_EQ(static_cast<uint8_t*>(b.ScanLine(y))[i], 255);
  EXPECT_THROW(b.ScanLine(3), EInvalidGraphicOperation);
  EXPECT_THROW(b.ScanLine(-1), EInvalidGraphicOperation);

  // The bits of a row are rounded up to whole groups of 32: 33 pixels of 1 bit need two groups, 8
  // bytes, and 3 pixels of 15-bit colour, stored in 16 bits each, need 48 bits, also 8 bytes.
  const struct { TPixelFormat f; int w; int row; } rows[] = {
      {pf1bit, 33, 8}, {pf4bit, 9, 8}, {pf8bit, 5, 8}, {pf15bit, 3, 8}, {pf16bit, 2, 4}, {pf24bit, 1, 4}, {pf32bit, 3, 12}};
  for (const auto& r : rows) EXPECT_EQ(TBitmap::RowBytesFor(r.w, r.f), r.row) << r.f;
}

TEST(TBitmap, ResizeKeepsSharedAreaAndConversionKeepsColours) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(2, 2);
  auto* p = static_cast<uint8_t*>(b.ScanLine(0));
  p[0] = 10; p[1] = 20; p[2] = 30;  // B, G, R of pixel (0,0)
  b.SetSize(3, 3);
  EXPECT_EQ(b.PixelColor(0, 0), RGB(30, 20, 10));
  EXPECT_EQ(b.PixelColor(2, 2), clWhite);

  b.SetPixelFormat(pf32bit);
  auto* q = static_cast<uint8_t*>(b.ScanLine(0));
  // Pixels converted from 24 bits get a fourth byte of 0, unlike new 32-bit pixels, which have
  // 255.
  EXPECT_EQ(q[0], 10); EXPECT_EQ(q[2], 30); EXPECT_EQ(q[3], 0);
  // White must survive the narrower components exactly: their highest value has to expand back to
  // 255.
  b.SetPixelFormat(pf16bit);
  EXPECT_EQ(b.PixelColor(2, 1), clWhite);
  // The dark colour goes to the nearer of the two palette entries, black.
  b.SetPixelFormat(pf1bit);
  EXPECT_EQ(b.PixelColor(0, 0), clBlack);
  EXPECT_EQ(b.PixelColor(1, 0), clWhite);
}

// Growing keeps every byte of the shared area (down to the bits of a partly kept byte) and makes
// every other byte 255: each byte against what it must be.
TEST(TBitmap, GrowingKeepsTheSharedBytesAndFillsTheRestWith255) {
  for (const TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf24bit, pf32bit}) {
    TBitmap b;
    b.SetPixelFormat(f);
    // Seven pixels end inside a byte for the small formats: 7 bits for pf1bit, 28 bits for pf4bit.
    b.SetSize(7, 3);
    const int32_t oldRow = b.RowBytes();
    for (int y = 0; y < 3; ++y)
      for (int i = 0; i < oldRow; ++i) static_cast<uint8_t*>(b.ScanLine(y))[i] = static_cast<uint8_t>(11 * y + 3 * i);
    // The old rows are copied out first, because the resize may replace the memory they lie in.
    std::vector<uint8_t> old;
    for (int y = 0; y < 3; ++y)
      old.insert(old.end(), static_cast<uint8_t*>(b.ScanLine(y)), static_cast<uint8_t*>(b.ScanLine(y)) + oldRow);
    b.SetSize(29, 5);
    const int64_t keptBits = int64_t{7} * b.BitsPerPixel();
    for (int y = 0; y < 5; ++y)
      for (int i = 0; i < b.RowBytes(); ++i) {
        const uint8_t got = static_cast<uint8_t*>(b.ScanLine(y))[i];
        uint8_t want = 255;
        // Only bytes made wholly of kept pixels are expected back. The old padding held the
        // pattern too, and must turn into 255 once it becomes pixels or padding of the wider row.
        if (y < 3 && i < keptBits / 8) want = old[static_cast<size_t>(y * oldRow + i)];
        if (y < 3 && i == keptBits / 8 && keptBits % 8) {
          // Pixels fill a byte from its high bit down. With 7 kept bits the shift gives 0x1FE, cut
          // to 0xFE: the top seven bits come from the old byte and the last one is set.
          const auto keep = static_cast<uint8_t>(0xFF00 >> (keptBits % 8));
          want = static_cast<uint8_t>((old[static_cast<size_t>(y * oldRow + i)] & keep) | ~keep);
        }
        ASSERT_EQ(got, want) << f << " " << y << " " << i;
      }
  }
}

// A bitmap to be written whole takes its size and format without a fill; the bytes past each row's
// pixels are 255 as in any new bitmap, and a palette format keeps its palette. Swapping trades the
// pixels and leaves each bitmap its listener and transparency.
TEST(TBitmap, AllocateForOverwriteAndSwapPixels) {
  TBitmap a;
  a.SetPixelFormat(pf8bit);
  a.SetSize(3, 2);
  a.Palette()[5] = TRGBQuad{1, 2, 3, 0};
  int heard = 0;
  // Attached after the setup, so the count covers only the allocations and the swap below; neither
  // may report a change.
  a.OnChange = [&](TObject*) { ++heard; };
  // A larger size, a very wide one and a smaller one. Rows of 5 and 2 pixels have padding to
  // check, while 9000 is a multiple of 4 and has none.
  for (const auto& [w, h] : {std::pair{5, 4}, std::pair{9000, 3}, std::pair{2, 1}}) {
    a.AllocateForOverwrite(w, h, pf8bit);
    ASSERT_EQ(a.Width(), w);
    ASSERT_EQ(a.Height(), h);
    EXPECT_EQ(a.PixelFormat(), pf8bit);
    // The entry is laid out as blue, green, red, so red is the 3 stored above.
    EXPECT_EQ(a.Palette()[5].rgbRed, 3);
    for (int y = 0; y < h; ++y)
      for (int i = w; i < a.RowBytes(); ++i) ASSERT_EQ(static_cast<uint8_t*>(a.ScanLine(y))[i], 255) << w << " " << y;
  }
  a.AllocateForOverwrite(3, 2, pf24bit);
  EXPECT_EQ(a.PixelFormat(), pf24bit);
  EXPECT_TRUE(a.Palette().empty());
  EXPECT_EQ(a.RowBytes(), 12);
  for (int y = 0; y < 2; ++y)
    for (int i = 9; i < 12; ++i) EXPECT_EQ(static_cast<uint8_t*>(a.ScanLine(y))[i], 255);
  EXPECT_EQ(heard, 0);
  EXPECT_THROW(a.AllocateForOverwrite(-1, 2, pf24bit), EInvalidGraphic);

  // Marks the 9 pixel bytes of each row, 40 in the first and 41 in the second, so that the pixels
  // can be recognised in the other bitmap after the swap.
  for (int y = 0; y < 2; ++y) std::memset(a.ScanLine(y), 40 + y, 9);
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(4, 5);
  b.Transparent = true;
  a.SwapPixels(b);
  EXPECT_EQ(a.Width(), 4);
  EXPECT_EQ(a.Height(), 5);
  EXPECT_EQ(a.PixelFormat(), pf8bit);
  EXPECT_EQ(a.Palette().size(), 256u);
  // The pixels of b were new, so each holds index 255, which is white in the default palette.
  EXPECT_EQ(a.PixelColor(3, 4), clWhite);
  EXPECT_FALSE(a.Transparent);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.PixelFormat(), pf24bit);
  EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(1))[8], 41);
  EXPECT_TRUE(b.Transparent);
  EXPECT_EQ(heard, 0);
  // The listener stays with a and does not travel with its pixels.
  ASSERT_TRUE(a.OnChange);
  EXPECT_FALSE(b.OnChange);
}

namespace {

std::vector<uint8_t> RowsOf(const TBitmap& b) {
  // The const reference selects the read-only Bits, which leaves shared pixels shared. A bitmap
  // without pixels gives an empty vector.
  const uint8_t* p = b.Bits();
  return p ? std::vector<uint8_t>(p, p + static_cast<size_t>(b.RowBytes()) * b.Height()) : std::vector<uint8_t>{};
}

}  // namespace

// Pixels shared by AssignShared and held by a snapshot stay as they were for every holder but the
// one that writes, whichever way it writes (rows, bits, pixels, a resize, a conversion, a fresh
// allocation); a snapshot saves the BMP file the bitmap saved when it was taken.
TEST(TBitmap, SharedPixelsAreCopiedBeforeTheyAreWritten) {
  using TWrite = void (*)(TBitmap&);
  // The lambdas capture nothing, so they convert to plain function pointers and one write can be
  // applied to two bitmaps.
  const std::pair<const char*, TWrite> writes[] = {
      {"row", [](TBitmap& b) { static_cast<uint8_t*>(b.ScanLine(2))[4] ^= 0xFF; }},
      {"bits", [](TBitmap& b) { b.Bits()[0] ^= 0xFF; }},
      {"pixel", [](TBitmap& b) { b.SetPixelColor(1, 1, RGB(1, 2, 3)); }},
      {"canvas", [](TBitmap& b) { b.Canvas()->SetPixels(0, 0, RGB(9, 8, 7)); }},
      {"size", [](TBitmap& b) { b.SetSize(3, 2); }},
      {"format", [](TBitmap& b) { b.SetPixelFormat(pf32bit); }},
      {"overwrite", [](TBitmap& b) {
         // Size and format equal those of the bitmap under test, so its memory would fit as it is;
         // being shared, it still must not be reused. The fill then gives the new rows defined
         // content.
         b.AllocateForOverwrite(5, 4, pf24bit);
         std::memset(b.Bits(), 7, static_cast<size_t>(b.RowBytes()) * 4);
       }},
  };
  for (const auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    TBitmap a;
    a.SetPixelFormat(pf24bit);
    a.SetSize(5, 4);
    for (int y = 0; y < 4; ++y)
      for (int i = 0; i < a.RowBytes(); ++i) static_cast<uint8_t*>(a.ScanLine(y))[i] = static_cast<uint8_t>(y * 31 + i);
    const std::vector<uint8_t> before = RowsOf(a);
    // Saved before any sharing, as the reference for what the snapshot must write later.
    TMemoryStream saved;
    a.SaveToStream(saved);

    TBitmap b;
    b.AssignShared(a);
    const TBitmapSnapshot snap = a.Snapshot();
    // At this point a, b and the snapshot hold the same pixels; only a may change.
    write(a);
    EXPECT_EQ(RowsOf(b), before);
    TMemoryStream fromSnap;
    snap.SaveToStream(fromSnap);
    ASSERT_EQ(fromSnap.Size(), saved.Size());
    EXPECT_EQ(std::memcmp(fromSnap.Memory(), saved.Memory(), static_cast<size_t>(saved.Size())), 0);
    // And the other way round: the copy written, the source stays.
    TBitmap c;
    c.AssignShared(b);
    // Here the writer is the bitmap that received the shared pixels, not the one that gave them.
    write(c);
    EXPECT_EQ(RowsOf(b), before);
  }
}

// Rows of one bitmap written from several threads at once while a snapshot holds its pixels: every
// row lands in the bitmap, none in the snapshot.
TEST(TBitmap, SharedPixelsWrittenFromSeveralThreadsAtOnce) {
  // Repeated because a race between the threads may not show in a single round.
  for (int round = 0; round < 20; ++round) {
    TBitmap a;
    a.SetPixelFormat(pf8bit);
    a.SetSize(64, 256);
    // With the snapshot holding the pixels, the first row access must make a private copy, and
    // eight threads may ask for it at once. If two of them made separate copies, the rows written
    // to one would be lost.
    const TBitmapSnapshot snap = a.Snapshot();
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t)
      workers.emplace_back([&a, t] {
        // Thread t takes rows t, t + 8, t + 16 and so on, so no row has two writers. The fill
        // value is the row number, which fits a byte because there are 256 rows.
        for (int y = t; y < a.Height(); y += 8) std::memset(a.ScanLine(y), y, 64);
      });
    for (std::thread& w : workers) w.join();
    for (int y = 0; y < a.Height(); ++y) {
      ASSERT_EQ(static_cast<const uint8_t*>(std::as_const(a).ScanLine(y))[63], y) << round;
      // Rows of 64 one-byte pixels need no padding, so row y starts at y * 64. The snapshot must
      // still hold the 255 of a new bitmap.
      ASSERT_EQ(snap.Bits->data()[static_cast<size_t>(y) * 64], 255) << round;
    }
  }
}

namespace {

uint8_t* Px(TBitmap& b, int x, int y) {
  // Gives the byte that holds the pixel; for formats below 8 bits the caller has to pick out the
  // bits.
  return static_cast<uint8_t*>(b.ScanLine(y)) + x * b.BitsPerPixel() / 8;
}

std::vector<uint8_t> Bytes(TBitmap& b) {
  std::vector<uint8_t> v;
  for (int y = 0; y < b.Height(); ++y) {
    auto* p = static_cast<uint8_t*>(b.ScanLine(y));
    // Padding is included, so a comparison also catches drawing that runs past the last pixel of a
    // row.
    v.insert(v.end(), p, p + b.RowBytes());
  }
  return v;
}

TBitmap& MakeBitmap(TBitmap& b, TPixelFormat f, int w, int h) {
  b.SetPixelFormat(f);
  b.SetSize(w, h);
  return b;
}

}  // namespace

TEST(TCanvas, LineAndShapesLandAtWindowsByteOffsets) {
  for (TPixelFormat f : {pf24bit, pf32bit}) {
    SCOPED_TRACE(f);
    TBitmap b;
    MakeBitmap(b, f, 8, 6);
    TCanvas& c = *b.Canvas();
    c.Pen()->SetColor(clRed);
    c.MoveTo(1, 1);
    c.LineTo(5, 1);  // the end point stays out
    for (int x = 1; x < 5; ++x) {
      const uint8_t* p = Px(b, x, 1);
      EXPECT_EQ(p[0], 0); EXPECT_EQ(p[1], 0); EXPECT_EQ(p[2], 255);
      if (f == pf32bit) {
        EXPECT_EQ(p[3], 0);  // drawn pixels get a zero fourth byte
      }
    }
    EXPECT_EQ(b.PixelColor(5, 1), clWhite);
    EXPECT_EQ(b.PixelColor(0, 1), clWhite);
    // The pen moves to the end point although that pixel is not drawn, so a following line would
    // start there and leave no gap.
    EXPECT_EQ(c.PenPos(), Point(5, 1));

    c.Brush()->SetColor(clBlue);
    c.FillRect(Rect(2, 3, 4, 5));  // right and bottom exclusive
    EXPECT_EQ(b.PixelColor(2, 3), clBlue);
    EXPECT_EQ(b.PixelColor(3, 4), clBlue);
    EXPECT_EQ(b.PixelColor(4, 4), clWhite);
    EXPECT_EQ(b.PixelColor(3, 5), clWhite);
    const uint8_t* p = Px(b, 2, 3);
    EXPECT_EQ(p[0], 255); EXPECT_EQ(p[1], 0); EXPECT_EQ(p[2], 0);
    if (f == pf32bit) {
      EXPECT_EQ(p[3], 0);
      EXPECT_EQ(Px(b, 7, 5)[3], 255);  // untouched pixels keep theirs
    }

    c.Pen()->SetColor(clLime);
    c.Brush()->SetStyle(bsClear);
    // Right and bottom are exclusive, so 8 and 6 put the edges on column 7 and row 5. The clear
    // brush leaves the inside alone, as the blue pixel below confirms.
    c.Rectangle(0, 0, 8, 6);  // outline on the outermost pixels
    EXPECT_EQ(b.PixelColor(7, 5), clLime);
    EXPECT_EQ(b.PixelColor(0, 0), clLime);
    EXPECT_EQ(b.PixelColor(3, 4), clBlue);
  }
}

TEST(TCanvas, XorDrawnTwiceRestoresEveryByte) {
  for (TPixelFormat f : {pf24bit, pf32bit, pf8bit}) {
    SCOPED_TRACE(f);
    TBitmap b;
    MakeBitmap(b, f, 23, 17);
    for (int y = 0; y < b.Height(); ++y)
      for (int i = 0; i < b.RowBytes(); ++i) static_cast<uint8_t*>(b.ScanLine(y))[i] = uint8_t(y * 31 + i * 7);
    // Taken after the pattern is written and before the first drawing; both passes are measured
    // against it.
    const auto original = Bytes(b);
    TCanvas& c = *b.Canvas();
    // XOR with the same value twice gives the old value back, provided both passes touch the same
    // pixels equally often.
    c.Pen()->SetMode(pmXor);
    c.Pen()->SetColor(clGray);
    c.Brush()->SetStyle(bsClear);
    for (int pass = 0; pass < 2; ++pass) {
      // The line starts left of the bitmap and ends beyond its 23 columns, so clipping must also
      // be the same in both passes.
      c.MoveTo(-3, 2);
      c.LineTo(30, 15);
      c.Ellipse(2, 2, 15, 12);
      c.Rectangle(4, 1, 20, 16);
      c.Polyline({Point(1, 1), Point(10, 14), Point(20, 3)});
      if (pass == 0) {
        // Without this check, a canvas that drew nothing would pass the final comparison.
        EXPECT_NE(Bytes(b), original);
      }
    }
    EXPECT_EQ(Bytes(b), original);
  }
}

TEST(TCanvas, PaletteFormatsStoreNearestEntryAndTextLandsInItsCell) {
  TBitmap b;
  MakeBitmap(b, pf1bit, 20, 4);
  b.Canvas()->Brush()->SetColor(RGB(30, 30, 30));
  b.Canvas()->FillRect(Rect(3, 0, 12, 2));
  // The dark grey is stored as black, bit 0, in columns 3 to 11. The leftmost pixel is the high
  // bit, so the first byte keeps three white bits and the second has four black ones, then four
  // white.
  EXPECT_EQ(Px(b, 0, 0)[0], 0b11100000);
  EXPECT_EQ(Px(b, 0, 1)[1], 0b00001111);
  EXPECT_EQ(Px(b, 0, 2)[0], 0xFF);

  TBitmap t;
  MakeBitmap(t, pf24bit, 80, 40);
  TCanvas& c = *t.Canvas();
  c.Font()->SetHeight(-16);
  c.Font()->SetColor(clBlack);
  c.Brush()->SetStyle(bsClear);
  const int w = c.TextWidth("Hxy"), h = c.TextHeight("Hxy");
  ASSERT_GT(w, 10);
  ASSERT_GT(h, 12);
  c.TextOut(10, 5, "Hxy");
  // Pixels that are no longer white are counted inside and outside the cell that TextWidth and
  // TextHeight predict. The first count shows that text was drawn, the second that the measurement
  // encloses it.
  int inside = 0, outside = 0;
  for (int y = 0; y < t.Height(); ++y)
    for (int x = 0; x < t.Width(); ++x)
      if (t.PixelColor(x, y) != clWhite) ++((x >= 10 && x < 10 + w && y >= 5 && y < 5 + h) ? inside : outside);
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
}

TEST(TCanvas, CopiesStretchByNearestPixelAndCarryTheFourthByteBetween32BitBitmaps) {
  TBitmap src;
  MakeBitmap(src, pf32bit, 2, 2);
  src.Canvas()->SetPixels(0, 0, clRed);  // fourth byte 0, the others stay 255
  src.Canvas()->SetPixels(1, 1, clBlue);

  TBitmap d32, d24;
  MakeBitmap(d32, pf32bit, 10, 6);
  MakeBitmap(d24, pf24bit, 10, 6);
  // Two by two pixels fill eight by four, so each source pixel covers four columns and two rows.
  // Columns 1 to 4 come from source column 0 and columns 5 to 8 from column 1; column 9 lies
  // outside the target.
  d32.Canvas()->StretchDraw(Rect(1, 1, 9, 5), src);
  EXPECT_EQ(d32.PixelColor(4, 2), clRed);
  EXPECT_EQ(d32.PixelColor(5, 2), clWhite);
  EXPECT_EQ(d32.PixelColor(8, 4), clBlue);
  EXPECT_EQ(d32.PixelColor(9, 4), clWhite);
  EXPECT_EQ(Px(d32, 4, 2)[3], 0);
  EXPECT_EQ(Px(d32, 5, 2)[3], 255);

  d24.Canvas()->Draw(0, 0, src);
  TBitmap back;
  MakeBitmap(back, pf32bit, 2, 2);
  back.Canvas()->Draw(0, 0, d24);  // from 24 bits the fourth byte becomes 0
  // This pixel had 255 in the source; the way through 24 bits lost it.
  EXPECT_EQ(Px(back, 1, 0)[3], 0);
  EXPECT_EQ(back.PixelColor(1, 1), clBlue);

  // Overlapping copy inside one bitmap reads the old pixels.
  d32.Canvas()->CopyRect(Rect(2, 1, 10, 5), *d32.Canvas(), Rect(1, 1, 9, 5));
  // The copy moves the block one column right, so red now ends at column 5 and column 6 has the
  // white from old column 5. Reading pixels already overwritten would smear red into column 6.
  EXPECT_EQ(d32.PixelColor(5, 2), clRed);
  EXPECT_EQ(d32.PixelColor(6, 2), clWhite);
  EXPECT_EQ(d32.PixelColor(9, 4), clBlue);
}
