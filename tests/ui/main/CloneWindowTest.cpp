// The clone-source window through the main window: the clone tool opens it on the project, a
// file or the active layer becomes the source, colour modes recolour it, a 100 % rescale gives the
// source back unchanged, the brush paints from the prepared source; and the selection transform.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSpinBox>
#include <QToolButton>

#include <QTemporaryDir>
#include <cstring>
#include <numbers>

#include "FormClone.h"
#include "FormObjectRedefine.h"
#include "FormSelectionTransform.h"
#include "FormTexture.h"
#include "MouseTestEnv.h"
#include "Slider.h"
#include "UITestHelpers.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_PictureLimits.h"
#include "editor/core/Zarvo_Editor_Layers.h"

namespace {

// Compares the sizes first, which also keeps the loops inside B, then the low 24 bits of each
// pixel. The top byte is masked off, so a difference in that byte alone does not count.
bool SameBGR(const TBitmap& A, const TBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height()) return false;
  for (int32_t y = 0; y < A.Height(); ++y)
    for (int32_t x = 0; x < A.Width(); ++x)
      if ((A.PixelColor(x, y) & 0xFFFFFF) != (B.PixelColor(x, y) & 0xFFFFFF)) return false;
  return true;
}

// Fixture for the clone window: OpenByTool brings the window up, and Streamed reads back the
// prepared source after each action.
class CloneWindow : public MouseTestEnv {
protected:
  // Clicks the tool's button, or calls its handler directly when no button of that name is found.
  // The result is null if no window came up, so the tests assert on it before using it.
  TFormClone* OpenByTool() {
    QToolButton* b = W->findChild<QToolButton*>(QStringLiteral("speedbutton_Clone"));
    if (b)
      b->click();
    else
      W->speedbutton_CloneClick(nullptr);
    QApplication::processEvents();
    return FormClone.data();
  }
  // Reads the clone stream into a new bitmap. A failed read is recorded as a failure but still
  // returns a bitmap, never null. The copy does not follow later changes, so call it again after
  // each action.
  static std::unique_ptr<TBitmap> Streamed() {
    auto b = std::make_unique<TBitmap>();
    EXPECT_TRUE(CloneStream_Read(*b));
    return b;
  }
};

TEST_F(CloneWindow, TheToolOpensItOnTheProjectAndAFileOrTheLayerBecomesTheSource) {
  TFormClone* f = OpenByTool();
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->isVisible());
  EXPECT_EQ(CloneSourceType, cs_Project);
  EXPECT_TRUE(SameBGR(*Streamed(), *CurOutput->Proj_BMP()));

  const std::string file = root_ + "pictures/src.png";
  // The size differs from the project's, the three channels differ from each other, and one pixel
  // off the diagonal has another colour: a stale source, swapped channels or swapped axes would
  // each show.
  QImage img(7, 5, QImage::Format_RGB32);
  img.fill(qRgb(10, 200, 30));
  img.setPixel(2, 3, qRgb(250, 1, 2));
  ASSERT_TRUE(img.save(QString::fromStdString(file)));
  // Moved off the origin beforehand, so that the reset to (0,0) checked below can be seen.
  W->CloneSource_Point = TPoint{4, 4};
  // Answers the file question without a dialog: the path goes into F, and true means a file was
  // chosen.
  f->OnChooseFile = [&](std::string& F) {
    F = file;
    return true;
  };
  f->SpeedButton1->click();
  EXPECT_EQ(CloneSourceType, cs_File);
  auto s = Streamed();
  ASSERT_EQ(s->Width(), 7);
  EXPECT_EQ(s->PixelColor(0, 0) & 0xFFFFFF, RGB(10, 200, 30));
  EXPECT_EQ(s->PixelColor(2, 3) & 0xFFFFFF, RGB(250, 1, 2));
  EXPECT_EQ(W->CloneSource_Point, (TPoint{0, 0}));  // the points start again
  EXPECT_EQ(f->Label_SrcTgtPoints->text().toStdString(), "Source (0,0)  Target (0,0)");

  // "Set the Current Project" takes the composite again.
  f->SpeedButton3->click();
  EXPECT_EQ(CloneSourceType, cs_Project);
  EXPECT_TRUE(SameBGR(*Streamed(), *CurOutput->Proj_BMP()));

  // Shift+Ctrl+click: the active layer.
  const int32_t idx = AddLayer(30, 10, 6, 4, RGB(0, 0, 250));
  W->LoadTool(tmCloneBrush);
  // The layer lies at (30,10), so the press at (32,12) falls inside it and gives the source point
  // (2,2), counted from the layer's own corner.
  Press(TPoint{32, 12}, Qt::ShiftModifier | Qt::ControlModifier);
  Release(TPoint{32, 12});
  EXPECT_EQ(CloneSourceType, cs_Layer);
  EXPECT_EQ(CloneSourceLayerIdx, idx);
  auto l = Streamed();
  // The source has the layer's width of 6, not the project's.
  EXPECT_EQ(l->Width(), 6);
  EXPECT_EQ(l->PixelColor(1, 1) & 0xFFFFFF, RGB(0, 0, 250));
  EXPECT_EQ(W->CloneSource_Point, (TPoint{2, 2}));
}

TEST_F(CloneWindow, ColourModesUseTheirLuminosityModelAndNoColorGivesThePlainSource) {
  // Each mode from 0 to 24 stands in exactly one group, beside the value Clone_PreserveMode has to
  // return for it. A mode added later goes unchecked until it is listed here.
  const std::vector<std::pair<std::vector<int32_t>, int32_t>> table{
      {{3, 5, 6, 7, 8, 10, 12, 13}, 4}, {{22, 23, 24}, 1}, {{0, 1, 2, 4, 9, 11, 14, 15, 16, 17, 18, 19, 20, 21}, 2}};
  for (const auto& [modes, want] : table)
    for (int32_t m : modes) EXPECT_EQ(Clone_PreserveMode(m), want) << m;

  TFormClone* f = OpenByTool();
  ASSERT_TRUE(f);
  // The colour is set before the mode, so that the mode change already recolours with it.
  // Multiplying white by red keeps 255 in red and gives 0 in green and blue.
  f->Shape_Color->SetColor(RGB(255, 0, 0));
  f->CB_ColorMode->setCurrentIndex(3);  // Multiply: red over white is red
  EXPECT_TRUE(f->sCheckBox1->isVisible());
  EXPECT_EQ(Streamed()->PixelColor(5, 5) & 0xFFFFFF, RGB(255, 0, 0));
  EXPECT_EQ(f->SourceBMP().PixelColor(5, 5) & 0xFFFFFF, clWhite);  // the source itself stays
  f->CB_ColorMode->setCurrentIndex(0);
  EXPECT_FALSE(f->sCheckBox1->isVisible());
  EXPECT_EQ(Streamed()->PixelColor(5, 5) & 0xFFFFFF, clWhite);
  // A new colour without a colour mode writes the plain source again.
  CloneStream().Clear();
  // The stream was emptied just above because it already held the plain source: otherwise the
  // comparison below would pass even if OnChange wrote nothing.
  f->Shape_Color->SetColor(RGB(0, 255, 0));
  f->Shape_Color->OnChange();
  EXPECT_TRUE(SameBGR(*Streamed(), f->SourceBMP()));
}

TEST_F(CloneWindow, RescalingTo100PercentGivesTheSourceBackAndHalfHalvesIt) {
  TFormClone* f = OpenByTool();
  ASSERT_TRUE(f);
  // A copy taken before any rescale, since the window's own source may be replaced by the result.
  TBitmap original;
  original.Assign(f->SourceBMP());
  // A changed scale waits to be applied: SpeedButton2 becomes available, choosing a file is
  // blocked and the timer runs until the click.
  f->IntEdit_Scale->setValue(50);
  EXPECT_TRUE(f->SpeedButton2->isEnabled());
  EXPECT_FALSE(f->SpeedButton1->isEnabled());
  EXPECT_TRUE(f->Timer1->isActive());
  // Going back to 100 before applying must leave SpeedButton2 enabled. A click on a disabled
  // button does nothing, and the source type would then not become cs_resized.
  f->IntEdit_Scale->setValue(100);
  f->SpeedButton2->click();
  EXPECT_EQ(CloneSourceType, cs_resized);
  EXPECT_FALSE(f->Timer1->isActive());
  EXPECT_TRUE(f->SpeedButton1->isEnabled());
  EXPECT_TRUE(SameBGR(*Streamed(), original));
  f->IntEdit_Scale->setValue(50);
  f->SpeedButton2->click();
  // Once applied, the scale box returns to 100, while the source itself has gone from 60 x 40 to
  // 30 x 20.
  EXPECT_EQ(f->IntEdit_Scale->value(), 100);
  EXPECT_EQ(Streamed()->Width(), 30);
  EXPECT_EQ(Streamed()->Height(), 20);
}

TEST_F(CloneWindow, PickingTheSourcePointOnTheViewAndThePopupReset) {
  TFormClone* f = OpenByTool();
  ASSERT_TRUE(f);
  f->button_picker->click();
  EXPECT_TRUE(f->Picking);
  // Converts picture pixel (12,9) to view coordinates, so the test does not depend on how the view
  // scales or places the picture.
  const QPoint at = f->Image1->ToView(QPoint(12, 9));
  Move(f->Image1, at);
  EXPECT_EQ(f->Label_coords->text().toStdString(), "X=12 Y=9");
  // The click ends the picking, stores the point, marks it as pending and puts the cross there;
  // the reset further down has to clear both the point and the pending mark.
  Click(f->Image1, at);
  EXPECT_FALSE(f->Picking);
  EXPECT_EQ(W->CloneSource_Point, (TPoint{12, 9}));
  EXPECT_TRUE(W->CloneSource_Pending);
  EXPECT_EQ(f->Image1->Cross, QPoint(12, 9));
  // The popup menu hangs on the view: its reset is reachable.
  EXPECT_EQ(f->Image1->contextMenuPolicy(), Qt::CustomContextMenu);
  // The reset is reached by its position, so it has to remain the first entry of the popup.
  f->PopupMenu1->actions()[0]->trigger();
  EXPECT_EQ(W->CloneSource_Point, (TPoint{0, 0}));
  EXPECT_FALSE(W->CloneSource_Pending);
}

TEST_F(CloneWindow, AStoredPlaceOffTheScreenIsPulledBack) {
  // Both values are stored before the window opens, because the place is read on opening: one lies
  // far past the right edge, the other above the top.
  Reg_WriteInteger("TFormClone", "Form_x", 100000);
  Reg_WriteInteger("TFormClone", "Form_y", -500);
  TFormClone* f = OpenByTool();
  ASSERT_TRUE(f);
  const QSize screen = QGuiApplication::primaryScreen()->size();
  // At least 100 pixels of the screen's width must remain to the right of the window's left edge.
  EXPECT_LE(f->x(), screen.width() - 100);
  EXPECT_GE(f->y(), 0);
  f->move(40, 50);
  // Hiding the window is what stores its place; the value read next must be the 40 it was just
  // moved to.
  f->hide();
  EXPECT_EQ(Reg_ReadInteger("TFormClone", "Form_x", 0), 40);
}

TEST_F(CloneWindow, TheBrushPaintsFromTheFileSource) {
  const std::string file = root_ + "pictures/blue.png";
  QImage img(60, 40, QImage::Format_RGB32);
  // Plain blue over the project's full 60 x 40, so the painted colour does not depend on which
  // source pixel is taken.
  img.fill(qRgb(0, 0, 255));
  ASSERT_TRUE(img.save(QString::fromStdString(file)));
  TFormClone* f = OpenByTool();
  ASSERT_TRUE(f);
  f->OnChooseFile = [&](std::string& F) {
    F = file;
    return true;
  };
  f->SpeedButton1->click();
  // With full hardness the centre of the dab takes the exact source colour rather than a blend,
  // and a radius of 3 leaves (50,35) far outside it.
  CurrentBrush->SetHardness(100);
  CurrentBrush->SetRadius(3);
  // Switched off because the stroke below presses, holds and releases at one point without moving.
  PaintBrushTool->StopWithNoMove = false;
  Press(TPoint{20, 20});
  HoldAt(TPoint{20, 20});
  Release(TPoint{20, 20});
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(20, 20) & 0xFFFFFF, RGB(0, 0, 255));
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(50, 35) & 0xFFFFFF, clWhite);
}

// ------------------------------------------------------------------ selection transform

class SelectionTransform : public MouseTestEnv {};

TEST_F(SelectionTransform, UnchangedSlidersLeaveTheMaskAndPreviewsRestoreIt) {
  W->LoadTool(tmGeomSelectRect);
  Press(TPoint{10, 10});
  HoldAt(TPoint{20, 20});
  Release(TPoint{20, 20});
  ASSERT_TRUE(SelectionMask->Data(12, 12));
  const TRect r0 = SelectionMask->BoundRect();
  TBitmap before;
  // A copy of the mask itself, because the preview changes the mask in place and has to restore
  // it.
  before.Assign(*SelectionMask->BMP());
  W->SelectionTransform_Open();
  auto* f = W->findChild<TFormSelectionTransform*>();
  // The window need not be a child of W, so the top-level windows are searched as well. The cast
  // gives null for other types, which leaves f null if none matches.
  if (!f)
    for (QWidget* w : QApplication::topLevelWidgets())
      if ((f = qobject_cast<TFormSelectionTransform*>(w))) break;
  ASSERT_TRUE(f);
  // A preview of 200 % shows and then puts the mask back.
  int previews = 0;
  // The earlier handler is kept and called at the end of the new one, so the usual response to a
  // preview still takes place.
  auto old = f->OnPreviewSelection;
  // Runs while the enlarged mask is in place, the only moment its size can be measured. The bounds
  // are inclusive, hence the + 1 in each width and height.
  f->OnPreviewSelection = [&](TObject* S) {
    ++previews;
    // Twice as wide and high during the preview.
    const TRect r = SelectionMask->BoundRect();
    EXPECT_EQ(r.Right - r.Left + 1, 2 * (r0.Right - r0.Left + 1));
    EXPECT_EQ(r.Bottom - r.Top + 1, 2 * (r0.Bottom - r0.Top + 1));
    if (old) old(S);
  };
  f->Slider_Width->SetSliderPos(200);
  f->Slider_Height->SetSliderPos(200);
  f->SliderChanged(f->Slider_Width);
  // Shows that the checks inside the handler ran at all, and that one slider change makes one
  // preview even with two sliders moved.
  EXPECT_EQ(previews, 1);
  EXPECT_TRUE(SameBGR(*SelectionMask->BMP(), before));
  EXPECT_EQ(f->Label1->text().toStdString(), "200 %");
  // Back to 100/100/0: OK changes nothing.
  f->Slider_Width->SetSliderPos(100);
  f->Slider_Height->SetSliderPos(100);
  // OK has to work from the sliders as they stand now: applying the 200 % of the earlier preview
  // would change the mask.
  f->BitBtn1->click();
  EXPECT_TRUE(SameBGR(*SelectionMask->BMP(), before));
}

// OK of 200 % wide and a quarter turn: the selected rectangle becomes twice as wide about the same
// centre, then turned: as wide as it was high and twice as high as it was wide, about that centre,
// every pixel of it selected and none outside.
TEST_F(SelectionTransform, OkResizesAndTurnsThePartAboutItsCentre) {
  W->LoadTool(tmGeomSelectRect);
  Press(TPoint{10, 10});
  HoldAt(TPoint{20, 20});
  Release(TPoint{20, 20});
  const TRect r0 = SelectionMask->BoundRect();
  // Makes sure the drag selected more than a single row or column; otherwise the size and centre
  // checks would prove little.
  ASSERT_LT(r0.Left, r0.Right);
  ASSERT_LT(r0.Top, r0.Bottom);
  W->SelectionTransform_Open();
  // Takes a visible window of this type, since a closed one can still be listed until its deletion
  // is carried out.
  TFormSelectionTransform* f = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if ((f = qobject_cast<TFormSelectionTransform*>(w)) && f->isVisible()) break;
  ASSERT_TRUE(f);
  f->Slider_Width->SetSliderPos(200);
  f->Slider_Rotate->SetSliderPos(90);
  f->SliderChanged(f->Slider_Rotate);
  f->BitBtn1->click();
  // For example, a selection 11 wide and 9 high becomes 22 x 9, and after the quarter turn 9 wide
  // and 22 high.
  const int32_t w0 = r0.Right - r0.Left + 1, h0 = r0.Bottom - r0.Top + 1;
  const TRect r = SelectionMask->BoundRect();
  EXPECT_EQ(r.Right - r.Left + 1, h0);
  EXPECT_EQ(r.Bottom - r.Top + 1, 2 * w0);
  // One pixel of tolerance, because an odd width has its centre on a pixel and a doubled, even one
  // has it between two.
  EXPECT_NEAR((r.Left + r.Right) / 2.0, (r0.Left + r0.Right) / 2.0, 1);
  EXPECT_NEAR((r.Top + r.Bottom) / 2.0, (r0.Top + r0.Bottom) / 2.0, 1);
  for (int32_t y = 0; y < SelectionMask->Height(); ++y)
    for (int32_t x = 0; x < SelectionMask->Width(); ++x)
      ASSERT_EQ(SelectionMask->Data(x, y), x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom) << x << ", " << y;
  // Carries out pending deferred deletions now instead of leaving them to a later event loop, so
  // closed windows do not linger into the next test.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ------------------------------------------------------------------ object redefinition

class ObjectRedefine : public MouseTestEnv {};

TEST_F(ObjectRedefine, HundredPercentAndNoTurnChangeNothingAndHalfHalves) {
  TBitmap b;
  b.SetPixelFormat(pf32bit);
  b.SetSize(20, 10);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      // Blue grows with x (up to 190) and green with y (up to 180), both within a byte, so each
      // pixel is unique and any shift, mirroring or resampling shows in the comparison.
      auto* p = static_cast<uint8_t*>(b.ScanLine(y)) + x * 4;
      p[0] = static_cast<uint8_t>(x * 10);
      p[1] = static_cast<uint8_t>(y * 20);
      p[2] = 90;
      p[3] = 0;
    }
  // The object is stored under index -1, the one the window edits and the one read back after each
  // OK.
  ObjectContainer->SetObject(-1, "thing", b, TPoint{7, 8});
  const TZarvoObject before = ObjectContainer->GetObject(-1, false);
  auto* f = ObjectRedefine_Open(nullptr);
  EXPECT_EQ(f->windowTitle(), "Redefine object");
  EXPECT_FALSE(f->PixoView1->pixmap().isNull());
  f->OKBtn->click();
  TZarvoObject same = ObjectContainer->GetObject(-1, false);
  ASSERT_TRUE(same.Bmp && before.Bmp);
  EXPECT_TRUE(SameBGR(*same.Bmp, *before.Bmp));
  f = ObjectRedefine_Open(nullptr);
  // Half of the height of 10 gives 5, while the name and the position have to survive the change.
  f->UpDown1->setValue(50);
  f->OKBtn->click();
  TZarvoObject half = ObjectContainer->GetObject(-1, false);
  ASSERT_TRUE(half.Bmp);
  EXPECT_EQ(half.Bmp->Height(), 5);
  EXPECT_EQ(ObjectContainer->GetObjectName(-1), "thing");
  EXPECT_EQ(ObjectContainer->GetObjectPosition(-1), (TPoint{7, 8}));
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A long object turned by 45 degrees (30000 x 200: 21355 x 21355) or made three times as large
// would be past the picture limits: OK says why and changes nothing, the window stays; the preview
// is turned at its own size. A turn of a degree or two is made.
TEST_F(ObjectRedefine, ResultsPastThePictureLimitsAreRefusedWithTheReason) {
  TBitmap b;
  b.SetPixelFormat(pf32bit);
  b.SetSize(30000, 200);
  for (int32_t y = 0; y < b.Height(); ++y) std::memset(b.ScanLine(y), 0x40, size_t(b.Width()) * 4);
  ObjectContainer->SetObject(-1, "strip", b, TPoint{0, 0});
  // A QPointer, because OK may close and delete the window: the pointer then turns null and the
  // assertion in the loop fails instead of using a deleted object.
  QPointer<TFormObjectRedefine> f = ObjectRedefine_Open(nullptr);
  // The second case would give 90000 x 600. Both go through the same window, which has to stay
  // usable after a refusal.
  for (const auto& [scale, angle] : {std::pair{100, 45}, std::pair{300, 0}}) {
    SCOPED_TRACE(std::to_string(scale) + " % " + std::to_string(angle) + " degrees");
    f->UpDown1->setValue(scale);
    f->UpDown2->setValue(angle);
    EXPECT_FALSE(f->PixoView1->pixmap().isNull());
    // Set up before the click, since the message appears while the click is being handled; the
    // text is read only afterwards.
    const auto said = CatchNextMessage();
    f->OKBtn->click();
    EXPECT_EQ(*said, Picture_TooLargeText());
    ASSERT_TRUE(f && f->isVisible()) << "the window closed";
    const TZarvoObject o = ObjectContainer->GetObject(-1, false);
    ASSERT_TRUE(o.Bmp);
    EXPECT_EQ(o.Bmp->Width(), 30000);
    EXPECT_EQ(o.Bmp->Height(), 200);
  }
  // The scale goes back to 100 first, because the last refused case left it at 300.
  f->UpDown1->setValue(100);
  f->UpDown2->setValue(2);
  f->OKBtn->click();
  const TZarvoObject o = ObjectContainer->GetObject(-1, false);
  ASSERT_TRUE(o.Bmp);
  // The size of the box around a turned rectangle: at 2 degrees the width is about 29982 + 7 =
  // 29989 and the height about 1047 + 200 = 1247.
  const double a = 2 * std::numbers::pi / 180;
  EXPECT_NEAR(o.Bmp->Width(), 30000 * std::cos(a) + 200 * std::sin(a), 1);
  EXPECT_NEAR(o.Bmp->Height(), 30000 * std::sin(a) + 200 * std::cos(a), 1);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

TEST_F(SelectionTransform, ImportedPictureBecomesTheSelectionAndOpensTheWindow) {
  QTemporaryDir dir;
  const std::string file = (dir.path() + QStringLiteral("/sel.png")).toStdString();
  QImage grey(30, 20, QImage::Format_RGB32);
  grey.fill(qRgb(255, 255, 255));
  for (int y = 5; y < 15; ++y)
    for (int x = 5; x < 25; ++x) grey.setPixel(x, y, qRgb(0, 0, 0));
  ASSERT_TRUE(grey.save(QString::fromStdString(file)));
  std::string asked;
  // Replaces the open dialog: keeps the caption, which proves below that the question was asked,
  // and returns the picture just saved.
  W->OnChooseOpenFiles = [&](const std::string& Caption, const std::string&, const std::string&) {
    asked = Caption;
    return std::vector<std::string>{file};
  };
  QAction* import = W->findChild<QAction*>(QStringLiteral("Importa1"));
  ASSERT_NE(import, nullptr);
  import->trigger();
  EXPECT_EQ(asked, "Import Selection");
  EXPECT_TRUE(SelectionMask->Active);
  // The active window is tried first, but it may be null or another window, so a visible one of
  // the right type is then looked for.
  auto* f = qobject_cast<TFormSelectionTransform*>(QApplication::activeWindow());
  if (!f)
    for (QWidget* w : QApplication::topLevelWidgets())
      if ((f = qobject_cast<TFormSelectionTransform*>(w)) && f->isVisible()) break;
  ASSERT_TRUE(f && f->isVisible());
  // Closed before the second way in is tried, so that the visible window found afterwards is the
  // one the menu entry opened.
  f->close();
  // "Transform.." (Alt+T) opens the same window on the selection.
  QAction* transform = W->findChild<QAction*>(QStringLiteral("Ridefinisci1"));
  ASSERT_NE(transform, nullptr);
  EXPECT_EQ(transform->shortcut(), QKeySequence(QStringLiteral("Alt+T")));
  transform->trigger();
  TFormSelectionTransform* g = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if ((g = qobject_cast<TFormSelectionTransform*>(w)) && g->isVisible()) break;
  ASSERT_TRUE(g && g->isVisible());
  g->close();
}
