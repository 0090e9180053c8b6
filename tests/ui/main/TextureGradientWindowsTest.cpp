// The textures and gradients palettes against the editor's texture library and current gradient:
// filling from the library writes nothing back, the offset marker clamps to the texture, the
// chooser opens once and is re-pointed after; the gradient's keys, presets and files.
#include <fstream>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>

#include "FormGradients.h"
#include "FormQuickBrowse.h"
#include "browserui/ThumbsBrowserControl.h"
#include "FormTexture.h"
#include "GradientKeyBar.h"
#include "GradientPresets.h"
#include "Slider.h"
#include "ToolwindowsTestEnv.h"
#include "UITestHelpers.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "editor/core/Zarvo_Editor_Textures.h"

namespace fs = std::filesystem;

namespace {

// Missing parent folders are created first, since saving an image does not create them. The
// function returns void because ASSERT_TRUE leaves it with a plain return.
void SavePicture(const std::string& File, int W, int H, QRgb C) {
  fs::create_directories(fs::path(File).parent_path());
  QImage img(W, H, QImage::Format_RGB32);
  img.fill(C);
  ASSERT_TRUE(img.save(QString::fromStdString(File)));
}

// The texture library is a global built from LastFolder_Texture. This fixture points that folder
// at the test's own directory and restores it afterwards, so a test controls exactly which
// categories and files exist.
class TextureWindow : public ToolwindowsTestEnv {
protected:
  void SetUp() override {
    ToolwindowsTestEnv::SetUp();
    saved_ = LastFolder_Texture;
    tex_ = root_ + "textures/";
    fs::create_directories(tex_);
  }
  void TearDown() override {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Both windows are deleted before the library is finalized, since they work on it. The folder
    // is restored after that, so the finalization still sees the test's value.
    delete FormTexture.data();
    delete FormQuickBrowse.data();
    TexturesShell_Finalization();
    LastFolder_Texture = saved_;
    ToolwindowsTestEnv::TearDown();
  }
  // Two categories of two pictures, the first 20 x 10.
  void MakeLibrary() {
    // The sizes and colours differ so that a wrong file can be recognised. In name order stone
    // comes before wood and a.png before b.png, which makes a.png the current texture at the
    // start.
    SavePicture(tex_ + "stone/a.png", 20, 10, qRgb(200, 10, 10));
    SavePicture(tex_ + "stone/b.png", 16, 16, qRgb(10, 200, 10));
    SavePicture(tex_ + "wood/c.png", 8, 8, qRgb(10, 10, 200));
    SavePicture(tex_ + "wood/d.png", 8, 8, qRgb(90, 90, 90));
  }
  // The library is initialised from the folder before the window is built, because the window
  // fills itself from it. A test that needs pictures must therefore call MakeLibrary before this.
  TFormTexture* Open() {
    LastFolder_Texture = tex_;
    TexturesShell_Initialization();
    auto* f = new TFormTexture;
    FormTexture = f;
    f->show();
    f->resize(TZarvo_ToolWindow::DesignClientWidth, TFormTexture::DesignClientHeight + 60);
    QApplication::processEvents();
    return f;
  }
  std::string saved_, tex_;
};

TEST_F(TextureWindow, WithoutATextureTheCaptionReadsDefault) {
  TFormTexture* f = Open();
  // An empty folder leaves no texture to select. The index is then -1, and the caption uses the
  // word Default in place of a file name.
  EXPECT_EQ(TexturesShell->Texture_Idx(), -1);
  EXPECT_EQ(f->fTitle, "Texture - Default");
  EXPECT_EQ(f->windowTitle().toStdString(), "Texture - Default");
}

TEST_F(TextureWindow, FillingFromTheLibraryWritesNothingBackAndShowsItsSettings) {
  MakeLibrary();
  LastFolder_Texture = tex_;
  TexturesShell_Initialization();
  // Each value is set before the window exists, so the controls can only have got it by reading
  // the library.
  TexturesShell->SetTexture_Scale(40);
  TexturesShell->SetTexture_BlendMode(3);
  TexturesShell->SetTexture_Colored(true);
  TexturesShell->SetTexture_Color(RGB(1, 2, 3));
  int writes = 0;
  // The handler is attached after the settings above, so they are not counted. Adding the bool
  // counts only calls with the last flag set, and filling the controls must cause none.
  TexturesShell->OnSomethingChanged3 = [&](bool, bool, bool, bool P) { writes += P; };
  TFormTexture f;
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(f.Slider_TextureScaling->SliderPos(), 40);
  EXPECT_EQ(f.ComboBox_BlendMode->currentIndex(), 3);
  EXPECT_TRUE(f.CheckBox_TextureColored->isChecked());
  EXPECT_EQ(f.Shape_TextureColor->Color(), RGB(1, 2, 3));
  EXPECT_EQ(f.ComboBox1->count(), 2);
  EXPECT_EQ(f.fTitle, "Texture - a.png");
  // A change by the user goes into the library.
  f.ComboBox_BlendMode->setCurrentIndex(5);
  EXPECT_EQ(TexturesShell->Texture_BlendMode(), 5);
  // The handler refers to a local variable, so it is removed before that variable goes out of
  // scope.
  TexturesShell->OnSomethingChanged3 = nullptr;
}

TEST_F(TextureWindow, TheOffsetMarkerDraggedBeyondTheTextureClampsToTheLastRowAndColumn) {
  MakeLibrary();
  TFormTexture* f = Open();
  ASSERT_EQ(TexturesShell->Texture_BMP()->Width(), 20);
  TTextureOffsetView* v = f->Image_Texture;
  // The drag has to start on the end of the marker line, converted from texture to widget
  // coordinates; a press elsewhere would not take hold of it.
  const QPoint grip = v->ToWidget(v->LineEnd());
  Press(v, grip);
  Move(v, QPoint(v->width() - 1, v->height() - 1));
  Release(v, QPoint(v->width() - 1, v->height() - 1));
  // The shift is a percentage of the texture's size. The last column gives 19 / 20 = 95 and the
  // last row 9 / 10 = 90, so the value does not reach 100 for this texture.
  EXPECT_EQ(TexturesShell->Texture_Shift_X(), 95);  // column 19 of 20
  EXPECT_EQ(TexturesShell->Texture_Shift_Y(), 90);  // row 9 of 10
  EXPECT_FALSE(FormQuickBrowse);                    // a drag is not a click
}

TEST_F(TextureWindow, APlainClickOpensTheChooserAndASecondOnlyRepointsIt) {
  MakeLibrary();
  TFormTexture* f = Open();
  TTextureOffsetView* v = f->Image_Texture;
  // Press and release at one point, away from the marker, count as a click and open the chooser.
  Click(v, QPoint(v->width() - 2, v->height() - 2));
  ASSERT_TRUE(FormQuickBrowse);
  EXPECT_TRUE(f->SelectingTexture);
  // The address is kept so that the later comparison can tell a re-pointed chooser from a newly
  // created one.
  TFormQuickBrowse* qb = FormQuickBrowse.data();
  EXPECT_EQ(qb->CurrentFolder(), tex_ + "stone/");
  EXPECT_EQ(qb->ThumbsBrowser1()->Count(), 2);
  EXPECT_FALSE(qb->Panel_PatternSize->isVisible());
  EXPECT_FALSE(qb->TabControl_Brushes->isVisible());
  // Another category: the open chooser follows it.
  f->ComboBox1->setCurrentIndex(1);
  EXPECT_EQ(FormQuickBrowse.data(), qb);
  EXPECT_EQ(qb->CurrentFolder(), tex_ + "wood/");
  // Picking a thumbnail makes its file the current texture.
  auto* thumbs = qb->findChild<TThumbsBrowserControl*>(QStringLiteral("ThumbsBrowser1"));
  ASSERT_TRUE(thumbs);
  // The wood folder holds c.png and d.png, so index 1 is d.png, a file that is not already
  // current.
  const TRect cell = thumbs->RectThumb2Browser(1);
  QTest::mouseClick(thumbs, Qt::LeftButton, {}, QPoint((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2));
  EXPECT_EQ(fs::path(TexturesShell->CurrentFileName()).filename(), "d.png");
  EXPECT_EQ(f->fTitle, "Texture - d.png");
  // Closing the chooser ends the choice.
  qb->close();
  // The window learns of the closing while events are processed, and the flag is checked after
  // that.
  QApplication::processEvents();
  EXPECT_FALSE(f->SelectingTexture);
}

TEST_F(TextureWindow, ACategoryThatCannotBeCreatedIsReportedAndAScaleIsAskedExactly) {
  MakeLibrary();
  TFormTexture* f = Open();
  // A file of that name is in the way.
  std::ofstream(tex_ + "New Category") << "x";
  std::string shown;
  f->OnMessage = [&](const std::string& M) { shown = M; };
  // The name is left as it was offered and accepted. The offered name is "New Category", exactly
  // the one taken by the file, so creating the folder has to fail.
  f->OnQueryCategoryName = [](std::string&) { return true; };
  f->Button_AddCategory->click();
  EXPECT_NE(shown.find("could not be created"), std::string::npos);
  // A name that is free is created and browsed.
  f->OnQueryCategoryName = [](std::string& N) {
    N = "metal";
    return true;
  };
  f->Button_AddCategory->click();
  EXPECT_TRUE(fs::is_directory(tex_ + "metal"));
  // Success is checked in two places: the folder exists on disk, and the library has moved on to
  // browse it.
  EXPECT_EQ(TexturesShell->BrowsePAth(), tex_ + "metal/");

  // The question starts from the present scale of 100. The answer 36.6 is rounded to the nearest
  // whole number, 37; cutting off the fraction would give 36.
  f->OnQueryScale = [](double& V) {
    EXPECT_EQ(V, 100);
    V = 36.6;
    return true;
  };
  Click(f->Label_Scale, QPoint(2, 2));
  EXPECT_EQ(TexturesShell->Texture_Scale(), 37);
  EXPECT_EQ(f->Slider_TextureScaling->SliderPos(), 37);
}

TEST_F(TextureWindow, TheProjectSavedAsATextureBecomesTheCurrentTexture) {
  MakeLibrary();
  TFormTexture* f = Open();
  // The project picture is built by hand and handed over by address, so no real project is needed.
  // It must stay alive until the save has finished.
  TBitmap composite;
  composite.SetPixelFormat(pf24bit);
  composite.SetSize(12, 9);
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      auto* p = static_cast<uint8_t*>(composite.ScanLine(y)) + x * 3;
      // A 24-bit bitmap stores its bytes as blue, green, red. 30, 60, 90 is therefore red 90,
      // green 60, blue 30, the colour expected from the file below.
      p[0] = 30, p[1] = 60, p[2] = 90;
    }
  f->OnGetCompositeBMP = [&] { return &composite; };
  const std::string file = tex_ + "stone/mine.png";
  f->OnQuerySaveFile = [&](std::string& F) {
    F = file;
    return true;
  };
  f->Button_SaveTexture->click();
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(TexturesShell->CurrentFileName(), file);
  // The two pictures of the stone category plus the new one: the list of files was read again
  // after saving.
  EXPECT_EQ(TexturesShell->Files().size(), 3u);
  EXPECT_EQ(f->fTitle, "Texture - mine.png");
  const QImage back(QString::fromStdString(file));
  // PNG keeps pixels unchanged, so the colour can be compared exactly.
  EXPECT_EQ(back.pixelColor(5, 5), QColor(90, 60, 30));
}

TEST_F(TextureWindow, HidingFreesTheWindowAndTheLibraryKeepsItsSettings) {
  MakeLibrary();
  TFormTexture* f = Open();
  // The main window's notification outlives the window.
  int mainWindowCalls = 0;
  // The library has separate notification slots. This one stands for the main window, while the
  // palette uses OnSomethingChanged2, and closing the palette must clear its own slot without
  // touching this one.
  TexturesShell->OnSomethingChanged1 = [&](bool, bool, bool, bool) { ++mainWindowCalls; };
  f->CheckBox_TextureInverted->click();
  EXPECT_EQ(mainWindowCalls, 1);
  f->close();
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(FormTexture);
  EXPECT_TRUE(TexturesShell->Texture_Inverted());
  // A handler left behind here would call into a deleted window at the next change.
  EXPECT_FALSE(TexturesShell->OnSomethingChanged2);
  // This change happens with the window gone. The count rises from 1 to 2, so the remaining
  // handler still works.
  TexturesShell->SetTexture_Inverted(false);
  EXPECT_EQ(mainWindowCalls, 2);
  TexturesShell->OnSomethingChanged1 = nullptr;
}

// ------------------------------------------------------------------ gradients

class GradientWindow : public ToolwindowsTestEnv {
protected:
  // The current gradient and its preset list are kept in two files. Both paths are redirected into
  // the test's directory before the global objects are created, so the user's own files are
  // neither read nor overwritten.
  void SetUp() override {
    ToolwindowsTestEnv::SetUp();
    savedG_ = LastGradientFile;
    savedL_ = LastGradientListFile;
    LastGradientFile = root_ + "data/keep/LastGradient.gdt";
    LastGradientListFile = root_ + "data/keep/LastGradientList.gdl";
    fs::create_directories(root_ + "data/keep");
    GlobalObjects_Create();
  }
  void TearDown() override {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The window edits the global gradient, so it is deleted before the global objects are freed.
    delete FormGradients.data();
    GlobalObjects_Free();
    LastGradientFile = savedG_;
    LastGradientListFile = savedL_;
    ToolwindowsTestEnv::TearDown();
  }
  // The window is stored in the global guarded pointer, so the teardown can find it if a test
  // leaves it open.
  TFormGradients* Open() {
    auto* f = new TFormGradients;
    FormGradients = f;
    f->show();
    QApplication::processEvents();
    return f;
  }
  // Collects the values in key order and leaves out the positions, so tests can compare a whole
  // list of colours or opacities at once.
  static std::vector<int32_t> Values(const TPrismaGradientKeyList& K) {
    std::vector<int32_t> r;
    for (int32_t i = 0; i < K.Count(); ++i) r.push_back(K.GetKey(i)->Value());
    return r;
  }
  std::string savedG_, savedL_;
};

TEST_F(GradientWindow, ResettingColorsKeepsTheFirstColoursAndAppendsBlack) {
  TFormGradients* f = Open();
  const int32_t red = RGB(255, 0, 0), green = RGB(0, 255, 0), blue = RGB(0, 0, 255);
  // The number after the values is the highest index, one less than their count: three colours are
  // given with a 2.
  CurrentGradient->Color().Keys().Define({red, green, blue}, 2);
  double asked = 0;
  // The value arrives holding the present number of keys, 3, and leaves with the wanted one, 5.
  // Returning true accepts it.
  f->OnQueryColorCount = [&](double& V) {
    asked = V;
    V = 5;
    return true;
  };
  f->btn_RevertColors->click();
  EXPECT_EQ(asked, 3);
  // The three existing colours stay in front and two black keys, value 0, fill up to five.
  EXPECT_EQ(Values(CurrentGradient->Color().Keys()), (std::vector<int32_t>{red, green, blue, 0, 0}));
  // The last key sits at 999, the upper end of the position range.
  EXPECT_EQ(CurrentGradient->Color().Keys().GetKey(4)->Position(), 999);
  f->OnQueryColorCount = [](double& V) {
    V = 2;
    return true;
  };
  f->btn_RevertColors->click();
  // Asking for fewer keys drops them from the end, so the first two colours remain.
  EXPECT_EQ(Values(CurrentGradient->Color().Keys()), (std::vector<int32_t>{red, green}));
  // The colour bar shows the new keys.
  EXPECT_EQ(f->GradientBar1->Keys().Count(), 2);

  // This question has two answers, a count and a level. A level of 55 gives keys of 200, which
  // equals 255 - 55.
  f->OnQueryOpacity = [](double& Count, double& Level) {
    Count = 4;
    Level = 55;
    return true;
  };
  f->btn_ResetOpacity->click();
  EXPECT_EQ(Values(CurrentGradient->Opacity().Keys()), (std::vector<int32_t>{200, 200, 200, 200}));
  EXPECT_EQ(f->GradientOpacityBar1->Keys().Count(), 4);
}

TEST_F(GradientWindow, AClickOnTheColourBarAddsAKeyAndFlipMirrorsTheKeys) {
  TFormGradients* f = Open();
  TGradientKeyBar* bar = f->GradientBar1;
  // A new gradient has one key at each end, so the key added between them gets index 1.
  ASSERT_EQ(CurrentGradient->Color().Keys().Count(), 2);
  Click(bar, QPoint(bar->width() / 2, TGradientKeyBar::StripHeight / 2));
  ASSERT_EQ(CurrentGradient->Color().Keys().Count(), 3);
  const int32_t mid = CurrentGradient->Color().Keys().GetKey(1)->Position();
  // Half of the bar corresponds to about 500 in a range up to 999. The tolerance of 10 allows for
  // the rounding from whole pixels.
  EXPECT_NEAR(mid, 500, 10);
  // Dragging the new key moves it in the gradient too.
  const QPoint k = bar->KeyPoint(1);
  Press(bar, k);
  Move(bar, QPoint(bar->width() / 4, k.y()));
  Release(bar, QPoint(bar->width() / 4, k.y()));
  // A quarter of the bar is about 250, so anything below 300 shows that the key followed the drag.
  EXPECT_LT(CurrentGradient->Color().Keys().GetKey(1)->Position(), 300);

  const std::vector<int32_t> before = Values(CurrentGradient->Color().Keys());
  f->btn_FlipGradient->click();
  std::vector<int32_t> after = Values(CurrentGradient->Color().Keys());
  // Reversing the flipped list must give back the original one, whatever colour the added key
  // received.
  std::reverse(after.begin(), after.end());
  EXPECT_EQ(after, before);
}

TEST_F(GradientWindow, StyleBlendAndThePreviewMenuSetTheGradient) {
  TFormGradients* f = Open();
  f->CB_Style->setCurrentIndex(2);
  // The blend mode is stored as the plain index of the box, while the style index 2 corresponds to
  // pgsRadial.
  f->CB_BlendMode->setCurrentIndex(7);
  EXPECT_EQ(CurrentGradient->Gradient_Style(), pgsRadial);
  EXPECT_EQ(CurrentGradient->Gradient_Blendtype(), 7);
  const int32_t w = f->Image_GradientPreview->width(), h = f->Image_GradientPreview->height();
  f->PopupMenu_Preview->actions()[3]->trigger();  // "Vertical"
  // A vertical line runs down the middle column of the preview, from row 0 to two rows above its
  // height.
  EXPECT_EQ(CurrentGradient->Preview_Point_Start().X, w / 2);
  EXPECT_EQ(CurrentGradient->Preview_Point_Start().Y, 0);
  EXPECT_EQ(CurrentGradient->Preview_Point_End().Y, h - 2);
  f->PopupMenu_Preview->actions()[0]->trigger();  // "Center First Point"
  // The start point has moved from the top edge to the middle row, h / 2.
  EXPECT_EQ(CurrentGradient->Preview_Point_Start().Y, h / 2);
  // The preview shows the gradient (black at the start, white at the end of a vertical line).
  const QImage& img = f->Image_GradientPreview->Picture();
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(f->PopupMenu_Preview->actions()[2]->text(), "Horizontal");
}

TEST_F(GradientWindow, PresetsAreAddedWithNamesCutTo31AndTheLastDeletedEmptiesTheStrip) {
  TFormGradients* f = Open();
  // There is nothing to delete while the list is empty, so the button starts disabled. It must
  // follow the list each time a preset is added or removed.
  EXPECT_FALSE(f->ToolButton_DeletePreset->isEnabled());
  f->OnQueryPresetName = [](std::string& N) {
    N = std::string(40, 'n');
    return true;
  };
  f->button_AddToList->click();
  ASSERT_EQ(f->GradientList1.Items().Count(), 1);
  // Of the 40 letters 31 are kept, both in the stored preset and in the name of the current
  // gradient.
  EXPECT_EQ(f->GradientList1.Items().GetItem(0)->Gradient().Name(), std::string(31, 'n'));
  EXPECT_EQ(CurrentGradient->Name().size(), 31u);
  EXPECT_TRUE(f->ToolButton_DeletePreset->isEnabled());
  EXPECT_FALSE(f->Image_CurrentPreset->pixmap().isNull());
  // The drop-down lists the presets; choosing one gives the gradient its keys.
  CurrentGradient->Color().Keys().Define({int32_t(RGB(9, 9, 9)), int32_t(RGB(9, 9, 9))}, 1);
  // The keys were just set to dark grey, so the white last key found afterwards must have come
  // from the preset.
  f->button_Preset->click();
  ASSERT_TRUE(f->fPresetListBox && f->fPresetListBox->isVisible());
  ASSERT_EQ(f->fPresetListBox->count(), 1);
  // The list's signal is emitted directly, which has the effect of a click on the first item
  // without depending on its place on the screen.
  emit f->fPresetListBox->itemClicked(f->fPresetListBox->item(0));
  EXPECT_FALSE(f->fPresetListBox->isVisible());
  EXPECT_EQ(CurrentGradient->Color().Keys().GetKey(1)->Value(), 0xFFFFFF);

  f->OnConfirm = [](const std::string& Q) {
    EXPECT_EQ(Q, "Are you sure you want to delete this Preset from the list?");
    return true;
  };
  // Deleting the last preset must also clear its picture, or the window would go on showing a
  // preset that no longer exists.
  f->ToolButton_DeletePreset->click();
  EXPECT_EQ(f->GradientList1.Items().Count(), 0);
  EXPECT_FALSE(f->ToolButton_DeletePreset->isEnabled());
  EXPECT_TRUE(f->Image_CurrentPreset->pixmap().isNull());
}

TEST_F(GradientWindow, FilesRoundTripAndClosingWritesBothFiles) {
  TFormGradients* f = Open();
  const int32_t c = RGB(10, 120, 230);
  CurrentGradient->Color().Keys().Define({c, 0, c}, 2);
  const std::string gdt = root_ + "g/one.gdt", gdl = root_ + "g/list.gdl";
  fs::create_directories(root_ + "g");
  f->OnQueryPresetName = [](std::string& N) {
    N = "first";
    return true;
  };
  f->button_AddToList->click();
  // One handler serves both kinds of file: the List flag decides which of the two paths is
  // returned.
  f->OnQueryFile = [&](bool, bool List, std::string& F) {
    F = List ? gdl : gdt;
    return true;
  };
  f->Button_SaveGradient->click();
  f->Button_SaveGradientList->click();
  ASSERT_TRUE(fs::exists(gdt));
  ASSERT_TRUE(fs::exists(gdl));
  EXPECT_EQ(LastFolder_Gradients, root_ + "g/");
  // Gradient and list are changed after saving, so the values checked below can only come from the
  // files.
  CurrentGradient->Color().Keys().Define({0, 0}, 1);
  f->GradientList1.Items().Clear();
  f->button_LoadGradient->click();
  f->button_LoadGradientList->click();
  EXPECT_EQ(Values(CurrentGradient->Color().Keys()), (std::vector<int32_t>{c, 0, c}));
  ASSERT_EQ(f->GradientList1.Items().Count(), 1);
  EXPECT_EQ(f->GradientList1.Items().GetItem(0)->Gradient().Name(), "first");

  // A damaged file is reported and changes nothing.
  std::ofstream(root_ + "g/bad.gdt") << "not a gradient";
  std::string shown;
  f->OnMessage = [&](const std::string& M) { shown = M; };
  f->OnQueryFile = [&](bool, bool, std::string& F) {
    F = root_ + "g/bad.gdt";
    return true;
  };
  f->button_LoadGradient->click();
  EXPECT_NE(shown.find(root_ + "g/bad.gdt"), std::string::npos) << shown;
  // A refused file must leave the gradient exactly as it was, not half replaced.
  EXPECT_EQ(Values(CurrentGradient->Color().Keys()), (std::vector<int32_t>{c, 0, c}));
  // Cut copies of a gradient and of a list: each refused names its file.
  for (const std::string& whole : {gdt, gdl}) {
    std::ifstream in(whole, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Three lengths are tried: a few bytes, half the file, and all but the last byte. The last is
    // the hardest to notice, since nearly everything can still be read.
    for (const size_t keep : {size_t{3}, bytes.size() / 2, bytes.size() - 1}) {
      const std::string cut = whole + ".cut" + std::to_string(keep);
      std::ofstream(cut, std::ios::binary) << bytes.substr(0, keep);
      // Adds the file's name to any failure inside the loop, which would otherwise not tell which
      // cut caused it.
      SCOPED_TRACE(cut);
      // The message is cleared for each cut, so one left from the previous file cannot satisfy the
      // check.
      shown.clear();
      f->OnQueryFile = [&](bool, bool, std::string& F) {
        F = cut;
        return true;
      };
      if (whole == gdt) {
        f->button_LoadGradient->click();
        EXPECT_NE(shown.find(cut), std::string::npos) << shown;
      } else {
        f->LoadGradientList();
        EXPECT_NE(shown.find(cut), std::string::npos) << shown;
      }
    }
  }
  // The handler set in the loop refers to cut, which ended with the loop, so it is replaced before
  // the window is used again.
  f->OnQueryFile = [&](bool, bool, std::string& F) {
    F = root_ + "g/bad.gdt";
    return true;
  };

  // Neither saving nor loading by hand may touch the remembered file; it must appear only when the
  // window closes.
  ASSERT_FALSE(fs::exists(LastGradientFile));
  f->close();
  QApplication::processEvents();
  EXPECT_TRUE(fs::exists(LastGradientFile));
  EXPECT_TRUE(fs::exists(LastGradientListFile));
  // The closed window has to be gone before the next one is opened and stored in the same guarded
  // pointer.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(FormGradients);
  // The next window finds the presets again.
  TFormGradients* g = Open();
  // The new window starts with an empty list of its own, so the one preset shows that the file
  // written at closing was read.
  EXPECT_EQ(g->GradientList1.Items().Count(), 1);
}

}  // namespace
