// The front end's entries of the icon, cursor, PNM, WBMP, Targa, PostScript, PDF and raw-bitmap
// formats: files found by content and loaded, pictures saved through the format routes, the
// multi-page documents, raw data into a sized picture, and metafiles refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/core/PxStreams.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxFileFormats.h"
#include "imaging/io/PxFormatEntries.h"

namespace fs = std::filesystem;

namespace {

// Emptied before use, because the copy_file call below raises when its target is left over from an
// earlier run. Two tests that passed the same name would wipe each other's files.
fs::path Folder(const std::string& Name) {
  auto p = fs::temp_directory_path() / ("io-" + Name);
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// TRGB takes blue, green, red, so blue grows with x, green with y, and red is x ^ y; swapped rows,
// columns or channels then show up in SamePixels. Nothing overflows at 12 x 9 (11 * 20 = 220, 8 *
// 30 = 240), while at 30 x 20 the casts wrap: 29 * 20 = 580 becomes 68.
void Fill(TPxBitmap& B, int32_t W, int32_t H) {
  B.Allocate(W, H, px24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      B.SetPixels(x, y, TRGB{static_cast<uint8_t>(x * 20), static_cast<uint8_t>(y * 30), static_cast<uint8_t>(x ^ y)});
}

std::string FileText(const fs::path& P) {
  std::ifstream f(P, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Sizes are compared first, so the loop never asks B for a pixel it lacks. Pixel formats are not
// compared, only the colours GetPixels gives.
bool SamePixels(TPxBitmap& A, TPxBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height()) return false;
  for (int32_t y = 0; y < A.Height(); ++y)
    for (int32_t x = 0; x < A.Width(); ++x) {
      const TRGB a = A.GetPixels(x, y), b = B.GetPixels(x, y);
      if (a.r != b.r || a.g != b.g || a.b != b.b) return false;
    }
  return true;
}

}  // namespace

TEST(OffRoadEntries, SavedFilesAreFoundByContentAndLoadBack) {
  const fs::path dir = Folder("saved");
  TPixoIO io;
  Fill(*io.PxBitmap(), 12, 9);
  struct TCase {
    const char* Name;
    int32_t Id;
    bool Lossless;
  };
  // Names without their format's extension: the contents decide.
  const TCase cases[] = {{"a.ppm", iofmtPXM, true}, {"a.tga", iofmtTGA, true}, {"a.ico", iofmtICO, false},
                         {"a.wbmp", iofmtWBMP, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // One component serves all the cases, so its parameters are reset before each.
    io.Params()->SetDefaultParams();
    io.Params()->SetBitsPerSample(8);
    io.Params()->SetSamplesPerPixel(3);
    // The icon is asked for at the picture's own size, which the width check of 12 below expects.
    io.Params()->ICO_Sizes[0] = {12, 9};
    io.Params()->ICO_BitCount[0] = 24;
    const fs::path file = dir / c.Name;
    io.SaveToFile(file.string());
    ASSERT_FALSE(io.Aborting());
    const fs::path anon = dir / (std::string("content-") + std::to_string(c.Id));
    fs::copy_file(file, anon);
    // A WBMP is not recognised by its contents (0), which is why the load below is given the id
    // and the automatic load is left out for it.
    EXPECT_EQ(DetectFileFormat(anon.string(), false), c.Id == iofmtWBMP ? 0 : c.Id);
    TPixoIO back;
    back.LoadFromFileFormat(anon.string(), c.Id);
    ASSERT_FALSE(back.Aborting());
    EXPECT_EQ(back.Params()->FileType(), c.Id);
    EXPECT_EQ(back.PxBitmap()->Width(), 12);
    if (c.Lossless) {
      EXPECT_TRUE(SamePixels(*io.PxBitmap(), *back.PxBitmap()));
    }
    if (c.Id != iofmtWBMP) {
      TPixoIO byContent;
      byContent.LoadFromFileAuto(anon.string());
      EXPECT_FALSE(byContent.Aborting());
      EXPECT_EQ(byContent.Params()->FileType(), c.Id);
    }
  }
}

TEST(OffRoadEntries, MultiPageDocuments) {
  const fs::path dir = Folder("documents");
  TPixoIO io;
  Fill(*io.PxBitmap(), 30, 20);
  const fs::path ps = dir / "pages.ps", pdf = dir / "pages.pdf";
  CreatePSFile(io, ps.string());
  ASSERT_FALSE(io.Aborting());
  SaveToPS(io);
  // The document stays open while the picture changes: page 1 is the 24-bit picture, pages 2 and 3
  // the 1-bit one.
  io.PxBitmap()->SetPixelFormat(px1g);
  SaveToPS(io);
  SaveToPS(io);
  EXPECT_FALSE(fs::exists(ps));  // nothing in place before the document is closed
  ClosePSFile(io);
  ASSERT_FALSE(io.Aborting());
  const std::string t = FileText(ps);
  EXPECT_NE(t.find("%%Pages: 3     \r\n"), std::string::npos);
  EXPECT_NE(t.find("%%Page: 3 3\r\n"), std::string::npos);
  EXPECT_NE(t.find("%%EOF"), std::string::npos);

  CreatePDFFile(io, pdf.string());
  SaveToPDF(io);
  // The picture is still px1g from above; filling it again makes the second PDF page a 24-bit one.
  Fill(*io.PxBitmap(), 30, 20);
  SaveToPDF(io);
  ClosePDFFile(io);
  ASSERT_FALSE(io.Aborting());
  const std::string p = FileText(pdf);
  EXPECT_EQ(p.rfind("%PDF-1.4", 0), 0u);
  EXPECT_NE(p.find("/Count 2"), std::string::npos);
  EXPECT_EQ(io.Params()->FileType(), iofmtPDF);

  // A page without an open document, and a document in a folder that does not exist, fail.
  TPixoIO other;
  Fill(*other.PxBitmap(), 4, 4);
  SaveToPDF(other);
  EXPECT_TRUE(other.Aborting());
  CreatePSFile(other, (dir / "missing" / "x.ps").string());
  EXPECT_TRUE(other.Aborting());
  // After a failed CreatePSFile, adding a page and closing neither clear Aborting nor create the
  // file.
  SaveToPS(other);
  ClosePSFile(other);
  EXPECT_TRUE(other.Aborting());
  EXPECT_FALSE(fs::exists(dir / "missing" / "x.ps"));
}

TEST(OffRoadEntries, RawBitmapsKeepThePicturesSizeAndFormat) {
  TPixoIO io;
  Fill(*io.PxBitmap(), 7, 5);
  io.Params()->SetBMPRAW_Planes(plPlanar);
  TMemoryStream m;
  SaveToStreamBMPRAW(io, m);
  ASSERT_FALSE(io.Aborting());
  // No header and no row padding: 105 bytes. Rows of 21 bytes padded to 24 would give 120.
  EXPECT_EQ(m.Size(), 7 * 5 * 3);
  TPixoIO back;
  // Raw data carries no size or format, so the picture must be allocated and the plane order set
  // before the load.
  back.PxBitmap()->Allocate(7, 5, px24RGB);
  back.Params()->SetBMPRAW_Planes(plPlanar);
  m.SetPosition(0);
  LoadFromStreamBMPRAW(back, m);
  ASSERT_FALSE(back.Aborting());
  EXPECT_EQ(back.Params()->FileType(), iofmtBMPRAW);
  EXPECT_TRUE(SamePixels(*io.PxBitmap(), *back.PxBitmap()));
  const fs::path file = Folder("raw") / "pic.raw";
  SaveToFileBMPRAW(io, file.string());
  EXPECT_EQ(fs::file_size(file), 105u);
  TPixoIO fromFile;
  fromFile.PxBitmap()->Allocate(7, 5, px24RGB);
  fromFile.Params()->SetBMPRAW_Planes(plPlanar);
  LoadFromFileBMPRAW(fromFile, file.string());
  EXPECT_TRUE(SamePixels(*io.PxBitmap(), *fromFile.PxBitmap()));
}

TEST(OffRoadEntries, MetafilesAreRecognisedButNotOpened) {
  const fs::path file = Folder("wmf") / "picture.wmf";
  std::vector<uint8_t> wmf(64, 0);
  // 1 and 9 as the first two little-endian 16-bit words, with zeros after them, are enough for
  // detection to give iofmtWMF; the load then sets Aborting without raising.
  wmf[0] = 1, wmf[2] = 9;
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(wmf.data()), 64);
  EXPECT_EQ(DetectFileFormat(file.string(), false), iofmtWMF);
  TPixoIO io;
  io.LoadFromFileAuto(file.string());
  EXPECT_TRUE(io.Aborting());
}
