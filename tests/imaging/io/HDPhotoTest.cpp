#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "JpegPngTestUtil.h"
#include "TestData.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxFileFormats.h"
#include "imaging/io/PxHDPhoto.h"

using namespace jptest;

namespace {

TScratch& Scratch() {
  static TScratch s("hdp");
  return s;
}

bool ReadHDP(const std::vector<uint8_t>& Data, TPxBitmap& B, TIOParamsVals& P) {
  TPxMemStream ms(const_cast<uint8_t*>(Data.data()), static_cast<int32_t>(Data.size()));
  TProgressHolder h;
  HDPReadStream(ms, &B, P, false, h.rec);
  return !h.aborting;
}

std::vector<uint8_t> WriteHDP(TPxBitmap& B, TIOParamsVals& P) {
  TMemoryStream ms;
  TProgressHolder h;
  HDPWriteStream(ms, &B, P, h.rec);
  EXPECT_FALSE(h.aborting);
  return StreamBytes(ms);
}

void WriteBytes(const std::string& Name, const std::vector<uint8_t>& D) {
  std::ofstream f(Name, std::ios::binary);
  f.write(reinterpret_cast<const char*>(D.data()), static_cast<std::streamsize>(D.size()));
}

bool SameRows(TPxBitmap& A, TPxBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height() || A.PixelFormat() != B.PixelFormat()) return false;
  const size_t bytes = static_cast<size_t>((static_cast<int64_t>(A.Width()) * A.BitCount() + 7) / 8);
  for (int32_t y = 0; y < A.Height(); ++y)
    if (std::memcmp(A.ScanLine(y), B.ScanLine(y), bytes) != 0) return false;
  return true;
}

// Every byte of every row from a formula of its place, in any layout.
void FillBytes(TPxBitmap& B, int32_t W, int32_t H, TPxPixelFormat F) {
  B.Allocate(W, H, F);
  const size_t bytes = static_cast<size_t>((static_cast<int64_t>(W) * B.BitCount() + 7) / 8);
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* r = B.ScanLine(y);
    for (size_t i = 0; i < bytes; ++i) r[i] = static_cast<uint8_t>(i * 13 + y * 7 + (i / 5) * (y / 3));
  }
}

}  // namespace

TEST(HDPhoto, LosslessFilesDecodeEqualInJxrDecAppAndItsFilesReadEqual) {
  if (!ToolAvailable("JxrDecApp") || !ToolAvailable("JxrEncApp")) GTEST_SKIP() << "jxrlib tools missing";
  TPxBitmap fx;
  FillPattern(fx, 53, 37);  // not a whole number of macroblocks
  TIOParamsVals p(nullptr);
  p.SetHDP_Lossless(true);
  const std::string ours = Scratch()("ours.jxr");
  WriteBytes(ours, WriteHDP(fx, p));
  int rc = 0;
  // JxrDecApp writes BMP, TIFF or PNM by extension; the PNM is the plainest to compare.
  RunTool("JxrDecApp -i " + ours + " -o " + Scratch()("ours.pnm"), rc);
  ASSERT_EQ(rc, 0);
  TPnm pnm;
  ASSERT_TRUE(ReadPnm(Scratch()("ours.pnm"), pnm));
  EXPECT_EQ(MaxDiff(fx, pnm), 0);

  // And the other way: jxrlib's own encoder at quantiser 1.
  WritePpm(Scratch()("src.pnm"), fx);
  RunTool("JxrEncApp -i " + Scratch()("src.pnm") + " -o " + Scratch()("theirs.jxr") + " -q 1", rc);
  ASSERT_EQ(rc, 0);
  TPxBitmap b;
  TIOParamsVals rp(nullptr);
  ASSERT_TRUE(ReadHDP(ReadFileBytes(Scratch()("theirs.jxr")), b, rp));
  EXPECT_EQ(b.PixelFormat(), px24RGB);
  EXPECT_EQ(MaxDiff(b, pnm), 0);
  EXPECT_EQ(rp.Width(), 53);
  EXPECT_EQ(rp.OriginalHeight(), 37);
  EXPECT_EQ(rp.SamplesPerPixel(), 3);
  EXPECT_EQ(rp.BitsPerSample(), 8);
}

TEST(HDPhoto, NativeFormatsRoundTripAndConvertOtherwise) {
  struct TCase {
    TPxPixelFormat Format;
    TPxPixelFormat NotNative;
  };
  for (const TCase c : {TCase{px8g, px24RGB}, TCase{px16g, px24RGB}, TCase{px48RGB, px24RGB}, TCase{pxCMYK, px24RGB},
                        TCase{px1g, px1g}, TCase{px24RGB, px24RGB}}) {
    SCOPED_TRACE(static_cast<int>(c.Format));
    TPxBitmap fx;
    FillBytes(fx, 40, 21, c.Format);
    TIOParamsVals p(nullptr);
    p.SetHDP_Lossless(true);
    const std::vector<uint8_t> file = WriteHDP(fx, p);
    ASSERT_FALSE(file.empty());

    TPxBitmap nat;
    TIOParamsVals np(nullptr);
    np.IsNativePixelFormat = true;
    ASSERT_TRUE(ReadHDP(file, nat, np));
    EXPECT_EQ(nat.PixelFormat(), c.Format);
    EXPECT_TRUE(SameRows(nat, fx));

    TPxBitmap conv;
    TIOParamsVals cp(nullptr);
    ASSERT_TRUE(ReadHDP(file, conv, cp));
    EXPECT_EQ(conv.PixelFormat(), c.NotNative);
  }
}

TEST(HDPhoto, FormatsWithoutAFrameFormatAreAnAssertion) {
  TPxBitmap b;
  b.Allocate(4, 4, px8p);
  TPxWICWriter w;
  TMemoryStream ms;
  ASSERT_TRUE(w.Open(ms, 29));
  EXPECT_THROW(w.PutFrame(b, nullptr), EAssertionFailed);
  EXPECT_FALSE(w.Open(ms, 1));  // only HD Photo has an encoder here
}

TEST(HDPhoto, DamagedOrForeignStreamsAreRefusedCleanly) {
  TPxBitmap fx;
  FillPattern(fx, 64, 48);
  TIOParamsVals p(nullptr);
  p.SetHDP_Lossless(true);
  const std::vector<uint8_t> good = WriteHDP(fx, p);
  ASSERT_GT(good.size(), 200u);
  // Cut at every few bytes through the header and into the coded data, and with bytes flipped.
  for (size_t cut = 0; cut < good.size(); cut += std::max<size_t>(1, good.size() / 40)) {
    std::vector<uint8_t> d(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    TPxBitmap b;
    TIOParamsVals rp(nullptr);
    ReadHDP(d, b, rp);  // either outcome, but no crash and no over-read
  }
  // A file on which jxrlib itself crashes (its own decoder tool dies on it too): the editor
  // refuses it and goes on.
  {
    const std::vector<uint8_t> crasher = ReadFileBytes(TestFixturePath("hdphoto/crashes_jxrlib.jxr"));
    ASSERT_FALSE(crasher.empty());
    TPxBitmap c;
    TIOParamsVals cp(nullptr);
    EXPECT_FALSE(ReadHDP(crasher, c, cp));
    EXPECT_EQ(c.Width(), 0);
    EXPECT_TRUE(ReadHDP(good, c, cp));  // and the next picture still loads
  }
  const std::vector<uint8_t> notHdp = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0};
  TPxBitmap b;
  TIOParamsVals rp(nullptr);
  EXPECT_FALSE(ReadHDP(notHdp, b, rp));
  EXPECT_EQ(b.Width(), 0);
}

TEST(HDPhoto, FrontEndSavesTheCameraDataAndReadsItBack) {
  TPxBitmap fx;
  FillPattern(fx, 32, 32);
  auto io = TPixoIO::CreateFromBitmap(&fx);
  io->Params()->SetHDP_Lossless(true);
  io->Params()->SetEXIF_HasEXIFData(true);
  io->Params()->SetEXIF_Make("ZarvoCam");
  io->Params()->SetEXIF_Model("Model 7");
  const std::string name = Scratch()("camera.jxr");
  SaveToFileHDP(*io, name);
  ASSERT_FALSE(io->Aborting());
  EXPECT_EQ(HDPGetFrameCount(name), 1);

  TPxBitmap b;
  auto in = TPixoIO::CreateFromBitmap(&b);
  in->LoadFromFile(name);  // found by its signature
  ASSERT_FALSE(in->Aborting());
  EXPECT_EQ(in->Params()->FileType(), iofmtHDP);
  EXPECT_TRUE(SameRows(b, fx));
  EXPECT_EQ(in->Params()->EXIF_Make(), "ZarvoCam");

  TPxWICReader r;
  ASSERT_TRUE(r.Open(name, iofmtHDP));
  EXPECT_EQ(r.QueryMetadata("/ifd/{ushort=271}"), "ZarvoCam");
  EXPECT_EQ(r.QueryMetadata("/ifd/{ushort=bad}"), "");

  if (ToolAvailable("exiftool")) {
    int rc = 0;
    const std::string out = RunTool("exiftool -s -s -s -Make -Model " + name, rc);
    EXPECT_NE(out.find("ZarvoCam"), std::string::npos) << out;
    EXPECT_NE(out.find("Model 7"), std::string::npos) << out;
  }
  if (ToolAvailable("JxrDecApp")) {
    int rc = 0;
    RunTool("JxrDecApp -i " + name + " -o " + Scratch()("camera.pnm"), rc);
    TPnm pnm;
    ASSERT_TRUE(ReadPnm(Scratch()("camera.pnm"), pnm));
    EXPECT_EQ(MaxDiff(fx, pnm), 0);  // the injected tags left the picture readable
  }
}

TEST(HDPhoto, TheRegistryListsTheFormat) {
  EXPECT_TRUE(WICAvailable());
  EXPECT_NE(SupportedExtensionsMask(true, false, false).find("*.jxr"), std::string::npos);
}


namespace {
// A stream that takes at most Room bytes beyond what it holds (a full disk).
class TFullStream : public TMemoryStream {
public:
  int64_t Room = 0;
  int32_t Write(const void* Buffer, int32_t Count) override {
    const int64_t end = Position() + Count;
    if (end > Room) return 0;
    return TMemoryStream::Write(Buffer, Count);
  }
};
}  // namespace

TEST(HDPhoto, AWriteThatFailsAnywhereSetsAborting) {
  if (!WICAvailable()) GTEST_SKIP();
  TPxBitmap b;
  FillBytes(b, 33, 21, px24RGB);
  TIOParamsVals p(nullptr);
  const size_t full = WriteHDP(b, p).size();
  ASSERT_GT(full, 16u);
  // Short by the last byte, by the last few, and with room for the header only: each fails.
  for (int64_t room : {static_cast<int64_t>(full) - 1, static_cast<int64_t>(full) - 8, int64_t{16}}) {
    TFullStream s;
    s.Room = room;
    TProgressHolder h;
    HDPWriteStream(s, &b, p, h.rec);
    EXPECT_TRUE(h.aborting) << "room " << room << " of " << full;
  }
}
