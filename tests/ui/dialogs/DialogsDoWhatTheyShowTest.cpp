// Every correction, transformation and filter window as a user meets it: opened by its menu
// command on a small photo-like picture, (a) left as it opens, Apply and Ok; (b) each slider
// dragged in turn through the window, Apply and Ok; (c) every caption with its control. The
// preview is the promise: what Ok leaves in the picture is what the preview showed, and a window
// that shows only neutral values leaves the picture as it was.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "DialogsTestEnv.h"
#include "FormMain_CommandTable.h"
#include "FrmCorrections.h"
#include "FrmFilters.h"
#include "FrmTransformations.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "editor/filtering/FilterCatalogue.h"
#include "editor/filtering/FilterPipeline.h"
#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"
#include "imaging/core/ProgramRandom.h"
#include "ui/main/Slider.h"

namespace {

// The dialog a menu row opens, seen through what a user sees of it.
struct TOpenDialog {
  QWidget* Form = nullptr;
  QPushButton* Apply = nullptr;
  QPushButton* Ok = nullptr;
  std::function<const TBitmap&()> Preview;  // the picture the preview computed last
  std::function<void()> Refresh;            // one more preview pass with the controls as they are
};

// Channel differences above Tolerance between two pictures of one size (-1 when the sizes differ).
int64_t Differing(const TBitmap& A, const TBitmap& B, int32_t Tolerance) {
  if (A.Width() != B.Width() || A.Height() != B.Height()) return -1;
  int64_t n = 0;
  for (int32_t y = 0; y < A.Height(); ++y) {
    const auto* a = static_cast<const uint8_t*>(A.ScanLine(y));
    const auto* b = static_cast<const uint8_t*>(B.ScanLine(y));
    for (int32_t x = 0; x < 3 * A.Width(); ++x) n += std::abs(int(a[x]) - int(b[x])) > Tolerance;
  }
  return n;
}

std::string SizeText(const TBitmap& B) { return std::to_string(B.Width()) + "x" + std::to_string(B.Height()); }

class DialogsDoWhatTheyShowTest : public DialogsTestEnv {
protected:
  // A small photo-like picture: smooth ramps with a few edges, every channel used, a deep shadow
  // at the left and a bright sky at the top right (the tonal corrections act on those).
  static constexpr int32_t kW = 160, kH = 120;

  void SetUp() override {
    DialogsTestEnv::SetUp();
    WireProjectsShell();
    savedLaunchers_ = DialogLaunchers();
    savedGradient_ = CurrentGradient;
    CurrentGradient = &gradient_;
    DialogLaunchers().Corrections = [](TFormMain_Zarvo& M, int32_t K) { CorrectionsDialog_Open(M, K); };
    DialogLaunchers().Transformations = [](TFormMain_Zarvo& M, int32_t N) { TransformationsDialog_Open(M, N); };
    DialogLaunchers().Filters = [](TFormMain_Zarvo& M, int32_t Id) { FiltersDialog_Open(M, Id); };
    W->CommandTable_UpdateAvailability();
  }
  void TearDown() override {
    answer_ = mrYes;
    if (TFormCorrections* f = CorrectionsDialog_Instance()) f->close();
    if (TFormFilters* f = FiltersDialog_Instance()) f->close();
    if (TFormTransformations* f = TransformationsDialog_Instance()) f->close();
    DialogLaunchers() = savedLaunchers_;
    CurrentGradient = savedGradient_;
    DialogsTestEnv::TearDown();
  }

  void PhotoProject(int32_t w = kW, int32_t h = kH) {
    NewProject(w, h);
    TBitmap* bg = CurOutput->Back_BMP();
    for (int32_t y = 0; y < h; ++y) {
      auto* p = static_cast<uint8_t*>(bg->ScanLine(y));
      for (int32_t x = 0; x < w; ++x, p += 3) {
        const bool edge = ((x / 23) + (y / 17)) % 3 == 0;
        p[0] = uint8_t(40 + (150 * y) / h + (edge ? 30 : 0));
        p[1] = uint8_t(20 + (200 * x) / w);
        p[2] = uint8_t(edge ? 220 - (x + y) % 60 : 60 + (x * y) % 120);
        if (x < w / 4)
          for (int c = 0; c < 3; ++c) p[c] = uint8_t(p[c] / 6);
        else if (y < h / 4 && x > w / 2)
          for (int c = 0; c < 3; ++c) p[c] = uint8_t(255 - (255 - p[c]) / 8);
      }
    }
    InitialBitmap_Save(*bg, 0);
  }

  // The rows of one kind of menu command that a user can choose.
  static std::vector<const TZarvo_CommandRow*> Rows(TZarvo_CommandKind Kind) {
    std::vector<const TZarvo_CommandRow*> rows;
    for (const TZarvo_CommandRow& row : CommandTable()) {
      if (row.Kind != Kind || row.Needs) continue;
      if (Kind == TZarvo_CommandKind::Filter) {
        const TFilterCatalogueRow* cat = FilterCatalogue_Find(row.Code);
        if (!cat || !cat->Available()) continue;
      }
      rows.push_back(&row);
    }
    return rows;
  }

  // The menu command, chosen as a user chooses it; the window it opened.
  TOpenDialog OpenFromMenu(const TZarvo_CommandRow& Row) {
    QAction* item = W->findChild<QAction*>(QString::fromLatin1(Row.Name));
    EXPECT_NE(item, nullptr);
    if (!item) return {};
    EXPECT_TRUE(item->isEnabled()) << item->toolTip().toStdString();
    Trigger(Row.Name);
    TOpenDialog d;
    switch (Row.Kind) {
      case TZarvo_CommandKind::Correction: {
        TFormCorrections* f = CorrectionsDialog_Instance();
        if (!f) break;
        f->OnShowMessage = [this](const std::string& M) { asked_.push_back(M); };
        d = {f, f->btnApply, f->BitBtn2, [f]() -> const TBitmap& { return f->Pipeline().Displayed(); },
             [f] { f->RefreshPreview(); }};
        break;
      }
      case TZarvo_CommandKind::TransformDialog: {
        TFormTransformations* f = TransformationsDialog_Instance();
        if (!f) break;
        d = {f, f->btnApply, f->BitBtn2, [f]() -> const TBitmap& { return f->PreviewPicture(); },
             [f] { f->RefreshPreview(); }};
        break;
      }
      case TZarvo_CommandKind::Filter: {
        TFormFilters* f = FiltersDialog_Instance();
        if (!f) break;
        f->OnShowMessage = [this](const std::string& M) { asked_.push_back(M); };
        d = {f, f->btnApply, f->BitBtn2, [f]() -> const TBitmap& { return f->Pipeline().Displayed(); },
             [f] { f->RefreshPreview(); }};
        break;
      }
      default: break;
    }
    EXPECT_NE(d.Form, nullptr);
    if (d.Form) EXPECT_TRUE(d.Form->isVisible());
    return d;
  }

  // A filter whose preview says what it still needs (a texture of the palette) applies nothing;
  // its window is closed and the row left.
  bool Waiting(const TOpenDialog& D) {
    auto* f = dynamic_cast<TFormFilters*>(D.Form);
    if (!f || f->LastError().empty()) return false;
    answer_ = mrYes;
    f->close();
    return true;
  }

  // The sliders the window shows, top to bottom.
  static std::vector<TLSlider*> ShownSliders(QWidget* Form) {
    std::vector<TLSlider*> v;
    for (TLSlider* s : Form->findChildren<TLSlider*>())
      if (s->isVisibleTo(Form)) v.push_back(s);
    std::stable_sort(v.begin(), v.end(), [Form](TLSlider* a, TLSlider* b) {
      return a->mapTo(Form, QPoint(0, 0)).y() < b->mapTo(Form, QPoint(0, 0)).y();
    });
    return v;
  }

  // (c) A slider caption ("- Radius +", "Cooler <- Temperature -> Warmer") has its slider beside
  // it, and every slider shown can be reached: laid out with room for its thumb, enabled.
  static void CheckCaptionsHaveControls(QWidget* Form) {
    for (TLSlider* s : ShownSliders(Form)) {
      EXPECT_GE(s->height(), 10) << "a slider laid out " << s->height() << " pixels high under "
                                 << s->parentWidget()->objectName().toStdString();
      EXPECT_GE(s->width(), 40);
      EXPECT_TRUE(s->isEnabled());
    }
    for (QLabel* l : Form->findChildren<QLabel*>()) {
      if (!l->isVisibleTo(Form)) continue;
      const QString t = l->text().trimmed();
      const bool caption = (t.startsWith(QLatin1String("- ")) && t.endsWith(QLatin1Char('+'))) ||
                           t.contains(QLatin1String("<-")) || t.contains(QLatin1String("<<<"));
      if (!caption) continue;
      bool has = false;
      for (TLSlider* s : l->parentWidget()->findChildren<TLSlider*>(Qt::FindDirectChildrenOnly))
        has = has || (s->isVisibleTo(Form) && s->height() >= 10);
      EXPECT_TRUE(has) << "\"" << t.toStdString() << "\" has no slider that can be reached";
    }
  }

  // Apply, then Ok, clicked through the window; Result: the picture Ok left.
  void ApplyAndOk(const TOpenDialog& D, TBitmap& Result) {
    ClickInWindow(D.Form, D.Apply);
    EXPECT_TRUE(D.Ok->isEnabled()) << "Ok stays disabled after Apply";
    ClickInWindow(D.Form, D.Ok);
    WaitForBackgroundSaves();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(D.Form->isVisible()) << "Ok did not close the window";
    Result.Assign(*CurOutput->Back_BMP());
  }

  // The result against what the preview showed: the same pixels (within one level) where the
  // preview shows the whole picture at its size; the same picture, scaled, where it shows it fitted.
  static void ExpectSameAsPreview(const TBitmap& Result, const TBitmap& Preview) {
    if (Result.Width() == Preview.Width() && Result.Height() == Preview.Height()) {
      EXPECT_EQ(Differing(Result, Preview, 1), 0) << "the result differs from the preview";
      return;
    }
    ASSERT_GT(Preview.Width(), 0);
    const double zx = double(Preview.Width()) / Result.Width(), zy = double(Preview.Height()) / Result.Height();
    EXPECT_NEAR(zx, zy, 0.02) << "the result " << SizeText(Result) << " is not the preview's " << SizeText(Preview)
                              << " scaled";
    // Mean of the fitted preview's pixels against the result's pixel at the same place.
    int64_t sum = 0, n = 0;
    for (int32_t y = 1; y + 1 < Preview.Height(); y += 2)
      for (int32_t x = 1; x + 1 < Preview.Width(); x += 2) {
        const int32_t rx = std::min(Result.Width() - 1, int32_t(x / zx)), ry = std::min(Result.Height() - 1, int32_t(y / zy));
        const auto* p = static_cast<const uint8_t*>(Preview.ScanLine(y)) + 3 * x;
        const auto* r = static_cast<const uint8_t*>(Result.ScanLine(ry)) + 3 * rx;
        for (int c = 0; c < 3; ++c) sum += std::abs(int(p[c]) - int(r[c]));
        n += 3;
      }
    EXPECT_LT(double(sum) / std::max<int64_t>(n, 1), 12.0) << "the result is not the picture the fitted preview showed";
  }

  // (a) The window left as it opens: Apply, Ok. Neutral: the picture as it was; else the preview.
  void LeftAsItOpens(const TZarvo_CommandRow& Row, bool Neutral) {
    SCOPED_TRACE(std::string(Row.Name) + " left as it opens");
    PhotoProject();
    TBitmap original;
    original.Assign(*CurOutput->Back_BMP());
    const TOpenDialog d = OpenFromMenu(Row);
    if (!d.Form || Waiting(d)) return;
    CheckCaptionsHaveControls(d.Form);
    SetRandSeed(4242);
    d.Refresh();
    TBitmap preview;
    preview.Assign(d.Preview());
    SetRandSeed(4242);
    TBitmap result;
    ApplyAndOk(d, result);
    ExpectSameAsPreview(result, preview);
    if (Neutral) {
      EXPECT_EQ(SizeText(result), SizeText(original)) << "a window at neutral values changed the picture's size";
      EXPECT_EQ(Differing(result, original, 1), 0) << "a window at neutral values changed the picture";
    }
  }

  // (b) Each slider in turn dragged a third of its range through the window, the earlier ones
  // kept where they went: every move changes the preview (but where Still names the slider), and
  // Ok leaves what the preview showed.
  void EachSliderMoved(const TZarvo_CommandRow& Row, const std::set<int32_t>& Still = {}) {
    SCOPED_TRACE(std::string(Row.Name) + " with its sliders moved");
    PhotoProject();
    const TOpenDialog d = OpenFromMenu(Row);
    if (!d.Form || Waiting(d)) return;
    const std::vector<TLSlider*> sliders = ShownSliders(d.Form);
    int32_t i = 0;
    for (TLSlider* s : sliders) {
      SCOPED_TRACE("slider " + std::to_string(i + 1) + " of " + std::to_string(sliders.size()));
      if (s->height() < 10) {
        ++i;
        continue;  // (c) says so
      }
      TBitmap before;
      before.Assign(d.Preview());
      const int32_t start = s->SliderPos(), third = std::max(1, (s->MaxValue() - s->MinValue()) / 3);
      const int32_t target = start + third <= s->MaxValue() ? start + third : start - third;
      DragSliderThroughWindow(d.Form, s, target);
      EXPECT_NE(s->SliderPos(), start) << "the drag did not move the slider";
      if (!Still.count(i)) EXPECT_NE(Differing(d.Preview(), before, 0), 0) << "moving the slider changed nothing in the preview";
      ++i;
    }
    SetRandSeed(4242);
    d.Refresh();
    TBitmap preview;
    preview.Assign(d.Preview());
    SetRandSeed(4242);
    TBitmap result;
    ApplyAndOk(d, result);
    ExpectSameAsPreview(result, preview);
  }

  TZarvo_DialogLaunchers savedLaunchers_;
  TZarvoGradient gradient_;
  TZarvoGradient* savedGradient_ = nullptr;
};

}  // namespace

// Corrections at their opening values are neutral, but those whose values say otherwise.
TEST_F(DialogsDoWhatTheyShowTest, EveryCorrection) {
  // Grey weights 30/60/10, an inversion and a palette of the slider's colours change the picture
  // as they open.
  const std::set<int32_t> changing{ck_Grayscale, ck_Invert, ck_Palette};
  // The zone size and the RGB/Lum mix shape a curve that is still straight; the amounts of the
  // black, grey and white points and the tolerance of a colour replacement wait for colours
  // picked (the points open as black, grey and white, the two colours of a replacement alike).
  // Each is checked to act once that is set, in SlidersThatWaitActOnceWhatTheyWaitForIsSet.
  const std::map<int32_t, std::set<int32_t>> still{{ck_Dynamizer, {0}},          {ck_Dynamizer_Discrete, {0}},
                                                   {ck_Curves, {0}},             {ck_WhiteBlackPoints, {0, 1, 2}},
                                                   {ck_ReplaceColor, {0}}};
  int32_t n = 0;
  for (const TZarvo_CommandRow* row : Rows(TZarvo_CommandKind::Correction)) {
    LeftAsItOpens(*row, !changing.count(row->Code));
    const auto s = still.find(row->Code);
    EachSliderMoved(*row, s == still.end() ? std::set<int32_t>{} : s->second);
    ++n;
  }
  EXPECT_EQ(n, 27);
}

TEST_F(DialogsDoWhatTheyShowTest, EveryTransformation) {
  // Flips and the symmetric seamless tile have nothing to set: they change the picture.
  const std::set<int32_t> changing{0, 1, 11};
  // A drop shadow on the background is the back colour darkened by less the more transparent it
  // is: on the drawing colour black (the back colour it opens with) it shows the same at any
  // transparence. The window says so, and the transparence is checked to act on a lighter back
  // colour in SlidersThatWaitActOnceWhatTheyWaitForIsSet.
  const std::map<int32_t, std::set<int32_t>> still{{9, {3}}};
  int32_t n = 0;
  for (const TZarvo_CommandRow* row : Rows(TZarvo_CommandKind::TransformDialog)) {
    LeftAsItOpens(*row, !changing.count(row->Code));
    const auto s = still.find(row->Code);
    EachSliderMoved(*row, s == still.end() ? std::set<int32_t>{} : s->second);
    ++n;
  }
  EXPECT_EQ(n, 14);
}

// The filters in four parts, so the walk's parts run side by side.
class DialogsDoWhatTheyShowFiltersTest : public DialogsDoWhatTheyShowTest, public ::testing::WithParamInterface<int> {};

TEST_P(DialogsDoWhatTheyShowFiltersTest, EveryFilter) {
  // Sliders that wait for one the walk moves after them: the radius of the split light for the
  // lower end of its range, the size and threshold of dust removal for the amount (each is
  // checked to act once that is set, in SlidersThatWaitActOnceWhatTheyWaitForIsSet).
  const std::map<int32_t, std::set<int32_t>> still{{11001, {3}}, {10008, {0, 1}}};
  const std::vector<const TZarvo_CommandRow*> rows = Rows(TZarvo_CommandKind::Filter);
  ASSERT_GT(rows.size(), 60u);
  for (size_t i = static_cast<size_t>(GetParam()); i < rows.size(); i += 4) {
    const TZarvo_CommandRow& row = *rows[i];
    LeftAsItOpens(row, false);
    const auto s = still.find(row.Code);
    EachSliderMoved(row, s == still.end() ? std::set<int32_t>{} : s->second);
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, DialogsDoWhatTheyShowFiltersTest, ::testing::Range(0, 4));

// The count of applies and the question on Cancel belong to one opening of the corrections
// window: applied and confirmed, then opened afresh and cancelled, it asks nothing, changes
// nothing and shows no count of the earlier opening.
TEST_F(DialogsDoWhatTheyShowTest, CorrectionsReopenedAfterOkCountOnlyThisOpening) {
  PhotoProject();
  const TZarvo_CommandRow* brightness = nullptr;
  for (const TZarvo_CommandRow* row : Rows(TZarvo_CommandKind::Correction))
    if (row->Code == ck_ExposureContrast) brightness = row;
  ASSERT_NE(brightness, nullptr);
  TOpenDialog d = OpenFromMenu(*brightness);
  ASSERT_NE(d.Form, nullptr);
  auto* f = static_cast<TFormCorrections*>(d.Form);
  DragSliderThroughWindow(f, f->Sliders[0], 60);
  ClickInWindow(f, f->btnApply);
  ClickInWindow(f, f->btnApply);
  EXPECT_TRUE(f->Label15->isVisible());
  EXPECT_EQ(f->Label15->text().toStdString(), "Applied: 2");
  TBitmap original;
  ApplyAndOk(d, original);  // a third Apply, then Ok
  asked_.clear();

  d = OpenFromMenu(*brightness);
  ASSERT_NE(d.Form, nullptr);
  f = static_cast<TFormCorrections*>(d.Form);
  EXPECT_FALSE(f->Label15->isVisible() && f->Label15->text() != QStringLiteral("Applied: 0"))
      << f->Label15->text().toStdString();
  EXPECT_FALSE(f->BitBtn2->isEnabled());
  ClickInWindow(f, f->BitBtn1);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(asked_.empty()) << asked_.front();
  EXPECT_FALSE(f->isVisible()) << "Cancel did not close the window";
  EXPECT_EQ(Differing(*CurOutput->Back_BMP(), original, 0), 0);

  // The filters window likewise.
  const TZarvo_CommandRow* blur = nullptr;
  for (const TZarvo_CommandRow* row : Rows(TZarvo_CommandKind::Filter))
    if (row->Code == 10006) blur = row;
  ASSERT_NE(blur, nullptr);
  d = OpenFromMenu(*blur);
  ASSERT_NE(d.Form, nullptr);
  DragSliderThroughWindow(d.Form, static_cast<TFormFilters*>(d.Form)->Sliders[0], 5);
  ApplyAndOk(d, original);
  asked_.clear();
  d = OpenFromMenu(*blur);
  ASSERT_NE(d.Form, nullptr);
  ClickInWindow(d.Form, static_cast<TFormFilters*>(d.Form)->BitBtn1);
  EXPECT_TRUE(asked_.empty()) << asked_.front();
  EXPECT_FALSE(d.Form->isVisible());
  EXPECT_EQ(Differing(*CurOutput->Back_BMP(), original, 0), 0);
}

// A picture larger than the preview: the preview at actual size shows the part around the
// middle, and that part of the result after Ok is what it showed. Mosaic at its largest block: its
// grid lies where the whole picture's does, not at the corner of the part shown.
TEST_F(DialogsDoWhatTheyShowTest, MosaicPreviewOfAPartIsThatPartOfTheResult) {
  const TZarvo_CommandRow* mosaic = nullptr;
  for (const TZarvo_CommandRow* row : Rows(TZarvo_CommandKind::Filter))
    if (row->Code == 13009) mosaic = row;
  ASSERT_NE(mosaic, nullptr);
  PhotoProject(480, 520);
  const TOpenDialog d = OpenFromMenu(*mosaic);
  ASSERT_NE(d.Form, nullptr);
  auto* f = static_cast<TFormFilters*>(d.Form);
  ASSERT_FALSE(f->Pipeline().Zoomed());
  const std::vector<TLSlider*> sliders = ShownSliders(f);
  ASSERT_EQ(sliders.size(), 1u);
  DragSliderThroughWindow(f, sliders[0], sliders[0]->MaxValue());
  ASSERT_GT(sliders[0]->SliderPos(), 40);
  f->RefreshPreview();
  const TRect r = f->Pipeline().LastRect();
  ASSERT_GT(r.Left, 0) << "the preview shows the whole picture";
  ASSERT_GT(r.Top, 0);
  TBitmap preview;
  preview.Assign(f->Pipeline().Displayed());
  TBitmap result;
  ApplyAndOk(d, result);
  ASSERT_EQ(SizeText(result), SizeText(preview));
  int64_t differ = 0;
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    const auto* a = static_cast<const uint8_t*>(result.ScanLine(y));
    const auto* b = static_cast<const uint8_t*>(preview.ScanLine(y));
    for (int32_t x = 3 * r.Left; x < 3 * r.Right; ++x) differ += a[x] != b[x];
  }
  EXPECT_EQ(differ, 0) << "the part the preview showed differs from the result there";
}

// The sliders the walks above let stand still wait for something else the window shows: an
// amount above 0, a curve bent, a colour picked, a back colour a shadow can darken. Each is set
// here as a user sets it, in the window; setting it changes the preview, and then the slider
// changes it too, and Ok leaves what the preview showed.
TEST_F(DialogsDoWhatTheyShowTest, SlidersThatWaitActOnceWhatTheyWaitForIsSet) {
  using TNeed = std::function<void(const TOpenDialog&)>;
  // Another slider of the window dragged a third of its range.
  const auto slider = [](int32_t Index) -> TNeed {
    return [Index](const TOpenDialog& D) {
      const std::vector<TLSlider*> sliders = ShownSliders(D.Form);
      ASSERT_LT(size_t(Index), sliders.size());
      TLSlider* s = sliders[size_t(Index)];
      const int32_t third = std::max(1, (s->MaxValue() - s->MinValue()) / 3);
      const int32_t start = s->SliderPos();
      DragSliderThroughWindow(D.Form, s, start + third <= s->MaxValue() ? start + third : start - third);
    };
  };
  // A click at P of Control, through the window; the refreshes it asks for are let run.
  const auto clickAt = [](QWidget* Form, QWidget* Control, QPoint P) {
    QWindow* w = Form->window()->windowHandle();
    const QPoint at = Control->mapTo(Form->window(), P);
    QTest::mouseMove(w, at);
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
    QTest::qWait(20);
    QApplication::processEvents();
  };
  // A new point below the middle of the curve: the midtones darkened (a lift pushes the RGB/Lum
  // mix to its Lum end on its own).
  const TNeed bendCurve = [clickAt](const TOpenDialog& D) {
    auto* f = static_cast<TFormCorrections*>(D.Form);
    ASSERT_TRUE(f->RGBCurves1->isVisible());
    clickAt(f, f->RGBCurves1, QPoint(f->RGBCurves1->width() / 2, 3 * f->RGBCurves1->height() / 4));
  };
  // A colour picked from the preview at the place Fx, Fy (parts of its width and height).
  const auto pick = [clickAt](QToolButton* TFormCorrections::*Button, double Fx, double Fy) -> TNeed {
    return [=](const TOpenDialog& D) {
      auto* f = static_cast<TFormCorrections*>(D.Form);
      ClickInWindow(f, f->*Button);
      ASSERT_TRUE((f->*Button)->isChecked());
      const QSize shown = f->Image1->pixmap().size();
      clickAt(f, f->Image1, QPoint(int(Fx * shown.width()), int(Fy * shown.height())));
    };
  };
  // A back colour other than the drawing colour black, chosen in the colour box; while it is
  // black the window says why the shadow cannot show.
  const TNeed lightBack = [](const TOpenDialog& D) {
    auto* f = static_cast<TFormTransformations*>(D.Form);
    ASSERT_TRUE(f->Shape_Color->isVisible());
    EXPECT_EQ(f->Shape_Color->Color(), TColor(0));
    ASSERT_NE(f->Label_ShadowHint, nullptr);
    EXPECT_TRUE(f->Label_ShadowHint->isVisible());
    EXPECT_TRUE(f->Label_ShadowHint->text().contains(QLatin1String("black"))) << f->Label_ShadowHint->text().toStdString();
    f->Shape_Color->SetColor(RGB(240, 240, 240));
    QApplication::processEvents();
    EXPECT_FALSE(f->Label_ShadowHint->isVisible());
  };
  struct TCase {
    TZarvo_CommandKind Kind;
    int32_t Code;
    std::vector<TNeed> Needs;     // set in turn, each changing the preview
    std::vector<int32_t> Sliders; // then moved in turn, each changing the preview
  };
  using K = TZarvo_CommandKind;
  const std::vector<TCase> cases{
      // Dust removal: its filter size and threshold once the amount is above 0.
      {K::Filter, 10008, {slider(2)}, {0, 1}},
      // Split light: the radius softens the edge of the light tones' range, which has one once
      // the range's lower end is above 0 (and an amount above 0 lights anything).
      {K::Filter, 11001, {slider(0), slider(4)}, {3}},
      // The curve corrections: zone size, light zones and the RGB/Lum mix shape a curve once it bends.
      {K::Correction, ck_Dynamizer, {bendCurve}, {0}},
      {K::Correction, ck_Dynamizer_Discrete, {bendCurve}, {0}},
      {K::Correction, ck_Curves, {bendCurve}, {0}},
      // The points' amounts once the points are picked off black, grey and white: in the deep
      // shadow, the middle and the bright sky.
      {K::Correction,
       ck_WhiteBlackPoints,
       {pick(&TFormCorrections::button_picker_Black, 0.1, 0.5), pick(&TFormCorrections::button_picker_Gray, 0.6, 0.6),
        pick(&TFormCorrections::button_picker_White, 0.8, 0.1)},
       {0, 1, 2}},
      // The tolerance of a colour replacement once the source colour differs from the new one.
      {K::Correction, ck_ReplaceColor, {pick(&TFormCorrections::button_pickerSource, 0.6, 0.6)}, {0}},
      // A drop shadow's transparence once it is offset (both ways, so the back colour shows in a
      // corner) and the back colour it darkens is not black.
      {K::TransformDialog, 9, {slider(0), slider(1), lightBack}, {3}},
  };
  for (const TCase& c : cases) {
    const TZarvo_CommandRow* row = nullptr;
    for (const TZarvo_CommandRow* r : Rows(c.Kind))
      if (r->Code == c.Code) row = r;
    ASSERT_NE(row, nullptr) << c.Code;
    SCOPED_TRACE(row->Name);
    PhotoProject();
    const TOpenDialog d = OpenFromMenu(*row);
    ASSERT_NE(d.Form, nullptr);
    for (const TNeed& need : c.Needs) {
      TBitmap before;
      before.Assign(d.Preview());
      need(d);
      EXPECT_NE(Differing(d.Preview(), before, 0), 0) << "setting what a slider waits for changed nothing";
    }
    const std::vector<TLSlider*> sliders = ShownSliders(d.Form);
    for (int32_t i : c.Sliders) {
      SCOPED_TRACE("slider " + std::to_string(i + 1) + " of " + std::to_string(sliders.size()));
      ASSERT_LT(size_t(i), sliders.size());
      TLSlider* s = sliders[size_t(i)];
      TBitmap before;
      before.Assign(d.Preview());
      const int32_t start = s->SliderPos(), third = std::max(1, (s->MaxValue() - s->MinValue()) / 3);
      DragSliderThroughWindow(d.Form, s, start + third <= s->MaxValue() ? start + third : start - third);
      EXPECT_NE(s->SliderPos(), start) << "the drag did not move the slider";
      EXPECT_NE(Differing(d.Preview(), before, 0), 0) << "the slider changed nothing with what it waits for set";
    }
    SetRandSeed(4242);
    d.Refresh();
    TBitmap preview;
    preview.Assign(d.Preview());
    SetRandSeed(4242);
    TBitmap result;
    ApplyAndOk(d, result);
    ExpectSameAsPreview(result, preview);
  }
}

// The transformations window on a picture larger than its preview: at actual size the preview
// shows a part, which the user may drag towards the middle; that part of the result after Ok is
// what it showed, for every transformation as it opens and with its first slider moved. In three
// parts, so they run side by side.
class DialogsDoWhatTheyShowTransformationPartsTest : public DialogsDoWhatTheyShowTest,
                                                    public ::testing::WithParamInterface<int> {};

TEST_P(DialogsDoWhatTheyShowTransformationPartsTest, PreviewOfAPartIsThatPartOfTheResult) {
  const std::vector<const TZarvo_CommandRow*> rows = Rows(TZarvo_CommandKind::TransformDialog);
  ASSERT_EQ(rows.size(), 14u);
  for (size_t i = static_cast<size_t>(GetParam()); i < rows.size(); i += 3)
    for (const bool moved : {false, true}) {
      const TZarvo_CommandRow* row = rows[i];
      SCOPED_TRACE(std::string(row->Name) + (moved ? " with its first slider moved" : " as it opens"));
      PhotoProject(480, 520);
      const TOpenDialog d = OpenFromMenu(*row);
      ASSERT_NE(d.Form, nullptr);
      auto* f = static_cast<TFormTransformations*>(d.Form);
      ASSERT_TRUE(f->SpeedButton1->isChecked()) << "the preview does not open at actual size";
      const std::vector<TLSlider*> sliders = ShownSliders(f);
      if (moved && sliders.empty()) {
        f->close();
        continue;
      }
      // The picture dragged up and left in the box, as a user pans it.
      QWindow* w = f->window()->windowHandle();
      const QPoint from = f->ScrollBox1->mapTo(f->window(), QPoint(f->ScrollBox1->width() - 20, f->ScrollBox1->height() - 20));
      QTest::mousePress(w, Qt::LeftButton, {}, from);
      QTest::mouseMove(w, from - QPoint(40, 60));
      QTest::mouseRelease(w, Qt::LeftButton, {}, from - QPoint(40, 60));
      QApplication::processEvents();
      if (moved) {
        TLSlider* s = sliders[0];
        const int32_t start = s->SliderPos(), tenth = std::max(1, (s->MaxValue() - s->MinValue()) / 10);
        DragSliderThroughWindow(f, s, start + tenth <= s->MaxValue() ? start + tenth : start - tenth);
        ASSERT_NE(s->SliderPos(), start);
      }
      const QImage shown = f->Image1->pixmap().toImage();
      const QRect part = f->Image1->visibleRegion().boundingRect();
      TBitmap result;
      ApplyAndOk(d, result);
      if (shown.size() != QSize(result.Width(), result.Height())) continue;  // fitted: EveryTransformation's check
      ASSERT_FALSE(part.isEmpty());
      if (shown.width() > f->ScrollBox1->width() && shown.height() > f->ScrollBox1->height())
        EXPECT_TRUE(part.left() > 0 && part.top() > 0) << "the drag did not pan the preview";
      int64_t differ = 0;
      for (int32_t y = part.top(); y <= part.bottom(); ++y)
        for (int32_t x = part.left(); x <= part.right(); ++x) {
          const QRgb c = shown.pixel(x, y);
          differ += RGB(uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))) != (result.PixelColor(x, y) & 0xFFFFFF);
        }
      EXPECT_EQ(differ, 0) << "the part the preview showed differs from the result there";
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, DialogsDoWhatTheyShowTransformationPartsTest, ::testing::Range(0, 3));
