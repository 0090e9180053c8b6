#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "imaging/core/PxBitmap.h"

// Large requests must fail cleanly here instead of aborting the sanitizer.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {
// Keeps the global settings a test changes and puts them back.
class SettingsGuard {
public:
  SettingsGuard()
      : s(PxGetGlobalSettings()), fragments(s->AutoFragmentBitmap()), disk(s->AutoLocateOnDisk()), temp(s->DefTempPath()) {}
  ~SettingsGuard() {
    s->SetAutoFragmentBitmap(fragments);
    s->SetAutoLocateOnDisk(disk);
    s->SetDefTempPath(temp);
  }
  TPxGlobalSettings* s;

private:
  bool fragments, disk;
  std::string temp;
};

void FillPattern(TPxBitmap& b) {
  const int64_t n = (int64_t{b.Width()} * b.BitCount() + 7) / 8;
  for (int32_t y = 0; y < b.Height(); ++y) {
    auto* p = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int64_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(y * 31 + i * 7 + 1);
  }
}

bool SamePixels(TPxBitmap& a, TPxBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  const size_t n = static_cast<size_t>((int64_t{a.Width()} * a.BitCount() + 7) / 8);
  std::vector<uint8_t> ra(n);
  for (int32_t y = 0; y < a.Height(); ++y) {
    std::memcpy(ra.data(), a.GetScanLine(y), n);
    if (std::memcmp(ra.data(), b.GetScanLine(y), n) != 0) return false;
  }
  return true;
}

// A request no allocator can meet (far beyond the address space), with the fall-backs off.
void ExpectHugeAllocationFails(TPxBitmap& b) {
  EXPECT_FALSE(b.Allocate(1 << 30, 1 << 20, px48RGB));
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.Width(), 0);
}
}  // namespace

TEST(PxBitmapStorage, AllocationRulesAndRowLengths) {
  TPxBitmap b;
  EXPECT_EQ(b.PixelFormat(), pxnull);
  EXPECT_EQ(b.Location(), pxFile);
  EXPECT_FALSE(b.Allocate(0, 10, px24RGB));
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.Height(), 0);
  EXPECT_FALSE(b.Allocate(5, 5, pxnull));

  ASSERT_TRUE(b.Allocate(1, 1, px24RGB));
  EXPECT_EQ(b.Rowlen(), 4);
  EXPECT_EQ(b.Location(), pxMemory);  // small pictures go to memory
  TPxBitmap b8;
  b8.SetBitAlignment(8);
  ASSERT_TRUE(b8.Allocate(1, 1, px24RGB));
  EXPECT_EQ(b8.Rowlen(), 3);
  ASSERT_TRUE(b.Allocate(33, 2, px1g));
  EXPECT_EQ(b.Rowlen(), 8);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b.Memory()) % 64, 0u);

  ASSERT_TRUE(b.Allocate(4, 3, px24RGB));
  EXPECT_EQ(b.GetScanLine(0), static_cast<uint8_t*>(b.Memory()) + 2 * b.Rowlen());
  std::vector<uint8_t> mem(3 * 12);
  TPxBitmap top;
  top.EncapsulateMemory(mem.data(), 4, 3, px24RGB, true, pxboTOPLEFT);
  EXPECT_EQ(top.GetScanLine(0), mem.data());
  EXPECT_EQ(top.GetScanLine(2), mem.data() + 24);
}

TEST(PxBitmapStorage, SameSizeKeepsPixelsUntilAFullReallocation) {
  TPxBitmap b(6, 4, px8g);
  FillPattern(b);
  b.AlphaChannel()->SetPixels_px8(1, 1, 7);
  TPxBitmap copy(&b);
  ASSERT_TRUE(b.Allocate(6, 4, px8g));
  EXPECT_TRUE(SamePixels(b, copy));
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.GetAlpha(1, 1), 7);

  b.Assign(&copy);
  EXPECT_TRUE(b.FullReallocate());
  ASSERT_TRUE(b.Allocate(6, 4, px8g));
  EXPECT_FALSE(b.HasAlphaChannel());  // a real reallocation drops the alpha channel
}

TEST(PxBitmapStorage, TemporaryFileRowsAndWindows) {
  TPxBitmap b;
  b.SetMinFileSize(0);
  b.SetLocation(pxMemory);
  ASSERT_TRUE(b.Allocate(10, 6, px24RGB));
  EXPECT_EQ(b.Location(), pxFile);  // the size rule wins over the request
  EXPECT_EQ(b.Memory(), nullptr);

  auto* r0 = static_cast<uint8_t*>(b.GetScanLine(0));
  r0[0] = 11;
  auto* r1 = static_cast<uint8_t*>(b.GetScanLine(1));  // r0 is stale from here on
  r1[0] = 22;
  EXPECT_EQ(static_cast<uint8_t*>(b.GetScanLine(0))[0], 11);
  EXPECT_EQ(static_cast<uint8_t*>(b.GetScanLine(1))[0], 22);

  // GetRow windows stay valid together until freed.
  auto* a = static_cast<uint8_t*>(b.GetRow(2));
  auto* c = static_cast<uint8_t*>(b.GetRow(3));
  a[0] = 33;
  c[0] = 44;
  b.FreeRow(2);
  b.FreeRow(3);
  EXPECT_EQ(static_cast<uint8_t*>(b.GetScanLine(2))[0], 33);
  EXPECT_EQ(static_cast<uint8_t*>(b.GetScanLine(3))[0], 44);

  // Copies between files, to memory and back keep every byte.
  FillPattern(b);
  TPxBitmap f2;
  f2.SetMinFileSize(0);
  f2.Assign(&b);
  EXPECT_EQ(f2.Location(), pxFile);
  EXPECT_TRUE(SamePixels(f2, b));
  f2.SetMinFileSize(int64_t{1} << 40);
  f2.SetLocation(pxMemory);
  EXPECT_EQ(f2.Location(), pxMemory);
  EXPECT_TRUE(SamePixels(f2, b));
}

TEST(PxBitmapStorage, TemporaryFilesLeaveNoNameBehind) {
  SettingsGuard g;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zl_img_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  g.s->SetDefTempPath(dir.string() + "/");
  {
    TPxBitmap a, b;
    a.SetMinFileSize(0);
    b.SetMinFileSize(0);
    ASSERT_TRUE(a.Allocate(8, 8, px8g));
    ASSERT_TRUE(b.Allocate(8, 8, px8g));
    EXPECT_EQ(a.Location(), pxFile);
    EXPECT_EQ(b.Location(), pxFile);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
  }
  // An unusable temporary folder sends the picture to memory instead.
  g.s->SetDefTempPath((dir / "missing").string() + "/");
  TPxBitmap c;
  c.SetMinFileSize(0);
  ASSERT_TRUE(c.Allocate(8, 8, px8g));
  EXPECT_EQ(c.Location(), pxMemory);
  std::filesystem::remove_all(dir);
}

TEST(PxBitmapStorage, FailedAllocationsLeaveEmptyContainersAndCopyNothing) {
  SettingsGuard g;
  g.s->SetAutoFragmentBitmap(false);
  g.s->SetAutoLocateOnDisk(false);
  g.s->SetDefTempPath("/nonexistent-zl-folder/");
  TPxBitmap b(4, 4, px24RGB);
  ExpectHugeAllocationFails(b);

  // A source that claims a huge size over a small buffer: no copy may touch its rows.
  std::vector<uint8_t> small(64);
  TPxBitmap huge;
  huge.EncapsulateMemory(small.data(), 1 << 30, 1 << 20, px48RGB, true, pxboBOTTOMLEFT);
  TPxBitmap t1(4, 4, px8g), t2(4, 4, px8g);
  t1.AssignImage(&huge);
  EXPECT_TRUE(t1.IsEmpty());
  t2.Assign(&huge);
  EXPECT_TRUE(t2.IsEmpty());
  TPxBitmap t3;
  t3.CopyFromMemory(small.data(), 1 << 30, 1 << 20, px48RGB, pxboBOTTOMLEFT, 64);
  EXPECT_TRUE(t3.IsEmpty());
  // A format change that cannot be allocated leaves the container empty, not half-written.
  huge.SetPixelFormat(px24RGB);
  EXPECT_TRUE(huge.IsEmpty());
  // Width and height setters survive too.
  TPxBitmap t4(4, 4, px48RGB);
  t4.SetWidth(1 << 30);
  t4.SetHeight(1 << 20);
  EXPECT_TRUE(t4.IsEmpty());
}

TEST(PxBitmapStorage, SwitchToMovesWithoutCopying) {
  TPxBitmap a(5, 3, px8p);
  a.SetPalette(3, TRGB{1, 2, 3});
  a.AlphaChannel();
  void* mem = a.Memory();
  TPxBitmap b;
  a.SwitchTo(&b);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.PixelFormat(), pxnull);
  EXPECT_FALSE(a.HasAlphaChannel());
  EXPECT_EQ(b.Memory(), mem);
  EXPECT_EQ(b.Width(), 5);
  EXPECT_EQ(b.GetPalette(3), (TRGB{1, 2, 3}));
  EXPECT_TRUE(b.HasAlphaChannel());
}

TEST(PxBitmapStorage, AlphaChannelCreationAndMerge) {
  TPxBitmap b(3, 1, px24RGB);
  b.Fill(clBlack);
  EXPECT_FALSE(b.HasAlphaChannel());
  EXPECT_EQ(b.GetAlpha(2, 0), 255);  // a picture without alpha reads as opaque
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.AlphaChannel()->PixelFormat(), px8g);
  EXPECT_EQ(b.AlphaChannel()->AlphaChannel(), nullptr);
  b.SetAlpha(0, 0, 128);
  b.SetAlpha(1, 0, 255);
  b.SetAlpha(2, 0, 0);
  b.RemoveAlphaChannel(true, clWhite);
  EXPECT_FALSE(b.HasAlphaChannel());
  EXPECT_EQ(b.GetPixels_px24RGB(0, 0), (TRGB{127, 127, 127}));
  EXPECT_EQ(b.GetPixels_px24RGB(1, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(b.GetPixels_px24RGB(2, 0), (TRGB{255, 255, 255}));
}

TEST(PxBitmapStorage, AssignKeepsThePictureUprightAndTakesTheOrigin) {
  const uint8_t rows[3][4] = {{1, 1, 1, 0}, {2, 2, 2, 0}, {3, 3, 3, 0}};  // top row first
  TPxBitmap top;
  top.EncapsulateMemory(const_cast<uint8_t*>(&rows[0][0]), 1, 3, px24RGB, true, pxboTOPLEFT);
  TPxBitmap b;
  b.Assign(&top);
  EXPECT_EQ(b.Origin(), pxboTOPLEFT);
  for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(b.GetPixels_px24RGB(0, y).r, y + 1);
  TPxBitmap bottom(1, 3, px24RGB);
  bottom.AssignImage(&top);
  EXPECT_EQ(bottom.Origin(), pxboBOTTOMLEFT);
  EXPECT_EQ(bottom.GetPixels_px24RGB(0, 0).r, 1);
  EXPECT_EQ(static_cast<uint8_t*>(bottom.Memory())[0], 3);  // bottom row first in memory
}

TEST(PxBitmapStorage, SizeSettersKeepTheTopLeftPixelsAndPalette) {
  TPxBitmap b(4, 3, px8p);
  for (int32_t i = 0; i < 256; ++i) b.SetPalette(i, TRGB{static_cast<uint8_t>(i), 0, 0});
  FillPattern(b);
  TPxBitmap before(&b);
  b.AlphaChannel()->SetPixels_px8(3, 2, 9);
  b.SetWidth(6);
  b.SetHeight(2);
  EXPECT_EQ(b.Width(), 6);
  EXPECT_EQ(b.Height(), 2);
  EXPECT_EQ(b.AlphaChannel()->Width(), 6);
  EXPECT_EQ(b.AlphaChannel()->Height(), 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(b.GetPixels_px8(x, y), before.GetPixels_px8(x, y));
  EXPECT_EQ(b.GetPalette(200).b, 200);

  TPxBitmap e;  // an empty container only records the sizes until it has a format
  e.SetWidth(5);
  EXPECT_EQ(e.Width(), 5);
  EXPECT_TRUE(e.IsEmpty());
  e.SetPixelFormat(px24RGB);
  e.SetHeight(2);
  EXPECT_FALSE(e.IsEmpty());
  EXPECT_EQ(e.Width(), 5);
}

TEST(PxBitmapStorage, PlatformBitmapLocation) {
  TPxBitmap b;
  b.SetLocation(pxTBitmap);
  ASSERT_TRUE(b.Allocate(5, 4, px16g));
  EXPECT_EQ(b.PixelFormat(), px8g);  // a platform bitmap holds grey in 8 bits
  ASSERT_NE(b.VclBitmap(), nullptr);
  EXPECT_EQ(b.VclBitmap()->PixelFormat(), pf8bit);
  EXPECT_FALSE(b.Allocate(5, 4, px32f));
  EXPECT_TRUE(b.IsEmpty());

  // Pixels written through the container land in the platform bitmap's rows.
  ASSERT_TRUE(b.Allocate(5, 4, px24RGB));
  b.SetPixels_px24RGB(1, 0, TRGB{10, 20, 30});
  EXPECT_EQ(b.VclBitmap()->PixelColor(1, 0), RGB(30, 20, 10));  // row r is the platform scan line r

  // A picture moves in and out of the platform bitmap unchanged.
  TPxBitmap m(7, 5, px24RGB);
  FillPattern(m);
  TPxBitmap t(&m);
  t.SetLocation(pxTBitmap);
  EXPECT_EQ(t.Location(), pxTBitmap);
  EXPECT_TRUE(SamePixels(t, m));
  t.SetLocation(pxMemory);
  EXPECT_TRUE(SamePixels(t, m));

  // Drawing through the canvas reaches the pixels.
  TPxBitmap d(4, 4, px24RGB);
  d.Fill(clWhite);
  d.Canvas()->Pen()->SetColor(clRed);
  d.Canvas()->Brush()->SetColor(clRed);
  d.Canvas()->FillRect(Rect(0, 0, 4, 4));
  EXPECT_EQ(d.GetPixels(2, 2), (TRGB{0, 0, 255}));
}

// A decoder that writes every row has its platform bitmap sized without the white fill; the rows
// it leaves (a file that ends early) are made the white a plain allocation gives, and only those.
TEST(PxBitmapStorage, AllocationForOverwriteBlanksOnlyTheRowsLeft) {
  for (const TPxPixelFormat pf : {px24RGB, px8g}) {
    SCOPED_TRACE(pf);
    TBitmap platform;
    platform.SetPixelFormat(pf24bit);
    platform.SetSize(9, 6);
    TPxBitmap b;
    b.EncapsulateTBitmap(&platform, true);
    ASSERT_TRUE(b.AllocateForOverwrite(33, 20, pf));
    ASSERT_EQ(b.Location(), pxTBitmap);
    ASSERT_EQ(&platform, b.VclBitmap());
    EXPECT_EQ(platform.Width(), 33);
    EXPECT_EQ(platform.PixelFormat(), pf == px8g ? pf8bit : pf24bit);
    const size_t rowBytes = static_cast<size_t>(b.Rowlen());
    for (int32_t y = 0; y < 20; ++y) std::memset(b.GetScanLine(y), y, rowBytes);
    b.BlankRowsFrom(13);
    for (int32_t y = 0; y < 20; ++y) {
      const auto* r = static_cast<const uint8_t*>(std::as_const(platform).ScanLine(y));
      const std::vector<uint8_t> want(rowBytes, y < 13 ? static_cast<uint8_t>(y) : 255);
      EXPECT_EQ(std::vector<uint8_t>(r, r + rowBytes), want) << y;
    }
    // After a plain allocation (cleared) nothing is blanked again.
    ASSERT_TRUE(b.Allocate(12, 5, px24RGB));
    std::memset(b.GetScanLine(4), 7, 36);
    b.BlankRowsFrom(0);
    EXPECT_EQ(static_cast<const uint8_t*>(std::as_const(platform).ScanLine(4))[0], 7);
  }
}

// A reader may skip clearing a picture that says it was allocated as zeros: it says so only where
// every byte is zero, and not for a kept picture, a white platform bitmap or one sized to be overwritten.
TEST(PxBitmapStorage, AllocatedAsZerosOnlyWhereEveryByteIsZero) {
  auto allZero = [](TPxBitmap& b) {
    for (int32_t y = 0; y < b.Height(); ++y) {
      const auto* r = static_cast<const uint8_t*>(b.GetScanLine(y));
      for (int32_t i = 0; i < b.Rowlen(); ++i)
        if (r[i] != 0) return false;
    }
    return true;
  };
  struct TCase {
    const char* Name;
    TPxLocation Location;
    TPxMemoryAllocator Allocator;
    bool PlatformFor24, Overwrite, Zeros;
  };
  for (const TCase c : {TCase{"calloc", pxMemory, pxmaSystem, false, false, true},
                        TCase{"the program's own heap", pxMemory, pxmaVCL, false, false, true},
                        TCase{"platform bitmap by choice", pxMemory, pxmaAuto, true, false, true},
                        TCase{"platform bitmap for overwriting", pxMemory, pxmaAuto, true, true, false},
                        TCase{"white platform bitmap", pxTBitmap, pxmaAuto, false, false, false}}) {
    SCOPED_TRACE(c.Name);
    TPxBitmap b;
    b.SetLocation(c.Location);
    b.SetMemoryAllocator(c.Allocator);
    b.SetPlatformBitmapFor24Bit(c.PlatformFor24);
    ASSERT_TRUE(c.Overwrite ? b.AllocateForOverwrite(33, 20, px24RGB) : b.Allocate(33, 20, px24RGB));
    EXPECT_EQ(b.AllocatedAsZeros(), c.Zeros);
    if (b.AllocatedAsZeros()) {
      EXPECT_TRUE(allZero(b));
    }
    // The same size again keeps the pixels written since: no longer zeros.
    std::memset(b.GetScanLine(7), 9, 12);
    ASSERT_TRUE(b.Allocate(33, 20, px24RGB));
    EXPECT_FALSE(b.AllocatedAsZeros());
  }
}

// A line drawn at the top through the canvas lands in the top row whichever way the rows are
// stored, also when the origin changes after the canvas was first used.
TEST(BitmapStorage, CanvasDrawingLandsWhereDrawnInEitherRowOrder) {
  for (const TPxBitmapOrigin origin : {pxboBOTTOMLEFT, pxboTOPLEFT}) {
    for (const bool changeAfter : {false, true}) {
      SCOPED_TRACE(testing::Message() << "origin " << int(origin) << " changed after first use " << changeAfter);
      TPxBitmap b(8, 6, px24RGB);
      b.Fill(clWhite);
      if (changeAfter) {
        b.Canvas();
        b.SetOrigin(origin == pxboTOPLEFT ? pxboTOPLEFT : pxboBOTTOMLEFT);
      } else {
        b.SetOrigin(origin);
      }
      ASSERT_EQ(b.Origin(), origin);
      TCanvas* c = b.Canvas();
      c->Pen()->SetColor(clRed);
      c->MoveTo(0, 0);
      c->LineTo(8, 0);
      c->SetPixels(3, 4, clBlue);
      EXPECT_EQ(c->Pixels(3, 4), clBlue);
      b.SetLocation(pxMemory);
      for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(b.GetPixels(x, 0), (TRGB{0, 0, 255})) << x;
      for (int32_t y = 1; y < 6; ++y) EXPECT_EQ(b.GetPixels(5, y), (TRGB{255, 255, 255})) << y;
      EXPECT_EQ(b.GetPixels(3, 4), (TRGB{255, 0, 0}));
    }
  }
}
