// The Edit, Selection and Layer commands run through their menu actions on a project in memory.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FormMain_Zarvo.h"
#include "InputQueries.h"
#include "UITestHelpers.h"
#include "editor/core/Zarvo_Editor_Clipboard.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_LayerBlend.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_ObjectRepository.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "imaging/core/BlendingEngine.h"

namespace {

// Drives editing commands by triggering the main form's actions by object name, then checks the
// project, layers, selection and pixels they leave behind. The editor keeps its state in globals
// such as CurProject, CurOutput, WorkArea and SelectionMask, so the fixture builds them before
// each test and takes them down afterwards. A test usually creates a project, adds layers or a
// mask, sets WorkArea, triggers a command and then undoes it. Questions and messages are caught by
// callbacks instead of being shown, while real modal dialogs must have their answer queued with
// OnNextModal before the command that opens them. Saves run in the background, so Trigger and Undo
// wait for them before returning.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = std::string(std::getenv("TMPDIR")) + "/cmd-XXXXXX";
    // mkdtemp replaces the XXXXXX in the buffer it is given, hence the writable tmpl.data(). The
    // trailing slash matters because later paths are built by plain appending.
    root_ = std::string(::mkdtemp(tmpl.data())) + "/";
    // TempFolder is a global that outlives the test, so its old value is kept for TearDown to put
    // back.
    savedTemp_ = TempFolder;
    TempFolder = root_ + "work/";
    std::filesystem::create_directories(TempFolder);
    engine_ = std::make_unique<TBlendingEngine>(255, -2);
    // BlendEngine only borrows the pointer; engine_ owns the object and stays alive until the
    // fixture itself is destroyed, after TearDown has cleared the global.
    BlendEngine = engine_.get();
    ProjectsShell_Initialization();
    SelectionMask_Initialization();
    ObjectContainer_Initialization();
    W = std::make_unique<TFormMain_Zarvo>();
    Application_MainFormHandle = W->Handle();
    // The lambda reads answer_ at the moment of the question, so a test can change the reply
    // between commands. One reply serves all questions that a single command asks.
    W->OnAsk = [this](const std::string& Msg, TMsgDlgType, TMsgDlgButtons) {
      asked_.push_back(Msg);
      return answer_;
    };
    // Messages go into the same list as questions, so a test that counts entries clears asked_
    // first. Confirmations on the next line are accepted without being recorded.
    OnEditor_ShowMessage = [this](const std::string& T) { asked_.push_back(T); };
    OnEditor_Confirm = [](const std::string&) { return true; };
  }

  // Undoes SetUp in reverse: the form goes before the object container, the selection mask and the
  // projects shell that were set up ahead of it. The folder is deleted last, once pending saves
  // have finished, so that none of them is still writing into it.
  void TearDown() override {
    // A test that never made a project has no saves to wait for, and either global may then be
    // null.
    if (CurProject && CurOutput) WaitForBackgroundSaves();
    Env_ProjectFinalized();
    W.reset();
    ObjectContainer_Finalization();
    SelectionMask_Finalization();
    ProjectsShell_Finalization();
    BlendEngine = nullptr;
    Application_MainFormHandle = 0;
    OnEditor_ShowMessage = nullptr;
    OnEditor_Confirm = nullptr;
    TempFolder = savedTemp_;
    std::filesystem::remove_all(root_);
  }

  // A current project whose background pixel (x, y) is PatternColor(x, y).
  void NewProject(int32_t w, int32_t h) {
    TZarvo_Project* p = ProjectsShell->Project_Add(true);
    // The shell's callbacks are not wired in this fixture, so both the global and the form's own
    // pointer are set by hand to the same project.
    CurProject = p;
    W->CurrentProject = p;
    Env_ProjectInitialized();
    TBitmap* bg = CurOutput->Back_BMP();
    bg->SetPixelFormat(pf24bit);
    bg->SetSize(w, h);
    // The pixels are written before the size is defined and the initial bitmap is saved, so that
    // both steps work on the finished picture.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) bg->SetPixelColor(x, y, PatternColor(x, y));
    p->AutoDefine_Size();
    InitialBitmap_Save(*bg, 0);
    Project_InitWorkArea();
  }

  static TColor PatternColor(int32_t x, int32_t y) {
    // Each channel wraps at 256. Red steps by 3 and green by 5, both odd, so no two pixels with x
    // and y below 256 share a colour and a shift by one pixel shows. For example (7, 7) gives (22,
    // 37, 0) and (12, 7) gives (37, 37, 11).
    return RGB(uint8_t(x * 3 + 1), uint8_t(y * 5 + 2), uint8_t(x ^ y));
  }

  // A layer of w x h at (x, y) whose pixel (i, j) is PatternColor(i + 100, j), fully opaque.
  static int32_t AddLayer(int32_t x, int32_t y, int32_t w, int32_t h) {
    // The column offset of 100 makes a layer pixel differ from the background pixel beneath it in
    // these tests. A layer at (5, 5) has its pixel (2, 2) over background (7, 7):
    // PatternColor(102, 2) is (51, 12, 100) against (22, 37, 0).
    TZarvoObject o;
    o.Bmp = std::make_shared<TBitmap>();
    o.Bmp->SetPixelFormat(pf24bit);
    o.Bmp->SetSize(w, h);
    for (int32_t j = 0; j < h; ++j)
      for (int32_t i = 0; i < w; ++i) o.Bmp->SetPixelColor(i, j, PatternColor(i + 100, j));
    // Adds the alpha channel after the colours are written in 24-bit form. From here on a pixel
    // takes four bytes, which is the layout AlphaAt relies on.
    Bitmap_AddAlpha(*o.Bmp, AlphaConst, 0, 0);
    o.Position = TPoint{x, y};
    o.Name = "L";
    const int32_t n = Layer_NewFromObject(o, true, -1);
    // The new layer is left active, so a following command acts on it. Tests aimed at the
    // background call Layer_SetActive(0) afterwards. Layers count from 1, and index 0 stands for
    // the background.
    Layer_SetActive(n);
    return n;
  }

  void Trigger(const char* Name) {
    QAction* a = W->findChild<QAction*>(QString::fromLatin1(Name));
    // A fatal assertion leaves only this function, so after an unknown name the calling test still
    // runs on with the failure recorded.
    ASSERT_NE(a, nullptr) << Name;
    a->trigger();
    // Without this wait the checks, or the next command, could run while the command's undo data
    // is still being saved.
    WaitForBackgroundSaves();
  }
  void Undo() {
    // The step to be undone may still be on its way to disk, so saves are finished first. The
    // second wait covers saves started by the undo itself.
    WaitForBackgroundSaves();
    Project_Undo(CurProject->Undo_Idx);
    WaitForBackgroundSaves();
  }
  static TZarvo_Output_Img_Layer* Layer(int32_t i) { return CurOutput->Img_Layer(i); }
  static uint8_t AlphaAt(const TBitmap& b, int32_t x, int32_t y) {
    // Alpha is the fourth byte of a pixel, so the bitmap must have 32 bits per pixel.
    return static_cast<const uint8_t*>(b.ScanLine(y))[x * 4 + 3];
  }
  // Fills a new bitmap that the caller owns, so two pictures can be held and compared side by
  // side.
  static std::unique_ptr<TBitmap> LayerPicture(int32_t i) {
    auto b = std::make_unique<TBitmap>();
    Layer_GetBitmap(false, i, *b);
    return b;
  }
  // Builds an 8-bit mask of the background's size, which is why a project must exist first. Level
  // 0 means selected and 255 not selected, with partial selection in between.
  static void SetMask(const std::function<uint8_t(int32_t, int32_t)>& Level) {
    const TBitmap& bg = *CurOutput->Back_BMP();
    TBitmap m;
    Bitmap_MakeGray8(m, bg.Width(), bg.Height());
    for (int32_t y = 0; y < m.Height(); ++y)
      for (int32_t x = 0; x < m.Width(); ++x) static_cast<uint8_t*>(m.ScanLine(y))[x] = Level(x, y);
    SelectionMask->SetMaskBMP(&m, true, true);
    // The mask is switched on explicitly, after its pixels have been handed over.
    SelectionMask->Active = true;
  }
  // Name must belong to an existing action, because the result of the lookup is used directly.
  bool Enabled(const char* Name) const { return W->findChild<QAction*>(QString::fromLatin1(Name))->isEnabled(); }

  std::unique_ptr<TFormMain_Zarvo> W;
  // Texts of questions and messages in the order they came, with the newest at the back.
  std::vector<std::string> asked_;
  // The reply given to questions that arrive through OnAsk; yes unless a test changes it.
  int32_t answer_ = mrYes;
  std::string root_, savedTemp_;
  std::unique_ptr<TBlendingEngine> engine_;
};

TEST_F(CommandsTest, CopyThenPasteMakesALayerOfTheWorkAreaAtItsPlace) {
  NewProject(40, 30);
  W->Display_Update(false, false);
  // Right and bottom lie outside the area, so this one is 15 - 5 = 10 wide and 20 - 6 = 14 high.
  // The pasted pixel (9, 13) is therefore background pixel (14, 19), the last one inside.
  WorkArea = TRect{5, 6, 15, 20};
  Trigger("Copia1");
  EXPECT_NE(ClipboardContentKind, 0);
  EXPECT_TRUE(Enabled("PastefromClipboard1"));
  EXPECT_TRUE(Enabled("menu_Object_ImportClipBoard"));
  Trigger("PastefromClipboard1");
  ASSERT_EQ(CurProject->numlayers(), 1);
  EXPECT_EQ(CurProject->activelayer(), 1);
  EXPECT_EQ(Layer(1)->x(), 5);
  EXPECT_EQ(Layer(1)->y(), 6);
  const auto pic = LayerPicture(1);
  ASSERT_EQ(pic->Width(), 10);
  ASSERT_EQ(pic->Height(), 14);
  for (auto [x, y] : {std::pair{0, 0}, {9, 13}, {4, 7}}) {
    EXPECT_EQ(pic->PixelColor(x, y), PatternColor(5 + x, 6 + y));
    EXPECT_EQ(AlphaAt(*pic, x, y), AlphaConst);
  }
  // A plain bitmap for other programs lands at the corner.
  WorkArea = TRect{0, 0, 4, 3};
  Trigger("CopytoExporttoOtherProgram1");
  EXPECT_EQ(ClipboardContentKind, 1);
  Trigger("PastefromClipboard1");
  ASSERT_EQ(CurProject->numlayers(), 2);
  EXPECT_EQ(Layer(2)->x(), 0);
  EXPECT_EQ(LayerPicture(2)->PixelColor(3, 2), PatternColor(3, 2));
}

TEST_F(CommandsTest, CutWhitensTheBackgroundAndUndoBringsItBack) {
  NewProject(20, 20);
  W->Display_Update(false, false);
  // Covers pixels 2 to 5 in both directions: (3, 3) is inside and must turn white, while (7, 7) is
  // outside and must keep its colour.
  WorkArea = TRect{2, 2, 6, 6};
  Trigger("Taglia1");
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(3, 3), RGB(255, 255, 255));
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(7, 7), PatternColor(7, 7));
  Undo();
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(3, 3), PatternColor(3, 3));
}

TEST_F(CommandsTest, CroppingTheBackgroundKeepsLayersInPlaceAndUndoesInOneStep) {
  NewProject(120, 240);
  AddLayer(50, 60, 10, 10);
  // The same action crops the active layer when one is active, so the background has to be made
  // active first.
  Layer_SetActive(0);
  WorkArea = TRect{10, 20, 110, 220};
  Trigger("CropBackground1");
  EXPECT_EQ(CurOutput->Back_BMP()->Width(), 100);
  EXPECT_EQ(CurOutput->Back_BMP()->Height(), 200);
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(0, 0), PatternColor(10, 20));
  // The layer's place is counted from the picture's corner, which moved to (10, 20): 50 - 10 = 40
  // and 60 - 20 = 40. It thus stays over the same part of the picture.
  EXPECT_EQ(Layer(1)->x(), 40);
  EXPECT_EQ(Layer(1)->y(), 40);
  EXPECT_EQ(WorkArea, (TRect{0, 0, 100, 200}));
  Undo();
  EXPECT_EQ(CurOutput->Back_BMP()->Width(), 120);
  EXPECT_EQ(CurOutput->Back_BMP()->Height(), 240);
  EXPECT_EQ(Layer(1)->x(), 50);
  EXPECT_EQ(Layer(1)->y(), 60);

  // The whole picture cannot be cropped.
  WorkArea = TRect{0, 0, 120, 240};
  // Drops anything recorded earlier, so that the count of one below proves this command gave just
  // the refusal.
  asked_.clear();
  Trigger("CropBackground1");
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], "Cannot crop the whole Background : select a smaller area using the Work Area tool");
  EXPECT_EQ(CurOutput->Back_BMP()->Width(), 120);
}

TEST_F(CommandsTest, CroppingALayerKeepsItsPixelsWhereTheyWere) {
  // One crop and its expected result. At and the size describe the layer after cropping, which is
  // the overlap of Area with the layer, or the whole layer when they do not overlap.
  struct Case {
    TRect Area;
    TPoint At;
    int32_t W, H;
    TPoint FirstPixelFrom;  // layer pixel now at (0, 0) came from here
  };
  // Layer 100 x 100 at (50, 50).
  const Case cases[] = {
      {{0, 0, 120, 120}, {50, 50}, 70, 70, {0, 0}},        // starts left of and above the layer
      {{60, 70, 80, 90}, {60, 70}, 20, 20, {10, 20}},      // inside
      {{100, 0, 300, 300}, {100, 50}, 50, 100, {50, 0}},   // over the right part, from above
      {{200, 200, 220, 230}, {50, 50}, 100, 100, {0, 0}},  // right of and below: untouched
      {{0, 0, 40, 40}, {50, 50}, 100, 100, {0, 0}},        // left of and above: untouched
  };
  NewProject(300, 300);
  // The layer covers 50 to 149 in both directions and stays active, so the crop applies to it. For
  // the first area the overlap runs from 50 up to 120, giving 70 x 70; for the third it starts at
  // x = 100, so layer column 50 becomes column 0.
  AddLayer(50, 50, 100, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Area.Left);
    WorkArea = c.Area;
    Trigger("CropBackground1");
    EXPECT_EQ(Layer(1)->x(), c.At.X);
    EXPECT_EQ(Layer(1)->y(), c.At.Y);
    const auto pic = LayerPicture(1);
    EXPECT_EQ(pic->Width(), c.W);
    EXPECT_EQ(pic->Height(), c.H);
    EXPECT_EQ(pic->PixelColor(0, 0), PatternColor(c.FirstPixelFrom.X + 100, c.FirstPixelFrom.Y));
    // The work area returns to the whole picture even when the crop left the layer untouched.
    EXPECT_EQ(WorkArea, (TRect{0, 0, 300, 300}));
    // Each case must start again from the full 100 x 100 layer, so the checks after this undo also
    // guard the next round.
    Undo();
    EXPECT_EQ(Layer(1)->x(), 50);
    EXPECT_EQ(Layer(1)->y(), 50);
    EXPECT_EQ(LayerPicture(1)->Width(), 100);
  }
}

// Fills the new-layer dialog when it shows.
void AnswerNewLayer(bool Filled, const QString& Name) {
  // Only queues the answer, so it must be called before the command is triggered. Filled and Name
  // are captured by value because the callback runs after this function has returned.
  OnNextModal([Filled, Name](QWidget* Dlg) {
    Dlg->findChild<QCheckBox*>(QStringLiteral("cb_Filled"))->setChecked(Filled);
    Dlg->findChild<QCheckBox*>(QStringLiteral("CB_UseSelectionAsAlpha"))->setChecked(true);
    Dlg->findChild<QLineEdit*>(QStringLiteral("Edit_Name"))->setText(Name);
    Dlg->findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
  });
}

TEST_F(CommandsTest, AFilledBlankLayerFollowsTheSelectionUpToTheLastColumnAndRow) {
  // The odd pixels sit in the last column, the last row and the corner where they meet, so a copy
  // loop that stops one short would miss them.
  NewProject(20, 10);
  // Everything selected but three pixels of the last column and row.
  SetMask([](int32_t x, int32_t y) -> uint8_t {
    if (x == 19 && y == 9) return 255;
    if (x == 19 && y == 0) return 200;
    if (x == 0 && y == 9) return 100;
    return 0;
  });
  AnswerNewLayer(true, QStringLiteral("Filled"));
  Trigger("BlankLayer1");
  ASSERT_EQ(CurProject->numlayers(), 1);
  EXPECT_EQ(CurProject->activelayer(), 1);
  EXPECT_EQ(Layer(1)->Name(), "Filled");
  EXPECT_FALSE(Layer(1)->EditAlpha());
  const auto pic = LayerPicture(1);
  ASSERT_EQ(pic->Width(), 20);
  ASSERT_EQ(pic->Height(), 10);
  // The mask level is expected unchanged as the layer's alpha byte, for instance 200 at (19, 0),
  // while a fully selected pixel gets AlphaConst.
  EXPECT_EQ(AlphaAt(*pic, 19, 9), 255);
  EXPECT_EQ(AlphaAt(*pic, 19, 0), 200);
  EXPECT_EQ(AlphaAt(*pic, 0, 9), 100);
  EXPECT_EQ(AlphaAt(*pic, 5, 5), AlphaConst);

  // Not filled: transparent everywhere, in alpha editing, the selection disregarded.
  AnswerNewLayer(false, QStringLiteral("Empty"));
  Trigger("BlankLayer1");
  ASSERT_EQ(CurProject->numlayers(), 2);
  EXPECT_TRUE(Layer(2)->EditAlpha());
  const auto empty = LayerPicture(2);
  for (auto [x, y] : {std::pair{0, 0}, {5, 5}, {19, 9}}) EXPECT_EQ(AlphaAt(*empty, x, y), AlphaNotConst);
}

TEST_F(CommandsTest, DuplicateCopiesTheActiveLayer) {
  NewProject(30, 30);
  AddLayer(3, 4, 8, 6);
  Trigger("Duplicate1");
  ASSERT_EQ(CurProject->numlayers(), 2);
  const auto a = LayerPicture(1), b = LayerPicture(2);
  ASSERT_EQ(b->Width(), 8);
  // Pixel (7, 5) is the last one of the 8 x 6 layer, so a copy cut short would show here.
  EXPECT_EQ(b->PixelColor(7, 5), a->PixelColor(7, 5));
  EXPECT_EQ(Layer(2)->x(), 3);
  EXPECT_EQ(Layer(2)->y(), 4);
  // The background becomes a layer of its own.
  Trigger("FromBackground1");
  ASSERT_EQ(CurProject->numlayers(), 3);
  EXPECT_EQ(LayerPicture(3)->PixelColor(29, 29), PatternColor(29, 29));
}

TEST_F(CommandsTest, MergingALayerPaintsItThroughTheSelectionAndUndoesInOneStep) {
  NewProject(20, 20);
  AddLayer(5, 5, 10, 10);
  // The layer covers columns 5 to 14 and the selection ends after column 9, so the edge runs
  // through the layer. Column 7 is painted, while column 12 is under the layer but keeps the
  // background's colour.
  SetMask([](int32_t x, int32_t) -> uint8_t { return x < 10 ? 0 : 255; });
  Trigger("MergewithBackground1");
  const TBitmap& bg = *CurOutput->Back_BMP();
  EXPECT_EQ(bg.PixelColor(7, 7), PatternColor(102, 2));
  EXPECT_EQ(bg.PixelColor(12, 7), PatternColor(12, 7));  // not selected
  EXPECT_FALSE(Layer(1)->Visible());
  EXPECT_EQ(CurProject->activelayer(), 0);
  Undo();
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(7, 7), PatternColor(7, 7));
  EXPECT_TRUE(Layer(1)->Visible());
}

TEST_F(CommandsTest, NewGroupHoldsTheChosenLayersAndAligns) {
  NewProject(100, 100);
  AddLayer(30, 10, 5, 5);
  AddLayer(50, 20, 5, 5);
  // Queued before the command because the dialog blocks until it is closed: all layers are moved
  // into the group, then the dialog is accepted.
  OnNextModal([](QWidget* Dlg) {
    Dlg->findChild<QPushButton*>(QStringLiteral("IncAllBtn"))->click();
    Dlg->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
  });
  Trigger("grouplayers1");
  ASSERT_EQ(CurOutput->LayersGroup_Count(), 1);
  TZarvo_LayersGroup* g = CurOutput->LayersGroup_GetCurrent();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Count(), 2);
  WorkArea = TRect{0, 0, 100, 100};
  Trigger("Group_AligntotheLeft1");
  // The group moves as one block. Its leftmost layer goes from 30 to 0, and the other shifts by
  // the same 30, from 50 to 20, keeping the distance of 20.
  EXPECT_EQ(Layer(1)->x(), 0);
  EXPECT_EQ(Layer(2)->x(), 20);
  // Two undo steps are taken before both layers are checked at their old places, unlike the
  // commands that are undone in one.
  Undo();
  Undo();
  EXPECT_EQ(Layer(1)->x(), 30);
  EXPECT_EQ(Layer(2)->x(), 50);
  // Ungrouping removes only the group; both layers remain in the project.
  Trigger("Ungroup1");
  EXPECT_EQ(CurOutput->LayersGroup_Count(), 0);
  EXPECT_EQ(CurProject->numlayers(), 2);
}

TEST_F(CommandsTest, AligningInTheWorkAreaAndUndo) {
  NewProject(100, 100);
  AddLayer(10, 10, 30, 20);
  WorkArea = TRect{20, 20, 40, 60};
  // The right edges meet at 40, so x is 40 - 30 = 10, which is also where the layer started.
  Trigger("AlignRight1");  // wider than the work area: left of its left edge
  EXPECT_EQ(Layer(1)->x(), 10);
  Trigger("AlignCenter1");
  // Centring a layer wider than the area gives a negative offset: 20 + (20 - 30) / 2 = 15.
  // Vertically it fits, giving 20 + (40 - 20) / 2 = 30.
  EXPECT_EQ(Layer(1)->x(), 20 + (20 - 30) / 2);
  EXPECT_EQ(Layer(1)->y(), 20 + (40 - 20) / 2);
  Undo();
  EXPECT_EQ(Layer(1)->x(), 10);
  EXPECT_EQ(Layer(1)->y(), 10);
}

TEST_F(CommandsTest, SelectAllSelectsTheWorkAreaAndFreesIt) {
  NewProject(20, 10);
  WorkArea = TRect{2, 3, 8, 6};
  Trigger("SelectAll1");
  EXPECT_TRUE(SelectionMask->Active);
  // The mask's bounds include their last pixel while the work area's do not, so an area ending at
  // 8 and 6 yields bounds ending at 7 and 5.
  EXPECT_EQ(SelectionMask->BoundRect(), (TRect{2, 3, 7, 5}));
  EXPECT_EQ(WorkArea, (TRect{0, 0, 20, 10}));
}

TEST_F(CommandsTest, TheFeatherQuerySaysWhatItAsksFor) {
  NewProject(20, 10);
  Trigger("SelectAll1");
  ASSERT_TRUE(SelectionMask->Active);
  QStringList labels;
  // Capturing labels by reference works because the dialog runs and closes inside the Trigger call
  // below. Rejecting it ends the modal loop, without which Trigger would not return.
  OnNextModal([&](QWidget* Dlg) {
    for (QLabel* l : Dlg->findChildren<QLabel*>())
      if (l->isVisible() && !l->text().isEmpty()) labels << l->text();
    static_cast<QDialog*>(Dlg)->reject();
  });
  Trigger("Applicasfumatura1");
  EXPECT_TRUE(labels.contains(QStringLiteral("Feather Radius (pixels)"))) << labels.join(u'|').toStdString();
}

TEST_F(CommandsTest, TheLayerMenuFollowsTheProject) {
  NewProject(20, 20);
  // These handlers are called directly before the enabled states are read, and again after each
  // change to the project, since the checks concern what they set.
  W->ImageLayer1Click();
  W->Modifica2Click();
  for (const char* n : {"Duplicate1", "Delete1", "Rename1", "MergewithBackground1", "HideAll1", "menu_Layers_Merge_All",
                        "grouplayers1", "ConverttoImageLayer1", "Delete2", "menu_Edit_CopySpecial_TillImgLayer"})
    EXPECT_FALSE(Enabled(n)) << n;
  EXPECT_TRUE(Enabled("BlankLayer1"));
  // A submenu is enabled or disabled through the action that represents it in its parent menu, so
  // that action is looked at.
  EXPECT_FALSE(W->findChild<QMenu*>(QStringLiteral("Position1"))->menuAction()->isEnabled());
  AddLayer(0, 0, 5, 5);
  W->ImageLayer1Click();
  W->Modifica2Click();
  for (const char* n : {"Duplicate1", "Delete1", "Rename1", "MergewithBackground1", "HideAll1", "menu_Layers_Merge_All",
                        "grouplayers1", "menu_Edit_CopySpecial_TillImgLayer"})
    EXPECT_TRUE(Enabled(n)) << n;
  EXPECT_TRUE(W->findChild<QMenu*>(QStringLiteral("Position1"))->menuAction()->isEnabled());
  // Without text layers the text items and the text-stack copy stay off.
  EXPECT_FALSE(Enabled("ConverttoImageLayer1"));
  EXPECT_FALSE(Enabled("menu_Edit_CopySpecial_TillTextLayer"));
  EXPECT_FALSE(Enabled("menu_Layers_Merge_All_UpTo_CurrentText"));
  EXPECT_FALSE(W->findChild<QMenu*>(QStringLiteral("GroupPosition1"))->menuAction()->isEnabled());
  // A text layer and a current group switch their items on.
  CurOutput->Add_TxtLayer();
  // The group needs no layers for its items to be switched on; being current is enough.
  CurOutput->LayersGroup_SetCurrent(CurOutput->LayersGroup_Add());
  W->ImageLayer1Click();
  W->Modifica2Click();
  for (const char* n : {"ConverttoImageLayer1", "Delete2", "menu_Edit_CopySpecial_TillTextLayer",
                        "menu_Layers_Merge_All_UpTo_CurrentText", "AllLayersinGroupVisible1"})
    EXPECT_TRUE(Enabled(n)) << n;
  EXPECT_TRUE(W->findChild<QMenu*>(QStringLiteral("GroupPosition1"))->menuAction()->isEnabled());
  // The background active: only the message.
  Layer_SetActive(0);
  asked_.clear();
  Trigger("menuitem_AlphaChannel_Invert");
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], "The Background does not have alpha channel");
}

TEST_F(CommandsTest, LayerOrderAtTheEnds) {
  NewProject(20, 20);
  // The widths 2 and 3 tell the layers apart, since their indexes change as they are moved.
  AddLayer(0, 0, 2, 2);
  AddLayer(0, 0, 3, 3);
  Trigger("UpOneLevel1");  // the top one: nothing moves
  EXPECT_EQ(CurProject->activelayer(), 2);
  EXPECT_EQ(Layer(2)->w(), 3);
  Trigger("SendtoBack1");
  EXPECT_EQ(CurProject->activelayer(), 1);
  EXPECT_EQ(Layer(1)->w(), 3);
  // The lowest layer cannot go further down, so only the active index drops to 0 and the order
  // stays as it was. The next command climbs back to the same layer, still 3 wide.
  Trigger("DownOneLevel1");  // layer 1: the background becomes active
  EXPECT_EQ(CurProject->activelayer(), 0);
  Trigger("UpOneLevel1");
  EXPECT_EQ(CurProject->activelayer(), 1);
  EXPECT_EQ(Layer(1)->w(), 3);
}

}  // namespace

namespace {

TEST_F(CommandsTest, ResizingTheBackgroundToTheWorkAreaScalesTheLayersOnYes) {
  NewProject(40, 40);
  AddLayer(10, 20, 10, 8);
  Layer_SetActive(0);
  // The undo at the end of each round restores the 40 x 40 picture, so both answers are tried from
  // the same start.
  for (const int32_t answer : {mrNo, mrYes}) {
    SCOPED_TRACE(answer);
    answer_ = answer;
    WorkArea = TRect{0, 0, 20, 20};
    Trigger("ResizetoWorkArea1");
    EXPECT_EQ(CurOutput->Back_BMP()->Width(), 20);
    EXPECT_EQ(CurOutput->Back_BMP()->Height(), 20);
    EXPECT_EQ(WorkArea, (TRect{0, 0, 20, 20}));
    // Going from 40 to 20 halves everything on yes: place (10, 20) becomes (5, 10) and size 10 x 8
    // becomes 5 x 4. On no, only the background changes and the layer keeps its place and size.
    const bool scaled = answer == mrYes;
    EXPECT_EQ(Layer(1)->x(), scaled ? 5 : 10);
    EXPECT_EQ(Layer(1)->y(), scaled ? 10 : 20);
    EXPECT_EQ(LayerPicture(1)->Width(), scaled ? 5 : 10);
    EXPECT_EQ(LayerPicture(1)->Height(), scaled ? 4 : 8);
    Undo();
    EXPECT_EQ(CurOutput->Back_BMP()->Width(), 40);
    EXPECT_EQ(Layer(1)->x(), 10);
    EXPECT_EQ(LayerPicture(1)->Width(), 10);
  }
}

TEST_F(CommandsTest, ANewProjectFromTheActiveLayerHoldsItAtTheCorner) {
  // The program's wiring of the projects shell, so a new project becomes current.
  TFormMain_Zarvo* w = W.get();
  ProjectsShell->OnProject_Added = [w](TObject* S, int32_t I) { w->Handle_Project_Added(S, I); };
  ProjectsShell->OnProjectInitialized = [w](TObject* S, int32_t I) { w->Handle_Project_Initialized(S, I); };
  ProjectsShell->OnProjectLoad_FromBMP = [w](TObject* S, int32_t I, TBitmap* B) {
    w->Handle_Project_Load_FromBMP(S, I, B);
  };
  ProjectsShell->OnSetCurrentProject = [w](TObject* S, int32_t I) { w->Handle_Project_SetCurrent(S, I); };
  TBitmap first;
  first.SetPixelFormat(pf24bit);
  first.SetSize(50, 40);
  // Goes through the form and the shell callbacks instead of NewProject, so this first project, at
  // index 0, becomes current the way the next one will.
  W->Project_NewFromBMP(&first, "first", 120, 120, false, 0, false);
  ASSERT_TRUE(Env_ProjectActive());
  AddLayer(7, 9, 12, 6);
  Trigger("MenuItem_File_New_FromLAyer");
  ASSERT_EQ(ProjectsShell->Numproj(), 2);
  // Project indexes start at 0, so the second project is number 1.
  EXPECT_EQ(ProjectsShell->CurProj_idx(), 1);
  EXPECT_EQ(CurOutput->Back_BMP()->Width(), 12);
  EXPECT_EQ(CurOutput->Back_BMP()->Height(), 6);
  // The new background is black and just the size of the layer; the picture itself is in layer 1,
  // moved from (7, 9) to the corner.
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(3, 3), RGB(0, 0, 0));
  ASSERT_EQ(CurProject->numlayers(), 1);
  EXPECT_EQ(CurProject->activelayer(), 1);
  EXPECT_EQ(Layer(1)->x(), 0);
  EXPECT_EQ(Layer(1)->y(), 0);
  EXPECT_EQ(LayerPicture(1)->PixelColor(11, 5), PatternColor(111, 5));
  EXPECT_EQ(W->Env.CurrentToolMode, tmmovelayer);
  // The callbacks hold a plain pointer to the form. TearDown destroys the form before the shell,
  // so they are cleared here to keep the shell from calling into a form that is gone.
  ProjectsShell->OnProject_Added = nullptr;
  ProjectsShell->OnProjectInitialized = nullptr;
  ProjectsShell->OnProjectLoad_FromBMP = nullptr;
  ProjectsShell->OnSetCurrentProject = nullptr;
}

}  // namespace

namespace {

TEST_F(CommandsTest, HideAllAndShowAllUndoInOneStep) {
  NewProject(20, 20);
  AddLayer(0, 0, 3, 3);
  AddLayer(1, 1, 3, 3);
  Trigger("HideAll1");
  EXPECT_FALSE(Layer(1)->Visible());
  EXPECT_FALSE(Layer(2)->Visible());
  // A single undo must bring back both layers, although the command changed each of them.
  Undo();
  EXPECT_TRUE(Layer(1)->Visible());
  EXPECT_TRUE(Layer(2)->Visible());
}

TEST_F(CommandsTest, MergingEverythingAsksWhetherToDeleteTheLayers) {
  NewProject(20, 20);
  AddLayer(0, 0, 3, 3);
  AddLayer(10, 10, 3, 3);
  answer_ = mrNo;  // keep the layers: they stay, hidden
  Trigger("menu_Layers_Merge_All");
  EXPECT_EQ(asked_.back(), "Do you want also to delete the Layers ?");
  EXPECT_EQ(CurProject->numlayers(), 2);
  EXPECT_FALSE(Layer(1)->Visible());
  EXPECT_FALSE(Layer(2)->Visible());
  // The second layer starts at (10, 10), so its pixel (1, 1) lies here and its colour is
  // PatternColor(101, 1).
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(11, 11), PatternColor(101, 1));
  EXPECT_EQ(CurProject->activelayer(), 0);
  Undo();
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(11, 11), PatternColor(11, 11));
  EXPECT_TRUE(Layer(2)->Visible());

  // Deleting the layers takes a second confirmation, and the same reply is given to both. No undo
  // follows, as the second question itself says the deletion is final.
  answer_ = mrYes;  // both questions
  asked_.clear();
  Trigger("menu_Layers_Merge_All");
  ASSERT_EQ(asked_.size(), 2u);
  EXPECT_EQ(asked_[1], "Are you sure you want to delete all Image and Text Layers (This cannot be undone !) ?");
  EXPECT_EQ(CurProject->numlayers(), 0);
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(11, 11), PatternColor(101, 1));
}

}  // namespace

namespace {

TEST_F(CommandsTest, TheLayersAlphaBecomesTheSelectionAndIsExported) {
  NewProject(30, 20);
  TZarvoObject o;
  o.Bmp = std::make_shared<TBitmap>();
  o.Bmp->SetPixelFormat(pf24bit);
  o.Bmp->SetSize(6, 4);
  // The layer starts fully transparent, which AddLayer does not offer, and only pixels 1 to 3 of
  // row 2 are then made opaque.
  Bitmap_AddAlpha(*o.Bmp, AlphaNotConst, 0, 0);
  for (int32_t x = 1; x <= 3; ++x) static_cast<uint8_t*>(o.Bmp->ScanLine(2))[x * 4 + 3] = AlphaConst;
  o.Position = TPoint{10, 5};
  Layer_SetActive(Layer_NewFromObject(o, true, -1));
  Trigger("SelectCurrentLayerMask1");
  EXPECT_TRUE(SelectionMask->Active);
  // The layer's place is added to the opaque pixels: columns 10 + 1 to 10 + 3 and row 5 + 2, with
  // the last pixel included in the bounds.
  EXPECT_EQ(SelectionMask->BoundRect(), (TRect{11, 7, 13, 7}));

  const std::string file = root_ + "sel.bmp";
  // Stands in for the file dialog by returning a path under root_, so the exported file is removed
  // along with the folder.
  W->OnChooseSelectionFile = [&file](const std::string& Filter) {
    EXPECT_EQ(Filter, "Selections|*.bmp");
    return file;
  };
  Trigger("Salva1");
  TBitmap saved;
  saved.LoadFromFile(file);
  EXPECT_EQ(saved.Width(), 30);
  // The saved mask has one byte per pixel and the size of the picture, so the column is the byte
  // index: 12 is inside the selected run of 11 to 13, and 14 is just past it.
  EXPECT_EQ(static_cast<const uint8_t*>(saved.ScanLine(7))[12], AlphaConst);
  EXPECT_EQ(static_cast<const uint8_t*>(saved.ScanLine(7))[14], Mask_UncoveredLevel);
}

TEST_F(CommandsTest, DeletingTheGroupsLayersKeepsTheOthers) {
  NewProject(30, 30);
  AddLayer(0, 0, 2, 2);
  AddLayer(0, 0, 3, 3);
  AddLayer(0, 0, 4, 4);
  TZarvo_LayersGroup* g = CurOutput->LayersGroup_Add();
  // Layers 1 and 3 are chosen with one between them, so deletion has to cope with indexes that
  // shift. The widths 2, 3 and 4 show which layer is left.
  g->AddLayer(Layer(1));
  g->AddLayer(Layer(3));
  CurOutput->LayersGroup_SetCurrent(g);
  answer_ = mrNo;
  Trigger("DeleteAllLayerinGroup1");
  EXPECT_EQ(CurProject->numlayers(), 3);
  answer_ = mrYes;
  Trigger("DeleteAllLayerinGroup1");
  ASSERT_EQ(CurProject->numlayers(), 1);
  // The layer that was number 2 is renumbered to 1, and the emptied group is gone as well, so g
  // must not be used from here on.
  EXPECT_EQ(Layer(1)->w(), 3);
  EXPECT_EQ(CurOutput->LayersGroup_Count(), 0);
}

}  // namespace

namespace {

TEST_F(CommandsTest, RenamingGivesAFreeNameAndTheBackgroundKeepsItsOwn) {
  NewProject(20, 20);
  AddLayer(0, 0, 2, 2);
  Layer(1)->SetName("Sky");
  AddLayer(0, 0, 2, 2);
  Layer(2)->SetName("Sea");
  // Queues the reply to the next rename dialog. It also checks that the box opens with the current
  // name, so layer 2 must be called Sea before each use.
  auto answer = [](const QString& Text) {
    OnNextModal([Text](QWidget* w) {
      auto* f = qobject_cast<TFormInputQuery_EditText*>(w);
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->Edit_Text->text(), QStringLiteral("Sea"));
      f->Edit_Text->setText(Text);
      f->ButtonOk->click();
    });
  };
  answer(QStringLiteral("Sky"));
  Trigger("Rename1");
  // Sky is taken by layer 1, so layer 2 gets a name that begins with Sky but is not equal to it.
  EXPECT_NE(Layer(2)->Name(), "Sky");
  EXPECT_EQ(Layer(2)->Name().rfind("Sky", 0), 0u);  // numbered
  Layer(2)->SetName("Sea");
  answer(QStringLiteral("Sea"));  // its own name: nothing changes
  Trigger("Rename1");
  EXPECT_EQ(Layer(2)->Name(), "Sea");
  EXPECT_EQ(CurProject->activelayer(), 2);

  Layer_SetActive(0);
  asked_.clear();
  // No dialog answer is queued, because for the background the command must stop at the message.
  Trigger("Rename1");
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], "Cannot rename the Background");
}

}  // namespace
