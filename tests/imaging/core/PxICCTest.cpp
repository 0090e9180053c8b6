#include <gtest/gtest.h>

#include <lcms2.h>

#include <cstring>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxICC.h"

namespace {

// A profile made in memory: version 2 keeps its description and copyright as plain texts, version
// 4 as localized Unicode.
std::vector<uint8_t> SaveV2(cmsHPROFILE h, const char* desc, const char* copyright, double version = 2.1) {
  cmsSetProfileVersion(h, version);
  cmsMLU* d = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(d, "en", "US", desc);
  cmsWriteTag(h, cmsSigProfileDescriptionTag, d);
  cmsMLU* c = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(c, "en", "US", copyright);
  cmsWriteTag(h, cmsSigCopyrightTag, c);
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(h, nullptr, &n);
  std::vector<uint8_t> v(n);
  cmsSaveProfileToMem(h, v.data(), &n);
  cmsMLUfree(d);
  cmsMLUfree(c);
  cmsCloseProfile(h);
  return v;
}

std::vector<uint8_t> SRGBBytes() { return SaveV2(cmsCreate_sRGBProfile(), "Test sRGB", "No copyright"); }

std::vector<uint8_t> LabBytes() { return SaveV2(cmsCreateLab2Profile(nullptr), "Test Lab", "Lab c"); }

std::vector<uint8_t> GrayBytes() {
  cmsToneCurve* g = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE h = cmsCreateGrayProfile(cmsD50_xyY(), g);
  cmsFreeToneCurve(g);
  return SaveV2(h, "Test grey", "Grey c");
}

void PutBE32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (24 - 8 * i));
}

}  // namespace

TEST(ICC, HeaderFactsAndStreams) {
  const auto bytes = SRGBBytes();
  TPXICC p;
  p.LoadFromBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  EXPECT_TRUE(p.IsValid());
  EXPECT_EQ(p.InputColorSpace(), "RGB ");
  EXPECT_EQ(p.OutputColorSpace(), "XYZ ");
  EXPECT_EQ(p.Description(), "Test sRGB");
  EXPECT_EQ(p.Copyright(), "No copyright");
  EXPECT_TRUE(p.CheckTransform(1));
  EXPECT_FALSE(p.CheckTransform(3));
  EXPECT_FALSE(p.CheckTransform(9));

  TMemoryStream m;
  p.SaveToStream(m, false);
  EXPECT_EQ(m.Size(), static_cast<int64_t>(bytes.size()) + 4);
  m.SetPosition(0);
  TPXICC q;
  q.LoadFromStream(m, false);
  ASSERT_EQ(q.RawLength(), static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(std::memcmp(q.Raw(), bytes.data(), bytes.size()), 0);
  TPXICC r;
  r.Assign(q);
  EXPECT_EQ(r.Description(), "Test sRGB");

  // A byte count beyond the stream is refused before anything is read.
  TMemoryStream bad;
  const uint8_t hdr[] = {0xFF, 0xFF, 0xFF, 0x0F, 1, 2, 3};
  bad.WriteBuffer(hdr, sizeof hdr);
  bad.SetPosition(0);
  EXPECT_THROW(q.LoadFromStream(bad, false), EReadError);
}

TEST(ICC, Version4TextsAreRead) {
  const auto v4 = SaveV2(cmsCreate_sRGBProfile(), "Version four sRGB", "Copyright nobody", 4.3);
  ASSERT_EQ(std::memcmp(v4.data() + 36, "acsp", 4), 0);
  TPXICC p;
  p.LoadFromBuffer(v4.data(), static_cast<int32_t>(v4.size()));
  EXPECT_EQ(p.Description(), "Version four sRGB");
  EXPECT_EQ(p.Copyright(), "Copyright nobody");
  // A record pointing past its tag reads as no text, not beyond the profile.
  auto bad = v4;
  for (size_t i = 132; i + 12 <= bad.size() && i < 132 + 12 * 20; i += 12)
    if (std::memcmp(bad.data() + i, "desc", 4) == 0) {
      const uint32_t off = (uint32_t(bad[i + 4]) << 24) | (bad[i + 5] << 16) | (bad[i + 6] << 8) | bad[i + 7];
      PutBE32(bad, off + 16 + 8, 0x7FFFFFF0);  // the first record's offset
    }
  TPXICC q;
  q.LoadFromBuffer(bad.data(), static_cast<int32_t>(bad.size()));
  EXPECT_EQ(q.Description(), "");
  EXPECT_EQ(q.Copyright(), "Copyright nobody");
}

TEST(ICC, HeaderOfOddProfiles) {
  // 128 bytes or fewer: no colour spaces, every code accepted.
  std::vector<uint8_t> small(128, 0);
  TPXICC p;
  p.LoadFromBuffer(small.data(), 128);
  EXPECT_FALSE(p.IsValid());
  EXPECT_EQ(p.InputColorSpace(), "");
  EXPECT_TRUE(p.CheckTransform(3));

  // A CMYK header accepts the CMYK codes.
  std::vector<uint8_t> cmyk(200, 0);
  std::memcpy(&cmyk[16], "CMYK", 4);
  std::memcpy(&cmyk[20], "Lab ", 4);
  p.LoadFromBuffer(cmyk.data(), 200);
  EXPECT_TRUE(p.CheckTransform(3));
  EXPECT_TRUE(p.CheckTransform(2));
  EXPECT_FALSE(p.CheckTransform(1));

  // A tag table claiming 5,000 tags is ignored; tags pointing past the end give no text.
  auto v = SRGBBytes();
  PutBE32(v, 128, 5000);
  p.LoadFromBuffer(v.data(), static_cast<int32_t>(v.size()));
  EXPECT_EQ(p.Description(), "");
  v = SRGBBytes();
  const uint32_t count = (uint32_t(v[128]) << 24) | (uint32_t(v[129]) << 16) | (uint32_t(v[130]) << 8) | v[131];
  for (uint32_t i = 0; i < count; ++i) PutBE32(v, 132 + 12 * i + 4, 0x7FFFFFF0);
  p.LoadFromBuffer(v.data(), static_cast<int32_t>(v.size()));
  EXPECT_EQ(p.Description(), "");
  EXPECT_EQ(p.Copyright(), "");
  // Every truncation of a real profile is read without over-reading.
  const auto full = SRGBBytes();
  for (size_t n = 1; n < full.size(); n += 7) {
    std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    p.LoadFromBuffer(cut.data(), static_cast<int32_t>(n));
  }
}

TEST(ICC, TransformIsAppliedAndCached) {
  const auto s = SRGBBytes(), lab = LabBytes(), grey = GrayBytes();
  TPXICC src, dLab, dGrey, empty;
  src.LoadFromBuffer(s.data(), static_cast<int32_t>(s.size()));
  dLab.LoadFromBuffer(lab.data(), static_cast<int32_t>(lab.size()));
  dGrey.LoadFromBuffer(grey.data(), static_cast<int32_t>(grey.size()));

  // B,G,R rows: white, black, pure red.
  const uint8_t bgr[9] = {255, 255, 255, 0, 0, 0, 0, 0, 255};
  uint8_t out[9] = {};
  ASSERT_TRUE(src.Transform(&dLab, 1, 4, 0, 0, bgr, out, 3));
  EXPECT_GE(out[0], 253);                         // white: L near 100
  EXPECT_LE(std::abs(int8_t(out[1])), 2);         // a, b near 0 (signed bytes)
  EXPECT_LE(std::abs(int8_t(out[2])), 2);
  EXPECT_LE(out[3], 2);                           // black: L near 0
  EXPECT_GT(int8_t(out[7]), 40);                  // red: a strongly positive
  {
    // LittleCMS run directly on the same pixels (perceptual, its 8-bit Lab with a and b offset
    // by 128, which our Lab rows hold as signed bytes) gives exactly our values.
    std::vector<uint8_t> many(3 * 64), ours(3 * 64), ref(3 * 64);
    uint32_t seed = 7;
    for (auto& b : many) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    ASSERT_TRUE(src.Transform(&dLab, 1, 4, 0, 0, many.data(), ours.data(), 64));
    cmsHPROFILE a = cmsOpenProfileFromMem(s.data(), cmsUInt32Number(s.size()));
    cmsHPROFILE b = cmsOpenProfileFromMem(lab.data(), cmsUInt32Number(lab.size()));
    cmsHTRANSFORM t = cmsCreateTransform(a, TYPE_BGR_8, b, TYPE_Lab_8, INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC);
    cmsDoTransform(t, many.data(), ref.data(), 64);
    cmsDeleteTransform(t);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    for (size_t i = 0; i < 64; ++i) {
      ASSERT_EQ(ours[3 * i], ref[3 * i]) << i;
      ASSERT_EQ(uint8_t(ours[3 * i + 1] ^ 0x80), ref[3 * i + 1]) << i;
      ASSERT_EQ(uint8_t(ours[3 * i + 2] ^ 0x80), ref[3 * i + 2]) << i;
    }
  }
  void* first = src.MSTransform();
  ASSERT_NE(first, nullptr);

  // Same codes: the transform is reused.
  ASSERT_TRUE(src.Transform(&dLab, 1, 4, 0, 0, bgr, out, 3));
  EXPECT_EQ(src.MSTransform(), first);
  EXPECT_FALSE(src.IsApplied());
  // Other flags rebuild it and mark the released one as applied.
  ASSERT_TRUE(src.Transform(&dLab, 1, 4, 0, 1, bgr, out, 3));
  EXPECT_TRUE(src.IsApplied());

  // Another destination gets its own transform, not the Lab one.
  uint8_t g[3] = {};
  ASSERT_TRUE(src.Transform(&dGrey, 1, 5, 0, 1, bgr, g, 3));
  EXPECT_GE(g[0], 250);
  EXPECT_LE(g[1], 3);

  // Codes the destination's colour space cannot take, unknown codes and no profile: refused.
  EXPECT_FALSE(src.Transform(&dGrey, 1, 4, 0, 0, bgr, out, 3));
  EXPECT_FALSE(src.Transform(&dLab, 1, 12, 0, 0, bgr, out, 3));
  EXPECT_FALSE(src.Transform(&empty, 1, 1, 0, 0, bgr, out, 3));
  EXPECT_FALSE(empty.Transform(&src, 1, 1, 0, 0, bgr, out, 3));
  src.Clear();
  EXPECT_FALSE(src.IsApplied());
  EXPECT_FALSE(src.IsTransforming());

  // The built-in sRGB holds no bytes and converts like the saved one.
  TPXICC builtin;
  builtin.Assign_sRGBProfile();
  EXPECT_TRUE(builtin.IsValid());
  EXPECT_EQ(builtin.RawLength(), 0);
  ASSERT_TRUE(builtin.Transform(&dGrey, 0, 5, 0, 0, bgr, g, 3));
  EXPECT_GE(g[0], 250);
  builtin.Assign_LabProfileD50();
  EXPECT_FALSE(builtin.IsValid());
}

TEST(ICC, BitmapConversions) {
  const auto s = SRGBBytes(), grey = GrayBytes(), lab = LabBytes();
  TPXICC src, dGrey, dLab, empty;
  src.LoadFromBuffer(s.data(), static_cast<int32_t>(s.size()));
  dGrey.LoadFromBuffer(grey.data(), static_cast<int32_t>(grey.size()));
  dLab.LoadFromBuffer(lab.data(), static_cast<int32_t>(lab.size()));
  auto make = [] {
    auto b = std::make_unique<TPxBitmap>(3, 2, px24RGB);
    for (int y = 0; y < 2; ++y) std::memset(b->GetScanLine(y), y == 0 ? 255 : 0, 9);
    return b;
  };
  auto b = make();
  ASSERT_TRUE(src.ConvertBitmap(b.get(), px8g, &dGrey));
  EXPECT_EQ(b->PixelFormat(), px8g);
  EXPECT_GE(static_cast<const uint8_t*>(b->GetScanLine(0))[2], 250);
  EXPECT_LE(static_cast<const uint8_t*>(b->GetScanLine(1))[0], 3);
  EXPECT_FALSE(src.IsTransforming());

  b = make();
  ASSERT_TRUE(src.ConvertBitmap(b.get(), pxCIELab, &dLab));
  EXPECT_EQ(b->PixelFormat(), pxCIELab);
  EXPECT_GE(static_cast<const uint8_t*>(b->GetScanLine(0))[0], 253);

  // No transform (empty destination, colour space that does not fit) or another format: refused,
  // the bitmap untouched.
  b = make();
  EXPECT_FALSE(src.ConvertBitmap(b.get(), px8g, &empty));
  EXPECT_FALSE(src.ConvertBitmap(b.get(), px8g, &dLab));
  EXPECT_FALSE(src.ConvertBitmap(b.get(), px1g, &dGrey));
  EXPECT_EQ(b->PixelFormat(), px24RGB);
  EXPECT_EQ(static_cast<const uint8_t*>(b->GetScanLine(0))[0], 255);

  // Row by row into another bitmap, and in place; codes wider than the rows are refused.
  TPxBitmap g(1, 1, px8g);
  ASSERT_TRUE(src.Apply(b.get(), 1, &g, 5, &dGrey, 0, 0));
  EXPECT_EQ(g.Width(), 3);
  EXPECT_EQ(g.Height(), 2);
  EXPECT_EQ(g.PixelFormat(), px8g);
  EXPECT_FALSE(src.Apply(b.get(), 6, &g, 5, &dGrey, 0, 0));
  TPXICC same;
  same.LoadFromBuffer(s.data(), static_cast<int32_t>(s.size()));
  ASSERT_TRUE(src.Apply2(b.get(), 1, 1, &same, 0, 0));
  EXPECT_GE(static_cast<const uint8_t*>(b->GetScanLine(0))[0], 253);
  EXPECT_FALSE(src.Apply2(b.get(), 1, 6, &same, 0, 0));
}
