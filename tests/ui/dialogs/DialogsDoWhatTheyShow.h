// The fixture of the dialog walks: a photo-like picture, the menu rows of each kind of command,
// the dialog a row opens seen through what a user sees of it, and the checks of its result.
#pragma once

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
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

// The dialog a menu row opens, seen through what a user sees of it.
struct TOpenDialog {
  QWidget* Form = nullptr;
  QPushButton* Apply = nullptr;
  QPushButton* Ok = nullptr;
  std::function<const TBitmap&()> Preview;  // the picture the preview computed last
  std::function<void()> Refresh;            // one more preview pass with the controls as they are
};

// Channel differences above Tolerance between two pictures of one size (-1 when the sizes differ).
inline int64_t Differing(const TBitmap& A, const TBitmap& B, int32_t Tolerance) {
  if (A.Width() != B.Width() || A.Height() != B.Height()) return -1;
  int64_t n = 0;
  for (int32_t y = 0; y < A.Height(); ++y) {
    const auto* a = static_cast<const uint8_t*>(A.ScanLine(y));
    const auto* b = static_cast<const uint8_t*>(B.ScanLine(y));
    for (int32_t x = 0; x < 3 * A.Width(); ++x) n += std::abs(int(a[x]) - int(b[x])) > Tolerance;
  }
  return n;
}

inline std::string SizeText(const TBitmap& B) { return std::to_string(B.Width()) + "x" + std::to_string(B.Height()); }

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

  // (d) Every slider shown shows its value: moving it a step changes a label or a number box of the
  // window, and that value is whole and inside the window. No list that sets a value opens empty.
  static void CheckValuesShown(QWidget* Form) {
    // The text a label or a number box shows, and the width it has for it.
    auto textOf = [](QWidget* w) {
      if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
      return static_cast<QAbstractSpinBox*>(w)->text();
    };
    auto roomOf = [](QWidget* w) {
      if (auto* b = qobject_cast<QAbstractSpinBox*>(w))
        return b->findChild<QLineEdit*>() ? b->findChild<QLineEdit*>()->contentsRect().width() : b->width();
      return w->contentsRect().width();
    };
    for (TLSlider* s : ShownSliders(Form)) {
      if (s->height() < 10) continue;
      QString caption;
      for (QLabel* l : s->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (caption.isEmpty() && l->isVisibleTo(Form)) caption = l->text();
      SCOPED_TRACE("the slider under \"" + caption.toStdString() + "\"");
      std::map<QWidget*, QString> before;
      for (QLabel* l : Form->findChildren<QLabel*>())
        if (l->isVisibleTo(Form)) before[l] = l->text();
      for (QAbstractSpinBox* b : Form->findChildren<QAbstractSpinBox*>())
        if (b->isVisibleTo(Form)) before[b] = b->text();
      const int32_t pos = s->SliderPos();
      int32_t p = pos < s->MaxValue() ? pos + 1 : pos - 1;
      s->SetSliderPos(p);
      if (s->OnChanging) s->OnChanging(s, p, TSlider{});
      QWidget* shows = nullptr;
      QString shown;
      for (const auto& [w, t] : before)
        if (textOf(w) != t && w->isVisibleTo(Form)) shows = w, shown = textOf(w);
      s->SetSliderPos(pos);
      p = pos;
      if (s->OnChange) s->OnChange(s, p, TSlider{});
      EXPECT_NE(shows, nullptr) << "shows no value";
      if (!shows) continue;
      const QRect r(shows->mapTo(Form, QPoint(0, 0)), shows->size());
      EXPECT_TRUE(Form->rect().contains(r)) << "its value lies outside the window";
      EXPECT_GE(roomOf(shows), shows->fontMetrics().horizontalAdvance(shown.trimmed()))
          << "its value \"" << shown.toStdString() << "\" is cut";
    }
    for (QComboBox* c : Form->findChildren<QComboBox*>())
      if (c->isVisibleTo(Form) && c->count() > 0)
        EXPECT_GE(c->currentIndex(), 0) << "the list " << c->objectName().toStdString() << " of \""
                                        << c->itemText(0).toStdString() << "\" opens empty";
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

  // S dragged through the window a third of its range up, or down where less is left above; its
  // position before.
  static int32_t DragAThird(QWidget* Form, TLSlider* S) {
    const int32_t start = S->SliderPos(), third = std::max(1, (S->MaxValue() - S->MinValue()) / 3);
    DragSliderThroughWindow(Form, S, start + third <= S->MaxValue() ? start + third : start - third);
    return start;
  }

  // One preview pass, then Apply and Ok, the program's random numbers seeded alike before each:
  // Ok leaves what the preview showed.
  void OkLeavesThePreview(const TOpenDialog& D, TBitmap& Result) {
    SetRandSeed(4242);
    D.Refresh();
    TBitmap preview;
    preview.Assign(D.Preview());
    SetRandSeed(4242);
    ApplyAndOk(D, Result);
    ExpectSameAsPreview(Result, preview);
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
    CheckValuesShown(d.Form);
    TBitmap result;
    OkLeavesThePreview(d, result);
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
      const int32_t start = DragAThird(d.Form, s);
      EXPECT_NE(s->SliderPos(), start) << "the drag did not move the slider";
      if (!Still.count(i)) EXPECT_NE(Differing(d.Preview(), before, 0), 0) << "moving the slider changed nothing in the preview";
      ++i;
    }
    TBitmap result;
    OkLeavesThePreview(d, result);
  }

  TZarvo_DialogLaunchers savedLaunchers_;
  TZarvoGradient gradient_;
  TZarvoGradient* savedGradient_ = nullptr;
};
