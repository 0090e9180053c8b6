// The command table through the main window's own actions: every row enabled and doing what it
// says or disabled with its reason, one-click processing with known values, the quick transforms,
// the dialog launchers and the selection commands.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FSpin.h"
#include "FormMain_CommandTable.h"
#include "FormMain_SelectionMask.h"
#include "FormMain_Zarvo.h"
#include "InputQueries.h"
#include "PaletteGrid.h"
#include "Slider.h"
#include "ToolFillBucket.h"
#include "UITestHelpers.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_Clipboard.h"
#include "editor/core/Zarvo_Editor_LayerBlend.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_ObjectRepository.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "editor/tools/watermark.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "imaging/core/BlendingEngine.h"
#include "imaging/processing/PixoProc.h"

namespace {

using K = TZarvo_CommandKind;

// Everything under test hangs on process-wide state (TempFolder, BlendEngine, DialogLaunchers,
// Display_Zoom, the shells), so the fixture builds that state around a fresh main window and puts
// it back afterwards. A test normally calls NewProject, perhaps AddLayer or SetMask, then runs a
// command with Trigger and compares bytes taken through Pixels before and after. Commands go
// through the window's own QActions, so the wiring is tested along with the operation.
class CommandTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // TMPDIR must name an existing, writable directory. mkdtemp replaces the six X's in place,
    // which is why it is given the string's mutable buffer and not a constant path.
    std::string tmpl = std::string(std::getenv("TMPDIR")) + "/ctab-XXXXXX";
    root_ = std::string(::mkdtemp(tmpl.data())) + "/";
    // TempFolder is redirected before the shells, the mask and the window are set up, so that
    // files whose paths are built from it land in this test's private directory.
    savedTemp_ = TempFolder;
    TempFolder = root_ + "work/";
    std::filesystem::create_directories(TempFolder);
    engine_ = std::make_unique<TBlendingEngine>(255, -2);
    BlendEngine = engine_.get();
    ProjectsShell_Initialization();
    SelectionMask_Initialization();
    ObjectContainer_Initialization();
    // The display's zoom is the process's: each test starts from, and leaves, the program's first one
    // (a new project fits itself to the display, and later tests would inherit that).
    Display_Zoom = 1.0f;
    // The launchers are emptied before the window is built, so the actions that depend on them
    // start out disabled. Tests that want one register it and then call
    // CommandTable_UpdateAvailability.
    savedLaunchers_ = DialogLaunchers();
    DialogLaunchers() = TZarvo_DialogLaunchers{};
    W = std::make_unique<TFormMain_Zarvo>();
    Application_MainFormHandle = W->Handle();
    // Questions from the window are answered OK without a real message box, which would otherwise
    // block the run. Their texts go to asked_ for the tests to check.
    W->OnAsk = [this](const std::string& Msg, TMsgDlgType, TMsgDlgButtons) {
      asked_.push_back(Msg);
      return int32_t(mrOk);
    };
    OnEditor_ShowMessage = [this](const std::string& T) { asked_.push_back(T); };
  }

  void TearDown() override {
    // Saves still running could write into the work folder while it is being removed below, so
    // they are waited for first. The guard covers a test that ended without a current project or
    // output.
    if (CurProject && CurOutput) WaitForBackgroundSaves();
    Env_ProjectFinalized();
    // The window goes while the launchers, the mask, the projects shell and the blending engine
    // still exist. The finalizations then run in the reverse order of SetUp, and the folder is
    // deleted last.
    W.reset();
    DialogLaunchers() = savedLaunchers_;
    ObjectContainer_Finalization();
    SelectionMask_Finalization();
    ProjectsShell_Finalization();
    BlendEngine = nullptr;
    Application_MainFormHandle = 0;
    OnEditor_ShowMessage = nullptr;
    TempFolder = savedTemp_;
    Display_Zoom = 1.0f;
    std::filesystem::remove_all(root_);
  }

  // A project whose background pixel (x, y) is Color(x, y).
  void NewProject(int32_t w, int32_t h, const std::function<TColor(int32_t, int32_t)>& Color) {
    // The shell's events are not connected in this fixture, so the new project is made current by
    // hand, both in the global CurProject and in the window. Tests that let a command create a
    // project must connect the events themselves.
    TZarvo_Project* p = ProjectsShell->Project_Add(true);
    CurProject = p;
    W->CurrentProject = p;
    Env_ProjectInitialized();
    TBitmap* bg = CurOutput->Back_BMP();
    bg->SetPixelFormat(pf24bit);
    bg->SetSize(w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) bg->SetPixelColor(x, y, Color(x, y));
    // The size, the saved starting picture and the work area are all taken after the background
    // has been filled, so they describe the finished picture and not an empty bitmap.
    p->AutoDefine_Size();
    InitialBitmap_Save(*bg, 0);
    Project_InitWorkArea();
  }

  // Every hue across, dark to light down, inside a grey border of 3 pixels.
  static TColor Hues(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (x < 3 || y < 3 || x >= w - 3 || y >= h - 3) return RGB(150, 150, 150);
    // The hue runs from 0 up to just under 6 across the inner columns. With w = 60, column 3 gives
    // 0 (red), column 30 gives 6 * 27 / 54 = 3 (cyan) and the last inner column, 56, gives about
    // 5.89, so the sector s stays within 0 to 5.
    const double hue = 6.0 * (x - 3) / (w - 6), v = 0.3 + 0.4 * (y - 3) / (h - 6);
    const int32_t s = int32_t(hue);
    const double f = hue - s;
    double r = 0, g = 0, b = 0;
    switch (s) {
      case 0: r = 1, g = f; break;
      case 1: r = 1 - f, g = 1; break;
      case 2: g = 1, b = f; break;
      case 3: g = 1 - f, b = 1; break;
      case 4: r = f, b = 1; break;
      default: r = 1, b = 1 - f; break;
    }
    // A little fixed noise, so that the noise removers have something to remove.
    const int32_t n = (x * 7 + y * 13) % 9 - 4;
    // The 0.15 floor keeps some of each channel in the pure hues, and the clamp keeps the noise
    // from wrapping around a byte. At (3, 3) of a 60 x 40 picture v is 0.3 and n is 60 % 9 - 4 =
    // 2, so an absent channel becomes round(11.475) + 2 = 13.
    auto ch = [v, n](double c) { return uint8_t(std::clamp<long>(std::lround(255 * v * (0.15 + 0.85 * c)) + n, 0, 255)); };
    return RGB(ch(r), ch(g), ch(b));
  }

  // The casts wrap modulo 256 on purpose of the byte type: x = 50 gives red 360, stored as 104.
  // The result depends on the coordinates alone, so expected values can be worked out by hand.
  static TColor Pattern(int32_t x, int32_t y) { return RGB(uint8_t(x * 7 + 10), uint8_t(y * 11 + 5), uint8_t((x ^ y) * 9)); }

  // A layer w x h at (x, y): Pattern(i + 50, j) with opacity rising left to right.
  static int32_t AddLayer(int32_t x, int32_t y, int32_t w, int32_t h) {
    TZarvoObject o;
    o.Bmp = std::make_shared<TBitmap>();
    o.Bmp->SetPixelFormat(pf24bit);
    o.Bmp->SetSize(w, h);
    for (int32_t j = 0; j < h; ++j)
      for (int32_t i = 0; i < w; ++i) o.Bmp->SetPixelColor(i, j, Pattern(i + 50, j));
    // From here the layer has four bytes per pixel with the opacity in the last one, which the
    // loop below relies on when it writes at i * 4 + 3.
    Bitmap_AddAlpha(*o.Bmp, AlphaConst, 0, 0);
    // Opacity is 10 per column, so column 0 is fully transparent and column 3 holds 30. Widths up
    // to 26 keep it rising; column 26 would wrap from 260 to 4.
    for (int32_t j = 0; j < h; ++j)
      for (int32_t i = 0; i < w; ++i) static_cast<uint8_t*>(o.Bmp->ScanLine(j))[i * 4 + 3] = uint8_t(i * 10);
    o.Position = TPoint{x, y};
    o.Name = "L";
    const int32_t n = Layer_NewFromObject(o, true, -1);
    // The new layer becomes the active one, so the commands that follow act on it. A test that
    // wants the background again calls Layer_SetActive(0).
    Layer_SetActive(n);
    return n;
  }

  // A missing name is recorded as a failure but does not stop the test; null is returned, so a
  // caller that goes on to use the pointer needs the name to exist.
  QAction* Action(const char* Name) const {
    QAction* a = W->findChild<QAction*>(QString::fromLatin1(Name));
    EXPECT_NE(a, nullptr) << Name;
    return a;
  }
  void Trigger(const char* Name) {
    // Qt ignores trigger() on a disabled action, so a command that is unavailable changes nothing
    // here and raises no error. Tests that depend on the command having run check its enabled
    // state or its result.
    if (QAction* a = Action(Name)) a->trigger();
    WaitForBackgroundSaves();
  }
  // The wait before the undo lets the previous command finish storing its state; the wait after it
  // keeps the next comparison or command from overlapping work the undo may have started.
  void Undo() {
    WaitForBackgroundSaves();
    Project_Undo(CurProject->Undo_Idx);
    WaitForBackgroundSaves();
  }
  // Flattens a picture for whole-picture comparison. Rows are copied one at a time at their used
  // length, so padding at the row ends cannot cause a difference.
  static std::vector<uint8_t> Pixels(const TBitmap& b) {
    std::vector<uint8_t> v;
    const int32_t bpp = b.PixelFormat() == pf32bit ? 4 : b.PixelFormat() == pf8bit ? 1 : 3;
    for (int32_t y = 0; y < b.Height(); ++y) {
      const auto* r = static_cast<const uint8_t*>(b.ScanLine(y));
      v.insert(v.end(), r, r + size_t(b.Width()) * bpp);
    }
    // The size is appended so that a 3 x 4 and a 4 x 3 picture with the same bytes do not compare
    // equal. It is kept modulo 256: a width of 300 is stored as 44.
    v.push_back(uint8_t(b.Width()));
    v.push_back(uint8_t(b.Height()));
    return v;
  }
  static std::vector<uint8_t> Background() { return Pixels(*CurOutput->Back_BMP()); }
  // Returns a bitmap of the caller's own, so a test can keep a layer's state from before a command
  // and compare it with a second call afterwards.
  static std::unique_ptr<TBitmap> LayerPicture(int32_t i) {
    auto b = std::make_unique<TBitmap>();
    Layer_GetBitmap(false, i, *b);
    return b;
  }
  // Level gives the mask byte for a picture pixel: 0 is selected, 255 is not, and values between
  // are partly selected. The mask takes the background's size, so a project must exist first. The
  // window's selection actions are not refreshed here; tests that need them call
  // Env_SetMaskMenuAndButtons.
  static void SetMask(const std::function<uint8_t(int32_t, int32_t)>& Level) {
    const TBitmap& bg = *CurOutput->Back_BMP();
    TBitmap m;
    Bitmap_MakeGray8(m, bg.Width(), bg.Height());
    for (int32_t y = 0; y < m.Height(); ++y)
      for (int32_t x = 0; x < m.Width(); ++x) static_cast<uint8_t*>(m.ScanLine(y))[x] = Level(x, y);
    SelectionMask->SetMaskBMP(&m, true, true);
    SelectionMask->Active = true;
  }
  static uint8_t MaskAt(int32_t x, int32_t y) { return static_cast<const uint8_t*>(SelectionMask->BMP()->ScanLine(y))[x]; }

  std::unique_ptr<TFormMain_Zarvo> W;
  // Collects the texts of the window's questions and of OnEditor_ShowMessage in the order they
  // come. Tests that expect exactly one message check the size as well as the text.
  std::vector<std::string> asked_;
  std::string root_, savedTemp_;
  // Owns the engine that the global BlendEngine points to. TearDown clears that global before the
  // fixture, and the engine with it, is destroyed.
  std::unique_ptr<TBlendingEngine> engine_;
  TZarvo_DialogLaunchers savedLaunchers_;
};

// Answers the next query form with OK (a value query) or accept (the sliders).
void AcceptNextQuery() {
  // Must be armed before the command is triggered, because the trigger does not return while a
  // modal form is open. The plain QDialog case stays last: it matches any dialog, and a query form
  // that reached it would skip its own OK button.
  OnNextModal([](QWidget* w) {
    if (auto* f = qobject_cast<TFormInputQuery_Edit1*>(w))
      f->ButtonOk->click();
    else if (auto* f2 = qobject_cast<TFormInputQuery_Edit2*>(w))
      f2->ButtonOk->click();
    else if (auto* f3 = qobject_cast<TFormInputQuery_Edit3*>(w))
      f3->ButtonOk->click();
    else if (auto* d = qobject_cast<QDialog*>(w))
      d->accept();
  });
}

// Gives the reason text a row should show before any launcher is registered; an empty string means
// the row must be enabled. A row's own Needs takes precedence over its kind. Code 58 is the one
// Transform row that opens the transformations dialog instead of acting at once.
std::string ExpectedNeeds(const TZarvo_CommandRow& Row) {
  if (Row.Needs) return Row.Needs;
  if (Row.Kind == K::Correction) return "the corrections dialog";
  if (Row.Kind == K::Filter) return "the filters dialog";
  if (Row.Kind == K::TransformDialog || (Row.Kind == K::Transform && Row.Code == 58)) return "the transformations dialog";
  return {};
}

TEST_F(CommandTableTest, EveryRowRunsWhatItSaysOrSaysWhatItNeeds) {
  const int32_t w = 60, h = 40;
  NewProject(w, h, [](int32_t x, int32_t y) { return Hues(x, y, 60, 40); });
  W->Display_Update(true, false);
  std::vector<std::pair<char, int32_t>> opened;
  int32_t enabledRuns = 0;
  std::vector<std::string> disabled;

  // First pass without dialogs: the launcher rows say which dialog they need.
  for (const TZarvo_CommandRow& row : CommandTable()) {
    SCOPED_TRACE(row.Name);
    // Tool rows are found by their button's name rather than the row's, and choosing one switches
    // the window to the tool mode in Code. They have no picture result, so the remaining checks
    // are skipped.
    if (row.Kind == K::Tool) {
      auto* b = W->findChild<QAction*>(QString::fromLatin1(row.Button));
      ASSERT_NE(b, nullptr);
      b->trigger();
      EXPECT_EQ(W->CurToolMode(), row.Code);
      continue;
    }
    QAction* a = Action(row.Name);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text().toStdString(), row.Caption);
    const std::string needs = ExpectedNeeds(row);
    if (!needs.empty()) {
      EXPECT_FALSE(a->isEnabled());
      EXPECT_EQ(a->toolTip().toStdString(), "Not available yet: needs " + needs);
      const auto before = Background();
      a->trigger();  // a disabled action never runs
      EXPECT_EQ(Background(), before);
      // Rows that wait for a launcher are left out here, since the second pass enables them. What
      // is collected are the rows with a reason of their own, for the property recorded at the
      // end.
      if (row.Needs) disabled.push_back(row.Name);
      continue;
    }
    ASSERT_TRUE(a->isEnabled());
    if (row.Button) {
      EXPECT_NE(W->findChild<QWidget*>(QString::fromLatin1(row.Button)), nullptr) << "toolbar button";
    }
    if (row.Kind == K::OneClick || row.Kind == K::Transform) {
      // These codes ask for values in a modal form, so the answer has to be prepared before the
      // trigger or the run would stop at the open form.
      if (row.Kind == K::OneClick && (row.Code == 52 || row.Code == 59 || row.Code == 101)) AcceptNextQuery();
      const auto before = Background();
      const int32_t undoBefore = CurProject->Undo_Idx;
      a->trigger();
      WaitForBackgroundSaves();
      // These find this evenly lit, balanced picture needs nothing; the parameters they pass are
      // checked on it in OneClickEngineRowsPassTheirParameters.
      static const std::set<std::string> balanced = {"MenuItem_AutoColorBalance", "MenuItem_ReduceHighlights_Subtle",
                                                     "MenuItem_AutoWhiteBalance1", "MenuItem_AutoDecontrast"};
      if (!balanced.count(row.Name)) {
        EXPECT_NE(Background(), before) << "changed nothing";
      }
      // One undo step is expected even from the rows in the balanced set, whose picture may stay
      // as it was. The undo that follows also hands the next row the same starting picture.
      EXPECT_EQ(CurProject->Undo_Idx, undoBefore + 1);
      Undo();
      EXPECT_EQ(Background(), before) << "one undo takes it back";
      ++enabledRuns;
    } else if (row.Kind == K::SpecialSelection) {
      // The selection is switched off first, so an active mask afterwards can have come from this
      // command and not from the row before it.
      SelectionMask->Active = false;
      // The listed selection codes open a query with a value or sliders and are accepted as they
      // come up, with their default settings.
      if ((row.Code >= 4 && row.Code <= 10) || row.Code == 15 || row.Code == 16 || row.Code == 18) AcceptNextQuery();
      a->trigger();
      EXPECT_TRUE(SelectionMask->Active);
      EXPECT_TRUE(SelectionMask->MaskObj_FileExists());
      ++enabledRuns;
    }
  }
  // A row that turned out disabled passes the loop through its reason text. This lower bound makes
  // the test fail if most of the table stopped being runnable.
  EXPECT_GE(enabledRuns, 20);

  // With the dialogs registered their rows open them at their entries.
  DialogLaunchers().Corrections = [&](TFormMain_Zarvo&, int32_t e) { opened.push_back({'C', e}); };
  DialogLaunchers().Transformations = [&](TFormMain_Zarvo&, int32_t e) { opened.push_back({'T', e}); };
  DialogLaunchers().Filters = [&](TFormMain_Zarvo&, int32_t e) { opened.push_back({'F', e}); };
  // Filling in the launchers does not touch the actions; this call works out again which rows are
  // enabled. Without it the launcher rows would still be in the disabled state of the first pass.
  W->CommandTable_UpdateAvailability();
  for (const TZarvo_CommandRow& row : CommandTable()) {
    // This condition has to name the same rows as ExpectedNeeds does by kind. Here they must all
    // be enabled, so a row of these kinds cannot also carry a Needs text of its own.
    const bool launcher = row.Kind == K::Correction || row.Kind == K::TransformDialog || row.Kind == K::Filter ||
                          (row.Kind == K::Transform && row.Code == 58);
    if (!launcher) continue;
    SCOPED_TRACE(row.Name);
    opened.clear();
    QAction* a = Action(row.Name);
    ASSERT_TRUE(a->isEnabled());
    a->trigger();
    const char k = row.Kind == K::Correction ? 'C' : row.Kind == K::Filter ? 'F' : 'T';
    ASSERT_EQ(opened.size(), 1u);
    // The letter shows which dialog was asked for and the number which entry. The entry equals the
    // row's Code, except that Transform code 58 opens the transformations dialog at entry 13.
    EXPECT_EQ(opened[0], std::make_pair(k, row.Code == 58 && row.Kind == K::Transform ? 13 : row.Code));
  }
  std::string list;
  for (const auto& n : disabled) list += n + " ";
  RecordProperty("DisabledRows", list);
}

TEST_F(CommandTableTest, OneClickKnownValues) {
  NewProject(16, 8, Pattern);
  TBitmap before;
  before.Assign(*CurOutput->Back_BMP());
  // Reads one byte of a 24-bit picture. Channels are stored blue, green, red, so c = 2 is red.
  auto px = [](const TBitmap& b, int32_t x, int32_t y, int32_t c) { return static_cast<const uint8_t*>(b.ScanLine(y))[x * 3 + c]; };
  // The expected curve is v' = 255 * (v / 255) ^ (NewGamma / 2.2), so a larger gamma darkens. A
  // byte of 128 becomes 120 with 2.4 and 154 with 1.6.
  struct GammaCase { const char* Name; double NewGamma; };
  for (const GammaCase& g : {GammaCase{"MenuItem_decreaseby10percent1", 2.4}, GammaCase{"MenuItem_decreaseby20percent1", 2.6},
                             GammaCase{"MenuItem_Increaseby10percent1", 1.8}, GammaCase{"MenuItem_increaseby20percent1", 1.6}}) {
    SCOPED_TRACE(g.Name);
    Trigger(g.Name);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 16; ++x)
        for (int32_t c = 0; c < 3; ++c)
          ASSERT_EQ(px(*CurOutput->Back_BMP(), x, y, c),
                    uint8_t(std::nearbyint(std::pow(px(before, x, y, c) / 255.0, g.NewGamma / 2.2) * 255)));
    Undo();
  }
  Trigger("InvertColors1");
  for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(px(*CurOutput->Back_BMP(), 5, 3, c), 255 - px(before, 5, 3, c));
  Undo();
  Trigger("EasyGrayscale1");
  // At (9, 2) Pattern gives red 73, green 27 and blue (9 ^ 2) * 9 = 99, so the grey is 21.9 + 16.2
  // + 9.9 = 48 in all three channels.
  const int32_t r = px(before, 9, 2, 2), gr = px(before, 9, 2, 1), b = px(before, 9, 2, 0);
  const uint8_t grey = uint8_t(std::nearbyint(0.3 * r + 0.6 * gr + 0.1 * b));
  for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(px(*CurOutput->Back_BMP(), 9, 2, c), grey);
  Undo();

  // Equalize works on the work area only, as the processing component equalizes its crop.
  WorkArea = TRect{4, 2, 12, 7};
  // The right and bottom edges of WorkArea are exclusive, so the area is 8 x 5 pixels. The
  // expected result comes from equalizing a crop of exactly that size, since a histogram over the
  // whole picture would give other values.
  Trigger("Equalize1");
  TBitmap crop;
  crop.Assign(before);
  Bitmap_Crop(crop, 4, 2, 12, 7);
  TPixoProc::CreateFromBitmap(&crop)->HistAutoEqualize();
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      // Inside the area the result is looked up in the crop, shifted by its origin: picture pixel
      // (4, 2) is crop pixel (0, 0). Outside it the old bytes must be untouched.
      const bool inside = x >= 4 && x < 12 && y >= 2 && y < 7;
      for (int32_t c = 0; c < 3; ++c)
        ASSERT_EQ(px(*CurOutput->Back_BMP(), x, y, c), inside ? px(crop, x - 4, y - 2, c) : px(before, x, y, c));
    }
}

// The engine rows pass the parameters their rows give: the menu command's result equals the
// engine call made here on a copy of the picture (the work area is the whole 60 x 40 picture, so
// EditRect is (0, 0, 59, 39) and the flash radius (60 + 40) div 850 is limited to 1).
TEST_F(CommandTableTest, OneClickEngineRowsPassTheirParameters) {
  NewProject(60, 40, [](int32_t x, int32_t y) { return Hues(x, y, 60, 40); });
  const TRect e{0, 0, 59, 39};
  using Op = std::function<void(Tbitmapeditor&, TBitmap&)>;
  // Pairs a menu action with the engine call it should amount to. Note the two rectangle
  // conventions: e ends at the last pixel (59, 39), while the TRect{0, 0, 60, 40} calls pass an
  // end one past it.
  const std::vector<std::pair<const char*, Op>> rows = {
      {"MenuItem_AutoColorBalance", [&](Tbitmapeditor& be, TBitmap& b) { be._AutoColor(&b, e); }},
      {"MenuItem_SmartFlash_Normal", [&](Tbitmapeditor& be, TBitmap& b) { be._SmartFlash(&b, e, 0, 135, 1, false, false, true); }},
      {"MenuItem_ReduceHighlights_Subtle",
       [&](Tbitmapeditor& be, TBitmap& b) { be._SmartReduceHilights(&b, e, 65, 1, false, false, true); }},
      {"MenuItem_Clarify", [&](Tbitmapeditor& be, TBitmap& b) { be._Clarify_auto(&b, TRect{0, 0, 60, 40}, cmSubtle); }},
      {"ClarifyStrong1", [&](Tbitmapeditor& be, TBitmap& b) { be._Clarify_auto(&b, TRect{0, 0, 60, 40}, cmStrong); }},
      {"MenuItem_AutoWhiteBalance1", [&](Tbitmapeditor& be, TBitmap& b) { be._AutoWhiteBalance(&b, e); }},
      {"MenuItem_AutoDynamicRange",
       [&](Tbitmapeditor& be, TBitmap& b) { be._AutoDR(&b, e, 255, 255, 255, 0, true, true, nullptr, -1); }},
      {"MenuItem_AutoDecontrast",
       [&](Tbitmapeditor& be, TBitmap& b) {
         // The automatic amount is an argument, so it is measured on the untouched picture before
         // the overlay starts to change it.
         be._DecontrastOverlay(&b, e, be.GetAutomatic_DecontrastOverlay_Amount(&b, TRect{0, 0, 60, 40}), true);
       }},
      {"AutoEnhance21", [&](Tbitmapeditor& be, TBitmap& b) { be._AutoEnhance_px(&b, e, 2); }},
      {"HDRRelight1", [&](Tbitmapeditor& be, TBitmap& b) { be._AutoEnhance_px(&b, e, 7); }},
      {"AutoEnhancementHDRRelight1", [&](Tbitmapeditor& be, TBitmap& b) { be._AutoEnhance_px(&b, e, 8); }},
      {"NormalNoise1", [&](Tbitmapeditor& be, TBitmap& b) { be._RemoveNoise_AUTO(&b, e, rn_Lum, rna_Normal); }},
      {"VerySubtle1", [&](Tbitmapeditor& be, TBitmap& b) { be._RemoveNoise_AUTO(&b, e, rn_LumChroma, rna_verysubtle); }},
      {"MenuItem_RemoveChromaNoise", [&](Tbitmapeditor& be, TBitmap& b) { be._RemoveNoise_AUTO(&b, e, rn_Chroma, rna_Normal); }},
      {"AutoCompressMidtones1", [&](Tbitmapeditor& be, TBitmap& b) { be._CompressMidtones_Auto(&b, e); }},
      {"AutoDeHaze1", [&](Tbitmapeditor& be, TBitmap& b) { be._DeHaze_Auto(&b, e); }},
  };
  for (const auto& [name, op] : rows) {
    SCOPED_TRACE(name);
    // The expected picture is made before the command runs, from the same starting state, and with
    // a new engine object per row so that nothing carries over from the previous one.
    TBitmap want;
    want.Assign(*CurOutput->Back_BMP());
    Tbitmapeditor be;
    op(be, want);
    Trigger(name);
    EXPECT_EQ(Pixels(*CurOutput->Back_BMP()), Pixels(want));
    Undo();
  }
}

TEST_F(CommandTableTest, AutoSmoothSkinAsksItsThreeValuesAndCancelLeavesThePicture) {
  NewProject(300, 200, [](int32_t x, int32_t y) { return RGB(uint8_t(200 - x / 3), uint8_t(150 - y / 4), uint8_t(120)); });
  const auto before = Background();
  std::vector<std::string> labels;
  double radius = 0, radiusMax = 0, selectivity = 0, strength = 0;
  // The form's values are copied out while it is still open, because the form belongs to the
  // command and cannot be read after Trigger returns. The click on Cancel is what ends the query.
  OnNextModal([&](QWidget* w) {
    auto* f = qobject_cast<TFormInputQuery_Edit3*>(w);
    ASSERT_NE(f, nullptr);
    for (QLabel* l : f->Labels) labels.push_back(l->text().toStdString());
    radius = f->SpinEdits[0]->Value();
    radiusMax = f->SpinEdits[0]->MaxValue();
    selectivity = f->SpinEdits[1]->Value();
    strength = f->SpinEdits[2]->Value();
    f->ButtonCancel->click();
  });
  const int32_t undo = CurProject->Undo_Idx;
  Trigger("MenuItem_AutoSmoothSkin1");
  EXPECT_EQ(labels, (std::vector<std::string>{"Radius", "Selectivity", "Strength"}));
  // The proposed radius follows the picture's size: for this picture of 200 rows it is (200 - 1) /
  // 150, about 1.33.
  EXPECT_DOUBLE_EQ(radius, 199 / 150.0);
  EXPECT_EQ(radiusMax, 50);
  EXPECT_EQ(selectivity, 100);
  EXPECT_EQ(strength, 50);
  EXPECT_EQ(Background(), before) << "cancelled: the picture stays";
  EXPECT_EQ(CurProject->Undo_Idx, undo + 1) << "the undo entry is recorded all the same";
}

TEST_F(CommandTableTest, WatermarkKindExpandsItsPlaceholdersIntoACopyEachTime) {
  NewProject(120, 60, [](int32_t, int32_t) { return RGB(90, 90, 90); });
  // The current file name is set first so that the <<FileName>> placeholder has something to stand
  // for.
  CurProject->SetFileName_Current(root_ + "holiday.jpg");
  EXPECT_FALSE(Action("AddWatermark1")->isEnabled());
  EXPECT_EQ(Action("AddWatermark1")->toolTip().toStdString(),
            "Not available yet: needs the watermark options window (`TFormBatch_Watermark`)");
  TWatermark wm;
  wm.SetWatermarkLines({"<<FileName>>", "(c) me"});
  // The window gets a plain pointer to a local object, so it has to be set back to null before wm
  // goes out of scope, as the last line of the test does.
  W->OneClick_Watermark = &wm;
  const auto before = Background();
  // The menu action is still disabled at this point, so the one-click kind is run directly. On a
  // uniform grey picture any mark that is drawn shows up as a difference.
  W->onetouchprocess_NORMAL(33);
  WaitForBackgroundSaves();
  EXPECT_NE(Background(), before);
  EXPECT_EQ(wm.WatermarkLines(), (std::vector<std::string>{"<<FileName>>", "(c) me"})) << "the template stays";
  // The launcher of the options window enables the command.
  int opened = 0;
  DialogLaunchers().Watermark = [&](TFormMain_Zarvo&) { ++opened; };
  W->CommandTable_UpdateAvailability();
  // With the launcher registered, the action opens the options window once and no longer needs the
  // direct call.
  Trigger("AddWatermark1");
  EXPECT_EQ(opened, 1);
  W->OneClick_Watermark = nullptr;
}

TEST_F(CommandTableTest, OneClickOnAHalfSelectedLayerChangesThatHalfAndBlendsFeatheredEdgesByTheirGrey) {
  NewProject(30, 20, Pattern);
  const int32_t n = AddLayer(5, 4, 10, 6);
  const auto before = LayerPicture(n);
  // Picture columns below 10 selected, column 10 half (grey 128), the rest not.
  SetMask([](int32_t x, int32_t) { return uint8_t(x < 10 ? 0 : x == 10 ? 128 : 255); });
  Trigger("InvertColors1");
  const auto after = LayerPicture(n);
  auto at = [](const TBitmap& b, int32_t x, int32_t y, int32_t c) { return static_cast<const uint8_t*>(b.ScanLine(y))[x * 4 + c]; };
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      // The mask is in picture coordinates and the layer starts at x = 5, so layer columns 0 to 4
      // are selected, column 5 lies on the half-selected picture column 10, and columns 6 to 9 are
      // outside the selection.
      const int32_t px = x + 5;
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t o = at(*before, x, y, c);
        // The edge is a weighted mean in whole numbers, with the mask's grey as the weight of the
        // old value. For o = 100 the inverted value is 155, and (127 * 155 + 128 * 100) / 255
        // gives 127, the fraction being dropped.
        const int32_t want = px < 10 ? 255 - o : px == 10 ? ((255 - 128) * (255 - o) + 128 * o) / 255 : o;
        ASSERT_EQ(at(*after, x, y, c), want) << x << "," << y;
      }
      ASSERT_EQ(at(*after, x, y, 3), at(*before, x, y, 3)) << "alpha kept";
    }
  Undo();
  // A layer picture includes its opacity bytes, so this also shows that the undo brings them back.
  EXPECT_EQ(Pixels(*LayerPicture(n)), Pixels(*before));
}

TEST_F(CommandTableTest, QuickRotationsAndAutoCrop) {
  NewProject(12, 8, Pattern);
  const int32_t n = AddLayer(2, 1, 4, 3);
  const auto layer = LayerPicture(n);
  // Layer: 90 degrees left turns the picture counter-clockwise; the alpha goes with it.
  Trigger("RotateLeft1");
  auto turned = LayerPicture(n);
  ASSERT_EQ(turned->Width(), 3);
  ASSERT_EQ(turned->Height(), 4);
  // Turning left moves the layer's top right pixel (3, 0) to the top left. The colours are
  // compared in their low three bytes and the opacity separately in the next check, where column 3
  // holds 30.
  EXPECT_EQ(turned->PixelColor(0, 0) & 0xFFFFFF, layer->PixelColor(3, 0) & 0xFFFFFF);
  EXPECT_EQ(static_cast<const uint8_t*>(turned->ScanLine(0))[3], static_cast<const uint8_t*>(layer->ScanLine(0))[3 * 4 + 3]);
  Undo();
  Trigger("RotateRight1");
  turned = LayerPicture(n);
  // Turning right brings the bottom left pixel (0, 2) of the 4 x 3 layer to the top left.
  EXPECT_EQ(turned->PixelColor(0, 0) & 0xFFFFFF, layer->PixelColor(0, 2) & 0xFFFFFF);
  Undo();
  // Background half turn.
  Layer_SetActive(0);
  const TColor corner = CurOutput->Back_BMP()->PixelColor(0, 0);
  Trigger("Rotate180UpDown1");
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(11, 7), corner);
  Undo();

  // Auto Crop of the background removes a uniform border and moves the layers by it.
  TBitmap& bg = *CurOutput->Back_BMP();
  // The white border is 2 columns left and right and 1 row top and bottom, so the crop must leave
  // 12 - 4 = 8 by 8 - 2 = 6. The layer at (2, 1) moves by the same amount and ends at (0, 0).
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 12; ++x)
      if (x < 2 || y < 1 || x >= 10 || y >= 7) bg.SetPixelColor(x, y, RGB(255, 255, 255));
  // The border was written straight into the background instead of through a command, so the built
  // output has to be told that its source changed.
  Output_InvalidateBuilt(Reb_All, -1, -1);
  Trigger("Menu_AutoCrop");
  EXPECT_EQ(CurOutput->Back_BMP()->Width(), 8);
  EXPECT_EQ(CurOutput->Back_BMP()->Height(), 6);
  EXPECT_EQ(CurOutput->Img_Layer(n)->x(), 0);
  EXPECT_EQ(CurOutput->Img_Layer(n)->y(), 0);
  Undo();
  // The undo must bring back the size and the layer position together; restoring the picture alone
  // would leave the layer shifted.
  EXPECT_EQ(CurOutput->Back_BMP()->Width(), 12);
  EXPECT_EQ(CurOutput->Img_Layer(n)->x(), 2);
}

TEST_F(CommandTableTest, TheFiveSelectionModesOnOneRow) {
  NewProject(6, 1, Pattern);
  // One row of six pixels per case. Bytes follow the mask: 0 selected, 255 not. An empty Want
  // means that the mask must stay byte for byte as it was.
  struct Case {
    tZarvo_SelectionMode Mode;
    bool Previous;                     // a selection (and its file) exists: pixels 0..2 selected
    std::vector<uint8_t> Shape;        // the drawn grey shape (0 inside)
    std::vector<uint8_t> Want;         // the mask afterwards
  };
  const std::vector<uint8_t> shape = {255, 255, 0, 0, 128, 255};
  // With pixels 0 to 2 selected before, adding takes the darker byte at a pixel and the
  // intersection the lighter one. Subtracting frees pixel 2, which both selections cover, and
  // leaves pixels 0 and 1 selected. On these values smLogAndNot comes to the same result as
  // smSubtract.
  const Case cases[] = {
      {smOnce, true, shape, {255, 255, 0, 0, 128, 255}},
      {smAdd, true, shape, {0, 0, 0, 0, 128, 255}},
      {smAdd, false, shape, {255, 255, 0, 0, 128, 255}},   // adding to nothing is a new selection
      {smSubtract, true, shape, {0, 0, 255, 255, 255, 255}},
      {smSubtract, false, shape, {}},                      // nothing to subtract from: unchanged
      {smLogAnd, true, shape, {255, 255, 0, 255, 255, 255}},
      {smLogAndNot, true, shape, {0, 0, 255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Mode) * 10 + c.Previous);
    // Whether a previous selection exists depends on the mask's file as well as on Active, so both
    // are cleared, along with the bitmap, before a case sets up its own.
    std::filesystem::remove(MaskObj_GetFileName());
    SelectionMask->DefineNewBMP(6, 1);
    SelectionMask->Active = false;
    if (c.Previous) SetMask([](int32_t x, int32_t) { return uint8_t(x < 3 ? 0 : 255); });
    const auto before = Pixels(*SelectionMask->BMP());
    TBitmap s;
    s.SetPixelFormat(pf24bit);
    s.SetSize(6, 1);
    for (int32_t x = 0; x < 6; ++x) s.SetPixelColor(x, 0, RGB(c.Shape[x], c.Shape[x], c.Shape[x]));
    temp_grayscalemasktobmp(c.Mode, s);
    if (c.Want.empty()) {
      EXPECT_EQ(Pixels(*SelectionMask->BMP()), before);
      continue;
    }
    // A difference of 1 is allowed for rounding in the grey values such as 128.
    for (int32_t x = 0; x < 6; ++x) EXPECT_NEAR(MaskAt(x, 0), c.Want[x], 1) << x;
  }
  // The pixel data of the colour and wand selections: marked pixels selected, subtracted, or
  // nothing when there is no selection to subtract from.
  std::filesystem::remove(MaskObj_GetFileName());
  Check_Azzeramask(smSubtract);
  // Here 1 marks a pixel and 0 leaves it alone, the opposite sense of the mask, where 0 is the
  // selected value. Check_Azzeramask is called before the marks are set, for the mode that
  // temp_masktobmp will then apply.
  Mask_PixelData = {1, 0, 1, 0, 0, 0};
  SelectionMask->DefineNewBMP(6, 1);
  temp_masktobmp(smSubtract);
  EXPECT_EQ(MaskAt(0, 0), 255);
  Check_Azzeramask(smOnce);
  Mask_PixelData = {1, 0, 1, 0, 0, 0};
  temp_masktobmp(smOnce);
  EXPECT_EQ(MaskAt(0, 0), 0);
  EXPECT_EQ(MaskAt(1, 0), 255);
  Check_Azzeramask(smAdd);  // keeps the selection
  Mask_PixelData[1] = 1;
  temp_masktobmp(smAdd);
  EXPECT_EQ(MaskAt(1, 0), 0);
  EXPECT_EQ(MaskAt(2, 0), 0);
  Check_Azzeramask(smSubtract);
  // Pixel 1 was marked in the adding step above. Its mark must be gone by now, or the subtraction
  // would deselect it as well and the last check would fail.
  Mask_PixelData[0] = 1;
  temp_masktobmp(smSubtract);
  EXPECT_EQ(MaskAt(0, 0), 255);
  EXPECT_EQ(MaskAt(1, 0), 0);
}

TEST_F(CommandTableTest, SelectionUndoRedoRingAndToolbar) {
  NewProject(20, 10, Pattern);
  // Undo with nothing saved changes nothing and stays disabled.
  EXPECT_FALSE(Action("ToolButton_UndoSelection")->isEnabled());
  SetMask([](int32_t x, int32_t) { return uint8_t(x < 5 ? 0 : 255); });
  const auto first = Pixels(*SelectionMask->BMP());
  // SetMask bypasses the commands, so the selection actions are refreshed by hand; otherwise they
  // would still reflect a project without a selection.
  W->Env_SetMaskMenuAndButtons();
  Trigger("ToolButton_InvertSelection");
  const auto inverted = Pixels(*SelectionMask->BMP());
  EXPECT_NE(inverted, first);
  ASSERT_TRUE(Action("ToolButton_UndoSelection")->isEnabled());
  // The counter ends at 0 after this undo, which disables undo and enables redo. The redo raises
  // it to 1 again, and file 1 then holds the state that a further undo would return to.
  Trigger("ToolButton_UndoSelection");
  EXPECT_EQ(Pixels(*SelectionMask->BMP()), first);
  EXPECT_EQ(MaskUndoCounter, 0);
  EXPECT_FALSE(Action("ToolButton_UndoSelection")->isEnabled());
  ASSERT_TRUE(Action("ToolButton_RedoSelection")->isEnabled());
  Trigger("ToolButton_RedoSelection");
  EXPECT_EQ(Pixels(*SelectionMask->BMP()), inverted);
  EXPECT_EQ(MaskUndoCounter, 1);
  // The slot holds the undone state again.
  TBitmap slot;
  slot.LoadFromFile(UndoMask_GetFileName(1));
  EXPECT_EQ(Pixels(slot), first);

  // A slot of another size (after a crop) is cut or extended to the picture's size.
  TBitmap small;
  // The stored slot is replaced by an 8 x 4 mask that is entirely selected. Undo has to fit it to
  // 20 x 10: (0, 0) comes from the file and is 0, while (19, 9) lies beyond it and must be filled
  // as not selected, 255. This needs the counter left at 1 by the redo above.
  Bitmap_MakeGray8(small, 8, 4);
  for (int32_t y = 0; y < 4; ++y) std::fill_n(static_cast<uint8_t*>(small.ScanLine(y)), 8, uint8_t(0));
  small.SaveToFile(UndoMask_GetFileName(1));
  Trigger("ToolButton_UndoSelection");
  EXPECT_EQ(SelectionMask->BMP()->Width(), 20);
  EXPECT_EQ(SelectionMask->BMP()->Height(), 10);
  EXPECT_EQ(MaskAt(19, 9), 255);
  EXPECT_EQ(MaskAt(0, 0), 0);

  // The off button deactivates and brings the selection back.
  QAction* off = Action("ToolButton_DisableSelection");
  ASSERT_TRUE(off->isEnabled());
  // The same action works as a switch: the first trigger turns the selection off and the second
  // turns it on, so the action must stay enabled in between.
  off->trigger();
  EXPECT_FALSE(SelectionMask->Active);
  off->trigger();
  EXPECT_TRUE(SelectionMask->Active);
}

TEST_F(CommandTableTest, TheModeBoxIgnoresTheWheelWhileClosed) {
  NewProject(10, 10, Pattern);
  auto* box = W->findChild<QComboBox*>(QStringLiteral("ComboBox_SelMode"));
  ASSERT_NE(box, nullptr);
  box->show();
  // One notch downwards, which an ordinary closed QComboBox takes as a step to the next entry.
  // That would change the selection mode while the user merely scrolls past. sendEvent does not
  // take ownership, so the same event can be sent twice.
  QWheelEvent wheel(QPointF(5, 5), box->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(box, &wheel);
  EXPECT_EQ(box->currentIndex(), 0);
  box->showPopup();
  box->setCurrentIndex(2);  // chosen in the open list
  box->hidePopup();
  EXPECT_EQ(box->currentIndex(), 2);
  // The first check could pass simply because the box stood at its first entry; this one repeats
  // it from index 2, after a choice made with the list open.
  QApplication::sendEvent(box, &wheel);
  EXPECT_EQ(box->currentIndex(), 2);
}

TEST_F(CommandTableTest, SelectionMemoryNewProjectFeatherAndThreshold) {
  NewProject(20, 10, Pattern);
  // "Memory to Selection" before any "Selection to Memory" does nothing.
  EXPECT_FALSE(Action("ReadfromMemory1")->isEnabled());
  // The action is disabled and would swallow a trigger, so the handler is called directly to show
  // that it copes with an empty memory by itself.
  W->ReadfromMemory1Click();
  EXPECT_FALSE(SelectionMask->Active);
  SetMask([](int32_t x, int32_t) { return uint8_t(x < 5 ? 0 : 255); });
  W->Env_SetMaskMenuAndButtons();
  const auto stored = Pixels(*SelectionMask->BMP());
  Trigger("SavetoMemory1");
  EXPECT_TRUE(Action("ReadfromMemory1")->isEnabled());
  // The mask is overwritten with an empty selection first, so that equality with the stored bytes
  // can come from reading the memory back.
  SetMask([](int32_t, int32_t) { return uint8_t(255); });
  Trigger("ReadfromMemory1");
  EXPECT_EQ(Pixels(*SelectionMask->BMP()), stored);

  // Feather with the stored radius, clipped to the picture.
  Reg_WriteFloat("Settings_General", "selection_feather", 2.0);
  OnNextModal([](QWidget* w) {
    auto* f = qobject_cast<TFormInputQuery_Edit1*>(w);
    ASSERT_NE(f, nullptr);
    f->ButtonOk->click();
  });
  Trigger("Applicasfumatura1");
  // Column 5 was the first unselected one, at 255. After feathering it must lie strictly between
  // the two ends, while (0, 0), five columns away from the edge and at the picture's corner, stays
  // almost fully selected.
  EXPECT_GT(MaskAt(5, 5), 0);
  EXPECT_LT(MaskAt(5, 5), 255);
  EXPECT_LE(MaskAt(0, 0), 10);

  // The threshold query shows two sliders; cancelling it changes nothing.
  const auto beforeThreshold = Pixels(*SelectionMask->BMP());
  bool twoSliders = false;
  OnNextModal([&](QWidget* w) {
    auto* f = qobject_cast<TFormInputQuery_Slider3*>(w);
    ASSERT_NE(f, nullptr);
    // isHidden tells whether the panel itself was hidden, regardless of whether its parents are on
    // screen. The form has three panels, and this query is to use the first two.
    twoSliders = !f->Panels[0]->isHidden() && !f->Panels[1]->isHidden() && f->Panels[2]->isHidden();
    f->reject();
  });
  Trigger("SelectChannelThreshold1");
  EXPECT_TRUE(twoSliders);
  EXPECT_EQ(Pixels(*SelectionMask->BMP()), beforeThreshold);

}

TEST_F(CommandTableTest, SelectionToNewProjectIsTheMaskInverted) {
  // The program's wiring of the projects shell, so a new project becomes current.
  TFormMain_Zarvo* w = W.get();
  // The command under test creates a project on its own, so the shell's events have to reach the
  // window, which then loads the picture and makes the project current. For that reason the first
  // project is also made through Project_NewFromBMP and not through NewProject.
  ProjectsShell->OnProject_Added = [w](TObject* S, int32_t I) { w->Handle_Project_Added(S, I); };
  ProjectsShell->OnProjectInitialized = [w](TObject* S, int32_t I) { w->Handle_Project_Initialized(S, I); };
  ProjectsShell->OnProjectLoad_FromBMP = [w](TObject* S, int32_t I, TBitmap* B) { w->Handle_Project_Load_FromBMP(S, I, B); };
  ProjectsShell->OnSetCurrentProject = [w](TObject* S, int32_t I) { w->Handle_Project_SetCurrent(S, I); };
  TBitmap first;
  first.SetPixelFormat(pf24bit);
  first.SetSize(20, 10);
  W->Project_NewFromBMP(&first, "first", 120, 120, false, 0, false);
  ASSERT_TRUE(Env_ProjectActive());
  SetMask([](int32_t x, int32_t) { return uint8_t(x < 5 ? 0 : 255); });
  W->Env_SetMaskMenuAndButtons();
  Trigger("EditSelectioninaNewProject1");
  ASSERT_EQ(ProjectsShell->Numproj(), 2);
  // A selected pixel (mask 0) becomes white and an unselected one (mask 255) black, so the current
  // output must be that of the second project.
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(0, 0) & 0xFFFFFF, RGB(255, 255, 255));
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(10, 0) & 0xFFFFFF, RGB(0, 0, 0));
}

// A quick-fix frame of the test: counts what the window asks of it.
class TTestQuickFix : public TZarvo_QuickFixFrameLink {
public:
  // The buttons are constructed with fFrame as parent, so fFrame has to stay declared ahead of
  // them: members are initialized in declaration order. Qt's parent ownership then deletes the
  // widgets, and this object does not.
  explicit TTestQuickFix(QWidget* Parent) : fFrame(new QWidget(Parent)), fApply(new QPushButton(fFrame)), fDone(new QPushButton(fFrame)) {}
  QWidget* Frame() override { return fFrame; }
  QAbstractButton* ApplyButton() override { return fApply; }
  QAbstractButton* DoneButton() override { return fDone; }
  void SetReadingSettings(bool Value) override { Reading = Value; }
  void ResetParams() override { ++Resets; }
  // A fixed preview size lets the test recognize the picture that the window passes to SetPreview,
  // whose width it records.
  void PreviewSize(int32_t& Width, int32_t& Height) override { Width = 40, Height = 40; }
  void SetPreview(const TBitmap& Picture) override { PreviewWidth = Picture.Width(); }
  // Marks a single pixel, at the top left of the rectangle it is given, and notes whether the
  // reading flag was set at that moment. The flag alone would not show this afterwards, as it is
  // cleared again.
  void ApplyToBMP(TBitmap& BMP, const TRect& R) override {
    AppliedWhileReading = Reading;
    BMP.SetPixelColor(R.Left, R.Top, RGB(1, 2, 3));
  }
  QWidget* fFrame;
  QPushButton *fApply, *fDone;
  bool Reading = false, AppliedWhileReading = false;
  int32_t Resets = 0, PreviewWidth = 0;
};

TEST_F(CommandTableTest, QuickFixFrameAppliesWithItsReadingFlagAndDoneHidesIt) {
  NewProject(20, 10, Pattern);
  EXPECT_FALSE(Action("MenuItem_QuickFixWizard")->isEnabled());
  EXPECT_EQ(Action("MenuItem_QuickFixWizard")->toolTip().toStdString(), "Not available yet: needs the quick-fix frame");
  TTestQuickFix* frame = nullptr;
  DialogLaunchers().QuickFixFrame = [&](QWidget* Parent) {
    auto f = std::make_unique<TTestQuickFix>(Parent);
    // The test keeps a plain pointer for looking inside, while the returned unique_ptr hands the
    // ownership to the window. The pointer is therefore good as long as the window keeps the
    // frame.
    frame = f.get();
    return f;
  };
  W->CommandTable_UpdateAvailability();
  Trigger("MenuItem_QuickFixWizard");
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(W->QuickFixWizard_Shown);
  EXPECT_EQ(frame->PreviewWidth, 40);
  // isVisibleTo asks whether the frame would show if the main window did, so the check does not
  // depend on the window being on screen.
  EXPECT_TRUE(frame->fFrame->isVisibleTo(W.get()));
  // Opening the frame may already have reset it, so the count is taken here and Apply is expected
  // to add exactly one more.
  const int32_t resets = frame->Resets;
  frame->fApply->click();
  WaitForBackgroundSaves();
  EXPECT_TRUE(frame->AppliedWhileReading);
  EXPECT_FALSE(frame->Reading);
  EXPECT_EQ(frame->Resets, resets + 1);
  EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(0, 0) & 0xFFFFFF, RGB(1, 2, 3));
  frame->fDone->click();
  EXPECT_FALSE(W->QuickFixWizard_Shown);
  EXPECT_FALSE(frame->fFrame->isVisibleTo(W.get()));
}

TEST_F(CommandTableTest, AutoRotateWorksOnlyOnTheBackgroundAndAFlatPictureStaysStraight) {
  NewProject(40, 30, [](int32_t, int32_t) { return RGB(90, 90, 90); });
  AddLayer(1, 1, 4, 4);
  Trigger("menu_AutoRotate1");
  // AddLayer left its layer active, so the command must answer with the message. The second run,
  // with the background active, has no edges to measure an angle from in a uniform picture.
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], "This operation can be applied only to the Background: select Background first from Layers Window");
  Layer_SetActive(0);
  const auto before = Background();
  Trigger("menu_AutoRotate1");
  EXPECT_EQ(Background(), before);
}

TEST_F(CommandTableTest, ZoomInThenOutAtTheSamePointReturnsToTheFactor) {
  NewProject(200, 100, Pattern);
  W->Mouse_DownPoint = TPoint{50, 40};
  // The starting factor is read and not assumed, because a new project fits itself to the display.
  // Doubling and then halving must return to it.
  const float z = Display_Zoom;
  Trigger("ZoomIn1");
  EXPECT_FLOAT_EQ(Display_Zoom, z * 2);
  Trigger("ZoomOut1");
  EXPECT_FLOAT_EQ(Display_Zoom, z);
}

}  // namespace

namespace {

TEST(ToolFillBucket, FillsTheRegionWithinTheLimitSoftensItsBorderAndIgnoresAStartOutside) {
  // 8 x 5 white with a black column at x = 4.
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(8, 5);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 8; ++x) b.SetPixelColor(x, y, x == 4 ? RGB(0, 0, 0) : RGB(255, 255, 255));
  // PaintColor is shared by the whole process and this test runs without the fixture, so it saves
  // the colour itself and puts it back at the end.
  const TColor saved = PaintColor;
  PaintColor = RGB(0, 0, 255);
  TZarvo_ColorSelectParams p;
  // A start outside the limit does nothing.
  EXPECT_FALSE(Tool_FillBucketOn(b, TPoint{6, 2}, TRect{0, 0, 3, 4}, p, false, emColor, false));
  EXPECT_EQ(b.PixelColor(6, 2) & 0xFFFFFF, RGB(255, 255, 255));
  // The fill starts at (1, 1) and must stop at the black column: column 3 is filled, column 4
  // keeps its black and the white at column 5 is out of reach.
  ASSERT_TRUE(Tool_FillBucketOn(b, TPoint{1, 1}, TRect{0, 0, 7, 4}, p, false, emColor, false));
  for (int32_t y = 0; y < 5; ++y) {
    EXPECT_EQ(b.PixelColor(3, y) & 0xFFFFFF, RGB(0, 0, 255));
    EXPECT_EQ(b.PixelColor(4, y) & 0xFFFFFF, RGB(0, 0, 0));
    EXPECT_EQ(b.PixelColor(5, y) & 0xFFFFFF, RGB(255, 255, 255));
  }
  // The border pass: a region pixel inside the limit next to the wall takes its 4 neighbours' mean.
  TBitmap c;
  c.SetPixelFormat(pf24bit);
  c.SetSize(8, 5);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 8; ++x) c.SetPixelColor(x, y, x == 4 ? RGB(0, 0, 0) : RGB(255, 255, 255));
  // The same fill on a fresh picture, with the last argument now true, which turns on the border
  // pass.
  ASSERT_TRUE(Tool_FillBucketOn(c, TPoint{1, 1}, TRect{0, 0, 7, 4}, p, false, emColor, true));
  // (3, 2): up and down blue (0, 0, 255), left blue, right black: blue channel 3 x 255 / 4.
  const TColor v = c.PixelColor(3, 2);
  // Blue sits in bits 16 to 23 of a TColor and red in the lowest byte. The mean is 765 / 4 =
  // 191.25, rounded to 191.
  EXPECT_EQ((v >> 16) & 0xFF, uint32_t(std::nearbyint(3 * 255 / 4.0)));
  EXPECT_EQ(v & 0xFF, 0u);
  EXPECT_EQ(c.PixelColor(1, 2) & 0xFFFFFF, RGB(0, 0, 255));  // inside the region: unchanged
  PaintColor = saved;
}

}  // namespace

// "Light Studio.." and Layer > ALPHA CHANNEL reach their dialogs through the registered launchers;
// without one the light studio says what it waits for.
TEST_F(CommandTableTest, LightStudioAndAlphaChannelEntries) {
  NewProject(16, 8, [](int32_t x, int32_t y) { return RGB(uint8_t(x * 9), uint8_t(y * 20), 40); });
  QAction* studio = W->findChild<QAction*>(QStringLiteral("MenuStudioLuci1"));
  ASSERT_NE(studio, nullptr);
  EXPECT_EQ(studio->text(), "Light Studio..");
  EXPECT_EQ(studio->shortcut(), QKeySequence(QStringLiteral("Ctrl+F9")));
  QMenu* filters = W->findChild<QMenu*>(QStringLiteral("MenuFiltriEffetti1"));
  ASSERT_NE(filters, nullptr);
  EXPECT_TRUE(filters->actions().contains(studio));
  EXPECT_FALSE(studio->isEnabled());
  EXPECT_EQ(studio->toolTip(), "Not available yet: needs the light studio dialog");
  std::vector<std::pair<char, int32_t>> opened;
  DialogLaunchers().LightStudio = [&](TFormMain_Zarvo&, int32_t e) { opened.push_back({'L', e}); };
  DialogLaunchers().AlphaChannel = [&](TFormMain_Zarvo&, int32_t e) { opened.push_back({'A', e}); };
  W->CommandTable_UpdateAvailability();
  EXPECT_TRUE(studio->isEnabled());
  studio->trigger();
  ASSERT_EQ(opened.size(), 1u);
  // The menu entry opens the light studio with -1 as its entry number, which the launcher receives
  // unchanged.
  EXPECT_EQ(opened[0], std::make_pair('L', -1));
  // The background: the message, no dialog.
  opened.clear();
  // Both records are emptied, so the single message expected below has to come from this trigger.
  asked_.clear();
  Action("menuitem_AlphaChannel_Fill")->trigger();
  EXPECT_TRUE(opened.empty());
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], "The Background does not have alpha channel");
  AddLayer(2, 2, 5, 4);
  const char* items[] = {"menuitem_AlphaChannel_NoOption", "menuitem_AlphaChannel_Invert", "menuitem_AlphaChannel_Fill",
                         "menuitem_AlphaChannel_Gradient", "menuitem_AlphaChannel_Feather",
                         "menuitem_AlphaChannel_ShapeGeom", "menuitem_AlphaChannel_ShapeFromFile"};
  for (int32_t i = 0; i < 7; ++i) {
    opened.clear();
    Action(items[i])->trigger();
    ASSERT_EQ(opened.size(), 1u) << items[i];
    // The first item passes the special entry -12345; the others count from 0, so "Invert" at i =
    // 1 passes 0 and the last item, at i = 6, passes 5.
    EXPECT_EQ(opened[0], std::make_pair('A', i == 0 ? -12345 : i - 1));
  }
}

// The picked-colour commands run kinds no menu row carries: the picked colour becomes the white or
// black point, as the engine makes it on a copy.
TEST_F(CommandTableTest, PickedColourWhiteAndBlackPoints) {
  NewProject(60, 40, [](int32_t x, int32_t y) { return Hues(x, y, 60, 40); });
  const TRect e{0, 0, 59, 39};
  const TColor picked = RGB(180, 150, 120);
  struct TCase {
    void (TFormMain_Zarvo::*Click)();
    TColor Black, White;
  };
  // Each command sets one end of the range and leaves the other at its extreme: the white point
  // case pairs black 0 with the picked colour, the black point case pairs the picked colour with
  // white 0xFFFFFF.
  for (const TCase& c : {TCase{&TFormMain_Zarvo::SetasWhitePoint1Click, 0, picked},
                         TCase{&TFormMain_Zarvo::SetasBlackPoint1Click, picked, 0xFFFFFF}}) {
    TBitmap want;
    want.Assign(*CurOutput->Back_BMP());
    Tbitmapeditor()._SetBlackWhitePoints(&want, e, c.Black, c.White);
    // The handlers take the colour from Mouse_PixelColor and not from a parameter, so it has to be
    // set before the call. They are called directly, without a QAction.
    W->Mouse_PixelColor = picked;
    (W.get()->*c.Click)();
    EXPECT_EQ(Pixels(*CurOutput->Back_BMP()), Pixels(want));
    // The second case builds its expected picture from the current background, so the first change
    // is taken back before it starts.
    Undo();
  }
}
