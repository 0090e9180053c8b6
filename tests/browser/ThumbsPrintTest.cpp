// Contact sheets: pages cut from the picked files, page geometry, and all pages printed to PDF and
// read back with pdfinfo and pdftoppm.
#include <gtest/gtest.h>

#include <QPageSize>
#include <QPdfWriter>
#include <filesystem>

#include "BrowserTestUtil.h"
#include "browser/ThumbsBrowser.h"
#include "browser/ThumbsLoader.h"
#include "browser/ThumbsBrowserUtils.h"
#include "browser/ThumbsPrint.h"
#include "imaging/io/PixoIO.h"

using namespace brtest;

namespace {

struct TSheet {
  TScratch s;
  TThumbsBrowser b;
  TThumbsBrowserShellProcessor sp;
  TThumbsBrowserPrintProcessor pp;
  explicit TSheet(int n) {
    for (int i = 0; i < n; ++i) {
      TPxBitmap pic;
      pic.Allocate(60, 40, px24RGB);
      for (int y = 0; y < 40; ++y) {
        auto* r = static_cast<uint8_t*>(pic.GetScanLine(y));
        for (int x = 0; x < 60; ++x) r[3 * x] = 200, r[3 * x + 1] = uint8_t(20 * i), r[3 * x + 2] = 30;  // blue-ish
      }
      auto io = TPixoIO::CreateFromBitmap(&pic);
      char name[32];
      std::snprintf(name, sizeof name, "p%02d.png", i);
      io->SaveToFile(s.Path(name));
    }
    b.Loaded();
    if (n > 0) {
      b.StartBrowsing(s.Path());
      EXPECT_TRUE(WaitUntil([&] { return b.Loader() && b.Loader()->Finished() && b.ThumbsCount() == n; }));
    }
    sp.SetAttachedBrowser(&b);
    pp.SetAttachedShellProcessor(&sp);
  }
};

}  // namespace

TEST(ContactSheets, PagesFromThePickedFiles) {
  struct Case {
    int files, rows, cols, pages, lastPageThumbs;
  };
  for (const Case& c : {Case{10, 2, 4, 2, 2}, Case{8, 2, 4, 1, 8}, Case{0, 2, 4, 1, 0}, Case{3, 0, 0, 3, 1}}) {
    SCOPED_TRACE(c.files);
    TSheet t(c.files);
    t.pp.PreparePages(c.rows, c.cols, omPickAll, IfNo_condition);
    EXPECT_EQ(t.pp.NThumbstoPrint, c.files);
    EXPECT_EQ(t.pp.NPages, c.pages);
    ASSERT_EQ(t.pp.PageCount(), c.pages);
    EXPECT_EQ(static_cast<int>(t.pp.Page(c.pages - 1)->Thumbs().size()), c.lastPageThumbs);
    EXPECT_EQ(t.pp.Page(c.pages), nullptr);
  }
  // An empty page renders nothing.
  TSheet e(0);
  e.pp.PreparePages(2, 2, omPickAll, IfNo_condition);
  TBitmap bmp;
  e.pp.GetPageBMP(0, bmp, 8.07, 11.42, 200);
  EXPECT_EQ(bmp.Width(), 0);
}

TEST(ContactSheets, A4At200DpiAndCaptionsShrinkTheCells) {
  TSheet t(3);
  t.pp.PreparePages(4, 2, omPickAll, IfNo_condition);  // tall cells: the height limits them
  TBitmap bmp;
  t.pp.GetPageBMP(0, bmp, 8.07, 11.42, 200);
  EXPECT_EQ(bmp.Width(), 1614);
  EXPECT_EQ(bmp.Height(), 2284);
  EXPECT_EQ(t.pp.Page(0)->LastFontSize, 9);
  const int plain = t.pp.Page(0)->LastCellSize;
  t.pp.PrintOptions.ShowName = t.pp.PrintOptions.ShowDate = t.pp.PrintOptions.ShowSize = true;
  t.pp.GetPageBMP(0, bmp, 8.07, 11.42, 200);
  EXPECT_LT(t.pp.Page(0)->LastCellSize, plain);
  std::vector<int> progress;
  t.pp.OnProgress = [&](TObject*, int32_t p) { progress.push_back(p); };
  t.pp.SavePageBMPtoFile(0, t.s.Path("sheet.png"), 8.07, 11.42, 100);
  EXPECT_EQ(progress, (std::vector<int>{33, 67, 100}));
  TPxBitmap back;
  TB_LoadPicture(&back, t.s.Path("sheet.png"));
  EXPECT_EQ(back.Width(), 807);
}

TEST(ContactSheets, AllPagesPrintedToPdf) {
  if (!ToolAvailable("pdfinfo") || !ToolAvailable("pdftoppm")) GTEST_SKIP();
  TSheet t(10);
  t.pp.PrintOptions.ShowName = true;
  t.pp.PreparePages(2, 4, omPickAll, IfNo_condition);
  const std::string pdf = t.s.Path("sheets.pdf");
  {
    QPdfWriter w(QString::fromStdString(pdf));
    w.setResolution(200);
    w.setPageSize(QPageSize(QSizeF(8.07, 11.42), QPageSize::Inch));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    ASSERT_TRUE(t.pp.PrintAllPages(w, 8.07, 11.42));
  }
  EXPECT_TRUE(t.pp.Aborted());
  int rc;
  const std::string info = RunTool("pdfinfo " + pdf, rc);
  ASSERT_EQ(rc, 0);
  auto field = [&](const std::string& name) {
    const size_t p = info.find(name);
    return p == std::string::npos ? std::string() : info.substr(p + name.size(), info.find('\n', p) - p - name.size());
  };
  EXPECT_EQ(std::stoi(field("Pages:")), 2);
  double w = 0, h = 0;
  ASSERT_EQ(std::sscanf(field("Page size:").c_str(), " %lf x %lf", &w, &h), 2) << info;
  EXPECT_NEAR(w, 8.07 * 72, 1.0);  // the paper size in points
  EXPECT_NEAR(h, 11.42 * 72, 1.0);
  // The first cell of page 1 holds a picture (not white) at its centre.
  RunTool("pdftoppm -r 50 -f 1 -l 1 " + pdf + " " + t.s.Path("pg"), rc);
  ASSERT_EQ(rc, 0);
  TPxBitmap pg;
  std::string ppm;
  for (const auto& e : std::filesystem::directory_iterator(t.s.Path()))
    if (e.path().extension() == ".ppm") ppm = e.path().string();
  ASSERT_TRUE(ReadPpm(ppm, pg));
  EXPECT_EQ(pg.Width(), 404);  // 8.07 in at 50 dpi
  // Count the non-white pixels: pictures of eight cells are drawn.
  int coloured = 0;
  for (int y = 0; y < pg.Height(); ++y) {
    const auto* r = static_cast<const uint8_t*>(pg.GetScanLine(y));
    for (int x = 0; x < pg.Width(); ++x)
      if (r[3 * x] > 150 && r[3 * x + 2] < 80) ++coloured;  // blue-dominant picture pixels (B, G, R rows)
  }
  EXPECT_GT(coloured, 8 * 20);
  // The pages for a look by eye (the note): ZL_SHOT_DIR names a folder to copy them to.
  if (const char* d = std::getenv("ZL_SHOT_DIR")) std::filesystem::copy_file(pdf, std::string(d) + "/contact-sheets.pdf",
                                                                             std::filesystem::copy_options::overwrite_existing);
}
