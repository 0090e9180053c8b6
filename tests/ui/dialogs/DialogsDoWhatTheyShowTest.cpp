// Every correction, transformation and filter window as a user meets it: opened by its menu
// command on a small photo-like picture, (a) left as it opens, Apply and Ok; (b) each slider
// dragged in turn through the window, Apply and Ok; (c) every caption with its control. The
// preview is the promise: what Ok leaves in the picture is what the preview showed, and a window
// that shows only neutral values leaves the picture as it was.
#include "DialogsDoWhatTheyShow.h"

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
      DragAThird(D.Form, s);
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
      const int32_t start = DragAThird(d.Form, s);
      EXPECT_NE(s->SliderPos(), start) << "the drag did not move the slider";
      EXPECT_NE(Differing(d.Preview(), before, 0), 0) << "the slider changed nothing with what it waits for set";
    }
    TBitmap result;
    OkLeavesThePreview(d, result);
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
