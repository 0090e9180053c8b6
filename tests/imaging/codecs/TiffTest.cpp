#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <sstream>

#include <zlib.h>

#include "CodecTestSupport.h"
#include "TestData.h"
#include "imaging/codecs/CodecCommon.h"
#include "imaging/codecs/CodecRoutes.h"
#include "imaging/codecs/TifCCITT.h"
#include "imaging/codecs/TiffFilt.h"

namespace {

// A TIFF made tag by tag: pixel data right after the header (offset 8), the IFD after them and
// the values that do not fit in their entries after the IFD.
class TTiffBuilder {
public:
  explicit TTiffBuilder(bool BigEndian = false) : fBE(BigEndian) {}
  TTiffBuilder& Tag(uint16_t Tag, uint16_t Type, std::vector<uint32_t> Values) {
    std::vector<uint8_t> b;
    for (uint32_t v : Values) {
      const int size = Type == 3 ? 2 : Type == 1 || Type == 2 || Type == 7 ? 1 : 4;
      for (int i = 0; i < size; ++i) b.push_back(static_cast<uint8_t>(fBE ? v >> (8 * (size - 1 - i)) : v >> (8 * i)));
    }
    const uint32_t count = Type == 5 ? static_cast<uint32_t>(Values.size() / 2) : static_cast<uint32_t>(Values.size());
    for (TE& e : fEntries)
      if (e.Tag == Tag) {
        e = TE{Tag, Type, count, b};
        return *this;
      }
    fEntries.push_back({Tag, Type, count, b});
    return *this;
  }
  TTiffBuilder& Text(uint16_t Tag, const std::string& S, uint16_t Type = 2) {
    std::vector<uint32_t> v(S.begin(), S.end());
    return this->Tag(Tag, Type, v);
  }
  std::vector<uint8_t> Build(const std::vector<uint8_t>& Pixels, uint32_t NextOverride = 0, bool CutNext = false) const {
    std::vector<uint8_t> f = {static_cast<uint8_t>(fBE ? 'M' : 'I'), static_cast<uint8_t>(fBE ? 'M' : 'I'), 0, 0, 0, 0, 0, 0};
    Put(f, 2, 42, 2);
    f.insert(f.end(), Pixels.begin(), Pixels.end());
    if (f.size() & 1) f.push_back(0);
    const uint32_t ifd = static_cast<uint32_t>(f.size());
    Put(f, 4, ifd, 4);
    auto entries = fEntries;
    std::sort(entries.begin(), entries.end(), [](const TE& a, const TE& b) { return a.Tag < b.Tag; });
    const size_t valuesAt = ifd + 2 + 12 * entries.size() + 4;
    std::vector<uint8_t> values;
    std::vector<uint8_t> dir(2);
    Put(dir, 0, static_cast<uint32_t>(entries.size()), 2);
    for (const TE& e : entries) {
      std::vector<uint8_t> ent(12);
      Put(ent, 0, e.Tag, 2);
      Put(ent, 2, e.Type, 2);
      Put(ent, 4, e.Count, 4);
      if (e.Value.size() <= 4) {
        std::copy(e.Value.begin(), e.Value.end(), ent.begin() + 8);
      } else {
        Put(ent, 8, static_cast<uint32_t>(valuesAt + values.size()), 4);
        values.insert(values.end(), e.Value.begin(), e.Value.end());
        if (values.size() & 1) values.push_back(0);
      }
      dir.insert(dir.end(), ent.begin(), ent.end());
    }
    dir.resize(dir.size() + 4);
    Put(dir, dir.size() - 4, NextOverride, 4);
    f.insert(f.end(), dir.begin(), dir.end());
    if (CutNext) {
      f.resize(f.size() - 4);
      return f;
    }
    f.insert(f.end(), values.begin(), values.end());
    return f;
  }
  bool BE() const { return fBE; }

private:
  struct TE {
    uint16_t Tag, Type;
    uint32_t Count;
    std::vector<uint8_t> Value;
  };
  void Put(std::vector<uint8_t>& f, size_t at, uint32_t v, int size) const {
    for (int i = 0; i < size; ++i) f[at + i] = static_cast<uint8_t>(fBE ? v >> (8 * (size - 1 - i)) : v >> (8 * i));
  }
  bool fBE;
  std::vector<TE> fEntries;
};

// A page of W x H with the given layout; strip at offset 8.
TTiffBuilder Page(uint32_t W, uint32_t H, uint32_t Bits, uint32_t Samples, uint32_t Photometric, uint32_t Bytes,
                  uint32_t Compression = 1, bool BigEndian = false) {
  TTiffBuilder b(BigEndian);
  b.Tag(256, 4, {W}).Tag(257, 4, {H}).Tag(258, 3, {Bits}).Tag(259, 3, {Compression}).Tag(277, 3, {Samples});
  if (Photometric != 99) b.Tag(262, 3, {Photometric});
  b.Tag(273, 4, {8}).Tag(279, 4, {Bytes}).Tag(278, 4, {H});
  return b;
}

struct TRead {
  std::unique_ptr<TPxBitmap> Bitmap = std::make_unique<TPxBitmap>();
  std::unique_ptr<TPxMask> Mask;
  std::unique_ptr<TIOParamsVals> Params = std::make_unique<TIOParamsVals>(nullptr);
  int32_t Pages = 0;
  bool Failed = false;
};

TRead ReadTiff(const std::vector<uint8_t>& bytes, const std::function<void(TIOParamsVals&)>& setup = {},
               bool paramsOnly = false, bool exifBlock = false) {
  PxInstallDefaultCodecHooks();
  TRead r;
  if (setup) setup(*r.Params);
  TMemoryStream m;
  LoadBytes(m, bytes);
  TTestProgress p;
  TIFFReadStream(r.Bitmap.get(), m, r.Pages, r.Params.get(), p.Rec, paramsOnly, r.Mask, true, false, false, exifBlock, nullptr);
  r.Failed = p.Failed();
  return r;
}

std::vector<uint8_t> WriteTiff(TPxBitmap* b, const std::function<void(TIOParamsVals&)>& setup = {}) {
  PxInstallDefaultCodecHooks();
  TIOParamsVals params(nullptr);
  params.SetDpiX(150);
  params.SetDpiY(150);
  if (setup) setup(params);
  TMemoryStream m;
  TTestProgress p;
  EXPECT_EQ(TIFFWriteStream(m, false, b, params, p.Rec), 1);
  EXPECT_FALSE(p.Failed());
  return StreamBytes(m);
}

// The first IFD of a file we wrote, for looking at its tags.
TTIFFEnv FirstIFD(TMemoryStream& m) {
  TTIFFEnv e;
  e.Stream = &m;
  e.Intel = true;
  uint8_t h[8];
  m.SetPosition(0);
  m.ReadBuffer(h, 8);
  TIFFLoadIFD(e, PxGetLE32(h + 4));
  return e;
}

TRGB Ramp(int32_t x, int32_t y) {
  return TRGB{static_cast<uint8_t>(x * 9 + y), static_cast<uint8_t>(y * 13), static_cast<uint8_t>(x * y + 40)};
}
TRGB Few(int32_t x, int32_t y) {
  static const TRGB c[5] = {{0, 0, 0}, {255, 255, 255}, {0, 0, 200}, {10, 200, 30}, {90, 90, 90}};
  return c[(x / 2 + y) % 5];
}
TRGB Grey(int32_t x, int32_t y) {
  const auto g = static_cast<uint8_t>((x * 17 + y * 34) % 256);
  return TRGB{g, g, g};
}
TRGB Smooth(int32_t x, int32_t y) { return TRGB{static_cast<uint8_t>(x), static_cast<uint8_t>(y * 3), 90}; }
TRGB Bilevel(int32_t x, int32_t y) { return (x * x + y) % 7 < 3 ? TRGB{255, 255, 255} : TRGB{}; }

}  // namespace

TEST(TIFF, PicturesRoundTripInEveryCompression) {
  struct TCase {
    const char* Name;
    TPxPixelFormat Format;
    TRGB (*Colour)(int32_t, int32_t);
    int32_t Bits, Samples;
    TIOTIFFPhotometInterpret Photometric;
    TIOTIFFCompression Compression;
  };
  const TCase cases[] = {
      {"rgb none", px24RGB, Ramp, 8, 3, ioTIFF_RGB, ioTIFF_UNCOMPRESSED},
      {"rgb lzw", px24RGB, Ramp, 8, 3, ioTIFF_RGB, ioTIFF_LZW},
      {"rgb packbits", px24RGB, Few, 8, 3, ioTIFF_RGB, ioTIFF_PACKBITS},
      {"rgb zip", px24RGB, Ramp, 8, 3, ioTIFF_RGB, ioTIFF_ZIP},
      {"grey 8", px24RGB, Grey, 8, 1, ioTIFF_BLACKISZERO, ioTIFF_LZW},
      {"palette 8", px24RGB, Few, 8, 1, ioTIFF_RGBPALETTE, ioTIFF_LZW},
      {"palette 4", px24RGB, Few, 4, 1, ioTIFF_RGBPALETTE, ioTIFF_PACKBITS},
      {"bilevel none", px1g, Bilevel, 1, 1, ioTIFF_BLACKISZERO, ioTIFF_UNCOMPRESSED},
      {"bilevel mh", px1g, Bilevel, 1, 1, ioTIFF_WHITEISZERO, ioTIFF_CCITT1D},
      {"bilevel g3", px1g, Bilevel, 1, 1, ioTIFF_WHITEISZERO, ioTIFF_G3FAX1D},
      {"bilevel g3 2d", px1g, Bilevel, 1, 1, ioTIFF_WHITEISZERO, ioTIFF_G3FAX2D},
      {"bilevel g4", px1g, Bilevel, 1, 1, ioTIFF_WHITEISZERO, ioTIFF_G4FAX},
      {"bilevel lzw", px1g, Bilevel, 1, 1, ioTIFF_BLACKISZERO, ioTIFF_LZW},
      {"bilevel zip", px1g, Bilevel, 1, 1, ioTIFF_BLACKISZERO, ioTIFF_ZIP},
      {"cmyk", pxCMYK, Few, 8, 4, ioTIFF_CMYK, ioTIFF_LZW},
      {"rgb 48", px48RGB, Ramp, 16, 3, ioTIFF_RGB, ioTIFF_ZIP},
      {"grey 16", px16g, Grey, 16, 1, ioTIFF_BLACKISZERO, ioTIFF_UNCOMPRESSED},
  };
  for (const TCase& c : cases)
    for (int32_t fillOrder : {1, 2})
      for (int32_t strips : {0, 3}) {
        SCOPED_TRACE(std::string(c.Name) + " fill order " + std::to_string(fillOrder) + " strips " + std::to_string(strips));
        auto src = MakePicture(37, 23, px24RGB, c.Colour);
        if (c.Format != px24RGB) src->SetPixelFormat(c.Format);
        const auto bytes = WriteTiff(src.get(), [&](TIOParamsVals& p) {
          p.SetBitsPerSample(c.Bits);
          p.SetSamplesPerPixel(c.Samples);
          p.SetTIFF_PhotometInterpret(c.Photometric);
          p.SetTIFF_Compression(c.Compression);
          p.SetTIFF_FillOrder(fillOrder);
          p.SetTIFF_StripCount(strips);
        });
        const TRead r = ReadTiff(bytes, [](TIOParamsVals& p) { p.IsNativePixelFormat = true; });
        ASSERT_FALSE(r.Failed);
        EXPECT_EQ(Pixels(r.Bitmap.get()), Pixels(src.get()));
        EXPECT_EQ(r.Params->DpiX(), 150);
      }
}

TEST(TIFF, WriterChoices) {
  // LZW on 24 bits takes the predictor; with a partly transparent alpha channel it writes four
  // samples, the alpha marked as unassociated, and no predictor.
  auto src = MakePicture(20, 10, px24RGB, Ramp);
  TMemoryStream m;
  LoadBytes(m, WriteTiff(src.get(), [](TIOParamsVals& p) { p.SetTIFF_Compression(ioTIFF_LZW); }));
  TTIFFEnv e = FirstIFD(m);
  EXPECT_EQ(TIFFReadInteger(e, 317, 1), 2);
  src->AlphaChannel()->SetPixels_px8(3, 3, 10);
  LoadBytes(m, WriteTiff(src.get(), [](TIOParamsVals& p) { p.SetTIFF_Compression(ioTIFF_LZW); }));
  e = FirstIFD(m);
  EXPECT_EQ(TIFFReadInteger(e, 277, 0), 4);
  EXPECT_EQ(TIFFReadInteger(e, 338, 0), 2);
  EXPECT_EQ(TIFFReadInteger(e, 317, 1), 1);
  const TRead withAlpha = ReadTiff(StreamBytes(m));
  ASSERT_TRUE(withAlpha.Mask);
  EXPECT_EQ(withAlpha.Mask->GetPixel(3, 3), 10);

  // 2000 x 1000 at 24 bits: 11 strips of 90 rows and a twelfth of 10.
  auto big = MakePicture(2000, 1000, px24RGB, [](int32_t, int32_t) { return TRGB{1, 2, 3}; });
  LoadBytes(m, WriteTiff(big.get()));
  e = FirstIFD(m);
  EXPECT_EQ(TIFFReadInteger(e, 278, 0), 90);
  EXPECT_EQ(TIFFGetTagLength(e, 273), 12);

  // A palette keeps its compression with Deflate and ZIP alike, both written as the standard
  // Deflate code.
  auto few = MakePicture(8, 8, px24RGB, Few);
  for (auto [asked, tag] : {std::pair{ioTIFF_DEFLATE, 8}, std::pair{ioTIFF_ZIP, 8}}) {
    LoadBytes(m, WriteTiff(few.get(), [&, asked = asked](TIOParamsVals& p) {
                p.SetSamplesPerPixel(1);
                p.SetTIFF_PhotometInterpret(ioTIFF_RGBPALETTE);
                p.SetTIFF_Compression(asked);
              }));
    e = FirstIFD(m);
    EXPECT_EQ(TIFFReadInteger(e, 259, 0), tag);
    EXPECT_EQ(TIFFReadInteger(e, 262, 0), 3);
  }

  // Group 4: photometric 0, fill order, planar configuration, and its options at 0 (no Group 3
  // options).
  auto bw = MakePicture(16, 4, px1g, Bilevel);
  LoadBytes(m, WriteTiff(bw.get(), [](TIOParamsVals& p) {
              p.SetBitsPerSample(1);
              p.SetSamplesPerPixel(1);
              p.SetTIFF_PhotometInterpret(ioTIFF_WHITEISZERO);
              p.SetTIFF_Compression(ioTIFF_G4FAX);
            }));
  e = FirstIFD(m);
  for (auto [tag, v] : {std::pair{262, 0}, std::pair{266, 1}, std::pair{284, 1}, std::pair{327, -1}, std::pair{292, -1}, std::pair{293, 0}})
    EXPECT_EQ(TIFFReadInteger(e, tag, -1), v) << tag;

  // Fax compression asked for a colour picture: uncompressed RGB.
  LoadBytes(m, WriteTiff(src.get(), [](TIOParamsVals& p) { p.SetTIFF_Compression(ioTIFF_G4FAX); }));
  e = FirstIFD(m);
  EXPECT_EQ(TIFFReadInteger(e, 259, 0), 1);
  EXPECT_EQ(TIFFReadInteger(e, 262, 0), 2);

  // Texts end in their zero however short (a short one still sits in its entry). IPTC blocks are
  // counted in LONGs, rounded up.
  LoadBytes(m, WriteTiff(few.get(), [](TIOParamsVals& p) {
              p.SetTIFF_PageName("ab");
              p.SetTIFF_DocumentName("abcde");
            }));
  e = FirstIFD(m);
  EXPECT_EQ(TIFFGetTagLength(e, 285), 3);
  EXPECT_EQ(TIFFGetTagLength(e, 269), 6);
  std::string s;
  TIFFReadString(e, 285, true, s);
  EXPECT_EQ(s, "ab");

  // XMP and IPTC travel with the page.
  const auto meta = WriteTiff(few.get(), [](TIOParamsVals& p) {
    p.SetXMP_Info("<x:xmpmeta/>");
    p.WriteIPTCField(2, 5, "A title");
  });
  const TRead r = ReadTiff(meta);
  // The packet goes in its xpacket wrapper, as readers expect it.
  EXPECT_EQ(r.Params->XMP_Info().rfind("<?xpacket begin=", 0), 0u) << r.Params->XMP_Info();
  EXPECT_NE(r.Params->XMP_Info().find("<x:xmpmeta/>"), std::string::npos) << r.Params->XMP_Info();
  EXPECT_NE(r.Params->XMP_Info().find("<?xpacket end="), std::string::npos) << r.Params->XMP_Info();
  EXPECT_EQ(r.Params->ReadIPTCField(2, 5), "A title");
}

// Every value kept outside its entry has bytes of its own: an IPTC block counted in whole LONGs
// takes its rounding too, whatever its length, so the XMP after it starts past it.
TEST(TIFF, EveryTagsDataInItsOwnBytes) {
  if (!ToolAvailable("exiftool") || !ToolAvailable("tiffinfo")) GTEST_SKIP() << "needs exiftool, tiffinfo";
  const auto dir = TestFolder("tiff-own-bytes");
  auto few = MakePicture(8, 8, px24RGB, Few);
  for (const char* title : {"T", "Ti", "Tit", "Titl"}) {
    SCOPED_TRACE(title);
    const auto path = dir / (std::string(title) + ".tif");
    WriteFileBytes(path, WriteTiff(few.get(), [&](TIOParamsVals& p) {
                     p.WriteIPTCField(2, 5, title);
                     p.SetXMP_Info("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'/>"
                                   "<?xpacket end='w'?>");
                     p.SetTIFF_DocumentName("a document");
                   }));
    int rc = 0;
    const std::string v = RunTool("exiftool -validate -warning -a '" + path.string() + "'", rc);
    EXPECT_NE(v.find("Validate"), std::string::npos) << v;
    EXPECT_EQ(v.find("overlaps"), std::string::npos) << v;
    EXPECT_EQ(v.find("Warning"), std::string::npos) << v;
    const std::string info = RunTool("tiffinfo -D '" + path.string() + "'", rc);
    EXPECT_EQ(rc, 0) << info;
    EXPECT_EQ(info.find("arning"), std::string::npos) << info;
    EXPECT_EQ(ReadTiff(ReadFileBytes(path)).Params->ReadIPTCField(2, 5), title);
  }
}

TEST(TIFF, PagesInsertedAndMetadataOnly) {
  PxInstallDefaultCodecHooks();
  auto red = MakePicture(3, 2, px24RGB, [](int32_t, int32_t) { return TRGB{0, 0, 255}; });
  auto green = MakePicture(3, 2, px24RGB, [](int32_t, int32_t) { return TRGB{0, 255, 0}; });
  auto blue = MakePicture(3, 2, px24RGB, [](int32_t, int32_t) { return TRGB{255, 0, 0}; });
  TMemoryStream m;
  LoadBytes(m, WriteTiff(red.get()));
  auto insert = [&](TPxBitmap* b, int32_t index) {
    TIOParamsVals p(nullptr);
    p.SetTIFF_ImageIndex(index);
    TTestProgress prog;
    m.SetPosition(0);
    const int32_t n = TIFFWriteStream(m, true, b, p, prog.Rec);
    EXPECT_FALSE(prog.Failed());
    return n;
  };
  EXPECT_EQ(insert(green.get(), 0), 2);  // linked from the header, the old first page after it
  EXPECT_EQ(insert(blue.get(), 9), 3);   // beyond the last page: appended
  m.SetPosition(0);
  EXPECT_EQ(TIFFGetImageCount(m), 3);
  const auto bytes = StreamBytes(m);
  const uint32_t colours[3] = {0xFF00FF00, 0xFFFF0000, 0xFF0000FF};
  for (int32_t i = 0; i < 3; ++i) {
    const TRead r = ReadTiff(bytes, [&](TIOParamsVals& p) { p.SetTIFF_ImageIndex(i); });
    ASSERT_FALSE(r.Failed) << i;
    EXPECT_EQ(Pixels(r.Bitmap.get())[0], colours[i]) << i;
  }
  // Insertion into a big-endian file is refused.
  TMemoryStream be;
  LoadBytes(be, {'M', 'M', 0, 42, 0, 0, 0, 8});
  TIOParamsVals p(nullptr);
  TTestProgress prog;
  EXPECT_EQ(TIFFWriteStream(be, true, red.get(), p, prog.Rec), 0);
  EXPECT_TRUE(prog.Failed());

  // No bitmap: a header and one IFD of metadata that reads back.
  TIOParamsVals meta(nullptr);
  meta.SetEXIF_HasEXIFData(true);
  meta.SetEXIF_Make("Maker");
  meta.SetEXIF_FNumber(2.8);
  meta.SetEXIF_GPSVersionID("2.2.0.0");
  meta.SetEXIF_GPSLatitudeRef("N");
  meta.SetEXIF_GPSLatitudeDegrees(45);
  meta.SetEXIF_UserComment("hello");
  TMemoryStream out;
  TTestProgress prog2;
  EXPECT_EQ(TIFFWriteStream(out, false, nullptr, meta, prog2.Rec), 1);
  const TRead back = ReadTiff(StreamBytes(out), {}, true);
  EXPECT_EQ(back.Params->EXIF_Make(), "Maker");
  EXPECT_DOUBLE_EQ(back.Params->EXIF_FNumber(), 2.8);
  EXPECT_EQ(back.Params->EXIF_GPSVersionID(), "2.2.0.0");
  EXPECT_EQ(back.Params->EXIF_GPSLatitudeRef(), "N");
  EXPECT_DOUBLE_EQ(back.Params->EXIF_GPSLatitudeDegrees(), 45);
  EXPECT_EQ(back.Params->EXIF_UserComment(), "hello");
}

// An LZW page, and an uncompressed one large enough to be written behind its conversion (the stream
// written on a thread of its own), cut anywhere: the writer stops before the IFD.
TEST(TIFF, ShortWriteAbortsBeforeTheIFD) {
  auto small = MakePicture(50, 50, px24RGB, Ramp);
  auto large = MakePicture(2000, 1500, px24RGB, Ramp);
  for (const bool lzw : {true, false}) {
    TPxBitmap* src = lzw ? small.get() : large.get();
    auto setup = [&](TIOParamsVals& p) { p.SetTIFF_Compression(lzw ? ioTIFF_LZW : ioTIFF_UNCOMPRESSED); };
    const int64_t full = static_cast<int64_t>(WriteTiff(src, setup).size());
    for (int64_t limit : {int64_t{4}, int64_t{100}, full / 2, full - 1}) {
      TLimitedStream s(limit);
      TIOParamsVals params(nullptr);
      setup(params);
      TTestProgress p;
      EXPECT_EQ(TIFFWriteStream(s, false, src, params, p.Rec), 0);
      EXPECT_TRUE(p.Failed()) << limit;
    }
  }
}

TEST(TIFF, IFDChainsAndTags) {
  const std::vector<uint8_t> px(6, 0x80);
  // A page of one empty IFD: no pages, a failure.
  TTiffBuilder empty;
  auto r = ReadTiff(empty.Build({}));
  EXPECT_TRUE(r.Failed);
  EXPECT_EQ(r.Pages, 0);
  // The next-offset field cut off: that IFD is not counted.
  r = ReadTiff(Page(2, 1, 8, 3, 2, 6).Build(px, 0, true));
  EXPECT_TRUE(r.Failed);
  EXPECT_EQ(r.Pages, 0);
  // A next offset pointing at itself ends the chain; so does a longer cycle.
  auto self = Page(2, 1, 8, 3, 2, 6).Build(px);
  const uint32_t ifd = PxGetLE32(&self[4]);
  const size_t nextAt = ifd + 2 + 12 * PxGetLE16(&self[ifd]);
  PxPutLE32(&self[nextAt], ifd);
  r = ReadTiff(self);
  EXPECT_FALSE(r.Failed);
  EXPECT_EQ(r.Pages, 1);
  TMemoryStream m;
  LoadBytes(m, self);
  EXPECT_EQ(TIFFGetImageCount(m), 1);
  // Page beyond the last: failure, while the count stays right.
  r = ReadTiff(self, [](TIOParamsVals& p) { p.SetTIFF_ImageIndex(1); });
  EXPECT_TRUE(r.Failed);
  EXPECT_EQ(r.Params->ImageCount(), 0);
  EXPECT_EQ(r.Pages, 1);

  // Bilevel without a photometric tag: WhiteIsZero for compressions 1-4, BlackIsZero with LZW.
  r = ReadTiff(Page(8, 1, 1, 1, 99, 1).Build({0x0F}));
  EXPECT_EQ(r.Params->TIFF_PhotometInterpret(), ioTIFF_WHITEISZERO);
  EXPECT_EQ(r.Bitmap->ScanLine(0)[0], 0xF0);
  // Bits per sample 8, 8, 8 reads as 8; 8, 8, 16 fails.
  auto b = Page(2, 1, 8, 3, 2, 6);
  b.Tag(258, 3, {8, 8, 8});
  EXPECT_FALSE(ReadTiff(b.Build(px)).Failed);
  b.Tag(258, 3, {8, 8, 16});
  EXPECT_TRUE(ReadTiff(b.Build(px)).Failed);
  // Centimetres: 118.11 per cm is 300 dpi.
  b = Page(2, 1, 8, 3, 2, 6);
  b.Tag(296, 3, {3}).Tag(282, 5, {11811, 100}).Tag(283, 5, {100, 1});
  r = ReadTiff(b.Build(px));
  EXPECT_EQ(r.Params->DpiX(), 300);
  EXPECT_EQ(r.Params->DpiY(), 254);
  // A big-endian file with SHORT values of count 1 gives the same page.
  auto beFile = Page(2, 1, 8, 3, 2, 6, 1, true).Build({10, 20, 30, 40, 50, 60});
  auto leFile = Page(2, 1, 8, 3, 2, 6).Build({10, 20, 30, 40, 50, 60});
  EXPECT_EQ(Pixels(ReadTiff(beFile).Bitmap.get()), Pixels(ReadTiff(leFile).Bitmap.get()));
  EXPECT_EQ(ReadTiff(beFile).Params->TIFF_ByteOrder(), ioBigEndian);
  // User comments of 8 and of 7 bytes.
  b = Page(2, 1, 8, 3, 2, 6);
  b.Text(37510, std::string("ASCII\0\0\0", 8), 7);
  r = ReadTiff(b.Build(px), {}, true, true);
  EXPECT_EQ(r.Params->EXIF_UserCommentCode(), std::string("ASCII\0\0\0", 8));
  EXPECT_EQ(r.Params->EXIF_UserComment(), "");
  b = Page(2, 1, 8, 3, 2, 6);
  b.Text(37510, "ASCII\0\0", 7);
  r = ReadTiff(b.Build(px), {}, true, true);
  EXPECT_EQ(r.Params->EXIF_UserCommentCode(), std::string("UNICODE\0", 8));
  // An EXIF block without an EXIF pointer takes its EXIF tags from IFD0.
  b = Page(2, 1, 8, 3, 2, 6);
  b.Tag(33437, 5, {28, 10});
  EXPECT_DOUBLE_EQ(ReadTiff(b.Build(px), {}, true, true).Params->EXIF_FNumber(), 2.8);
  EXPECT_DOUBLE_EQ(ReadTiff(b.Build(px), {}, true, false).Params->EXIF_FNumber(), -1);
  // Signature tests.
  auto anyVersion = leFile;
  anyVersion[2] = 7;
  LoadBytes(m, anyVersion);
  EXPECT_TRUE(TIFFTryStream(m));
  auto ba = beFile;
  ba[8] = 0xBA;
  LoadBytes(m, ba);
  EXPECT_FALSE(TIFFTryStream(m));
  LoadBytes(m, beFile);
  EXPECT_TRUE(TIFFTryStream(m));
  EXPECT_EQ(m.Position(), 0);
  auto hdp = TTiffBuilder(true);
  for (uint16_t t : {48256, 48257, 48129, 48320, 48321}) hdp.Tag(t, 4, {1});
  LoadBytes(m, hdp.Build(px));
  EXPECT_FALSE(HDPTryStream(m));
}

TEST(TIFF, SampleLayouts) {
  // 4-bit WhiteIsZero: 0 is white, 15 black.
  auto r = ReadTiff(Page(2, 1, 4, 1, 0, 1).Build({0x0F}));
  EXPECT_EQ(Pixels(r.Bitmap.get()), (std::vector<uint32_t>{0xFFFFFFFF, 0xFF000000}));
  // 2-bit palette: indexes kept and mapped through the colour map.
  auto b = Page(4, 1, 2, 1, 3, 1);
  b.Tag(320, 3, {0, 0xFFFF, 0, 0, 0, 0, 0xFFFF, 0, 0, 0, 0, 0xFFFF});
  r = ReadTiff(b.Build({0x1B}), [](TIOParamsVals& p) { p.IsNativePixelFormat = true; });
  EXPECT_EQ(Pixels(r.Bitmap.get()), (std::vector<uint32_t>{0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF}));
  // A palette page whose map is too short reads through a grey ramp.
  b = Page(4, 1, 2, 1, 3, 1);
  b.Tag(320, 3, {0, 1, 2});
  r = ReadTiff(b.Build({0x1B}));
  EXPECT_EQ(Pixels(r.Bitmap.get())[3], 0xFFFFFFFF);
  // Five samples with associated alpha: colours divided by it; alpha 0 and colour 0 stay 0.
  b = Page(2, 1, 8, 5, 2, 10);
  b.Tag(338, 3, {1, 0});
  r = ReadTiff(b.Build({50, 100, 25, 128, 0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(r.Mask);
  EXPECT_EQ(Pixels(r.Bitmap.get(), r.Mask.get()), (std::vector<uint32_t>{0x8063C731, 0x00000000}));
  // 16-bit grey of one writer is shifted by 4, of any other by 8.
  b = Page(1, 1, 16, 1, 1, 2);
  EXPECT_EQ(ReadTiff(b.Build({0x34, 0x02})).Bitmap->GetPixels(0, 0).r, 0x02);
  b.Text(305, "Look@Molli v1.1 build");
  EXPECT_EQ(ReadTiff(b.Build({0x34, 0x02})).Bitmap->GetPixels(0, 0).r, 0x23);
  // YCbCr subsampled 2 x 2 (or without the tag) decodes nothing.
  b = Page(2, 1, 8, 3, 6, 6);
  r = ReadTiff(b.Build({200, 200, 200, 200, 200, 200}));
  EXPECT_EQ(Pixels(r.Bitmap.get())[0], 0xFF000000u);
  b.Tag(530, 3, {2, 1});
  r = ReadTiff(b.Build({200, 100, 128, 128}));
  EXPECT_EQ(Pixels(r.Bitmap.get())[0], 0xFFC8C8C8u);
  // A PackBits run that crosses the row end drops its surplus; the next row starts clean.
  b = Page(3, 2, 8, 1, 1, 4, 32773);
  r = ReadTiff(b.Build({0xFC, 7, 0x02, 1, 2, 3}));  // 5 x 7 for a row of 3, then literals 1 2 3
  EXPECT_EQ(Pixels(r.Bitmap.get())[0] & 0xFF, 7u);
  EXPECT_EQ(Pixels(r.Bitmap.get())[3] & 0xFF, 1u);
  // Rows per strip above the height: one strip; the last strip shorter than the others.
  b = Page(1, 3, 8, 1, 1, 3);
  b.Tag(278, 4, {1000});
  EXPECT_EQ(Pixels(ReadTiff(b.Build({1, 2, 3})).Bitmap.get())[2] & 0xFF, 3u);
  b = Page(1, 3, 8, 1, 1, 3);
  b.Tag(278, 4, {2}).Tag(273, 4, {8, 10}).Tag(279, 4, {2, 1});
  EXPECT_EQ(Pixels(ReadTiff(b.Build({1, 2, 3})).Bitmap.get())[2] & 0xFF, 3u);
}

TEST(TIFF, TilesAndDamagedLayouts) {
  // Tiles of 16 x 16 over a 20 x 17 picture: border tiles written whole, kept to the picture.
  std::vector<uint8_t> px;
  std::vector<uint32_t> offs, counts;
  for (int32_t t = 0; t < 4; ++t) {
    offs.push_back(static_cast<uint32_t>(8 + px.size()));
    counts.push_back(256);
    for (int32_t i = 0; i < 256; ++i) px.push_back(static_cast<uint8_t>(t * 60 + i % 16));
  }
  TTiffBuilder b;
  b.Tag(256, 4, {20}).Tag(257, 4, {17}).Tag(258, 3, {8}).Tag(259, 3, {1}).Tag(262, 3, {1}).Tag(277, 3, {1});
  b.Tag(322, 3, {16}).Tag(323, 3, {16}).Tag(324, 4, offs).Tag(325, 4, counts);
  auto r = ReadTiff(b.Build(px));
  ASSERT_FALSE(r.Failed);
  EXPECT_EQ(r.Bitmap->Width(), 20);
  EXPECT_EQ(r.Bitmap->GetPixels(17, 0).r, 61);
  EXPECT_EQ(r.Bitmap->GetPixels(0, 16).r, 120);
  // One tile asked for: a picture of one tile.
  r = ReadTiff(b.Build(px), [](TIOParamsVals& p) { p.SetTIFF_GetTile(3); });
  EXPECT_EQ(r.Bitmap->Width(), 16);
  EXPECT_EQ(r.Bitmap->GetPixels(1, 0).r, 181);
  // Tile sizes of 0, a picture claiming 100000 x 100000 over six bytes, and more than ten planes
  // are refused; so is a picture whose only strip lies past the end (no picture data at all:
  // truncated).
  b.Tag(322, 3, {0});
  EXPECT_TRUE(ReadTiff(b.Build(px)).Failed);
  EXPECT_TRUE(ReadTiff(Page(100000, 100000, 8, 3, 2, 6).Build(std::vector<uint8_t>(6))).Failed);
  auto planar = Page(1, 1, 8, 11, 1, 1);
  planar.Tag(284, 3, {2});
  EXPECT_TRUE(ReadTiff(planar.Build(std::vector<uint8_t>(11))).Failed);
  auto far = Page(2, 1, 8, 3, 2, 6);
  far.Tag(273, 4, {0x7FFFFFF0});
  EXPECT_TRUE(ReadTiff(far.Build(std::vector<uint8_t>(6, 9))).Failed);
}

TEST(TIFF, JPEGPagesRoundTrip) {
  auto src = MakePicture(64, 40, px24RGB, [](int32_t x, int32_t y) {
    return TRGB{static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 5), static_cast<uint8_t>(128)};
  });
  for (auto [compression, space] : {std::pair{ioTIFF_JPEG, ioJPEG_YCbCr}, std::pair{ioTIFF_JPEG, ioJPEG_RGB},
                                    std::pair{ioTIFF_JPEG, ioJPEG_GRAYLEV}, std::pair{ioTIFF_OLDJPEG, ioJPEG_YCbCr}}) {
    SCOPED_TRACE(std::to_string(compression) + " " + std::to_string(space));
    const auto bytes = WriteTiff(src.get(), [&, compression = compression, space = space](TIOParamsVals& p) {
      p.SetTIFF_Compression(compression);
      p.SetTIFF_JPEGColorSpace(space);
      p.SetTIFF_JPEGQuality(95);
    });
    const TRead r = ReadTiff(bytes);
    ASSERT_FALSE(r.Failed);
    ASSERT_EQ(r.Bitmap->Width(), 64);
    const auto a = Pixels(r.Bitmap.get()), b = Pixels(src.get());
    int32_t worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
      for (int sh = 0; sh < 24; sh += 8) {
        int32_t expected = static_cast<int32_t>((b[i] >> sh) & 0xFF);
        if (space == ioJPEG_GRAYLEV) {
          const int32_t R = (b[i] >> 16) & 0xFF, G = (b[i] >> 8) & 0xFF, B = b[i] & 0xFF;
          expected = (R * 299 + G * 587 + B * 114) / 1000;
        }
        worst = std::max(worst, std::abs(static_cast<int32_t>((a[i] >> sh) & 0xFF) - expected));
      }
    EXPECT_LE(worst, 16);
  }
}

TEST(TIFF, OutsideToolsReadWhatWeWrite) {
  if (!ToolAvailable("tiffinfo") || !ToolAvailable("tiffcp") || !ToolAvailable("tiff2rgba") || !ToolAvailable("convert"))
    GTEST_SKIP() << "libtiff tools or ImageMagick missing";
  const auto dir = TestFolder("tiff-outside");
  struct TOut {
    const char* Name;
    TPxPixelFormat Format;
    TRGB (*Colour)(int32_t, int32_t);
    int32_t Bits, Samples;
    TIOTIFFPhotometInterpret Photometric;
    TIOTIFFCompression Compression;
  };
  const TOut outs[] = {
      {"rgb", px24RGB, Ramp, 8, 3, ioTIFF_RGB, ioTIFF_UNCOMPRESSED},
      {"rgblzw", px24RGB, Ramp, 8, 3, ioTIFF_RGB, ioTIFF_LZW},
      {"rgbpack", px24RGB, Few, 8, 3, ioTIFF_RGB, ioTIFF_PACKBITS},
      {"rgbzip", px24RGB, Ramp, 8, 3, ioTIFF_RGB, ioTIFF_ZIP},
      {"pal8", px24RGB, Few, 8, 1, ioTIFF_RGBPALETTE, ioTIFF_LZW},
      {"pal4", px24RGB, Few, 4, 1, ioTIFF_RGBPALETTE, ioTIFF_UNCOMPRESSED},
      {"grey", px24RGB, Grey, 8, 1, ioTIFF_BLACKISZERO, ioTIFF_LZW},
      {"mh", px1g, Bilevel, 1, 1, ioTIFF_WHITEISZERO, ioTIFF_CCITT1D},
      {"g3", px1g, Bilevel, 1, 1, ioTIFF_WHITEISZERO, ioTIFF_G3FAX1D},
      {"g32d", px1g, Bilevel, 1, 1, ioTIFF_WHITEISZERO, ioTIFF_G3FAX2D},
      {"g4", px1g, Bilevel, 1, 1, ioTIFF_WHITEISZERO, ioTIFF_G4FAX},
      {"g4lsb", px1g, Bilevel, 1, 1, ioTIFF_WHITEISZERO, ioTIFF_G4FAX},
      {"bilzw", px1g, Bilevel, 1, 1, ioTIFF_BLACKISZERO, ioTIFF_LZW},
      {"cmyk", pxCMYK, Few, 8, 4, ioTIFF_CMYK, ioTIFF_PACKBITS},
      {"rgb48", px48RGB, Ramp, 16, 3, ioTIFF_RGB, ioTIFF_ZIP},
      {"rgba", px24RGB, Ramp, 8, 3, ioTIFF_RGB, ioTIFF_LZW},
      {"jpeg", px24RGB, Smooth, 8, 3, ioTIFF_RGB, ioTIFF_JPEG},
  };
  for (const TOut& o : outs) {
    SCOPED_TRACE(o.Name);
    auto src = MakePicture(203, 77, px24RGB, o.Colour);
    if (o.Format != px24RGB) src->SetPixelFormat(o.Format);
    if (std::string(o.Name) == "rgba")
      for (int32_t x = 0; x < 203; ++x) src->AlphaChannel()->SetPixels_px8(x, 5, static_cast<uint8_t>(x));
    const auto path = dir / (std::string(o.Name) + ".tif");
    WriteFileBytes(path, WriteTiff(src.get(), [&](TIOParamsVals& p) {
                     p.SetBitsPerSample(o.Bits);
                     p.SetSamplesPerPixel(o.Samples);
                     p.SetTIFF_PhotometInterpret(o.Photometric);
                     p.SetTIFF_Compression(o.Compression);
                     p.SetTIFF_FillOrder(std::string(o.Name) == "g4lsb" ? 2 : 1);
                     p.SetTIFF_StripCount(std::string(o.Name) == "rgb" ? 4 : 0);
                     p.SetTIFF_DocumentName("a document");
                   }));
    int rc = 0;
    std::string out = RunTool("tiffinfo -D " + path.string(), rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out.find("arning"), std::string::npos) << out;
    EXPECT_EQ(out.find("rror"), std::string::npos) << out;
    // tiffcp decodes every strip to copy it uncompressed; tiff2rgba gives the pixels.
    const auto copy = dir / (std::string(o.Name) + "-copy.tif");
    const auto rgba = dir / (std::string(o.Name) + "-rgba.tif");
    const auto raw = dir / (std::string(o.Name) + ".raw");
    out = RunTool("tiffcp -c none " + path.string() + " " + copy.string() + " && tiff2rgba -c none " + copy.string() +
                      " " + rgba.string() + " && convert '" + rgba.string() + "[0]' -depth 8 rgba:" + raw.string(),
                  rc);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_EQ(out.find("rror"), std::string::npos) << out;
    const auto bytes = ReadFileBytes(raw);
    ASSERT_EQ(bytes.size(), 4u * 203 * 77);
    std::vector<uint32_t> ref;
    for (size_t i = 0; i < bytes.size(); i += 4)
      ref.push_back(static_cast<uint32_t>(bytes[i + 3]) << 24 | bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2]);
    // CMYK goes through two different conversions, 48-bit samples through two roundings.
    const int32_t tolerance = o.Format == pxCMYK ? 12 : o.Format == px48RGB ? 1 : o.Compression == ioTIFF_JPEG ? 40 : 0;
    EXPECT_LE(MaxDifference(Pixels(src.get()), ref, src->HasAlphaChannel()), tolerance);
  }
}

// LZW with the horizontal predictor as libtiff codes it (tiffcp -c lzw:2), at strip sizes from
// one row to the whole page, on odd widths, 8- and 16-bit samples, grey and RGB, both byte orders:
// every sample comes back as the uncompressed page holds it. A strip whose byte count stops part
// way loads the rows its codes hold and leaves the rest empty (the sanitiser watches the reads).
TEST(TIFF, LibtiffLZWPredictorPagesReadExactly) {
  if (!ToolAvailable("tiffcp") || !ToolAvailable("tiffinfo")) GTEST_SKIP() << "libtiff tools missing";
  const auto dir = TestFolder("tiff-lzw-predictor");
  auto native = [](TIOParamsVals& p) { p.IsNativePixelFormat = true; };
  struct TCase {
    uint32_t W, H, Bits, Samples;
  };
  const TCase cases[] = {{1, 5, 8, 3}, {7, 9, 8, 1}, {333, 61, 8, 3}, {333, 61, 16, 3}, {101, 40, 16, 1}};
  std::mt19937 rng(11);
  for (const TCase& c : cases) {
    // Smooth ramps with noise, so that the predictor's sums wrap and LZW finds strings of all lengths.
    const uint32_t max = (1u << c.Bits) - 1, bytes = c.Bits / 8;
    std::vector<uint32_t> samples(static_cast<size_t>(c.W) * c.H * c.Samples);
    for (size_t i = 0; i < samples.size(); ++i) {
      const uint32_t x = static_cast<uint32_t>(i / c.Samples % c.W), y = static_cast<uint32_t>(i / c.Samples / c.W);
      samples[i] = (x * 37 * (1 + static_cast<uint32_t>(i % c.Samples)) + y * 11 * (max / 255) + rng() % 9) & max;
    }
    std::vector<uint8_t> raw;
    for (uint32_t v : samples)
      for (uint32_t k = 0; k < bytes; ++k) raw.push_back(static_cast<uint8_t>(v >> (8 * k)));
    const auto src = dir / "src.tif";
    WriteFileBytes(src, Page(c.W, c.H, c.Bits, c.Samples, c.Samples == 3 ? 2 : 1, static_cast<uint32_t>(raw.size()))
                            .Tag(284, 3, {1})
                            .Build(raw));
    // The picture's sample at (x, y) in channel ch, as the reader lays it out natively.
    auto sample = [&](TPxBitmap* b, uint32_t x, uint32_t y, uint32_t ch) -> uint32_t {
      const uint8_t* row = b->ScanLine(static_cast<int32_t>(y));
      if (c.Bits == 16) {
        uint16_t v;
        std::memcpy(&v, row + 2 * (x * c.Samples + ch), 2);  // 48-bit colour is R, G, B
        return v;
      }
      return c.Samples == 3 ? row[3 * x + 2 - ch] : row[x];  // 24-bit colour is B, G, R
    };
    auto rowMatches = [&](TPxBitmap* b, uint32_t y) {
      for (uint32_t x = 0; x < c.W; ++x)
        for (uint32_t ch = 0; ch < c.Samples; ++ch)
          if (sample(b, x, y, ch) != samples[(static_cast<size_t>(y) * c.W + x) * c.Samples + ch]) return false;
      return true;
    };
    for (uint32_t rows : {1u, 3u, 16u, c.H})
      for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H) + ", " + std::to_string(c.Bits) + " bits, " +
                     std::to_string(c.Samples) + " samples, " + std::to_string(rows) + " rows a strip" +
                     (bigEndian ? ", big-endian" : ""));
        const auto lzw = dir / "lzw.tif";
        int rc = 0;
        std::string out = RunTool("tiffcp -c lzw:2 -r " + std::to_string(rows) + (bigEndian ? " -B " : " -L ") +
                                      src.string() + " " + lzw.string() + " && tiffinfo " + lzw.string(), rc);
        ASSERT_EQ(rc, 0) << out;
        ASSERT_NE(out.find("Predictor: horizontal differencing"), std::string::npos) << out;
        ASSERT_NE(out.find("Compression Scheme: LZW"), std::string::npos) << out;
        const TRead r = ReadTiff(ReadFileBytes(lzw), native);
        ASSERT_FALSE(r.Failed);
        ASSERT_EQ(r.Bitmap->PixelFormat(), c.Bits == 16 ? (c.Samples == 3 ? px48RGB : px16g) : (c.Samples == 3 ? px24RGB : px8g));
        for (uint32_t y = 0; y < c.H; ++y) ASSERT_TRUE(rowMatches(r.Bitmap.get(), y)) << "row " << y;
      }
    if (c.W != 333 || c.Bits != 8) continue;
    // One strip whose byte count says 40 % of what libtiff wrote.
    const auto lzw = dir / "cut.tif";
    int rc = 0;
    const std::string out = RunTool("tiffcp -c lzw:2 -r " + std::to_string(c.H) + " -L " + src.string() + " " + lzw.string(), rc);
    ASSERT_EQ(rc, 0) << out;
    std::vector<uint8_t> f = ReadFileBytes(lzw);
    const uint32_t ifd = PxGetLE32(&f[4]);
    bool cut = false;
    for (uint32_t i = 0; i < PxGetLE16(&f[ifd]); ++i) {
      uint8_t* e = &f[ifd + 2 + 12 * i];
      if (PxGetLE16(e) != 279 || PxGetLE32(e + 4) != 1) continue;
      const uint32_t count = PxGetLE16(e + 2) == 3 ? PxGetLE16(e + 8) : PxGetLE32(e + 8);
      ASSERT_GT(count, 100u);
      if (PxGetLE16(e + 2) == 3) PxPutLE16(e + 8, static_cast<uint16_t>(count * 2 / 5));
      else PxPutLE32(e + 8, count * 2 / 5);
      cut = true;
    }
    ASSERT_TRUE(cut);
    const TRead r = ReadTiff(f, native);
    ASSERT_FALSE(r.Failed);
    uint32_t whole = 0;
    while (whole < c.H && rowMatches(r.Bitmap.get(), whole)) ++whole;
    EXPECT_GT(whole, c.H / 5);
    EXPECT_LT(whole, c.H - 2);
    // The row the data stop in holds what they reach; every row after it is empty.
    for (uint32_t y = whole + 1; y < c.H; ++y) {
      const uint8_t* row = r.Bitmap->ScanLine(static_cast<int32_t>(y));
      EXPECT_TRUE(std::all_of(row, row + 3 * c.W, [](uint8_t v) { return v == 0; })) << "row " << y;
    }
  }
}

// Uncompressed rows go to the stream in runs of a MiB and more that cross strip boundaries: the
// strips' offsets and counts still say where each row lies, as libtiff reads them (tiffcp copies
// the page into one strip, whose bytes are then the samples in file order).
// Strips as asked and as the writer chooses them, on a small page and on one large enough to be
// written behind its conversion: libtiff finds every row where the tags say.
TEST(TIFF, UncompressedRunsCrossStripsWhereTheTagsSay) {
  if (!ToolAvailable("tiffcp")) GTEST_SKIP() << "libtiff tools missing";
  const auto dir = TestFolder("tiff-uncompressed-runs");
  struct TCase {
    int32_t w, h, strips;
  };
  for (const TCase c : {TCase{1103, 499, 1}, TCase{1103, 499, 3}, TCase{1103, 499, 40}, TCase{2003, 1499, 0}}) {
    const int32_t w = c.w, h = c.h, strips = c.strips;
    auto src = MakePicture(w, h, px24RGB, Ramp);
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", strips " + std::to_string(strips));
    const auto path = dir / "ours.tif", copy = dir / "copy.tif";
    WriteFileBytes(path, WriteTiff(src.get(), [&](TIOParamsVals& p) { p.SetTIFF_StripCount(strips); }));
    int rc = 0;
    const std::string out = RunTool("tiffcp -c none -L -r " + std::to_string(h) + " " + path.string() + " " + copy.string(), rc);
    ASSERT_EQ(rc, 0) << out;
    const std::vector<uint8_t> f = ReadFileBytes(copy);
    const uint32_t ifd = PxGetLE32(&f[4]);
    uint32_t at = 0;
    for (uint32_t i = 0; i < PxGetLE16(&f[ifd]); ++i) {
      const uint8_t* e = &f[ifd + 2 + 12 * i];
      if (PxGetLE16(e) == 273) at = PxGetLE16(e + 2) == 3 ? PxGetLE16(e + 8) : PxGetLE32(e + 8);
    }
    ASSERT_GE(f.size(), at + 3ull * w * h);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = src->ScanLine(y);
      const uint8_t* file = &f[at + 3ull * w * y];
      for (int32_t x = 0; x < w; ++x)
        ASSERT_TRUE(file[3 * x] == row[3 * x + 2] && file[3 * x + 1] == row[3 * x + 1] && file[3 * x + 2] == row[3 * x])
            << x << ", " << y;
    }
  }
}

// Uncompressed RGB strips larger than the reader's runs, out of order in the file, the middle one
// cut short inside a row: every byte lands where its row and column say, as B, G, R, and what the
// strip lacks reads as 0.
TEST(TIFF, UncompressedRGBStripsLandInTheirRows) {
  const uint32_t w = 700, h = 300, rps = 128, n = 3 * w;
  auto byte = [](uint32_t x, uint32_t y, uint32_t c) { return static_cast<uint8_t>(y * 7 + x * 3 + c * 11); };
  const uint32_t heights[3] = {rps, rps, h - 2 * rps};
  const uint32_t counts[3] = {rps * n, rps * n - 1000, heights[2] * n};
  // Strip 2 first in the file, then 0, then 1.
  std::vector<uint8_t> px;
  uint32_t offs[3];
  for (const int s : {2, 0, 1}) {
    offs[s] = static_cast<uint32_t>(8 + px.size());
    for (uint32_t i = 0; i < counts[s]; ++i) {
      const uint32_t y = s * rps + i / n, x = i % n / 3, c = i % 3;
      px.push_back(byte(x, y, c));
    }
  }
  auto b = Page(w, h, 8, 3, 2, 0);
  b.Tag(278, 4, {rps}).Tag(273, 4, {offs[0], offs[1], offs[2]}).Tag(279, 4, {counts[0], counts[1], counts[2]});
  const std::vector<uint8_t> file = b.Build(px);
  // Into memory with rows stored bottom up (the container's default) and top down (read straight
  // into them), and into a platform bitmap, whose fresh zeros stand for the fill.
  struct TTarget {
    const char* Name;
    TPxBitmapOrigin Origin;
    bool Platform;
  };
  for (const TTarget t : {TTarget{"bottom up", pxboBOTTOMLEFT, false}, TTarget{"top down", pxboTOPLEFT, false},
                          TTarget{"platform bitmap", pxboBOTTOMLEFT, true}}) {
    SCOPED_TRACE(t.Name);
    const TPxBitmapOrigin origin = t.Origin;
    PxInstallDefaultCodecHooks();
    TPxBitmap bmp;
    bmp.SetLocation(pxMemory);
    bmp.SetPlatformBitmapFor24Bit(t.Platform);
    bmp.Allocate(1, 1, px24RGB);
    bmp.SetOrigin(origin);
    TIOParamsVals params(nullptr);
    std::unique_ptr<TPxMask> mask;
    int32_t pages = 0;
    TMemoryStream m;
    LoadBytes(m, file);
    TTestProgress p;
    TIFFReadStream(&bmp, m, pages, &params, p.Rec, false, mask, true, false, false, false, nullptr);
    ASSERT_FALSE(p.Failed());
    ASSERT_EQ(bmp.Width(), static_cast<int32_t>(w));
    ASSERT_EQ(bmp.Height(), static_cast<int32_t>(h));
    if (!t.Platform) EXPECT_EQ(bmp.ScanLine(1) > bmp.ScanLine(0), origin == pxboTOPLEFT);
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* row = bmp.ScanLine(static_cast<int32_t>(y));
      const uint32_t s = y / rps, inStrip = (y % rps) * n;
      for (uint32_t x = 0; x < w; ++x)
        for (uint32_t c = 0; c < 3; ++c) {
          const uint8_t want = inStrip + 3 * x + c < counts[s] ? byte(x, y, c) : 0;
          ASSERT_EQ(row[3 * x + 2 - c], want) << x << ", " << y << " sample " << c;
        }
    }
  }
}

namespace {

// Float samples of a grey or RGB page as the bytes of a file of that byte order.
std::vector<uint8_t> FloatBytes(const std::vector<double>& V, int32_t Bits, bool BigEndian) {
  std::vector<uint8_t> out;
  for (double v : V) {
    uint8_t b[8];
    if (Bits == 32) {
      const float f = static_cast<float>(v);
      std::memcpy(b, &f, 4);
    } else {
      std::memcpy(b, &v, 8);
    }
    const int n = Bits / 8;
    if (BigEndian) std::reverse(b, b + n);
    out.insert(out.end(), b, b + n);
  }
  return out;
}

float FloatAt(TPxBitmap* B, int32_t X, int32_t Y) { return reinterpret_cast<const float*>(B->ScanLine(Y))[X]; }

}  // namespace

// Float grey and RGB pages of 32 and 64 bits in both byte orders: grey stays float in a native
// read, colour becomes 16 bits; otherwise 8 bits, limited to 0..1 and truncated. 16- and 24-bit
// floats decode too; a sample layout without a conversion is refused, not read as black.
TEST(TIFF, FloatSamples) {
  const std::vector<double> grey = {0.0, 0.25, 0.5, 1.0, -0.5, 2.0};  // 3 x 2
  auto native = [](TIOParamsVals& p) { p.IsNativePixelFormat = true; };
  for (const bool be : {false, true})
    for (const int32_t bits : {32, 64}) {
      SCOPED_TRACE(std::to_string(bits) + (be ? " big-endian" : " little-endian"));
      auto b = Page(3, 2, static_cast<uint32_t>(bits), 1, 1, static_cast<uint32_t>(6 * bits / 8), 1, be);
      b.Tag(339, 3, {3});
      const auto file = b.Build(FloatBytes(grey, bits, be));
      auto r = ReadTiff(file, native);
      ASSERT_FALSE(r.Failed);
      ASSERT_EQ(r.Bitmap->PixelFormat(), px32f);
      for (int32_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(FloatAt(r.Bitmap.get(), i % 3, i / 3), grey[static_cast<size_t>(i)]);
      r = ReadTiff(file);
      ASSERT_FALSE(r.Failed);
      EXPECT_EQ(Pixels(r.Bitmap.get()),
                (std::vector<uint32_t>{0xFF000000, 0xFF3F3F3F, 0xFF7F7F7F, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF}));

      const std::vector<double> rgb = {1.0, 0.5, 0.0, 0.0, 0.25, 1.0};  // 2 x 1
      auto c = Page(2, 1, static_cast<uint32_t>(bits), 3, 2, static_cast<uint32_t>(6 * bits / 8), 1, be);
      c.Tag(258, 3, {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits), static_cast<uint32_t>(bits)});
      c.Tag(339, 3, {3, 3, 3});
      r = ReadTiff(c.Build(FloatBytes(rgb, bits, be)), native);
      ASSERT_FALSE(r.Failed);
      ASSERT_EQ(r.Bitmap->PixelFormat(), px48RGB);
      const auto* w = reinterpret_cast<const uint16_t*>(r.Bitmap->ScanLine(0));
      EXPECT_EQ(std::vector<uint16_t>(w, w + 6), (std::vector<uint16_t>{65535, 32767, 0, 0, 16383, 65535}));
      r = ReadTiff(c.Build(FloatBytes(rgb, bits, be)));
      EXPECT_EQ(Pixels(r.Bitmap.get()), (std::vector<uint32_t>{0xFFFF7F00, 0xFF003FFF}));
    }
  // Half floats (1.0, 0.5, -2) and 24-bit floats (1.0, 0.75) little-endian.
  auto h = Page(3, 1, 16, 1, 1, 6);
  h.Tag(339, 3, {3});
  auto r = ReadTiff(h.Build({0x00, 0x3C, 0x00, 0x38, 0x00, 0xC0}), native);
  ASSERT_FALSE(r.Failed);
  EXPECT_EQ(FloatAt(r.Bitmap.get(), 0, 0), 1.0f);
  EXPECT_EQ(FloatAt(r.Bitmap.get(), 1, 0), 0.5f);
  EXPECT_EQ(FloatAt(r.Bitmap.get(), 2, 0), -2.0f);
  auto f24 = Page(2, 1, 24, 1, 1, 6);
  f24.Tag(339, 3, {3});
  r = ReadTiff(f24.Build({0x00, 0x00, 0x3F, 0x00, 0x80, 0x3E}), native);
  ASSERT_FALSE(r.Failed);
  EXPECT_EQ(FloatAt(r.Bitmap.get(), 0, 0), 1.0f);
  EXPECT_EQ(FloatAt(r.Bitmap.get(), 1, 0), 0.75f);
  // Refused, with the sample format named: 8-bit floats, 32-bit signed integers.
  for (auto [bits, format] : {std::pair{8u, 3u}, std::pair{32u, 2u}}) {
    auto bad = Page(1, 1, bits, 1, 1, bits / 8);
    bad.Tag(339, 3, {format});
    PxCodecNoteClear();
    EXPECT_TRUE(ReadTiff(bad.Build(std::vector<uint8_t>(bits / 8, 0x40))).Failed) << bits << "/" << format;
    const char* named = format == 3 ? "floating-point sample format (3)" : "signed integer sample format (2)";
    EXPECT_NE(PxCodecLastNote().Why.find(named), std::string::npos)
        << PxCodecLastNote().Why;
  }
}

// Float files through libtiff's own writer: the horizontal predictor (on the samples' integers) and
// the floating-point predictor, LZW and Deflate, planar strips and planar tiles, big-endian; the
// same floats come back. The source is a float picture PIL writes, its values read back by PIL.
TEST(TIFF, FloatFilesOfOutsideWriters) {
  if (!ToolAvailable("tiffcp") || std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "tiffcp or Python PIL missing";
  const auto dir = TestFolder("tiff-float");
  const auto src = dir / "pil.tif";
  int rc = 0;
  const std::string values = RunTool(
      "/usr/bin/python3 -c \"from PIL import Image\n"
      "im = Image.new('F', (37, 21))\n"
      "im.putdata([((x * 7 + y * 13) % 50) / 40.0 - 0.1 for y in range(21) for x in range(37)])\n"
      "im.save('" + src.string() + "')\n"
      "print(' '.join(repr(v) for v in Image.open('" + src.string() + "').getdata()))\"",
      rc);
  ASSERT_EQ(rc, 0) << values;
  std::vector<float> expected;
  {
    std::istringstream in(values);
    for (double v; in >> v;) expected.push_back(static_cast<float>(v));
  }
  ASSERT_EQ(expected.size(), 37u * 21u);
  for (const char* args : {"", "-c lzw:2", "-c lzw:3", "-c zip:3", "-c lzw:3 -B", "-c zip:3 -B", "-c zip:2 -B -r 4", "-c lzw:3 -t -w 16 -l 16"}) {
    SCOPED_TRACE(args);
    const auto out = dir / "copy.tif";
    RunTool(std::string("tiffcp ") + args + " '" + src.string() + "' '" + out.string() + "'", rc);
    ASSERT_EQ(rc, 0);
    auto r = ReadTiff(ReadFileBytes(out), [](TIOParamsVals& p) { p.IsNativePixelFormat = true; });
    ASSERT_FALSE(r.Failed);
    ASSERT_EQ(r.Bitmap->PixelFormat(), px32f);
    int32_t wrong = 0;
    for (int32_t y = 0; y < 21; ++y)
      for (int32_t x = 0; x < 37; ++x) wrong += FloatAt(r.Bitmap.get(), x, y) != expected[static_cast<size_t>(y * 37 + x)];
    EXPECT_EQ(wrong, 0);
  }
}

// Planar colour in tiles, with the predictor, matches the chunky original; a plane whose strip
// lies past the end of the file reads as zero and the other planes stay.
TEST(TIFF, PlanarTilesAndMissingPlanes) {
  if (!ToolAvailable("tiffcp")) GTEST_SKIP() << "tiffcp missing";
  const auto dir = TestFolder("tiff-planar");
  auto src = MakePicture(45, 33, px24RGB, Ramp);
  WriteFileBytes(dir / "chunky.tif", WriteTiff(src.get()));
  int rc = 0;
  for (const char* args : {"-p separate -t -w 16 -l 16", "-p separate -t -w 32 -l 16 -c lzw:2 -B"}) {
    SCOPED_TRACE(args);
    RunTool(std::string("tiffcp ") + args + " '" + (dir / "chunky.tif").string() + "' '" + (dir / "planar.tif").string() + "'", rc);
    ASSERT_EQ(rc, 0);
    auto r = ReadTiff(ReadFileBytes(dir / "planar.tif"));
    ASSERT_FALSE(r.Failed);
    EXPECT_EQ(Pixels(r.Bitmap.get()), Pixels(src.get()));
  }
  auto b = Page(2, 1, 8, 3, 2, 2);
  b.Tag(284, 3, {2}).Tag(273, 4, {8, 10, 0x7FFFFF00}).Tag(279, 4, {2, 2, 2});
  auto r = ReadTiff(b.Build({10, 20, 30, 40}));
  ASSERT_FALSE(r.Failed);
  EXPECT_EQ(Pixels(r.Bitmap.get()), (std::vector<uint32_t>{0xFF0A1E00, 0xFF142800}));
}

// Every compression value without a decoder branch (the newer LZMA, ZSTD, WebP and LERC among
// them) is refused, with the value named in the reader's note; none gives a picture.
TEST(TIFF, EveryCompressionWithoutADecoderIsRefusedByName) {
  const std::vector<uint8_t> bytes = Page(2, 1, 8, 3, 2, 6).Build({10, 20, 30, 40, 50, 60});
  // Where the value of tag 259 sits in the entry (a SHORT, in the entry itself).
  const size_t ifd = PxGetLE32(bytes.data() + 4);
  size_t at = 0;
  for (size_t e = ifd + 2; e + 12 <= bytes.size(); e += 12)
    if (PxGetLE16(bytes.data() + e) == 259) {
      at = e + 8;
      break;
    }
  ASSERT_NE(at, 0u);
  auto read = [&](uint32_t Compression) {
    std::vector<uint8_t> copy = bytes;
    PxPutLE16(copy.data() + at, static_cast<uint16_t>(Compression));
    PxCodecNoteClear();
    return ReadTiff(copy);
  };
  auto r = read(1);
  ASSERT_FALSE(r.Failed);
  EXPECT_EQ(Pixels(r.Bitmap.get()), (std::vector<uint32_t>{0xFF0A141E, 0xFF28323C}));
  const std::set<uint32_t> decoded = {1, 2, 3, 4, 5, 6, 7, 8, 32773, 32946};
  int32_t wrong = 0;
  // One parameters record and bitmap for the 65526 reads.
  TIOParamsVals params(nullptr);
  TPxBitmap bitmap;
  std::vector<uint8_t> copy = bytes;
  for (uint32_t c = 0; c <= 65535 && wrong < 5; ++c) {
    if (decoded.count(c)) continue;
    PxPutLE16(copy.data() + at, static_cast<uint16_t>(c));
    PxCodecNoteClear();
    TMemoryStream m;
    LoadBytes(m, copy);
    TTestProgress p;
    int32_t pages = 0;
    std::unique_ptr<TPxMask> mask;
    TIFFReadStream(&bitmap, m, pages, &params, p.Rec, false, mask, true, false, false, false, nullptr);
    const TPxCodecNote note = PxCodecLastNote();
    const bool named = note.Unsupported && note.Kind == "TIFF" && note.Why.find("TIFF compression ") == 0 &&
                       note.Why.find(std::to_string(c)) != std::string::npos &&
                       note.Why.find("is not supported") != std::string::npos;
    if (!p.Failed() || !named) {
      ++wrong;
      ADD_FAILURE() << "compression " << c << ": failed " << p.Failed() << ", note " << note.Why;
    }
  }
  for (auto [c, why] : {std::pair<uint32_t, const char*>{34925, "TIFF compression LZMA (34925) is not supported"},
                        {50000, "TIFF compression ZSTD (50000) is not supported"},
                        {50001, "TIFF compression WebP (50001) is not supported"},
                        {34887, "TIFF compression LERC (34887) is not supported"},
                        {12345, "TIFF compression 12345 is not supported"}}) {
    read(c);
    EXPECT_EQ(PxCodecLastNote().Why, why);
  }
}

// Variants ImageMagick reads: 16-bit samples with fill order 2 (the bits of every byte reversed),
// a palette with an alpha sample, 32-bit samples (their top bits), signed samples (8-bit ones as
// stored, 16-bit ones moved up by half the range). Layouts nothing here reads are refused by name.
TEST(TIFF, VariantsReadAsImageMagickReadsThemOrAreRefusedByName) {
  // 0x1234 stored little-endian (34 12) with each byte's bits reversed.
  auto b = Page(1, 1, 16, 1, 1, 2);
  b.Tag(266, 3, {2});
  auto r = ReadTiff(b.Build({0x2C, 0x48}));
  ASSERT_FALSE(r.Failed);
  EXPECT_EQ(r.Bitmap->GetPixels(0, 0).r, 0x12);
  // Palette index and opacity: opaque red, transparent green.
  b = Page(2, 1, 8, 2, 3, 4);
  std::vector<uint32_t> map(768, 0);
  map[1] = 0xFFFF;        // red of index 1
  map[256 + 2] = 0xFFFF;  // green of index 2
  b.Tag(320, 3, map).Tag(338, 3, {2});
  r = ReadTiff(b.Build({1, 255, 2, 0}));
  ASSERT_FALSE(r.Failed);
  ASSERT_TRUE(r.Mask);
  EXPECT_EQ(Pixels(r.Bitmap.get(), r.Mask.get()), (std::vector<uint32_t>{0xFFFF0000, 0x0000FF00}));
  // 32 bits a sample, little- and big-endian.
  for (bool be : {false, true}) {
    b = Page(1, 1, 32, 3, 2, 12, 1, be);
    std::vector<uint8_t> px;
    for (uint32_t v : {0x12345678u, 0xFFFFFFFFu, 0x00FFFFFFu})
      for (int i = 0; i < 4; ++i) px.push_back(static_cast<uint8_t>(be ? v >> (24 - 8 * i) : v >> (8 * i)));
    r = ReadTiff(b.Build(px));
    ASSERT_FALSE(r.Failed) << be;
    EXPECT_EQ(Pixels(r.Bitmap.get()), (std::vector<uint32_t>{0xFF12FF00})) << be;
  }
  // Signed samples: 8-bit 0, 127, -128, -1; 16-bit 0, 4099, -32744.
  b = Page(4, 1, 8, 1, 1, 4);
  b.Tag(339, 3, {2});
  r = ReadTiff(b.Build({0, 127, 0x80, 0xFF}));
  ASSERT_FALSE(r.Failed);
  EXPECT_EQ(Pixels(r.Bitmap.get()), (std::vector<uint32_t>{0xFF000000, 0xFF7F7F7F, 0xFF808080, 0xFFFFFFFF}));
  b = Page(3, 1, 16, 1, 1, 6);
  b.Tag(339, 3, {2});
  r = ReadTiff(b.Build({0, 0, 0x03, 0x10, 0x18, 0x80}));
  ASSERT_FALSE(r.Failed);
  EXPECT_EQ(Pixels(r.Bitmap.get()), (std::vector<uint32_t>{0xFF808080, 0xFF909090, 0xFF000000}));

  struct Refused {
    const char* Case;
    TTiffBuilder Page;
    const char* Why;
  };
  std::vector<Refused> refused;
  refused.push_back({"planar configuration 3", Page(1, 1, 8, 3, 2, 3), "TIFF planar configuration 3 is not supported"});
  refused.back().Page.Tag(284, 3, {3});
  refused.push_back({"complex integers", Page(1, 1, 16, 1, 1, 2),
                     "TIFF samples of the complex integer sample format (5) in pictures of photometric interpretation "
                     "BlackIsZero (1) with 1 sample of 16 bits are not supported"});
  refused.back().Page.Tag(339, 3, {5});
  refused.push_back({"LogL", Page(1, 1, 16, 1, 32844, 2),
                     "TIFF pictures of photometric interpretation LogL (32844) with 1 sample of 16 bits are not supported"});
  refused.push_back({"10-bit grey", Page(4, 1, 10, 1, 1, 5),
                     "TIFF pictures of photometric interpretation BlackIsZero (1) with 1 sample of 10 bits are not "
                     "supported"});
  refused.push_back({"5-6-5 bits", Page(1, 1, 5, 3, 2, 2),
                     "TIFF pictures with samples of different sizes (5, 6, 5 bits) are not supported"});
  refused.back().Page.Tag(258, 3, {5, 6, 5});
  for (Refused& c : refused) {
    SCOPED_TRACE(c.Case);
    PxCodecNoteClear();
    r = ReadTiff(c.Page.Build(std::vector<uint8_t>(8, 0x55)));
    EXPECT_TRUE(r.Failed);
    EXPECT_TRUE(PxCodecLastNote().Unsupported);
    EXPECT_EQ(PxCodecLastNote().Why, c.Why);
  }
  // BigTIFF: 64-bit offsets this reader does not follow.
  PxCodecNoteClear();
  EXPECT_TRUE(ReadTiff({'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0}).Failed);
  EXPECT_EQ(PxCodecLastNote().Why, "BigTIFF files (64-bit offsets) are not supported");
}

// A G3 fax page whose coded data hold bad code words opens as libtiff opens it: each bad row white
// from the bad code on, decoding picking up at the next end of line, every other row as coded; the
// reader notes the page damaged from the first bad row. One- and two-dimensional coding alike (in
// two dimensions the rows after a bad one lose their reference row).
TEST(TIFF, DamagedFaxRowsResumeAtTheNextEndOfLine) {
  PxInstallDefaultCodecHooks();
  const int32_t w = 64, h = 12;
  const size_t rb = (w + 7) / 8;
  // Encoder rows, 1 = black: stripes of a width that changes from row to row.
  std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(rb, 0));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if ((x / (y % 5 + 2)) % 2) rows[y][x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  const std::set<int32_t> bad = {4, 8};
  const std::filesystem::path dir = TestFolder("damaged-fax");
  for (const bool twoD : {false, true}) {
    SCOPED_TRACE(twoD ? "two-dimensional" : "one-dimensional");
    TMemoryStream m;
    std::atomic<bool> abort{false};
    int32_t pendingBits = 0;
    uint8_t pendingByte = 0;
    std::vector<uint8_t> ref;
    std::vector<int64_t> startBit;
    for (int32_t y = 0; y <= h; ++y) {
      startBit.push_back(m.Size() * 8 + pendingBits);
      const uint8_t* row = y < h ? rows[y].data() : nullptr;
      if (twoD) CCITTEncode2DRow(row, w, m, 1, &abort, ref, pendingBits, pendingByte);
      else CCITTEncode1DRow(row, w, m, 1, &abort, pendingBits, pendingByte);
    }
    std::vector<uint8_t> strip = StreamBytes(m);
    // Behind the bad rows' ends of line (and tag bit): eight zeros and a one, which no code is.
    for (int32_t y : bad) {
      const int64_t at = startBit[y] + 12 + (twoD ? 1 : 0);
      for (int64_t i = 0; i < 9; ++i) {
        const uint8_t bit = static_cast<uint8_t>(0x80 >> ((at + i) % 8));
        if (i == 8) strip[(at + i) / 8] |= bit;
        else strip[(at + i) / 8] &= static_cast<uint8_t>(~bit);
      }
    }
    const auto file = Page(w, h, 1, 1, 0, static_cast<uint32_t>(strip.size()), 3).Tag(292, 4, {twoD ? 1u : 0u}).Build(strip);
    PxCodecNoteClear();
    const TRead r = ReadTiff(file);
    ASSERT_FALSE(r.Failed);
    EXPECT_EQ(PxCodecLastNote().Damage.rfind("page 1 is damaged from row 5 on", 0), 0u) << PxCodecLastNote().Damage;
    if (!twoD)
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
          const bool black = !bad.count(y) && (rows[y][x / 8] & (0x80 >> (x % 8)));
          ASSERT_EQ(r.Bitmap->GetPixels(x, y).r, black ? 0 : 255) << x << ", " << y;
        }
    // libtiff decodes the same page to the same pixels.
    const std::filesystem::path damaged = dir / (twoD ? "g3-2d.tif" : "g3-1d.tif"), plain = dir / "plain.tif";
    std::ofstream(damaged, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    int rc = 0;
    const std::string out = RunTool("tiffcp -c none " + damaged.string() + " " + plain.string() + " 2>&1", rc);
    EXPECT_NE(out.find("Bad code word"), std::string::npos) << out;
    const TRead ref2 = ReadTiff(ReadFileBytes(plain));
    ASSERT_FALSE(ref2.Failed) << out;
    // Two-dimensional rows after a bad one are coded against a row that is not there: both
    // readers show them as garbage, each its own; the rows before it must agree.
    const auto ours = Pixels(r.Bitmap.get()), theirs = Pixels(ref2.Bitmap.get());
    const size_t upTo = twoD ? static_cast<size_t>(*bad.begin() + 1) * w : ours.size();
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(upTo), theirs.begin()));
  }
}

// An uncompressed strip whose stated length reaches far past the end of the file while its rows
// are all there is a wrong field, not a cut: the page reads whole, as libtiff reads it (tiffcp
// copies it with a warning of the bogus count), with no word of an early end. A strip whose rows
// the file does not hold is cut all the same.
TEST(TIFF, AStripLengthPastTheFileOverWholeRowsIsNoCut) {
  if (!ToolAvailable("tiffcp")) GTEST_SKIP() << "tiffcp missing";
  const auto dir = TestFolder("tiff-bogus-count");
  std::vector<uint8_t> px(5 * 3 * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 37 + 11);
  auto page = Page(5, 3, 8, 4, 2, 35711440);
  page.Tag(338, 3, {2}).Tag(278, 4, {2545});
  const std::vector<uint8_t> whole = page.Build(px);
  WriteFileBytes(dir / "bogus.tif", whole);
  int rc = 0;
  const std::string said = RunTool("tiffcp -c none '" + (dir / "bogus.tif").string() + "' '" + (dir / "copy.tif").string() + "' 2>&1", rc);
  ASSERT_EQ(rc, 0) << said;
  EXPECT_NE(said.find("Bogus \"StripByteCounts\""), std::string::npos) << said;
  auto libtiff = ReadTiff(ReadFileBytes(dir / "copy.tif"));
  ASSERT_FALSE(libtiff.Failed);
  PxCodecNoteClear();
  auto ours = ReadTiff(whole);
  ASSERT_FALSE(ours.Failed);
  EXPECT_EQ(Pixels(ours.Bitmap.get()), Pixels(libtiff.Bitmap.get()));
  EXPECT_FALSE(PxCodecLastNote().Truncated);
  EXPECT_EQ(PxCodecLastNote().Damage, "");
  // The strip moved to 20 bytes before the end: its 60 bytes of rows run past it.
  page.Tag(273, 4, {static_cast<uint32_t>(whole.size() - 20)});
  PxCodecNoteClear();
  auto cut = ReadTiff(page.Build(px));
  ASSERT_FALSE(cut.Failed);
  EXPECT_TRUE(PxCodecLastNote().Truncated);
}

// Signed 8-bit grey with an extra sample of no stated meaning, each in its own plane (a layout
// libtiff and ImageMagick read): the grey shows as ImageMagick shows it, every pixel. Where the
// extra sample's plane holds no data (Pillow's test file; libtiff: "Invalid strip byte count 0"),
// the grey still shows and the damage is told.
TEST(TIFF, SignedGreyWithAnExtraSampleInItsOwnPlane) {
  if (!ToolAvailable("convert")) GTEST_SKIP() << "ImageMagick missing";
  const auto dir = TestFolder("tiff-signed-planar");
  std::vector<uint8_t> px;
  for (int i = 0; i < 2 * 7 * 3; ++i) px.push_back(static_cast<uint8_t>(i * 41 + 3));
  auto page = Page(7, 3, 8, 2, 1, 21);
  page.Tag(284, 3, {2}).Tag(338, 3, {0}).Tag(339, 3, {2, 2}).Tag(273, 4, {8, 29}).Tag(279, 4, {21, 21});
  page.Tag(258, 3, {8, 8});
  WriteFileBytes(dir / "sound.tif", page.Build(px));
  struct TCase {
    std::filesystem::path File;
    bool Damaged;
  };
  std::vector<TCase> cases = {{dir / "sound.tif", false}};
  if (TestDataAvailable()) cases.push_back({TestDataPath("pillow/separate_planar_extra_samples.tiff"), true});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File.string());
    // ImageMagick takes the extra sample for alpha: its grey channel alone.
    int rc = 0;
    RunTool("convert '" + c.File.string() + "' -channel R -separate -depth 8 'gray:" + (dir / "grey.raw").string() + "'", rc);
    const std::vector<uint8_t> grey = ReadFileBytes(dir / "grey.raw");
    PxCodecNoteClear();
    auto r = ReadTiff(ReadFileBytes(c.File));
    ASSERT_FALSE(r.Failed) << PxCodecLastNote().Why;
    ASSERT_EQ(grey.size(), static_cast<size_t>(r.Bitmap->Width()) * r.Bitmap->Height());
    const auto ours = Pixels(r.Bitmap.get());
    int wrong = 0;
    for (size_t i = 0; i < ours.size(); ++i)
      wrong += ours[i] != (0xFF000000u | 0x010101u * static_cast<uint8_t>(grey[i]));
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(!PxCodecLastNote().Damage.empty(), c.Damaged) << PxCodecLastNote().Damage;
  }
}

// A page whose coded data fail to decode is damaged, also where its layout is one no conversion
// reads (Pillow's fuzz file: YCbCr subsampled 2 x 2 in deflate strips that libtiff finds broken
// from the first row); sound data of that layout are refused by name.
TEST(TIFF, BrokenDataOfAnUnreadLayoutAreDamage) {
  uLongf n = compressBound(12);
  std::vector<uint8_t> sound(n), raw(12, 128);
  ASSERT_EQ(compress2(sound.data(), &n, raw.data(), 12, 9), Z_OK);
  sound.resize(n);
  std::vector<uint8_t> broken = sound;
  broken[0] ^= 0x55;  // no zlib header
  struct TCase {
    const char* Name;
    std::vector<uint8_t> File;
    bool Damaged;
  };
  std::vector<TCase> cases;
  for (const auto& [data, damaged] : {std::pair{sound, false}, std::pair{broken, true}}) {
    auto b = Page(4, 2, 8, 3, 6, static_cast<uint32_t>(data.size()), 8);
    b.Tag(530, 3, {2, 2}).Tag(258, 3, {8, 8, 8});
    cases.push_back({damaged ? "broken deflate" : "sound deflate", b.Build(data), damaged});
  }
  if (TestDataAvailable()) cases.push_back({"crash-2020-10-test.tif", ReadFileBytes(TestDataPath("pillow/crash-2020-10-test.tif")), true});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    PxCodecNoteClear();
    EXPECT_TRUE(ReadTiff(c.File).Failed);
    const TPxCodecNote note = PxCodecLastNote();
    EXPECT_EQ(note.Broken, c.Damaged) << note.Why;
    EXPECT_EQ(note.Unsupported, !c.Damaged) << note.Why;
  }
}
