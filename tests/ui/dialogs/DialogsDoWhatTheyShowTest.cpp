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
  // transparence.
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
  // Sliders that act only with another moved further than a third: the lower bound of a channel
  // threshold pulls the upper one along and the band stays the same on this picture; the radius
  // of the split light and the size and threshold of dust removal wait for an amount above 0 (or
  // more than a third of it).
  const std::map<int32_t, std::set<int32_t>> still{
      {3016, {0}}, {3017, {0}}, {3018, {0}}, {11001, {3}}, {10008, {0, 1}}};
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
