// The editor's current gradient: created with the engine objects, read from the last gradient
// file at start, and painted by the three gradient edit modes.
#include <filesystem>

#include "EditorOpsEnv.h"
#include "TestFiles.h"
#include "Zarvo_Editor_ErrorLog.h"
#include "Zarvo_Editor_PaintPixels.h"
#include "Zarvo_Editor_Startup.h"
#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"

namespace {

// A preview without a window: it reports a fixed size of 100 x 10 and a line whose ends the test
// sets directly, so the gradient code can ask for its extent with no user interface.
class TLinePreview : public TGradientPreview {
public:
  TPoint S, E;
  int32_t Width() const override { return 100; }
  int32_t Height() const override { return 10; }
  bool HasLine() const override { return true; }
  void SetLine(TPoint a, TPoint b) override { S = a, E = b; }
  void GetLine(TPoint& a, TPoint& b) const override { a = S, b = E; }
  void ShowPicture(const TBitmap&) override {}
};

class CurrentGradientEnv : public EditorOpsEnv {
protected:
  // The file paths are redirected into the test's own folder before the engine objects are
  // created, so loading and logging work on files there. The old paths are kept for TearDown.
  void SetUp() override {
    EditorOpsEnv::SetUp();
    savedLast_ = LastGradientFile;
    savedLog_ = ErrorLogFile;
    LastGradientFile = root_ + "data/LastGradient.gdt";
    ErrorLogFile = root_ + "data/errors.txt";
    ErrorLog_OnShowMessage = [this](const std::string& m) { shown_ = m; };
    GlobalObjects_Create();
  }
  // The engine objects go first, while the paths and the message hook still stand. The hook
  // captures this fixture, so it has to be cleared before the fixture is destroyed.
  void TearDown() override {
    GlobalObjects_Free();
    ErrorLog_OnShowMessage = nullptr;
    LastGradientFile = savedLast_;
    ErrorLogFile = savedLog_;
    CurrentEditMode = emColor;
    EditorOpsEnv::TearDown();
  }
  std::string savedLast_, savedLog_, shown_;
};

TBitmap& White(TBitmap& b, int32_t W, int32_t H) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(W, H);
  for (int32_t y = 0; y < H; ++y) std::fill_n(static_cast<uint8_t*>(b.ScanLine(y)), W * 3, 255);
  return b;
}

}  // namespace

TEST_F(CurrentGradientEnv, LastGradientIsReadAtStartAndADamagedOneIsLogged) {
  ASSERT_NE(CurrentGradient, nullptr);
  Gradient_LoadLast();  // no file yet: black to white stays
  EXPECT_EQ(CurrentGradient->Color().Keys().GetKey(1)->Value(), 0xFFFFFF);

  // The only 3 in this text is the blend type expected below.
  WriteFileBytes(LastGradientFile, std::string("2\n3\n255\n0\n0\n0\n0\n0\n0\n255\n100\n0\n"));
  Gradient_LoadLast();
  EXPECT_EQ(CurrentGradient->Gradient_Blendtype(), 3);
  // Painting takes its gradient from this settings snapshot, so the loaded file has to show up
  // here too, not only in CurrentGradient.
  const auto snap = PaintPixel_CurrentSettings().Gradient;
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->Array[0].Color.rgbtRed, 255);
  EXPECT_EQ(snap->Blendtype, 3);

  // A failed load must leave the previous gradient whole: the blend type is still 3 afterwards,
  // and the error reaches the message hook and the log file instead of being thrown.
  WriteFileBytes(LastGradientFile, std::string("damaged\x01\x02"));
  EXPECT_NO_THROW(Gradient_LoadLast());
  EXPECT_EQ(CurrentGradient->Gradient_Blendtype(), 3);
  EXPECT_NE(shown_.find("The color gradient file is not valid."), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(ErrorLogFile));
}

TEST_F(CurrentGradientEnv, GradientReplacePaintsTheCurrentGradient) {
  // Both ends are the same red, so the expected colour does not depend on where in the gradient a
  // pixel falls.
  CurrentGradient->Color().Keys().Define({0x0000FF, 0x0000FF}, 1);  // all red
  TBitmap b;
  White(b, 4, 4);
  CurrentEditMode = emGradientReplace;
  EditStrength = 100;
  // The last two arguments are bottom, then right: rows 0 and 1 over all four columns. Were they
  // swapped, (3, 1) would stay white and (0, 3) would turn red.
  EditMode_ApplyToRect(b, 0, 0, 2, 4);
  EXPECT_EQ(b.PixelColor(3, 1), clRed);
  EXPECT_EQ(b.PixelColor(0, 3), clWhite);
}

TEST_F(CurrentGradientEnv, LocalAndGlobalGradientsTakeTheirExtent) {
  TLinePreview view;
  CurrentGradient->WriteAttachedPreview(&view);
  view.S = {0, 0};
  view.E = {100, 0};
  // Writing the fields notifies nobody, so the change is announced by hand once both ends are set.
  view.OnChange(nullptr);
  CurrentGradient->SetDithered(false);
  const TRect rect{50, 0, 100, 10};
  for (tzarvo_editmode mode : {emLocalGradient, emGlobalGradient}) {
    TBitmap b;
    White(b, 100, 10);
    CurrentEditMode = mode;
    EditMode_ApplyToRect(b, rect.Left, rect.Top, rect.Bottom, rect.Right);
    const uint8_t at50 = GetRValue(b.PixelColor(50, 5));
    if (mode == emLocalGradient)
      EXPECT_EQ(at50, 0);  // the rectangle starts the gradient
    else
      EXPECT_NEAR(at50, 128, 2);  // half way across the picture
    EXPECT_EQ(b.PixelColor(49, 5), clWhite);  // left of the rectangle: untouched
  }
  // The preview is a local object while the gradient lives on until TearDown, so it is detached
  // before it goes out of scope.
  CurrentGradient->WriteAttachedPreview(nullptr);
}
