// Editing files in place (pages and frames, metadata, multi-page documents) writes straight into
// the temporary file that replaces them: the files end byte for byte as the in-memory routes of
// the same edits make them, and no temporary file is left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "JpegPngTestUtil.h"
#include "imaging/codecs/GifFilter.h"
#include "imaging/codecs/PsPdfFilter.h"
#include "imaging/codecs/TiffFilt.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/PxFileFormats.h"
#include "imaging/io/PxFormatEntries.h"
#include "imaging/io/PxMetaInject.h"

using namespace jptest;
namespace fs = std::filesystem;

namespace {
class StreamedSaves : public ::testing::Test {
protected:
  void SetUp() override { PxIOModuleStartup(); }
  void TearDown() override { PxIOModuleShutdown(); }
};

std::vector<uint8_t> FileBytes(const std::string& Name) {
  std::ifstream f(Name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void MemoryOf(const std::string& Name, TMemoryStream& M) {
  M.Clear();
  M.LoadFromFile(Name);
  M.SetPosition(0);
}

// A picture of gradients, so every page and frame has its own bytes.
std::unique_ptr<TPixoIO> Picture(int32_t W, int32_t H, int Seed) {
  auto io = std::make_unique<TPixoIO>();
  io->PxBitmap()->Allocate(W, H, px24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      io->PxBitmap()->SetPixels_px24RGB(x, y, TRGB{static_cast<uint8_t>(x * 9 + Seed), static_cast<uint8_t>(y * 13),
                                                   static_cast<uint8_t>((x + y) * 5 + Seed * 3)});
  return io;
}

// A one-frame GIF written by the codec itself (another test may leave the front end's GIF route
// unregistered).
void WriteGif(TPixoIO& IO, const std::string& Name) {
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  TMemoryStream m;
  GIFWriteStream(m, IO.PxBitmap(), *IO.Params(), progress);
  ASSERT_FALSE(abort);
  m.SaveToFile(Name);
}

// No ".~name.N.tmp" file of an unfinished save stays in the folder.
void ExpectNoTemporaryFiles(const std::string& Dir) {
  for (const auto& e : fs::directory_iterator(Dir))
    EXPECT_NE(e.path().filename().string().rfind(".~", 0), 0u) << e.path();
}
}  // namespace

TEST_F(StreamedSaves, TiffPageToolsEqualTheInMemoryEdits) {
  TScratch tmp("streamed_tiff");
  const std::string f = tmp("pages.tif");
  auto a = Picture(40, 30, 1), b = Picture(33, 21, 2), c = Picture(25, 19, 3);
  SaveToFileTIFF(*a, f);
  ASSERT_FALSE(a->Aborting());
  InsertToFileTIFF(*b, f);  // two pages
  ASSERT_FALSE(b->Aborting());
  TMemoryStream m;

  // Insert: the page appended to the file's bytes in memory.
  MemoryOf(f, m);
  c->Params()->SetTIFF_ImageIndex(2);
  ASSERT_GT(InsertToStreamTIFF(*c, m), 0);
  const std::vector<uint8_t> inserted = StreamBytes(m);
  ASSERT_GT(InsertToFileTIFF(*c, f), 0);
  EXPECT_EQ(FileBytes(f), inserted);
  m.SetPosition(0);
  EXPECT_EQ(TIFFGetImageCount(m), 3);

  // Replace: page 1 deleted and the new one written, as the stream route does it.
  MemoryOf(f, m);
  a->Params()->SetTIFF_ImageIndex(1);
  ASSERT_GT(ReplaceStreamTIFF(*a, m), 0);
  const std::vector<uint8_t> replaced = StreamBytes(m);
  ASSERT_GT(ReplaceFileTIFF(*a, f), 0);
  EXPECT_EQ(FileBytes(f), replaced);

  // Delete: the rebuild written back into memory.
  MemoryOf(f, m);
  ASSERT_EQ(TIFFDeletePage(m, 0), 2);
  const std::vector<uint8_t> deleted = StreamBytes(m);
  EXPECT_EQ(DeleteTIFFPageOfFile(f, 0), 2);
  EXPECT_EQ(FileBytes(f), deleted);

  // A page that is not there, and a file that is no TIFF, leave the file as it was.
  EXPECT_EQ(DeleteTIFFPageOfFile(f, 7), 2);  // nothing dropped: the same pages written again
  EXPECT_EQ(FileBytes(f), deleted);
  const std::string text = tmp("text.tif");
  std::ofstream(text) << "not a TIFF at all";
  EXPECT_EQ(DeleteTIFFPageOfFile(text, 0), 0);
  EXPECT_EQ(FileBytes(text).size(), 17u);
  b->Params()->SetTIFF_ImageIndex(5);
  EXPECT_EQ(ReplaceFileTIFF(*b, f), 0);
  EXPECT_EQ(FileBytes(f), deleted);

  // The only page replaced: the picture becomes the whole file.
  const std::string one = tmp("one.tif");
  SaveToFileTIFF(*a, one);
  c->Params()->SetTIFF_ImageIndex(0);
  ASSERT_GT(ReplaceFileTIFF(*c, one), 0);
  TMemoryStream fresh;
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  TIFFWriteStream(fresh, false, c->PxBitmap(), *c->Params(), progress);
  EXPECT_EQ(FileBytes(one), StreamBytes(fresh));
  ExpectNoTemporaryFiles(tmp(""));
}

TEST_F(StreamedSaves, GifFramesEqualTheInMemoryEdits) {
  TScratch tmp("streamed_gif");
  const std::string f = tmp("frames.gif"), g = tmp("two.gif");
  auto a = Picture(24, 18, 1), b = Picture(24, 18, 2), c = Picture(24, 18, 3);
  WriteGif(*a, f);
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  b->Params()->SetGIF_ImageIndex(1);
  c->Params()->SetGIF_ImageIndex(2);

  // Insert: the frame stream route on the file's bytes in memory.
  TMemoryStream m;
  MemoryOf(f, m);
  ASSERT_EQ(GIFInsertFrameStream(m, b->PxBitmap(), *b->Params(), progress), 2);
  const std::vector<uint8_t> inserted = StreamBytes(m);
  ASSERT_EQ(GIFInsertToFile(f, b->PxBitmap(), *b->Params(), progress), 2);
  EXPECT_EQ(FileBytes(f), inserted);
  ASSERT_EQ(GIFInsertToFile(f, c->PxBitmap(), *c->Params(), progress), 3);

  // Delete: the middle frame dropped gives the file made of the other two.
  WriteGif(*a, g);
  c->Params()->SetGIF_ImageIndex(1);
  ASSERT_EQ(GIFInsertToFile(g, c->PxBitmap(), *c->Params(), progress), 2);
  const std::vector<uint8_t> three = FileBytes(f);
  EXPECT_EQ(GIFScanFrames(f, 1, false), 2);
  EXPECT_EQ(FileBytes(f), three);  // counting leaves the file alone
  EXPECT_EQ(DeleteGIFFrame(f, 1), 2);
  EXPECT_EQ(FileBytes(f), FileBytes(g));

  // The looping extension: header, palette, the extension, then the rest of the file unchanged;
  // an existing one is replaced, not repeated.
  const std::vector<uint8_t> before = FileBytes(g);
  ASSERT_GT(before.size(), 13u);
  const size_t head = 13 + ((before[10] & 0x80) ? 3u * (1u << ((before[10] & 7) + 1)) : 0u);
  GIFInsertLoopExtension(g, 5, 30, 10);
  std::vector<uint8_t> want(before.begin(), before.begin() + static_cast<long>(head));
  want[6] = 30;
  want[7] = 0;
  const uint8_t loop[19] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 5, 0, 0};
  want.insert(want.end(), loop, loop + 19);
  want.insert(want.end(), before.begin() + static_cast<long>(head), before.end());
  EXPECT_EQ(FileBytes(g), want);
  GIFInsertLoopExtension(g, 5, 30, 10);
  EXPECT_EQ(FileBytes(g), want);
  ExpectNoTemporaryFiles(tmp(""));
}

TEST_F(StreamedSaves, MetadataInjectionEqualsTheStreamRoute) {
  if (!PxCodecRoute(iofmtTIFF).WriteStream || !PxCodecRoute(iofmtTIFF).ReadStream) GTEST_SKIP() << "no TIFF codec";
  TScratch tmp("streamed_meta");
  auto io = Picture(64, 48, 4);
  io->Params()->SetEXIF_HasEXIFData(true);
  io->Params()->SetEXIF_Make("ZarvoCam");
  const std::string jpg = tmp("e.jpg"), tif = tmp("e.tif");
  io->SaveToFile(jpg);
  io->SaveToFile(tif);
  ASSERT_FALSE(io->Aborting());
  TPixoIO meta;
  meta.Params()->SetEXIF_HasEXIFData(true);
  meta.Params()->SetEXIF_Make("Other");
  meta.Params()->SetEXIF_Software("Injected");
  meta.Params()->IPTC_Info()->AddStringItem(2, 120, "A caption");

  TMemoryStream in, out;
  MemoryOf(jpg, in);
  ASSERT_TRUE(InjectJpegEXIFStream(meta, in, out));
  std::vector<uint8_t> want(static_cast<const uint8_t*>(out.Memory()), static_cast<const uint8_t*>(out.Memory()) + out.Position());
  ASSERT_TRUE(InjectJpegEXIF(meta, jpg));
  EXPECT_EQ(FileBytes(jpg), want);

  MemoryOf(jpg, in);
  out.Clear();
  ASSERT_TRUE(InjectJpegIPTCStream(meta, in, out));
  want.assign(static_cast<const uint8_t*>(out.Memory()), static_cast<const uint8_t*>(out.Memory()) + out.Position());
  ASSERT_TRUE(InjectJpegIPTC(meta, jpg));
  EXPECT_EQ(FileBytes(jpg), want);

  MemoryOf(tif, in);
  out.Clear();
  ASSERT_TRUE(InjectTIFFEXIF(meta, in, out, 0));
  want = StreamBytes(out);
  ASSERT_TRUE(InjectTIFFEXIF(meta, tif, 0));
  EXPECT_EQ(FileBytes(tif), want);

  // A page that is not there: refused, the file untouched.
  EXPECT_FALSE(InjectTIFFEXIF(meta, tif, 3));
  EXPECT_EQ(FileBytes(tif), want);
  ExpectNoTemporaryFiles(tmp(""));
}

TEST_F(StreamedSaves, PostScriptAndPdfDocumentsEqualTheStreamRoute) {
  TScratch tmp("streamed_docs");
  auto a = Picture(30, 20, 5);
  // The creation dates are the only bytes that may differ between two runs.
  auto undated = [](const std::vector<uint8_t>& bytes) {
    std::string s(bytes.begin(), bytes.end());
    const size_t ps = s.find("%%CreationDate: ");
    if (ps != std::string::npos) s.erase(ps + 16, s.find('\r', ps) - ps - 16);
    const size_t pdf = s.find("(D:");
    if (pdf != std::string::npos) s.erase(pdf + 3, 14);
    return s;
  };
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;

  const std::string ps = tmp("pages.ps");
  CreatePSFile(*a, ps);
  SaveToPS(*a);
  ClosePSFile(*a);
  ASSERT_FALSE(a->Aborting());
  TMemoryStream m;
  TPxPSDocument doc = PSCreateStream(m, *a->Params(), progress);
  PSAddPage(doc.get(), m, a->PxBitmap(), *a->Params(), progress);
  PSCloseStream(doc, m, progress);
  EXPECT_EQ(undated(FileBytes(ps)), undated(StreamBytes(m)));

  const std::string pdf = tmp("pages.pdf");
  CreatePDFFile(*a, pdf);
  SaveToPDF(*a);
  ClosePDFFile(*a);
  ASSERT_FALSE(a->Aborting());
  m.Clear();
  TPxPDFDocument pdoc = PDFCreateStream(*a->Params());
  PDFAddPage(pdoc.get(), a->PxBitmap(), *a->Params(), progress);
  PDFCloseStream(pdoc, m, *a->Params(), progress);
  EXPECT_EQ(undated(FileBytes(pdf)), undated(StreamBytes(m)));

  // An abandoned document leaves neither its file nor a temporary one.
  {
    auto gone = Picture(8, 8, 7);
    CreatePSFile(*gone, tmp("gone.ps"));
    SaveToPS(*gone);
  }
  EXPECT_FALSE(fs::exists(tmp("gone.ps")));
  ExpectNoTemporaryFiles(tmp(""));
}
