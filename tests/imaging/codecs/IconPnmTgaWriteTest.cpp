// Round trips of the icon, PNM, WBMP, raw and Targa writers, each file checked by an outside
// program: icotool lists and extracts our icons, netpbm reads our PNM and WBMP files (and writes
// WBMP for our reader), ImageMagick reads our raw data, Pillow our Targa files.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "CodecTestSupport.h"

#include <QIcon>
#include <QPixmap>
#include "PilOracle.h"
#include "imaging/codecs/IcoFilter.h"
#include "imaging/codecs/PxmFilter.h"
#include "imaging/codecs/RawBitmapFilter.h"
#include "imaging/codecs/TgaFilter.h"

namespace fs = std::filesystem;

namespace {

// Reads a 16-bit little-endian number. Each byte is promoted to int before the shift, so the
// result lies between 0 and 65535 and is never negative.
int32_t PxGetLE16Test(const uint8_t* p) { return p[0] | (p[1] << 8); }
// The top byte is widened to size_t before its shift, because a byte of 128 or more moved up 24
// places would not fit an int. The lower three bytes stay positive as ints, so joining them adds
// no sign bits.
size_t PxGetLE32Test(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<size_t>(p[3]) << 24); }

// A gradient in which each channel follows its own formula, so swapped channels, rows or columns
// change the pixels. At the sizes used here no channel wraps: at 23 x 11 the largest value is (22
// + 10) * 7 = 224.
std::unique_ptr<TPxBitmap> Picture(int32_t W, int32_t H) {
  return MakePicture(W, H, px24RGB, [](int32_t x, int32_t y) {
    return TRGB{static_cast<uint8_t>(x * 9), static_cast<uint8_t>(y * 13 + 5), static_cast<uint8_t>((x + y) * 7)};
  });
}

// A picture of eight colours with an alpha channel: a transparent corner, a half-transparent band.
std::unique_ptr<TPxBitmap> FewColours(int32_t W, int32_t H, bool Alpha) {
  // Eight colours fit a 16-entry palette, so even a 4-bit copy can hold the picture exactly. Black
  // and white are among them.
  static const TRGB kColours[8] = {{0, 0, 0},     {255, 255, 255}, {0, 0, 255},   {0, 255, 0},
                                   {255, 0, 0},   {0, 128, 255},   {200, 50, 90}, {30, 60, 90}};
  // Colours lie in blocks 3 pixels wide and 2 high: pixel (9, 4) takes entry 3 + 2 = 5. Short runs
  // with breaks inside bytes exercise both the palette packing and the run-length coding.
  auto b = MakePicture(W, H, px24RGB, [](int32_t x, int32_t y) { return kColours[(x / 3 + y / 2) % 8]; });
  // The alpha scan lines hold one byte a pixel. The 4 x 4 corner is tested before the middle row,
  // so it stays fully transparent even in a picture so low that the two meet.
  if (Alpha) {
    TPxBitmap* a = b->AlphaChannel();
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        static_cast<uint8_t*>(a->ScanLine(y))[x] = (x < 4 && y < 4) ? 0 : (y == H / 2 ? 128 : 255);
  }
  return b;
}

// The stream object is a temporary, so the file is flushed and closed when the statement ends. The
// outside programs started right after a call therefore find the complete file.
void SaveFile(TMemoryStream& m, const fs::path& P) {
  const auto b = StreamBytes(m);
  std::ofstream(P, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Reads a file back through the reader that Kind selects: 0 icon, 1 PNM, 2 WBMP, 3 Targa. P works
// both ways: an icon's image index goes in, and what the reader learned comes out. A refusal is
// recorded without stopping the test, and the pixels of whatever B then holds are returned.
std::vector<uint32_t> Decoded(const fs::path& File, TPxBitmap& B, std::unique_ptr<TPxMask>& Mask, TIOParamsVals& P,
                              int Kind) {
  TMemoryStream m;
  LoadBytes(m, ReadFileBytes(File));
  TTestProgress prog;
  if (Kind == 0) ICOReadStream(m, &B, P, false, prog.Rec, Mask, false);
  if (Kind == 1) PXMReadStream(m, &B, P, prog.Rec, false);
  if (Kind == 2) WBMPReadStream(m, &B, P, prog.Rec, false);
  if (Kind == 3) TGAReadStream(m, &B, P, prog.Rec, false, Mask, false);
  EXPECT_FALSE(prog.Failed()) << File;
  // Kinds 1 and 2 never touch Mask, so their callers pass an empty pointer and the pixels are
  // taken without a mask.
  return Pixels(&B, Mask.get());
}

}  // namespace

// ---------------------------------------------------------------- icons

TEST(IconWrite, SizesDepthsAndTransparencyAsWritten) {
  // Sizes and depths pair up by position: 16 x 16 at 4 bits, 32 x 32 at 8 and 48 x 48 at 32. The
  // picture is 40 x 40, so the writer has to resize it for each of the three entries.
  auto pic = FewColours(40, 40, true);
  TIOParamsVals params(nullptr);
  TTestProgress prog;
  TMemoryStream m;
  ICOWriteStream(m, pic.get(), params, prog.Rec, {{16, 16}, {32, 32}, {48, 48}}, {4, 8, 32});
  ASSERT_FALSE(prog.Failed());
  const auto b = StreamBytes(m);
  // An icon starts with a 6-byte header and 16 bytes of directory for each entry, 54 bytes for
  // three. Having more than that keeps the fixed indexes below inside the vector.
  ASSERT_GT(b.size(), 6u + 48u);
  EXPECT_EQ(b[4], 3);
  // Colour counts 16, 255 and 0 (with planes 1 and 32 bits for the last).
  EXPECT_EQ(b[6 + 2], 16);
  // Directory entries start at bytes 6, 22 and 38, with the colour count at offset 2 and the bit
  // depth at offset 6. The count is a single byte, so 256 colours cannot be written there.
  EXPECT_EQ(b[22 + 2], 255);
  EXPECT_EQ(b[38 + 2], 0);
  EXPECT_EQ(b[38 + 6], 32);
  // The 8-bit entry: palette entry 0 black and index 0 where the picture was not opaque.
  TPxBitmap e;
  // The index counts from 0, so 1 is the 8-bit entry. Asking for the native format keeps its
  // palette and indexes, which the checks below look at directly.
  TIOParamsVals rp(nullptr);
  rp.SetImageIndex(1);
  rp.IsNativePixelFormat = true;
  std::unique_ptr<TPxMask> mask;
  // The stream has just been written, so it must be taken back to the start before the reader can
  // find the header.
  m.SetPosition(0);
  ICOReadStream(m, &e, rp, false, prog.Rec, mask, false);
  ASSERT_EQ(e.PixelFormat(), px8p);
  EXPECT_EQ(static_cast<uint8_t*>(e.ScanLine(0))[0], 0);
  // The three channels are unsigned, so their sum is 0 only when each of them is 0.
  EXPECT_EQ(e.GetPalette(0).r + e.GetPalette(0).g + e.GetPalette(0).b, 0);
  ASSERT_TRUE(mask);
  // Shrunk from 40 to 32 pixels, the transparent corner still covers (0, 0), while (31, 31) comes
  // from the opaque far corner.
  EXPECT_EQ(mask->GetPixel(0, 0), 0);
  EXPECT_EQ(mask->GetPixel(31, 31), 255);
  // Reading a single entry also reports the whole directory: the count, the depths and the sizes
  // of the entries that were not decoded.
  EXPECT_EQ(rp.ImageCount(), 3);
  EXPECT_EQ(rp.ICO_BitCount[0], 4);
  EXPECT_EQ(rp.ICO_Sizes[2].cx, 48);
}

TEST(IconWrite, IcotoolListsAndExtractsOurPixels) {
  if (!ToolAvailable("icotool")) GTEST_SKIP() << "icotool missing";
  const fs::path dir = TestFolder("ico-write");
  auto pic = FewColours(64, 64, true);
  // A width of 20 pixels ends in the middle of a byte and short of the 4-byte boundary icon rows
  // are padded to, so wrong 1-bit padding would shift the later rows.
  auto bilevel = std::make_unique<TPxBitmap>(20, 20, px1g);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x) bilevel->SetPixels_px1g(x, y, (x + y) % 3 == 0);
  // One icon file to write. Sizes[i] belongs with Bits[i], so both lists need the same length.
  struct TCase {
    TPxBitmap* Pic;
    std::vector<TIOICOSize> Sizes;
    std::vector<int32_t> Bits;
  };
  const TCase cases[] = {{pic.get(), {{16, 16}, {32, 32}, {48, 48}, {64, 64}}, {4, 8, 24, 32}},
                         {bilevel.get(), {{20, 20}}, {1}}};
  int n = 0;
  for (const TCase& c : cases) {
    TIOParamsVals params(nullptr);
    TTestProgress prog;
    TMemoryStream m;
    ICOWriteStream(m, c.Pic, params, prog.Rec, c.Sizes, c.Bits);
    ASSERT_FALSE(prog.Failed());
    // The counter moves on as the file is named, so the first file is our0.ico while its
    // extraction folders start with x1_.
    const fs::path file = dir / ("our" + std::to_string(n++) + ".ico");
    SaveFile(m, file);
    int rc = 0;
    const std::string list = RunTool("icotool -l '" + file.string() + "'", rc);
    ASSERT_EQ(rc, 0) << list;
    for (size_t i = 0; i < c.Sizes.size(); ++i) {
      SCOPED_TRACE(list);
      // The text repeats the way icotool prints an entry, so size and depth must stand together in
      // one entry. Finding each value somewhere in the listing would prove less.
      const std::string entry = "--width=" + std::to_string(c.Sizes[i].cx) + " --height=" + std::to_string(c.Sizes[i].cy) +
                                " --bit-depth=" + std::to_string(c.Bits[i]);
      EXPECT_NE(list.find(entry), std::string::npos) << entry;
      // Each entry is extracted into a folder of its own, because the name icotool gives the PNG
      // is not known here and the picture is taken as the first thing in the folder.
      const fs::path out = dir / ("x" + std::to_string(n) + "_" + std::to_string(i));
      fs::create_directories(out);
      // icotool counts the entries from 1, our reader from 0; hence i + 1 here and i for
      // SetImageIndex below.
      RunTool("icotool -x -i " + std::to_string(i + 1) + " -o '" + out.string() + "' '" + file.string() + "'", rc);
      ASSERT_EQ(rc, 0);
      // An iterator over an empty folder is already at its end and must not be dereferenced, so
      // this has to stop the test before the next line.
      ASSERT_FALSE(fs::is_empty(out));
      const fs::path png = fs::directory_iterator(out)->path();
      int32_t w = 0, h = 0;
      const auto ref = ReferencePixels(png, w, h);
      TPxBitmap ours;
      TIOParamsVals rp(nullptr);
      rp.SetImageIndex(static_cast<int32_t>(i));
      std::unique_ptr<TPxMask> mask;
      const auto got = Decoded(file, ours, mask, rp, 0);
      // Both sides decode the same file, so the writer's resizing and colour reduction play no
      // part: what is compared is our reader against icotool, alpha included.
      EXPECT_EQ(MaxDifference(got, ref, true), 0);
    }
  }
}

TEST(IconRead, BitmapFilesHugeClaimsAndShortDirectories) {
  // A "BM" stream offered as an icon reads as a bitmap.
  TMemoryStream bmp;
  {
    // A complete bitmap of one 24-bit pixel: 54 bytes of headers and one row padded to 4 bytes, 58
    // in all. The pixel is stored blue, green, red as 10, 20, 30, which is why red is expected to
    // be 30.
    const uint8_t file[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0,
                            24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 20, 30, 0};
    bmp.WriteBuffer(file, sizeof file);
    bmp.SetPosition(0);
  }
  TPxBitmap b;
  TIOParamsVals p(nullptr);
  TTestProgress prog;
  std::unique_ptr<TPxMask> mask;
  ICOReadStream(bmp, &b, p, false, prog.Rec, mask, false);
  ASSERT_FALSE(prog.Failed());
  EXPECT_EQ(b.GetPixels(0, 0).r, 30);
  // A directory entry whose data offset lies beyond the stream is refused.
  std::vector<uint8_t> ico = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0, 1, 0, 0, 0, 0, 0x10, 0};
  // The entry's last four bytes, 0, 0, 0x10, 0, give the data offset 0x100000, about a million,
  // while the stream ends after 64 bytes.
  ico.resize(64, 0);
  TMemoryStream m;
  LoadBytes(m, ico);
  // Each read gets a fresh progress recorder, so a failure seen here cannot be left over from
  // another read.
  TTestProgress p2;
  TPxBitmap b2;
  ICOReadStream(m, &b2, p, false, p2.Rec, mask, false);
  EXPECT_TRUE(p2.Failed());
  // A cursor of depth 31 computes no palette of 2^31 entries.
  std::vector<uint8_t> cur = {0, 0, 2, 0, 1, 0, 4, 4, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 22, 0, 0, 0};
  // The size covers 22 bytes of header and directory, a 40-byte bitmap header and 100 bytes of
  // data. The header begins at 22: width 4 at byte 26, height 8 at 30, planes at 34 and depth at
  // 36. The height counts the 4 picture rows and the 4 mask rows.
  cur.resize(22 + 40 + 100, 0);
  cur[22] = 40;
  cur[26] = 4;
  cur[30] = 8;
  cur[34] = 1;
  cur[36] = 31;
  LoadBytes(m, cur);
  TTestProgress p3;
  TIOParamsVals cp(nullptr);
  // Only the reported depth is checked afterwards, not whether the picture was accepted: the point
  // is that the call comes back without trying to build a palette for 31 bits.
  CURReadStream(m, &b2, cp, false, p3.Rec, mask, false);
  EXPECT_EQ(cp.BitsPerSample(), 31);
}

// ---------------------------------------------------------------- PNM and WBMP

TEST(PnmWrite, EveryFormPassesPamfileAndReadsInNetpbm) {
  if (!ToolAvailable("pamfile")) GTEST_SKIP() << "netpbm missing";
  const fs::path dir = TestFolder("pnm-write");
  auto colour = Picture(23, 11);
  // 21 pixels take two full bytes and five bits of a third, so the unused bits at the end of each
  // row are exercised.
  auto bilevel = std::make_unique<TPxBitmap>(21, 9, px1g);
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 21; ++x) bilevel->SetPixels_px1g(x, y, (x * y) % 4 != 1);
  // Seven pixels of three samples make 21 samples a row. The largest value, 20 * 3000 + 4 * 111 =
  // 60444, still fits 16 bits, so nothing wraps.
  auto wide = std::make_unique<TPxBitmap>(7, 5, px48RGB);
  for (int32_t y = 0; y < 5; ++y) {
    auto* r = reinterpret_cast<uint16_t*>(wide->ScanLine(y));
    for (int32_t i = 0; i < 21; ++i) r[i] = static_cast<uint16_t>(i * 3000 + y * 111);
  }
  // The picture to save, the depth and channel count asked for, and the magic number that must
  // result.
  struct TCase {
    TPxBitmap* Pic;
    int32_t Bps, Spp;
    const char* Magic;
  };
  // The requested form need not match the picture: the colour picture is also saved as grey (P5)
  // and widened to 16 bits, and the last case starts from true 16-bit samples.
  const TCase cases[] = {{bilevel.get(), 1, 1, "P4"},
                         {colour.get(), 8, 1, "P5"},
                         {colour.get(), 8, 3, "P6"},
                         {colour.get(), 16, 3, "P6"},
                         {wide.get(), 16, 3, "P6"}};
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Magic) + " " + std::to_string(c.Bps));
    TIOParamsVals params(nullptr);
    params.SetBitsPerSample(c.Bps);
    params.SetSamplesPerPixel(c.Spp);
    // The comment lengthens the header that both netpbm and our reader have to step over. Reading
    // back exactly one shows that it was kept and that none was added.
    params.PXM_Comments()->Add("made by a test");
    TTestProgress prog;
    TMemoryStream m;
    PXMWriteStream(m, c.Pic, params, prog.Rec);
    ASSERT_FALSE(prog.Failed());
    const auto bytes = StreamBytes(m);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), c.Magic);
    const fs::path file = dir / ("our" + std::to_string(n++) + ".pnm");
    SaveFile(m, file);
    int rc = 0;
    const std::string info = RunTool("pamfile '" + file.string() + "'", rc);
    EXPECT_EQ(rc, 0) << info;
    const fs::path png = dir / ("net" + std::to_string(n) + ".png");
    RunTool("pnmtopng '" + file.string() + "' > '" + png.string() + "'", rc);
    ASSERT_EQ(rc, 0);
    int32_t w = 0, h = 0;
    const auto ref = ReferencePixels(png, w, h);
    TPxBitmap ours;
    TIOParamsVals rp(nullptr);
    std::unique_ptr<TPxMask> none;
    const auto got = Decoded(file, ours, none, rp, 1);
    EXPECT_EQ(rp.PXM_Comments()->Count(), 1);
    // 16-bit samples are brought down to 8 bits separately on each side, and cutting and rounding
    // may differ by one: 3000 * 255 / 65535 is 11.67, so 11 or 12. With 8 bits or fewer there is
    // nothing to round.
    EXPECT_LE(MaxDifference(got, ref, false), c.Bps == 16 ? 1 : 0);
  }
}

TEST(PnmRead, MaximaOfZeroAndWideSamplesScale) {
  struct TCase {
    // The complete file as text, whether it must be refused, and the red level of its first pixel,
    // which is looked at only when it is read.
    std::string Data;
    bool Refused;
    uint8_t First;
  };
  // Samples are scaled by the header's maximum: 0x64 is 100 of 100, and the big-endian pair 03 E8
  // is 1000 of 1000, so both give 255. The length 18 counts 12 header characters and 6 raster
  // bytes, zeros included. In P1 a 0 means white. A maximum of 0 allows no scaling, and
  // 99999999999 does not fit a 32-bit width.
  const TCase cases[] = {
      {"P2 2 1 0\n0 0\n", true, 0},
      {"P5 1 1 0\n\x01", true, 0},
      {"P6 1 1 100\n\x64\x32\x00", false, 255},                        // scaled like P5
      {std::string("P6 1 1 1000\n\x03\xE8\x01\xF4\x00\x00", 18), false, 255},  // 16-bit below 65535
      {"P1\n3 1\n0 1\n0", false, 255},
      {"P5 99999999999 1 255\n", true, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Data);
    TMemoryStream m;
    LoadBytes(m, std::vector<uint8_t>(c.Data.begin(), c.Data.end()));
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    TTestProgress prog;
    PXMReadStream(m, &b, p, prog.Rec, false);
    EXPECT_EQ(prog.Failed(), c.Refused);
    if (!c.Refused) {
      EXPECT_EQ(b.GetPixels(0, 0).r, c.First);
    }
  }
}

TEST(WbmpWrite, HeaderBytesLargeSizesAndNetpbmBothWays) {
  auto pic = std::make_unique<TPxBitmap>(200, 100, px1g);
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 200; ++x) pic->SetPixels_px1g(x, y, (x / 7 + y / 3) % 2 == 0);
  TIOParamsVals params(nullptr);
  TTestProgress prog;
  TMemoryStream m;
  WBMPWriteStream(m, pic.get(), params, prog.Rec);
  ASSERT_FALSE(prog.Failed());
  const auto b = StreamBytes(m);
  // Two zero bytes are followed by the sizes in groups of 7 bits, the top bit telling that another
  // byte follows: 200 is 1 * 128 + 72, stored as 0x81 0x48, and 100 fits the single byte 0x64.
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 5), (std::vector<uint8_t>{0, 0, 0x81, 0x48, 0x64}));
  // Sizes above 255 keep every byte of their multi-byte integers: no cropping.
  auto big = std::make_unique<TPxBitmap>(600, 300, px1g);
  // Both sizes need two bytes: 600 is 4 * 128 + 88, stored as 0x84 0x58, and 300 is 2 * 128 + 44,
  // stored as 0x82 0x2C.
  for (int32_t y = 0; y < 300; ++y)
    for (int32_t x = 0; x < 600; ++x) big->SetPixels_px1g(x, y, (x ^ y) & 8);
  TMemoryStream mb;
  WBMPWriteStream(mb, big.get(), params, prog.Rec);
  mb.SetPosition(0);
  TPxBitmap back;
  TIOParamsVals rp(nullptr);
  WBMPReadStream(mb, &back, rp, prog.Rec, false);
  ASSERT_FALSE(prog.Failed());
  EXPECT_EQ(Pixels(&back), Pixels(big.get()));
  ASSERT_TRUE(ToolAvailable("wbmptopbm")) << "netpbm is needed (scripts/install-deps.sh installs it)";
  const fs::path dir = TestFolder("wbmp");
  SaveFile(m, dir / "our.wbmp");
  int rc = 0;
  RunTool("wbmptopbm '" + (dir / "our.wbmp").string() + "' > '" + (dir / "net.pbm").string() + "'", rc);
  ASSERT_EQ(rc, 0);
  TPxBitmap fromNet;
  TIOParamsVals np(nullptr);
  std::unique_ptr<TPxMask> none;
  // This leg tests our WBMP writer: netpbm turned our file into a PBM, and our PNM reader must
  // find the original pixels in it. The same PBM then feeds pbmtowbmp, whose file tests our WBMP
  // reader below.
  EXPECT_EQ(Decoded(dir / "net.pbm", fromNet, none, np, 1), Pixels(pic.get()));
  RunTool("pbmtowbmp '" + (dir / "net.pbm").string() + "' > '" + (dir / "net.wbmp").string() + "'", rc);
  ASSERT_EQ(rc, 0);
  TPxBitmap fromWbmp;
  EXPECT_EQ(Decoded(dir / "net.wbmp", fromWbmp, none, np, 2), Pixels(pic.get()));
}

// ---------------------------------------------------------------- raw data

TEST(RawBitmap, InterleavedAndPlanarReadBackAndImageMagickAgrees) {
  auto pic = Picture(13, 7);
  // The width of 13 makes the alignments matter: an interleaved row has 39 bytes and is padded to
  // 40 at 16 or 32 bits, while a row of one plane has 13 and is padded to 16 at 32 bits.
  for (auto [planes, order, align, format] :
       {std::tuple{plInterleaved, coRGB, 8, dfBinary}, {plPlanar, coRGB, 32, dfBinary}, {plInterleaved, coBGR, 32, dfBinary},
        {plPlanar, coBGR, 8, dfTextDecimal}, {plInterleaved, coRGB, 16, dfTextHex},
        {plInterleaved, coRGB, 32, dfTextDecimal}, {plPlanar, coRGB, 32, dfTextHex}}) {
    SCOPED_TRACE(std::to_string(planes) + " " + std::to_string(order) + " " + std::to_string(align) + " " +
                 std::to_string(format));
    TIOParamsVals params(nullptr);
    params.SetBMPRAW_Planes(planes);
    params.SetBMPRAW_ChannelOrder(order);
    params.SetBMPRAW_RowAlign(align);
    params.SetBMPRAW_DataFormat(format);
    TTestProgress prog;
    TMemoryStream m;
    const auto before = Pixels(pic.get());
    BMPRAWWriteStream(m, pic.get(), params, prog.Rec);
    ASSERT_FALSE(prog.Failed());
    EXPECT_EQ(Pixels(pic.get()), before);  // the picture itself is not turned around
    m.SetPosition(0);
    // Raw data carry no header, so the receiving bitmap must already have the right size and
    // format, and the reader needs the same layout parameters the writer had.
    TPxBitmap back(13, 7, px24RGB);
    BMPRAWReadStream(m, &back, params, prog.Rec);
    EXPECT_EQ(Pixels(&back), before);
  }
  // Text rows of grey and wide pictures whose data do not end on the alignment read back too.
  for (TPxPixelFormat f : {px8g, px16g, px48RGB})
    for (auto format : {dfTextDecimal, dfTextHex}) {
      SCOPED_TRACE(std::to_string(f) + " " + std::to_string(format));
      TPxBitmap src(13, 5, f);
      for (int32_t y = 0; y < 5; ++y) {
        uint8_t* row = src.ScanLine(y);
        // The pattern fills the row to its full length, padding included, so padding bytes
        // mistaken for samples would not pass as harmless zeros.
        for (int64_t i = 0; i < src.Rowlen(); ++i) row[i] = static_cast<uint8_t>(i * 7 + y * 31);
      }
      TIOParamsVals params(nullptr);
      params.SetBMPRAW_RowAlign(32);
      params.SetBMPRAW_DataFormat(format);
      TTestProgress prog;
      TMemoryStream m;
      BMPRAWWriteStream(m, &src, params, prog.Rec);
      ASSERT_FALSE(prog.Failed());
      m.SetPosition(0);
      TPxBitmap back(13, 5, f);
      BMPRAWReadStream(m, &back, params, prog.Rec);
      // Only the bytes that hold pixels are compared: 13, 26 and 78 for the three formats. At 32
      // bits these would be padded to 16, 28 and 80, and the padding need not survive.
      const int64_t bytes = (13 * (f == px8g ? 8 : f == px16g ? 16 : 48) + 7) / 8;
      for (int32_t y = 0; y < 5; ++y)
        EXPECT_EQ(0, std::memcmp(back.ScanLine(y), src.ScanLine(y), static_cast<size_t>(bytes))) << y;
    }
  // Text as a plain writer makes it, one number a line and no padding (padding means nothing
  // between numbers), reads into the samples it lists, at alignments that pad the binary rows of
  // these widths; old files with zero bytes after each row read alike; our writer writes the same
  // text, without a zero byte.
  struct TTextCase {
    // One layout of a text file. Align is in bits, and Format decides whether a number in the text
    // is one byte or one 16-bit sample.
    TPxPixelFormat Format;
    int32_t Width;
    TIOBMPRAWPlanes Planes;
    int32_t Align;
    TIOBMPRAWDataFormat Text;
  };
  // In each case the binary row falls short of its alignment: 13 bytes against 16 for a plane of
  // 13 pixels, 9 against 16 for three 24-bit pixels at 64 bits. A reader that skipped padding in
  // the text would lose numbers.
  for (const TTextCase& c : {TTextCase{px24RGB, 13, plPlanar, 32, dfTextDecimal}, {px24RGB, 13, plPlanar, 32, dfTextHex},
                             {px48RGB, 3, plPlanar, 32, dfTextDecimal}, {px24RGB, 3, plInterleaved, 64, dfTextDecimal},
                             {px16g, 5, plInterleaved, 64, dfTextHex}, {px1g, 13, plInterleaved, 32, dfTextDecimal},
                             {px8p, 13, plInterleaved, 32, dfTextHex}}) {
    for (bool zeros : {false, true}) {
      SCOPED_TRACE(std::to_string(c.Format) + " w " + std::to_string(c.Width) + " planes " + std::to_string(c.Planes) +
                   " align " + std::to_string(c.Align) + " text " + std::to_string(c.Text) + " zeros " + std::to_string(zeros));
      const int32_t h = 4;
      TPxBitmap want(c.Width, h, c.Format);
      const bool wide = c.Format == px16g || c.Format == px48RGB;
      const int32_t bits = PxPixelFormatBits(c.Format);
      const int32_t planes = c.Planes == plPlanar ? 3 : 1;
      // Numbers in one bitmap row, all channels together: 39 for 13 pixels of 24 bits, 9 for 3
      // pixels of 48 bits. A 1-bit row is written as packed bytes, so 13 pixels give 2.
      const int32_t perRow = c.Format == px1g ? (c.Width + 7) / 8 : c.Width * bits / (wide ? 16 : 8);
      // Wide values go past 255, for example 8 * 37 + 3 * 101 + 5 = 604, so both bytes of a 16-bit
      // sample are put to the test.
      auto value = [&](int32_t y, int32_t i) { return static_cast<uint32_t>((i * 37 + y * 101 + 5) % (wide ? 65536 : 256)); };
      std::string text;
      // The planes are the outer loop: all rows of one channel come before the next channel
      // starts. The expected bitmap is filled in the same pass, so text and pixels cannot drift
      // apart.
      for (int32_t p = 0; p < planes; ++p)
        for (int32_t y = 0; y < h; ++y) {
          uint8_t* row = want.ScanLine(y);
          for (int32_t k = 0; k < perRow / planes; ++k) {
            // A planar number lands in every third sample: number 2 of plane 1 belongs at 2 * 3 +
            // 1 = 7.
            const int32_t i = planes == 1 ? k : k * 3 + p;  // the sample's place in the row
            const uint32_t v = value(y, i);
            char b[16];
            // Hexadecimal numbers have four digits even for single bytes, so 5 is written as 0005;
            // decimal ones have no leading zeros. The writer's output is compared with this text
            // character by character.
            std::snprintf(b, sizeof b, c.Text == dfTextHex ? "%04X\n" : "%u\n", v);
            text += b;
            if (wide) {
              const uint16_t w16 = static_cast<uint16_t>(v);
              std::memcpy(row + 2 * i, &w16, 2);
            } else {
              row[i] = static_cast<uint8_t>(v);
            }
          }
          // Align counts bits, so 32 adds four zero bytes. In planar text they follow each row of
          // each plane.
          if (zeros) text.append(static_cast<size_t>(c.Align / 8), '\0');
        }
      TIOParamsVals params(nullptr);
      params.SetBMPRAW_Planes(c.Planes);
      // With this order the first plane, or the first number of a pixel, is the first sample in
      // the bitmap's memory, which is what the index i above assumes. Another order would swap red
      // and blue.
      params.SetBMPRAW_ChannelOrder(coBGR);
      params.SetBMPRAW_RowAlign(c.Align);
      params.SetBMPRAW_DataFormat(c.Text);
      TMemoryStream m;
      LoadBytes(m, std::vector<uint8_t>(text.begin(), text.end()));
      TPxBitmap back(c.Width, h, c.Format);
      TTestProgress prog;
      BMPRAWReadStream(m, &back, params, prog.Rec);
      // For the 1-bit picture this is 2 bytes, so the three unused bits of the second byte are
      // compared too and must come back as the text gave them.
      const size_t rowBytes = static_cast<size_t>((int64_t{c.Width} * bits + 7) / 8);
      for (int32_t y = 0; y < h; ++y) EXPECT_EQ(0, std::memcmp(back.ScanLine(y), want.ScanLine(y), rowBytes)) << "row " << y;
      // Text with zero bytes is only ever read. The writer makes none, so its output can equal the
      // text only in the other round.
      if (zeros) continue;
      TMemoryStream out;
      BMPRAWWriteStream(out, &want, params, prog.Rec);
      ASSERT_FALSE(prog.Failed());
      const auto written = StreamBytes(out);
      EXPECT_EQ(std::string(written.begin(), written.end()), text);
    }
  }
  // Rows of 12 bytes for 3 pixels aligned to 32 bits.
  TIOParamsVals p(nullptr);
  p.SetBMPRAW_RowAlign(32);
  TTestProgress prog;
  TMemoryStream m;
  auto small = Picture(3, 2);
  BMPRAWWriteStream(m, small.get(), p, prog.Rec);
  // Three pixels take 9 bytes, padded to 12, and there are two rows.
  EXPECT_EQ(m.Size(), 24);
  // Short writes abort; an alignment that is not whole bytes is refused.
  TLimitedStream cut(10);
  TTestProgress pc;
  BMPRAWWriteStream(cut, pic.get(), p, pc.Rec);
  EXPECT_TRUE(pc.Failed());
  // Changed only after the write to the limited stream, so that failure comes from the stream
  // while this one comes from the alignment: 3 bits are no whole number of bytes.
  p.SetBMPRAW_RowAlign(3);
  TTestProgress pa;
  BMPRAWWriteStream(m, pic.get(), p, pa.Rec);
  EXPECT_TRUE(pa.Failed());
  ASSERT_TRUE(ToolAvailable("convert")) << "ImageMagick is needed (scripts/install-deps.sh installs it)";
  const fs::path dir = TestFolder("raw");
  TIOParamsVals rgb(nullptr);
  TMemoryStream rm;
  // Fresh parameters give the default layout. ImageMagick's rgb format expects interleaved red,
  // green, blue without row padding, 13 * 7 * 3 = 273 bytes, and learns the size and depth from
  // the command line alone.
  BMPRAWWriteStream(rm, pic.get(), rgb, prog.Rec);
  SaveFile(rm, dir / "pic.rgb");
  int rc = 0;
  const std::string out = RunTool("convert -size 13x7 -depth 8 'rgb:" + (dir / "pic.rgb").string() + "' 'png:" +
                                      (dir / "pic.png").string() + "'",
                                  rc);
  ASSERT_EQ(rc, 0) << out;
  int32_t w = 0, h = 0;
  EXPECT_EQ(MaxDifference(Pixels(pic.get()), ReferencePixels(dir / "pic.png", w, h), false), 0);
}

TEST(MetafileSignatures, PlaceableAndPlainHeadersAndEmf) {
  // The placeable header takes 22 bytes, so the plain one starts there: type 1 at byte 22 and its
  // own length at byte 24, which is 9 words in a valid metafile. Changing that 9 to 10 below must
  // be enough for a refusal, even with the placeable key intact.
  std::vector<uint8_t> wmf(40, 0);
  wmf[0] = 0xD7, wmf[1] = 0xCD, wmf[2] = 0xC6, wmf[3] = 0x9A;
  wmf[22] = 1, wmf[24] = 9;
  TMemoryStream m;
  LoadBytes(m, wmf);
  EXPECT_TRUE(WMFTryStream(m));
  EXPECT_EQ(m.Position(), 0);
  wmf[24] = 10;
  LoadBytes(m, wmf);
  EXPECT_FALSE(WMFTryStream(m));
  std::vector<uint8_t> emf(120, 0);
  emf[0] = 1;
  // These four bytes spell " EMF", the signature at offset 40 of the header, whose record type 1
  // stands at byte 0.
  emf[40] = 0x20, emf[41] = 0x45, emf[42] = 0x4D, emf[43] = 0x46;
  LoadBytes(m, emf);
  EXPECT_TRUE(EMFTryStream(m));
  // Cutting the data to 100 bytes leaves record type and signature in place, so the refusal rests
  // on length alone.
  emf.resize(100);
  LoadBytes(m, emf);
  EXPECT_FALSE(EMFTryStream(m));
}

// ---------------------------------------------------------------- Targa

TEST(TgaWrite, EveryDepthReadsInPillowWithOurPixelsAndAlpha) {
  const fs::path dir = TestFolder("tga-write");
  auto few = FewColours(37, 19, false);
  auto alpha = FewColours(37, 19, true);
  auto bilevel = std::make_unique<TPxBitmap>(37, 19, px1g);
  for (int32_t y = 0; y < 19; ++y)
    for (int32_t x = 0; x < 37; ++x) bilevel->SetPixels_px1g(x, y, (x / 5 + y) % 2 == 0);
  struct TCase {
    const char* Name;
    TPxBitmap* Pic;
    int32_t Bps, Spp;
    bool Grey, Rle, WithMask;
    uint8_t Type, Depth;
  };
  // Type 1 is colour-mapped and 2 true colour, both unpacked; 9, 10 and 11 are run-length coded
  // colour-mapped, true colour and grey. The case with a mask asks for compression but is expected
  // as type 2, unpacked, at 32 bits.
  const TCase cases[] = {
      // Black and white and 16 colours in the 8-bit layout.
      {"1bit", bilevel.get(), 1, 1, false, true, false, 9, 8},   {"4bit", few.get(), 4, 1, false, true, false, 9, 8},
      {"8bit", few.get(), 8, 1, false, true, false, 9, 8},       {"8raw", few.get(), 8, 1, false, false, false, 1, 8},
      {"grey", few.get(), 8, 1, true, true, false, 11, 8},       {"24rle", few.get(), 8, 3, false, true, false, 10, 24},
      {"24raw", few.get(), 8, 3, false, false, false, 2, 24},    {"32", alpha.get(), 8, 3, false, true, true, 2, 32},
  };
  std::vector<fs::path> files;
  for (const TCase& c : cases) {
    TIOParamsVals params(nullptr);
    params.SetDefaultParams();
    params.SetBitsPerSample(c.Bps);
    params.SetSamplesPerPixel(c.Spp);
    params.SetTGA_GrayLevel(c.Grey);
    params.SetTGA_Compressed(c.Rle);
    // Author and descriptor are longer than their fields, so the checks below can tell whether the
    // writer cuts them: 50 characters for a field of 40, and 300 for one of 254.
    params.SetTGA_Author(std::string(50, 'a'));
    params.SetTGA_Descriptor(std::string(300, 'd'));
    std::unique_ptr<TPxMask> mask;
    if (c.WithMask) {
      mask = std::make_unique<TPxMask>();
      // The writer takes transparency from the mask it is handed, so the picture's alpha has to be
      // copied over first.
      c.Pic->AlphaChannel()->CopyToTPxMask(mask.get());
    }
    TTestProgress prog;
    TMemoryStream m;
    TGAWriteStream(m, c.Pic, params, prog.Rec, mask.get());
    ASSERT_FALSE(prog.Failed()) << c.Name;
    const auto b = StreamBytes(m);
    EXPECT_EQ(b[0], 255) << c.Name;  // the ID field cut to 254 characters and its zero byte
    EXPECT_EQ(b[2], c.Type) << c.Name;
    EXPECT_EQ(b[16], c.Depth) << c.Name;
    // Extension area: author cut to 40, gamma 22000 over 10000, aspect 10000 over 10000.
    const size_t ext = PxGetLE32Test(&b[b.size() - 26]);
    EXPECT_EQ(b[ext + 2 + 40], 0);
    EXPECT_EQ(b[ext + 2 + 39], 'a');
    EXPECT_EQ(b[ext + 478] | (b[ext + 479] << 8), 22000);
    EXPECT_EQ(b[ext + 480] | (b[ext + 481] << 8), 10000);
    EXPECT_EQ(b[ext + 474] | (b[ext + 475] << 8), 10000);
    files.push_back(dir / (std::string(c.Name) + ".tga"));
    SaveFile(m, files.back());
    // Our own reader: the picture, exactly, for every lossless depth.
    TPxBitmap back;
    TIOParamsVals rp(nullptr);
    std::unique_ptr<TPxMask> rmask;
    const auto got = Decoded(files.back(), back, rmask, rp, 3);
    EXPECT_EQ(rp.TGA_Author(), std::string(40, 'a'));
    EXPECT_DOUBLE_EQ(rp.TGA_Gamma(), 2.2);
    // Turning colours to grey loses information, so that file cannot match its source picture. Its
    // author and gamma have been checked all the same, and Pillow checks its pixels below.
    if (!c.Grey) {
      EXPECT_EQ(MaxDifference(got, Pixels(c.Pic), c.WithMask), 0) << c.Name;
    }
  }
  ASSERT_TRUE(PilAvailable()) << "python3-pil is needed (scripts/install-deps.sh installs it)";
  // Pillow is run once for all files, after the loop has written the last of them, and the results
  // are then fetched by file name.
  PilDump(files, dir);
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.filename().string());
    int32_t w = 0, h = 0;
    const auto ref = PilPixels(dir, f.filename().string(), w, h);
    // Pillow has no reader of 4-bit colour-mapped Targa files.
    if (f.filename() == "4bit.tga" && ref.empty()) continue;
    ASSERT_FALSE(ref.empty());
    TPxBitmap back;
    TIOParamsVals rp(nullptr);
    std::unique_ptr<TPxMask> rmask;
    const auto got = Decoded(f, back, rmask, rp, 3);
    EXPECT_EQ(PilDifference(got, ref, PilHasAlpha(dir, f.filename().string())), 0);
  }
}

TEST(IconRead, PngEntriesAtAnyIndexAndSizesFromTheBitmapHeader) {
  ASSERT_TRUE(ToolAvailable("icotool")) << "icoutils is needed (scripts/install-deps.sh installs it)";
  const fs::path dir = TestFolder("ico-entries");
  // Four pictures of their own colours; icotool stores the last two as PNG entries.
  const int32_t sizes[4] = {16, 24, 32, 48};
  std::vector<QImage> pics;
  std::string args;
  for (int i = 0; i < 4; ++i) {
    // Red and green give the position and blue the picture: 0, 40, 80 or 120. An entry read under
    // the wrong index would show in its blue level as well as its size. The largest level, 47 * 5
    // = 235, does not wrap.
    QImage img(sizes[i], sizes[i], QImage::Format_ARGB32);
    for (int y = 0; y < sizes[i]; ++y)
      for (int x = 0; x < sizes[i]; ++x) img.setPixel(x, y, qRgba(x * 5, y * 5, 40 * i, 255));
    const fs::path png = dir / ("p" + std::to_string(i) + ".png");
    ASSERT_TRUE(img.save(QString::fromStdString(png.string())));
    pics.push_back(img);
    args += (i >= 2 ? " -r '" : " '") + png.string() + "'";
  }
  int rc = 0;
  const std::string out = RunTool("icotool -c -o '" + (dir / "four.ico").string() + "'" + args, rc);
  ASSERT_EQ(rc, 0) << out;
  auto bytes = ReadFileBytes(dir / "four.ico");
  // Decodes one entry and compares it pixel by pixel with the image it was made from. A failed
  // ASSERT leaves only this lambda, so the remaining entries are still checked.
  auto check = [&](const std::vector<uint8_t>& File, int Index) {
    TMemoryStream m;
    LoadBytes(m, File);
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    p.SetImageIndex(Index);
    std::unique_ptr<TPxMask> mask;
    TTestProgress prog;
    ICOReadStream(m, &b, p, false, prog.Rec, mask, false);
    ASSERT_FALSE(prog.Failed()) << Index;
    EXPECT_EQ(p.ImageCount(), 4);
    ASSERT_EQ(b.Width(), sizes[Index]) << Index;
    ASSERT_EQ(b.Height(), sizes[Index]) << Index;
    for (int y = 0; y < sizes[Index]; ++y)
      for (int x = 0; x < sizes[Index]; ++x) {
        const TRGB c = b.GetPixels(x, y);
        const QRgb q = pics[static_cast<size_t>(Index)].pixel(x, y);
        ASSERT_EQ((std::array<int, 3>{c.r, c.g, c.b}), (std::array<int, 3>{qRed(q), qGreen(q), qBlue(q)})) << Index;
      }
  };
  for (int i = 0; i < 4; ++i) check(bytes, i);
  // The directory claims twice the height of the second entry (as some writers store it); the
  // bitmap header, whose height counts the AND mask, tells the real one.
  bytes[6 + 16 + 1] = static_cast<uint8_t>(2 * sizes[1]);
  // The directory now claims 48 rows for this entry, and the bitmap header also counts 48, 24 of
  // picture and 24 of mask. The picture must still come out 24 high.
  check(bytes, 1);
}

// Pillow writes 1-bit run-length Targa files with rows of one-byte units as many as the picture
// is wide, the packed bits first (neither Pillow itself nor ImageMagick reads them back): they
// read as the picture Pillow was given.
TEST(TgaRead, PillowsOneBitRunLengthFilesHoldThePicturePillowWasGiven) {
  ASSERT_TRUE(PilAvailable()) << "python3-pil is needed (scripts/install-deps.sh installs it)";
  const fs::path dir = TestFolder("tga-1bit-rle");
  // Bottom-up and top-down files of widths below, at and above a byte.
  int rc = 0;
  // The script stands in double quotes for the shell, so its Python strings use single quotes.
  // Orientation -1 stores the bottom row first and 1 the top row first; width and orientation form
  // the names read below.
  const std::string out = RunTool(
      "/usr/bin/python3 -c \"\nfrom PIL import Image\n"
      "for w, h, o in ((13, 5, 'bl'), (8, 3, 'tl'), (21, 4, 'tl')):\n"
      "  im = Image.new('1', (w, h), 0)\n"
      "  for y in range(h):\n"
      "    for x in range(w):\n"
      "      im.putpixel((x, y), 1 if (x * 3 + y * 5) % 7 < 3 else 0)\n"
      "  im.save('" + dir.string() + "/%d-%s.tga' % (w, o), compression='tga_rle', orientation=(-1 if o == 'bl' else 1))\n\"",
      rc);
  ASSERT_EQ(rc, 0) << out;
  for (const char* name : {"13-bl.tga", "8-tl.tga", "21-tl.tga"}) {
    SCOPED_TRACE(name);
    const auto bytes = ReadFileBytes(dir / name);
    // A Targa header has 18 bytes, so this makes the fixed offsets up to 16 here and the sizes at
    // 12 and 14 readable.
    ASSERT_GT(bytes.size(), 18u);
    ASSERT_EQ(bytes[2], 11);  // run-length grey
    ASSERT_EQ(bytes[16], 1);  // one bit
    TPxBitmap back;
    TIOParamsVals rp(nullptr);
    std::unique_ptr<TPxMask> mask;
    const auto got = Decoded(dir / name, back, mask, rp, 3);
    const int32_t w = PxGetLE16Test(bytes.data() + 12), h = PxGetLE16Test(bytes.data() + 14);
    ASSERT_EQ(back.Width(), w);
    ASSERT_EQ(back.Height(), h);
    // The formula is the one in the script, with row 0 at the top for either orientation, so the
    // bottom-up file must have been turned over. Pixel (1, 1) gives 8 % 7 = 1 and is white; (1, 0)
    // gives 3 and is black. Alpha is masked off.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        EXPECT_EQ(got[static_cast<size_t>(y * w + x)] & 0xFFFFFF, (x * 3 + y * 5) % 7 < 3 ? 0xFFFFFFu : 0u) << x << "," << y;
  }
}

// 16-bit Targa colours (pixels of true-colour files and entries of colour maps) are 5-5-5: each
// level v shows as v x 255 / 31 rounded, so 31 is white, as Pillow and ImageMagick show it. The
// top bit of a pixel is its alpha when the descriptor gives the pixels attribute bits (one, or
// more than a 16-bit pixel holds: ImageMagick reads both so), never when it gives none.
TEST(TgaRead, FiveBitLevelsReachWhiteAndTheTopBitIsAlphaWhereTheHeaderSaysSo) {
  const auto level = [](int V) { return static_cast<uint32_t>(std::lround(V * 255 / 31.0)); };
  // Both ends of the range and one level rounded each way: 21 becomes 172.7 and so 173, while 10
  // becomes 82.3 and so 82. A reader that cuts would give 172 for 21.
  const int kLevels[4] = {31, 0, 21, 10};
  for (bool mapped : {false, true})
    for (int attribute : {0, 1, 8}) {
      SCOPED_TRACE(std::string(mapped ? "colour map" : "pixels") + ", attribute bits " + std::to_string(attribute));
      // The 18-byte header of a picture four pixels wide and one high. A mapped file has a colour
      // map of four 16-bit entries and 8-bit pixels. In the last byte 0x20 means top row first,
      // and the low bits hold the attribute count, which is left at 0 for mapped files.
      std::vector<uint8_t> f = {0, static_cast<uint8_t>(mapped), static_cast<uint8_t>(mapped ? 1 : 2), 0, 0,
                                static_cast<uint8_t>(mapped ? 4 : 0), 0, static_cast<uint8_t>(mapped ? 16 : 0),
                                0, 0, 0, 0, 4, 0, 1, 0, static_cast<uint8_t>(mapped ? 8 : 16),
                                static_cast<uint8_t>(0x20 | (mapped ? 0 : attribute))};
      std::vector<uint32_t> expected;
      for (int k = 0; k < 4; ++k) {
        // Red, green, blue at different levels; the top bit set on every other colour.
        const int r = kLevels[k], g = kLevels[(k + 1) % 4], b = kLevels[(k + 2) % 4];
        // For k = 0 the levels are 31, 0 and 21, giving 0x7C15 with the top bit clear. The same
        // 16-bit value serves as a pixel or as a colour map entry, and its low byte goes first.
        const uint32_t v = (k % 2 ? 0x8000u : 0u) | static_cast<uint32_t>(r << 10 | g << 5 | b);
        f.push_back(static_cast<uint8_t>(v));
        f.push_back(static_cast<uint8_t>(v >> 8));
        // Only even k have the top bit clear, so only they become transparent, and only in
        // true-colour files that declare attribute bits. Everywhere else the bit is ignored and
        // the colour is opaque.
        const uint32_t a = !mapped && attribute > 0 && k % 2 == 0 ? 0 : 255;
        expected.push_back(a << 24 | level(r) << 16 | level(g) << 8 | level(b));
      }
      // The colours pushed above were the map, so the four pixels follow as indexes into it, in
      // order. Both kinds of file then show the same colours.
      if (mapped) f.insert(f.end(), {0, 1, 2, 3});
      TMemoryStream m;
      LoadBytes(m, f);
      TPxBitmap b;
      TIOParamsVals params(nullptr);
      TTestProgress prog;
      std::unique_ptr<TPxMask> mask;
      TGAReadStream(m, &b, params, prog.Rec, false, mask, false);
      ASSERT_FALSE(prog.Failed());
      EXPECT_EQ(mask != nullptr, !mapped && attribute > 0);
      const auto got = Pixels(&b, mask.get());
      for (size_t k = 0; k < 4; ++k) EXPECT_EQ(got[k], expected[k]) << k << std::hex << ": " << got[k];
    }
}

TEST(IconWrite, SeveralPicturesEachAtItsOwnSizeAndDepth) {
  auto a = FewColours(16, 16, false);
  auto b = FewColours(32, 24, true);
  TIOParamsVals pa(nullptr), pb(nullptr);
  // An entry's depth is bits per sample times samples per pixel, 8 * 3 = 24 here and 8 * 4 = 32
  // for the second picture.
  pa.SetBitsPerSample(8);
  pa.SetSamplesPerPixel(3);  // 24 bits
  pb.SetBitsPerSample(8);
  pb.SetSamplesPerPixel(4);  // 32 bits
  TTestProgress prog;
  TMemoryStream m;
  // Each picture travels with a pointer to its own parameters, so pictures and parameters must
  // stay alive through the call. Sizes come from the pictures themselves, one of them not square.
  ICOWriteStreamMulti(m, {TPxIconPicture{a.get(), &pa}, TPxIconPicture{b.get(), &pb}}, prog.Rec);
  ASSERT_FALSE(prog.Failed());
  for (int32_t i = 0; i < 2; ++i) {
    TPxBitmap back;
    TIOParamsVals rp(nullptr);
    rp.SetImageIndex(i);
    std::unique_ptr<TPxMask> mask;
    m.SetPosition(0);
    ICOReadStream(m, &back, rp, false, prog.Rec, mask, false);
    TPxBitmap* src = i == 0 ? a.get() : b.get();
    EXPECT_EQ(rp.ICO_BitCount[i], i == 0 ? 24 : 32);
    // Nothing was resized or reduced in colour, so the match must be exact. Alpha is compared only
    // for the second picture, the one that was given an alpha channel.
    EXPECT_EQ(MaxDifference(Pixels(&back, mask.get()), Pixels(src), i == 1), 0) << i;
  }
}

TEST(IconLoad, QtIconsBecomePicturesWithAlpha) {
  QImage img(24, 24, QImage::Format_ARGB32);
  img.fill(qRgba(10, 200, 30, 255));
  // Clearing an 8 x 8 corner leaves both fully transparent and fully opaque pixels to look for
  // after the conversion.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) img.setPixel(x, y, qRgba(0, 0, 0, 0));
  TPxBitmap b;
  // QPixmap works only while a QGuiApplication exists, so this test depends on the test program
  // having made one.
  ASSERT_TRUE(ICOLoadFileIcon(QIcon(QPixmap::fromImage(img)), &b));
  ASSERT_EQ(b.Width(), 24);
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.GetAlpha(0, 0), 0);
  EXPECT_EQ(b.GetAlpha(20, 20), 255);
  EXPECT_EQ(b.GetPixels(20, 20).g, 200);
  // An empty icon has no picture to convert and must be reported as such. The bitmap still holds
  // the first icon at this point, so the return value is what tells the two outcomes apart.
  EXPECT_FALSE(ICOLoadFileIcon(QIcon(), &b));
}
