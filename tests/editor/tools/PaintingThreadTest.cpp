#include <QCoreApplication>
#include <QImage>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QWindow>

#include <chrono>
#include <thread>

#include "Qk_WinTab.h"
#include "ToolTestEnv.h"
#include "Zarvo_Editor_Tool_PaintBrush_Types.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_Textures.h"
#include "platform/Messages.h"
#include "retouchunit.h"

namespace {

// A white 24-bit picture, a hard round brush of radius 5 (level = round(255 x distance / 5)) and
// black paint; strokes follow a scripted cursor path (screen = picture at zoom 1).
class PaintingThreadTest : public ToolTestEnv {
protected:
  void SetUp() override {
    ToolTestEnv::SetUp();
    CurrentEditMode = emColor;
    PaintColor = RGB(200, 100, 50);
    PaintBlendMode = 0;
    EditStrength = 100;
    brush_ = std::make_unique<TZarvoBrush>();
    brush_->SetHardness(100);
    brush_->SetRadius(5);
    brush_->SetStepPerc(200);  // dabs 10 pixels apart: they never overlap
    tool_.StopWithNoMove = true;
    tool_.Precision = 50;
    target_.SetPixelFormat(pf24bit);
    target_.SetSize(50, 30);
    white_ = Pixels(target_);
  }
  void TearDown() override {
    SelectionMask = nullptr;
    ToolTestEnv::TearDown();
  }

  // Paints one stroke along Path and waits until every sample of it has been painted.
  void Stroke(Tretouchthread& t, TBitmap& Target, std::vector<TPoint> Path) {
    size_t next = 0;
    t.OnGetCursorPos = [&] { return Path[std::min(next++, Path.size() - 1)]; };
    t.Init(nullptr, &Target, *brush_, tool_, state_, Path[0].X, Path[0].Y);
    if (pressureVar_) t.SetTablet_PressureVariation(pressureVar_);
    if (tablet_) t.SetGraphicTablet(tablet_);
    t.Start();
    // Samples are taken in batches, one batch per synchronised call; a batch taken after the
    // path ran out means the batch holding its last point has been painted.
    int32_t batchesAfterEnd = 0;
    size_t seen = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (batchesAfterEnd < 2 && std::chrono::steady_clock::now() < give_up) {
      ProcessMessages();
      if (next != seen && seen >= Path.size()) ++batchesAfterEnd;
      seen = next;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(batchesAfterEnd, 2) << "the stroke did not finish";
    t.Stop();
    t.WaitForPassEnd();
  }

  // Expected channel of a dab pixel of level v at pressure p over white in colour c.
  static int32_t Expect(int32_t c, int32_t v, double p) {
    v = static_cast<int32_t>(std::nearbyint(255 - (255 - v) * p));
    const int32_t op = 255 - v;
    return op >= 255 ? c : 255 + op * (c - 255) / 255;
  }
  // Checks every pixel of the 10 x 10 dab centred on (cx, cy) against the hand-computed dab.
  void ExpectDab(const TBitmap& B, int32_t cx, int32_t cy, double p) {
    for (int32_t y = cy - 5; y < cy + 5; ++y)
      for (int32_t x = cx - 5; x < cx + 5; ++x) {
        const int32_t v = brush_->GetValue(y - cy + 5, x - cx + 5);
        const auto* px = static_cast<const uint8_t*>(B.ScanLine(y)) + x * 3;
        ASSERT_EQ(px[2], Expect(200, v, p)) << x << "," << y;
        ASSERT_EQ(px[1], Expect(100, v, p)) << x << "," << y;
        ASSERT_EQ(px[0], Expect(50, v, p)) << x << "," << y;
      }
  }
  static int32_t Changed(const TBitmap& B) {
    int32_t n = 0;
    for (int32_t y = 0; y < B.Height(); ++y)
      for (int32_t x = 0; x < B.Width(); ++x) n += B.PixelColor(x, y) != clWhite;
    return n;
  }

  std::unique_ptr<TZarvoBrush> brush_;
  TZarvo_EditingTool_PaintBrush tool_;
  TRetouchThread_PaintingState state_;  // as the main window hands it over
  TBitmap target_;
  std::vector<uint8_t> white_;
  int32_t pressureVar_ = 0;
  TVelqWinTab* tablet_ = nullptr;
};

TEST_F(PaintingThreadTest, StrokePixelsMatchHandComputedDabs) {
  Tretouchthread t;
  int shows = 0;
  t.OnShowScreen = [&](const TRetouchThread_Outline&) { ++shows; };
  Stroke(t, target_, {TPoint{10, 15}, TPoint{30, 15}});
  EXPECT_EQ(t.DabRadius(), 5);
  const TBitmap& out = *t.PaintedBitmap();
  // The first sample gets a dab; the move of 20 pixels at a step of 10 gets two, the last
  // painted sample excluded.
  ExpectDab(out, 10, 15, 1.0);
  ExpectDab(out, 20, 15, 1.0);
  ExpectDab(out, 30, 15, 1.0);
  EXPECT_EQ(out.PixelColor(36, 15), clWhite);
  EXPECT_EQ(out.PixelColor(20, 21), clWhite);
  EXPECT_EQ(Pixels(target_), white_);  // the caller's bitmap is never written by the thread
  EXPECT_GT(shows, 0);
  // What the screen shows during the stroke depends on the display's layout: the main window's
  // tests paint through its mouse handlers and check it there.
  // The thread lowers its running flag just after delivering the last dab: give it a moment.
  for (int i = 0; i < 5000 && t.PeIsRunningSynch(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(t.PeIsRunningSynch());
}

TEST_F(PaintingThreadTest, AClickWithoutMovePaintsOneDabAndTheWorkAreaClipsIt) {
  WorkArea = TRect{18, 0, 100, 80};
  Tretouchthread t;
  Stroke(t, target_, {TPoint{20, 15}});
  const TBitmap& out = *t.PaintedBitmap();
  // Columns left of the work area stay white; the others keep their place in the mask.
  for (int32_t y = 10; y < 20; ++y) {
    EXPECT_EQ(out.PixelColor(17, y), clWhite);
    for (int32_t x = 18; x < 25; ++x) {
      const int32_t v = brush_->GetValue(y - 10, x - 15);
      ASSERT_EQ(static_cast<const uint8_t*>(out.ScanLine(y))[x * 3 + 2], Expect(200, v, 1.0)) << x << "," << y;
    }
  }
}

TEST_F(PaintingThreadTest, PenPressureWeakensAndShrinksTheDab) {
  QWindow window;
  QPointingDevice pen("pen", 90, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
                      QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
  TVelqWinTab tab(&window);
  tab.SetActive(true);
  QTabletEvent move(QEvent::TabletMove, &pen, QPointF(1, 1), QPointF(1, 1), 0.05, 0, 0, 0, 0, 0, Qt::NoModifier,
                    Qt::LeftButton, Qt::LeftButton);
  QCoreApplication::sendEvent(&window, &move);
  ASSERT_TRUE(tab.InProximity());
  ASSERT_EQ(tab.CurrentPressure(), 51u);  // 0.05 of 1023

  Tretouchthread full;
  Stroke(full, target_, {TPoint{20, 15}});
  const int32_t fullArea = Changed(*full.PaintedBitmap());

  Tretouchthread t;
  tablet_ = &tab;
  pressureVar_ = 1000;
  Stroke(t, target_, {TPoint{20, 15}});
  EXPECT_EQ(t.Tablet_PressureVariation(), 1000);
  ExpectDab(*t.PaintedBitmap(), 20, 15, 51 / 1000.0);
  EXPECT_LT(Changed(*t.PaintedBitmap()), fullArea);  // the faint rim no longer paints

  t.SetTablet_PressureVariation(50);
  EXPECT_EQ(t.Tablet_PressureVariation(), 100);
  t.SetTablet_PressureVariation(5000);
  EXPECT_EQ(t.Tablet_PressureVariation(), 1000);
}

TEST_F(PaintingThreadTest, LayerTargetsEraseThroughTheSelectionMask) {
  const int32_t idx = AddLayer(10, 5, 40, 30);
  TZarvoMask mask;
  mask.Define(100, 80, true, true, true);
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 0; x < 100; ++x) static_cast<uint8_t*>(mask.BMP()->ScanLine(y))[x] = x < 30 ? 0 : 255;
  mask.Active = true;
  SelectionMask = &mask;
  state_.ToolMode = tmeraselayer;
  Tretouchthread t;
  Stroke(t, *Layer(idx)->Memory_PxBMP(), {TPoint{30, 20}});  // picture point: layer pixel (20, 15)
  const TBitmap& out = *t.PaintedBitmap();
  auto alpha = [&](int32_t x, int32_t y) { return static_cast<const uint8_t*>(out.ScanLine(y))[x * 4 + 3]; };
  for (int32_t y = 10; y < 20; ++y)
    for (int32_t x = 15; x < 25; ++x) {
      const int32_t v = brush_->GetValue(y - 10, x - 15);
      const int32_t expected = x + 10 < 30 ? 255 - (v * 255) / 255 : 0;  // unselected: untouched
      ASSERT_EQ(alpha(x, y), expected) << x << "," << y;
      ASSERT_EQ(static_cast<const uint8_t*>(out.ScanLine(y))[x * 4 + 2], 255);  // colour stays
    }
}

// The pattern option reads the map the core builds from the current pattern file: white cells of
// a 2 x 2 checkerboard hold the paint back completely, black ones let it through.
TEST_F(PaintingThreadTest, ThePatternOptionPaintsThroughTheCoresPatternMap) {
  QImage checker(4, 4, QImage::Format_RGB888);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) checker.setPixel(x, y, ((x / 2 + y / 2) % 2) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
  const std::string file = root_ + "checker.png";
  ASSERT_TRUE(checker.save(QString::fromStdString(file)));
  const std::string savedFile = CurrentPatternFile;
  CurrentPatternFile = file;
  PatternScale = 100;
  PatternAdaptToBrush = false;
  PatternInverted = false;
  Pattern_BuildMap();
  ASSERT_EQ(PatternMap_Width, 4);

  Tretouchthread plain;
  TBitmap a;
  a.Assign(target_);
  Stroke(plain, a, {TPoint{25, 15}});
  brush_->SetUsePattern(true);
  Tretouchthread patterned;
  TBitmap b;
  b.Assign(target_);
  Stroke(patterned, b, {TPoint{25, 15}});
  CurrentPatternFile = savedFile;

  const TBitmap& pa = *plain.PaintedBitmap();
  const TBitmap& pb = *patterned.PaintedBitmap();
  int32_t paintedThrough = 0;
  for (int32_t y = 10; y < 20; ++y)
    for (int32_t x = 20; x < 30; ++x) {
      const bool whiteCell = (x % 4 / 2 + y % 4 / 2) % 2 == 1;
      if (whiteCell)
        ASSERT_EQ(pb.PixelColor(x, y), clWhite) << x << "," << y;
      else
        ASSERT_EQ(pb.PixelColor(x, y), pa.PixelColor(x, y)) << x << "," << y;
      paintedThrough += !whiteCell && pa.PixelColor(x, y) != clWhite;
    }
  EXPECT_GT(paintedThrough, 10);
}

}  // namespace

TEST_F(PaintingThreadTest, BlurModeConvolvesThePreparedSourceWithTheModesKernel) {
  // A pattern to blur, its prepared copy and a work bitmap, as the main window hands them over.
  for (int32_t y = 0; y < 30; ++y) {
    auto* p = static_cast<uint8_t*>(target_.ScanLine(y));
    for (int32_t x = 0; x < 50 * 3; ++x) p[x] = static_cast<uint8_t>((x * 37 + y * 91) % 256);
  }
  TBitmap source, work;
  source.Assign(target_);
  work.Assign(target_);
  state_.ConvSource = &source;
  state_.ConvWork = &work;
  CurrentEditMode = emBlur;
  Tretouchthread t;
  Stroke(t, target_, {TPoint{20, 15}});
  const TBitmap& out = *t.PaintedBitmap();
  // The dab's centre has brush level 0: it takes the mean of its eight neighbours, rounded.
  const auto at = [&](int32_t x, int32_t y, int32_t c) { return static_cast<const uint8_t*>(source.ScanLine(y))[x * 3 + c]; };
  for (int32_t c = 0; c < 3; ++c) {
    int32_t s = 0;
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx)
        if (dx || dy) s += at(20 + dx, 15 + dy, c);
    EXPECT_EQ(static_cast<const uint8_t*>(out.ScanLine(15))[20 * 3 + c], static_cast<int32_t>(std::nearbyint(s / 8.0)))
        << c;
  }
  // Far from the dab nothing changed.
  EXPECT_EQ(static_cast<const uint8_t*>(out.ScanLine(2))[3 * 3], at(3, 2, 0));
}
