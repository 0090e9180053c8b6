// The transformations dialog through its controls, and the computation beside it; colour and
// alpha are checked against vips where it has the same operation.
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <numbers>

#include "../../effects/PixVips.h"
#include "ControlStates.h"
#include "DialogsTestEnv.h"
#include "FrmTransformations.h"
#include "ui/main/Slider.h"

namespace {

class TransformationsTest : public DialogsTestEnv {
protected:
  void SetUp() override {
    DialogsTestEnv::SetUp();
    WireProjectsShell();
  }
  void TearDown() override {
    if (TFormTransformations* f = TransformationsDialog_Instance()) f->close();
    DialogsTestEnv::TearDown();
  }
  TFormTransformations* Open(int32_t n) {
    TransformationsDialog_Open(*W, n);
    TFormTransformations* f = TransformationsDialog_Instance();
    EXPECT_NE(f, nullptr);
    return f;
  }
  static void ClickNode(TFormTransformations* f, int32_t n) {
    for (int32_t i = 0; i < f->TreeView1->topLevelItemCount(); ++i) {
      QTreeWidgetItem* it = f->TreeView1->topLevelItem(i);
      if (it->data(0, Qt::UserRole).toInt() != n) continue;
      QTest::mouseClick(f->TreeView1->viewport(), Qt::LeftButton, {}, f->TreeView1->visualItemRect(it).center());
      return;
    }
    ADD_FAILURE() << n;
  }
  static void SetSlider(TLSlider* s, int32_t v) {
    s->SetSliderPos(v);
    int32_t p = s->SliderPos();
    if (s->OnChange) s->OnChange(s, p, TSlider{});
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
  // A layer whose alpha has a transparent left part and a half-transparent band.
  int32_t ShapedLayer(int32_t x, int32_t y, int32_t w, int32_t h) {
    const int32_t n = AddLayer(x, y, w, h);
    TBitmap pic;
    Layer_GetBitmap(true, n, pic);
    for (int32_t j = 0; j < h; ++j)
      for (int32_t i = 0; i < w; ++i) {
        const uint8_t a = i < w / 4 ? AlphaNotConst : j < h / 3 ? 128 : AlphaConst;
        pic.SetPixelColor(w + i, j, RGB(a, a, a));
      }
    Layer_SetBitmap(n, pic, false);
    return n;
  }
  static void Alpha24(TBitmap& a, int32_t n) {
    Layer_AlphaToMaskBitmap(a, n, 0);
    a.SetPixelFormat(pf24bit);
  }
};

}  // namespace

TEST_F(TransformationsTest, LineAngleQuadrants) {
  constexpr double q = std::numbers::pi / 4;
  // (x1, y1) the end, (x0, y0) the start.
  EXPECT_NEAR(LineAngle(100, 0, 0, 100, 0), q, 1e-6);    // rising right
  EXPECT_NEAR(LineAngle(100, 100, 0, 0, 0), -q, 1e-6);   // falling right
  EXPECT_NEAR(LineAngle(0, 0, 100, 100, 0), -q, 1e-6);   // rising left
  EXPECT_NEAR(LineAngle(5, 0, 5, 50, 0), std::numbers::pi / 2, 1e-6);
  EXPECT_NEAR(LineAngle(100, 0, 0, 100, 1), -q, 1e-6);   // vertical mode
  EXPECT_NEAR(LineAngle(5, 0, 5, 50, 1), 0, 1e-6);
  EXPECT_NEAR(LineAngle(100, 5, 0, 5, 1), std::numbers::pi / 2, 1e-6);
}

TEST_F(TransformationsTest, ListAndSlidersPerTransformation) {
  NewProject(60, 40);
  TFormTransformations* f = Open(5);
  ASSERT_TRUE(f->isVisible());
  EXPECT_EQ(f->windowTitle(), "Transformations");
  ASSERT_EQ(f->TreeView1->topLevelItemCount(), 14);
  EXPECT_EQ(f->TreeView1->topLevelItem(0)->text(0), "3D Bevel");
  EXPECT_EQ(f->Panel1->text(), "Add Borders");
  EXPECT_EQ(f->Labels[3]->text(), "- Bottom border +");
  EXPECT_TRUE(f->Panel_Color->isVisibleTo(f));
  EXPECT_TRUE(f->CheckBox_Linked->isVisibleTo(f));
  ClickNode(f, 11);  // Seamless Symm.: no sliders
  EXPECT_EQ(f->SelectedTransf(), 11);
  for (QWidget* p : f->Panel_Slider) EXPECT_FALSE(p->isVisibleTo(f));
  ClickNode(f, 6);
  EXPECT_EQ(f->Sliders[0]->MinValue(), -1800);
  EXPECT_TRUE(f->SpeedButton_Rotate_ToHorz->isVisibleTo(f));
}

TEST_F(TransformationsTest, FlipsLayerColourAndAlphaAlikeAsVipsDoes) {
  if (!pixvips::VipsAvailable()) GTEST_SKIP() << "vips not installed";
  NewProject(60, 40);
  const int32_t n = ShapedLayer(4, 3, 23, 17);
  TBitmap colour0, alpha0;
  Layer_GetBitmap24(colour0, n);
  Alpha24(alpha0, n);
  pixvips::TVipsDir vips;
  for (int32_t t : {0, 1}) {
    TFormTransformations* f = Open(t);
    QTest::mouseClick(f->btnApply, Qt::LeftButton);
    TBitmap wantC, wantA;
    ASSERT_TRUE(vips.Run(colour0, "flip", t == 0 ? "horizontal" : "vertical", wantC));
    ASSERT_TRUE(vips.Run(alpha0, "flip", t == 0 ? "horizontal" : "vertical", wantA));
    EXPECT_TRUE(Same(f->FullSource(), wantC)) << t;
    EXPECT_TRUE(Same(f->FullAlpha(), wantA)) << t;
    QTest::mouseClick(f->BitBtn2, Qt::LeftButton);
    WaitForBackgroundSaves();
    TBitmap c, a;
    Layer_GetBitmap24(c, n);
    Alpha24(a, n);
    EXPECT_TRUE(Same(c, wantC)) << t;
    EXPECT_TRUE(Same(a, wantA)) << t;
    colour0.Assign(c);
    alpha0.Assign(a);
  }
}

TEST_F(TransformationsTest, AddBordersOnTheBackgroundMovesTheLayers) {
  NewProject(60, 40);
  const int32_t n = AddLayer(7, 5, 10, 8);
  Layer_SetActive(0);
  const int32_t undo0 = CurProject->Undo_Idx;
  TFormTransformations* f = Open(5);
  f->CheckBox_Linked->setChecked(false);
  SetSlider(f->Sliders[0], 20);
  SetSlider(f->Sliders[1], 10);
  QTest::mouseClick(f->btnApply, Qt::LeftButton);
  EXPECT_EQ(f->BG_Transformation_Info.shiftX, 20);
  EXPECT_EQ(f->BG_Transformation_Info.shiftY, 10);
  EXPECT_EQ(f->Sliders[0]->SliderPos(), 0);
  QTest::mouseClick(f->BitBtn2, Qt::LeftButton);
  WaitForBackgroundSaves();
  EXPECT_EQ(CurOutput->Back_BMP()->Width(), 80);
  EXPECT_EQ(CurOutput->Back_BMP()->Height(), 50);
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(25, 15), PatternColor(5, 5));
  EXPECT_EQ(CurOutput->Img_Layer(n)->x(), 27);
  EXPECT_EQ(CurOutput->Img_Layer(n)->y(), 15);
  EXPECT_GT(CurProject->Undo_Idx, undo0);
}

TEST_F(TransformationsTest, BordersOnALayerAreOpaque) {
  NewProject(60, 40);
  const int32_t n = ShapedLayer(2, 2, 20, 12);
  TFormTransformations* f = Open(5);
  SetSlider(f->Sliders[0], 3);  // linked: 3 on every side
  QTest::mouseClick(f->btnApply, Qt::LeftButton);
  QTest::mouseClick(f->BitBtn2, Qt::LeftButton);
  WaitForBackgroundSaves();
  TBitmap a;
  Alpha24(a, n);
  ASSERT_EQ(a.Width(), 26);
  EXPECT_EQ(Px(a, 0, 0)[0], AlphaConst);
  EXPECT_EQ(Px(a, 4, 8)[0], AlphaNotConst);  // the layer's own transparent part kept
}

// The angle is typed in its box in one go, and the arrow keys step the slider by a tenth of a degree:
// both turn the preview, and each shows in the other.
TEST_F(TransformationsTest, TheRotateAngleIsTypedOrSteppedByTheKeys) {
  NewProject(40, 30);
  TFormTransformations* f = Open(6);
  QDoubleSpinBox* box = f->ValueBoxes[0];
  box->setFocus();
  box->selectAll();
  QTest::keyClicks(box, QStringLiteral("3.0"));
  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_EQ(f->Sliders[0]->SliderPos(), 30);
  EXPECT_GT(f->PreviewPicture().Width(), 40) << "the preview turned";
  f->Sliders[0]->setFocus();
  QTest::keyClick(f->Sliders[0], Qt::Key_Right);
  EXPECT_EQ(f->Sliders[0]->SliderPos(), 31);
  EXPECT_DOUBLE_EQ(box->value(), 3.1);
  QTest::keyClick(f->Sliders[0], Qt::Key_Left);
  QTest::keyClick(f->Sliders[0], Qt::Key_Left);
  EXPECT_EQ(f->Sliders[0]->SliderPos(), 29);
  EXPECT_DOUBLE_EQ(box->value(), 2.9);
  f->close();
}

TEST_F(TransformationsTest, RotateCornersTransparentOnALayerWhiteOnTheBackground) {
  NewProject(40, 30);
  TFormTransformations* f = Open(6);
  SetSlider(f->Sliders[0], 300);  // 30 degrees
  EXPECT_DOUBLE_EQ(f->ValueBoxes[0]->value(), 30.0);
  const TBitmap& bg = f->PreviewPicture();
  EXPECT_GT(bg.Width(), 40);
  EXPECT_EQ(bg.PixelColor(0, 0), 0xFFFFFFu);
  f->close();
  const int32_t n = AddLayer(3, 3, 20, 14);
  (void)n;
  f = Open(6);
  SetSlider(f->Sliders[0], 300);
  const TBitmap& a = f->PreviewAlpha();
  ASSERT_GT(a.Width(), 20);
  EXPECT_EQ(Px(a, 0, 0)[0], AlphaNotConst);
  EXPECT_EQ(Px(a, a.Width() / 2, a.Height() / 2)[0], AlphaConst);
}

TEST_F(TransformationsTest, DrawingALineRising45DegreesSetsTheAngle) {
  NewProject(300, 200);
  TFormTransformations* f = Open(6);
  QTest::mouseClick(f->SpeedButton_Rotate_ToHorz, Qt::LeftButton);
  EXPECT_EQ(f->Sliders[0]->SliderPos(), 0);
  QTest::mousePress(f->Image1, Qt::LeftButton, {}, QPoint(20, 120));
  QMouseEvent move(QEvent::MouseMove, QPointF(80, 60), QPointF(80, 60), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(f->Image1, &move);
  EXPECT_TRUE(f->LineOverlay->isVisible());
  QTest::mouseRelease(f->Image1, Qt::LeftButton, {}, QPoint(120, 20));
  EXPECT_EQ(f->Sliders[0]->SliderPos(), 450);
  EXPECT_FALSE(f->SpeedButton_Rotate_ToHorz->isChecked());
}

TEST_F(TransformationsTest, ComputationCases) {
  TBitmap b, a;
  auto pattern = [](TBitmap& p, int32_t w, int32_t h) {
    p.SetPixelFormat(pf24bit);
    p.SetSize(w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) p.SetPixelColor(x, y, RGB(uint8_t(x * 7), uint8_t(y * 9), 50));
  };
  TZarvo_BG_Transformation_Info info;
  TTransformParams p;
  // Seamless Symm. doubles both sizes.
  pattern(b, 30, 20);
  p.N = 11;
  Transformations_Process(b, nullptr, 1, p, info);
  EXPECT_EQ(b.Width(), 60);
  EXPECT_EQ(b.Height(), 40);
  // Lens Correction at zero: D = 1, the picture unchanged.
  pattern(b, 30, 20);
  TBitmap orig;
  orig.Assign(b);
  p.N = 13;
  p.S = {0, 0, 0, 0};
  Transformations_Process(b, nullptr, 1, p, info);
  EXPECT_TRUE(Same(b, orig));
  // Perspective: bottom pair at 100 moves by 10 % of the shorter side, the top pair by 100 %.
  pattern(b, 30, 20);
  p.N = 12;
  p.S = {0, 0, 100, 100};
  Transformations_Process(b, nullptr, 1, p, info);
  EXPECT_EQ(b.Width(), 30 + 2 * 2);
  EXPECT_EQ(b.Height(), 20 + 2 * 2);
  pattern(b, 30, 20);
  p.S = {100, 100, 0, 0};
  Transformations_Process(b, nullptr, 1, p, info);
  EXPECT_EQ(b.Width(), 30 + 2 * 20);
  // Drop shadow on a layer: offsets 10 % of the shorter side, no blur, no transparence: larger by
  // the offsets, an opaque black copy of the shape behind it.
  pattern(b, 50, 40);
  a.SetPixelFormat(pf24bit);
  a.SetSize(50, 40);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 50; ++x) a.SetPixelColor(x, y, x < 25 ? 0 : 0xFFFFFF);  // left half opaque
  p.N = 9;
  p.S = {10, 10, 0, 0};
  Transformations_Process(b, &a, 1, p, info);
  ASSERT_EQ(b.Width(), 54);
  ASSERT_EQ(b.Height(), 44);
  ASSERT_EQ(a.Width(), 54);
  EXPECT_EQ(Px(a, 1, 1)[0], AlphaConst);            // the picture itself
  EXPECT_EQ(Px(a, 27, 42)[0], AlphaConst);          // the shadow below the shape
  EXPECT_EQ(Px(b, 27, 42)[0], 0);                   // black
  EXPECT_EQ(Px(a, 40, 42)[0], AlphaNotConst);       // no shadow below the transparent half
  EXPECT_EQ(Px(a, 52, 2)[0], AlphaNotConst);
  // Wave keeps colour and alpha the same size.
  pattern(b, 30, 20);
  a.Assign(b);
  p.N = 2;
  p.S = {5, 50, 0, 0};
  Transformations_Process(b, &a, 1, p, info);
  EXPECT_EQ(a.Width(), b.Width());
  EXPECT_EQ(a.Height(), b.Height());
  EXPECT_EQ(b.Height(), 20 + 2 * 15);
}

// Every transformation of the list opens at its own defaults, whatever was set before: after
// another whose every control was changed and then cancelled, after "Reset", and when clicked in
// the list after another's changes. The defaults are what a window made for it shows at its first
// opening. Whirlpool at 180 made Skew open at 45; "Linked" stayed off once cleared.
TEST_F(TransformationsTest, EveryTransformationOpensAtItsOwnDefaultsWhateverCameBefore) {
  NewProject(60, 40);
  using controlstates::ChangeEveryControl;
  using controlstates::States;
  const auto except = [](TFormTransformations* f) {
    return std::set<QWidget*>{f->SpeedButton1, f->SpeedButton2};  // the view
  };
  std::vector<int32_t> entries;
  std::vector<std::vector<std::string>> defaults;
  {
    TFormTransformations first;
    for (int32_t i = 0; i < first.TreeView1->topLevelItemCount(); ++i)
      entries.push_back(first.TreeView1->topLevelItem(i)->data(0, Qt::UserRole).toInt());
  }
  ASSERT_EQ(entries.size(), 14u);
  for (int32_t n : entries) {
    TFormTransformations fresh;
    fresh.launch(n);
    defaults.push_back(States(&fresh, except(&fresh)));
    fresh.close();
  }
  const auto check = [&](TFormTransformations* f, size_t entry, const char* road) {
    SCOPED_TRACE(road);
    ASSERT_EQ(f->SelectedTransf(), entries[entry]);
    const std::vector<std::string> now = States(f, except(f));
    ASSERT_EQ(now.size(), defaults[entry].size());
    for (size_t c = 0; c < now.size(); ++c) EXPECT_EQ(now[c], defaults[entry][c]);
  };
  for (size_t b = 0; b < entries.size(); ++b) {
    const size_t a = (b + 1) % entries.size();
    SCOPED_TRACE(std::string(Transformations_Spec(entries[b]).Node) + " after " + Transformations_Spec(entries[a]).Node);
    TFormTransformations* f = Open(entries[a]);
    ChangeEveryControl(f, except(f));
    QTest::mouseClick(f->BitBtn1, Qt::LeftButton);  // Cancel
    ASSERT_FALSE(f->isVisible());
    f = Open(entries[b]);
    check(f, b, "opened after another was changed and cancelled");
    ChangeEveryControl(f, except(f));
    QTest::mouseClick(f->Button_Reset, Qt::LeftButton);
    check(f, b, "Reset");
    ChangeEveryControl(f, except(f));
    ClickNode(f, entries[a]);
    check(f, a, "clicked in the list after another was changed");
    QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
  }
}

// At 1:1 the preview is the result at its actual size however much larger than the picture it
// grows, every pixel as "Apply" makes it, and a drag pans it. Add Borders of 58 on every side of a
// 300 x 200 picture (416 x 316) stayed fitted at 1:1.
TEST_F(TransformationsTest, ActualSizeShowsTheResultAtItsSizeHoweverLarge) {
  struct TCase {
    int32_t N;
    std::array<int32_t, 4> S;
    QSize Result;
  };
  for (const TCase& c : {TCase{5, {58, 58, 58, 58}, QSize(416, 316)}, TCase{12, {60, 60, 0, 0}, QSize(540, 440)},
                         TCase{6, {450, 0, 0, 0}, QSize()}}) {
    SCOPED_TRACE(Transformations_Spec(c.N).Node);
    NewProject(300, 200);
    TFormTransformations* f = Open(c.N);
    if (!f->SpeedButton1->isChecked()) QTest::mouseClick(f->SpeedButton1, Qt::LeftButton);
    f->CheckBox_Linked->setChecked(false);
    for (size_t i = 0; i < 4; ++i)
      if (f->Panel_Slider[i]->isVisibleTo(f)) SetSlider(f->Sliders[i], c.S[i]);
    const QImage shown = f->Image1->pixmap().toImage();
    const QPoint at = f->Image1->pos();
    // Dragged up and left by (80, 60): the picture follows within the box.
    const auto mouse = [&](QEvent::Type T, QPoint P, Qt::MouseButtons B) {
      QMouseEvent e(T, QPointF(P), f->Image1->mapToGlobal(QPointF(P)), Qt::LeftButton, B, Qt::NoModifier);
      QApplication::sendEvent(f->Image1, &e);
    };
    mouse(QEvent::MouseButtonPress, QPoint(200, 150), Qt::LeftButton);
    mouse(QEvent::MouseMove, QPoint(120, 90), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPoint(120, 90), Qt::NoButton);
    const QPoint room(std::max(0, shown.width() - f->ScrollBox1->width()),
                      std::max(0, shown.height() - f->ScrollBox1->height()));
    EXPECT_EQ(f->Image1->pos(), at - QPoint(std::min(80, room.x()), std::min(60, room.y())))
        << "the drag did not pan the picture";
    QTest::mouseClick(f->btnApply, Qt::LeftButton);
    const TBitmap& result = f->FullSource();
    if (c.Result.isValid()) EXPECT_EQ(QSize(result.Width(), result.Height()), c.Result);
    ASSERT_EQ(shown.size(), QSize(result.Width(), result.Height())) << "not shown at actual size";
    int64_t differ = 0;
    for (int32_t y = 0; y < shown.height(); ++y)
      for (int32_t x = 0; x < shown.width(); ++x) {
        const QRgb q = shown.pixel(x, y);
        differ += RGB(uint8_t(qRed(q)), uint8_t(qGreen(q)), uint8_t(qBlue(q))) != (result.PixelColor(x, y) & 0xFFFFFF);
      }
    EXPECT_EQ(differ, 0);
    f->close();
  }
}
