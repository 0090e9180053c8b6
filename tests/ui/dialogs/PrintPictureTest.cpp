/*
 * Tests printing at three depths: the layout arithmetic against a made-up printer, the bitmap
 * prepared for copies and gamma, and the dialog printing to a PDF that is rendered and sampled.
 * Layout tests get their page through the OnReadPrinter callback, so the expected numbers do not
 * depend on a real printer. Dialog tests go from a flat project through the menu to the window,
 * switch its printer to PDF and have the layout read the printer again before measuring.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "DialogsTestEnv.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "ui/dialogs/FrmPrintPicture.h"
#include "ui/dialogs/PrintPictureLogic.h"

namespace {

// A 600-dpi printer with an A4-like page of 4800 x 6600 pixels and 100-pixel unprintable borders.
bool FakePrinter(TFrmPrint_PrinterInfo& I, TPrinterOrientation O = poPortrait) {
  // Margins are stored as edge positions, so upright the printable area runs from 100 to 4700
  // across and from 100 to 6500 down, which is 4600 x 6400. Landscape swaps the two totals and
  // keeps the borders.
  I.Orientation = O;
  I.Xpixperinch = I.Ypixperinch = 600;
  I.TotWidth = O == poPortrait ? 4800 : 6600;
  I.TotHeight = O == poPortrait ? 6600 : 4800;
  I.Margins = {100, 100, I.TotWidth - 100.0, I.TotHeight - 100.0};
  I.PrintWidth = I.TotWidth - 200;
  I.PrintHeight = I.TotHeight - 200;
  return true;
}

std::unique_ptr<TBitmap> Picture(int w, int h, TColor c) {
  auto p = std::make_unique<TBitmap>();
  TBitmap& b = *p;
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixelColor(x, y, c);
  return p;
}

struct LayoutFixture {
  TFrmPrint_Layout L;
  int32_t projectDpi = 0;
  // Both callbacks are set before Initialize, which already reads the printer. The resolution
  // callback keeps the fixture's address, so a fixture must not be copied or moved.
  explicit LayoutFixture(int w, int h, int dpi = 100) {
    L.OnReadPrinter = [](TFrmPrint_PrinterInfo& I) { return FakePrinter(I); };
    L.OnResolutionChanged = [this](int32_t d) { projectDpi = d; };
    L.Initialize(*Picture(w, h, RGB(10, 20, 30)), dpi, 600, 600, 20);
  }
};

}  // namespace

TEST(PrintPictureLayout, PageGeometryRectangleAndStatus) {
  LayoutFixture f(200, 100);
  TFrmPrint_Layout& L = f.L;
  // s = min(600 - 20, 600) - 8 = 572 high; width 4800 / 6600 x 572 = 416.
  EXPECT_EQ(L.fPreview.PageHeight, 572);
  EXPECT_EQ(L.fPreview.PageWidth, 416);
  EXPECT_EQ(L.fPreview.MarginLeft, 9);  // 100 / (4800 / 416)
  EXPECT_EQ(L.fPreview.MarginRight, L.fPreview.MarginLeft);
  // 200 x 100 pixels at 100 dpi: 2 x 1 inches, 1200 x 600 printer pixels.
  EXPECT_EQ(L.fPrintLayoutInfo.width, 1200);
  EXPECT_EQ(L.fPrintLayoutInfo.height, 600);
  // 2 x 1 inches times 25.4 give 50.8 x 25.4 mm. The paper is the full 4800 / 600 = 8 by 6600 /
  // 600 = 11 inches, borders included.
  EXPECT_EQ(L.StatusText(), "Picture Size: 50.8 x 25.4 mm  -->   Paper: 203.2 x 279.4 mm     ");
  L.SetScalePercent(50);
  EXPECT_EQ(L.fPrintLayoutInfo.width, 600);
}

TEST(PrintPictureLayout, UnitsKeepThePlaceAndDpiHasAFloor) {
  LayoutFixture f(200, 100);
  TFrmPrint_Layout& L = f.L;
  L.SetLeftFromEdit(25.4);  // mm from the paper's edge: 600 printer pixels, 500 into the printable area
  EXPECT_EQ(L.fPrintLayoutInfo.Left, 500);
  EXPECT_NEAR(L.EditLeft(), 25.4, 1e-5);  // units per inch are single precision
  L.SetUnits(pu_Inch);
  EXPECT_EQ(L.fPrintLayoutInfo.Left, 500);
  EXPECT_NEAR(L.EditLeft(), 1.0, 1e-9);
  EXPECT_EQ(L.fPrintLayoutInfo.Units_dec, 2);
  EXPECT_EQ(L.fPrintLayoutInfo.Units_Caption, "Inches");
  L.SetUnits(pu_cm);
  EXPECT_NEAR(L.EditLeft(), 2.54, 1e-6);

  L.SetDpi(30);
  EXPECT_EQ(L.fPrintLayoutInfo.DPI, 50);
  EXPECT_EQ(f.projectDpi, 50);  // the project follows the print resolution
  // At the floor of 50 dpi the 200 pixels span 4 inches, or 2400 printer pixels.
  EXPECT_EQ(L.fPrintLayoutInfo.width, 2400);
}

TEST(PrintPictureLayout, FitFillsTheLimitingSide) {
  {
    LayoutFixture f(2000, 1000);  // wide picture, tall page: the printable width
    // FitScale returns a factor and SetScalePercent takes a percentage, hence the 100. At full
    // scale the picture is 20 inches or 12000 printer pixels wide, so the factor has to come out
    // as 4600 / 12000, about 0.383.
    const double s = f.L.FitScale(400, 550);
    f.L.SetScalePercent(s * 100);
    EXPECT_EQ(f.L.fPrintLayoutInfo.width, 4600);
  }
  {
    LayoutFixture f(500, 2000);  // tall picture: the printable height
    const double s = f.L.FitScale(400, 550);
    f.L.SetScalePercent(s * 100);
    EXPECT_EQ(f.L.fPrintLayoutInfo.height, 6400);
  }
}

TEST(PrintPictureLayout, CopiesFillThePageAndAtLeastOne) {
  LayoutFixture f(100, 100, 100);  // one inch square on a 8 x 11 inch page
  f.L.PrepareBitmap(true, false);
  // Copies are counted on the whole paper: 4800 / 600 gives 8 across and 6600 / 600 gives 11 down,
  // where the printable 4600 would give only 7.
  EXPECT_EQ(f.L.fBMPInfo.BMP->Width(), 800);
  EXPECT_EQ(f.L.fBMPInfo.BMP->Height(), 1100);
  EXPECT_EQ(f.L.fPrintLayoutInfo.width, 8 * 600);

  LayoutFixture big(2000, 2000, 100);  // 20 inches: larger than the page
  big.L.PrepareBitmap(true, false);
  // Not one whole copy fits (4800 / 12000 is below 1), so the count is raised to one and the
  // bitmap keeps the picture's size.
  EXPECT_EQ(big.L.fBMPInfo.BMP->Width(), 2000);
  EXPECT_EQ(big.L.fBMPInfo.BMP->Height(), 2000);

  // Gamma 1.8 to 2.2 deepens a mid grey; black and white stay (the program's bitmap editor).
  GlobalObjects_Create();
  LayoutFixture g(4, 1);
  // PrepareBitmap works from the picture kept in this stream, so replacing the stream swaps in a
  // row of black, grey and white.
  g.L.fBMPInfo.Stream.reset(new TMemoryStream);
  std::unique_ptr<TBitmap> b = Picture(3, 1, RGB(128, 128, 128));
  b->SetPixelColor(0, 0, clBlack);
  b->SetPixelColor(2, 0, clWhite);
  b->SaveToStream(*g.L.fBMPInfo.Stream);
  g.L.PrepareBitmap(false, true);
  EXPECT_EQ(g.L.fBMPInfo.BMP->PixelColor(0, 0), clBlack);
  EXPECT_EQ(g.L.fBMPInfo.BMP->PixelColor(2, 0), clWhite);
  // Raising 128 / 255 to the power 2.2 / 1.8 gives about 110, so a limit of 120 tells a corrected
  // grey from an untouched one.
  EXPECT_LT(GetRValue(g.L.fBMPInfo.BMP->PixelColor(1, 0)), 120);
  GlobalObjects_Free();
}

TEST(PrintPictureLayout, NoPrinterGivesTheFallbackPage) {
  TFrmPrint_Layout L;
  L.OnReadPrinter = [](TFrmPrint_PrinterInfo&) { return false; };
  L.Initialize(*Picture(10, 10, clWhite), 72, 500, 500, 20);
  EXPECT_FALSE(L.fPrinterOk);
  EXPECT_EQ(L.fPrinterInfo.TotWidth, 1000);
  EXPECT_EQ(L.fPrinterInfo.TotHeight, 1000);
}

// ------------------------------------------------------------------ through the main window

namespace {

// The PDF's first page rendered at 72 dpi: one pixel per point.
QImage RenderPdf(const std::string& Pdf, const std::string& Prefix) {
  QProcess p;
  p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                       QStringLiteral("-singlefile"), QString::fromStdString(Pdf),
                                       QString::fromStdString(Prefix)});
  // A renderer that is absent, slow or failing yields a null image, which the tests check for
  // before reading pixels. With -singlefile the output name is the prefix plus .png, without a
  // page number.
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
  return QImage(QString::fromStdString(Prefix + ".png"));
}

std::string PdfInfo(const std::string& Pdf) {
  QProcess p;
  p.start(QStringLiteral("pdfinfo"), {QString::fromStdString(Pdf)});
  p.waitForFinished(30000);
  return p.readAllStandardOutput().toStdString();
}

// Compares channel by channel; the tolerance absorbs small shifts from printing to PDF and
// rendering it back.
bool Near(QRgb a, QRgb b, int tol = 12) {
  return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol &&
         std::abs(qBlue(a) - qBlue(b)) <= tol;
}

}  // namespace

class PrintPictureDialogTest : public DialogsTestEnv {
protected:
  // The program's engines (the bitmap editor corrects the gamma), as its start-up makes them.
  void SetUp() override {
    DialogsTestEnv::SetUp();
    GlobalObjects_Create();
  }
  // The base environment is taken down before the engines are freed, the reverse of SetUp, so the
  // engines are still there while it closes.
  void TearDown() override {
    DialogsTestEnv::TearDown();
    GlobalObjects_Free();
  }

  // A flat picture of 200 x 100 at 100 dpi: 2 x 1 inches, 144 x 72 points.
  void FlatProject(TColor C) {
    NewProject(200, 100);
    TBitmap* bg = CurOutput->Back_BMP();
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) bg->SetPixelColor(x, y, C);
    CurProject->userxpixperinch = CurProject->userypixperinch = 100;
    // The pixels were written straight into the background, so the built output has to be marked
    // stale or the print could show older content.
    Output_InvalidateBuilt(Reb_All, -1, -1);
  }

  TFormPrintPicture* OpenDialog(const std::string& Pdf) {
    W->OnPreparePrinter = [Pdf](QPrinter& P) {
      P.setOutputFileName(QString::fromStdString(Pdf));
      return true;
    };
    QAction* a = W->findChild<QAction*>(QStringLiteral("MenuItem_File_Print"));
    EXPECT_TRUE(a && a->isEnabled());
    Trigger("MenuItem_File_Print");
    auto* f = TopLevel<TFormPrintPicture>();
    if (f) {
      // These settings reach the printer after the window has opened, so the layout may still hold
      // the earlier page; the tests call RadioGroup_OrientationClick to read it again.
      f->Printer().setOutputFormat(QPrinter::PdfFormat);
      f->Printer().setPageSize(QPageSize(QPageSize::A4));
      f->Printer().setPageOrientation(QPageLayout::Portrait);
    }
    return f;
  }

  // A check box takes a click on its box, not anywhere in its row.
  static void ClickBox(QCheckBox* B) {
    QTest::mouseClick(B, Qt::LeftButton, Qt::NoModifier, QPoint(6, B->height() / 2));
  }

  static void TypeInto(QAbstractSpinBox* E, const QString& Text) {
    E->setFocus();
    E->selectAll();
    QTest::keyClicks(E, Text);
    QTest::keyClick(E, Qt::Key_Enter);
  }
};

TEST_F(PrintPictureDialogTest, PrintsThePictureAtItsPlaceAndScale) {
  FlatProject(RGB(200, 30, 40));
  const std::string pdf = root_ + "out.pdf";
  TFormPrintPicture* f = OpenDialog(pdf);
  ASSERT_NE(f, nullptr);
  // Re-read the PDF printer chosen above, as the settings button does.
  f->RadioGroup_OrientationClick();
  ASSERT_TRUE(f->Layout.fPrinterOk);
  TypeInto(f->FloatEdit_Scale, QStringLiteral("100"));
  TypeInto(f->IntEdit_DPI, QStringLiteral("100"));
  f->ComboBox_Units->setCurrentIndex(pu_Inch);
  TypeInto(f->IntEdit_X, QStringLiteral("2"));
  TypeInto(f->IntEdit_Y, QStringLiteral("3"));
  EXPECT_NEAR(f->IntEdit_X->value(), 2.0, 0.01);
  EXPECT_NE(f->StatusBar1->text().indexOf(QStringLiteral("Picture Size: 2.0 x 1.0 Inches")), -1)
      << f->StatusBar1->text().toStdString();

  QTest::mouseClick(f->Button_Print, Qt::LeftButton);
  ASSERT_TRUE(std::filesystem::exists(pdf));
  EXPECT_NE(PdfInfo(pdf).find("595 x 842 pts (A4)"), std::string::npos) << PdfInfo(pdf);
  const QImage page = RenderPdf(pdf, root_ + "page");
  ASSERT_FALSE(page.isNull());
  // The picture's box: from (144, 216) points, 144 x 72.
  EXPECT_TRUE(Near(page.pixel(144 + 2, 216 + 2), qRgb(200, 30, 40)));
  // The samples sit just inside opposite corners and a few points outside the left, right and
  // bottom edges, so a wrong place or size fails while slightly blurred edges do not.
  EXPECT_TRUE(Near(page.pixel(144 + 141, 216 + 69), qRgb(200, 30, 40)));
  EXPECT_TRUE(Near(page.pixel(144 - 3, 216 + 30), qRgb(255, 255, 255)));
  EXPECT_TRUE(Near(page.pixel(144 + 147, 216 + 30), qRgb(255, 255, 255)));
  EXPECT_TRUE(Near(page.pixel(144 + 30, 216 + 75), qRgb(255, 255, 255)));
  EXPECT_EQ(CurProject->userxpixperinch, 100);
  f->close();
}

TEST_F(PrintPictureDialogTest, CopiesAndGammaReachThePaper) {
  FlatProject(RGB(128, 128, 128));
  const std::string pdf = root_ + "copies.pdf";
  TFormPrintPicture* f = OpenDialog(pdf);
  ASSERT_NE(f, nullptr);
  f->RadioGroup_OrientationClick();
  TypeInto(f->FloatEdit_Scale, QStringLiteral("100"));
  TypeInto(f->IntEdit_DPI, QStringLiteral("50"));  // 4 x 2 inches a copy
  ClickBox(f->CheckBox_MultiplePictures);
  ClickBox(f->CheckBox_CorrectGamma);
  // A4 is 8.27 x 11.69 inches: two copies across, five down.
  EXPECT_EQ(f->Layout.fBMPInfo.BMP->Width(), 400);
  EXPECT_EQ(f->Layout.fBMPInfo.BMP->Height(), 500);
  QTest::mouseClick(f->Button_Print, Qt::LeftButton);
  const QImage page = RenderPdf(pdf, root_ + "copies");
  ASSERT_FALSE(page.isNull());
  // The position fields are in millimetres here; 72 / 25.4 turns them into points and 0.5 rounds
  // to the nearest pixel.
  const int left = static_cast<int>(f->IntEdit_X->value() * 72 / 25.4 + 0.5);
  const int top = static_cast<int>(f->IntEdit_Y->value() * 72 / 25.4 + 0.5);
  const QRgb grey = page.pixel(left + 10, top + 10);
  EXPECT_LT(qRed(grey), 120);  // deepened from 128
  // A copy is 4 x 2 inches or 288 x 144 points, so this point lies in the second column and fifth
  // row. It is held against the first copy's grey, so the exact corrected shade does not matter.
  EXPECT_TRUE(Near(page.pixel(left + 288 + 10, top + 144 * 4 + 10), grey, 3));  // the last copy
  f->close();
}

TEST_F(PrintPictureDialogTest, DraggingThePictureMovesItOnThePage) {
  FlatProject(RGB(0, 0, 255));
  TFormPrintPicture* f = OpenDialog(root_ + "drag.pdf");
  ASSERT_NE(f, nullptr);
  f->RadioGroup_OrientationClick();
  f->ComboBox_Units->setCurrentIndex(pu_mm);
  const double x0 = f->IntEdit_X->value();
  const double y0 = f->IntEdit_Y->value();
  const QPoint start = f->Image1->rect().center();
  QTest::mousePress(f->Image1, Qt::LeftButton, Qt::NoModifier, start);
  // The move event is built by hand to state that the left button is held while the pointer moves,
  // so it reads as a drag.
  QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(20, 10)), f->Image1->mapToGlobal(QPointF(start + QPoint(20, 10))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(f->Image1, &move);
  QTest::mouseRelease(f->Image1, Qt::LeftButton, Qt::NoModifier, start + QPoint(20, 10));
  // 20 preview pixels right and 10 down, in mm of the page.
  const double mmPerPreviewPixel = 210.0 / f->Layout.fPreview.PageWidth;
  // One preview pixel of tolerance covers rounding. The same factor serves both axes because the
  // preview page keeps the paper's proportions.
  EXPECT_NEAR(f->IntEdit_X->value() - x0, 20 * mmPerPreviewPixel, mmPerPreviewPixel);
  EXPECT_NEAR(f->IntEdit_Y->value() - y0, 10 * mmPerPreviewPixel, mmPerPreviewPixel);
  f->close();
}
