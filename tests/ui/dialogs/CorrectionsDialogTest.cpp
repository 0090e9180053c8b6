// The corrections dialog driven through its controls, opened as the Process menu opens it.
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QWindow>
#include <QToolButton>
#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "ControlStates.h"
#include "DialogsTestEnv.h"
#include "FormMain_CommandTable.h"
#include "FrmCorrections.h"
#include "QelComps_RGBCurves.h"
#include "TestFiles.h"
#include "ui/main/FormColorZoom.h"
#include "ui/main/InputQueries.h"
#include "ui/main/Slider.h"

namespace {

class CorrectionsDialogTest : public DialogsTestEnv {
protected:
  void SetUp() override {
    DialogsTestEnv::SetUp();
    WireProjectsShell();
  }
  void TearDown() override {
    if (TFormCorrections* f = CorrectionsDialog_Instance()) {
      answer_ = mrYes;
      f->close();
    }
    DialogsTestEnv::TearDown();
  }
  TFormCorrections* Open(TZarvoCorrectionKind k) {
    CorrectionsDialog_Open(*W, k);
    TFormCorrections* f = CorrectionsDialog_Instance();
    EXPECT_NE(f, nullptr);
    return f;
  }
  static void SetSlider(TLSlider* s, int32_t v) {
    s->SetSliderPos(v);
    int32_t p = s->SliderPos();
    if (s->OnChange) s->OnChange(s, p, TSlider{});
  }
  // A uniform grey background (the picture the user opened).
  void GreyProject(int32_t w, int32_t h, uint8_t v) {
    NewProject(w, h);
    TBitmap* bg = CurOutput->Back_BMP();
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) bg->SetPixelColor(x, y, RGB(v, v, v));
  }
  static const uint8_t* Px(const TBitmap& b, int32_t x, int32_t y) {
    return static_cast<const uint8_t*>(b.ScanLine(y)) + 3 * x;
  }
  static bool Same(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int32_t y = 0; y < a.Height(); ++y)
      if (std::memcmp(a.ScanLine(y), b.ScanLine(y), size_t(a.Width()) * 3) != 0) return false;
    return true;
  }
};

}  // namespace

TEST_F(CorrectionsDialogTest, OpensOnTheKindAndHeadingRowsChangeNothing) {
  GreyProject(40, 30, 100);
  TFormCorrections* f = Open(ck_ExposureContrast);
  ASSERT_TRUE(f->isVisible());
  EXPECT_EQ(f->windowTitle(), "Regulations");
  EXPECT_EQ(f->ComboBox1->count(), 30);
  EXPECT_EQ(f->ComboBox1->currentIndex(), 1);
  EXPECT_EQ(f->Panel1->text(), "Brightness / Contrast ");
  EXPECT_EQ(f->SliderCaptions[0]->text(), "- Brightness +");
  EXPECT_EQ(f->Sliders[0]->MinValue(), -255);
  EXPECT_TRUE(f->Panel_Slider[3]->isVisibleTo(f));
  EXPECT_FALSE(f->GroupBox_ReplaceColors->isVisibleTo(f));
  // The histogram sample is 35 % of the fitted copy.
  EXPECT_EQ(f->SampleBitmap().Width(), static_cast<int32_t>(std::nearbyint(0.35 * f->Pipeline().Source(true).Width())));
  // A heading row: ck_none, every slider hidden, the preview the unchanged picture.
  f->ComboBox1->setCurrentIndex(15);
  EXPECT_EQ(f->CorrectionKind(), ck_none);
  for (QWidget* p : f->Panel_Slider) EXPECT_FALSE(p->isVisibleTo(f));
  EXPECT_TRUE(Same(f->Pipeline().Displayed(), f->Pipeline().Source(false)));
  // "Replace Color": its colours and slider.
  f->ComboBox1->setCurrentIndex(19);
  EXPECT_EQ(f->CorrectionKind(), ck_ReplaceColor);
  EXPECT_TRUE(f->GroupBox_ReplaceColors->isVisibleTo(f));
  EXPECT_EQ(f->SliderCaptions[0]->text(), "- Tolerance +");
  // "Gamma & Levels": the histogram group instead of the auto stretch.
  f->ComboBox1->setCurrentIndex(2);
  EXPECT_TRUE(f->GroupBox_Histogram->isVisibleTo(f));
  EXPECT_FALSE(f->GroupBox_AutoStretch->isVisibleTo(f));
  EXPECT_EQ(f->Sliders[2]->SliderPos(), 255);
}

// The levels' "^Min" and "Max^" marks stand over their sliders' places on the histogram and never
// cover each other: apart at opening, and a line apart when the sliders come close.
TEST_F(CorrectionsDialogTest, LevelMarksStandAtTheirSlidersApart) {
  GreyProject(64, 48, 128);
  TFormCorrections* f = Open(ck_HistoLevels);  // "Gamma & Levels"
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
  QApplication::processEvents();
  const int w = f->HistogramBox1->width();
  auto at = [&](QLabel* L) { return QRect(L->pos(), L->sizeHint()); };
  for (const auto& [min, max] : {std::pair{0, 255}, std::pair{120, 130}, std::pair{60, 200}}) {
    SetSlider(f->Sliders[1], min);
    SetSlider(f->Sliders[2], max);
    QApplication::processEvents();
    const QRect lo = at(f->Label_Min), hi = at(f->Label_Max);
    EXPECT_FALSE(lo.intersects(hi)) << min << ".." << max;
    // "^Min" starts at the minimum's place, "Max^" ends at the maximum's.
    EXPECT_NEAR(lo.left(), min * w / 255.0, 1) << min;
    EXPECT_NEAR(hi.left() + hi.width(), max * w / 255.0, 1) << max;
    EXPECT_TRUE(f->HistogramBox1->rect().contains(hi)) << max;
  }
}

TEST_F(CorrectionsDialogTest, BrightnessApplyTwiceOkOneUndoEntryThatRestores) {
  GreyProject(40, 30, 100);
  TBitmap before;
  before.Assign(*CurOutput->Back_BMP());
  const int32_t undo0 = CurProject->Undo_Idx;
  TFormCorrections* f = Open(ck_ExposureContrast);
  SetSlider(f->Sliders[0], 60);
  EXPECT_EQ(f->ValueLabels[0]->text(), "60");
  // The preview shows the grey patch moved up; the working copy stays.
  const uint8_t shown = Px(f->Pipeline().Displayed(), 5, 5)[1];
  EXPECT_GT(shown, 100);
  EXPECT_EQ(Px(f->Pipeline().WorkingCopy(), 5, 5)[1], 100);
  QTest::mouseClick(f->btnApply, Qt::LeftButton);
  EXPECT_TRUE(f->BitBtn2->isEnabled());
  EXPECT_EQ(f->Sliders[0]->SliderPos(), 0);  // Apply resets the sliders
  EXPECT_EQ(Px(f->Pipeline().WorkingCopy(), 5, 5)[1], shown);
  SetSlider(f->Sliders[0], 60);
  QTest::mouseClick(f->btnApply, Qt::LeftButton);
  EXPECT_EQ(f->AddedActions(), 2);
  const uint8_t twice = Px(f->Pipeline().WorkingCopy(), 5, 5)[1];
  EXPECT_GT(twice, shown);
  // Cancel after Apply asks; No keeps it open.
  answer_ = mrNo;
  QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
  EXPECT_EQ(asked_.back(), "You have some changes pending: Are you sure you want to exit without applying?");
  EXPECT_TRUE(f->isVisible());
  QTest::mouseClick(f->BitBtn2, Qt::LeftButton);
  EXPECT_FALSE(f->isVisible());
  WaitForBackgroundSaves();
  EXPECT_EQ(CurProject->Undo_Idx, undo0 + 1);
  EXPECT_EQ(Px(*CurOutput->Back_BMP(), 5, 5)[1], twice);
  W->Undo2Click();
  WaitForBackgroundSaves();
  EXPECT_TRUE(Same(*CurOutput->Back_BMP(), before));
}

TEST_F(CorrectionsDialogTest, OkOnAPartlyTransparentLayerKeepsItsAlpha) {
  NewProject(60, 40);
  const int32_t n = AddLayer(5, 5, 30, 20);
  // Half of the layer transparent, a band half transparent: the user's own edits.
  TBitmap pic;
  Layer_GetBitmap(true, n, pic);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x) {
      const uint8_t a = x < 10 ? AlphaNotConst : x < 20 ? 128 : AlphaConst;
      pic.SetPixelColor(30 + x, y, RGB(a, a, a));
    }
  Layer_SetBitmap(n, pic, false);
  TBitmap alpha0;
  Layer_AlphaToMaskBitmap(alpha0, n, 0);
  TFormCorrections* f = Open(ck_Invert);
  QTest::mouseClick(f->btnApply, Qt::LeftButton);
  QTest::mouseClick(f->BitBtn2, Qt::LeftButton);
  WaitForBackgroundSaves();
  TBitmap alpha1, colour;
  Layer_AlphaToMaskBitmap(alpha1, n, 0);
  ASSERT_EQ(alpha1.Width(), alpha0.Width());
  for (int32_t y = 0; y < alpha0.Height(); ++y)
    EXPECT_EQ(std::memcmp(alpha0.ScanLine(y), alpha1.ScanLine(y), size_t(alpha0.Width())), 0) << y;
  Layer_GetBitmap24(colour, n);
  EXPECT_EQ(Px(colour, 25, 3)[2], 255 - GetRValue(PatternColor(125, 3)));
}

TEST_F(CorrectionsDialogTest, AverageAtFiftyIsTheMean) {
  GreyProject(30, 20, 100);
  TFormCorrections* f = Open(ck_Invert);
  f->ComboBox2->setCurrentIndex(1);  // "Average"
  EXPECT_TRUE(f->Edit1->isVisible());
  f->Edit1->setValue(50);
  QTest::mouseClick(f->btnApply, Qt::LeftButton);
  EXPECT_NEAR(Px(f->Pipeline().WorkingCopy(), 3, 3)[0], (100 + 155) / 2, 1);
}

TEST_F(CorrectionsDialogTest, ColourBalanceKeepsValuesPerRangeThroughTheRadioGroup) {
  GreyProject(30, 20, 100);
  TFormCorrections* f = Open(ck_RGB);
  EXPECT_TRUE(f->RadioGroup1->isVisibleTo(f));
  SetSlider(f->Sliders[0], 100);
  EXPECT_EQ(Px(f->Pipeline().Displayed(), 2, 2)[2], 150);
  f->RadioGroup1Buttons->button(0)->click();  // "Shadows"
  EXPECT_EQ(f->Sliders[0]->SliderPos(), 0);
  f->RadioGroup1Buttons->button(3)->click();  // "All"
  EXPECT_EQ(f->Sliders[0]->SliderPos(), 100);
  EXPECT_EQ(f->ValueLabels[0]->text(), "100");
}

TEST_F(CorrectionsDialogTest, ThisColorSetsReplaceColours) {
  NewProject(30, 20);
  CorrectionsDialog_Open(*W, ck_ReplaceColor);
  const TColor p = PatternColor(4, 4);
  CorrectionsDialog_SetColors(p, RGB(250, 20, 20));
  TFormCorrections* f = CorrectionsDialog_Instance();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Shape_SourceColor->Color(), p);
  SetSlider(f->Sliders[0], 30);
  EXPECT_NE(Px(f->Pipeline().Displayed(), 4, 4)[2], GetRValue(p));
  // "To Gray >" makes the destination the weighted grey of the source.
  f->Shape_SourceColor->SetColor(RGB(200, 100, 50));
  QTest::mouseClick(f->BitBtn3, Qt::LeftButton);
  EXPECT_EQ(f->Shape_DestColor->Color(), RGB(125, 125, 125));
  // Apply copies the destination into the source.
  QTest::mouseClick(f->btnApply, Qt::LeftButton);
  EXPECT_EQ(f->Shape_SourceColor->Color(), RGB(125, 125, 125));
}

TEST_F(CorrectionsDialogTest, LoadCurvesRefusesABadFileAndKeepsTheCurves) {
  GreyProject(30, 20, 100);
  TFormCorrections* f = Open(ck_Curves);
  EXPECT_TRUE(f->Panel_RgbCurves->isVisibleTo(f));
  EXPECT_FALSE(f->Panel_HistogramPreview->isVisibleTo(f));
  EXPECT_TRUE(f->Panel_SlidersOptions_Lum->isVisibleTo(f));
  f->RGBCurves1->AddPoint(TRGBCurves_doublePoint{128, 180}, true);
  f->RefreshPreview();
  const uint8_t curved = Px(f->Pipeline().Displayed(), 3, 3)[1];
  EXPECT_GT(curved, 100);
  const std::string good = root_ + "c.zlk", bad = root_ + "bad.zlk";
  WriteFileBytes(bad, std::string("not a curves file at all\x01\x02", 26));
  std::string shown;
  f->OnShowMessage = [&](const std::string& m) { shown = m; };
  std::string chosen = good;
  f->OnChooseCurvesFile = [&] { return chosen; };
  QTest::mouseClick(f->BitBtn4, Qt::LeftButton);  // save
  ASSERT_TRUE(std::filesystem::exists(good));
  chosen = bad;
  QTest::mouseClick(f->BitBtn8, Qt::LeftButton);  // load the bad file
  EXPECT_FALSE(shown.empty());
  EXPECT_EQ(Px(f->Pipeline().Displayed(), 3, 3)[1], curved);
  QTest::mouseClick(f->BitBtn9, Qt::LeftButton);  // reset: the identity again
  EXPECT_EQ(Px(f->Pipeline().Displayed(), 3, 3)[1], 100);
  chosen = good;
  QTest::mouseClick(f->BitBtn8, Qt::LeftButton);
  EXPECT_EQ(Px(f->Pipeline().Displayed(), 3, 3)[1], curved);
}

// Under xvfb-run the window is grabbed from the screen; offscreen the widget draws itself.
TEST_F(CorrectionsDialogTest, ScreenshotOnCurvesIsNotEmpty) {
  NewProject(200, 150);
  TFormCorrections* f = Open(ck_Curves);
  QTest::qWait(50);
  QImage shot = QGuiApplication::platformName() == "xcb"
                    ? QGuiApplication::primaryScreen()->grabWindow(f->winId()).toImage()
                    : f->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  if (const char* out = std::getenv("ZL_CORRECTIONS_SCREENSHOT")) shot.save(QString::fromLocal8Bit(out));
  // The preview area of the grab shows the displayed picture, which with the curves at their
  // identity is the unprocessed source.
  const TFilterPipeline& pl = f->Pipeline();
  const TBitmap& shown = pl.Displayed();
  const TBitmap& source = pl.Source(pl.Zoomed());
  ASSERT_EQ(shown.Width(), source.Width());
  const int32_t compared = ComparePreviewArea(shot, f, f->Image1, shown, [&](int32_t x, int32_t y, TColor c) {
    EXPECT_EQ(c, source.PixelColor(x, y) & 0xFFFFFF) << x << "," << y;
  });
  EXPECT_GT(compared, 500);
}

// Every list entry through the dialog: a preview pass without an error; moving the entry's first
// slider a third of its range reaches the engine and changes the preview, and only inside the
// processed rectangle. The entries that wait for another input get it first through their own
// controls: a channel chosen with the keyboard (then only that channel moves), colours picked off
// the preview, a point clicked into the zone curve.
TEST_F(CorrectionsDialogTest, WalkAllEntries) {
  NewProject(24, 16);
  TFormCorrections* f = Open(ck_GammaLevels);
  const auto pick = [&](QToolButton* button, QPoint p) {
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->isChecked());
    QTest::mouseMove(f->Image1, p);
    QTest::mouseClick(f->Image1, Qt::LeftButton, {}, p);
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  const auto chooseRed = [&](QComboBox* combo) {
    ASSERT_TRUE(combo->isVisibleTo(f));
    ASSERT_EQ(combo->currentText(), "Master");  // the channel in effect until another is chosen
    QTest::keyClick(combo, Qt::Key_Down);  // "Red"
    ASSERT_EQ(combo->currentText(), "Red");
  };
  std::set<int32_t> dead, supplied;
  for (int32_t i = 0; i < Corrections_ListCount; ++i) {
    SCOPED_TRACE(i);
    f->ComboBox1->setCurrentIndex(i);
    EXPECT_EQ(f->CorrectionKind(), Corrections_KindAt(i)) << i;
    EXPECT_TRUE(f->LastError().empty()) << i << ": " << f->LastError();
    const TCorrectionKindSpec* spec = Corrections_KindSpec(f->CorrectionKind());
    if (!spec || !spec->Sliders[0].Caption || !f->Sliders[0]->isVisibleTo(f)) continue;
    int32_t onlyByte = -1;  // the one byte of a pixel the slider may move (-1: any)
    switch (f->CorrectionKind()) {
      case ck_HistoLevels:
        chooseRed(f->ComboBox_HistoLevels);
        onlyByte = 2;
        break;
      case ck_GammaLevels:
        chooseRed(f->ComboBox_SlidersOption1);
        onlyByte = 2;
        break;
      case ck_WhiteBlackPoints: {
        const TColor old = f->shape_Black->Color();
        pick(f->button_picker_Black, QPoint(13, 9));
        ASSERT_NE(f->shape_Black->Color(), old);
        break;
      }
      case ck_ReplaceColor:
        pick(f->button_pickerSource, QPoint(11, 7));
        pick(f->button_pickerTarget, QPoint(3, 12));
        ASSERT_NE(f->Shape_SourceColor->Color(), f->Shape_DestColor->Color());
        break;
      case ck_Dynamizer_Discrete: {
        ASSERT_TRUE(f->RGBCurves1->isVisible());
        // A new point above the diagonal in the middle: the midtones lifted.
        QTest::mouseClick(f->RGBCurves1, Qt::LeftButton, {},
                          QPoint(f->RGBCurves1->width() / 2, f->RGBCurves1->height() / 4));
        QTest::qWait(20);
        break;
      }
      default: break;
    }
    if (onlyByte >= 0 || f->CorrectionKind() == ck_WhiteBlackPoints || f->CorrectionKind() == ck_ReplaceColor ||
        f->CorrectionKind() == ck_Dynamizer_Discrete)
      supplied.insert(i);
    f->RefreshPreview();
    EXPECT_TRUE(f->LastError().empty()) << i << ": " << f->LastError();
    TBitmap before;
    before.Assign(f->Pipeline().Displayed());
    TLSlider* s = f->Sliders[0];
    const int32_t step = std::max(1, (s->MaxValue() - s->MinValue()) / 3);
    SetSlider(s, s->SliderPos() + step <= s->MaxValue() ? s->SliderPos() + step : s->SliderPos() - step);
    f->RefreshPreview();
    EXPECT_EQ(f->Engine().Controls.S[0], s->SliderPos()) << i;
    const TBitmap& after = f->Pipeline().Displayed();
    const TRect r = f->Pipeline().LastRect();
    bool changed = false;
    for (int32_t y = 0; y < after.Height(); ++y)
      for (int32_t x = 0; x < after.Width(); ++x) {
        const bool inside = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
        for (int32_t ch = 0; ch < 3; ++ch) {
          const bool same = Px(after, x, y)[ch] == Px(before, x, y)[ch];
          if (inside && (onlyByte < 0 || ch == onlyByte))
            changed |= !same;
          else
            EXPECT_TRUE(same) << i << " " << x << "," << y << " byte " << ch;
        }
      }
    if (!changed) dead.insert(i);
  }
  EXPECT_EQ(supplied, (std::set<int32_t>{2, 3, 4, 14, 19}));
  EXPECT_TRUE(dead.empty()) << "entries whose first slider changes nothing: " << ::testing::PrintToString(dead);
}

// Picking the source colour from the preview: the magnifier follows the pointer while picking and
// the click takes the pixel under it.
TEST_F(CorrectionsDialogTest, PickingTheSourceColourShowsTheMagnifier) {
  NewProject(30, 20);
  TFormCorrections* f = Open(ck_ReplaceColor);
  QTest::mouseClick(f->button_pickerSource, Qt::LeftButton);
  ASSERT_TRUE(f->button_pickerSource->isChecked());
  const QPoint p(11, 7);
  const QImage shown = f->Image1->pixmap().toImage();
  ASSERT_TRUE(shown.rect().contains(p));
  QTest::mouseMove(f->Image1, p);
  QApplication::processEvents();
  ASSERT_TRUE(FormColorZoom);
  EXPECT_TRUE(FormColorZoom->isVisible());
  QTest::mouseClick(f->Image1, Qt::LeftButton, {}, p);
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(FormColorZoom);
  EXPECT_FALSE(f->button_pickerSource->isChecked());
  const QRgb c = shown.pixel(p);
  EXPECT_EQ(f->Shape_SourceColor->Color(), RGB(uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))));
}

namespace {

// Pixels of A and B inside R that differ by more than Tolerance in a channel.
int32_t Differing(const TBitmap& A, const TBitmap& B, const TRect& R, int32_t Tolerance = 0) {
  int32_t n = 0;
  for (int32_t y = R.Top; y < R.Bottom; ++y)
    for (int32_t x = R.Left; x < R.Right; ++x) {
      const uint8_t* a = static_cast<const uint8_t*>(A.ScanLine(y)) + 3 * x;
      const uint8_t* b = static_cast<const uint8_t*>(B.ScanLine(y)) + 3 * x;
      for (int32_t c = 0; c < 3; ++c) n += std::abs(int(a[c]) - int(b[c])) > Tolerance;
    }
  return n;
}

// The plain formula of the kinds that have one, on every channel of every pixel of R: the moved
// slider's value in S.
bool PlainFormula(TZarvoCorrectionKind Kind, const std::array<int32_t, 4>& S, TBitmap& B, const TRect& R) {
  std::function<void(uint8_t*)> f;
  const auto byte = [](double v) { return uint8_t(std::clamp(std::nearbyint(v), 0.0, 255.0)); };
  switch (Kind) {
    case ck_HistoLevels:  // "Master" levels: S2..S3 stretched to 0..255
      f = [&](uint8_t* p) {
        for (int c = 0; c < 3; ++c) p[c] = byte((p[c] - S[1]) * 255.0 / (S[2] - S[1]));
      };
      break;
    case ck_Invert: f = [](uint8_t* p) { for (int c = 0; c < 3; ++c) p[c] = 255 - p[c]; }; break;
    case ck_Grayscale: {
      const double n = S[0] + S[1] + S[2] + 1;
      f = [&, n](uint8_t* p) { p[0] = p[1] = p[2] = byte((p[2] * S[0] + p[1] * S[1] + p[0] * S[2]) / n); };
      break;
    }
    case ck_WB_Coefs:  // red, green, blue multipliers in percent
      f = [&](uint8_t* p) {
        p[2] = byte(p[2] * S[0] / 100.0), p[1] = byte(p[1] * S[1] / 100.0), p[0] = byte(p[0] * S[2] / 100.0);
      };
      break;
    default: return false;
  }
  ApplyToPixels(B, R, f);
  return true;
}

}  // namespace

// Every correction as a user meets it: its window opened by its menu command, every list left as
// it opens, one slider dragged with the mouse through the window (Gamma & Levels: "Min value", as
// the user does). The preview and the picture after Apply and Ok are the kind's step on the same
// pixels, computed apart from the dialog with the defaults the window shows; where the kind has a
// plain formula, that formula gives them too. A moved slider changes the picture.
TEST_F(CorrectionsDialogTest, EveryCorrectionFromItsMenuCommandDoesWhatItsWindowShows) {
  struct TRestore {
    TZarvo_DialogLaunchers saved = DialogLaunchers();
    ~TRestore() { DialogLaunchers() = saved; }
  } restore;
  DialogLaunchers().Corrections = [](TFormMain_Zarvo& M, int32_t Kind) { CorrectionsDialog_Open(M, Kind); };
  W->CommandTable_UpdateAvailability();
  const int32_t w = 48, h = 32;
  int32_t rows = 0;
  for (const TZarvo_CommandRow& row : CommandTable()) {
    if (row.Kind != TZarvo_CommandKind::Correction) continue;
    SCOPED_TRACE(row.Name);
    ++rows;
    NewProject(w, h);
    TBitmap original;
    original.Assign(*CurOutput->Back_BMP());
    QAction* item = W->findChild<QAction*>(QString::fromLatin1(row.Name));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled()) << item->toolTip().toStdString();
    Trigger(row.Name);
    TFormCorrections* f = CorrectionsDialog_Instance();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->isVisible());
    const auto kind = static_cast<TZarvoCorrectionKind>(row.Code);
    ASSERT_EQ(f->CorrectionKind(), kind);
    // The slider a user moves first: Gamma & Levels' "Min value", else the first one shown.
    int32_t moved = -1;
    for (int32_t i = 0; i < 4 && moved < 0; ++i)
      if (f->Panel_Slider[i]->isVisibleTo(f)) moved = i;
    if (kind == ck_HistoLevels) moved = 1;
    if (moved >= 0) {
      TLSlider* s = f->Sliders[moved];
      const int32_t step = std::max(1, (s->MaxValue() - s->MinValue()) / 6);
      const int32_t start = s->SliderPos();
      DragSliderThroughWindow(f, s, start + step <= s->MaxValue() ? start + step : start - step);
      ASSERT_NE(s->SliderPos(), start) << "the drag did not move the slider";
    }
    std::array<int32_t, 4> S{};
    for (int32_t i = 0; i < 4; ++i) S[static_cast<size_t>(i)] = f->Sliders[i]->SliderPos();
    EXPECT_TRUE(f->LastError().empty()) << f->LastError();

    // The same step computed apart, with the controls as the window shows them by default.
    const auto reference = [&](TBitmap& B, const TRect& R, double Z, bool Apply) {
      TCorrectionEngine e;
      e.SetKind(kind);
      e.Controls.S = S;
      e.Curves = f->Engine().Curves;
      e.Sample = f->Engine().Sample;
      e.Histogram = f->Engine().Histogram;
      e.LayerW = f->Engine().LayerW;
      e.LayerH = f->Engine().LayerH;
      e.Process(B, R, Z, false, Apply);
    };
    const TFilterPipeline& pl = f->Pipeline();
    const TRect r = pl.LastRect();
    ASSERT_GT(r.Width(), 0);
    TBitmap preview;
    preview.Assign(pl.Source(pl.Zoomed()));
    reference(preview, r, pl.Zoomed() ? pl.PreviewZoom() : 1.0, false);
    EXPECT_EQ(Differing(pl.Displayed(), preview, r), 0) << "preview";
    TBitmap applied;
    applied.Assign(original);
    const TRect whole{0, 0, w, h};
    reference(applied, whole, 1.0, true);
    // A slider moved changes the picture, unless the kind waits for colours or a curve point
    // (the zone size of the curve kinds shapes a curve that is still straight).
    if (moved >= 0 && kind != ck_WhiteBlackPoints && kind != ck_ReplaceColor && kind != ck_Dynamizer &&
        kind != ck_Dynamizer_Discrete)
      EXPECT_GT(Differing(pl.Displayed(), pl.Source(pl.Zoomed()), r), 0) << "the moved slider changed nothing";
    TBitmap plainPreview, plainApplied;
    plainPreview.Assign(pl.Source(pl.Zoomed()));
    plainApplied.Assign(original);
    const bool plain = PlainFormula(kind, S, plainPreview, r);
    if (plain) {
      PlainFormula(kind, S, plainApplied, whole);
      EXPECT_EQ(Differing(pl.Displayed(), plainPreview, r, 1), 0) << "preview against the formula";
      EXPECT_EQ(Differing(applied, plainApplied, whole, 1), 0) << "reference against the formula";
    }

    ClickInWindow(f, f->btnApply);
    ASSERT_TRUE(f->BitBtn2->isEnabled());
    ClickInWindow(f, f->BitBtn2);
    WaitForBackgroundSaves();
    EXPECT_FALSE(f->isVisible());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Differing(*CurOutput->Back_BMP(), applied, whole), 0) << "applied picture";
    if (plain)
      EXPECT_EQ(Differing(*CurOutput->Back_BMP(), plainApplied, whole, 1), 0) << "applied picture against the formula";
  }
  EXPECT_EQ(rows, 27);
}

// Every histogram a correction shows opens with its graph tall enough to read: its four value
// marks up the side (64, 128, 192, 255) a line of text apart, so none is left out or written over
// another. White Balance / Temperature's opened 76 pixels high with a graph of 25, "255" on "64".
TEST_F(CorrectionsDialogTest, EveryHistogramOpensWithRoomForItsMarks) {
  GreyProject(64, 48, 128);
  for (int32_t i = 0; i < Corrections_ListCount; ++i) {
    const TZarvoCorrectionKind kind = Corrections_KindAt(i);
    if (Corrections_List()[static_cast<size_t>(i)].Pic < 0 || !Corrections_KindSpec(kind)) continue;  // a heading
    SCOPED_TRACE(Corrections_ListItem(i));
    if (TFormCorrections* open = CorrectionsDialog_Instance()) {
      answer_ = mrYes;
      open->close();
      QApplication::processEvents();
    }
    TFormCorrections* f = Open(kind);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
    QApplication::processEvents();
    EXPECT_EQ(f->HistogramPreview->isVisible(), Corrections_KindSpec(kind)->HistogramPreview);
    const int line = f->fontMetrics().height();
    for (TRGBCurves* h : {f->HistogramPreview, f->HistogramBox1}) {
      if (!h->isVisible()) continue;
      SCOPED_TRACE(h == f->HistogramPreview ? "the histogram preview" : "the levels' histogram");
      // The graph as the control lays it out for its size now.
      EXPECT_EQ(h->Height(), h->height());
      const int graph = h->Height() - 2 * h->YGap();
      EXPECT_GE(graph, 4 * line) << "a graph of " << graph << " in a control of " << h->height();
      EXPECT_GE(h->width(), 200);
    }
  }
}

// Every entry of the list opens at its own defaults, whatever was set before: after another entry
// whose every control was changed and then cancelled, after "Reset" in the entry itself, and when
// chosen in the list after another's changes. The defaults are what a window made for the entry
// shows at its first opening; its sliders also stand where the kind puts them. Brightness/Contrast
// set to "Average" and cancelled made Curves with Light Zones open at "Average". In three parts,
// so they run side by side.
class CorrectionsDialogDefaultsTest : public CorrectionsDialogTest, public ::testing::WithParamInterface<int> {};

TEST_P(CorrectionsDialogDefaultsTest, EveryEntryOpensAtItsOwnDefaultsWhateverCameBefore) {
  NewProject(40, 30);
  using controlstates::ChangeEveryControl;
  using controlstates::States;
  const auto except = [](TFormCorrections* f) {
    return std::set<QWidget*>{f->ComboBox1, f->SpeedButton1, f->SpeedButton2};  // the entry and the view
  };
  // The entries of the dialog's own list.
  std::vector<TZarvoCorrectionKind> kinds;
  {
    TFormCorrections list;
    for (int32_t i = 0; i < list.ComboBox1->count(); ++i) {
      list.ComboBox1->setCurrentIndex(i);
      kinds.push_back(list.CorrectionKind());
    }
  }
  ASSERT_EQ(kinds.size(), 30u);
  // What a window made for an entry shows at its first opening.
  const auto defaults = [&](size_t Entry) {
    TFormCorrections fresh;
    fresh.launch(kinds[Entry]);
    std::vector<std::string> d = States(&fresh, except(&fresh));
    fresh.close();
    return d;
  };
  const auto check = [&](TFormCorrections* f, size_t entry, const std::vector<std::string>& want, const char* road) {
    SCOPED_TRACE(road);
    ASSERT_EQ(f->CorrectionKind(), kinds[entry]);
    const std::vector<std::string> now = States(f, except(f));
    ASSERT_EQ(now.size(), want.size());
    for (size_t c = 0; c < now.size(); ++c) EXPECT_EQ(now[c], want[c]);
    if (const TCorrectionKindSpec* spec = Corrections_KindSpec(kinds[entry]))
      for (size_t i = 0; i < 4; ++i)
        if (spec->Sliders[i].Caption) {
          EXPECT_EQ(f->Sliders[i]->SliderPos(), spec->Sliders[i].Default) << spec->Sliders[i].Caption;
          EXPECT_EQ(f->Sliders[i]->MinValue(), spec->Sliders[i].Min) << spec->Sliders[i].Caption;
          EXPECT_EQ(f->Sliders[i]->MaxValue(), spec->Sliders[i].Max) << spec->Sliders[i].Caption;
        }
  };
  for (size_t b = size_t(GetParam()); b < kinds.size(); b += 3) {
    const size_t a = (b + 1) % kinds.size();
    SCOPED_TRACE(Corrections_ListItem(int32_t(b)) + " after " + Corrections_ListItem(int32_t(a)));
    const std::vector<std::string> wantB = defaults(b), wantA = defaults(a);
    TFormCorrections* f = Open(kinds[a]);
    ChangeEveryControl(f, except(f));
    QTest::mouseClick(f->BitBtn1, Qt::LeftButton);  // Cancel
    ASSERT_FALSE(f->isVisible());
    f = Open(kinds[b]);
    check(f, b, wantB, "opened after another entry was changed and cancelled");
    ChangeEveryControl(f, except(f));
    QTest::mouseClick(f->BitBtn6, Qt::LeftButton);  // Reset
    check(f, b, wantB, "Reset");
    ChangeEveryControl(f, except(f));
    f->ComboBox1->setCurrentIndex(int(a));
    check(f, a, wantA, "chosen in the list after another entry was changed");
    QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, CorrectionsDialogDefaultsTest, ::testing::Range(0, 3));

// Applying methods that draw random numbers show at 1:1 the very pixels "Apply" makes, on a
// picture inside the box and on one of which the box shows a part: "Dissolve" after a pointwise
// correction, after one read over its whole area and after the invert, and every directional and
// radial method after the invert. Light Zones dissolved differed from Apply by 4 levels on average.
TEST_F(CorrectionsDialogTest, RandomApplyingMethodsPreviewAtActualSizeIsTheResult) {
  struct TCase {
    TZarvoCorrectionKind Kind;
    int32_t Slider0;  // -1: none
    int32_t Method;
  };
  std::vector<TCase> cases{{ck_ExposureContrast, 120, 2}, {ck_Fill_BackLight, 200, 2}};
  for (int32_t m = 2; m < 13; ++m) cases.push_back({ck_Invert, -1, m});
  for (const QSize size : {QSize(60, 40), QSize(700, 520)})
    for (const TCase& c : cases) {
      SCOPED_TRACE(Corrections_ListItem(Corrections_ListIndexOf(c.Kind)) + " method " + std::to_string(c.Method) +
                   " on " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
      NewProject(size.width(), size.height());
      TFormCorrections* f = Open(c.Kind);
      if (!f->SpeedButton1->isChecked()) QTest::mouseClick(f->SpeedButton1, Qt::LeftButton);
      f->ComboBox2->setCurrentIndex(c.Method);
      f->Edit1->setValue(40);
      if (c.Slider0 >= 0) SetSlider(f->Sliders[0], c.Slider0);
      f->RefreshPreview();
      ASSERT_TRUE(f->LastError().empty()) << f->LastError();
      ASSERT_NO_FATAL_FAILURE(ExpectActualSizePreviewIsApply(f, size.width() > 600));
      answer_ = mrYes;
      f->close();
    }
}
