// PostScript and PDF documents: the page placement and numbering the format pins, qpdf, pdfinfo
// and Ghostscript accept every document, and pages rendered at 72 dpi by pdftoppm and Ghostscript
// give back our pixels.
#include <gtest/gtest.h>

#include "CodecTestSupport.h"
#include "imaging/codecs/CodecRoutes.h"
#include "imaging/codecs/PsPdfFilter.h"
#include "imaging/codecs/PxmFilter.h"

namespace fs = std::filesystem;

namespace {

// The string is built from the whole byte range, so zero bytes in image data do not end it and
// searches reach the trailer behind them.
std::string Text(TMemoryStream& m) {
  const auto b = StreamBytes(m);
  return std::string(b.begin(), b.end());
}

// Red steps by 7 a column and green by 3 a row, wrapping past 255, so a rendering shifted by one
// pixel differs from the picture. The wraps are hard edges, which suits the lossless cases only.
std::unique_ptr<TPxBitmap> Colour(int32_t W, int32_t H) {
  return MakePicture(W, H, px24RGB, [](int32_t x, int32_t y) {
    return TRGB{static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 3 + (x / 40) * 20), static_cast<uint8_t>((x ^ y) & 0xF0)};
  });
}

// Blocks of 9 by 5 pixels, two of every three set, with extra single pixels where x * y is a
// multiple of 17. Since 0 counts as one, row 0 and column 0 are set throughout.
std::unique_ptr<TPxBitmap> Bilevel(int32_t W, int32_t H) {
  auto b = std::make_unique<TPxBitmap>(W, H, px1g);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) b->SetPixels_px1g(x, y, ((x / 9 + y / 5) % 3) != 0 || (x * y) % 17 == 0);
  return b;
}

// The temporary stream is closed at the end of the statement, so the file is complete before an
// outside tool opens it.
void Save(TMemoryStream& m, const fs::path& P) {
  const auto b = StreamBytes(m);
  std::ofstream(P, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The top-left W x H of a PPM or PNG rendering, as 0xFFRRGGBB values.
std::vector<uint32_t> Rendered(const fs::path& File, int32_t W, int32_t H) {
  TPxBitmap page;
  if (File.extension() == ".png") {
    int32_t pw = 0, ph = 0;
    const auto all = ReferencePixels(File, pw, ph);
    // A page smaller than the wanted part gives an empty result, which also keeps the indexing
    // below inside the picture.
    if (pw < W || ph < H) return {};
    std::vector<uint32_t> out;
    // Rows are stepped by the page's width pw, not by W, as the rendering may be wider than the
    // part taken from it.
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) out.push_back(all[static_cast<size_t>(y) * pw + x]);
    return out;
  }
  TMemoryStream m;
  LoadBytes(m, ReadFileBytes(File));
  TIOParamsVals params(nullptr);
  TTestProgress prog;
  PXMReadStream(m, &page, params, prog.Rec, false);
  if (prog.Failed() || page.Width() < W || page.Height() < H) return {};
  TPxBitmap part(W, H, px24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) part.SetPixels(x, y, page.GetPixels(x, y));
  return Pixels(&part);
}

}  // namespace

// The picture fills the page width of 595, and its height follows as 595 * 200 / 300 = 396.67, cut
// to 396. The origin is moved to the top edge at 842 and the vertical scale is negative, so rows
// run down the page.
TEST(PostScript, PagePlacementAndPageCount) {
  auto pic = Colour(300, 200);
  TIOParamsVals params(nullptr);
  TTestProgress prog;
  TMemoryStream m;
  TPxPSDocument doc = PSCreateStream(m, params, prog.Rec);
  for (int i = 0; i < 3; ++i) PSAddPage(doc.get(), m, pic.get(), params, prog.Rec);
  PSCloseStream(doc, m, prog.Rec);
  EXPECT_FALSE(prog.Failed());
  const std::string t = Text(m);
  EXPECT_NE(t.find("0 842 translate\r\n595 -396 scale\r\n"), std::string::npos);
  // PSCreateStream is not told how many pages will come, so the total is settled only after the
  // last PSAddPage. The blanks behind the number are part of what is matched.
  EXPECT_NE(t.find("%%Pages: 3     \r\n"), std::string::npos);
  EXPECT_NE(t.find("%%Page: 3 3\r\n"), std::string::npos);
  // 18 is the length of both closing lines with their line ends: 9 + 2 + 5 + 2.
  EXPECT_EQ(t.substr(t.size() - 18), "%%Trailer\r\n%%EOF\r\n");
}

// A line feed inside the title would end the comment line and leave "lines" to be run as
// PostScript. It is dropped without a blank in its place. The second half checks that a stream
// taking too few bytes is reported through the progress record.
TEST(PostScript, TitleStaysOneLineAndShortWritesAbort) {
  auto pic = Bilevel(40, 30);
  TIOParamsVals params(nullptr);
  params.SetPS_Title("two\nlines");
  TTestProgress prog;
  TMemoryStream m;
  PSWriteStream(m, pic.get(), params, prog.Rec);
  EXPECT_NE(Text(m).find("%%Title: twolines\r\n"), std::string::npos);
  TTestProgress cut;
  TLimitedStream small(100);
  PSWriteStream(small, pic.get(), params, cut.Rec);
  EXPECT_TRUE(cut.Failed());
}

// PDF counts from the bottom edge, so a picture 396 high at the top of an 842 page starts at 842 -
// 396 = 446. Two pages of three objects each take numbers 3 to 8, Pages is 9 and Info 10; /Size is
// 11 because it also counts object 0.
TEST(PDF, PageContentObjectNumbersAndInfo) {
  auto pic = Colour(300, 200);
  TIOParamsVals params(nullptr);
  params.SetPDF_Compression(ioPDF_UNCOMPRESSED);
  params.SetPDF_Title("a (b) \\ c");
  TTestProgress prog;
  TMemoryStream m;
  TPxPDFDocument doc = PDFCreateStream(params);
  PDFAddPage(doc.get(), pic.get(), params, prog.Rec);
  PDFAddPage(doc.get(), pic.get(), params, prog.Rec);
  PDFCloseStream(doc, m, params, prog.Rec);
  EXPECT_FALSE(prog.Failed());
  const std::string t = Text(m);
  EXPECT_NE(t.find("q\n595 0 0 396 0 446 cm\n/lm1 Do\nQ"), std::string::npos);
  EXPECT_NE(t.find("/lm2 Do"), std::string::npos);
  EXPECT_NE(t.find("/Root 1 0 R"), std::string::npos);
  EXPECT_NE(t.find("/Info 10 0 R"), std::string::npos);
  EXPECT_NE(t.find("<< /Size 11"), std::string::npos);
  // Parentheses and backslashes delimit or escape PDF strings, so each one in the title must carry
  // a backslash.
  EXPECT_NE(t.find("(a \\(b\\) \\\\ c)"), std::string::npos);
  // An author that was not set leaves no key at all, rather than an empty one.
  EXPECT_EQ(t.find("/Author"), std::string::npos);
  // Objects in order: catalog, resources, then image, content and page per page, pages, Info.
  const char* types[] = {"/Catalog", "/ProcSet", "/XObject", "/Length", "/Page", "/XObject", "/Length", "/Page", "/Pages", "/CreationDate"};
  // Each search starts where the previous object was found, so the objects must also stand in the
  // file in rising order.
  size_t at = 0;
  for (int i = 1; i <= 10; ++i) {
    at = t.find("\n" + std::to_string(i) + " 0 obj\n", at);
    ASSERT_NE(at, std::string::npos) << i;
    EXPECT_NE(t.substr(at, 200).find(types[i - 1]), std::string::npos) << i;
  }
}

// The writer stores its replacement in the caller's params, so the caller can see which
// compression was used. A positive /K marks Group 3 data that mixes one- and two-dimensional rows.
TEST(PDF, BilevelJpegBecomesGroup3AndShortWritesAbort) {
  auto pic = Bilevel(50, 20);
  TIOParamsVals params(nullptr);
  params.SetPDF_Compression(ioPDF_JPEG);
  TTestProgress prog;
  TMemoryStream m;
  PDFWriteStream(m, pic.get(), params, prog.Rec);
  EXPECT_EQ(params.PDF_Compression(), ioPDF_G3FAX2D);
  EXPECT_NE(Text(m).find("/K 1"), std::string::npos);
  TTestProgress cut;
  TLimitedStream small(300);
  PDFWriteStream(small, pic.get(), params, cut.Rec);
  EXPECT_TRUE(cut.Failed());
}

// Every compression of both writers through the outside readers; pages of a 595-pixel-wide
// picture rendered at 72 dpi are our pixels again. Poppler renders through Cairo (pdftocairo):
// its Splash renderer (pdftoppm) resamples image objects even at one device pixel a sample,
// drifting by up to a pixel across the page, so it cannot show exact pixels.
namespace {

// Writes one single-page document for each case of the chosen format, has the installed tools
// check it, and compares the top-left part of the rendered page with the source pixels.
void CheckWithOutsideTools(bool Pdfs) {
  const bool qpdf = ToolAvailable("qpdf"), poppler = ToolAvailable("pdftocairo"), gs = ToolAvailable("gs");
  // For PDF either tool is enough to go on, and each check below asks for its own tool again.
  if (Pdfs ? !qpdf && !poppler : !gs) GTEST_SKIP() << "no PDF or PostScript tools";
  PxInstallDefaultCodecHooks();
  const fs::path dir = TestFolder("pspdf");
  auto colour = Colour(595, 120);
  auto bilevel = Bilevel(595, 90);
  // JPEG pages: a smooth picture, whose JPEG decode stays close to it.
  auto smooth = MakePicture(595, 60, px24RGB, [](int32_t x, int32_t y) {
    // No channel wraps here: red ends at 594 * 255 / 594 = 255, green at 59 * 4 = 236, and blue
    // falls from 200 to 52. Without hard edges the JPEG error stays small.
    return TRGB{static_cast<uint8_t>(x * 255 / 594), static_cast<uint8_t>(y * 4), static_cast<uint8_t>(200 - x / 4)};
  });
  const auto colourPixels = Pixels(colour.get()), bilevelPixels = Pixels(bilevel.get()), smoothPixels = Pixels(smooth.get());
  std::string psFiles;
  // Comp holds a value of either compression enum, and Pdf tells which. Tolerance is the largest
  // channel difference allowed, 0 meaning exact pixels.
  struct TCase {
    bool Pdf;
    int Comp;
    bool OneBit;
    int Tolerance;
  };
  // Only colour JPEG pages may differ. The 1-bit picture written with ioPS_JPEG has tolerance 0,
  // so it must come back without loss.
  const TCase cases[] = {
      {true, ioPDF_UNCOMPRESSED, false, 0}, {true, ioPDF_LZW, false, 0},   {true, ioPDF_JPEG, false, 12},
      {true, ioPDF_UNCOMPRESSED, true, 0},  {true, ioPDF_RLE, true, 0},    {true, ioPDF_G4FAX, true, 0},
      {true, ioPDF_G3FAX2D, true, 0},       {true, ioPDF_LZW, true, 0},    {false, ioPS_RLE, false, 0},
      {false, ioPS_JPEG, false, 12},        {false, ioPS_RLE, true, 0},    {false, ioPS_G4FAX, true, 0},
      {false, ioPS_G3FAX2D, true, 0},       {false, ioPS_JPEG, true, 0},
  };
  int n = 0;
  for (const TCase& c : cases) {
    if (c.Pdf != Pdfs) continue;
    SCOPED_TRACE((c.Pdf ? "pdf " : "ps ") + std::to_string(c.Comp) + (c.OneBit ? " 1-bit" : " colour"));
    const bool jpeg = c.Pdf ? c.Comp == ioPDF_JPEG : c.Comp == ioPS_JPEG;
    // OneBit is asked first, so a 1-bit JPEG case keeps the bilevel picture. The choice of
    // expected pixels below must follow the same order.
    TPxBitmap* pic = c.OneBit ? bilevel.get() : jpeg ? smooth.get() : colour.get();
    TIOParamsVals params(nullptr);
    params.SetJPEG_Quality(95);
    TTestProgress prog;
    TMemoryStream m;
    // Every document gets its own number, because the PostScript files are all run again after the
    // loop.
    const fs::path file = dir / ("page" + std::to_string(n++) + (c.Pdf ? ".pdf" : ".ps"));
    if (c.Pdf) {
      params.SetPDF_Compression(static_cast<TIOPDFCompression>(c.Comp));
      PDFWriteStream(m, pic, params, prog.Rec);
    } else {
      params.SetPS_Compression(static_cast<TIOPSCompression>(c.Comp));
      PSWriteStream(m, pic, params, prog.Rec);
    }
    ASSERT_FALSE(prog.Failed());
    Save(m, file);
    int rc = 0;
    std::string out;
    const auto& expected = c.OneBit ? bilevelPixels : jpeg ? smoothPixels : colourPixels;
    if (c.Pdf) {
      if (qpdf) {
        out = RunTool("qpdf --check '" + file.string() + "'", rc);
        EXPECT_EQ(rc, 0) << out;
      }
      if (poppler) {
        out = RunTool("pdfinfo '" + file.string() + "'", rc);
        EXPECT_EQ(rc, 0) << out;
        EXPECT_NE(out.find("595 x 842"), std::string::npos) << out;
        // The crop starts at the top-left corner, where the picture lies. With -singlefile no page
        // number is added, so the result is render.png.
        RunTool("pdftocairo -png -r 72 -x 0 -y 0 -W " + std::to_string(pic->Width()) + " -H " +
                    std::to_string(pic->Height()) + " -singlefile '" + file.string() + "' '" + (dir / "render").string() + "'", rc);
        // render.png is reused by every case, so a failed run must stop here or the previous
        // case's picture would be compared.
        ASSERT_EQ(rc, 0);
        EXPECT_LE(MaxDifference(Rendered(dir / "render.png", pic->Width(), pic->Height()), expected, false), c.Tolerance);
      }
    } else if (gs) {
      psFiles += " '" + file.string() + "'";
      out = RunTool("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r72 -sOutputFile='" + (dir / "gs.png").string() +
                        "' '" + file.string() + "'",
                    rc);
      ASSERT_EQ(rc, 0) << out;
      EXPECT_LE(MaxDifference(Rendered(dir / "gs.png", pic->Width(), pic->Height()), expected, false), c.Tolerance);
    }
  }
  // All the documents run in one Ghostscript session without output, which shows whether one
  // leaves behind state that breaks the next. The text is searched too, besides the exit code.
  if (!Pdfs && gs) {
    int rc = 0;
    const std::string out = RunTool("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage" + psFiles, rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
  }
}

}  // namespace

TEST(PsPdfOutside, PdfPassesQpdfPdfinfoAndRendersOurPixels) { CheckWithOutsideTools(true); }

TEST(PsPdfOutside, PostScriptRunsInGhostscriptAndRendersOurPixels) { CheckWithOutsideTools(false); }
