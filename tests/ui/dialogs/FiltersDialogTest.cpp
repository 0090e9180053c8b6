// The filters dialog driven through its controls, opened as the Filters menu opens it.
#include <QComboBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <set>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QCheckBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>

#include "DialogsTestEnv.h"
#include "FrmFilters.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"
#include "TestFiles.h"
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
  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 7)
    for (int x = 0; x < shot.width(); x += 7) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 20u);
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
  TZarvoGradient* const saved = CurrentGradient;
  CurrentGradient = &gradient;
  TFormFilters* f = Open(10006);
  for (const TFilterCatalogueRow& row : FilterCatalogue_Rows()) {
    QTreeWidgetItem* node = Node(f, row.Id);
    EXPECT_EQ(node != nullptr, !row.Caption.empty()) << row.Id;
    f->SelectFilter(row.Id);
    EXPECT_EQ(f->SelectedFilterIdx(), row.Id);
    for (int32_t i = 0; i < 5; ++i)
      EXPECT_EQ(f->SliderRows[i]->isVisibleTo(f), !row.Sliders[i].Caption.empty()) << row.Id << " S" << i + 1;
    f->RefreshPreview();
    if (row.Available()) {
      EXPECT_EQ(f->LastError().find("Not available yet"), std::string::npos) << row.Id << ": " << f->LastError();
    } else {
      EXPECT_EQ(f->LastError().rfind("Not available yet: needs ", 0), 0u) << row.Id;
      if (node) {
        EXPECT_FALSE(node->flags() & Qt::ItemIsEnabled) << row.Id;
      }
    }
  }
  CurrentGradient = saved;
}
