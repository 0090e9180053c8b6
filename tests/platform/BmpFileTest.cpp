/*
 * Writes bitmaps as BMP data and reads them back, through memory streams and through files on
 * disk. The helpers form a chain: one fills a bitmap with a byte pattern, one saves it to a byte
 * vector, one patches header fields in that vector, and one loads the vector into a bitmap.
 * Damaged input must raise EInvalidGraphic before the target bitmap changes. The sample pictures
 * are an optional part, skipped when the test data is absent.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "TestData.h"
#include "platform/Graphics.h"

namespace {

// A small picture with distinct colours in every pixel, of the given format.
void Fill(TBitmap& b, TPixelFormat f, int w, int h) {
  // The format comes before the size so that the rows are laid out for f when the pattern is
  // written.
  b.SetPixelFormat(f);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    auto* p = static_cast<uint8_t*>(b.ScanLine(y));
    // Runs over RowBytes, not the width, so the padding at the end of each row gets the pattern
    // too.
    for (int i = 0; i < b.RowBytes(); ++i) p[i] = uint8_t(y * 53 + i * 11 + 1);
  }
}

std::vector<uint8_t> ToBytes(TBitmap& b) {
  TMemoryStream ms;
  b.SaveToStream(ms);
  std::vector<uint8_t> v(static_cast<size_t>(ms.Size()));
  std::memcpy(v.data(), ms.Memory(), v.size());
  return v;
}

void FromBytes(TBitmap& b, const std::vector<uint8_t>& v) {
  TMemoryStream ms;
  ms.WriteBuffer(v.data(), static_cast<int64_t>(v.size()));
  // Writing leaves the position at the end; without the rewind the load would find no bytes to
  // read.
  ms.SetPosition(0);
  b.LoadFromStream(ms);
}

void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  // Little-endian, as BMP headers are: 54 is stored as 54, 0, 0, 0. The four bytes must already
  // exist in v, as nothing here grows it.
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

}  // namespace

TEST(BmpFile, RoundTripKeepsFormatPixelsAndPalette) {
  for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(f);
    TBitmap a;
    // A width of 13 makes the rows need padding in most formats: 24 bits give 39 bytes, padded to
    // 40.
    Fill(a, f, 13, 7);
    if (f == pf8bit) a.Palette()[200] = TRGBQuad{1, 2, 3, 0};
    const auto bytes = ToBytes(a);
    EXPECT_EQ(bytes[0], 'B');
    // File header, info header, three colour masks of 4 bytes for pf16bit, 4 bytes per palette
    // entry, then seven padded rows. For pf8bit that is 14 + 40 + 1024 + 16 * 7 = 1190.
    EXPECT_EQ(bytes.size(), 14 + 40 + (f == pf16bit ? 12 : 0) + a.Palette().size() * 4 + a.RowBytes() * 7);

    TBitmap b;
    FromBytes(b, bytes);
    EXPECT_EQ(b.PixelFormat(), f);
    ASSERT_EQ(b.Width(), 13);
    ASSERT_EQ(b.Height(), 7);
    EXPECT_EQ(b.Palette(), a.Palette());
    for (int y = 0; y < 7; ++y)  // rows are stored bottom-up in the file, read back top-down
      EXPECT_EQ(std::memcmp(a.ScanLine(y), b.ScanLine(y), static_cast<size_t>(a.RowBytes())), 0) << y;
  }
}

TEST(BmpFile, SaveToFileReplacesTheFileAndLeavesNoTemporary) {
  const auto dir = std::filesystem::temp_directory_path() / "zl-bmp-save";
  std::filesystem::create_directories(dir);
  const std::string name = (dir / "a.bmp").string();
  TBitmap a;
  Fill(a, pf24bit, 5, 4);
  a.SaveToFile(name);
  a.Canvas()->SetPixels(4, 3, clRed);
  // The second save meets an existing file; the changed corner pixel read back below proves that
  // the new content replaced the old.
  a.SaveToFile(name);
  TBitmap b;
  b.LoadFromFile(name);
  EXPECT_EQ(b.PixelColor(4, 3), clRed);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
  EXPECT_THROW(b.LoadFromFile((dir / "missing.bmp").string()), EFOpenError);
  std::filesystem::remove_all(dir);
}

TEST(BmpFile, RefusesDamagedFilesAndKeepsThePicture) {
  TBitmap a;
  Fill(a, pf8bit, 9, 6);
  const auto good = ToBytes(a);
  struct Case { const char* what; std::vector<uint8_t> bytes; };
  std::vector<Case> cases;
  cases.push_back({"truncated pixels", {good.begin(), good.end() - 1}});
  // Leaves 100 bytes of palette, 25 entries of the 256 the picture uses.
  cases.push_back({"truncated palette", {good.begin(), good.begin() + 14 + 40 + 100}});
  cases.push_back({"only file header", {good.begin(), good.begin() + 14}});
  // Works on a copy, so each case has just its own damage. It writes four bytes even where the
  // field has two, which changes the field after it as well.
  auto patched = [&](size_t at, uint32_t v) { auto b = good; Put32(b, at, v); return b; };
  cases.push_back({"signature", patched(0, 0x12345678)});
  cases.push_back({"offset past end", patched(10, 0x7FFFFFF0)});
  cases.push_back({"offset inside header", patched(10, 20)});
  cases.push_back({"header size", patched(14, 1000)});
  cases.push_back({"huge width", patched(18, 0x7FFFFFFF)});
  // As a signed 32-bit number this is -16.
  cases.push_back({"negative width", patched(18, 0xFFFFFFF0)});
  cases.push_back({"huge height", patched(22, 0x7FFFFFFF)});
  cases.push_back({"zero width, height near 2^31", [&] { auto b = patched(18, 0); Put32(b, 22, 0x7FFFFFF0); return b; }()});
  // The height is negative as a signed number, which in BMP means rows stored top-down. With a
  // width of 0 the pixel data would be empty, so a check of the data size alone would let it pass.
  cases.push_back({"zero width, top-down", [&] { auto b = patched(18, 0); Put32(b, 22, 0x80000010); return b; }()});
  cases.push_back({"zero height", patched(22, 0)});
  cases.push_back({"bit count", patched(28, 7)});  // also sets compression 0
  cases.push_back({"compression", patched(30, 1)});
  cases.push_back({"palette too large", patched(46, 257)});
  // Width and height whose row bytes times rows overflow 64 bits (a fuzzing find).
  cases.push_back({"row bytes times height overflow", [&] {
                     auto b = good;
                     // Only the headers stay, and the pixel offset points at the very end. A row
                     // takes about 6.19e9 bytes, and 2130706432 rows make about 1.3e19, above the
                     // signed 64-bit maximum of about 9.2e18. A wrapped product could look small
                     // enough to fit.
                     b.resize(54);
                     Put32(b, 10, 54);
                     Put32(b, 18, 0x7B000000);
                     Put32(b, 22, 0x7F000000);
                     Put32(b, 28, 24);
                     Put32(b, 46, 0);
                     return b;
                   }()});

  // One bitmap goes through all cases, so a load that changed it before failing would show in the
  // size or the pixel checked after it.
  TBitmap b;
  Fill(b, pf24bit, 3, 2);
  const TColor keep = b.PixelColor(2, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(FromBytes(b, c.bytes), EInvalidGraphic);
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.PixelColor(2, 1), keep);
  }
}

TEST(BmpFile, PublicSuiteLoadsOrIsRefusedCleanly) {
  if (!TestDataAvailable()) GTEST_SKIP();
  // Header and row-order variants of one picture agree pixel for pixel.
  TBitmap ref8, ref24;
  ref8.LoadFromFile(TestDataPath("pillow/bmp/g/pal8.bmp"));
  ref24.LoadFromFile(TestDataPath("pillow/bmp/g/rgb24.bmp"));
  int loaded = 0;
  for (const char* dir : {"pillow/bmp/g", "pillow/bmp/b", "pillow/bmp/q"}) {
    for (const auto& e : std::filesystem::directory_iterator(TestDataPath(dir))) {
      SCOPED_TRACE(e.path().string());
      TBitmap b;
      try {
        b.LoadFromFile(e.path().string());
      } catch (const EInvalidGraphic&) {
        // Refusing a file is an accepted outcome, but only by this exception; another type ends
        // the test as a failure.
        continue;
      }
      ++loaded;
      const std::string n = e.path().filename().string();
      const TBitmap* ref = (n == "pal8topdown.bmp" || n == "pal8v4.bmp" || n == "pal8v5.bmp") ? &ref8
                           : (n == "rgb32.bmp" || n == "rgb32bf.bmp") ? &ref24 : nullptr;
      if (ref) {
        ASSERT_EQ(b.Width(), ref->Width());
        ASSERT_EQ(b.Height(), ref->Height());
        for (int y = 0; y < b.Height(); ++y)
          for (int x = 0; x < b.Width(); ++x) ASSERT_EQ(b.PixelColor(x, y), ref->PixelColor(x, y)) << x << "," << y;
      }
    }
  }
  // Keeps the test from passing when the loader refuses nearly everything.
  EXPECT_GE(loaded, 12);
}
