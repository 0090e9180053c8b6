// The layer alpha-channel editor: its operations on small alpha pictures and the dialog driven
// through its controls, opened as the Layer menu opens it.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "DialogsTestEnv.h"
#include "FrmLayerAlphaChannel.h"
#include "ResizeBtns.h"
#include "ui/main/FormMain_CommandTable.h"
#include "TestFiles.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "ui/main/Slider.h"

namespace {

// Fills row by row, because rows in a bitmap may be padded and need not follow each other
// directly. Width times 3 covers the pixels of a 24-bit row.
void Grey(TBitmap& b, int32_t w, int32_t h, uint8_t v) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) std::fill_n(static_cast<uint8_t*>(b.ScanLine(y)), size_t(w) * 3, v);
}
// Returns the first of the three channel bytes, which is enough for a grey picture, where all
// three are equal.
uint8_t At(const TBitmap& b, int32_t x, int32_t y) { return static_cast<const uint8_t*>(b.ScanLine(y))[3 * x]; }
// Compares only the pixel bytes of each row, so padding cannot cause a difference. Both pictures
// must be 24-bit, since the row length is taken as width times 3.
bool Same(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int32_t y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), size_t(a.Width()) * 3) != 0) return false;
  return true;
}
// Transparent left quarter, half-transparent band, opaque rest.
void Shaped(TBitmap& a, int32_t w, int32_t h) {
  Grey(a, w, h, AlphaConst);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = static_cast<uint8_t*>(a.ScanLine(y)) + 3 * x;
      // The column test comes first, so the left quarter stays transparent inside the band too.
      // For 40 x 30, columns 0 to 9 are transparent, the rest of rows 0 to 9 holds 128, and
      // everything else is opaque.
      p[0] = p[1] = p[2] = x < w / 4 ? AlphaNotConst : y < h / 3 ? 128 : AlphaConst;
    }
}

class LayerAlphaChannelTest : public DialogsTestEnv {
protected:
  void SetUp() override {
    DialogsTestEnv::SetUp();
    WireProjectsShell();
  }
  // The editor is closed before the base class tears down the environment it was opened in. The
  // instance may be null, as in the test where the background is refused.
  void TearDown() override {
    if (TFormLayerAlphaChannel* f = LayerAlphaChannel_Instance()) f->close();
    DialogsTestEnv::TearDown();
  }
  static void SetSlider(TLSlider* s, int32_t v) {
    s->SetSliderPos(v);
    // Reads the position back, so the handler gets the value that the slider really took, then
    // calls the handler directly as a user's drag would.
    int32_t p = s->SliderPos();
    if (s->OnChange) s->OnChange(s, p, TSlider{});
  }
};

}  // namespace

// Inverting twice must give back the original. Fill at 100 makes the picture transparent in both
// modes, while fill at 0 makes it opaque in plain mode and changes nothing in AND mode.
TEST(AlphaChannelOps, InvertTwiceFillAndAndMode) {
  TBitmap a0, a;
  Shaped(a0, 40, 30);
  TAlphaChannelParams p;
  p.Op = acoInvert;
  a.Assign(a0);
  AlphaChannel_Operate(a, 1, p, nullptr, nullptr);
  EXPECT_EQ(At(a, 0, 0), 255 - AlphaNotConst);
  AlphaChannel_Operate(a, 1, p, nullptr, nullptr);
  EXPECT_TRUE(Same(a, a0));
  p.Op = acoFill;
  for (bool andMode : {false, true}) {
    p.ANDMode = andMode;
    p.S[0] = 100;
    // The operation works in place, so each run starts from a fresh copy of the original.
    a.Assign(a0);
    AlphaChannel_Operate(a, 1, p, nullptr, nullptr);
    // (20, 20) lies right of the transparent quarter and below the band, so it was opaque before
    // the fill.
    EXPECT_EQ(At(a, 20, 20), AlphaNotConst) << andMode;  // fully transparent either way
    p.S[0] = 0;
    a.Assign(a0);
    AlphaChannel_Operate(a, 1, p, nullptr, nullptr);
    if (andMode) {
      EXPECT_TRUE(Same(a, a0));  // unchanged
    } else {
      EXPECT_EQ(At(a, 0, 0), AlphaConst);  // fully opaque
      // (20, 2) lies in the band and held 128, so this shows that half-transparent pixels are
      // overwritten as well.
      EXPECT_EQ(At(a, 20, 2), AlphaConst);
    }
  }
}

TEST(AlphaChannelOps, FeatherKeepsTransparentPixelsAndAnOpaqueLayer) {
  TBitmap a;
  Grey(a, 30, 20, AlphaConst);
  TAlphaChannelParams p;
  p.Op = acoFeather;
  p.S[0] = 100;
  // A fully opaque layer has no transparent neighbour to feather from, so it must come back
  // unchanged, even at 100.
  AlphaChannel_Operate(a, 1, p, nullptr, nullptr);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(At(a, x, y), AlphaConst) << x << "," << y;
  // For 30 x 20 the transparent part is columns 0 to 6 and the band is rows 0 to 5. (8, 15),
  // checked at the end, is therefore an opaque pixel in the second column beyond the edge.
  Shaped(a, 30, 20);
  AlphaChannel_Operate(a, 1, p, nullptr, nullptr);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 7; ++x) EXPECT_EQ(At(a, x, y), AlphaNotConst);
  // The opaque edge next to the transparent part grows more transparent.
  EXPECT_GT(At(a, 8, 15), AlphaConst);
}

TEST(AlphaChannelOps, DefaultOvalLeavesACentredOpaqueEllipse) {
  TBitmap a;
  Grey(a, 40, 30, AlphaConst);
  TAlphaChannelParams p;
  p.Op = acoShape;
  p.S = {100, 20, 15, 20, 15, 0};
  AlphaChannel_Operate(a, 1, p, nullptr, nullptr);
  EXPECT_EQ(At(a, 20, 15), AlphaConst);
  EXPECT_EQ(At(a, 2, 2), AlphaNotConst);
  EXPECT_EQ(At(a, 37, 27), AlphaNotConst);
  // Taking the oval as 20 x 15 around (20, 15), this point is 9 and 6 away from the centre: (9 /
  // 10)² + (6 / 7.5)² = 0.81 + 0.64 = 1.45, which is above 1 and so outside.
  EXPECT_EQ(At(a, 11, 9), AlphaNotConst);  // inside the box, outside the ellipse
  // With "AND Mode" the part that was transparent stays so.
  Shaped(a, 40, 30);
  p.ANDMode = true;
  AlphaChannel_Operate(a, 1, p, nullptr, nullptr);
  // (9, 15) belongs to the transparent quarter, columns 0 to 9. The centre was opaque and lies
  // inside the oval, so it remains opaque.
  EXPECT_EQ(At(a, 9, 15), AlphaNotConst);
  EXPECT_EQ(At(a, 20, 15), AlphaConst);
  EXPECT_EQ(At(a, 2, 2), AlphaNotConst);
}

TEST(AlphaChannelOps, ShapeFileFallbacksAndDamagedFiles) {
  // The process id in the name keeps test runs at the same time out of each other's folders.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zl_alpha_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "Shapes");
  std::filesystem::create_directories(dir / "brushes");
  const std::string shapes = (dir / "Shapes").string() + "/", brushes = (dir / "brushes").string() + "/";
  TBitmap s;
  std::string err;
  // Both folders are still empty, so there is no fallback to load and the call must fail with a
  // message.
  EXPECT_FALSE(AlphaChannel_LoadShape("", shapes, brushes, s, err));
  EXPECT_FALSE(err.empty());
  // brush1.bmp when neither a chosen file nor 1.jpg exists.
  TBitmap b;
  // The 12 x 10 size serves as a marker: a loaded width of 12 shows that the picture came from
  // brush1.bmp.
  Grey(b, 12, 10, 255);
  b.SaveToFile((dir / "brushes" / "brush1.bmp").string());
  ASSERT_TRUE(AlphaChannel_LoadShape((dir / "missing.png").string(), shapes, brushes, s, err)) << err;
  EXPECT_EQ(s.Width(), 12);
  // A damaged chosen file: a clear message, the shape untouched.
  WriteFileBytes(dir / "bad.png", std::string("\x89PNG\r\n\x1a\n garbage", 17));
  // Gives the shape a size of its own, so that a failed load that altered it would show up in the
  // width check.
  s.SetSize(3, 3);
  // Cleared so that the message checked below can only come from this call.
  err.clear();
  EXPECT_FALSE(AlphaChannel_LoadShape((dir / "bad.png").string(), shapes, brushes, s, err));
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(s.Width(), 3);
  std::filesystem::remove_all(dir);
}

TEST_F(LayerAlphaChannelTest, BackgroundGetsTheMessage) {
  NewProject(40, 30);
  // Index 0 is the background. It gets a message in place of the editor, so no instance may exist
  // afterwards.
  W->OpenAlphaChannelEditor(0);
  ASSERT_FALSE(asked_.empty());
  EXPECT_EQ(asked_.back(), "The Background does not have alpha channel");
  EXPECT_EQ(LayerAlphaChannel_Instance(), nullptr);
}

TEST_F(LayerAlphaChannelTest, InvertApplyWritesOnlyTheAlphaAsOneUndoEntry) {
  NewProject(60, 40);
  const int32_t n = AddLayer(5, 5, 30, 20);
  // Colour and alpha are captured separately, to show later that only the alpha was written.
  TBitmap colour0, alpha0;
  Layer_GetBitmap24(colour0, n);
  Layer_AlphaToMaskBitmap(alpha0, n, 0);
  const int32_t undo0 = CurProject->Undo_Idx;
  LayerAlphaChannel_Open(*W, acoFill);
  TFormLayerAlphaChannel* f = LayerAlphaChannel_Instance();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->windowTitle(), "Alpha Channel Editor");
  EXPECT_EQ(f->ComboBox1->currentText(), "Fill");
  EXPECT_TRUE(f->Panel_AlfaFill->isVisibleTo(f));
  EXPECT_EQ(f->Labels[0]->text(), "- Transparence +");
  // 40 percent of 255 is 102. The preview is checked loosely, between 90 and 115, and the stored
  // alpha more closely, within 2.
  SetSlider(f->Sliders[0], 40);
  EXPECT_GT(At(f->PreviewAlpha(), 3, 3), 90);
  EXPECT_LT(At(f->PreviewAlpha(), 3, 3), 115);
  QTest::mouseClick(f->BitBtn2, Qt::LeftButton);
  EXPECT_FALSE(f->isVisible());
  // Must come before the undo index and the layer are read, since saving goes on in the background
  // after the click.
  WaitForBackgroundSaves();
  EXPECT_EQ(CurProject->Undo_Idx, undo0 + 1);
  TBitmap colour1, alpha1;
  Layer_GetBitmap24(colour1, n);
  Layer_AlphaToMaskBitmap(alpha1, n, 0);
  EXPECT_TRUE(Same(colour0, colour1));
  // The mask bitmap is read with one byte per pixel, so index 4 is column 4, without the factor of
  // 3 that At uses.
  EXPECT_NEAR(static_cast<const uint8_t*>(alpha1.ScanLine(4))[4], 102, 2);
  // Layer > ALPHA CHANNEL > "(No Option)" opens on the operation used last.
  DialogLaunchers().AlphaChannel = [](TFormMain_Zarvo& M, int32_t Op) { LayerAlphaChannel_Open(M, Op); };
  // The closed form is only hidden, so f can still be used here.
  f->ComboBox1->setCurrentIndex(0);  // what the list showed does not matter, the stored entry does
  Trigger("menuitem_AlphaChannel_NoOption");
  // Takes the launcher out again, so that later tests do not open the editor through it.
  DialogLaunchers().AlphaChannel = nullptr;
  f = LayerAlphaChannel_Instance();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->isVisible());
  EXPECT_EQ(f->SelectedOp(), acoFill);
  EXPECT_EQ(f->ComboBox1->currentText(), "Fill");
}

TEST_F(LayerAlphaChannelTest, ShapeFromADamagedFileLeavesTheAlpha) {
  NewProject(60, 40);
  const int32_t n = AddLayer(5, 5, 30, 20);
  TBitmap alpha0;
  Layer_AlphaToMaskBitmap(alpha0, n, 0);
  const std::string bad = root_ + "bad.jpg";
  WriteFileBytes(bad, std::string("\xff\xd8\xff\xe0 not a jpeg", 15));
  LayerAlphaChannel_Open(*W, acoShapeFromFile);
  TFormLayerAlphaChannel* f = LayerAlphaChannel_Instance();
  ASSERT_NE(f, nullptr);
  // Supplies the path directly, in place of asking the user for a file.
  f->OnChooseShapeFile = [&] { return bad; };
  QTest::mouseClick(f->BitBtn3, Qt::LeftButton);
  EXPECT_FALSE(f->LastError().empty());
  std::string shown;
  // Installed only now, after the file was chosen, so what it records comes from the click on
  // BitBtn2.
  f->OnShowMessage = [&](const std::string& m) { shown = m; };
  QTest::mouseClick(f->BitBtn2, Qt::LeftButton);
  EXPECT_FALSE(shown.empty());
  // The refused apply leaves the editor open.
  EXPECT_TRUE(f->isVisible());
  TBitmap alpha1;
  Layer_AlphaToMaskBitmap(alpha1, n, 0);
  for (int32_t y = 0; y < alpha0.Height(); ++y)
    EXPECT_EQ(std::memcmp(alpha0.ScanLine(y), alpha1.ScanLine(y), size_t(alpha0.Width())), 0);
}

TEST_F(LayerAlphaChannelTest, GradientDirectionRefreshes) {
  NewProject(60, 40);
  AddLayer(0, 0, 40, 30);
  LayerAlphaChannel_Open(*W, acoGradient);
  TFormLayerAlphaChannel* f = LayerAlphaChannel_Instance();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->Panel_AlfaGradient->isVisibleTo(f));
  // Writemode does not fire OnChanged, so the preview has to be refreshed explicitly afterwards.
  f->Framebuttons1->Writemode(fbm_left);
  f->ApplyGradientDirection();
  const TBitmap& a = f->PreviewAlpha();
  // An ASSERT, because the next check reads column 38 and needs a picture that wide.
  ASSERT_EQ(a.Width(), 40);
  EXPECT_LT(At(a, 1, 15), At(a, 38, 15));  // opaque on the left, transparent on the right
}
