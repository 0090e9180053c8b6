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
  struct E {
    uint16_t tag, type;
    uint32_t count, value;
  };
  auto ifd = [](std::vector<uint8_t>& f, const std::vector<E>& es, uint32_t next) {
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
  };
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
