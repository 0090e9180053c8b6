// PCX and DCX: the public test files decode to Pillow's pixels; every run-length coded PCX we write
// reads back in Pillow and netpbm's pcxtoppm to the same pixels, uncompressed ones (which neither
// reads) in ImageMagick; a DCX we write has its pages in Pillow; the
// run-length coder's corner cases and the refusals of damaged headers.
#include <gtest/gtest.h>

#include "CodecTestSupport.h"
#include "TestData.h"
#include "imaging/codecs/CodecRoutes.h"
#include "imaging/codecs/CodecCommon.h"
#include "imaging/codecs/PcxFilter.h"
#include "imaging/core/PxSettings.h"

namespace fs = std::filesystem;

namespace {

bool HavePIL() { return std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0; }

// Pillow's RGB pixels of page Page of a file, as 0xFFRRGGBB; empty when Pillow refuses it.
std::vector<uint32_t> PillowPixels(const fs::path& File, int32_t Page, int32_t& W, int32_t& H) {
  const fs::path out = fs::path(File.string() + ".pil.rgb");
  int rc = 0;
  const std::string res = RunTool("/usr/bin/python3 -c \"import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                                  "im.seek(int(sys.argv[3])); im = im.convert('RGB')\n"
                                  "open(sys.argv[2], 'wb').write(im.tobytes())\nprint(im.size[0], im.size[1])\" '" +
                                      File.string() + "' '" + out.string() + "' " + std::to_string(Page) + " 2>/dev/null",
                                  rc);
  std::vector<uint32_t> px;
  W = H = 0;
  if (rc != 0 || std::sscanf(res.c_str(), "%d %d", &W, &H) != 2) return px;
  const auto bytes = ReadFileBytes(out);
  for (size_t i = 0; i + 2 < bytes.size(); i += 3) px.push_back(0xFF000000u | bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2]);
  return px;
}

// pcxtoppm's pixels (P6 with a maximum of 255).
std::vector<uint32_t> NetpbmPixels(const fs::path& File, int32_t& W, int32_t& H) {
  const fs::path out = fs::path(File.string() + ".ppm");
  int rc = 0;
  RunTool("pcxtoppm '" + File.string() + "' > '" + out.string() + "' 2>/dev/null", rc);
  std::vector<uint32_t> px;
  W = H = 0;
  if (rc != 0) return px;
  const auto b = ReadFileBytes(out);
  std::string head(b.begin(), b.begin() + std::min<size_t>(b.size(), 64));
  int maxv = 0, used = 0;
  if (std::sscanf(head.c_str(), "P6 %d %d %d%n", &W, &H, &maxv, &used) != 3 || maxv != 255) return px;
  for (size_t i = static_cast<size_t>(used) + 1; i + 2 < b.size(); i += 3) px.push_back(0xFF000000u | b[i] << 16 | b[i + 1] << 8 | b[i + 2]);
  return px;
}

// ImageMagick's pixels; it reads uncompressed PCX, which Pillow and pcxtoppm do not.
std::vector<uint32_t> MagickPixels(const fs::path& File, int32_t W, int32_t H) {
  const fs::path out = fs::path(File.string() + ".im.rgb");
  int rc = 0;
  RunTool("convert '" + File.string() + "' -depth 8 'rgb:" + out.string() + "' 2>/dev/null", rc);
  std::vector<uint32_t> px;
  const auto b = ReadFileBytes(out);
  if (rc != 0 || b.size() != static_cast<size_t>(W) * H * 3) return px;
  for (size_t i = 0; i + 2 < b.size(); i += 3) px.push_back(0xFF000000u | b[i] << 16 | b[i + 1] << 8 | b[i + 2]);
  return px;
}

std::vector<uint32_t> Opaque(TPxBitmap* B) {
  auto p = Pixels(B);
  for (auto& v : p) v |= 0xFF000000u;
  return p;
}

bool ReadPCXBytes(const std::vector<uint8_t>& Bytes, TPxBitmap& B, TIOParamsVals& P) {
  TMemoryStream m;
  LoadBytes(m, Bytes);
  TTestProgress prog;
  PCXReadStream(m, &B, P, m.Size(), prog.Rec, false);
  return !prog.Failed() && !B.IsEmpty();
}

// A 128-byte header of one plane of Bits bits, run-length coded.
std::vector<uint8_t> Header(int32_t W, int32_t H, int32_t Bits, int32_t Planes, int32_t Bpl) {
  std::vector<uint8_t> h(128, 0);
  h[0] = 10, h[1] = 5, h[2] = 1, h[3] = static_cast<uint8_t>(Bits);
  h[8] = static_cast<uint8_t>(W - 1), h[10] = static_cast<uint8_t>(H - 1);
  h[12] = 72, h[14] = 72;
  h[65] = static_cast<uint8_t>(Planes);
  h[66] = static_cast<uint8_t>(Bpl);
  return h;
}

}  // namespace

TEST(PCXCorpus, PillowFilesLoadOrAreRefusedAndMatchPillow) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  const bool pil = HavePIL();
  const fs::path dir = TestFolder("pcx-corpus");
  int32_t loaded = 0, compared = 0;
  for (const auto& e : fs::directory_iterator(TestDataPath("pillow"))) {
    const std::string ext = e.path().extension().string();
    if (ext != ".pcx" && ext != ".dcx") continue;
    SCOPED_TRACE(e.path().filename().string());
    const fs::path copy = dir / e.path().filename();
    fs::copy_file(e.path(), copy);
    TMemoryStream m;
    LoadBytes(m, ReadFileBytes(copy));
    const int32_t pages = ext == ".dcx" ? DCXGetImageCount(m) : 1;
    for (int32_t page = 0; page < std::max(pages, 1); ++page) {
      TPxBitmap b;
      TIOParamsVals params(nullptr);
      TTestProgress prog;
      m.SetPosition(0);
      if (ext == ".dcx") {
        params.SetDCX_ImageIndex(page);
        DCXReadStream(m, &b, params, prog.Rec, false);
      } else {
        PCXReadStream(m, &b, params, m.Size(), prog.Rec, false);
      }
      if (prog.Failed() || b.IsEmpty()) continue;
      ++loaded;
      if (!pil) continue;
      int32_t w = 0, h = 0;
      auto ref = PillowPixels(copy, page, w, h);
      if (ref.empty()) continue;
      // Pillow unpacks plane lines without their padding when the line length is a multiple
      // of the width (p_4_planes.pcx); where pcxtoppm reads the file and disagrees, it decides.
      int32_t nw = 0, nh = 0;
      const auto net = ext == ".pcx" ? NetpbmPixels(copy, nw, nh) : std::vector<uint32_t>();
      if (!net.empty() && net != ref) ref = net;
      ++compared;
      EXPECT_EQ(w, b.Width());
      EXPECT_EQ(h, b.Height());
      EXPECT_EQ(MaxDifference(Opaque(&b), ref, false), 0);
    }
  }
  EXPECT_GE(loaded, 3);
  if (pil) {
    EXPECT_GE(compared, 3);
  }
}

TEST(PCXCorpus, BrokenFileIsRefusedOrPartial) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  const auto bytes = ReadFileBytes(TestDataPath("pillow/01r_00.pcx"));
  // Every prefix of the broken file loads or is refused; none over-reads (the sanitizers watch).
  for (size_t cut : {bytes.size(), bytes.size() / 2, size_t{130}, size_t{127}, size_t{0}}) {
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    ReadPCXBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), b, p);
  }
}

TEST(PCX, WrittenPicturesReadBackInPillowAndNetpbm) {
  const fs::path dir = TestFolder("pcx-write");
  const bool pil = HavePIL(), netpbm = ToolAvailable("pcxtoppm");
  // Twelve colours fit every palette depth, so 4 and 8 bits are exact too.
  auto colours = MakePicture(37, 11, px24RGB, [](int32_t x, int32_t y) {
    const int32_t i = (x / 3 + y * 5) % 12;
    return TRGB{static_cast<uint8_t>(i * 20), static_cast<uint8_t>(255 - i * 17), static_cast<uint8_t>((i * 73) & 255)};
  });
  auto twoColours = MakePicture(37, 11, px24RGB, [](int32_t x, int32_t y) {
    return ((x * 7 + y * 3) % 5 < 2) ? TRGB{10, 200, 30} : TRGB{240, 240, 250};
  });
  struct TCase {
    int32_t Bits, Samples;
    TPxBitmap* Source;
  } cases[] = {{1, 1, twoColours.get()}, {4, 1, colours.get()}, {8, 1, colours.get()}, {8, 3, colours.get()}};
  for (const TCase& c : cases) {
    for (const TIOPCXCompression comp : {ioPCX_RLE, ioPCX_UNCOMPRESSED}) {
      SCOPED_TRACE(std::to_string(c.Bits * c.Samples) + " bits, compression " + std::to_string(comp));
      TIOParamsVals p(nullptr);
      p.SetBitsPerSample(c.Bits);
      p.SetSamplesPerPixel(c.Samples);
      p.SetPCX_Compression(comp);
      p.SetDpiX(150);
      p.SetDpiY(75);
      TMemoryStream m;
      TTestProgress prog;
      PCXWriteStream(m, c.Source, p, prog.Rec);
      ASSERT_FALSE(prog.Failed());
      const auto bytes = StreamBytes(m);
      TPxBitmap back;
      TIOParamsVals rp(nullptr);
      ASSERT_TRUE(ReadPCXBytes(bytes, back, rp));
      EXPECT_EQ(rp.DpiX(), 150);
      EXPECT_EQ(rp.DpiY(), 75);
      const auto source = Opaque(c.Source);
      // A 1-bit picture reads back black and white (the two colours stay in the header's
      // table, which pcxtoppm applies).
      std::vector<uint32_t> blackWhite = source;
      for (auto& v : blackWhite) v = (v & 0xFFFFFF) == 0x1EC80A ? 0xFF000000u : 0xFFFFFFFFu;
      EXPECT_EQ(MaxDifference(Opaque(&back), c.Bits == 1 ? blackWhite : source, false), 0);
      const fs::path file = dir / ("w" + std::to_string(c.Bits * c.Samples) + "_" + std::to_string(comp) + ".pcx");
      WriteFileBytes(file, bytes);
      int32_t w = 0, h = 0;
      if (comp == ioPCX_RLE) {
        if (pil) {
          EXPECT_EQ(MaxDifference(PillowPixels(file, 0, w, h), c.Bits == 1 ? blackWhite : source, false), 0);
        }
        if (netpbm) {
          EXPECT_EQ(MaxDifference(NetpbmPixels(file, w, h), source, false), 0);
        }
      } else if (ToolAvailable("convert") && c.Bits != 1) {  // ImageMagick's 1-bit colours follow rules of its own
        EXPECT_EQ(MaxDifference(MagickPixels(file, c.Source->Width(), c.Source->Height()), source, false), 0);
      }
    }
  }
  // A px1g picture is written as it stands, white where a bit is set.
  TPxBitmap one(10, 3, px1g);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 10; ++x) one.SetPixels_px1g(x, y, (x + y) % 3 == 0);
  TIOParamsVals p(nullptr);
  p.SetBitsPerSample(1);
  p.SetSamplesPerPixel(1);
  TMemoryStream m;
  TTestProgress prog;
  PCXWriteStream(m, &one, p, prog.Rec);
  const auto bytes = StreamBytes(m);
  EXPECT_EQ(bytes[66], 2);  // 10 pixels: 2 bytes per line, no pad byte
  TPxBitmap back;
  TIOParamsVals rp(nullptr);
  ASSERT_TRUE(ReadPCXBytes(bytes, back, rp));
  EXPECT_EQ(back.PixelFormat(), px1g);
  EXPECT_EQ(Pixels(&back), Pixels(&one));
}

TEST(PCX, RunLengthCornerCases) {
  // A run that crosses the end of the first plane line continues on the next line.
  auto h = Header(4, 2, 8, 1, 4);
  std::vector<uint8_t> f = h;
  for (uint8_t b : {uint8_t{1}, uint8_t{2}, uint8_t{192 | 5}, uint8_t{7}, uint8_t{9}}) f.push_back(b);
  f.push_back(12);
  for (int32_t i = 0; i < 256; ++i) f.insert(f.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
  TPxBitmap b;
  TIOParamsVals p(nullptr);
  ASSERT_TRUE(ReadPCXBytes(f, b, p));
  const uint8_t want[8] = {1, 2, 7, 7, 7, 7, 7, 9};
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(b.GetPixels(i % 4, i / 4).r, want[i]) << i;

  // A single byte of 200 gets a run header of one; 3 data bytes get one pad byte after coding.
  TPxBitmap g(3, 1, px24RGB);
  for (int32_t x = 0; x < 3; ++x) g.SetPixels(x, 0, TRGB{200, 100, static_cast<uint8_t>(x == 1 ? 200 : 5)});
  TIOParamsVals wp(nullptr);
  wp.SetBitsPerSample(8);
  wp.SetSamplesPerPixel(3);
  TMemoryStream m;
  TTestProgress prog;
  PCXWriteStream(m, &g, wp, prog.Rec);
  const auto bytes = StreamBytes(m);
  ASSERT_EQ(bytes[66], 4);  // 3 pixels: 4 bytes per line
  // red plane: 5, 200, 5 -> 5, 193 200, 5, pad 0
  const std::vector<uint8_t> red(bytes.begin() + 128, bytes.begin() + 133);
  EXPECT_EQ(red, (std::vector<uint8_t>{5, 193, 200, 5, 0}));
}

TEST(PCX, HeaderRulesAndRefusals) {
  // Resolution 0 in one direction gives the default resolution in both.
  auto h = Header(2, 1, 8, 3, 2);
  h[14] = 0;
  std::vector<uint8_t> f = h;
  f.insert(f.end(), {1, 2, 3, 4, 5, 6});
  TPxBitmap b;
  TIOParamsVals p(nullptr);
  ASSERT_TRUE(ReadPCXBytes(f, b, p));
  EXPECT_EQ(p.DpiX(), PxGetGlobalSettings()->DefaultDPIX());
  EXPECT_EQ(p.DpiY(), PxGetGlobalSettings()->DefaultDPIY());

  struct TBad {
    const char* Why;
    std::vector<uint8_t> Bytes;
  };
  auto patched = [&](int32_t Off, uint8_t V) {
    auto c = f;
    c[Off] = V;
    return c;
  };
  const TBad bad[] = {
      {"not PCX", patched(0, 11)},
      {"more than 8 bits", patched(3, 9)},
      {"unknown encoding", patched(2, 2)},
      {"2 bits, 2 planes", [&] { auto c = Header(4, 1, 2, 2, 2); c.insert(c.end(), 8, 0); return c; }()},
      {"lines shorter than the width", patched(66, 1)},
      {"header only, cut", std::vector<uint8_t>(f.begin(), f.begin() + 100)},
  };
  for (const TBad& t : bad) {
    SCOPED_TRACE(t.Why);
    TPxBitmap x;
    TIOParamsVals xp(nullptr);
    EXPECT_FALSE(ReadPCXBytes(t.Bytes, x, xp));
  }
  // The 256-colour table of a picture shorter than header + table is not read from inside the
  // header: the picture decodes through the grey ramp.
  auto small = Header(2, 1, 8, 1, 2);
  small.insert(small.end(), {40, 80});
  TPxBitmap s;
  TIOParamsVals sp(nullptr);
  ASSERT_TRUE(ReadPCXBytes(small, s, sp));
  EXPECT_EQ(s.GetPixels(1, 0).g, 80);
}

TEST(DCX, WriteIntoEmptyAndExistingStreams) {
  auto red = MakePicture(5, 4, px24RGB, [](int32_t x, int32_t) { return TRGB{0, 0, static_cast<uint8_t>(50 * x)}; });
  auto blue = MakePicture(4, 6, px24RGB, [](int32_t, int32_t y) { return TRGB{static_cast<uint8_t>(40 * y), 0, 0}; });
  TMemoryStream m;
  TIOParamsVals p(nullptr);
  p.SetBitsPerSample(8);
  p.SetSamplesPerPixel(3);
  p.SetDCX_ImageIndex(0);
  TTestProgress prog;
  DCXWriteStream(m, red.get(), p, prog.Rec);
  ASSERT_FALSE(prog.Failed());
  auto bytes = StreamBytes(m);
  // The magic, a two-entry table (the page at 12, then 0) and the page.
  ASSERT_GT(bytes.size(), 12u + 128u);
  EXPECT_EQ(PxGetLE32(bytes.data()), 0x3ADE68B1u);
  EXPECT_EQ(PxGetLE32(bytes.data() + 4), 12u);
  EXPECT_EQ(PxGetLE32(bytes.data() + 8), 0u);
  EXPECT_EQ(bytes[12], 10);
  m.SetPosition(0);
  EXPECT_TRUE(DCXTryStream(m));
  EXPECT_EQ(m.Position(), 0);

  // Page 0 again: the new picture goes before the old one.
  DCXWriteStream(m, blue.get(), p, prog.Rec);
  ASSERT_FALSE(prog.Failed());
  m.SetPosition(0);
  EXPECT_EQ(DCXGetImageCount(m), 2);
  for (int32_t page = 0; page < 2; ++page) {
    TPxBitmap b;
    TIOParamsVals rp(nullptr);
    rp.SetDCX_ImageIndex(page);
    m.SetPosition(0);
    DCXReadStream(m, &b, rp, prog.Rec, false);
    ASSERT_FALSE(prog.Failed());
    EXPECT_EQ(rp.ImageCount(), 2);
    EXPECT_EQ(Pixels(&b), Pixels(page == 0 ? blue.get() : red.get()));
  }
  // A page beyond the last is clamped to the last.
  {
    TPxBitmap b;
    TIOParamsVals rp(nullptr);
    rp.SetDCX_ImageIndex(9);
    m.SetPosition(0);
    DCXReadStream(m, &b, rp, prog.Rec, false);
    EXPECT_EQ(rp.DCX_ImageIndex(), 1);
    EXPECT_EQ(b.Width(), 5);
  }
  if (HavePIL()) {
    const fs::path file = TestFolder("dcx") / "two.dcx";
    WriteFileBytes(file, StreamBytes(m));
    int32_t w = 0, h = 0;
    EXPECT_EQ(MaxDifference(PillowPixels(file, 0, w, h), Opaque(blue.get()), false), 0);
    EXPECT_EQ(MaxDifference(PillowPixels(file, 1, w, h), Opaque(red.get()), false), 0);
  }
  // A stream that is not DCX is refused and left alone.
  TMemoryStream other;
  LoadBytes(other, {1, 2, 3, 4, 5, 6, 7, 8});
  TTestProgress p2;
  DCXWriteStream(other, red.get(), p, p2.Rec);
  EXPECT_TRUE(p2.Failed());
  EXPECT_EQ(other.Size(), 8);
}

TEST(DCX, PageLengthsFollowTheNearestLargerOffset) {
  auto a = MakePicture(2, 2, px24RGB, [](int32_t, int32_t) { return TRGB{1, 2, 3}; });
  auto b = MakePicture(3, 1, px24RGB, [](int32_t, int32_t) { return TRGB{9, 8, 7}; });
  TIOParamsVals p(nullptr);
  p.SetBitsPerSample(8);
  p.SetSamplesPerPixel(3);
  TMemoryStream pa, pb;
  TTestProgress prog;
  PCXWriteStream(pa, a.get(), p, prog.Rec);
  PCXWriteStream(pb, b.get(), p, prog.Rec);
  // Table lists the later page first.
  std::vector<uint8_t> f(16, 0);
  const auto ba = StreamBytes(pa), bb = StreamBytes(pb);
  PxPutLE32(f.data(), 0x3ADE68B1u);
  PxPutLE32(f.data() + 4, static_cast<uint32_t>(16 + ba.size()));
  PxPutLE32(f.data() + 8, 16);
  f.insert(f.end(), ba.begin(), ba.end());
  f.insert(f.end(), bb.begin(), bb.end());
  TMemoryStream m;
  LoadBytes(m, f);
  for (int32_t page = 0; page < 2; ++page) {
    TPxBitmap out;
    TIOParamsVals rp(nullptr);
    rp.SetDCX_ImageIndex(page);
    m.SetPosition(0);
    DCXReadStream(m, &out, rp, prog.Rec, false);
    ASSERT_FALSE(prog.Failed());
    EXPECT_EQ(Pixels(&out), Pixels(page == 0 ? b.get() : a.get()));
  }
}
