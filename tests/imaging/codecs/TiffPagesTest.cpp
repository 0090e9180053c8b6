#include <gtest/gtest.h>

#include "CodecTestSupport.h"
#include "TestData.h"
#include "imaging/codecs/CodecCommon.h"
#include "imaging/codecs/CodecRoutes.h"
#include "imaging/codecs/TiffFilt.h"
#include "imaging/core/PxTIFFHandler.h"

namespace {

std::unique_ptr<TPxBitmap> Solid(int32_t W, int32_t H, TRGB C) {
  return MakePicture(W, H, px24RGB, [C](int32_t, int32_t) { return C; });
}

// A file of one page per picture; page i carries the document name "page i".
std::vector<uint8_t> MultiPage(const std::vector<TPxBitmap*>& Pages, bool WithExif = false) {
  PxInstallDefaultCodecHooks();
  TMemoryStream m;
  for (size_t i = 0; i < Pages.size(); ++i) {
    TIOParamsVals p(nullptr);
    p.SetTIFF_DocumentName("page " + std::to_string(i));
    p.SetTIFF_ImageIndex(static_cast<int32_t>(i));
    if (WithExif) {
      p.SetEXIF_HasEXIFData(true);
      p.SetEXIF_Make("Make " + std::to_string(i));
      p.SetEXIF_FNumber(4);
    }
    TTestProgress prog;
    m.SetPosition(0);
    TIFFWriteStream(m, i > 0, Pages[i], p, prog.Rec);
    EXPECT_FALSE(prog.Failed());
  }
  return StreamBytes(m);
}

struct TPage {
  std::vector<uint32_t> Pixels;
  std::string Name, Make;
  double FNumber = 0;
  int32_t Pages = 0;
  bool Failed = false;
};

TPage ReadPage(const std::vector<uint8_t>& Bytes, int32_t Index) {
  PxInstallDefaultCodecHooks();
  TPage r;
  TPxBitmap b;
  std::unique_ptr<TPxMask> mask;
  TIOParamsVals p(nullptr);
  p.SetTIFF_ImageIndex(Index);
  TTestProgress prog;
  TMemoryStream m;
  LoadBytes(m, Bytes);
  TIFFReadStream(&b, m, r.Pages, &p, prog.Rec, false, mask, true, false, false, false, nullptr);
  r.Failed = prog.Failed();
  if (!r.Failed) r.Pixels = Pixels(&b);
  r.Name = p.TIFF_DocumentName();
  r.Make = p.EXIF_Make();
  r.FNumber = p.EXIF_FNumber();
  return r;
}

std::vector<uint8_t> Delete(const std::vector<uint8_t>& Bytes, std::vector<int32_t> Indexes, int32_t& Kept) {
  TMemoryStream m;
  LoadBytes(m, Bytes);
  Kept = TIFFDeletePages(m, Indexes.data(), static_cast<int32_t>(Indexes.size()));
  return StreamBytes(m);
}

// Appends to a little-endian file an IFD of these entries (tag, type, count, value) and link.
struct TRawEntry {
  uint16_t tag, type;
  uint32_t count, value;
};
void PutIFD(std::vector<uint8_t>& f, const std::vector<TRawEntry>& es, uint32_t next) {
  std::vector<uint8_t> d(2 + 12 * es.size() + 4, 0);
  PxPutLE16(d.data(), static_cast<uint16_t>(es.size()));
  for (size_t i = 0; i < es.size(); ++i) {
    PxPutLE16(&d[2 + 12 * i], es[i].tag);
    PxPutLE16(&d[4 + 12 * i], es[i].type);
    PxPutLE32(&d[6 + 12 * i], es[i].count);
    PxPutLE32(&d[10 + 12 * i], es[i].value);
  }
  PxPutLE32(&d[d.size() - 4], next);
  f.insert(f.end(), d.begin(), d.end());
}

// The value of an entry of the little-endian IFD at Dir (inline or its offset), 0 without one.
uint32_t EntryValue(const std::vector<uint8_t>& f, uint32_t Dir, uint16_t Tag, uint32_t* Count = nullptr) {
  if (Dir + 2 > f.size()) return 0;
  const uint16_t n = PxGetLE16(&f[Dir]);
  for (uint32_t i = 0; i < n && Dir + 2 + 12 * (i + 1) <= f.size(); ++i)
    if (PxGetLE16(&f[Dir + 2 + 12 * i]) == Tag) {
      if (Count) *Count = PxGetLE32(&f[Dir + 6 + 12 * i]);
      return PxGetLE32(&f[Dir + 10 + 12 * i]);
    }
  return 0;
}

}  // namespace

TEST(TIFFPages, DeletingPagesKeepsTheOthersWhole) {
  auto a = Solid(3, 2, {0, 0, 255}), b = Solid(4, 3, {0, 255, 0}), c = Solid(5, 1, {255, 0, 0});
  const auto file = MultiPage({a.get(), b.get(), c.get()}, true);
  int32_t kept = 0;
  auto out = Delete(file, {0}, kept);
  EXPECT_EQ(kept, 2);
  TPage p = ReadPage(out, 0);
  ASSERT_FALSE(p.Failed);
  EXPECT_EQ(p.Pages, 2);
  EXPECT_EQ(p.Pixels, Pixels(b.get()));
  EXPECT_EQ(p.Name, "page 1");
  // The EXIF directory moved along with its page.
  EXPECT_EQ(p.Make, "Make 1");
  EXPECT_DOUBLE_EQ(p.FNumber, 4);
  EXPECT_EQ(ReadPage(out, 1).Pixels, Pixels(c.get()));
  // Two at once, and indexes beyond the last page change nothing more.
  out = Delete(file, {0, 2, 7}, kept);
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(ReadPage(out, 0).Pixels, Pixels(b.get()));
  // Every page gone: a header whose first-IFD offset is 0.
  out = Delete(file, {0, 1, 2}, kept);
  EXPECT_EQ(kept, 0);
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(PxGetLE32(&out[4]), 0u);
  // Not a TIFF: nothing changes.
  const std::vector<uint8_t> junk{'X', 'Y', 1, 2, 3, 4};
  out = Delete(junk, {0}, kept);
  EXPECT_EQ(kept, 0);
  EXPECT_EQ(out, junk);
}

TEST(TIFFPages, ByteOrderShortOffsetsAndLoopsAfterDeletion) {
  // A big-endian file of libtiff's test images stays big-endian, every offset rewritten.
  if (TestDataAvailable()) {
    const auto be = ReadFileBytes(TestDataPath("pillow/16bit.MM.cropped.tif"));
    int32_t kept = 0;
    const auto out = Delete(be, {5}, kept);
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(out[0], 'M');
    const TPage before = ReadPage(be, 0), after = ReadPage(out, 0);
    ASSERT_FALSE(after.Failed);
    EXPECT_EQ(after.Pixels, before.Pixels);
  }
  // Page B's strip sits before page A's 70000 bytes: after the rebuild it lies past 65535, so its
  // SHORT offset becomes a LONG one. Its 3-character text stays in its entry.
  const auto ifd = PutIFD;
  std::vector<uint8_t> f{'I', 'I', 42, 0, 0, 0, 0, 0};
  f.insert(f.end(), {1, 2, 3, 4, 5, 6});  // page B's strip at 8
  for (int32_t i = 0; i < 70000; ++i) f.push_back(static_cast<uint8_t>(i % 251));  // page A's at 14
  const uint32_t ifdA = static_cast<uint32_t>(f.size());
  PxPutLE32(&f[4], ifdA);
  const uint32_t ifdB = ifdA + 2 + 12 * 8 + 4;
  ifd(f, {{256, 3, 1, 1000}, {257, 3, 1, 70}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1}, {273, 4, 1, 14},
          {277, 3, 1, 1}, {279, 4, 1, 70000}},
      ifdB);
  ifd(f, {{256, 3, 1, 2}, {257, 3, 1, 1}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 2},
          {269, 2, 3, 'a' | 'b' << 8 | 'c' << 16}, {273, 3, 1, 8}, {277, 3, 1, 3}, {279, 4, 1, 6}},
      0);
  const TPage b0 = ReadPage(f, 1);
  ASSERT_FALSE(b0.Failed);
  int32_t kept = 0;
  const auto out = Delete(f, {}, kept);
  EXPECT_EQ(kept, 2);
  const TPage b1 = ReadPage(out, 1);
  ASSERT_FALSE(b1.Failed);
  EXPECT_EQ(b1.Pixels, b0.Pixels);
  EXPECT_EQ(b1.Name, "abc");
  EXPECT_EQ(ReadPage(out, 0).Pixels, ReadPage(f, 0).Pixels);
  TMemoryStream m;
  LoadBytes(m, out);
  TTIFFEnv env;
  env.Stream = &m;
  const uint32_t first = PxGetLE32(&out[4]);
  ASSERT_TRUE(TIFFLoadIFD(env, first));
  ASSERT_TRUE(TIFFLoadIFD(env, PxGetLE32(&out[first + 2 + 12 * PxGetLE16(&out[first])])));
  const TTIFFTAG& offsets = env.IFD[static_cast<size_t>(TIFFFindTag(273, env))];
  EXPECT_EQ(offsets.DataType, 4);
  EXPECT_GT(offsets.DataPos, 65535u);
  // A chain that loops back to its first page ends there.
  auto loop = f;
  PxPutLE32(&loop[ifdB + 2 + 12 * 9], ifdA);
  Delete(loop, {}, kept);
  EXPECT_EQ(kept, 2);
}

// A page holding pictures beside its own (SubIFDs: a reduced one in strips, and a preview as a whole
// JPEG stream, as camera raw files hold them) keeps them, at their new places, when a page before it
// is deleted.
TEST(TIFFPages, APagesSubPicturesMoveWithIt) {
  std::vector<uint8_t> f{'I', 'I', 42, 0, 0, 0, 0, 0};
  for (int32_t i = 0; i < 600; ++i) f.push_back(static_cast<uint8_t>(i % 251));  // page A's strip at 8
  const std::vector<uint8_t> subStrip{9, 8, 7, 6}, jpeg{0xFF, 0xD8, 0xFF, 0xDB, 1, 2, 3, 4, 0xFF, 0xD9};
  const auto subStripAt = static_cast<uint32_t>(f.size());
  f.insert(f.end(), subStrip.begin(), subStrip.end());
  const auto jpegAt = static_cast<uint32_t>(f.size());
  f.insert(f.end(), jpeg.begin(), jpeg.end());
  const auto pageStrip = static_cast<uint32_t>(f.size());
  f.insert(f.end(), {50, 60});
  const auto reduced = static_cast<uint32_t>(f.size());
  PutIFD(f, {{254, 4, 1, 1}, {256, 3, 1, 2}, {257, 3, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
             {273, 4, 1, subStripAt}, {277, 3, 1, 1}, {279, 4, 1, 4}}, 0);
  const auto preview = static_cast<uint32_t>(f.size());
  PutIFD(f, {{254, 4, 1, 1}, {259, 3, 1, 6}, {513, 4, 1, jpegAt}, {514, 4, 1, 10}}, 0);
  const auto subs = static_cast<uint32_t>(f.size());
  for (const uint32_t at : {reduced, preview}) {
    f.resize(f.size() + 4);
    PxPutLE32(&f[f.size() - 4], at);
  }
  const auto ifdA = static_cast<uint32_t>(f.size());
  PxPutLE32(&f[4], ifdA);
  const uint32_t ifdB = ifdA + 2 + 12 * 8 + 4;
  PutIFD(f, {{256, 3, 1, 600}, {257, 3, 1, 1}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1}, {273, 4, 1, 8},
             {277, 3, 1, 1}, {279, 4, 1, 600}}, ifdB);
  PutIFD(f, {{256, 3, 1, 2}, {257, 3, 1, 1}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1}, {273, 4, 1, pageStrip},
             {277, 3, 1, 1}, {279, 4, 1, 2}, {330, 4, 2, subs}}, 0);
  int32_t kept = 0;
  const auto out = Delete(f, {0}, kept);
  ASSERT_EQ(kept, 1);
  const TPage page = ReadPage(out, 0);
  ASSERT_FALSE(page.Failed);
  EXPECT_EQ(page.Pixels, ReadPage(f, 1).Pixels);
  const uint32_t first = PxGetLE32(&out[4]);
  uint32_t count = 0;
  const uint32_t list = EntryValue(out, first, 330, &count);
  ASSERT_EQ(count, 2u);
  ASSERT_LE(list + 8, out.size());
  const uint32_t sub = PxGetLE32(&out[list]), pv = PxGetLE32(&out[list + 4]);
  const uint32_t strip = EntryValue(out, sub, 273);
  EXPECT_EQ(EntryValue(out, sub, 254), 1u);
  ASSERT_EQ(EntryValue(out, sub, 279), subStrip.size());
  ASSERT_LE(strip + subStrip.size(), out.size());
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + strip, out.begin() + strip + 4), subStrip);
  const uint32_t at = EntryValue(out, pv, 513), length = EntryValue(out, pv, 514);
  ASSERT_EQ(length, jpeg.size());
  ASSERT_LE(at + length, out.size());
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + at, out.begin() + at + length), jpeg);
  // A stream the file does not hold whole is left out with its length; a sub-picture pointing back
  // at its page is cut.
  auto broken = f;
  PxPutLE32(&broken[subs], ifdB);
  PxPutLE32(&broken[preview + 2 + 12 * 2 + 8], static_cast<uint32_t>(f.size()) - 4);
  const auto cut = Delete(broken, {0}, kept);
  ASSERT_EQ(kept, 1);
  const uint32_t first2 = PxGetLE32(&cut[4]);
  EXPECT_EQ(ReadPage(cut, 0).Pixels, ReadPage(f, 1).Pixels);
  const uint32_t pv2 = EntryValue(cut, first2, 330, &count);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(EntryValue(cut, pv2, 254), 1u);
  EXPECT_EQ(EntryValue(cut, pv2, 513), 0u);
  EXPECT_EQ(EntryValue(cut, pv2, 514), 0u);
}

TEST(TIFFPages, InjectedEXIFChangesOnlyItsTags) {
  auto a = Solid(2, 2, {1, 2, 3});
  const auto file = MultiPage({a.get(), a.get(), a.get()});
  TIOParamsVals exif(nullptr);
  exif.SetEXIF_HasEXIFData(true);
  exif.SetEXIF_Make("Injected");
  exif.SetEXIF_Model("Model X");
  exif.SetEXIF_ExposureTime(0.125);
  TMemoryStream src, dst;
  LoadBytes(src, file);
  ASSERT_TRUE(TIFFInjectEXIF(src, dst, exif, 2));
  const auto out = StreamBytes(dst);
  const TPage p2 = ReadPage(out, 2), p1 = ReadPage(out, 1);
  EXPECT_EQ(p2.Make, "Injected");
  EXPECT_EQ(p2.Name, "page 2");
  EXPECT_EQ(p2.Pixels, Pixels(a.get()));
  EXPECT_EQ(p1.Make, "");
  // The other tags of the page are those it had.
  TMemoryStream before, after;
  LoadBytes(before, file);
  LoadBytes(after, out);
  TPxTIFFHandler hb(before), ha(after);
  for (int32_t t = 0; t < hb.GetTagsCount(2); ++t) {
    const int32_t code = hb.GetTagCode(2, t);
    if (code == 271 || code == 272 || code == 34665 || code == 273 || code == 282 || code == 283 || code == 296) continue;
    const int32_t i = ha.FindTag(2, code);
    ASSERT_GE(i, 0) << code;
    EXPECT_EQ(ha.GetString(2, i), hb.GetString(2, t)) << code;
    EXPECT_EQ(ha.GetInteger(2, i, 0), hb.GetInteger(2, t, 0)) << code;
  }
  // A page that does not exist, or a stream that is no TIFF: false, nothing written.
  LoadBytes(src, file);
  TMemoryStream none;
  EXPECT_FALSE(TIFFInjectEXIF(src, none, exif, 3));
  LoadBytes(src, {'n', 'o'});
  EXPECT_FALSE(TIFFInjectEXIF(src, none, exif, 0));
  EXPECT_EQ(none.Size(), 0);
}
