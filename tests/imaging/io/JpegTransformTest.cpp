#include <gtest/gtest.h>

#include <cstring>

#include "JpegPngTestUtil.h"
#include "TestData.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/PxJPEG.h"
#include "imaging/io/PxFileFormats.h"
#include "imaging/io/PxJpegTransform.h"

using namespace jptest;

namespace {

std::vector<uint8_t> EncodeTestJpeg(int32_t W, int32_t H, TIOJPEGCromaSubsampling Sub, TIOParamsVals* Extra = nullptr) {
  TPxBitmap b;
  FillPattern(b, W, H);
  TIOParamsVals p(nullptr);
  if (Extra) p.Assign(*Extra);
  p.SetJPEG_CromaSubsampling(Sub);
  p.SetJPEG_Quality(85);
  TMemoryStream ms;
  TProgressHolder h;
  JPEGWriteStream(ms, &b, p, h.rec);
  return StreamBytes(ms);
}

std::vector<uint8_t> Transform(const std::vector<uint8_t>& In, int32_t Code, bool& Aborted, TRect Crop = {},
                               bool Gray = false, int32_t Copy = jcopyAll) {
  TPxMemStream in(const_cast<uint8_t*>(In.data()), static_cast<int32_t>(In.size()));
  TMemoryStream out;
  TProgressHolder h;
  JPEGLosslessTransform(in, out, h.rec, false, Crop, Copy, Gray, Code);
  Aborted = h.aborting;
  return StreamBytes(out);
}

bool DecodeWithDjpeg(const TScratch& Tmp, const std::vector<uint8_t>& Jpeg, const std::string& Name, TPnm& Out) {
  WriteFileBytes(Tmp(Name + ".jpg"), Jpeg);
  int rc;
  RunTool("djpeg -outfile " + Tmp(Name + ".pnm") + " " + Tmp(Name + ".jpg"), rc);
  return rc == 0 && ReadPnm(Tmp(Name + ".pnm"), Out);
}

// Segment codes of a JPEG up to the start of scan.
std::vector<uint8_t> SegmentCodes(const std::vector<uint8_t>& F) {
  std::vector<uint8_t> out;
  size_t i = 2;
  while (i + 4 <= F.size() && F[i] == 0xFF) {
    out.push_back(F[i + 1]);
    if (F[i + 1] == 0xDA) break;
    i += 2 + ((F[i + 2] << 8) | F[i + 3]);
  }
  return out;
}

std::vector<uint8_t> Segment(uint8_t Code, const std::string& Payload) {
  std::vector<uint8_t> s = {0xFF, Code, static_cast<uint8_t>((Payload.size() + 2) >> 8),
                            static_cast<uint8_t>((Payload.size() + 2) & 0xFF)};
  s.insert(s.end(), Payload.begin(), Payload.end());
  return s;
}

}  // namespace

// Every transformation gives the same picture as jpegtran with trimming, for 4:2:0, 4:2:2 and
// 4:4:4 pictures whose sizes are not multiples of the block size.
TEST(JpegTransform, MatchesJpegtran) {
  if (!ToolAvailable("jpegtran") || !ToolAvailable("djpeg")) GTEST_SKIP();
  TScratch tmp("jpgtran");
  const char* opts[] = {"", "", "-flip horizontal", "-flip vertical", "-transpose", "-transverse", "-rotate 90",
                        "-rotate 180", "-rotate 270"};
  for (TIOJPEGCromaSubsampling sub : {ioJPEG_HIGH, ioJPEG_MEDIUM, ioJPEG_NONE}) {
    const std::vector<uint8_t> src = EncodeTestJpeg(77, 45, sub);
    WriteFileBytes(tmp("src.jpg"), src);
    for (int32_t code = jtNone; code <= jtRotate270; ++code) {
      if (code == jtCrop) continue;
      bool aborted;
      const std::vector<uint8_t> ours = Transform(src, code, aborted);
      ASSERT_FALSE(aborted) << code;
      int rc;
      RunTool(std::string("jpegtran -trim -copy all ") + opts[code] + " -outfile " + tmp("theirs.jpg") + " " +
                  tmp("src.jpg"),
              rc);
      ASSERT_EQ(rc, 0);
      TPnm a, b;
      ASSERT_TRUE(DecodeWithDjpeg(tmp, ours, "ours", a)) << code;
      ASSERT_TRUE(ReadPnm(tmp("theirs.pnm"), b) || (RunTool("djpeg -outfile " + tmp("theirs.pnm") + " " + tmp("theirs.jpg"), rc), ReadPnm(tmp("theirs.pnm"), b)));
      EXPECT_EQ(a.w, b.w) << code << " sub " << sub;
      EXPECT_EQ(a.h, b.h) << code << " sub " << sub;
      EXPECT_EQ(a.data, b.data) << code << " sub " << sub;
      std::filesystem::remove(tmp("theirs.pnm"));
    }
  }
}

// Crop (inclusive rectangle, left and top moved back to the block grid) and the grey-only output
// agree with jpegtran too.
TEST(JpegTransform, CropAndGrayMatchJpegtran) {
  if (!ToolAvailable("jpegtran") || !ToolAvailable("djpeg")) GTEST_SKIP();
  TScratch tmp("jpgcrop");
  const std::vector<uint8_t> src = EncodeTestJpeg(77, 45, ioJPEG_HIGH);
  WriteFileBytes(tmp("src.jpg"), src);
  bool aborted;
  // Left 20 and top 10 go back to 16, 0 on a 16 x 16 grid: the result is 30 + 4 by 20 + 10.
  const std::vector<uint8_t> ours = Transform(src, jtCrop, aborted, Rect(20, 10, 49, 29));
  ASSERT_FALSE(aborted);
  int rc;
  RunTool("jpegtran -crop 34x30+16+0 -outfile " + tmp("theirs.jpg") + " " + tmp("src.jpg"), rc);
  TPnm a, b;
  ASSERT_TRUE(DecodeWithDjpeg(tmp, ours, "ours", a));
  RunTool("djpeg -outfile " + tmp("theirs.pnm") + " " + tmp("theirs.jpg"), rc);
  ASSERT_TRUE(ReadPnm(tmp("theirs.pnm"), b));
  EXPECT_EQ(a.w, 34);
  EXPECT_EQ(a.h, 30);
  EXPECT_EQ(a.data, b.data);

  const std::vector<uint8_t> grey = Transform(src, jtRotate90, aborted, {}, true);
  ASSERT_FALSE(aborted);
  RunTool("jpegtran -grayscale -trim -rotate 90 -outfile " + tmp("tg.jpg") + " " + tmp("src.jpg"), rc);
  RunTool("djpeg -outfile " + tmp("tg.pnm") + " " + tmp("tg.jpg"), rc);
  TPnm g1, g2;
  ASSERT_TRUE(DecodeWithDjpeg(tmp, grey, "og", g1));
  ASSERT_TRUE(ReadPnm(tmp("tg.pnm"), g2));
  EXPECT_EQ(g1.channels, 1);
  EXPECT_EQ(g1.data, g2.data);

  // A rectangle outside the picture fails and leaves nothing written.
  const std::vector<uint8_t> none = Transform(src, jtCrop, aborted, Rect(200, 0, 210, 5));
  EXPECT_TRUE(aborted);
}

TEST(JpegTransform, MarkerCopyingAndFailures) {
  const std::vector<uint8_t> src = EncodeTestJpeg(32, 32, ioJPEG_HIGH);
  // Put a comment and an APP5 after the JFIF header.
  std::vector<uint8_t> withMarkers(src.begin(), src.begin() + 20);
  const auto com = Segment(0xFE, "hello");
  const auto app5 = Segment(0xE5, "app five");
  withMarkers.insert(withMarkers.end(), com.begin(), com.end());
  withMarkers.insert(withMarkers.end(), app5.begin(), app5.end());
  withMarkers.insert(withMarkers.end(), src.begin() + 20, src.end());
  ASSERT_EQ(SegmentCodes(src)[0], 0xE0);
  struct Case {
    int32_t copy;
    bool com, app5;
  } cases[] = {{jcopyNone, false, false}, {jcopyComments, true, false}, {jcopyAll, true, true}};
  for (const Case& c : cases) {
    bool aborted;
    const auto out = Transform(withMarkers, jtRotate180, aborted, {}, false, c.copy);
    ASSERT_FALSE(aborted);
    const auto codes = SegmentCodes(out);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0xFE), c.com ? 1 : 0) << c.copy;
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0xE5), c.app5 ? 1 : 0) << c.copy;
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0xE0), 1) << c.copy;  // the library's own JFIF header only
  }
  // No JPEG signature in the first 150 bytes: nothing written, abort flag set.
  std::vector<uint8_t> late(150, 0);
  late.insert(late.end(), src.begin(), src.end());
  bool aborted;
  EXPECT_TRUE(Transform(late, jtRotate90, aborted).empty());
  EXPECT_TRUE(aborted);
  // A damaged file fails cleanly.
  std::vector<uint8_t> bad(src.begin(), src.begin() + 300);
  Transform(bad, jtRotate90, aborted);
  EXPECT_TRUE(aborted);
  // A header claiming 60000 x 60000 over the data of 32 x 32 pixels is refused before the
  // coefficients of the whole picture are allocated.
  std::vector<uint8_t> huge = src;
  for (size_t i = 2; i + 9 < huge.size(); ++i)
    if (huge[i] == 0xFF && (huge[i + 1] == 0xC0 || huge[i + 1] == 0xC2)) {
      for (size_t k : {i + 5, i + 7}) {
        huge[k] = 0xEA;
        huge[k + 1] = 0x60;
      }
      break;
    }
  EXPECT_TRUE(Transform(huge, jtRotate90, aborted).empty());
  EXPECT_TRUE(aborted);
}

// The length of a JPEG embedded in a larger stream stops at its end-of-image marker.
TEST(JpegTransform, StreamLength) {
  const std::vector<uint8_t> src = EncodeTestJpeg(20, 20, ioJPEG_HIGH);
  std::vector<uint8_t> big = {1, 2, 3};
  big.insert(big.end(), src.begin(), src.end());
  big.insert(big.end(), 500, 0xFF);
  TPxMemStream ms(big.data(), static_cast<int32_t>(big.size()));
  ms.SetPosition(3);
  EXPECT_EQ(JPEGStreamLength(ms), static_cast<int64_t>(src.size()));
  EXPECT_EQ(ms.Position(), 3);
  std::vector<uint8_t> cut(src.begin(), src.end() - 2);
  TPxMemStream cs(cut.data(), static_cast<int32_t>(cut.size()));
  EXPECT_EQ(JPEGStreamLength(cs), static_cast<int64_t>(cut.size()));
}

// The IPTC copy: APP13 after the last APP0..APP12 segment, an old APP13 replaced, an empty list
// removing it, trailing bytes kept, damaged sequences refused.
TEST(JpegTransform, InjectIptcPlacement) {
  const std::vector<uint8_t> src = EncodeTestJpeg(16, 16, ioJPEG_HIGH);
  TPxIPTCInfoList list;
  list.AddStringItem(2, 120, "caption");
  auto inject = [&](const std::vector<uint8_t>& in, TPxIPTCInfoList& l, bool& ok) {
    TPxMemStream is(const_cast<uint8_t*>(in.data()), static_cast<int32_t>(in.size()));
    TMemoryStream os;
    TProgressHolder h;
    ok = JPEGInjectIPTC(is, os, l, h.rec);
    return StreamBytes(os);
  };
  bool ok;
  std::vector<uint8_t> withTail = src;
  withTail.insert(withTail.end(), {'t', 'a', 'i', 'l'});
  auto out = inject(withTail, list, ok);
  ASSERT_TRUE(ok);
  auto codes = SegmentCodes(out);
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes[0], 0xE0);
  EXPECT_EQ(codes[1], 0xED);
  EXPECT_EQ(std::string(out.end() - 4, out.end()), "tail");
  // Reading the block back gives the item.
  TPxBitmap b;
  TIOParamsVals p(nullptr);
  TPxMemStream rs(out.data(), static_cast<int32_t>(out.size()));
  TProgressHolder h;
  JPEGReadStream(rs, nullptr, &b, false, -1, false, false, false, true, false, false, h.rec, &p);
  ASSERT_EQ(p.IPTC_Info()->Count(), 1);
  EXPECT_EQ(p.IPTC_Info()->StringItem(0), "caption");

  // Again: the old APP13 is replaced, not doubled; an empty list removes it.
  auto again = inject(out, list, ok);
  codes = SegmentCodes(again);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0xED), 1);
  TPxIPTCInfoList empty;
  auto removed = inject(out, empty, ok);
  EXPECT_TRUE(ok);
  codes = SegmentCodes(removed);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0xED), 0);

  std::vector<uint8_t> damaged = src;
  damaged[2 + 20] = 0xFF;  // inside the JFIF header: fine; break the next marker instead
  const size_t next = 2 + 2 + ((src[4] << 8) | src[5]);
  damaged = src;
  damaged[next + 1] = 0x05;
  inject(damaged, list, ok);
  EXPECT_FALSE(ok);
}

// The EXIF copy's placement rules: the new block (empty without a TIFF codec) goes right after
// APP0 or the first other APP1, old EXIF segments are dropped.
TEST(JpegTransform, InjectExifWalk) {
  const std::vector<uint8_t> src = EncodeTestJpeg(16, 16, ioJPEG_HIGH);
  const size_t app0End = 2 + 2 + ((src[4] << 8) | src[5]);
  auto build = [&](bool app0, const std::vector<std::vector<uint8_t>>& extra) {
    std::vector<uint8_t> f = {0xFF, 0xD8};
    if (app0) f.insert(f.end(), src.begin() + 2, src.begin() + app0End);
    for (const auto& e : extra) f.insert(f.end(), e.begin(), e.end());
    f.insert(f.end(), src.begin() + app0End, src.end());
    return f;
  };
  auto run = [](const std::vector<uint8_t>& in, bool& ok) {
    TPxMemStream is(const_cast<uint8_t*>(in.data()), static_cast<int32_t>(in.size()));
    TMemoryStream os;
    TIOParamsVals p(nullptr);
    TProgressHolder h;
    ok = JPEGInjectEXIF(is, os, p, h.rec);
    return StreamBytes(os);
  };
  bool ok;
  run(build(false, {}), ok);
  EXPECT_FALSE(ok);  // neither APP0 nor APP1
  const auto xmp = Segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 34));
  auto out = run(build(false, {xmp}), ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(SegmentCodes(out)[0], 0xE1);  // the XMP segment is kept
  const auto exif = Segment(0xE1, std::string("Exif\0\0MM\0*", 10));
  out = run(build(true, {exif}), ok);
  EXPECT_TRUE(ok);
  const auto codes = SegmentCodes(out);
  EXPECT_EQ(codes[0], 0xE0);
  // The old EXIF segment is gone; the new block stands in its place.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0xE1), 1);
  EXPECT_EQ(std::search(out.begin(), out.end(), exif.begin(), exif.end()), out.end());

  // Fill bytes before a marker (a trail camera ends its scan with FF FF D9) are no damage: the
  // file is written whole, its end as it was.
  std::vector<uint8_t> filled = build(true, {exif});
  ASSERT_EQ(filled[filled.size() - 2], 0xFF);
  filled.insert(filled.end() - 2, 0xFF);
  out = run(filled, ok);
  EXPECT_TRUE(ok);
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(std::vector<uint8_t>(out.end() - 3, out.end()), (std::vector<uint8_t>{0xFF, 0xFF, 0xD9}));
}
