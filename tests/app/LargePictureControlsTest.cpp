// A 100-megapixel photo and long panoramas in the main window, with input as the window system
// brings it: every box of the main window, its tool windows and its dialogs that holds a pixel
// size or an offset of the picture, or a text's character size, shows its own value and a step
// changes only what was asked; the layer tool's drags stop at the limits; the rotate and transform
// tools refuse a drag past them with the reason, and the refused drag leaves neither an undo step
// nor an old copy of the layer behind; a panorama's rotation preview stays small and the
// window answers; the selection transform previews at the screen's size and refuses a result past
// the limits.
#include <QAbstractSpinBox>
#include <QAction>
#include <QCursor>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <optional>
#include <sstream>
#include <utility>

#include "AppTestEnv.h"
#include "DisplayDrag.h"
#include "SlowLongEdit.h"
#include "WindowSystemInput.h"
#include "editor/core/Zarvo_Editor_DisplayCoords.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Layers.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "ui/dialogs/FrmResize.h"
#include "ui/dialogs/FrmTransformations.h"
#include "ui/dialogs/PictureLimits.h"
#include "ui/dialogs/PreviewDialogCommon.h"
#include "ui/main/FormAddText.h"
#include "ui/main/FormLayers.h"
#include "ui/main/FormSelectionTransform.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "ui/main/LongWork.h"
#include "ui/main/Slider.h"
#include "editor/tools/Zarvo_Editor_Tool_RotateLayer_Types.h"
#include "editor/tools/Zarvo_Editor_Tool_TransformLayer_Types.h"
#include "editor/tools/Zarvo_Editor_Tool_Types.h"

namespace {

class LargePictureTest : public AppTestEnv {
public:
  // A Wd x Ht picture made as File > New makes one: of one colour, or Patterned with every byte
  // different from its neighbours, as a photo's, so that a wrong pixel anywhere shows.
  static void NewPicture(TFormMain_Zarvo& W, int Wd, int Ht, bool Patterned = false) {
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(Wd, Ht);
    for (int y = 0; y < Ht; ++y) {
      auto* row = static_cast<uint8_t*>(b.ScanLine(y));
      if (!Patterned) std::memset(row, 0x60, size_t(Wd) * 3);
      for (int i = 0; Patterned && i < Wd * 3; ++i) row[i] = uint8_t(i * 7 + y * 13 + i / 3 / 256);
    }
    W.Project_NewFromBMP(&b, "large", 120, 120, false, 0, false);
    ASSERT_TRUE(CurOutput);
    ASSERT_EQ(CurOutput->Back_BMP()->Width(), Wd);
    ASSERT_EQ(CurOutput->Back_BMP()->Height(), Ht);
  }
  // A 400 x 300 picture with one text layer of the given characters, shown on the layers window's
  // text page (its tab clicked as a user clicks it).
  static void TextLayerOnTheLayersWindow(TFormMain_Zarvo& W, const char* Text, int CharW, int CharH) {
    NewPicture(W, 400, 300);
    TZarvo_Output_Txt_Layer t;
    t.Setx(10);
    t.Sety(20);
    t.SetVisible(true);
    t.SetText(Text);
    t.SetFont_Name("DejaVu Sans");
    t.SetFont_Width(CharW);
    t.SetFont_Height(CharH);
    TextLayer_New(&t);
    ASSERT_EQ(CurOutput->TextLayers_Count(), 1);
    if (!W.FormLayers->isVisible()) W.findChild<QAction*>(QStringLiteral("LayersWindow1"))->trigger();
    ASSERT_TRUE(W.FormLayers->isVisible());
    W.FormLayers->RollTheFormDown();
    QTabBar* tabs = W.FormLayers->PageControl->tabBar();
    QueueClick(tabs->window()->windowHandle(), tabs->mapTo(tabs->window(), tabs->tabRect(1).center()));
    QApplication::processEvents();
    ASSERT_EQ(W.FormLayers->PageControl->currentIndex(), 1);
  }
};

// What a box holds, read from its name and the caption the window puts beside it.
enum class TKind { None, Width, Height, X, Y };

// The label the layout puts before Box: its form row's label, or the label in the grid cell to
// its left.
QString CaptionIn(QLayout* L, QWidget* Box) {
  if (!L) return {};
  if (auto* form = qobject_cast<QFormLayout*>(L))
    if (form->indexOf(Box) >= 0)
      if (auto* l = qobject_cast<QLabel*>(form->labelForField(Box))) return l->text();
  if (auto* grid = qobject_cast<QGridLayout*>(L))
    if (const int i = grid->indexOf(Box); i >= 0) {
      int row = 0, col = 0, rs = 0, cs = 0;
      grid->getItemPosition(i, &row, &col, &rs, &cs);
      if (col > 0)
        if (QLayoutItem* it = grid->itemAtPosition(row, col - 1))
          if (auto* l = qobject_cast<QLabel*>(it->widget())) return l->text();
    }
  for (int i = 0; i < L->count(); ++i)
    if (QLayout* sub = L->itemAt(i)->layout())
      if (QString c = CaptionIn(sub, Box); !c.isEmpty()) return c;
  return {};
}

QString CaptionOf(QWidget* Box) { return Box->parentWidget() ? CaptionIn(Box->parentWidget()->layout(), Box) : QString(); }

TKind KindOf(QAbstractSpinBox* Box) {
  const QString words = Box->objectName() + QLatin1Char(' ') + CaptionOf(Box);
  static const QRegularExpression width(QStringLiteral("(Width|\\bW:)"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression height(QStringLiteral("(Height|\\bH:)"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression x(QStringLiteral("(_X\\b|\\bX:)"));
  static const QRegularExpression y(QStringLiteral("(_Y\\b|\\bY:)"));
  if (words.contains(width)) return TKind::Width;
  if (words.contains(height)) return TKind::Height;
  if (words.contains(x)) return TKind::X;
  if (words.contains(y)) return TKind::Y;
  return TKind::None;
}

struct TShown {
  QAbstractSpinBox* Box;
  TKind Kind;
};

// Every box the user sees in Window that holds a size or an offset.
std::vector<TShown> SizeBoxes(QWidget* Window) {
  std::vector<TShown> r;
  for (QAbstractSpinBox* b : Window->findChildren<QAbstractSpinBox*>())
    if (b->isVisibleTo(Window))
      if (const TKind k = KindOf(b); k != TKind::None) r.push_back({b, k});
  return r;
}

double ValueOf(QAbstractSpinBox* B) {
  if (auto* s = qobject_cast<QSpinBox*>(B)) return s->value();
  if (auto* d = qobject_cast<QDoubleSpinBox*>(B)) return d->value();
  return -1;
}

// One press of a key in the box, delivered to its window as the window system delivers it.
void KeyInto(QAbstractSpinBox* Box, Qt::Key Key) {
  Box->window()->activateWindow();
  Box->setFocus(Qt::OtherFocusReason);
  QueueKeys(Box->window()->windowHandle(), {{Key, Qt::NoModifier}});
  QApplication::processEvents();
  QApplication::processEvents();
}

// Every message box that comes up is read and answered with Return, as a user closes it.
struct TMessageBoxes {
  std::vector<std::string> Texts;
  QTimer Poll;
  QPointer<QMessageBox> Answered;
  TMessageBoxes() {
    Poll.setInterval(20);
    QObject::connect(&Poll, &QTimer::timeout, [this] {
      auto* m = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!m || m == Answered || !m->isVisible() || !m->windowHandle()) return;
      Answered = m;
      Texts.push_back(m->text().toStdString());
      QueueKeys(m->windowHandle(), {{Qt::Key_Return, Qt::NoModifier}});
    });
    Poll.start();
  }
};

struct TSize {
  int W, H;
};

// The window or dialog of one table entry.
enum class TWindow { Layers, Rescale, NewLayer };

struct TCase {
  TSize Size;
  TWindow Window;
};

std::string CaseName(const ::testing::TestParamInfo<TCase>& I) {
  static const char* const names[] = {"LayersWindow", "RescaleProject", "NewLayer"};
  return std::to_string(I.param.Size.W) + "x" + std::to_string(I.param.Size.H) + "_" + names[int(I.param.Window)];
}
void PrintTo(const TCase& C, std::ostream* Os) { *Os << C.Size.W << "x" << C.Size.H << " window " << int(C.Window); }

// The layers window, with a layer as large as the picture: its boxes show the layer, and one step
// down in the width box makes it one pixel narrower, its height following the kept ratio to the
// nearest pixel, nothing else moved.
void LayersWindowSteps(TFormMain_Zarvo& W, TSize P) {
  if (!W.FormLayers->isVisible()) W.findChild<QAction*>(QStringLiteral("LayersWindow1"))->trigger();
  ASSERT_TRUE(W.FormLayers->isVisible());
  // Rolled down, as a click on its caption leaves it: its boxes show.
  W.FormLayers->RollTheFormDown();
  TriggerAction(W, "FromBackground1");
  ASSERT_TRUE(QTest::qWaitFor([] { return !LongWork_Running(); }, 300000));
  ASSERT_EQ(CurOutput->ImgLayers_Count(), 1);
  ASSERT_EQ(CurOutput->ActiveLayer(), 1);
  const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(1);
  ASSERT_EQ(l->w(), P.W);
  ASSERT_EQ(l->h(), P.H);
  ASSERT_TRUE(l->PreserveRatio());
  QApplication::processEvents();
  const std::vector<TShown> boxes = SizeBoxes(W.FormLayers);
  int seen[5] = {};
  for (const TShown& s : boxes) {
    SCOPED_TRACE(s.Box->objectName().toStdString());
    ++seen[int(s.Kind)];
    const double want = s.Kind == TKind::Width ? l->w() : s.Kind == TKind::Height ? l->h() : s.Kind == TKind::X ? l->x() : l->y();
    EXPECT_EQ(ValueOf(s.Box), want) << "the box shows a value the layer does not have";
  }
  for (TKind k : {TKind::Width, TKind::Height, TKind::X, TKind::Y}) EXPECT_EQ(seen[int(k)], 1) << "kind " << int(k);
  ASSERT_EQ(l->w(), P.W) << "showing the layer changed it";
  ASSERT_EQ(l->h(), P.H) << "showing the layer changed it";

  for (const TShown& s : boxes)
    if (s.Kind == TKind::Width) {
      ASSERT_TRUE(s.Box->isEnabled() && s.Box->isVisible()) << "the width box cannot be used";
      KeyInto(s.Box, Qt::Key_Down);
    }
  ASSERT_TRUE(QTest::qWaitFor([] { return !LongWork_Running(); }, 300000));
  l = CurOutput->Img_Layer(1);
  EXPECT_EQ(l->w(), P.W - 1);
  EXPECT_EQ(l->h(), std::lrint(double(P.H) * (P.W - 1) / P.W));
  EXPECT_EQ(l->x(), 0);
  EXPECT_EQ(l->y(), 0);
  EXPECT_EQ(CurOutput->Back_BMP()->Width(), P.W);
  EXPECT_EQ(CurOutput->Back_BMP()->Height(), P.H);
}

// Rescale Project: the picture's size; one step up in the height keeps the ratio; Cancel leaves the
// picture as it was.
void RescaleProjectSteps(TFormMain_Zarvo& W, TSize P) {
  TriggerAction(W, "Modifica1");
  QApplication::processEvents();
  TFormResizeRescale* f = nullptr;
  for (QWidget* t : QApplication::topLevelWidgets())
    if (auto* r = dynamic_cast<TFormResizeRescale*>(t); r && r->isVisible()) f = r;
  if (!f)
    for (TFormResizeRescale* r : W.findChildren<TFormResizeRescale*>())
      if (r->isVisible()) f = r;
  ASSERT_NE(f, nullptr);
  const std::vector<TShown> boxes = SizeBoxes(f);
  ASSERT_FALSE(boxes.empty());
  QAbstractSpinBox* heightBox = nullptr;
  for (const TShown& s : boxes) {
    SCOPED_TRACE(s.Box->objectName().toStdString());
    if (s.Kind == TKind::Width) EXPECT_EQ(ValueOf(s.Box), P.W);
    if (s.Kind == TKind::Height) {
      EXPECT_EQ(ValueOf(s.Box), P.H);
      heightBox = s.Box;
    }
  }
  ASSERT_NE(heightBox, nullptr);
  KeyInto(heightBox, Qt::Key_Up);
  EXPECT_EQ(f->Edit2->value(), P.H + 1);
  EXPECT_EQ(f->Edit1->value(), std::lrint(double(P.W) * (P.H + 1) / P.H));
  QueueClick(f->windowHandle(), f->BitBtn2->mapTo(f, f->BitBtn2->rect().center()));
  QApplication::processEvents();
  EXPECT_EQ(CurOutput->Back_BMP()->Width(), P.W);
  EXPECT_EQ(CurOutput->Back_BMP()->Height(), P.H);
}

// Layer > New > Blank Layer: its size is the work area's, the whole picture; Escape makes nothing.
void NewLayerSteps(TFormMain_Zarvo& W, TSize P) {
  bool looked = false;
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 60000));
    QWidget* d = QApplication::activeModalWidget();
    looked = true;
    int n = 0;
    for (const TShown& s : SizeBoxes(d)) {
      SCOPED_TRACE(s.Box->objectName().toStdString());
      if (s.Kind == TKind::Width) {
        EXPECT_EQ(ValueOf(s.Box), P.W);
        ++n;
      }
      if (s.Kind == TKind::Height) {
        EXPECT_EQ(ValueOf(s.Box), P.H);
        ++n;
      }
    }
    EXPECT_EQ(n, 2);
    QueueKeys(d->windowHandle(), {{Qt::Key_Escape, Qt::NoModifier}});
  });
  TriggerAction(W, "BlankLayer1");
  EXPECT_TRUE(looked);
  EXPECT_EQ(CurOutput->ImgLayers_Count(), 0) << "the dialog's Escape made a layer";
}

class LargePictureControls : public LargePictureTest, public ::testing::WithParamInterface<TCase> {};

TEST_P(LargePictureControls, EverySizeBoxShowsThePicturesOwnValueAndAStepChangesOnlyWhatWasAsked) {
  const TCase c = GetParam();
  RunProgram([&](TFormMain_Zarvo& W) {
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    NewPicture(W, c.Size.W, c.Size.H);
    WaitForBackgroundSaves();
    TMessageBoxes boxesShown;
    switch (c.Window) {
      case TWindow::Layers: LayersWindowSteps(W, c.Size); break;
      case TWindow::Rescale: RescaleProjectSteps(W, c.Size); break;
      case TWindow::NewLayer: NewLayerSteps(W, c.Size); break;
    }
    EXPECT_TRUE(boxesShown.Texts.empty()) << boxesShown.Texts.front();
  });
}

// The Layers window's text page, with a text layer whose characters are as large as the font query
// makes them (3100 x 3200): its boxes show the layer's own sizes and place, and one step up in the
// height box makes the characters one pixel taller, nothing else changed. The characters' size
// does not depend on the picture's: a small one shows it.
TEST_F(LargePictureTest, TheTextPagesBoxesShowTheTextLayersOwnValuesAndAStepChangesOnlyWhatWasAsked) {
  RunProgram([&](TFormMain_Zarvo& W) {
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    TextLayerOnTheLayersWindow(W, "Z", 3100, 3200);
    if (HasFatalFailure()) return;
    TMessageBoxes said;
    const TZarvo_Output_Txt_Layer* l = CurOutput->Txt_Layer(1);
    const std::vector<TShown> boxes = SizeBoxes(W.FormLayers);
    int seen[5] = {};
    QAbstractSpinBox* heightBox = nullptr;
    for (const TShown& s : boxes) {
      SCOPED_TRACE(s.Box->objectName().toStdString());
      ++seen[int(s.Kind)];
      const double want = s.Kind == TKind::Width    ? l->Font_Width()
                          : s.Kind == TKind::Height ? l->Font_Height()
                          : s.Kind == TKind::X      ? l->x()
                                                    : l->y();
      EXPECT_EQ(ValueOf(s.Box), want) << "the box shows a value the text layer does not have";
      if (s.Kind == TKind::Height) heightBox = s.Box;
    }
    for (TKind k : {TKind::Width, TKind::Height, TKind::X, TKind::Y}) EXPECT_EQ(seen[int(k)], 1) << "kind " << int(k);
    ASSERT_NE(heightBox, nullptr);
    KeyInto(heightBox, Qt::Key_Up);
    l = CurOutput->Txt_Layer(1);
    EXPECT_EQ(l->Font_Height(), 3201);
    EXPECT_EQ(l->Font_Width(), 3100);
    EXPECT_EQ(l->x(), 10);
    EXPECT_EQ(l->y(), 20);
    EXPECT_TRUE(said.Texts.empty()) << said.Texts.front();
  });
}

// One entry per picture and window, so the shards spread them. The Layers window's entries take
// the photo's and the panorama's long side with a tenth of the short side: what its boxes got wrong
// lies in the long side (past the 9500 they once stopped at) and in the ratio a step keeps, while
// the layer made from the picture and the step's resize cost minutes at the full size.
std::vector<TCase> Cases() {
  std::vector<TCase> r;
  for (TSize s : {TSize{12240, 8160}, TSize{30000, 2000}})
    for (TWindow w : {TWindow::Layers, TWindow::Rescale, TWindow::NewLayer})
      r.push_back({w == TWindow::Layers ? TSize{s.W, s.H / 10} : s, w});
  return r;
}
INSTANTIATE_TEST_SUITE_P(Pictures, LargePictureControls, ::testing::ValuesIn(Cases()), CaseName);

// A Wd x Ht picture made a layer with Layer > New From > Background, the layer tool chosen with its
// tool bar button, and the picture fitted to a window where a panorama is shown whole.
void PanoramaLayerShownWhole(TFormMain_Zarvo& W, int Wd, int Ht, bool Patterned = false) {
  W.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
  ASSERT_NO_FATAL_FAILURE(LargePictureTest::NewPicture(W, Wd, Ht, Patterned));
  WaitForBackgroundSaves();
  TriggerAction(W, "FromBackground1");
  ASSERT_TRUE(QTest::qWaitFor([] { return !LongWork_Running(); }, 300000));
  ASSERT_EQ(CurOutput->ActiveLayer(), 1);
  ASSERT_TRUE(CurOutput->Img_Layer(1)->PreserveRatio());
  QAction* tool = W.findChild<QAction*>(QStringLiteral("speedbutton_MoveLayer"));
  ASSERT_NE(tool, nullptr);
  QWidget* button = W.Toolbar1->widgetForAction(tool);
  ASSERT_NE(button, nullptr);
  QueueClick(W.windowHandle(), button->mapTo(&W, button->rect().center()));
  QApplication::processEvents();
  ASSERT_EQ(W.CurToolMode(), tmmovelayer);
  W.resize(2300, 1300);
  QApplication::processEvents();
  TriggerAction(W, "FittoScreen1");
  QApplication::processEvents();
}

// The layer tool's grips and moves, dragged with the mouse on a panorama shown whole: a drag that
// asks for more stops at 32767 pixels a side, with the kept ratio, and at offsets of +-32767.
TEST_F(LargePictureTest, DraggingALayersGripOrTheLayerStopsAtTheLimits) {
  RunProgram([&](TFormMain_Zarvo& W) {
    ASSERT_NO_FATAL_FAILURE(PanoramaLayerShownWhole(W, 30000, 200));
    const QRect display = W.Image1->rect();

    // The right grip, dragged right until the pointer asks for more than 32767 pixels.
    const QPoint grip = OnDisplay(MoveLayerTool->GetResizeGripPoint_Right());
    ASSERT_TRUE(display.contains(grip)) << "the panorama is not shown whole: the grip at " << grip.x() << ","
                                        << grip.y() << " at zoom " << ZoomFactor << " on a display of "
                                        << display.width() << " x " << display.height();
    QPoint to = grip;
    while (30000 + ScreenToPictureX_Round(to.x()) - ScreenToPictureX_Round(grip.x()) <= kPictureMaxSide + 500) to.rx() += 5;
    ASSERT_LT(W.Image1->mapTo(&W, to).x(), W.width());
    DragOnDisplay(W, grip, to);
    const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(1);
    EXPECT_EQ(l->w(), kPictureMaxSide);
    EXPECT_EQ(l->h(), std::lrint(200.0 * kPictureMaxSide / 30000));
    EXPECT_EQ(l->x(), 0);
    EXPECT_EQ(l->y(), 0);

    // The layer dragged right twice and left three times, each over most of the display: it stops
    // at the largest and then at the smallest offset.
    const QPoint a = OnDisplay(TPoint{2000, 60}), b = OnDisplay(TPoint{28000, 60});
    const int across = ScreenToPictureX_Round(b.x()) - ScreenToPictureX_Round(a.x());
    ASSERT_GT(2 * across, kPictureMaxSide);
    for (int i = 0; i < 2; ++i) DragOnDisplay(W, a, b);
    EXPECT_EQ(CurOutput->Img_Layer(1)->x(), kPictureMaxSide);
    for (int i = 0; i < 3; ++i) DragOnDisplay(W, b, a);
    EXPECT_EQ(CurOutput->Img_Layer(1)->x(), -kPictureMaxSide);
    EXPECT_EQ(CurOutput->Img_Layer(1)->y(), 0);
    EXPECT_EQ(CurOutput->Img_Layer(1)->w(), kPictureMaxSide);
  }, 2400, 1400);  // a screen where the panorama at its smallest zoom is shown whole
}

// The peak of resident memory since the last reset, in bytes (0 where the system does not say).
int64_t PeakResident() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  return 0;
}
bool ResetPeakResident() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  f.flush();
  return bool(f);
}

// Presses the slider's thumb, moves it to Value and lets go, as a mouse drag arrives.
void DragSlider(TLSlider* S, int Value) {
  using Q = QWindowSystemInterface;
  QWindow* win = S->window()->windowHandle();
  int x = 0;
  while (x < S->width() && S->ValueAt(x) < Value) ++x;
  const QPoint from = S->mapTo(S->window(), QPoint(S->ThumbCenter(), S->height() / 2));
  const QPoint to = S->mapTo(S->window(), QPoint(x, S->height() / 2));
  auto send = [&](QPoint At, Qt::MouseButtons State, QEvent::Type T) {
    Q::handleMouseEvent<Q::AsynchronousDelivery>(win, QPointF(At), win->mapToGlobal(QPointF(At)), State, Qt::LeftButton, T,
                                                 Qt::NoModifier, Qt::MouseEventNotSynthesized);
  };
  send(from, Qt::LeftButton, QEvent::MouseButtonPress);
  for (int i = 1; i <= 4; ++i) send(from + (to - from) * i / 4, Qt::LeftButton, QEvent::MouseMove);
  send(to, Qt::NoButton, QEvent::MouseButtonRelease);
}

// A 33000 x 500 panorama turned by 45 degrees would be 22455 x 24859 (558 megapixels): the preview
// must not make it, whether the dialog shows the actual size or the fitted picture, and "Apply"
// refuses it with the reason before computing anything.
TEST_F(LargePictureTest, APanoramasRotationPreviewStaysSmallAndTheWindowAnswers) {
  RunProgram([&](TFormMain_Zarvo& W) {
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    NewPicture(W, 33000, 500);
    WaitForBackgroundSaves();
    TriggerAction(W, "Rotate1");
    TFormTransformations* f = PreviewDialog_Instance<TFormTransformations>().data();
    ASSERT_TRUE(f && f->isVisible());
    ASSERT_TRUE(f->SpeedButton1->isChecked()) << "the dialog opens at the actual size";
    QApplication::processEvents();
    ASSERT_TRUE(ResetPeakResident());
    const int64_t before = PeakResident();
    DragSlider(f->Sliders[0], 450);
    QElapsedTimer answered;
    answered.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f->Sliders[0]->SliderPos() >= 440; }, 60000));
    // The window still takes its events: a timer of its own comes round.
    bool ticked = false;
    QTimer::singleShot(10, [&] { ticked = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticked; }, 10000));
    f->Timer_RefreshPreview->stop();
    const int64_t grown = PeakResident() - before;
    EXPECT_LT(grown, int64_t{300} << 20) << "the preview took " << (grown >> 20) << " MB";
    EXPECT_LE(f->Image1->width(), 2000);
    EXPECT_LE(f->Image1->height(), 2000);
    EXPECT_GT(f->Image1->width(), 0);

    // "Apply" of the whole turn: past the limits, refused with the reason, nothing made.
    TMessageBoxes said;
    ASSERT_TRUE(ResetPeakResident());
    const int64_t beforeApply = PeakResident();
    QueueClick(f->windowHandle(), f->btnApply->mapTo(f, f->btnApply->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !said.Texts.empty(); }, 60000)) << "no reason given";
    EXPECT_EQ(said.Texts[0], Picture_TooLargeText());
    EXPECT_LT(PeakResident() - beforeApply, int64_t{300} << 20);
    EXPECT_FALSE(f->BitBtn2->isEnabled()) << "something was applied";
    f->close();
    EXPECT_EQ(CurOutput->Back_BMP()->Width(), 33000);
    EXPECT_EQ(CurOutput->Back_BMP()->Height(), 500);
  });
}

// The "Transform Selection" window opened on the current selection, as its menu command opens it.
TFormSelectionTransform* OpenSelectionTransform(TFormMain_Zarvo& W) {
  TriggerAction(W, "Ridefinisci1");
  TFormSelectionTransform* f = nullptr;
  const bool shown = QTest::qWaitFor([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if ((f = qobject_cast<TFormSelectionTransform*>(w)) && f->isVisible()) return true;
    return false;
  }, 10000);
  if (!shown || !QTest::qWaitForWindowExposed(f)) return nullptr;
  QApplication::processEvents();
  return f;
}

// The "Transform Selection" window on a whole 12240 x 8160 selection: its sliders dragged to 300 %
// wide and 50 % high preview the mask at the screen's size (a step at full size would resize the
// part to 36720 x 8160 and more), the preview showing the part three times as wide (cut to the
// picture) and half as high; OK of that, 36720 pixels wide, is refused with the reason and changes
// nothing.
TEST_F(LargePictureTest, TheSelectionTransformPreviewsAtTheScreensSizeAndRefusesAResultPastTheLimits) {
  RunProgram([&](TFormMain_Zarvo& W) {
    constexpr int kW = 12240, kH = 8160;
    NewPicture(W, kW, kH);
    WaitForBackgroundSaves();
    TriggerAction(W, "SelectAll1");
    ASSERT_EQ(SelectionMask->BoundRect(), (TRect{0, 0, kW - 1, kH - 1}));
    TBitmap before;
    before.Assign(*SelectionMask->BMP());
    auto unchanged = [&] {
      const TBitmap& m = *SelectionMask->BMP();
      if (m.Width() != kW || m.Height() != kH || m.PixelFormat() != pf8bit) return false;
      for (int y = 0; y < kH; ++y)
        if (std::memcmp(m.ScanLine(y), before.ScanLine(y), kW) != 0) return false;
      return true;
    };
    TFormSelectionTransform* f = OpenSelectionTransform(W);
    ASSERT_NE(f, nullptr);
    std::vector<TRect> shown;
    auto old = f->OnPreviewSelection;
    f->OnPreviewSelection = [&](TObject* S) {
      shown.push_back(SelectionMask->BoundRect());
      if (old) old(S);
    };
    QApplication::processEvents();
    ASSERT_TRUE(ResetPeakResident());
    const int64_t peak0 = PeakResident();
    DragSlider(f->Slider_Width, 300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f->Slider_Width->SliderPos() == 300 && !shown.empty(); }, 120000));
    DragSlider(f->Slider_Height, 50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f->Slider_Height->SliderPos() == 50; }, 120000));
    QApplication::processEvents();
    const int64_t grown = PeakResident() - peak0;
    // The mask itself is 100 MB: a preview makes a copy of it and the mask brought back to its size.
    EXPECT_LT(grown, int64_t{450} << 20) << "the preview took " << (grown >> 20) << " MB";
    // The last preview: the whole width, half the height about the middle, to the screen's grain.
    ASSERT_FALSE(shown.empty());
    const TRect r = shown.back();
    const int grain = kW / 500 + 1;
    EXPECT_EQ(r.Left, 0);
    EXPECT_EQ(r.Right, kW - 1);
    EXPECT_NEAR(r.Top, kH / 4, grain);
    EXPECT_NEAR(r.Bottom, 3 * kH / 4 - 1, grain);
    EXPECT_TRUE(unchanged()) << "a preview stayed";

    TMessageBoxes said;
    QueueClick(f->windowHandle(), f->BitBtn1->mapTo(f, f->BitBtn1->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !said.Texts.empty(); }, 60000)) << "no reason given";
    EXPECT_EQ(said.Texts[0], Picture_TooLargeText());
    EXPECT_TRUE(f->isVisible()) << "the window closed";
    EXPECT_EQ(SelectionMask->BoundRect(), (TRect{0, 0, kW - 1, kH - 1}));
    EXPECT_TRUE(unchanged()) << "the refused transform changed the mask";
    f->close();
  });
}

// OK of the "Transform Selection" window, clicked: a long edit (made long here on a small picture)
// that shows the busy cursor and the progress, keeps the window painting and its own window open
// against the window manager's close, and gives the mask the same geometry done directly: the
// whole 120 x 80 selection made half as wide (60 x 80 about the same centre) and turned a quarter,
// 80 x 60 about that centre, every pixel in it selected and none outside.
TEST_F(LargePictureTest, TheSelectionTransformsOkRunsAsALongEditAndGivesTheTransformedSelection) {
  RunProgram([&](TFormMain_Zarvo& W) {
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    constexpr int kW = 120, kH = 80;
    NewPicture(W, kW, kH);
    WaitForBackgroundSaves();
    TriggerAction(W, "SelectAll1");
    ASSERT_EQ(SelectionMask->BoundRect(), (TRect{0, 0, kW - 1, kH - 1}));
    // The same geometry done directly, on a mask of its own.
    TZarvoMask direct;
    direct.Define(kW, kH, true, true, true);
    direct.SetMaskBMP(SelectionMask->BMP(), false, true);
    TFormSelectionTransform* f = OpenSelectionTransform(W);
    ASSERT_NE(f, nullptr);
    DragSlider(f->Slider_Width, 50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f->Slider_Width->SliderPos() == 50; }, 60000));
    DragSlider(f->Slider_Rotate, 90);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f->Slider_Rotate->SliderPos() >= 90; }, 60000));
    ASSERT_EQ(f->Slider_Rotate->SliderPos(), 90) << "the drag missed the quarter turn";
    ASSERT_EQ(SelectionMask->BoundRect(), (TRect{0, 0, kW - 1, kH - 1})) << "a preview stayed";
    direct.Resample_ByPercent(50, 100, 5);
    direct.Rotate(-90);

    TMessageBoxes said;
    const TLongEditSeen seen = WatchLongEdit(W.Image1, f, [&] {
      QueueClick(f->windowHandle(), f->BitBtn1->mapTo(f, f->BitBtn1->rect().center()));
    });
    ASSERT_TRUE(seen.Started) << "OK did not run as a long edit";
    ASSERT_TRUE(seen.Ended);
    EXPECT_TRUE(seen.BusyCursor) << "no busy cursor while the transform ran";
    EXPECT_TRUE(seen.Progress) << "no progress window while the transform ran";
    EXPECT_GT(seen.Paints, 3) << "the window did not paint while the transform ran";
    EXPECT_FALSE(seen.ProgressTookFocus) << "the progress window took the focus";
    EXPECT_TRUE(seen.TriedClose);
    EXPECT_FALSE(seen.ClosedMeanwhile) << "the window closed while its transform ran";
    QTest::qWait(50);
    EXPECT_TRUE(FormProgress.isNull());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(said.Texts.empty()) << said.Texts.front();
    EXPECT_TRUE(QTest::qWaitFor([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TFormSelectionTransform*>(w) && w->isVisible()) return false;
      return true;
    }, 10000)) << "OK left the window open";

    const TRect want{kW / 2 - 40, kH / 2 - 30, kW / 2 + 39, kH / 2 + 29};
    const TRect r = SelectionMask->BoundRect();
    EXPECT_NEAR(r.Left, want.Left, 1);
    EXPECT_NEAR(r.Top, want.Top, 1);
    EXPECT_EQ(r.Right - r.Left + 1, 80);
    EXPECT_EQ(r.Bottom - r.Top + 1, 60);
    EXPECT_EQ(r, direct.BoundRect());
    int wrong = 0, unlikeDirect = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        wrong += SelectionMask->Data(x, y) != (x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom);
        unlikeDirect += SelectionMask->Data(x, y) != direct.Data(x, y);
      }
    EXPECT_EQ(wrong, 0) << "cells that are not the turned rectangle's";
    EXPECT_EQ(unlikeDirect, 0) << "cells unlike the geometry done directly";
    ASSERT_EQ(SelectionMask->BMP()->Width(), kW);
    ASSERT_EQ(SelectionMask->BMP()->Height(), kH);
    int rows = 0;
    for (int y = 0; y < kH; ++y) rows += std::memcmp(SelectionMask->BMP()->ScanLine(y), direct.BMP()->ScanLine(y), kW) != 0;
    EXPECT_EQ(rows, 0) << "mask rows unlike the geometry done directly";
  });
}

// A turn whose result passes the limits only once turned: a whole 30000 x 200 selection turned by
// 45 degrees would be 21355 x 21355 (456 megapixels). OK says why, makes nothing and changes
// nothing; the window stays open.
TEST_F(LargePictureTest, TheSelectionTransformRefusesATurnPastTheLimitsWithTheReason) {
  RunProgram([&](TFormMain_Zarvo& W) {
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    constexpr int kW = 30000, kH = 200;
    NewPicture(W, kW, kH);
    WaitForBackgroundSaves();
    TriggerAction(W, "SelectAll1");
    ASSERT_EQ(SelectionMask->BoundRect(), (TRect{0, 0, kW - 1, kH - 1}));
    TFormSelectionTransform* f = OpenSelectionTransform(W);
    ASSERT_NE(f, nullptr);
    DragSlider(f->Slider_Rotate, 45);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f->Slider_Rotate->SliderPos() >= 45; }, 60000));
    ASSERT_LE(f->Slider_Rotate->SliderPos(), 50);
    QApplication::processEvents();
    TMessageBoxes said;
    ASSERT_TRUE(ResetPeakResident());
    const int64_t before = PeakResident();
    QueueClick(f->windowHandle(), f->BitBtn1->mapTo(f, f->BitBtn1->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !said.Texts.empty(); }, 60000)) << "no reason given";
    EXPECT_EQ(said.Texts[0], Picture_TooLargeText());
    EXPECT_LT(PeakResident() - before, int64_t{300} << 20) << "the refused turn was made";
    EXPECT_TRUE(f->isVisible()) << "the window closed";
    EXPECT_EQ(SelectionMask->BoundRect(), (TRect{0, 0, kW - 1, kH - 1}));
    int wrong = 0;
    for (int y = 0; y < kH; ++y) {
      const auto* row = static_cast<const uint8_t*>(SelectionMask->BMP()->ScanLine(y));
      for (int x = 0; x < kW; ++x) wrong += row[x] == Mask_UncoveredLevel || !SelectionMask->Data(x, y);
    }
    EXPECT_EQ(wrong, 0) << "the refused turn changed the mask";
    f->close();
  });
}

// Text typed into the window with its keyboard focus: a press and a release of each character
// with its text, queued as the window system sends them.
void QueueText(QWindow* Window, const QString& Text) {
  using Q = QWindowSystemInterface;
  for (const QChar c : Text) {
    const int key = c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.isDigit() ? Qt::Key_0 + (c.unicode() - '0')
                                                                                             : Qt::Key_Space;
    const Qt::KeyboardModifiers mods = c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier;
    Q::handleKeyEvent<Q::AsynchronousDelivery>(Window, QEvent::KeyPress, key, mods, QString(c), false, 1);
    Q::handleKeyEvent<Q::AsynchronousDelivery>(Window, QEvent::KeyRelease, key, mods, QString(c), false, 1);
  }
}

// A click into the box, all of its text selected and Value typed over it, then Tab: true once the
// box holds it and the focus has moved on.
bool TypeInto(QAbstractSpinBox* Box, int Value) {
  QWindow* win = Box->window()->windowHandle();
  Box->window()->activateWindow();
  QueueClick(win, Box->mapTo(Box->window(), Box->rect().center()));
  QueueKeys(win, {{Qt::Key_A, Qt::ControlModifier}});
  QueueText(win, QString::number(Value));
  QueueKeys(win, {{Qt::Key_Tab, Qt::NoModifier}});
  return QTest::qWaitFor([&] { return ValueOf(Box) == Value && !Box->hasFocus(); }, 10000);
}

// A long text with 8000-pixel characters typed into the text tool's window would be a picture of
// some 150000 x 9000 pixels: "New Layer" says why, makes nothing and leaves the window open, and
// neither the previews of the typing nor the refusal make the text's picture. The same text with
// 40-pixel characters is then made a text layer.
TEST_F(LargePictureTest, ATextPastThePictureLimitsIsRefusedInTheTextWindowWithTheReason) {
  RunProgram([&](TFormMain_Zarvo& W) {
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    NewPicture(W, 400, 300);
    WaitForBackgroundSaves();
    TriggerAction(W, "speedbutton_Text");
    ASSERT_EQ(W.CurToolMode(), tmText);
    const QString text = QStringLiteral("The quick brown fox jumps");
    TMessageBoxes said;
    bool ran = false, stayed = false;
    int32_t madeWhenRefused = -1;
    int64_t grown = -1;
    ASSERT_TRUE(ResetPeakResident());
    const int64_t before = PeakResident();
    // The window is modal: it is worked from a timer of its own loop once it shows.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* f = qobject_cast<TFormAddText*>(QApplication::activeModalWidget());
      if (!f || !f->isVisible() || !f->windowHandle()) return;
      poll.stop();
      ran = true;
      QWindow* win = f->windowHandle();
      ASSERT_TRUE(TypeInto(f->SpinEdit_width, kTextCharMaxSize));
      ASSERT_TRUE(TypeInto(f->SpinEdit_height, kTextCharMaxSize));
      QueueClick(win, f->Edit_Text->mapTo(f, f->Edit_Text->rect().center()));
      QueueText(win, text);
      ASSERT_TRUE(QTest::qWaitFor([&] { return f->Edit_Text->text() == text; }, 10000));
      // The typing's preview comes a second after the last key.
      QTest::qWait(1500);
      QueueClick(win, f->BitBtn4->mapTo(f, f->BitBtn4->rect().center()));
      ASSERT_TRUE(QTest::qWaitFor([&] { return !said.Texts.empty(); }, 60000)) << "no reason given";
      QTest::qWait(100);
      stayed = f->isVisible();
      madeWhenRefused = CurOutput->TextLayers_Count();
      grown = PeakResident() - before;
      EXPECT_TRUE(TypeInto(f->SpinEdit_width, 40));
      EXPECT_TRUE(TypeInto(f->SpinEdit_height, 40));
      QueueClick(win, f->BitBtn4->mapTo(f, f->BitBtn4->rect().center()));
    });
    poll.start();
    const QPoint at = OnDisplay(TPoint{20, 30});
    ASSERT_TRUE(W.Image1->rect().contains(at));
    DragOnDisplay(W, at, at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran && !QApplication::activeModalWidget(); }, 120000));
    ASSERT_FALSE(said.Texts.empty()) << "no reason given";
    EXPECT_EQ(said.Texts[0], Picture_TooLargeText());
    EXPECT_TRUE(stayed) << "the window closed at the refusal";
    EXPECT_EQ(madeWhenRefused, 0) << "the refused text was made a layer";
    EXPECT_LT(grown, int64_t{300} << 20) << "the text's picture was made: " << (grown >> 20) << " MB";
    EXPECT_EQ(said.Texts.size(), 1u) << said.Texts.back();
    ASSERT_EQ(CurOutput->TextLayers_Count(), 1);
    const TZarvo_Output_Txt_Layer* l = CurOutput->Txt_Layer(1);
    EXPECT_EQ(l->Text(), text.toStdString());
    EXPECT_EQ(l->Font_Width(), 40);
    EXPECT_EQ(l->Font_Height(), 40);
    EXPECT_EQ(l->x(), 20);
    EXPECT_EQ(l->y(), 30);
  });
}

// The Layers window's text page, with a text layer of 800-pixel-wide characters: a 0 typed after
// the width box's 800, and Return, would make its picture some 110000 pixels wide. It is refused with the
// reason, the layer and the box keep 800, and the text's picture is never made; 1200 is taken.
TEST_F(LargePictureTest, ATextPastThePictureLimitsIsRefusedInTheLayersWindowWithTheReason) {
  RunProgram([&](TFormMain_Zarvo& W) {
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    TextLayerOnTheLayersWindow(W, "Zarvo panorama", 800, 1000);
    if (HasFatalFailure()) return;
    QSpinBox* box = W.FormLayers->IntEdit_TextLayer_CharWidth;
    ASSERT_EQ(box->value(), 800);
    TMessageBoxes said;
    ASSERT_TRUE(ResetPeakResident());
    const int64_t before = PeakResident();
    QWindow* win = box->window()->windowHandle();
    box->window()->activateWindow();
    QueueClick(win, box->mapTo(box->window(), box->rect().center()));
    QueueKeys(win, {{Qt::Key_End, Qt::NoModifier}});
    QueueText(win, QStringLiteral("0"));
    QueueKeys(win, {{Qt::Key_Return, Qt::NoModifier}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !said.Texts.empty(); }, 60000)) << "no reason given";
    EXPECT_EQ(said.Texts[0], Picture_TooLargeText());
    const int64_t grown = PeakResident() - before;
    EXPECT_LT(grown, int64_t{300} << 20) << "the text's picture was made: " << (grown >> 20) << " MB";
    QApplication::processEvents();
    const TZarvo_Output_Txt_Layer* l = CurOutput->Txt_Layer(1);
    EXPECT_EQ(l->Font_Width(), 800);
    EXPECT_EQ(l->Font_Height(), 1000);
    EXPECT_EQ(l->Text(), "Zarvo panorama");
    EXPECT_EQ(l->x(), 10);
    EXPECT_EQ(l->y(), 20);
    EXPECT_EQ(box->value(), 800) << "the box shows a width the layer does not have";
    // A width within the limits is taken.
    EXPECT_TRUE(TypeInto(box, 1200));
    EXPECT_EQ(CurOutput->Txt_Layer(1)->Font_Width(), 1200);
    EXPECT_EQ(said.Texts.size(), 1u) << said.Texts.back();
  });
}

// The transform and rotate layer tools, dragged with the mouse on a panorama layer shown whole: a
// drag whose layer would be past the limits (a corner of a 30000 x 200 layer pulled 8000 pixels
// out; the layer turned by 45 degrees, 21355 x 21355, 456 megapixels) is refused with the reason
// before anything is made, the layer and the tool left as they were; a drag within the limits
// still gives the mapped or turned layer, kept when another tool is chosen.
TEST_F(LargePictureTest, TransformingOrRotatingALayerPastTheLimitsIsRefusedWithTheReason) {
  RunProgram([&](TFormMain_Zarvo& W) {
    ASSERT_NO_FATAL_FAILURE(PanoramaLayerShownWhole(W, 30000, 200));
    TriggerAction(W, "ZoomOut1");  // room beside the panorama
    QApplication::processEvents();
    const QRect display = W.Image1->rect();
    const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(1);
    TMessageBoxes said;

    TriggerAction(W, "menuPopupRight_LayerTool_Transform");
    ASSERT_EQ(W.CurToolMode(), tmTransformLayer);
    // The top-right corner pulled to the display's right edge: the box is past 32767 pixels wide.
    const TPoint tr = TransformLayerTool->TR_new;
    const QPoint corner = OnDisplay(tr);
    ASSERT_TRUE(display.contains(corner));
    const QPoint far(display.right() - 2, corner.y());
    ASSERT_GT(ScreenToPictureX_Round(far.x()) + 1, kPictureMaxSide) << "no room beside the panorama at zoom " << ZoomFactor;
    ASSERT_TRUE(ResetPeakResident());
    const int64_t before = PeakResident();
    DragOnDisplay(W, corner, far);
    ASSERT_EQ(said.Texts.size(), 1u) << "no reason given";
    EXPECT_EQ(said.Texts[0], Picture_TooLargeText());
    EXPECT_LT(PeakResident() - before, int64_t{300} << 20) << "the refused shape was made";
    EXPECT_EQ(l->w(), 30000);
    EXPECT_EQ(l->h(), 200);
    EXPECT_EQ(l->x(), 0);
    EXPECT_EQ(l->y(), 0);
    EXPECT_FALSE(TransformLayerTool->IsTransforming);
    EXPECT_EQ(TransformLayerTool->TR_new, tr) << "the corner stayed where it was refused";

    // The bottom-right corner a little way down: the layer becomes the box of its corners.
    const QPoint br = OnDisplay(TransformLayerTool->BR_new);
    const QPoint down(br.x(), br.y() + 10);
    DragOnDisplay(W, br, down);
    EXPECT_EQ(said.Texts.size(), 1u) << said.Texts.back();
    EXPECT_TRUE(TransformLayerTool->IsTransforming);
    EXPECT_NEAR(l->w(), std::max(30000, ScreenToPictureX_Round(down.x()) + 1), 1);
    EXPECT_NEAR(l->h(), ScreenToPictureY_Round(down.y()) + 1, 1);
    ASSERT_GT(l->h(), 200);
    const int mappedW = l->w(), mappedH = l->h();

    // The rotate tool takes over: the mapped layer is kept.
    TriggerAction(W, "menuPopupRight_LayerTool_Rotate");
    ASSERT_EQ(W.CurToolMode(), tmRotateLayer);
    l = CurOutput->Img_Layer(1);
    EXPECT_EQ(l->w(), mappedW);
    EXPECT_EQ(l->h(), mappedH);
    EXPECT_EQ(said.Texts.size(), 1u) << said.Texts.back();

    // The handle turned to 45 degrees, clockwise on the screen.
    const QPoint centre = OnDisplay(RotateLayerTool->GetCenterPoint());
    const QPoint grip = OnDisplay(RotateLayerTool->GetRotateGripPoint());
    ASSERT_TRUE(display.contains(grip));
    const int r = grip.x() - centre.x();
    ASSERT_GT(r, 40);
    ASSERT_TRUE(ResetPeakResident());
    const int64_t beforeTurn = PeakResident();
    DragOnDisplay(W, grip, centre + QPoint(r, r) * 0.7071);
    ASSERT_EQ(said.Texts.size(), 2u) << "no reason given";
    EXPECT_EQ(said.Texts[1], Picture_TooLargeText());
    EXPECT_LT(PeakResident() - beforeTurn, int64_t{300} << 20) << "the refused turn was made";
    EXPECT_EQ(l->w(), mappedW);
    EXPECT_EQ(l->h(), mappedH);
    EXPECT_FALSE(RotateLayerTool->IsRotating);
    EXPECT_EQ(OnDisplay(RotateLayerTool->GetRotateGripPoint()), grip) << "the handle stayed at the refused angle";

    // A degree or so: W cos a + H sin a by W sin a + H cos a, to the whole degree.
    DragOnDisplay(W, grip, grip + QPoint(0, 2));
    EXPECT_EQ(said.Texts.size(), 2u) << said.Texts.back();
    const double a = std::nearbyint(RotateLayerTool->LayerAngle * 180 / std::numbers::pi) * std::numbers::pi / 180;
    ASSERT_GT(a, 0);
    EXPECT_NEAR(l->w(), mappedW * std::cos(a) + mappedH * std::sin(a), 1);
    EXPECT_NEAR(l->h(), mappedW * std::sin(a) + mappedH * std::cos(a), 1);
  }, 2400, 1400);
}

// A layer's place, size and pixels, byte for byte.
struct TLayerShot {
  int32_t X = 0, Y = 0, W = 0, H = 0;
  std::vector<uint8_t> Bytes;
  bool operator==(const TLayerShot&) const = default;
};
TLayerShot ShotOfLayer(int32_t I) {
  const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(I);
  TBitmap b;
  Layer_GetBitmap(false, I, b);
  TLayerShot s{l->x(), l->y(), b.Width(), b.Height(), {}};
  const size_t row = size_t(b.Width()) * size_t(b.BitsPerPixel() / 8);
  s.Bytes.reserve(row * size_t(b.Height()) + 1);
  s.Bytes.push_back(uint8_t(b.PixelFormat()));
  for (int32_t y = 0; y < b.Height(); ++y) {
    const auto* p = static_cast<const uint8_t*>(std::as_const(b).ScanLine(y));
    s.Bytes.insert(s.Bytes.end(), p, p + row);
  }
  return s;
}
std::ostream& operator<<(std::ostream& O, const TLayerShot& S) {
  return O << S.W << " x " << S.H << " at " << S.X << "," << S.Y;
}

int UndoEntriesInUse() {
  return int(std::count_if(CurProject->UndoArray.begin(), CurProject->UndoArray.end(),
                           [](const TZarvo_Undo_Info& e) { return e.Initialized; }));
}

// A transform or rotate drag refused at the limits changes no layer, so it leaves no step to undo;
// an accepted one is one step, and undo brings back the layer as it was before it, byte for byte.
TEST_F(LargePictureTest, ALayerDragRefusedAtTheLimitsLeavesNoUndoStepAndAnAcceptedOneUndoesExactly) {
  RunProgram([&](TFormMain_Zarvo& W) {
    ASSERT_NO_FATAL_FAILURE(PanoramaLayerShownWhole(W, 30000, 200, true));
    TriggerAction(W, "ZoomOut1");  // room beside the panorama
    QApplication::processEvents();
    const QRect display = W.Image1->rect();
    TMessageBoxes said;
    auto ringAsItWas = [](int32_t Idx, int InUse, const char* What) {
      EXPECT_EQ(CurProject->Undo_Idx, Idx) << What;
      EXPECT_EQ(UndoEntriesInUse(), InUse) << What;
    };
    const TLayerShot original = ShotOfLayer(1);
    const int32_t idx0 = CurProject->Undo_Idx;
    const int inUse0 = UndoEntriesInUse();

    TriggerAction(W, "menuPopupRight_LayerTool_Transform");
    ASSERT_EQ(W.CurToolMode(), tmTransformLayer);
    const QPoint tr = OnDisplay(TransformLayerTool->TR_new);
    DragOnDisplay(W, tr, QPoint(display.right() - 2, tr.y()));
    ASSERT_EQ(said.Texts.size(), 1u) << "not refused";
    ringAsItWas(idx0, inUse0, "the refused transform left an undo step");
    EXPECT_EQ(ShotOfLayer(1), original);

    const QPoint br = OnDisplay(TransformLayerTool->BR_new);
    DragOnDisplay(W, br, br + QPoint(0, 10));
    ASSERT_TRUE(TransformLayerTool->IsTransforming);
    EXPECT_NE(CurProject->Undo_Idx, idx0) << "the transform left no undo step";
    EXPECT_EQ(UndoEntriesInUse(), inUse0 + 1);
    const int32_t idx1 = CurProject->Undo_Idx;

    // The rotate tool applies the transform; its first drag is refused, its second accepted.
    TriggerAction(W, "menuPopupRight_LayerTool_Rotate");
    ASSERT_EQ(W.CurToolMode(), tmRotateLayer);
    const TLayerShot mapped = ShotOfLayer(1);
    ASSERT_GT(mapped.H, original.H);
    const QPoint centre = OnDisplay(RotateLayerTool->GetCenterPoint());
    const QPoint grip = OnDisplay(RotateLayerTool->GetRotateGripPoint());
    const int r = grip.x() - centre.x();
    ASSERT_GT(r, 40);
    DragOnDisplay(W, grip, centre + QPoint(r, r) * 0.7071);
    ASSERT_EQ(said.Texts.size(), 2u) << "not refused";
    ringAsItWas(idx1, inUse0 + 1, "the refused turn left an undo step");
    EXPECT_EQ(ShotOfLayer(1), mapped);
    DragOnDisplay(W, grip, grip + QPoint(0, 2));
    ASSERT_TRUE(RotateLayerTool->IsRotating);
    EXPECT_EQ(UndoEntriesInUse(), inUse0 + 2);
    EXPECT_EQ(said.Texts.size(), 2u) << said.Texts.back();

    // Undo as the Edit menu gives it: one press a drag.
    TriggerAction(W, "Undo2");
    EXPECT_EQ(ShotOfLayer(1), mapped) << "the first undo did not bring back the transformed layer";
    EXPECT_EQ(CurProject->Undo_Idx, idx1);
    TriggerAction(W, "Undo2");
    EXPECT_EQ(ShotOfLayer(1), original) << "the second undo did not bring back the layer";
    EXPECT_EQ(CurProject->Undo_Idx, idx0);
    EXPECT_EQ(said.Texts.size(), 2u) << said.Texts.back();
  }, 2400, 1400);
}

// A refused drag keeps no copy of the layer for a later one: an edit made between them stays in the
// layer the next drag maps.
TEST_F(LargePictureTest, AnEditAfterARefusedTransformIsKeptByTheNextOne) {
  RunProgram([&](TFormMain_Zarvo& W) {
    ASSERT_NO_FATAL_FAILURE(PanoramaLayerShownWhole(W, 30000, 200));
    TriggerAction(W, "ZoomOut1");  // room beside the panorama
    QApplication::processEvents();
    const QRect display = W.Image1->rect();
    TMessageBoxes said;
    TriggerAction(W, "menuPopupRight_LayerTool_Transform");
    ASSERT_EQ(W.CurToolMode(), tmTransformLayer);
    const QPoint tr = OnDisplay(TransformLayerTool->TR_new);
    DragOnDisplay(W, tr, QPoint(display.right() - 2, tr.y()));
    ASSERT_EQ(said.Texts.size(), 1u) << "not refused";

    TriggerAction(W, "InvertColors1");  // Negative: the layer's 0x60 becomes 0x9f
    ASSERT_TRUE(QTest::qWaitFor([] { return !LongWork_Running(); }, 300000));
    TBitmap b;
    Layer_GetBitmap(false, 1, b);
    ASSERT_EQ(b.PixelColor(100, 100), RGB(0x9f, 0x9f, 0x9f)) << "the negative did not reach the layer";

    const QPoint br = OnDisplay(TransformLayerTool->BR_new);
    DragOnDisplay(W, br, br + QPoint(0, 10));
    ASSERT_TRUE(TransformLayerTool->IsTransforming);
    Layer_GetBitmap(false, 1, b);
    ASSERT_GT(b.Height(), 200);
    EXPECT_EQ(b.PixelColor(100, 100), RGB(0x9f, 0x9f, 0x9f)) << "the transform mapped the layer from before the edit";
    EXPECT_EQ(said.Texts.size(), 1u) << said.Texts.back();
  }, 2400, 1400);
}

}  // namespace
