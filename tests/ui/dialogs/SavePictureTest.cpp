#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QToolButton>
#include <QTreeView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QWindow>

#include "DialogsTestEnv.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PixoIO.h"
#include "ui/dialogs/FrmSave.h"
#include "ui/dialogs/PxPictureView.h"
#include "ui/dialogs/SavePictureLogic.h"

TEST(SavePictureLogic, NamesTakeTheTypesExtension) {
  struct Case {
    const char* Typed;
    const char* Ext;
    const char* Expected;
  };
  const Case cases[] = {
      {"holiday", ".jpg", "holiday.jpg"},
      {"holiday.png", ".jpg", "holiday.jpg"},       // a picture extension is replaced
      {"holiday.jpeg", ".J2C", "holiday.J2C"},      // JPEG 2000 keeps its upper case
      {"notes.v2", ".jpg", "notes.v2.jpg"},         // an unknown one gets it appended
      {"archive.zip", ".png", "archive.zip.png"},
      // A writable extension of the chosen type is kept as typed, never doubled.
      {"own.j2c", ".jp2", "own.j2c"},
      {"own.J2K", ".jp2", "own.J2K"},
      {"own.jpc", ".J2C", "own.jpc"},
      {"own.jp2", ".J2C", "own.jp2"},
      {"holiday.jpeg", ".jpg", "holiday.jpeg"},
      {"holiday.JPE", ".jpg", "holiday.JPE"},
      {"scan.tiff", ".tif", "scan.tiff"},
      {"old.targa", ".tga", "old.targa"},
      {"old.dib", ".bmp", "old.dib"},
      {"grey.pgm", ".ppm", "grey.ppm"},             // another type's is replaced
      {"scan.fax", ".tif", "scan.tif"},             // as is one the saves do not write
  };
  for (const Case& c : cases) EXPECT_EQ(SaveDlg_NameWithExtension(c.Typed, c.Ext), c.Expected) << c.Typed;
  EXPECT_EQ(SaveDlg_Type(SaveDlg_EntryOfFormat(10)).Caption, std::string("Jpeg 2000 (JP2000)"));
  EXPECT_EQ(SaveDlg_EntryOfFormat(8), -1);
  EXPECT_EQ(SaveDlg_PageOfFormat(8), "Other");
  EXPECT_EQ(SaveDlg_PageOfFormat(15), "Other");
  EXPECT_EQ(SaveDlg_FrameLabel(5, 3), "Frame 6(of 3)");
  EXPECT_EQ(SaveDlg_InMemoryLabel(100, 100), "In Memory: 29 KB");
  EXPECT_EQ(SaveDlg_SavedLabel(0, false), "Saved: n/a");
}

TEST(SavePictureLogic, IconSizesHalveDownTo16) {
  TIOParamsVals p(nullptr);
  EXPECT_FALSE(SaveDlg_IcoSizes(2, 1, p));  // 64, 24 bits
  const int expected[5] = {64, 32, 16, 0, 0};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(p.ICO_Sizes[i].cx, expected[i]) << i;
    EXPECT_EQ(p.ICO_BitCount[i], 24);
  }
  EXPECT_TRUE(SaveDlg_IcoSizes(0, 0, p));  // 256 at 32 bits keeps alpha
  EXPECT_EQ(p.ICO_Sizes[4].cx, 16);
}

// An icon keeps the picture whole when one of its images has the picture's size; otherwise the
// save says the size it wrote.
TEST(SavePictureLogic, AnIconSaysItsSizeOnlyWhereNoImageHasThePictures) {
  TIOParamsVals p(nullptr);
  SaveDlg_IcoSizes(0, 0, p);  // 256, 128, 64, 32 and 16
  EXPECT_EQ(SaveDlg_SizeLoss(12, p, 32, 32), "");
  EXPECT_EQ(SaveDlg_SizeLoss(12, p, 256, 256), "");
  EXPECT_EQ(SaveDlg_SizeLoss(12, p, 1536, 2048),
            "its size (an icon holds at most 256 x 256 pixels: the 1536 x 2048 picture was reduced and written as a 256 "
            "x 256 icon)");
  // A small picture is not too large: it was scaled up to the sizes chosen.
  EXPECT_EQ(SaveDlg_SizeLoss(12, p, 32, 24),
            "its size (an icon holds images of the sizes chosen only, the largest 256 x 256: the 32 x 24 picture was "
            "scaled up and written as a 256 x 256 icon)");
  EXPECT_EQ(SaveDlg_SizeLoss(12, p, 3, 17),
            "its size (an icon holds images of the sizes chosen only, the largest 256 x 256: the 3 x 17 picture was "
            "scaled up and written as a 256 x 256 icon)");
  EXPECT_EQ(SaveDlg_SizeLoss(12, p, 300, 17),
            "its size (an icon holds at most 256 x 256 pixels: the 300 x 17 picture was scaled and written as a 256 x "
            "256 icon)");
  EXPECT_EQ(SaveDlg_SizeLoss(2, p, 1536, 2048), "");
}

TEST(SavePictureLogic, OptionsToParametersAndBack) {
  TIOParamsVals p(nullptr);
  TSaveDlg_Controls c;
  c.JPG_Quality = 80;
  c.JPG_Progressive = true;
  c.JPG_DCT = 2;
  EXPECT_FALSE(SaveDlg_ControlsToParams(2, c, p, 150, 120));
  EXPECT_EQ(p.JPEG_Quality(), 80);
  EXPECT_TRUE(p.JPEG_Progressive());
  EXPECT_EQ(p.JPEG_DCTMethod(), ioJPEG_FLOAT);
  EXPECT_EQ(p.DpiX(), 150);
  EXPECT_EQ(p.DpiY(), 120);
  EXPECT_EQ(p.SamplesPerPixel(), 3);

  c.PNG_Colors = 0;
  EXPECT_TRUE(SaveDlg_ControlsToParams(5, c, p, 72, 72));  // "32 bits (24 bits + alpha channel)"
  EXPECT_EQ(p.SamplesPerPixel(), 4);
  c.PNG_Colors = 5;  // "32": one sample of 5 bits
  EXPECT_FALSE(SaveDlg_ControlsToParams(5, c, p, 72, 72));
  EXPECT_EQ(p.BitsPerSample(), 5);
  c.Gif_Colors = 7;  // "B/W"
  SaveDlg_ControlsToParams(3, c, p, 72, 72);
  EXPECT_EQ(p.BitsPerSample(), 1);
  c.JP2_Quality = 37;
  c.JP2_Photometry = 2;
  SaveDlg_ControlsToParams(10, c, p, 72, 72);
  EXPECT_DOUBLE_EQ(p.J2000_Rate(), 0.37);
  EXPECT_EQ(p.J2000_ColorSpace(), ioJ2000_GRAYLEV);

  // Back from parameters: what a file really has; a value without an entry leaves the box.
  TSaveDlg_Controls back;
  SaveDlg_ParamsToControls(10, p, back);
  EXPECT_EQ(back.JP2_Quality, 37);
  EXPECT_EQ(back.JP2_Photometry, 2);
  p.SetSamplesPerPixel(1);
  p.SetBitsPerSample(16);
  back.BMP_Colors = 2;
  SaveDlg_ParamsToControls(4, p, back);
  EXPECT_EQ(back.BMP_Colors, 2);
  p.SetBitsPerSample(8);
  SaveDlg_ParamsToControls(4, p, back);
  EXPECT_EQ(back.BMP_Colors, 1);
}

// Uncompressed PCX was the default once, and every save stored it: stored so by then, it is taken
// as today's default, run-length; chosen since, it stays the user's choice.
TEST(SavePictureLogic, AnUncompressedPcxStoredAsTheOldDefaultBecomesRunLength) {
  Reg_DeleteKey("TForm_Save");
  Reg_WriteInteger("TForm_Save", "PCX_Compression", 0);
  Reg_WriteInteger("TForm_Save", "BMP_Compression", 1);
  TSaveDlg_Controls c;
  SaveDlg_LoadControls(c, false);
  EXPECT_EQ(c.PCX_Compression, 1);
  EXPECT_EQ(c.BMP_Compression, 1) << "another stored option not kept";
  c.PCX_Compression = 0;
  SaveDlg_SaveControls(c, false);
  TSaveDlg_Controls again;
  SaveDlg_LoadControls(again, false);
  EXPECT_EQ(again.PCX_Compression, 0);
  Reg_DeleteKey("TForm_Save");
}

// ------------------------------------------------------------------ through the main window

namespace {

std::string Tool(const QString& Program, const QStringList& Args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(Program, Args);
  p.waitForFinished(30000);
  return p.readAll().toStdString();
}

}  // namespace

class SavePictureDialogTest : public DialogsTestEnv {
protected:
  void SetUp() override {
    DialogsTestEnv::SetUp();
    // The dialog's remembered options live in the settings store, which outlasts a test: each
    // test starts from the options of a first run.
    Reg_DeleteKey("TForm_Save");
    GlobalOptions_Initialization();
    ASSERT_NE(GlobalOptions, nullptr);
    ASSERT_EQ(GlobalOptions->Opt_IO_SaveDlgStyle, sd_ZarvoStyle);
    docs_ = root_ + "docs/";
    std::filesystem::create_directories(docs_);
  }
  void TearDown() override {
    GlobalOptions_Finalization();
    DialogsTestEnv::TearDown();
  }

  // The dialog as the command opens it; a busy machine may take a while to show it.
  TForm_Save* Open() {
    Trigger("MenuItem_File_SaveFile");
    QElapsedTimer waited;
    waited.start();
    while (!TopLevel<TForm_Save>() && waited.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return TopLevel<TForm_Save>();
  }

  static void Choose(QComboBox* Box, int Entry) {
    Box->setFocus();
    QTest::keyClick(Box, Qt::Key_Home);
    for (int i = 0; i < Entry; ++i) QTest::keyClick(Box, Qt::Key_Down);
  }

  // A list's entry chosen by typing its first letters, as a user does on a closed list.
  static void TypeChoice(QComboBox* Box, const QString& Text) {
    Box->setFocus();
    QTest::keyClicks(Box, Text);
  }

  // A check box takes a click on its box, not anywhere in its row.
  static void ClickBox(QCheckBox* B) {
    QTest::mouseClick(B, Qt::LeftButton, Qt::NoModifier, QPoint(6, B->height() / 2));
  }

  static void TypeName(TForm_Save* F, const std::string& Path) {
    F->Edit_Name->selectAll();
    QTest::keyClicks(F->Edit_Name, QString::fromStdString(Path));
  }

  std::string docs_;
};

TEST_F(SavePictureDialogTest, OptionsReachTheSavedFiles) {
  if (Tool(QStringLiteral("identify"), {QStringLiteral("-version")}).empty()) GTEST_SKIP() << "no ImageMagick";
  NewProject(64, 48);
  TForm_Save* f = Open();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->windowTitle(), QStringLiteral("Save Picture to File"));
  EXPECT_GE(f->minimumWidth(), 600);
  EXPECT_GE(f->minimumHeight(), 500);

  // JPEG, quality 80, progressive.
  Choose(f->ComboBox_FileExtensions, 1);
  EXPECT_EQ(f->AttachedFileExt, ".jpg");
  EXPECT_TRUE(f->PageControl_Options->isTabVisible(1));
  EXPECT_FALSE(f->PageControl_Options->isTabVisible(0));
  f->IntEdit_JPG_Quality->selectAll();
  QTest::keyClicks(f->IntEdit_JPG_Quality, QStringLiteral("80"));
  ClickBox(f->CheckBox_JPG_Progressive);
  EXPECT_TRUE(f->CheckBox_JPG_Progressive->isChecked());
  EXPECT_TRUE(f->AttachedPixoIO->Params()->JPEG_Progressive());
  EXPECT_EQ(f->AttachedPixoIO->Params()->JPEG_Quality(), 80);
  EXPECT_NE(f->lab_filesize_after->text().indexOf(QStringLiteral("Saved: ")), -1);
  EXPECT_EQ(f->Label_filesize_before->text(), QStringLiteral("In Memory: 9 KB"));
  EXPECT_TRUE(f->TestFileWritten);
  TypeName(f, docs_ + "a.png");  // a picture extension gives way to the type's
  EXPECT_EQ(f->AttachedFileName_Complete, docs_ + "a.jpg");
  QTest::mouseClick(f->Button_Save, Qt::LeftButton);
  const std::string jpg = docs_ + "a.jpg";
  ASSERT_TRUE(std::filesystem::exists(jpg));
  const std::string v = Tool(QStringLiteral("identify"), {QStringLiteral("-verbose"), QString::fromStdString(jpg)});
  EXPECT_NE(v.find("Quality: 80"), std::string::npos);
  EXPECT_NE(v.find("Interlace: JPEG"), std::string::npos);
  // The target now exists: the "On File" page shows it.
  EXPECT_TRUE(f->PageControl_Preview->isTabVisible(1));
  EXPECT_EQ(f->Label_IsOverwrite->text(), QStringLiteral("Overwrite:"));

  // TIFF with LZW.
  Choose(f->ComboBox_FileExtensions, 3);
  TypeChoice(f->CB_Tiff_Compression, QStringLiteral("LZW"));
  EXPECT_EQ(f->CB_Tiff_Compression->currentIndex(), 5);
  EXPECT_EQ(f->AttachedPixoIO->Params()->TIFF_Compression(), ioTIFF_LZW);
  TypeName(f, docs_ + "b");
  QTest::mouseClick(f->Button_Save, Qt::LeftButton);
  const std::string tiff = Tool(QStringLiteral("tiffinfo"), {QString::fromStdString(docs_ + "b.tif")});
  EXPECT_NE(tiff.find("LZW"), std::string::npos);
  // The page names the photometric interpretation the file gets.
  EXPECT_NE(tiff.find("Photometric Interpretation: RGB"), std::string::npos) << tiff;
  EXPECT_EQ(f->CB_Tiff_Photometry->currentText(), QStringLiteral("RGB"));

  // PNG interlaced.
  Choose(f->ComboBox_FileExtensions, 4);
  TypeChoice(f->CB_PNG_Colors, QStringLiteral("24"));
  ClickBox(f->CheckBox_PNG_Interlaced);
  TypeName(f, docs_ + "c");
  QTest::mouseClick(f->Button_Save, Qt::LeftButton);
  EXPECT_NE(Tool(QStringLiteral("pngcheck"), {QStringLiteral("-v"), QString::fromStdString(docs_ + "c.png")}).find(", interlaced"),
            std::string::npos);

  // Jpeg 2000 writes a JP2 file, with its boxes; its code stream names its extension in upper case.
  Choose(f->ComboBox_FileExtensions, 11);
  EXPECT_EQ(f->AttachedFileName, "c.jp2");
  QTest::mouseClick(f->Button_Save, Qt::LeftButton);
  EXPECT_NE(Tool(QStringLiteral("identify"), {QString::fromStdString(docs_ + "c.jp2")}).find(" JP2 "), std::string::npos);
  Choose(f->CB_JP2_FileType, 1);
  EXPECT_EQ(f->AttachedFileName, "c.J2C");
  QTest::mouseClick(f->Button_Save, Qt::LeftButton);
  EXPECT_NE(Tool(QStringLiteral("identify"), {QString::fromStdString(docs_ + "c.J2C")}).find(" J2K "), std::string::npos);
  f->close();
}

// The advanced box stays: its compression, filter and interlacing go to the alpha PNG too.
TEST_F(SavePictureDialogTest, AnAlphaPngOfAnOpaquePictureIsThePictureAndKeepsTheAdvancedBox) {
  NewProject(20, 10);
  TForm_Save* f = Open();
  ASSERT_NE(f, nullptr);
  Choose(f->ComboBox_FileExtensions, 4);
  TypeChoice(f->CB_PNG_Colors, QStringLiteral("24"));
  EXPECT_TRUE(f->PageControl_PNG->isVisible());
  f->CB_PNG_Colors->setFocus();
  QTest::keyClick(f->CB_PNG_Colors, Qt::Key_Home);  // "32 bits (24 bits + alpha channel)"
  EXPECT_TRUE(f->fSaveWithAlphaChannel);
  EXPECT_TRUE(f->PageControl_PNG->isVisible());
  EXPECT_TRUE(f->fbmpproj_withalpha_Rcd.exists);
  EXPECT_TRUE(f->TestFileWritten);
  // The picture is opaque: saved with an alpha channel it is the picture, opaque all over.
  const QImage t(QString::fromStdString(f->TestFileName));
  ASSERT_EQ(t.size(), QSize(20, 10));
  for (const QPoint p : {QPoint(0, 0), QPoint(3, 2), QPoint(19, 9)}) {
    const TColor c = PatternColor(p.x(), p.y());
    EXPECT_EQ(t.pixel(p), qRgba(GetRValue(c), GetGValue(c), GetBValue(c), 255)) << p.x() << "," << p.y();
  }
  f->close();
}

TEST_F(SavePictureDialogTest, FramesOfAnExistingGifAndFavouritesKept) {
  if (Tool(QStringLiteral("convert"), {QStringLiteral("-version")}).empty()) GTEST_SKIP() << "no ImageMagick";
  const std::string gif = docs_ + "three.gif";
  Tool(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("8x8"), QStringLiteral("xc:red"),
                                  QStringLiteral("xc:green"), QStringLiteral("xc:blue"), QString::fromStdString(gif)});
  ASSERT_TRUE(std::filesystem::exists(gif));
  NewProject(8, 8);
  TForm_Save* f = Open();
  ASSERT_NE(f, nullptr);
  Choose(f->ComboBox_FileExtensions, 2);
  TypeName(f, gif);
  ClickBox(f->CheckBox_Gif_MultiFrames);
  EXPECT_TRUE(f->CheckBox_Gif_MultiFrames->isChecked());
  EXPECT_TRUE(f->SpinEdit_Gif_ImageIdx->isEnabled());
  f->SpinEdit_Gif_ImageIdx->selectAll();
  QTest::keyClicks(f->SpinEdit_Gif_ImageIdx, QStringLiteral("5"));
  EXPECT_EQ(f->SpinEdit_Gif_ImageIdx->value(), 5);
  EXPECT_EQ(f->Label_Onfile_ImgIdx->text(), QStringLiteral("Frame 6(of 3)"));
  EXPECT_EQ(f->PixoView_OverWriteImage->ViewPxBitmap(), nullptr);
  f->SpinEdit_Gif_ImageIdx->selectAll();
  QTest::keyClicks(f->SpinEdit_Gif_ImageIdx, QStringLiteral("1"));
  EXPECT_EQ(f->Label_Onfile_ImgIdx->text(), QStringLiteral("Frame 2(of 3)"));
  EXPECT_NE(f->PixoView_OverWriteImage->ViewPxBitmap(), nullptr);

  // Twelve favourites added, ten come back.
  for (int i = 0; i < 12; ++i) {
    const std::string d = docs_ + "f" + std::to_string(i);
    std::filesystem::create_directories(d);
    f->BrowseTo(d);
    f->AddFavorite1Click();
  }
  f->close();
  QApplication::processEvents();
  TForm_Save* g = Open();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Favorites.Count(), 10);
  EXPECT_EQ(g->Favorites.Strings(0), docs_ + "f11/");
  g->close();
}

// A folder the dialog shows, removed by another program: the tree drops it, and the dialog shows its
// parent, not whichever neighbour took its row in the tree.
TEST_F(SavePictureDialogTest, AShownFolderRemovedElsewhereLeavesItsParentShown) {
  NewProject(8, 8);
  TForm_Save* f = Open();
  ASSERT_NE(f, nullptr);
  auto* tree = qobject_cast<QFileSystemModel*>(f->DirTree->model());
  ASSERT_NE(tree, nullptr);
  const auto known = [&](const std::string& Folder) { return tree->index(QString::fromStdString(Folder)).isValid(); };
  for (const char* name : {"a", "b", "c"}) std::filesystem::create_directories(docs_ + name);
  for (const char* name : {"c", "a", "b"}) {  // first, middle and last row
    SCOPED_TRACE(name);
    f->BrowseTo(docs_ + name);
    ASSERT_EQ(f->CurrentFolder(), docs_ + name + "/");
    for (const char* other : {"a", "b", "c"}) ASSERT_TRUE(known(docs_ + other)) << other;
    std::filesystem::remove_all(docs_ + name);
    QElapsedTimer waited;
    waited.start();
    while ((known(docs_ + name) || f->CurrentFolder() != docs_) && waited.elapsed() < 20000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(known(docs_ + name)) << "the tree never saw it go";
    EXPECT_EQ(f->CurrentFolder(), docs_);
    EXPECT_EQ(f->DirTree->currentIndex().data(QFileSystemModel::FilePathRole).toString().toStdString() + "/", docs_);
    std::filesystem::create_directories(docs_ + name);
  }
  f->close();
  QApplication::processEvents();
}

// The folder-up button shows the parent of the folder shown, each click one level higher.
TEST_F(SavePictureDialogTest, FolderUpShowsTheParentFolder) {
  NewProject(8, 8);
  std::filesystem::create_directories(docs_ + "a/b");
  TForm_Save* f = Open();
  ASSERT_NE(f, nullptr);
  f->BrowseTo(docs_ + "a/b");
  ASSERT_EQ(f->CurrentFolder(), docs_ + "a/b/");
  QToolButton* up = f->ToolButton_FolderUp;
  ASSERT_TRUE(up->isVisible());
  for (const std::string& expected : {docs_ + "a/", docs_}) {
    QTest::mouseClick(f->windowHandle(), Qt::LeftButton, {}, up->mapTo(f, up->rect().center()));
    QApplication::processEvents();
    EXPECT_EQ(f->CurrentFolder(), expected);
  }
  f->close();
  QApplication::processEvents();
}

// PNG compression starts at zlib's own level 6 and keeps the level the user chose last; the zlib
// header of the saved file tells which (pngcheck names its level class).
TEST_F(SavePictureDialogTest, PngCompressionStartsAtLevelSixAndKeepsTheUsersChoice) {
  if (Tool(QStringLiteral("pngcheck"), {QStringLiteral("-h")}).empty()) GTEST_SKIP() << "no pngcheck";
  NewProject(40, 30);
  const struct {
    const char* Name;
    int Level;                 // chosen in the list; -1 leaves what the dialog shows
    int Shown;                 // the list's entry when the dialog opens
    const char* ZlibLevel;
  } steps[] = {{"first", -1, 6, "default compression"}, {"max", 9, 6, "maximum compression"}, {"again", -1, 9, "maximum compression"}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Name);
    TForm_Save* f = Open();
    ASSERT_NE(f, nullptr);
    QWindow* win = f->windowHandle();
    f->ComboBox_FileExtensions->setFocus();
    QTest::keyClick(win, Qt::Key_Home);
    for (int i = 0; i < SaveDlg_EntryOfFormat(5); ++i) QTest::keyClick(win, Qt::Key_Down);
    f->CB_PNG_Colors->setFocus();  // "24 bits": an earlier test may have left alpha chosen
    QTest::keyClick(win, Qt::Key_Home);
    QTest::keyClick(win, Qt::Key_Down);
    ASSERT_EQ(f->CB_PNG_Colors->currentIndex(), 1);
    EXPECT_EQ(f->CB_Png_Compression->currentIndex(), s.Shown);
    if (s.Level >= 0) {
      f->CB_Png_Compression->setFocus();
      QTest::keyClick(win, Qt::Key_End);
      EXPECT_EQ(f->CB_Png_Compression->currentIndex(), s.Level);
    }
    const std::string out = docs_ + s.Name + ".png";
    TypeName(f, out);
    QTest::mouseClick(win, Qt::LeftButton, Qt::NoModifier, f->Button_Save->mapTo(f, f->Button_Save->rect().center()));
    ASSERT_TRUE(std::filesystem::exists(out));
    const std::string check = Tool(QStringLiteral("pngcheck"), {QStringLiteral("-v"), QString::fromStdString(out)});
    EXPECT_NE(check.find(s.ZlibLevel), std::string::npos) << check;
    f->close();
    QApplication::processEvents();
  }
}
