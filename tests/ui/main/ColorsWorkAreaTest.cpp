// The main window's fill, gamma, grid and colour-picking commands, the colour panel and palette
// files, the work-area rules, the task wizard, the edit-mode panel and the window's life cycle,
// driven through the window's menus, buttons and panels on a 60 x 40 white picture.
#include <QAbstractButton>
#include <cstdlib>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <fstream>
#include <sstream>

#include "ui/main/ToolIcons.h"
#include "ui/dialogs/FrmProgramOptions.h"
#include "FSpin.h"
#include "FormGradients.h"
#include "FormLayers.h"
#include "FormTasks.h"
#include "HSVBox.h"
#include "InputQueries.h"
#include "MouseTestEnv.h"
#include "PaletteGrid.h"
#include "UITestHelpers.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_Clipboard.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "editor/core/Zarvo_Editor_WorkArea.h"
#include "effects/pixlib.h"

namespace {

class ColorsWorkArea : public MouseTestEnv {
protected:
  // The hooks a test set may hold its locals: the closing must not reach them.
  void TearDown() override {
    if (W) {
      W->OnAsk = [](const std::string&, TMsgDlgType, TMsgDlgButtons) { return mrYes; };
      W->OnChoosePaletteFile = nullptr;
      W->OnChooseOpenFiles = nullptr;
      W->OnOpenUrl = nullptr;
      W->OnKeyRouted = nullptr;
    }
    MouseTestEnv::TearDown();
  }
  QAction* Act(const char* Name) {
    QAction* a = W->findChild<QAction*>(QString::fromLatin1(Name));
    EXPECT_NE(a, nullptr) << Name;
    return a;
  }
  void Trigger(const char* Name) {
    if (QAction* a = Act(Name)) {
      ASSERT_TRUE(a->isEnabled()) << Name << ": " << a->toolTip().toStdString();
      a->trigger();
    }
    QApplication::processEvents();
  }
  // The next value query answered with these values (OK), or cancelled.
  static void Answer(std::vector<double> Values, bool Ok = true) {
    OnNextModal([Values, Ok](QWidget* w) {
      if (auto* f = qobject_cast<TFormInputQuery_Edit1*>(w)) {
        if (!Values.empty()) f->SpinEdit1->SetValue(Values[0]);
        (Ok ? f->ButtonOk : f->ButtonCancel)->click();
      } else if (auto* f2 = qobject_cast<TFormInputQuery_Edit2*>(w)) {
        if (Values.size() > 1) {
          f2->SpinEdit1->SetValue(Values[0]);
          f2->SpinEdit2->SetValue(Values[1]);
        }
        (Ok ? f2->ButtonOk : f2->ButtonCancel)->click();
      } else if (auto* d = qobject_cast<QDialog*>(w)) {
        d->reject();
      }
    });
  }
  static TColor BackAt(int32_t x, int32_t y) { return CurOutput->Back_BMP()->PixelColor(x, y); }
  static void SetMask(const std::function<uint8_t(int32_t, int32_t)>& Level) {
    const TBitmap& bg = *CurOutput->Back_BMP();
    TBitmap m;
    Bitmap_MakeGray8(m, bg.Width(), bg.Height());
    for (int32_t y = 0; y < m.Height(); ++y)
      for (int32_t x = 0; x < m.Width(); ++x) static_cast<uint8_t*>(m.ScanLine(y))[x] = Level(x, y);
    SelectionMask->SetMaskBMP(&m, true, true);
    SelectionMask->Active = true;
  }
  // The working colour chosen as a user does: a click on the colour box and the colour dialog.
  void ChooseWorkColor(TColor C) {
    W->OnChooseColor = [C](TColor& Out) {
      Out = C;
      return true;
    };
    Click(reinterpret_cast<QWidget*>(W->Shape_Color), QPoint(3, 3));
    W->OnChooseColor = nullptr;
  }
  QWidget* ColorBox() { return W->findChild<QWidget*>(QStringLiteral("Shape_Color")); }
  // A new project of W x H, made current.
  void NewPicture(int32_t Width, int32_t Height, TColor Color = clWhite) {
    TBitmap pic;
    pic.SetPixelFormat(pf24bit);
    pic.SetSize(Width, Height);
    pic.Canvas()->Brush()->SetColor(Color);
    pic.Canvas()->FillRect(TRect{0, 0, Width, Height});
    W->Project_Deactivate();
    W->Project_NewFromBMP(&pic, "", 72, 72, false, 0, true);
    QApplication::processEvents();
  }
  static std::vector<uint8_t> LayerAlpha(int32_t Idx) {
    TBitmap b;
    Layer_GetBitmap(false, Idx, b);
    std::vector<uint8_t> a;
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x) a.push_back(static_cast<const uint8_t*>(b.ScanLine(y))[x * 4 + 3]);
    return a;
  }
  static TColor LayerColor(int32_t Idx, int32_t x, int32_t y) {
    TBitmap b;
    Layer_GetBitmap(false, Idx, b);
    const uint8_t* p = static_cast<const uint8_t*>(b.ScanLine(y)) + x * 4;
    return RGB(p[2], p[1], p[0]);
  }
};

}  // namespace

TEST_F(ColorsWorkArea, FillWithColorChangesTheWorkAreaOnlyAndSelectedPixelsInProportion) {
  ChooseWorkColor(RGB(200, 10, 30));
  EXPECT_EQ(PaintColor, RGB(200, 10, 30));
  WorkArea = TRect{10, 5, 30, 20};
  Trigger("Fill1");
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 60; ++x) {
      const bool inside = x >= 10 && x < 30 && y >= 5 && y < 20;
      ASSERT_EQ(BackAt(x, y), inside ? RGB(200, 10, 30) : clWhite) << x << "," << y;
    }
  // Undo brings the white back.
  W->Undo2Click();
  EXPECT_EQ(BackAt(15, 10), clWhite);

  // Through a selection: selected (0) pixels take the colour, half-selected ones half of it.
  WorkArea = TRect{0, 0, 60, 40};
  SetMask([](int32_t x, int32_t) { return uint8_t(x < 20 ? 0 : (x < 40 ? 128 : 255)); });
  ChooseWorkColor(RGB(0, 0, 0));
  Trigger("Fill1");
  EXPECT_EQ(BackAt(5, 5), RGB(0, 0, 0));
  EXPECT_EQ(BackAt(50, 5), clWhite);
  const int r = GetRValue(BackAt(30, 5));
  EXPECT_GT(r, 100);
  EXPECT_LT(r, 155);
}

TEST_F(ColorsWorkArea, FillsOnALayerStayInsideTheWorkAreaAndAlphaFillGivesTheKnownBytes) {
  // A layer partly outside the picture: filled only where it overlaps the work area.
  const int32_t idx = AddLayer(50, 30, 20, 20, RGB(0, 0, 0));
  ChooseWorkColor(RGB(10, 220, 30));
  Trigger("Fill1");
  EXPECT_EQ(LayerColor(idx, 0, 0), RGB(10, 220, 30));
  EXPECT_EQ(LayerColor(idx, 9, 9), RGB(10, 220, 30));
  EXPECT_EQ(LayerColor(idx, 10, 0), RGB(0, 0, 0));
  EXPECT_EQ(LayerColor(idx, 0, 10), RGB(0, 0, 0));
  EXPECT_EQ(BackAt(55, 35), clWhite);

  // "Alpha Fill.." 128 on opaque pixels: 127 with and without alpha editing.
  WorkArea = TRect{50, 30, 52, 31};
  for (bool editAlpha : {false, true}) {
    CurOutput->Img_Layer(idx)->SetEditAlpha(editAlpha);
    Answer({128});
    Trigger("AlphaFill1");
    const auto a = LayerAlpha(idx);
    EXPECT_EQ(a[0], 127) << editAlpha;
    EXPECT_EQ(a[1], 127) << editAlpha;
    EXPECT_EQ(a[2], AlphaConst) << "outside the work area";
    W->Undo2Click();
  }
  // On a half-transparent pixel without alpha editing: Round(128 * 128 / 255 + 127) = 191.
  CurOutput->Img_Layer(idx)->SetEditAlpha(false);
  TBitmap b;
  Layer_GetBitmap(false, idx, b);
  static_cast<uint8_t*>(b.ScanLine(0))[3] = 128;
  Layer_SetBitmap(idx, b, true);
  Answer({128});
  Trigger("AlphaFill1");
  EXPECT_EQ(LayerAlpha(idx)[0], 191);
  // Cancelled: nothing changes.
  const auto before = LayerAlpha(idx);
  Answer({10}, false);
  Trigger("AlphaFill1");
  EXPECT_EQ(LayerAlpha(idx), before);
}

TEST_F(ColorsWorkArea, GradientOnTheBackgroundSpansTheSelectionBounds) {
  ASSERT_TRUE(CurrentGradient);
  // Selected: columns 20..39 of every row; the gradient then spans those columns alone.
  SetMask([](int32_t x, int32_t) { return uint8_t(x >= 20 && x < 40 ? 0 : 255); });
  Trigger("FillwithGradient");
  TBitmap filled;
  filled.Assign(*CurOutput->Back_BMP());
  // The same gradient over a work area of just those columns, without a selection.
  TBitmap ref;
  ref.SetPixelFormat(pf24bit);
  ref.SetSize(60, 40);
  ref.Canvas()->Brush()->SetColor(clWhite);
  ref.Canvas()->FillRect(TRect{0, 0, 60, 40});
  const TRect& bound = SelectionMask->BoundRect();
  CurrentGradient->BlendToBMP(ref, TRect{0, 0, 60, 40}, TRect{std::max(0, bound.Left), std::max(0, bound.Top),
                                                             std::min(60, bound.Right), std::min(40, bound.Bottom)},
                              true, 0, 1);
  for (int32_t x = 20; x < 40; ++x) EXPECT_EQ(filled.PixelColor(x, 10), ref.PixelColor(x, 10)) << x;
  EXPECT_EQ(filled.PixelColor(10, 10), clWhite);
}

TEST_F(ColorsWorkArea, GammaCommandsUseTheirValuesAndRefusePicturesWithLayers) {
  // A grey ramp.
  for (int32_t x = 0; x < 60; ++x) {
    CurOutput->Back_BMP()->Canvas()->Brush()->SetColor(RGB(x * 4, x * 4, x * 4));
    CurOutput->Back_BMP()->Canvas()->FillRect(TRect{x, 0, x + 1, 40});
  }
  const std::tuple<const char*, double, double> table[] = {
      {"Print1", 1.8, 2.2}, {"MacintoshScreen1", 1.6, 2.2}, {"ConverttoPCScreen1", 2.2, 1.6}};
  for (const auto& [name, oldG, newG] : table) {
    TBitmap ref;
    ref.Assign(*CurOutput->Back_BMP());
    Tmypix pix;
    pix.gammacorrection(ref, 0, 0, 60, 40, oldG, newG, newG, newG);
    Trigger(name);
    for (int32_t x = 0; x < 60; ++x) ASSERT_EQ(BackAt(x, 3), ref.PixelColor(x, 3)) << name << " " << x;
    W->Undo2Click();
  }
  EXPECT_NE(BackAt(30, 3), BackAt(31, 3));
  AddLayer(0, 0, 5, 5, clBlack);
  std::string told;
  W->OnAsk = [&](const std::string& M, TMsgDlgType, TMsgDlgButtons) {
    told = M;
    return mrOk;
  };
  const TColor was = BackAt(30, 3);
  Trigger("Print1");
  EXPECT_NE(told.find("To adjust gamma you have to merge all Layers"), std::string::npos);
  EXPECT_EQ(BackAt(30, 3), was);
}

TEST_F(ColorsWorkArea, GridSizeConvertsUnitsAndNeverStoresZero) {
  CurProject->userxpixperinch = CurProject->userypixperinch = 254;
  const uint8_t unit = Display_RulerUnit;
  Display_RulerUnit = 3;
  Answer({1, 1});
  Trigger("GridSize2");
  EXPECT_EQ(CurProject->Opt_GridSize_X, 10);
  EXPECT_EQ(CurProject->Opt_GridSize_Y, 10);
  Display_RulerUnit = 0;
  Answer({0.01, 7});
  Trigger("GridSize2");
  EXPECT_EQ(CurProject->Opt_GridSize_X, 1);
  EXPECT_EQ(CurProject->Opt_GridSize_Y, 7);
  Answer({50, 50}, false);
  Trigger("GridSize2");
  EXPECT_EQ(CurProject->Opt_GridSize_X, 1);
  Display_RulerUnit = unit;
}

TEST_F(ColorsWorkArea, PickingColoursAndThePaletteFromTheWorkArea) {
  const int32_t idx = AddLayer(10, 10, 5, 5, RGB(40, 50, 60));
  // From the current layer: outside it nothing happens, inside its colour is taken.
  const TColor before = PaintColor;
  W->Mouse_DownPoint = TPoint{30, 30};
  Trigger("PickColorfromCurrentLayer1");
  EXPECT_EQ(PaintColor, before);
  W->Mouse_DownPoint = TPoint{12, 12};
  Trigger("PickColorfromCurrentLayer1");
  EXPECT_EQ(PaintColor, RGB(40, 50, 60));
  EXPECT_EQ(W->PaletteGrid2->colors()[0], RGB(40, 50, 60));
  EXPECT_EQ(W->PageControl2->currentIndex(), 1);
  (void)idx;

  // A work area of 24 pixels or less across gives the twelve fixed colours, darkest first.
  WorkArea = TRect{0, 0, 20, 40};
  Trigger("createpalettefromcurrentpicture1");
  const std::vector<TColor> expected = {RGB(0, 0, 0),     RGB(0, 128, 0),   RGB(0, 0, 128),   RGB(128, 0, 0),
                                        RGB(0, 128, 128), RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 0, 0),
                                        RGB(0, 0, 255),   RGB(255, 255, 0), RGB(128, 128, 128), RGB(255, 255, 255)};
  EXPECT_EQ(W->PaletteGrid1->colors(), expected);
  EXPECT_EQ(W->PaletteGrid1->NumberOfColors(), 12);
  for (auto [w, h, r] : {std::tuple{60, 40, 6}, {30, 30, 4}, {70, 70, 8}, {100, 100, 8}})
    EXPECT_EQ(TFormMain_Zarvo::Palette_BlurRadius(w, h), r) << w << "x" << h;
  // A larger area gives as many colours as the palette holds, sorted by lightness.
  W->PaletteGrid1->SetNumberOfColors(16);
  WorkArea = TRect{0, 0, 60, 40};
  Trigger("createpalettefromcurrentpicture1");
  EXPECT_EQ(W->PaletteGrid1->NumberOfColors(), 16);
}

TEST_F(ColorsWorkArea, PaletteFilesRoundTripAndABadFileChangesNothing) {
  const std::string file = root_ + "p.zlc";
  W->PaletteGrid1->Setcolors({RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)});
  W->OnChoosePaletteFile = [&](bool, const std::string&) { return file; };
  // The menu's target is the grid the right click was made on.
  SendMouse(W->PaletteGrid1, QEvent::MouseButtonRelease, QPoint(2, 2), Qt::RightButton);
  W->PopupMenu3->close();
  EXPECT_EQ(W->PaletteMenu_Target, W->PaletteGrid1);
  W->PopupMenu3Popup();
  Trigger("SavePalette1");
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "255\r\n65280\r\n16711680\r\n");

  {
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < 40; ++i) out << i * 1000 << "\r\n";
  }
  Trigger("LoadPalette1");
  EXPECT_EQ(W->PaletteGrid1->NumberOfColors(), 40);
  EXPECT_EQ(W->PaletteGrid1->colors()[39], 39000u);

  {
    std::ofstream out(file, std::ios::binary);
    out << "255\r\nnot a colour\r\n7\r\n";
  }
  const auto kept = W->PaletteGrid1->colors();
  std::string told;
  W->OnAsk = [&](const std::string& M, TMsgDlgType, TMsgDlgButtons) {
    told = M;
    return mrOk;
  };
  Trigger("LoadPalette1");
  EXPECT_FALSE(told.empty());
  EXPECT_EQ(W->PaletteGrid1->colors(), kept);

  // The recent colours offer 8 to 24 entries; anything else changes the custom palette.
  SendMouse(W->PaletteGrid2, QEvent::MouseButtonRelease, QPoint(2, 2), Qt::LeftButton);
  SendMouse(W->PaletteGrid2, QEvent::MouseButtonRelease, QPoint(2, 2), Qt::RightButton);
  W->PopupMenu3->close();
  ASSERT_EQ(W->PaletteMenu_Target, W->PaletteGrid2);
  double minV = 0, maxV = 0;
  OnNextModal([&](QWidget* w) {
    auto* f = qobject_cast<TFormInputQuery_Edit1*>(w);
    ASSERT_NE(f, nullptr);
    minV = f->SpinEdit1->MinValue();
    maxV = f->SpinEdit1->MaxValue();
    f->SpinEdit1->SetValue(10);
    f->ButtonOk->click();
  });
  Trigger("ChangenumberofColors1");
  EXPECT_EQ(minV, 8);
  EXPECT_EQ(maxV, 24);
  EXPECT_EQ(W->PaletteGrid2->NumberOfColors(), 10);

  // Copy from a grid, paste onto the working-colour box: the working colour changes.
  W->PaletteGrid1->Setselectedindex(0);
  W->PaletteMenu_Target = W->PaletteGrid1;
  Trigger("Copy1");
  SendMouse(ColorBox(), QEvent::MouseButtonRelease, QPoint(2, 2), Qt::RightButton);
  W->PopupMenu3->close();
  W->PopupMenu3Popup();
  ASSERT_TRUE(Act("Paste1")->isEnabled());
  EXPECT_FALSE(Act("LoadPalette1")->isEnabled());
  Trigger("Paste1");
  EXPECT_EQ(PaintColor, W->PaletteGrid1->colors()[0]);
  EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("application/x-color")));
}

TEST_F(ColorsWorkArea, WorkAreaRulesAsATable) {
  struct TCase {
    int32_t PW, PH;
    TRect Start;
    const char* Command;
    std::vector<double> Answer;
    TRect Expected;
  };
  const TCase cases[] = {
      {1000, 600, {0, 0, 1000, 600}, "SquareRatio1", {}, {200, 0, 800, 600}},
      {1000, 600, {50, 40, 350, 240}, "SquareRatio1", {}, {50, 40, 250, 240}},
      {1000, 1000, {0, 0, 400, 900}, "N32aspectratiophotofmt1", {}, {0, 0, 600, 900}},
      // Landscape running past the bottom: shortened to it, the width following the ratio.
      {1000, 600, {0, 300, 900, 500}, "N169AspectRatiopanoramafmt1", {}, {0, 300, 533, 600}},
      {400, 300, {100, 100, 200, 200}, "Increaseby1", {1000, 1000}, {0, 0, 400, 300}},
      {400, 300, {100, 100, 200, 200}, "Increaseby1", {10, 20}, {90, 80, 210, 220}},
      {400, 300, {100, 100, 200, 200}, "Decreaseby1", {1000, 1000}, {149, 149, 151, 151}},
      // A size asked for keeps the centre.
      {400, 300, {100, 100, 200, 200}, "SetSize1", {50, 40}, {125, 130, 175, 170}},
      {400, 300, {100, 100, 200, 200}, "Center1", {}, {150, 100, 250, 200}},
      {400, 300, {100, 100, 200, 200}, "AligntoRight1", {}, {300, 100, 400, 200}},
      {400, 300, {100, 100, 200, 200}, "AligntoBottom1", {}, {100, 200, 200, 300}},
      {400, 300, {10, 10, 110, 60}, "ProjectRatio1", {}, {10, 10, 110, 85}},
      {400, 300, {10, 10, 110, 60}, "Clear2", {}, {0, 0, 400, 300}},
      {400, 300, {10, 10, 110, 60}, "FrameAroundCurrentSelection1", {}, {10, 10, 110, 60}},
  };
  // The size question reaches the window through the engine's query, as in the program.
  W->Engine_WireEvents();
  for (const TCase& c : cases) {
    NewPicture(c.PW, c.PH);
    WorkArea = c.Start;
    if (!c.Answer.empty()) Answer(c.Answer);
    Trigger(c.Command);
    EXPECT_EQ(WorkArea.Left, c.Expected.Left) << c.Command;
    EXPECT_EQ(WorkArea.Top, c.Expected.Top) << c.Command;
    EXPECT_EQ(WorkArea.Right, c.Expected.Right) << c.Command;
    EXPECT_EQ(WorkArea.Bottom, c.Expected.Bottom) << c.Command;
  }
  W->Engine_UnwireEvents();
  // The main menu has the same rules.
  EXPECT_NE(W->findChild<QAction*>(QStringLiteral("SquareRatio1_Main")), nullptr);

  // Uniform borders trimmed: a white frame of 10 pixels around black gives the inside.
  NewPicture(60, 40, clWhite);
  CurOutput->Back_BMP()->Canvas()->Brush()->SetColor(clBlack);
  CurOutput->Back_BMP()->Canvas()->FillRect(TRect{10, 10, 50, 30});
  GlobalOptions->Opt_Other_AutoCropTolerance = 0;
  Trigger("AutomaticCropArea1");
  EXPECT_EQ(WorkArea.Left, 10);
  EXPECT_EQ(WorkArea.Top, 10);
  EXPECT_EQ(WorkArea.Right, 50);
  EXPECT_EQ(WorkArea.Bottom, 30);

  // The right-click menu enables "Crop to Work Area" only for a frame smaller than the picture.
  W->PopupMenu_RightClickPopup();
  EXPECT_TRUE(Act("CroptoWorkArea1")->isEnabled());
  Trigger("Clear2");
  W->PopupMenu_RightClickPopup();
  EXPECT_FALSE(Act("CroptoWorkArea1")->isEnabled());
}

TEST_F(ColorsWorkArea, TaskWizardSetsUpTheJobOrChangesNothing) {
  // Cancel changes nothing.
  const tzarvo_toolmode tool = W->CurToolMode();
  OnNextModal([](QWidget* w) {
    auto* f = qobject_cast<TFormTasks*>(w);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Label_TaskTitle->text(), QStringLiteral("Red Eye"));
    f->btncancel->click();
  });
  Trigger("RemoveRedEye1");
  EXPECT_EQ(W->CurToolMode(), tool);
  EXPECT_EQ(W->FormTasks_Running, nullptr);

  // Recolour with the palette: "Hue&Sat." in the main window's list, the palette asked for.
  int asked = 0;
  W->OnChoosePaletteFile = [&](bool, const std::string&) {
    ++asked;
    return std::string();
  };
  OnNextModal([](QWidget* w) {
    auto* f = qobject_cast<TFormTasks*>(w);
    ASSERT_NE(f, nullptr);
    f->Recolor_Palette->setChecked(true);
    f->BtnOk->click();
  });
  Trigger("Recolorapicture1");
  EXPECT_EQ(W->ComboBox_ColorBlendMode->currentIndex(), 8);
  EXPECT_EQ(W->ColorBlendMode, 8);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(W->CurToolMode(), tmPaint);
  EXPECT_EQ(W->CurEditMode(), emColor);

  // No picture: "Yes" opens the open dialog, and the wizard still comes; the ellipse is loaded.
  ASSERT_TRUE(W->Project_Eliminate());
  int opened = 0;
  W->OnChooseOpenFiles = [&](const std::string&, const std::string&, const std::string&) {
    ++opened;
    return std::vector<std::string>{};
  };
  bool shown = false;
  OnNextModal([&](QWidget* w) {
    auto* f = qobject_cast<TFormTasks*>(w);
    ASSERT_NE(f, nullptr);
    shown = true;
    f->Redeye_Ellipse->setChecked(true);
    f->BtnOk->click();
  });
  Trigger("RemoveRedEye1");
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(shown);
  EXPECT_EQ(W->CurToolMode(), tmEllipse);
  EXPECT_EQ(W->CurEditMode(), emRedeye);
}

TEST_F(ColorsWorkArea, EditModePanelRetouchRangesEyeColourAndGradientModeBox) {
  QComboBox* box = W->ComboBox_Retouch;
  box->setCurrentIndex(0);
  W->Button_EditMode_Retouch->click();
  // "+/- Contrast" (index 3) by keys, as a user steps through the list.
  for (int i = 0; i < 3; ++i) QTest::keyClick(box, Qt::Key_Down);
  EXPECT_EQ(W->CurEditMode(), emContrast);
  EXPECT_EQ(W->Slider_RetouchIntensity->minimum(), -50);
  EXPECT_EQ(W->Slider_RetouchIntensity->maximum(), 50);
  EXPECT_TRUE(W->GroupBox_EyeColor->isHidden());
  for (int i = 0; i < 7; ++i) QTest::keyClick(box, Qt::Key_Down);
  EXPECT_EQ(box->currentIndex(), 10);
  EXPECT_EQ(W->Slider_RetouchIntensity->minimum(), 0);
  EXPECT_EQ(W->Slider_RetouchIntensity->maximum(), 100);
  QTest::keyClick(box, Qt::Key_Home);
  EXPECT_EQ(W->CurEditMode(), emRedeye);
  EXPECT_FALSE(W->GroupBox_EyeColor->isHidden());
  EXPECT_EQ(W->Label_RetouchIntensity->text(), QStringLiteral("- Intensity +"));

  // The hint follows the slider.
  QTest::keyClick(W->Slider_ColorIntensity, Qt::Key_Left);
  EXPECT_EQ(W->Slider_ColorIntensity->toolTip(), QString::number(W->Slider_ColorIntensity->value()));

  // The paint tool paints gradients one way: the mode box stays hidden.
  W->LoadTool(tmPaint);
  W->Button_Editmode_Gradient->setEnabled(true);
  W->Button_Editmode_Gradient->click();
  EXPECT_EQ(W->PageControl_EditMode->currentIndex(), 3);
  EXPECT_TRUE(W->ComboBox_Gradientmode->isHidden());
  EXPECT_EQ(W->CurEditMode(), emGradientReplace);
  // The gradient slider is the painting's strength in the gradient modes.
  W->Slider_GradientIntensity->setValue(40);
  EXPECT_EQ(W->EditMode_Intensity(), 40);
  // The gradient preview opens the gradients window.
  Click(W->Image_Gradient, QPoint(2, 2));
  EXPECT_NE(W->Env_FloatingWindow_Find("TFormGradients"), nullptr);
}

TEST_F(ColorsWorkArea, LifeCycleKeysTimerCloseAllClipboardAndHomePage) {
  // Keys: Esc, cursor, other, on the way down and up.
  std::vector<std::string> route;
  W->OnKeyRouted = [&](const char* C, bool Down) { route.push_back(std::string(C) + (Down ? "+" : "-")); };
  SendKey(W.get(), Qt::Key_Escape);
  const std::vector<std::string> order = {"CheckEscKey+", "CheckCursor+", "CheckOtherKey+",
                                          "CheckEscKey-", "CheckCursor-", "CheckOtherKey-"};
  EXPECT_EQ(route, order);
  W->OnKeyRouted = nullptr;

  // Two ticks of the layer-operation timer give the "Apply" button its colour back.
  if (!W->FormLayers) W->ToolWindows_Create();
  ASSERT_TRUE(W->FormLayers);
  QPushButton* apply = W->FormLayers->Button_OkResize;
  const QColor c0 = apply->palette().color(QPalette::ButtonText);
  EXPECT_EQ(W->Timer_Layer_Operations->interval(), 350);
  QSignalSpy ticks(W->Timer_Layer_Operations, &QTimer::timeout);
  W->Timer_Layer_Operations->start();
  ASSERT_TRUE(ticks.wait(2000));
  const QColor c1 = apply->palette().color(QPalette::ButtonText);
  EXPECT_EQ(c1, QColor(255 - c0.red(), 255 - c0.green(), 255 - c0.blue()));
  ASSERT_TRUE(ticks.wait(2000));
  W->Timer_Layer_Operations->stop();
  EXPECT_EQ(apply->palette().color(QPalette::ButtonText), c0);

  // A bitmap beside the private format reads as a bitmap.
  auto* md = new QMimeData;
  QImage img(4, 4, QImage::Format_RGB32);
  img.fill(Qt::red);
  md->setImageData(img);
  md->setData(QString::fromLatin1(Clipboard_PrivateFormat), QByteArray("x"));
  QApplication::clipboard()->setMimeData(md);
  EXPECT_EQ(Clipboard_ContentKind(), 1);

  // The home page opens only a web address.
  std::vector<std::string> opened;
  W->OnOpenUrl = [&](const std::string& U) { opened.push_back(U); };
  Reg_WriteString("Settings_General", "HomePage_Address", "file:///etc/passwd");
  Trigger("GotoRodirAviraduraveHomePage1");
  EXPECT_TRUE(opened.empty());
  Reg_WriteString("Settings_General", "HomePage_Address", "https://example.org/zl");
  Trigger("GotoRodirAviraduraveHomePage1");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "https://example.org/zl");
  EXPECT_EQ(Act("About1")->text(), QStringLiteral("About.."));

  // Anchoring is a setting of its own.
  QAction* anchor = Act("Menu_AnchorFloatingWindows1");
  const bool was = W->FloatingWindowsAnchored;
  anchor->trigger();
  EXPECT_EQ(W->FloatingWindowsAnchored, !was);
  EXPECT_EQ(Reg_ReadBool("Options_Layout", "FloatingWindows_Anchor", was), !was);

  // "Close All" over three projects, the middle one refused: exactly that one stays.
  // Each one edited, so each asks about its unsaved work.
  Trigger("Fill1");
  NewPicture(61, 41);
  Trigger("Fill1");
  NewPicture(62, 42);
  Trigger("Fill1");
  ASSERT_EQ(ProjectsShell->Numproj(), 3);
  int question = 0;
  W->OnAsk = [&](const std::string&, TMsgDlgType, TMsgDlgButtons) { return ++question == 2 ? mrNo : mrYes; };
  Trigger("MenuItem_File_CloseAll");
  EXPECT_EQ(question, 3);
  ASSERT_EQ(ProjectsShell->Numproj(), 1);
  EXPECT_EQ(ProjectsShell->Proj(0)->Proj_Width, 61);
  EXPECT_TRUE(Env_ProjectActive());
  W->OnAsk = [](const std::string&, TMsgDlgType, TMsgDlgButtons) { return mrYes; };
}

// Every skin, as the options apply it: the tool column's outline icons stand out from the column's
// ground (mean difference in lightness of the drawn pixels).
TEST_F(ColorsWorkArea, ToolIconsContrastWithTheColumnUnderEverySkin) {
  const QPalette saved = QApplication::palette();
  const tzarvo_toolmode outlined[] = {tmcrop, tmmovelayer, tmText, tmLine,    tmArrow,
                                      tmEllipse, tmRect,   tmRegularPolygon, tmBezier};
  for (int32_t skin = 0; skin <= 4; ++skin) {
    GlobalOptions->Opt_Appearence_SkinCurrent = skin;
    ProgramOptions_ApplySkin(true, skin);
    QApplication::processEvents();
    const QColor ground = W->Toolbar1->palette().color(W->Toolbar1->backgroundRole());
    for (tzarvo_toolmode m : outlined) {
      auto it = W->ToolButtons.find(static_cast<int32_t>(m));
      if (it == W->ToolButtons.end() || !it->second) continue;
      const QImage icon = it->second->icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
      double sum = 0;
      int n = 0;
      for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
          const QColor c = icon.pixelColor(x, y);
          if (c.alpha() < 200) continue;
          sum += std::abs(c.lightness() - ground.lightness());
          ++n;
        }
      ASSERT_GT(n, 0) << "skin " << skin << " tool " << int(m);
      EXPECT_GE(sum / n, 90.0) << "skin " << skin << " tool " << int(m) << " ground " << ground.lightness();
    }
  }
  ProgramOptions_ApplySkin(false, 0);
  QApplication::setPalette(saved);
  QApplication::processEvents();
}

// Under Xvfb (editmode_screenshot.sh) the screen's own pixels; offscreen the window's.
TEST_F(ColorsWorkArea, EditModeScreenshotOfTheGradientPage) {
  W->Button_Editmode_Gradient->setEnabled(true);
  W->Button_Editmode_Gradient->click();
  QWidget* panel = W->findChild<QWidget*>(QStringLiteral("Panel_EditMode"));
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
  QApplication::processEvents();
  QImage img;
  if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
    QTest::qWait(200);
    const QPoint at = panel->mapToGlobal(QPoint(0, 0));
    img = panel->screen()->grabWindow(0, at.x(), at.y(), panel->width(), panel->height()).toImage();
  } else {
    img = panel->grab().toImage();
  }
  img = img.convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.size(), panel->size());
  QSet<QRgb> seen;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) seen.insert(img.pixel(x, y));
  EXPECT_GT(seen.size(), 2);
  if (const char* dir = std::getenv("ZL_EDITMODE_SCREENSHOTS")) {
    EXPECT_TRUE(img.save(QString::fromLocal8Bit(dir) + QStringLiteral("/editmode_gradient.png")));
  }
}
