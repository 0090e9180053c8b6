// The filters dialog driven through its controls, opened as the Filters menu opens it.
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <array>
#include <set>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QCheckBox>
#include <QTest>
#include <QWindow>
#include <functional>
#include <QToolButton>
#include <QTreeWidget>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <map>
#include <filesystem>

#include "DialogsTestEnv.h"
#include "FormMain_CommandTable.h"
#include "FrmFilters.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"
#include "TestFiles.h"
#include "editor/filtering/FilterCatalogue.h"
#include "imaging/core/ProgramRandom.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_Textures.h"
#include "ui/main/FormColorZoom.h"
#include "ui/main/FormGradients.h"
#include "ui/main/FormTexture.h"
#include "ui/main/InputQueries.h"
#include "ui/main/Slider.h"

namespace {

class FiltersDialogTest : public DialogsTestEnv {
protected:
  void SetUp() override {
    DialogsTestEnv::SetUp();
    WireProjectsShell();
  }
  void TearDown() override {
    if (TFormFilters* f = FiltersDialog_Instance()) {
      answer_ = mrYes;
      f->close();
    }
    DialogsTestEnv::TearDown();
  }
  TFormFilters* Open(int32_t id) {
    FiltersDialog_Open(*W, id);
    TFormFilters* f = FiltersDialog_Instance();
    EXPECT_NE(f, nullptr);
    return f;
  }
  static QTreeWidgetItem* Node(TFormFilters* f, int32_t id) {
    for (QTreeWidgetItemIterator it(f->TreeView1); *it; ++it)
      if ((*it)->data(0, Qt::UserRole).toInt() == id) return *it;
    return nullptr;
  }
  static void ClickNode(TFormFilters* f, int32_t id) {
    QTreeWidgetItem* it = Node(f, id);
    ASSERT_NE(it, nullptr) << id;
    f->TreeView1->scrollToItem(it);
    const QRect r = f->TreeView1->visualItemRect(it);
    QTest::mouseClick(f->TreeView1->viewport(), Qt::LeftButton, {}, r.center());
  }
  static void SetSlider(TLSlider* s, int32_t v) {
    s->SetSliderPos(v);
    int32_t p = s->SliderPos();
    if (s->OnChange) s->OnChange(s, p, TSlider{});
  }
  static std::vector<uint8_t> Bytes(const TBitmap& b) {
    return std::vector<uint8_t>(b.Bits(), b.Bits() + static_cast<size_t>(b.RowBytes()) * b.Height());
  }
};

}  // namespace

TEST_F(FiltersDialogTest, OpensOnTheIdWithTreeAndPanels) {
  NewProject(60, 40);
  TFormFilters* f = Open(10006);
  ASSERT_TRUE(f->isVisible());
  EXPECT_EQ(f->windowTitle(), "Filters/Effects");
  ASSERT_EQ(f->TreeView1->topLevelItemCount(), 9);
  EXPECT_EQ(f->TreeView1->topLevelItem(7)->text(0), "Detail / Noise");
  EXPECT_EQ(f->label_FilterName->text(), "Gaussian Blur");
  EXPECT_TRUE(f->SliderRows[0]->isVisibleTo(f));
  EXPECT_EQ(f->Labels[0]->text(), "Radius");
  EXPECT_FALSE(f->SliderRows[1]->isVisibleTo(f));
  EXPECT_FALSE(f->BitBtn2->isEnabled());
  // Every row's operation has landed: every node can be chosen.
  for (const TFilterCatalogueRow& row : FilterCatalogue_Rows()) {
    if (QTreeWidgetItem* n = Node(f, row.Id)) {
      EXPECT_TRUE(n->flags() & Qt::ItemIsEnabled) << row.Id;
    }
  }

  // "Erode" then "Gaussian Blur" through the tree: S1 reset to 0.
  ClickNode(f, 2001);
  EXPECT_EQ(f->SelectedFilterIdx(), 2001);
  EXPECT_EQ(f->Sliders[0]->MinValue(), 1);
  SetSlider(f->Sliders[0], 9);
  ClickNode(f, 10006);
  EXPECT_EQ(f->SelectedFilterIdx(), 10006);
  EXPECT_EQ(f->Sliders[0]->SliderPos(), 0);
  // "Boost Colors" starts 0, 50, 0 and shows its blend list.
  ClickNode(f, 4001);
  EXPECT_EQ(f->Sliders[1]->SliderPos(), 50);
  EXPECT_TRUE(f->CB_FilterBlendMode->isVisibleTo(f));
  EXPECT_TRUE(f->GroupBox_Channels->isVisibleTo(f));
}

TEST_F(FiltersDialogTest, EveryFilterIsListedOnceAndReadsApartAsShown) {
  NewProject(60, 40);
  TFormFilters* f = Open(10006);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
  QTreeWidget* t = f->TreeView1;
  // The text an entry shows: its caption elided to the room its row leaves, as the view paints it.
  const int margin = t->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, t) + 1;
  std::map<QString, QString> shownBy;
  std::set<int32_t> ids;
  for (QTreeWidgetItemIterator it(t); *it; ++it) {
    const int32_t id = (*it)->data(0, Qt::UserRole).toInt();
    if (id >= 0) EXPECT_TRUE(ids.insert(id).second) << "listed twice: " << id;
    const QString text = (*it)->text(0);
    EXPECT_FALSE(text.trimmed().isEmpty()) << id;
    const int room = t->visualItemRect(*it).width() - 2 * margin;
    const QString shown = t->fontMetrics().elidedText(text, t->textElideMode(), room);
    const auto [at, fresh] = shownBy.emplace(shown, text);
    EXPECT_TRUE(fresh) << "\"" << text.toStdString() << "\" and \"" << at->second.toStdString()
                       << "\" both show as \"" << shown.toStdString() << "\"";
  }
  EXPECT_GE(ids.size(), 80U);
}

TEST_F(FiltersDialogTest, NoFilterPageNeedsAHorizontalScrollBar) {
  NewProject(60, 40);
  TFormFilters* f = Open(7002);  // Frame: the widest page
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
  auto* commands = f->findChild<QScrollArea*>(QStringLiteral("ScrollBox_Commands"));
  ASSERT_NE(commands, nullptr);
  // Wider for its widest page, it still fits a screen 1024 pixels wide.
  EXPECT_GE(f->width(), 786);
  EXPECT_LE(f->width(), 1000) << f->width();
  for (QTreeWidgetItemIterator it(f->TreeView1); *it; ++it) {
    const int32_t id = (*it)->data(0, Qt::UserRole).toInt();
    if (id < 0 || !((*it)->flags() & Qt::ItemIsEnabled)) continue;
    f->SelectFilter(id);
    QApplication::processEvents();
    EXPECT_FALSE(commands->horizontalScrollBar()->isVisible()) << id;
    EXPECT_LE(commands->widget()->minimumSizeHint().width(), commands->viewport()->width()) << id;
  }
}

TEST_F(FiltersDialogTest, ApplyTwiceThenOkMakesOneUndoEntry) {
  NewProject(60, 40);
  TBitmap before;
  before.Assign(*CurOutput->Back_BMP());
  const int32_t undo0 = CurProject->Undo_Idx;
  TFormFilters* f = Open(3001);  // Invert R Channel
  QTest::mouseClick(f->btnApply, Qt::LeftButton);
  EXPECT_TRUE(f->BitBtn2->isEnabled());
  QTest::mouseClick(f->btnApply, Qt::LeftButton);
  EXPECT_EQ(f->Pipeline().AddedActions(), 2);
  // Cancel after "Apply" asks; "No" keeps the dialog open.
  answer_ = mrNo;
  QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
  ASSERT_FALSE(asked_.empty());
  EXPECT_EQ(asked_.back(), "You have some changes pending: Are you sure you want to exit without applying?");
  EXPECT_TRUE(f->isVisible());
  // Switch to a filter that changes green, apply, Ok.
  ClickNode(f, 3002);
  QTest::mouseClick(f->btnApply, Qt::LeftButton);
  QTest::mouseClick(f->BitBtn2, Qt::LeftButton);
  EXPECT_FALSE(f->isVisible());
  WaitForBackgroundSaves();
  EXPECT_EQ(CurProject->Undo_Idx, undo0 + 1);
  const TBitmap& after = *CurOutput->Back_BMP();
  const uint8_t* a = static_cast<const uint8_t*>(before.ScanLine(3)) + 3 * 5;
  const uint8_t* b = static_cast<const uint8_t*>(after.ScanLine(3)) + 3 * 5;
  EXPECT_EQ(b[2], a[2]);        // red inverted twice
  EXPECT_EQ(b[1], 255 - a[1]);  // green once
  EXPECT_EQ(b[0], a[0]);
}

TEST_F(FiltersDialogTest, NothingToApplyWhereTheLayerDoesNotShow) {
  NewProject(60, 40);
  AddLayer(50, 30, 10, 10);
  // A selection in the top-left corner, away from the layer.
  SelectionMask->Define(60, 40, true, true, false);
  TBitmap m;
  m.SetPixelFormat(pf8bit);
  m.SetSize(60, 40);
  for (int32_t y = 0; y < 40; ++y) std::fill_n(static_cast<uint8_t*>(m.ScanLine(y)), 60, uint8_t(y < 10 ? 0 : 255));
  SelectionMask->SetMaskBMP(&m, false, true);
  SelectionMask->Active = true;
  TFormFilters* f = Open(3001);
  std::string shown;
  f->OnShowMessage = [&](const std::string& msg) { shown = msg; };
  QTest::mouseClick(f->btnApply, Qt::LeftButton);
  EXPECT_EQ(shown, FilterPipeline_NothingToApply);
  EXPECT_FALSE(f->BitBtn2->isEnabled());
  SelectionMask->Active = false;
}

TEST_F(FiltersDialogTest, ConvolutionGridCustomAndReset) {
  NewProject(30, 20);
  TFormFilters* f = Open(6002);
  f->ComboBox_ConvFilters->setCurrentIndex(13);  // Psychidelic distilation (5x5)
  EXPECT_EQ(f->EditF[11]->value(), 10);
  f->EditF[0]->setFocus();
  f->EditF[0]->selectAll();
  QTest::keyClicks(f->EditF[0], "7");
  EXPECT_EQ(f->ComboBox_ConvFilters->currentText(), "Custom");
  EXPECT_EQ(f->EditF[0]->value(), 7);
  EXPECT_EQ(f->EditF[11]->value(), 10);  // the other values kept
  QTest::mouseClick(f->BitBtn5, Qt::LeftButton);
  for (int32_t i = 0; i < 25; ++i) EXPECT_EQ(f->EditF[i]->value(), i == 12 ? 1 : 0) << i;
  EXPECT_EQ(f->Sliders[0]->SliderPos(), 1);
  EXPECT_TRUE(f->LastError().empty()) << f->LastError();
}

TEST_F(FiltersDialogTest, FilterSimPresetAndColourTwistFiles) {
  NewProject(30, 20);
  TFormFilters* f = Open(4013);
  f->CB_FilterSim->setCurrentIndex(1);
  EXPECT_EQ(f->Shape_Color->Color(), RGB(245, 237, 239));
  EXPECT_EQ(f->memoFilterSim->toPlainText(), "Kodak Wratten #1A UV: \nUV Skylight Filter");
  f->CB_FilterSim->setCurrentIndex(65);
  EXPECT_EQ(f->Shape_Color->Color(), RGB(251, 125, 0));

  ClickNode(f, 4011);
  ASSERT_TRUE(f->GroupBox_TwistingMatrix->isVisibleTo(f));
  const std::string file = root_ + "twist.fct";
  f->OnChooseSaveFile = [&] { return file; };
  f->OnChooseOpenFile = [&] { return file; };
  QTest::mouseClick(f->Btn_ColorTwist_Save, Qt::LeftButton);
  EXPECT_EQ(ReadFileText(file), "255\r\n0\r\n0\r\n0\r\n255\r\n0\r\n0\r\n0\r\n255\r\n");
  f->TwistEdits[1]->setValue(40);
  QTest::mouseClick(f->Btn_ColorTwist_Load, Qt::LeftButton);
  EXPECT_EQ(f->TwistMatrix(), ColorTwist_Identity);
  // A file that is not nine integers is refused with a message, the matrix kept.
  WriteFileBytes(file, std::string("1\r\n2\r\n"));
  f->TwistEdits[1]->setValue(40);
  std::string shown;
  f->OnShowMessage = [&](const std::string& m) { shown = m; };
  QTest::mouseClick(f->Btn_ColorTwist_Load, Qt::LeftButton);
  EXPECT_FALSE(shown.empty());
  EXPECT_EQ(f->TwistEdits[1]->value(), 40);
}

// On a real X server (tests run it under xvfb-run with ZL_FILTERS_SCREENSHOT set) the window is
// grabbed from the screen; offscreen the widget draws itself. Either way the picture is not empty.
TEST_F(FiltersDialogTest, ScreenshotIsNotEmpty) {
  NewProject(200, 150);
  TFormFilters* f = Open(10006);
  SetSlider(f->Sliders[0], 4);
  QTest::qWait(50);
  QImage shot;
  if (QGuiApplication::platformName() == "xcb") {
    shot = QGuiApplication::primaryScreen()->grabWindow(f->winId()).toImage();
  } else {
    shot = f->grab().toImage();
  }
  ASSERT_FALSE(shot.isNull());
  if (const char* out = std::getenv("ZL_FILTERS_SCREENSHOT")) shot.save(QString::fromLocal8Bit(out));
  // The preview area of the grab shows the displayed picture, whose processed rectangle is the
  // blur of radius 4 (scaled by the preview's zoom) run here on the unprocessed source.
  const TFilterPipeline& pl = f->Pipeline();
  const TRect r = pl.LastRect();
  ASSERT_GT(r.Width(), 10);
  TBitmap want;
  want.Assign(pl.Source(pl.Zoomed()));
  FilterCatalogue_Apply(10006, f->CurrentParams(), want, r, pl.Zoomed() ? pl.PreviewZoom() : 1.0, {});
  const TBitmap& source = pl.Source(pl.Zoomed());
  int32_t blurred = 0;
  const int32_t compared = ComparePreviewArea(shot, f, f->Image1, pl.Displayed(), [&](int32_t x, int32_t y, TColor c) {
    if (x < r.Left || x >= r.Right || y < r.Top || y >= r.Bottom) return;
    EXPECT_EQ(c, want.PixelColor(x, y) & 0xFFFFFF) << x << "," << y;
    blurred += c != (source.PixelColor(x, y) & 0xFFFFFF);
  });
  EXPECT_GT(compared, 500);
  EXPECT_GT(blurred, 50);
}

TEST_F(FiltersDialogTest, TheFilterColourStartsWithTheDrawingColour) {
  NewProject(24, 16);
  const TColor saved = PaintColor;
  PaintColor = RGB(10, 200, 30);
  TFormFilters* f = Open(4002);
  EXPECT_EQ(f->Shape_Color->Color(), RGB(10, 200, 30));
  PaintColor = saved;
}

// "Tiles" with "Warhol FX": the Randomize button shows with the check box and draws new colours.
TEST_F(FiltersDialogTest, WarholTilesRandomizeTheirColours) {
  NewProject(40, 30);
  TFormFilters* f = Open(7004);
  EXPECT_EQ(f->SelectedFilterIdx(), 7004);
  EXPECT_FALSE(f->Button_Randomize->isVisibleTo(f));
  SetSlider(f->Sliders[0], 20);
  ASSERT_TRUE(f->CheckBox_Colored->isVisibleTo(f));
  f->CheckBox_Colored->click();
  ASSERT_TRUE(f->CheckBox_Colored->isChecked());
  EXPECT_TRUE(f->Button_Randomize->isVisibleTo(f));
  EXPECT_TRUE(f->Button_Randomize->isEnabled());
  f->RefreshPreview();
  TBitmap first;
  first.Assign(f->Pipeline().Displayed());
  bool differs = false;
  for (int i = 0; i < 5 && !differs; ++i) {
    f->Button_Randomize->click();
    f->RefreshPreview();
    const TBitmap& now = f->Pipeline().Displayed();
    for (int32_t y = 0; y < now.Height() && !differs; ++y)
      for (int32_t x = 0; x < now.Width() && !differs; ++x) differs = now.PixelColor(x, y) != first.PixelColor(x, y);
  }
  EXPECT_TRUE(differs) << "new pop-art colours";
  EXPECT_EQ(f->LastError(), "");
}

// Every catalogue id through the dialog: its tree node (when it has one), its panels and one
// preview pass; a row not landed says so instead of doing nothing.
TEST_F(FiltersDialogTest, WalkAllIds) {
  NewProject(24, 16);
  // The editor's current gradient, as the program's start-up makes it.
  TZarvoGradient gradient;
  struct TRestore {
    TZarvoGradient* saved = CurrentGradient;
    ~TRestore() { CurrentGradient = saved; }
  } restore;
  CurrentGradient = &gradient;
  int32_t compared = 0;
  TFormFilters* f = Open(10006);
  for (const TFilterCatalogueRow& row : FilterCatalogue_Rows()) {
    QTreeWidgetItem* node = Node(f, row.Id);
    EXPECT_EQ(node != nullptr, !row.Caption.empty()) << row.Id;
    f->SelectFilter(row.Id);
    EXPECT_EQ(f->SelectedFilterIdx(), row.Id);
    for (int32_t i = 0; i < 5; ++i)
      EXPECT_EQ(f->SliderRows[i]->isVisibleTo(f), !row.Sliders[i].Caption.empty()) << row.Id << " S" << i + 1;
    // Each visible slider two thirds up its range (off the start position).
    std::array<int32_t, 5> pos{};
    for (int32_t i = 0; i < 5; ++i) {
      TLSlider* sl = f->Sliders[static_cast<size_t>(i)];
      if (f->SliderRows[static_cast<size_t>(i)]->isVisibleTo(f))
        SetSlider(sl, sl->MinValue() + (sl->MaxValue() - sl->MinValue()) * 2 / 3);
      pos[static_cast<size_t>(i)] = sl->SliderPos();
    }
    f->RefreshPreview();
    if (row.Available()) {
      EXPECT_EQ(f->LastError().find("Not available yet"), std::string::npos) << row.Id << ": " << f->LastError();
      // The preview shows the row's operation at those positions over the processed rectangle:
      // the same operation run here on the unprocessed source, at the preview's zoom.
      const TFilterParams params = f->CurrentParams();
      EXPECT_EQ(params.S, pos) << row.Id;
      const TFilterPipeline& pl = f->Pipeline();
      const TRect r = pl.LastRect();
      ASSERT_GT(r.Width(), 0) << row.Id;
      TBitmap want;
      want.Assign(pl.Source(pl.Zoomed()));
      try {
        // The random filters draw from this opening's seed, as the preview did.
        TRandomStream numbers(pl.RandomSeed());
        FilterCatalogue_Apply(row.Id, params, want, r, pl.Zoomed() ? pl.PreviewZoom() : 1.0, {});
      } catch (const EFilterNotAvailable&) {
        continue;  // a row that needs a palette's texture: its preview shows its own message
      }
      ++compared;
      const TBitmap& shown = pl.Displayed();
      ASSERT_EQ(shown.Width(), want.Width()) << row.Id;
      int32_t differ = 0;
      for (int32_t y = r.Top; y < r.Bottom; ++y)
        for (int32_t x = r.Left; x < r.Right; ++x) differ += (shown.PixelColor(x, y) & 0xFFFFFF) != (want.PixelColor(x, y) & 0xFFFFFF);
      EXPECT_EQ(differ, 0) << row.Id;
    } else {
      EXPECT_EQ(f->LastError().rfind("Not available yet: needs ", 0), 0u) << row.Id;
      if (node) {
        EXPECT_FALSE(node->flags() & Qt::ItemIsEnabled) << row.Id;
      }
    }
  }
  EXPECT_GT(compared, 80);
}

// ------------------------------------------------------------------ docked palettes

namespace {

// Pending events handled and closed windows freed.
void Settle() {
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A texture library of two categories (one picture each) with the dialog open on a project.
class FiltersDialogPalettesTest : public FiltersDialogTest {
protected:
  void SetUp() override {
    FiltersDialogTest::SetUp();
    savedFolder_ = LastFolder_Texture;
    savedGradient_ = CurrentGradient;
    CurrentGradient = &gradient_;
    const std::string tex = root_ + "textures/";
    Save(tex + "stone/a.png", [](int x, int y) { return ((x / 3 + y / 3) % 2) ? qRgb(230, 220, 210) : qRgb(20, 30, 40); });
    Save(tex + "wood/b.png", [](int x, int) { return qRgb(x * 20, 128, 255 - x * 20); });
    LastFolder_Texture = tex;
    TexturesShell_Initialization();
  }
  void TearDown() override {
    FiltersDialogTest::TearDown();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete FormTexture.data();
    delete FormGradients.data();
    TexturesShell_Finalization();
    LastFolder_Texture = savedFolder_;
    CurrentGradient = savedGradient_;
  }
  template <class F>
  static void Save(const std::string& File, F Pixel) {
    std::filesystem::create_directories(std::filesystem::path(File).parent_path());
    QImage img(12, 12, QImage::Format_RGB32);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) img.setPixel(x, y, Pixel(x, y));
    ASSERT_TRUE(img.save(QString::fromStdString(File)));
  }
  static bool Docked(TFormFilters* f, QWidget* palette) {
    return palette && palette->parentWidget() == f->Panel_AddOn && palette->isVisibleTo(f);
  }
  TZarvoGradient gradient_;
  TZarvoGradient* savedGradient_ = nullptr;
  std::string savedFolder_;
};

}  // namespace

// "Texture - Apply" docks the program's texture palette; a texture chosen there is the one the
// preview uses; another kind of filter frees the palette.
TEST_F(FiltersDialogPalettesTest, TextureFiltersDockTheTexturePalette) {
  NewProject(48, 36);
  TFormFilters* f = Open(12001);
  ASSERT_TRUE(Docked(f, FormTexture));
  EXPECT_TRUE(f->Panel_AddOn->isVisibleTo(f));
  EXPECT_TRUE(FormTexture->Panel_Color->isVisibleTo(FormTexture));
  EXPECT_TRUE(FormTexture->RolledDown);
  SetSlider(f->Sliders[0], 90);
  EXPECT_EQ(f->LastError(), "");
  const std::vector<uint8_t> stone = Bytes(f->Pipeline().Displayed());

  // The next category (its first texture) through the palette's own list.
  ASSERT_EQ(FormTexture->ComboBox1->count(), 2);
  FormTexture->ComboBox1->setFocus();
  QTest::keyClick(FormTexture->ComboBox1, Qt::Key_Down);
  EXPECT_EQ(TexturesShell->Category_Idx(), 1);
  EXPECT_EQ(f->LastError(), "");
  EXPECT_NE(Bytes(f->Pipeline().Displayed()), stone) << "the new texture shows in the preview";

  // A frame that takes the texture without colouring it.
  ClickNode(f, 7002);
  ASSERT_TRUE(Docked(f, FormTexture));
  EXPECT_FALSE(FormTexture->Panel_Color->isVisibleTo(FormTexture));
  // Any other filter closes it.
  ClickNode(f, 10006);
  Settle();
  EXPECT_FALSE(FormTexture);
  EXPECT_FALSE(f->Panel_AddOn->isVisibleTo(f));
  EXPECT_FALSE(TexturesShell->OnSomethingChanged3);
}

// A first "Texture - Apply" shows its texture: the intensity does not start at nothing, and Apply and
// OK change the picture visibly (the stone texture's light and dark squares show through).
TEST_F(FiltersDialogPalettesTest, AFirstTextureApplyShowsTheTexture) {
  NewProject(48, 36);
  TBitmap before;
  before.Assign(*CurOutput->Back_BMP());
  TFormFilters* f = Open(12001);
  ASSERT_TRUE(Docked(f, FormTexture));
  EXPECT_GT(f->Sliders[0]->SliderPos(), f->Sliders[0]->MinValue());
  QTest::mouseClick(f->btnApply, Qt::LeftButton);
  EXPECT_EQ(f->LastError(), "");
  QTest::mouseClick(f->BitBtn2, Qt::LeftButton);
  Settle();
  TBitmap& after = *CurOutput->Back_BMP();
  ASSERT_EQ(after.Width(), before.Width());
  int changed = 0;
  for (int32_t y = 0; y < after.Height(); ++y) {
    const auto* a = static_cast<const uint8_t*>(after.ScanLine(y));
    const auto* b = static_cast<const uint8_t*>(before.ScanLine(y));
    const int32_t n = after.PixelFormat() == pf32bit ? 4 : 3;
    for (int32_t x = 0; x < after.Width(); ++x)
      changed += std::abs(a[x * n] - b[x * n]) + std::abs(a[x * n + 1] - b[x * n + 1]) + std::abs(a[x * n + 2] - b[x * n + 2]) > 24;
  }
  EXPECT_GT(changed, after.Width() * after.Height() / 4);
}

// The gradient rows dock the gradients palette (the texture palette goes); a change made there
// refreshes the preview; closing the dialog frees the palette and its listener.
TEST_F(FiltersDialogPalettesTest, GradientFiltersDockTheGradientsPalette) {
  NewProject(48, 36);
  TFormFilters* f = Open(12002);
  ASSERT_TRUE(Docked(f, FormTexture));
  ClickNode(f, 5002);
  Settle();
  EXPECT_FALSE(FormTexture);
  ASSERT_TRUE(Docked(f, FormGradients));
  EXPECT_FALSE(FormGradients->Panel_Geometry->isVisibleTo(FormGradients)) << "Colorize samples the colours only";
  SetSlider(f->Sliders[0], 100);
  const std::vector<uint8_t> before = Bytes(f->Pipeline().Displayed());
  QTest::mouseClick(FormGradients->btn_FlipGradient, Qt::LeftButton);
  QTest::qWait(150);  // a burst's last change is previewed when the throttle runs out
  Settle();
  EXPECT_NE(Bytes(f->Pipeline().Displayed()), before) << "the flipped gradient shows in the preview";
  EXPECT_EQ(f->LastError(), "");
  ClickNode(f, 5001);
  ASSERT_TRUE(Docked(f, FormGradients));
  EXPECT_TRUE(FormGradients->Panel_Geometry->isVisibleTo(FormGradients));
  f->close();
  Settle();
  EXPECT_FALSE(FormGradients);
  // The gradient no longer calls into the dialog.
  gradient_.NotifyListeners();
}

// Picking a colour: the magnifier follows the pointer over the preview and shows the pixels
// under it; the click takes the colour and closes the magnifier.
TEST_F(FiltersDialogTest, TheMagnifierShowsThePixelsUnderThePointerWhilePicking) {
  NewProject(60, 40);
  TFormFilters* f = Open(4002);
  QTest::qWait(20);
  QTest::mouseClick(f->button_picker, Qt::LeftButton);
  ASSERT_TRUE(f->button_picker->isChecked());
  const QPoint p(37, 21);
  const QImage shown = f->Image1->pixmap().toImage();
  ASSERT_TRUE(shown.rect().contains(p));
  QTest::mouseMove(f->Image1, p);
  QApplication::processEvents();
  ASSERT_TRUE(FormColorZoom);
  EXPECT_TRUE(FormColorZoom->isVisible());
  const QImage lens = FormColorZoom->grab().toImage();
  EXPECT_EQ(lens.pixel(lens.width() / 2, lens.height() / 2), shown.pixel(p)) << "the centre is the pixel under the pointer";
  QTest::mouseClick(f->Image1, Qt::LeftButton, {}, p);
  Settle();
  EXPECT_FALSE(FormColorZoom);
  EXPECT_FALSE(f->button_picker->isChecked());
  const QRgb c = shown.pixel(p);
  EXPECT_EQ(f->Shape_Color->Color(), RGB(uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))));
  // Without picking, no magnifier.
  QTest::mouseMove(f->Image1, p + QPoint(3, 3));
  QApplication::processEvents();
  EXPECT_FALSE(FormColorZoom);
}

namespace {

int32_t DifferingIn(const TBitmap& A, const TBitmap& B, const TRect& R) {
  int32_t n = 0;
  for (int32_t y = R.Top; y < R.Bottom; ++y)
    for (int32_t x = R.Left; x < R.Right; ++x) n += (A.PixelColor(x, y) & 0xFFFFFF) != (B.PixelColor(x, y) & 0xFFFFFF);
  return n;
}

// The plain formula of the filters that have one: the channel inversions and the channel thresholds.
bool FilterFormula(int32_t Id, const std::array<int32_t, 5>& S, TBitmap& B, const TRect& R) {
  std::function<void(uint8_t*)> f;
  if (Id >= 3001 && Id <= 3006) {
    // "R", "G", "B", "R,G", "R,B", "G,B" inverted (bytes B, G, R).
    static constexpr bool kInvert[6][3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
    const bool* inv = kInvert[Id - 3001];
    f = [inv](uint8_t* p) {
      for (int c = 0; c < 3; ++c)
        if (inv[c]) p[c] = 255 - p[c];
    };
  } else if (Id >= 3016 && Id <= 3018) {
    // One channel: 255 strictly between the two thresholds, else 0; the other two 0.
    const int ch = 2 - (Id - 3016);
    f = [ch, &S](uint8_t* p) {
      const bool in = S[0] < p[ch] && p[ch] < S[1];
      p[0] = p[1] = p[2] = 0;
      p[ch] = in ? 255 : 0;
    };
  } else {
    return false;
  }
  ApplyToPixels(B, R, f);
  return true;
}

}  // namespace

// Every filter as a user meets it: its window opened by its menu command, every list left as it
// opens, the first slider it shows dragged with the mouse through the window. The preview and
// the picture after Apply and Ok are the filter's operation on the same pixels, computed apart;
// for the filters with a plain formula, that formula gives them too.
TEST_F(FiltersDialogTest, EveryFilterFromItsMenuCommandDoesWhatItsWindowShows) {
  struct TRestore {
    TZarvo_DialogLaunchers saved = DialogLaunchers();
    TZarvoGradient* gradient = CurrentGradient;
    ~TRestore() {
      DialogLaunchers() = saved;
      CurrentGradient = gradient;
    }
  } restore;
  TZarvoGradient gradient;
  CurrentGradient = &gradient;
  DialogLaunchers().Filters = [](TFormMain_Zarvo& M, int32_t Id) { FiltersDialog_Open(M, Id); };
  W->CommandTable_UpdateAvailability();
  const int32_t w = 40, h = 28;
  int32_t compared = 0, formulas = 0;
  for (const TZarvo_CommandRow& row : CommandTable()) {
    if (row.Kind != TZarvo_CommandKind::Filter || row.Needs) continue;
    const TFilterCatalogueRow* cat = FilterCatalogue_Find(row.Code);
    if (!cat || !cat->Available()) continue;
    SCOPED_TRACE(row.Name);
    NewProject(w, h);
    TBitmap original;
    original.Assign(*CurOutput->Back_BMP());
    QAction* item = W->findChild<QAction*>(QString::fromLatin1(row.Name));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled()) << item->toolTip().toStdString();
    Trigger(row.Name);
    TFormFilters* f = FiltersDialog_Instance();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->isVisible());
    ASSERT_EQ(f->SelectedFilterIdx(), row.Code);
    for (int32_t i = 0; i < 5; ++i)
      if (f->SliderRows[static_cast<size_t>(i)]->isVisibleTo(f)) {
        TLSlider* s = f->Sliders[static_cast<size_t>(i)];
        const int32_t start = s->SliderPos();
        const int32_t step = std::max(1, (s->MaxValue() - s->MinValue()) / 6);
        DragSliderThroughWindow(f, s, start + step <= s->MaxValue() ? start + step : start - step);
        EXPECT_NE(s->SliderPos(), start) << "the drag did not move the slider";
        break;
      }
    const TFilterParams params = f->CurrentParams();
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(params.S[static_cast<size_t>(i)], f->Sliders[static_cast<size_t>(i)]->SliderPos());
    f->RefreshPreview();
    const TFilterPipeline& pl = f->Pipeline();
    const TRect r = pl.LastRect();
    ASSERT_GT(r.Width(), 0);
    TBitmap preview, applied;
    preview.Assign(pl.Source(pl.Zoomed()));
    applied.Assign(original);
    const TRect whole{0, 0, w, h};
    try {
      // The random filters draw from this opening's seed, in the preview and Apply alike.
      {
        TRandomStream numbers(pl.RandomSeed());
        FilterCatalogue_Apply(row.Code, params, preview, r, pl.Zoomed() ? pl.PreviewZoom() : 1.0, {});
      }
      TRandomStream numbers(pl.RandomSeed());
      FilterCatalogue_Apply(row.Code, params, applied, whole, 1.0, {});
    } catch (const EFilterNotAvailable&) {
      answer_ = mrYes;
      f->close();
      continue;  // a row that needs a palette's texture: its preview says so
    }
    ++compared;
    EXPECT_EQ(DifferingIn(pl.Displayed(), preview, r), 0) << "preview";
    TBitmap plain;
    plain.Assign(pl.Source(pl.Zoomed()));
    const bool formula = FilterFormula(row.Code, params.S, plain, r);
    if (formula) {
      ++formulas;
      EXPECT_EQ(DifferingIn(pl.Displayed(), plain, r), 0) << "preview against the formula";
    }
    ClickInWindow(f, f->btnApply);
    ASSERT_TRUE(f->BitBtn2->isEnabled());
    ClickInWindow(f, f->BitBtn2);
    WaitForBackgroundSaves();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(DifferingIn(*CurOutput->Back_BMP(), applied, whole), 0) << "applied picture";
    if (formula) {
      plain.Assign(original);
      FilterFormula(row.Code, params.S, plain, whole);
      EXPECT_EQ(DifferingIn(*CurOutput->Back_BMP(), plain, whole), 0) << "applied picture against the formula";
    }
  }
  EXPECT_GT(compared, 60) << compared;
  EXPECT_GT(formulas, 0);
}

// Every filter chosen after every other, that other's controls moved off their start: each control
// shows the filter's own start, as on a first opening, and the preview is the one a first opening
// shows. Sepia Studio at Intensity 0 after Trace leaves the picture as it was.
TEST_F(FiltersDialogTest, EveryFilterStartsAtItsOwnValuesWhateverWasOpenBefore) {
  NewProject(24, 16);
  TZarvoGradient gradient;
  struct TRestore {
    TZarvoGradient* saved = CurrentGradient;
    ~TRestore() { CurrentGradient = saved; }
  } restore;
  CurrentGradient = &gradient;
  TFormFilters* f = Open(10006);
  // The dialog's own controls: a docked palette's are the program's (its gradient, its texture).
  auto own = [&f](QWidget* W) { return !f->Panel_AddOn->isAncestorOf(W); };
  // What every control shows, read off the dialog.
  auto shown = [&f, &own] {
    std::vector<int64_t> v;
    for (int32_t i = 0; i < 5; ++i) {
      v.push_back(f->Sliders[i]->SliderPos());
      v.push_back(f->ValueLabels[i]->text().toLongLong());
    }
    for (QComboBox* c : f->findChildren<QComboBox*>())
      if (own(c)) v.push_back(c->currentIndex());
    for (QCheckBox* c : f->findChildren<QCheckBox*>())
      if (own(c)) v.push_back(c->isChecked());
    for (QSpinBox* e : f->findChildren<QSpinBox*>())
      if (own(e)) v.push_back(e->value());
    for (QDoubleSpinBox* e : f->findChildren<QDoubleSpinBox*>())
      if (own(e)) v.push_back(std::llround(e->value() * 100));
    v.push_back(f->Slider_USM_Equalize->SliderPos());
    v.push_back(f->Shape_Color->Color());
    return v;
  };
  // Every control of the dialog moved off where it stands (without a preview of each move: the
  // positions are what the next filter must not inherit).
  auto disturb = [&f, &own] {
    for (TLSlider* s : f->findChildren<TLSlider*>())
      if (s != f->Slider_ColorMask && own(s)) s->SetSliderPos(s->SliderPos() == s->MaxValue() ? s->MinValue() : s->MaxValue());
    for (QComboBox* c : f->findChildren<QComboBox*>())
      if (c != f->ComboBox2 && c != f->ComboBox4 && c->count() > 1 && own(c)) {
        const QSignalBlocker b(c);
        c->setCurrentIndex(c->count() - 1);
      }
    for (QCheckBox* c : f->findChildren<QCheckBox*>())
      if (c != f->CheckBox_ExcludeColor && own(c)) {
        const QSignalBlocker b(c);
        c->setChecked(!c->isChecked());
      }
    for (QSpinBox* e : f->findChildren<QSpinBox*>())
      if (e != f->Edit1 && own(e)) {
        const QSignalBlocker b(e);
        e->setValue(e->value() == e->maximum() ? e->minimum() : e->maximum());
      }
    for (QDoubleSpinBox* e : f->findChildren<QDoubleSpinBox*>()) {
      if (!own(e)) continue;
      const QSignalBlocker b(e);
      e->setValue(e->maximum());
    }
    f->Shape_Color->SetColor(0x123456);
  };
  std::vector<int32_t> ids;
  for (const TFilterCatalogueRow& row : FilterCatalogue_Rows())
    if (row.Available()) ids.push_back(row.Id);
  // The start of each filter: opened first in a fresh dialog.
  std::map<int32_t, std::vector<int64_t>> start;
  for (int32_t id : ids) {
    answer_ = mrYes;
    f->close();
    f = Open(id);
    start[id] = shown();
  }
  // Each filter after every filter with five sliders (they leave the most behind) and after the
  // one before it in the catalogue, its controls all moved.
  int32_t pairs = 0;
  for (size_t k = 0; k < ids.size(); ++k) {
    const int32_t id = ids[k];
    for (int32_t before : ids) {
      const bool many = !FilterCatalogue_Find(before)->Sliders[4].Caption.empty();
      if (before == id || !(many || (k > 0 && before == ids[k - 1]))) continue;
      f->SelectFilter(before);
      disturb();
      f->SelectFilter(id);
      ++pairs;
      EXPECT_EQ(shown(), start[id]) << id << " after " << before;
    }
  }
  EXPECT_GT(pairs, 250);

  // A neutral Sepia Studio after Trace leaves the picture as it was, Apply and Ok.
  TBitmap original;
  original.Assign(*CurOutput->Back_BMP());
  f->SelectFilter(2010);
  disturb();
  f->SelectFilter(4015);
  SetSlider(f->Sliders[0], 0);
  f->RefreshPreview();
  EXPECT_EQ(DifferingIn(f->Pipeline().Displayed(), f->Pipeline().Source(f->Pipeline().Zoomed()),
                        TRect{0, 0, f->Pipeline().Displayed().Width(), f->Pipeline().Displayed().Height()}),
            0);
  f->ApplyFilter();
  f->CommitOk();
  WaitForBackgroundSaves();
  EXPECT_EQ(DifferingIn(*CurOutput->Back_BMP(), original, TRect{0, 0, 24, 16}), 0);
}

// The actual-size preview opens on the middle of the picture, at the same place each time.
TEST_F(FiltersDialogTest, EachOpeningShowsTheSamePlace) {
  NewProject(640, 480);
  std::vector<std::pair<int32_t, int32_t>> places;
  for (int32_t n = 0; n < 3; ++n) {
    TFormFilters* f = Open(10006);
    f->SpeedButton1->click();
    places.emplace_back(f->Pipeline().Scrollx(), f->Pipeline().Scrolly());
    answer_ = mrYes;
    f->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // About (640 - 380) / 2, (480 - 420) / 2: the box's middle on the picture's.
  for (const auto& p : places) {
    EXPECT_EQ(p, places[0]);
    EXPECT_NEAR(p.first, 130, 1);
    EXPECT_NEAR(p.second, 30, 1);
  }
}

// A filter that draws random numbers shows at 1:1 the very pixels "Apply" makes, on a picture
// inside the box and on one of which the box shows a part: Add Noise (colour and mono) and Spray,
// and a filter of fixed values applied with "Dissolve". Preview and Apply drew their own numbers.
TEST_F(FiltersDialogTest, RandomFiltersPreviewAtActualSizeIsTheirResult) {
  struct TCase {
    int32_t Id;
    int32_t Slider0;
    int32_t Method;  // applying method
  };
  for (const QSize size : {QSize(60, 40), QSize(700, 520)})
    for (const TCase& c : {TCase{11002, 40, 0}, TCase{13008, 60, 0}, TCase{3001, -1, 2}}) {
      SCOPED_TRACE(std::to_string(c.Id) + " on " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
      NewProject(size.width(), size.height());
      TFormFilters* f = Open(c.Id);
      if (!f->SpeedButton1->isChecked()) QTest::mouseClick(f->SpeedButton1, Qt::LeftButton);
      f->ComboBox2->setCurrentIndex(c.Method);
      if (c.Slider0 >= 0) SetSlider(f->Sliders[0], c.Slider0);
      f->RefreshPreview();
      ASSERT_NO_FATAL_FAILURE(ExpectActualSizePreviewIsApply(f, size.width() > 600));
      answer_ = mrYes;
      f->close();
    }
}
