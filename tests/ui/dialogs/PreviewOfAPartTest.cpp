// A picture larger than the preview box: the filters, corrections and light studio windows show it
// at actual size and their preview shows the part in the box. That part is the promise: after
// Apply (and Ok) the same part of the picture holds exactly what the preview showed, for every
// filter and every correction, left as they open and with their sliders moved. Neighbourhoods
// reaching past the part, statistics of the whole area, geometry measured from the area and random
// numbers drawn over it all count.
#include <QComboBox>
#include <QToolButton>
#include <cstdio>
#include <tuple>

#include "DialogsDoWhatTheyShow.h"
#include "FrmLightStudio.h"

namespace {

class PreviewOfAPartTest : public DialogsDoWhatTheyShowTest {
protected:
  // Wider than every preview box (380 x 420 filters, 400 x 400 corrections, 360 x 330 light), the
  // part shown leaves columns out on one side or both; low, so the whole-area passes stay cheap
  // under the sanitizers (the pipeline's own test grows the part in both directions).
  static constexpr int32_t kBigW = 440, kBigH = 240;

  void SetUp() override {
    DialogsDoWhatTheyShowTest::SetUp();
    DialogLaunchers().LightStudio = [](TFormMain_Zarvo& M, int32_t E) { LightStudio_Open(M, E); };
    W->CommandTable_UpdateAvailability();
  }
  void TearDown() override {
    if (TFormFilters_LightStudio* f = LightStudio_Instance()) f->close();
    DialogsDoWhatTheyShowTest::TearDown();
  }

  static TFilterPipeline* PipelineOf(QWidget* Form) {
    if (auto* f = dynamic_cast<TFormFilters*>(Form)) return &f->Pipeline();
    if (auto* f = dynamic_cast<TFormCorrections*>(Form)) return &f->Pipeline();
    if (auto* f = dynamic_cast<TFormFilters_LightStudio*>(Form)) return &f->Pipeline();
    return nullptr;
  }

  // Channel values of Part that differ between A and B.
  static int64_t DifferingIn(const TBitmap& A, const TBitmap& B, const TRect& Part) {
    if (A.Width() != B.Width() || A.Height() != B.Height()) return -1;
    int64_t n = 0;
    for (int32_t y = Part.Top; y < Part.Bottom; ++y) {
      const auto* a = static_cast<const uint8_t*>(A.ScanLine(y));
      const auto* b = static_cast<const uint8_t*>(B.ScanLine(y));
      for (int32_t x = 3 * Part.Left; x < 3 * Part.Right; ++x) n += a[x] != b[x];
    }
    return n;
  }

  // One preview pass, then Apply clicked, the program's random numbers seeded alike before each:
  // the part the preview showed against the same part of the working copy Apply made.
  static void PreviewThenApply(const TOpenDialog& D, TFilterPipeline& P, const char* What) {
    SCOPED_TRACE(What);
    SetRandSeed(4242);
    D.Refresh();
    const TRect part = P.LastRect();
    ASSERT_GT(part.Height(), 0);
    ASSERT_LT(part.Width(), kBigW) << "the preview does not show a part";
    TBitmap preview;
    preview.Assign(D.Preview());
    SetRandSeed(4242);
    ClickInWindow(D.Form, D.Apply);
    EXPECT_EQ(DifferingIn(P.WorkingCopy(), preview, part), 0) << "the part the preview showed differs from the result";
  }

  // The window as it opens, then with each shown slider dragged a tenth of its range (sizes and
  // radii grow the work with their square): each time the part shown is that part of the result;
  // Ok keeps what Apply made.
  void Walk(const TOpenDialog& D) {
    if (!D.Form || Waiting(D)) return;
    TFilterPipeline* p = PipelineOf(D.Form);
    ASSERT_NE(p, nullptr);
    ASSERT_FALSE(p->Zoomed()) << "a picture larger than the box opens fitted";
    PreviewThenApply(D, *p, "as it opens");
    for (TLSlider* s : ShownSliders(D.Form)) {
      if (s->height() < 10) continue;
      const int32_t start = s->SliderPos(), step = std::max(1, (s->MaxValue() - s->MinValue()) / 10);
      DragSliderThroughWindow(D.Form, s, start + step <= s->MaxValue() ? start + step : start - step);
    }
    PreviewThenApply(D, *p, "with its sliders moved");
    TBitmap applied;
    applied.Assign(p->WorkingCopy());
    ClickInWindow(D.Form, D.Ok);
    WaitForBackgroundSaves();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Differing(*CurOutput->Back_BMP(), applied, 0), 0) << "Ok left another picture than Apply made";
  }

  void WalkRow(const TZarvo_CommandRow& Row) {
    SCOPED_TRACE(Row.Name);
    PhotoProject(kBigW, kBigH);
    Walk(OpenFromMenu(Row));
  }

  static QToolButton* ZoomButton(QWidget* Form, const char* Text) {
    for (QToolButton* b : Form->findChildren<QToolButton*>())
      if (b->text() == QLatin1String(Text) && b->isVisibleTo(Form)) return b;
    return nullptr;
  }

  // Mean channel difference over R of two pictures of one size.
  static double MeanDifference(const TBitmap& A, const TBitmap& B, const TRect& R) {
    int64_t sum = 0, n = 0;
    for (int32_t y = R.Top; y < R.Bottom; ++y) {
      const auto* a = static_cast<const uint8_t*>(A.ScanLine(y));
      const auto* b = static_cast<const uint8_t*>(B.ScanLine(y));
      for (int32_t x = 3 * R.Left; x < 3 * R.Right; ++x, ++n) sum += std::abs(int(a[x]) - int(b[x]));
    }
    return n ? double(sum) / double(n) : 0;
  }

  // The window switched to "Fit", its sliders moved a tenth: the fitted preview against Apply's
  // result scaled down as the fitted picture is made (the dialog's own fitted copy after Apply).
  // Worst: the largest mean difference met.
  void WalkFitted(const TOpenDialog& D, double& Worst) {
    if (!D.Form || Waiting(D)) return;
    TFilterPipeline* p = PipelineOf(D.Form);
    ASSERT_NE(p, nullptr);
    QToolButton* fit = ZoomButton(D.Form, "Fit");
    QToolButton* actual = ZoomButton(D.Form, "1:1");
    ASSERT_TRUE(fit && actual);
    ClickInWindow(D.Form, fit);
    ASSERT_TRUE(p->Zoomed());
    for (TLSlider* s : ShownSliders(D.Form)) {
      if (s->height() < 10) continue;
      const int32_t start = s->SliderPos(), step = std::max(1, (s->MaxValue() - s->MinValue()) / 10);
      DragSliderThroughWindow(D.Form, s, start + step <= s->MaxValue() ? start + step : start - step);
    }
    SetRandSeed(4242);
    D.Refresh();
    const TRect part = p->LastRect();
    ASSERT_GT(part.Width(), 0);
    TBitmap preview;
    preview.Assign(D.Preview());
    SetRandSeed(4242);
    ClickInWindow(D.Form, D.Apply);
    const TBitmap& scaled = p->Source(true);
    ASSERT_EQ(SizeText(scaled), SizeText(preview));
    const double mean = MeanDifference(preview, scaled, part);
    Worst = std::max(Worst, mean);
    // The small picture worked with its sizes scaled is not the large result scaled: a length,
    // shift or grid drawn at full size on it is far off (a mean of 5 to 50 levels), a window
    // rounded to whole small pixels or a threshold's edge a few levels.
    EXPECT_LT(mean, kFittedTolerance) << "at zoom " << p->PreviewZoom() << " the fitted preview is not the result";
    ClickInWindow(D.Form, actual);
    answer_ = mrYes;
    D.Form->close();
  }

  // Only the rounding of the scaling itself.
  static constexpr double kFittedTolerance = 0.5;
};

class PreviewOfAPartFiltersTest : public PreviewOfAPartTest, public ::testing::WithParamInterface<int> {};
class PreviewOfAPartCorrectionsTest : public PreviewOfAPartTest, public ::testing::WithParamInterface<int> {};

constexpr int kFilterParts = 8, kCorrectionParts = 2;

}  // namespace

// Every filter of the Filters menu, in parts that run side by side.
TEST_P(PreviewOfAPartFiltersTest, EveryFilter) {
  const std::vector<const TZarvo_CommandRow*> rows = Rows(TZarvo_CommandKind::Filter);
  ASSERT_GT(rows.size(), 60u);
  for (size_t i = static_cast<size_t>(GetParam()); i < rows.size(); i += kFilterParts) WalkRow(*rows[i]);
}

INSTANTIATE_TEST_SUITE_P(Parts, PreviewOfAPartFiltersTest, ::testing::Range(0, kFilterParts));

TEST_P(PreviewOfAPartCorrectionsTest, EveryCorrection) {
  const std::vector<const TZarvo_CommandRow*> rows = Rows(TZarvo_CommandKind::Correction);
  ASSERT_EQ(rows.size(), 27u);
  for (size_t i = static_cast<size_t>(GetParam()); i < rows.size(); i += kCorrectionParts) WalkRow(*rows[i]);
}

INSTANTIATE_TEST_SUITE_P(Parts, PreviewOfAPartCorrectionsTest, ::testing::Range(0, kCorrectionParts));

// Every filter and correction at "Fit" on pictures of three sizes (three fitted zooms): the fitted
// preview is the result scaled down.
class PreviewFittedTest : public PreviewOfAPartTest,
                          public ::testing::WithParamInterface<std::tuple<TZarvo_CommandKind, int>> {};

constexpr int kFittedParts = 6;

TEST_P(PreviewFittedTest, ThePreviewIsTheResultScaled) {
  const std::vector<const TZarvo_CommandRow*> rows = Rows(std::get<0>(GetParam()));
  ASSERT_GT(rows.size(), 20u);
  for (size_t i = static_cast<size_t>(std::get<1>(GetParam())); i < rows.size(); i += kFittedParts) {
    SCOPED_TRACE(rows[i]->Name);
    double worst = 0;
    for (const auto& [w, h] : {std::pair{440, 240}, std::pair{560, 300}, std::pair{760, 380}}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
      PhotoProject(w, h);
      WalkFitted(OpenFromMenu(*rows[i]), worst);
    }
    std::printf("fitted %-28s worst mean %.2f\n", rows[i]->Name, worst);
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, PreviewFittedTest,
                         ::testing::Combine(::testing::Values(TZarvo_CommandKind::Filter, TZarvo_CommandKind::Correction),
                                            ::testing::Range(0, kFittedParts)));

// The light studio's four lights, each chosen in the window opened by "Light Studio..".
TEST_F(PreviewOfAPartTest, EveryLightOfTheLightStudio) {
  for (int32_t effect = 0; effect < 4; ++effect) {
    SCOPED_TRACE("light " + std::to_string(effect));
    PhotoProject(kBigW, kBigH);
    Trigger("MenuStudioLuci1");
    TFormFilters_LightStudio* f = LightStudio_Instance();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->isVisible());
    f->ComboBox_SelectLightEffect->setCurrentIndex(effect);
    QApplication::processEvents();
    Walk({f, f->btnApply, f->BitBtn2, [f]() -> const TBitmap& { return f->Pipeline().Displayed(); },
          [f] { f->RefreshPreview(); }});
  }
}
