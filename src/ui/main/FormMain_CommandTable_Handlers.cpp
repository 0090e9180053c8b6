// The main window's side of the command table: the Process and Filters menus and the correction
// toolbar built from it, the dialog launchers, one-click processing of the active layer or the
// background, the quick transforms, and the small handlers around them (menu preparation, the
// right-click zoom, automatic straightening, the quick-fix frame, the colour blend mode).
#include <QAbstractButton>
#include <QAction>
#include <QDockWidget>
#include <QApplication>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "FormLayers.h"
#include "FormMain_CommandTable.h"
#include "FormMain_Display.h"
#include "FormMain_Zarvo.h"
#include "InputQueries.h"
#include "LongWork.h"
#include "Slider.h"
#include "editor/core/Zarvo_Editor_ColorSelect.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_LayerGeometry.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "editor/core/Zarvo_Editor_WorkArea.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "editor/tools/watermark.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "effects/pixlib.h"
#include "imaging/processing/PixoProc.h"
#include "platform/Messages.h"

namespace {

// Gives 0 when no project is open as well as when the project reports 0. The callers below test
// for > 0 and treat everything else as the background, so they check Env_ProjectActive first where
// they go on to use the project.
int32_t ActiveImgLayer() { return CurProject ? CurProject->activelayer() : 0; }

// Shows the wait cursor for as long as the object lives. Qt keeps override cursors on a stack, so
// each set needs its own restore; the destructor makes sure of that on early returns and
// exceptions too.
struct THourglass {
  THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~THourglass() { QApplication::restoreOverrideCursor(); }
};

// Only three kinds of row depend on a dialog being registered. For those it returns the words for
// the tooltip while the launcher is empty and an empty string afterwards; the other kinds fall to
// the default and wait for nothing here.
std::string DialogNeeds(TZarvo_CommandKind Kind) {
  const TZarvo_DialogLaunchers& l = DialogLaunchers();
  switch (Kind) {
    case TZarvo_CommandKind::Correction: return l.Corrections ? std::string() : "the corrections dialog";
    case TZarvo_CommandKind::TransformDialog: return l.Transformations ? std::string() : "the transformations dialog";
    case TZarvo_CommandKind::Filter: return l.Filters ? std::string() : "the filters dialog";
    default: return {};
  }
}

// What a row still waits for: its engine routine, else the dialog it opens; empty when it runs.
std::string RowNeeds(const TZarvo_CommandRow& Row) {
  // A row's own Needs comes before its dialog, so a row that lacks both names the routine first.
  // Once Needs is cleared, the same row may still be held back by the dialog test below.
  if (Row.Needs) return Row.Needs;
  // "Lens Distortion.." is a transform row that only opens the transformations dialog.
  if (Row.Kind == TZarvo_CommandKind::Transform && Row.Code == 58)
    return DialogNeeds(TZarvo_CommandKind::TransformDialog);
  return DialogNeeds(Row.Kind);
}

// The hue-matched colour balance of the natural-tone corrections.
struct THueTone {
  // Filled by position, so the order of the fields matters: blue, green and red come in that
  // order, then gray, then hue, saturation and selectivity. One-click 35 passes {0, 11, 0, 0, 300,
  // 1.0, 0.24f}, which is green +11 for hue 300 at saturation 1.0 with selectivity 0.24.
  int32_t Blue, Green, Red, Gray;
  double Hue, Sat;
  float Selectivity;
};

// Shifts the colour balance of a full copy inside the rectangle, then merges that copy with BMP by
// hue match. The balance step knows nothing of the hue; Hue, Sat and Selectivity take effect in
// the merge. EditRect is inclusive, like the other rectangles given to Tbitmapeditor here.
void HueMatchedBalance(TBitmap& BMP, const TRect& EditRect, const THueTone& T) {
  TBitmap copy;
  // The balance must work on a copy, because the merge needs the unchanged pixels of BMP beside
  // the shifted ones.
  copy.Assign(BMP);
  Tbitmapeditor be;
  be._RGBColorBalance(&copy, EditRect, TbeBGRGrayintarray{T.Blue, T.Green, T.Red, T.Gray}, bmAll);
  Tmypix pix;
  pix.mergebyhuematch(0, copy, BMP, EditRect, 0, 0, 0, T.Selectivity, T.Hue, T.Sat, false);
}

}  // namespace

// ------------------------------------------------------------------ building the menus

QAction* TFormMain_Zarvo::CommandTable_Action(const std::string& Name) const {
  // The map also holds actions that are not table rows, such as the wizard and the watermark. A
  // name without an action gives nullptr; Tool rows are such a case, as no action is made for them
  // here.
  const auto it = fTableActions.find(Name);
  return it == fTableActions.end() ? nullptr : it->second;
}

// Builds the three menus, then one action per table row, then the commands that have no row.
// CommandTable_UpdateAvailability comes at the end because it looks the actions up in
// fTableActions, which has to be filled by then.
void TFormMain_Zarvo::CreateActions_CommandTable() {
  QMenu* process = MainMenu(QStringLiteral("&Process"));
  process->setObjectName(QStringLiteral("Regolazione1"));
  process->menuAction()->setObjectName(QStringLiteral("Regolazione1"));
  connect(process, &QMenu::aboutToShow, this, [this] { Regolazione1Click(); });
  QMenu* filters = MainMenu(QStringLiteral("&Filters"));
  filters->setObjectName(QStringLiteral("MenuFiltriEffetti1"));
  filters->menuAction()->setObjectName(QStringLiteral("MenuFiltriEffetti1"));
  connect(filters, &QMenu::aboutToShow, this, [this] { MenuFiltriEffetti1Click(); });
  QMenu* selection = MainMenu(QStringLiteral("&Selection"));
  // The three top menus are entered beforehand, so that paths starting with them reuse these
  // objects, with their names and signal connections, and do not ask for a new menu.
  std::map<QString, QMenu*> menus = {{QStringLiteral("Process"), process},
                                     {QStringLiteral("Filters"), filters},
                                     {QStringLiteral("Selection"), selection}};
  // The menu of a path, its submenus made on first use.
  std::function<QMenu*(const QString&)> menuAt = [&](const QString& Path) -> QMenu* {
    auto found = menus.find(Path);
    if (found != menus.end()) return found->second;
    // Cuts off the last level and lets the parent path be resolved first. For
    // "Process|Exposure|Gamma" the cut is at 16: the call for "Process|Exposure" finds or makes
    // the parent, and mid(17) gives the caption "Gamma". The recursion ends at a known path or at
    // one without '|', which is a menu of the menu bar.
    const qsizetype cut = Path.lastIndexOf(QLatin1Char('|'));
    QMenu* parent = cut < 0 ? MainMenu(QLatin1Char('&') + Path) : menuAt(Path.left(cut));
    QMenu* m = cut < 0 ? parent : parent->addMenu(Path.mid(cut + 1));
    menus[Path] = m;
    return m;
  };
  for (const TZarvo_CommandRow& row : CommandTable()) {
    // Leaving these rows out here means that they get no entry in fTableActions, which is why
    // CommandTable_UpdateAvailability looks for their buttons by name.
    if (row.Kind == TZarvo_CommandKind::Tool) continue;  // the tool bar's buttons run these
    auto* a = new QAction(QString::fromUtf8(row.Caption), this);
    a->setObjectName(QString::fromLatin1(row.Name));
    if (*row.Shortcut) a->setShortcut(QKeySequence(QString::fromLatin1(row.Shortcut)));
    // The row is an element of the constant table, so its address stays good after the loop and
    // the action may keep it.
    const TZarvo_CommandRow* r = &row;
    connect(a, &QAction::triggered, this, [this, r] {
      TZarvo_UndoStep step;  // whatever the command records is one undo step
      try {
        // EAbort has its own handler before the general one, so a command that was broken off ends
        // without a message, while other standard exceptions are shown. They must be caught in
        // here, because Qt does not support exceptions leaving a slot.
        CommandTable_Run(*r);
      } catch (const EAbort&) {
      } catch (const std::exception& E) {
        Ask(E.what(), mtError, MsgDlgButtons({mbOK}));
      }
    });
    menuAt(QString::fromUtf8(row.Menu))->addAction(a);
    fTableActions[row.Name] = a;
  }
  // The "Process" menu's other commands.
  QMenu* transform = menuAt(QStringLiteral("Process|Transform"));
  // This command and those that follow have no row, so they enter themselves in fTableActions.
  // Auto Rotate and the watermark open their own undo step, since they do not pass through the
  // handler made for the rows.
  auto* autoRotate = new QAction(QStringLiteral("Auto Rotate (matching straight lines)"), this);
  autoRotate->setObjectName(QStringLiteral("menu_AutoRotate1"));
  connect(autoRotate, &QAction::triggered, this, [this] {
    TZarvo_UndoStep step;
    menu_AutoRotate1Click();
  });
  transform->addAction(autoRotate);
  fTableActions["menu_AutoRotate1"] = autoRotate;
  auto* wizard = new QAction(QStringLiteral("Quick Fix Wizard.."), this);
  wizard->setObjectName(QStringLiteral("MenuItem_QuickFixWizard"));
  wizard->setCheckable(true);
  // Qt flips the check mark itself before it sends triggered. Env_SetQuickFixWizard then switches
  // its own flag and sets the mark to match, and as setChecked does not send triggered, this does
  // not loop.
  connect(wizard, &QAction::triggered, this, [this] { Env_SetQuickFixWizard(true); });
  menuAt(QStringLiteral("Process|One-Click Fix"))->addAction(wizard);
  fTableActions["MenuItem_QuickFixWizard"] = wizard;
  // The light studio opens on the last light setup.
  auto* studio = new QAction(QStringLiteral("Light Studio.."), this);
  studio->setObjectName(QStringLiteral("MenuStudioLuci1"));
  studio->setShortcut(QKeySequence(QStringLiteral("Ctrl+F9")));
  connect(studio, &QAction::triggered, this, [this] {
    if (DialogLaunchers().LightStudio && Env_ProjectActive()) DialogLaunchers().LightStudio(*this, -1);
  });
  filters->addAction(studio);
  fTableActions["MenuStudioLuci1"] = studio;
  auto* watermark = new QAction(QStringLiteral("Add Watermark"), this);
  watermark->setObjectName(QStringLiteral("AddWatermark1"));
  connect(watermark, &QAction::triggered, this, [this] {
    TZarvo_UndoStep step;
    AddWatermark1Click();
  });
  process->addAction(watermark);
  fTableActions["AddWatermark1"] = watermark;

  // The display's right-click menu: zoom about the clicked point.
  QMenu* popup = findChild<QMenu*>(QStringLiteral("PopupMenu_RightClick"));
  // An existing popup menu of this name is reused and extended, so the window does not end up with
  // two of them.
  if (!popup) {
    popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("PopupMenu_RightClick"));
  }
  QAction* zin = popup->addAction(QStringLiteral("Zoom In"));
  zin->setObjectName(QStringLiteral("ZoomIn1"));
  connect(zin, &QAction::triggered, this, [this] { ZoomIn1Click(); });
  QAction* zout = popup->addAction(QStringLiteral("Zoom Out"));
  zout->setObjectName(QStringLiteral("ZoomOut1"));
  connect(zout, &QAction::triggered, this, [this] { ZoomOut1Click(); });

  CreateActions_Selection();
  CommandTable_UpdateAvailability();
}

// Brings each action into line with what is registered now. It is written to be called repeatedly:
// states and tooltips are computed afresh, and toolbar buttons are added only if they are not
// there yet. Table rows come first, then the commands without a row.
void TFormMain_Zarvo::CommandTable_UpdateAvailability() {
  for (const TZarvo_CommandRow& row : CommandTable()) {
    const std::string needs = RowNeeds(row);
    QAction* a = CommandTable_Action(row.Name);
    if (row.Kind == TZarvo_CommandKind::Tool) {
      // The button of a Tool row is looked up by the row's Button name. It is only ever disabled
      // here and not enabled again, which is enough because a Tool row depends on its constant
      // Needs and on no launcher.
      QAction* b = findChild<QAction*>(QString::fromLatin1(row.Button));
      if (b && !needs.empty()) {
        b->setEnabled(false);
        b->setToolTip(QString::fromStdString(CommandTable_NotAvailableText(needs)));
      }
      continue;
    }
    if (!a) continue;
    // A row's toolbar button joins the correction toolbar once the row can run; the menu item
    // says meanwhile what it waits for.
    if (row.Button && needs.empty()) {
      // The one-click buttons have a tool bar of their own beside the correction tool bar.
      QToolBar* bar = findChild<QToolBar*>(QStringLiteral("ToolBar_OneClick"));
      // The bar is made by the first row that has a button and can run, and later rows and later
      // calls find it by its object name.
      if (!bar) {
        bar = new QToolBar(QStringLiteral("One-Click"), this);
        bar->setObjectName(QStringLiteral("ToolBar_OneClick"));
        addToolBar(Qt::TopToolBarArea, bar);
      }
      // Without this test a repeated call would add the action to the bar again. The same action
      // serves the menu and the bar, so its enabled state, tooltip and shortcut apply to both.
      if (!bar->actions().contains(a)) {
        bar->addAction(a);
        if (QWidget* w = bar->widgetForAction(a)) w->setObjectName(QString::fromLatin1(row.Button));
      }
    }
    a->setEnabled(needs.empty());
    a->setToolTip(needs.empty() ? a->text() : QString::fromStdString(CommandTable_NotAvailableText(needs)));
  }
  if (QAction* w = CommandTable_Action("AddWatermark1")) {
    const bool on = static_cast<bool>(DialogLaunchers().Watermark);
    w->setEnabled(on);
    w->setToolTip(on ? w->text()
                     : QString::fromStdString(CommandTable_NotAvailableText("the watermark options window (`TFormBatch_Watermark`)")));
  }
  if (QAction* w = CommandTable_Action("MenuItem_QuickFixWizard")) {
    // Its toolbar button joins the one-click buttons once the frame can be made.
    QToolBar* bar = findChild<QToolBar*>(QStringLiteral("ToolBar_OneClick"));
    // This must come after the loop over the rows, which makes the bar. "Auto Contrast" has a
    // button and waits for nothing, so its row brings the bar into being even when no dialog is
    // registered.
    if (DialogLaunchers().QuickFixFrame && bar && !bar->actions().contains(w)) {
      bar->addAction(w);
      if (QWidget* b = bar->widgetForAction(w)) b->setObjectName(QStringLiteral("ToolButton_QuickfixWiz"));
    }
    w->setEnabled(static_cast<bool>(DialogLaunchers().QuickFixFrame));
    w->setToolTip(DialogLaunchers().QuickFixFrame
                      ? w->text()
                      : QString::fromStdString(CommandTable_NotAvailableText("the quick-fix frame")));
  }
  if (QAction* s = CommandTable_Action("MenuStudioLuci1")) {
    s->setEnabled(static_cast<bool>(DialogLaunchers().LightStudio));
    s->setToolTip(DialogLaunchers().LightStudio
                      ? s->text()
                      : QString::fromStdString(CommandTable_NotAvailableText("the light studio dialog")));
  }
  // This action is not made by CreateActions_CommandTable, so it is handled only if it has been
  // entered in fTableActions under this name; otherwise the block is skipped.
  if (QAction* w = CommandTable_Action("MenuItem_File_WebAlbum")) {
    w->setEnabled(static_cast<bool>(DialogLaunchers().WebGallery));
    w->setToolTip(DialogLaunchers().WebGallery
                      ? w->text()
                      : QString::fromStdString(CommandTable_NotAvailableText("the web album builder")));
  }
}

void TFormMain_Zarvo::MenuItem_File_WebAlbumClick() {
  if (DialogLaunchers().WebGallery) DialogLaunchers().WebGallery(*this);
}

// Turns a row into the call that belongs to its Kind. It asks RowNeeds again and does not rely on
// the action's state, so a launcher that changed since the last CommandTable_UpdateAvailability is
// taken into account.
void TFormMain_Zarvo::CommandTable_Run(const TZarvo_CommandRow& Row) {
  // A disabled row never runs, also not through a shortcut that reached it.
  if (!RowNeeds(Row).empty()) return;
  switch (Row.Kind) {
    case TZarvo_CommandKind::Correction: OpenRegulationDialog(Row.Code); break;
    case TZarvo_CommandKind::OneClick: onetouchprocess_NORMAL(Row.Code); break;
    case TZarvo_CommandKind::Transform: onetouchprocess_TRANSFORM(Row.Code); break;
    case TZarvo_CommandKind::TransformDialog: OpenTransformationdialog(Row.Code); break;
    case TZarvo_CommandKind::Filter: openfilterbrowser(Row.Code); break;
    case TZarvo_CommandKind::SpecialSelection: Specialselection(Row.Code); break;
    case TZarvo_CommandKind::Tool: LoadTool(static_cast<tzarvo_toolmode>(Row.Code)); break;
  }
}

// ------------------------------------------------------------------ dialog launchers

void TFormMain_Zarvo::OpenRegulationDialog(int32_t Entry) {
  if (DialogLaunchers().Corrections) DialogLaunchers().Corrections(*this, Entry);
}

void TFormMain_Zarvo::OpenTransformationdialog(int32_t Entry) {
  if (DialogLaunchers().Transformations) DialogLaunchers().Transformations(*this, Entry);
}

void TFormMain_Zarvo::openfilterbrowser(int32_t Filter) {
  // The test comes before the palette is touched, so that the work colour is not added when no
  // filter dialog can open.
  if (!DialogLaunchers().Filters) return;
  Env_AddColorToPalette(PaintColor);
  DialogLaunchers().Filters(*this, Filter);
}

// Locks the main window and the layers window while a preview dialog is in use. The calls are not
// counted: one call of Env_EnableForms_ForPrevieDlgs unlocks both, however often this ran, so the
// two should be called as a pair.
void TFormMain_Zarvo::Env_DisableForms_ForPrevieDlgs() {
  setEnabled(false);
  if (FormLayers) FormLayers->setEnabled(false);
}

void TFormMain_Zarvo::Env_EnableForms_ForPrevieDlgs() {
  setEnabled(true);
  if (FormLayers) FormLayers->setEnabled(true);
}

// An index below 0, such as the -1 that a list gives for no selection, becomes 0, the first mode.
// There is no upper limit here.
void TFormMain_Zarvo::SetColorBlendMode(int32_t idx) { ColorBlendMode = std::max(0, idx); }

// ------------------------------------------------------------------ one-click processing

TRect TFormMain_Zarvo::OneClick_Rect(const TBitmap& BMP, int32_t layerId, bool Inclusive) const {
  // SelectionRect has to be recalculated before it is read below, so it belongs to the present
  // selection and not to an earlier one.
  Selection_CalcRect(true, SelectionMask && SelectionMask->Active);
  int32_t lx = 0, ly = 0;
  if (layerId > 0) {
    const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(layerId);
    lx = l->x();
    ly = l->y();
  }
  // Moves the rectangle from project to layer coordinates and clips it to the picture. With a
  // layer at x 40 and 200 wide, a selection from 100 to 300 gives x1 = 60 and x2 = min(200, 260) =
  // 200; the inclusive form ends at 199. Without an overlap the right side comes out at or below
  // the left, and the caller has to test for that.
  const int32_t x1 = std::max(0, SelectionRect.Left - lx), y1 = std::max(0, SelectionRect.Top - ly);
  const int32_t x2 = std::min(BMP.Width(), SelectionRect.Right1 - lx), y2 = std::min(BMP.Height(), SelectionRect.Bottom1 - ly);
  return Inclusive ? TRect{x1, y1, x2 - 1, y2 - 1} : TRect{x1, y1, x2, y2};
}

// Runs a one-click command on the active image layer, or on the background if none is active. The
// undo state is saved before any pixel changes. A layer is taken out, processed and put back,
// while the background is changed in place.
void TFormMain_Zarvo::onetouchprocess_NORMAL(int32_t kind) {
  if (!Env_ProjectActive()) return;
  CheckLayer_FreeFromOperations();
  const int32_t active = ActiveImgLayer();
  Undo_Save(active, false, false, -1);
  // Refreshes the display on every way out, also when the processing throws. The hourglass is
  // declared after it and is therefore destroyed first, so the cursor is back to normal before the
  // display is updated.
  struct TRestore {
    TFormMain_Zarvo* W;
    ~TRestore() { W->Display_Update(true, false); }
  } restore{this};
  THourglass hourglass;
  if (active > 0) {
    TBitmap pic, alpha;
    Layer_GetBitmap(false, active, pic);
    Tmypix pix;
    // Splits the layer into 24-bit colour and a separate alpha picture. The routines then see
    // colour only, and the layer's transparency is kept aside until Bitmap_SetAlphaFromMask joins
    // the two again.
    pix.convert32to24_8_bit(pic, alpha);
    onetouchprocess_NORMAL_OnBmp(pic, true, active, kind);
    Bitmap_SetAlphaFromMask(pic, alpha, AlphaConst);
    Layer_SetBitmap(active, pic, true);
    // Names just the one changed layer for rebuilding. The background branch asks for Reb_All.
    Output_InvalidateBuilt(Reb_SpecImgLayers, active, active);
  } else {
    onetouchprocess_NORMAL_OnBmp(*CurOutput->Back_BMP(), false, 0, kind);
    Output_InvalidateBuilt(Reb_All, -1, -1);
  }
}

// Processes the colours of BMP inside the selection's rectangle. Each case of the switch either
// stores its computation in work, which runs after the switch, or does its job on the spot. With
// an active mask the result is then mixed with the saved original. A cancelled query returns at
// once, before any pixel has changed.
void TFormMain_Zarvo::onetouchprocess_NORMAL_OnBmp(TBitmap& BMP, bool isLayer, int32_t layerId, int32_t kind) {
  const bool masked = SelectionMask && SelectionMask->Active && SelectionMask->BMP();
  TBitmap original;
  // The copy must be taken before the processing, since the routines overwrite BMP; the mixing at
  // the end reads the old colours from it. Without a mask the copy is spared.
  if (masked) original.Assign(BMP);
  // The rectangle is kept in two forms. The Tmypix routines take the exclusive corners x1 to y2,
  // most Tbitmapeditor routines the inclusive EditRect. Mixing them up would lose or add one row
  // and one column.
  const TRect ex = OneClick_Rect(BMP, isLayer ? layerId : 0, false);
  const TRect EditRect{ex.Left, ex.Top, ex.Right - 1, ex.Bottom - 1};
  if (ex.Right <= ex.Left || ex.Bottom <= ex.Top) return;
  const int32_t x1 = ex.Left, y1 = ex.Top, x2 = ex.Right, y2 = ex.Bottom;
  // The flash and highlight radius grows with the picture: one step per 850 pixels of W + H.
  const int32_t r = std::clamp((BMP.Width() + BMP.Height()) / 850, 1, 7);
  // The smaller side of the rectangle less one, for the queries' starting values.
  const int32_t m = std::min(EditRect.Right - EditRect.Left, EditRect.Bottom - EditRect.Top);
  Tmypix pix;
  Tbitmapeditor be;
  auto removeNoise = [&](tbe_RemoveNoiseType t, tbe_RemoveNoise_Amount_Type a) { be._RemoveNoise_AUTO(&BMP, EditRect, t, a); };
  // The computation runs through the guarded wait; what asks the user (or reads a window) stays
  // here, before it.
  std::function<void()> work;
  // The lambdas capture local variables by reference, so the work has to be finished before this
  // function returns. For the same reason, cases with query values call LongWork_Run inside their
  // own block.
  switch (kind) {
    case 1: work = [&] { pix.autohistostretchgray(BMP, x1, y1, x2, y2, 100, false, nullptr); }; break;
    case 2: work = [&] { be._AutoColor(&BMP, EditRect); }; break;
    case 5: work = [&] { be._AutoSharpen(&BMP, EditRect); }; break;
    // The three strengths differ in one argument, 255, 135 or 65, as do the highlight cases below.
    // The radius r comes from the picture and not from the selection: 2000 x 1500 gives 3500 / 850
    // = 4, and 4000 x 3000 gives 8, which is limited to 7.
    case 23: work = [&] { be._SmartFlash(&BMP, EditRect, 0, 255, r, false, false, true); }; break;
    case 24: work = [&] { be._SmartFlash(&BMP, EditRect, 0, 135, r, false, false, true); }; break;
    case 25: work = [&] { be._SmartFlash(&BMP, EditRect, 0, 65, r, false, false, true); }; break;
    case 26: work = [&] { be._SmartReduceHilights(&BMP, EditRect, 255, r, false, false, true); }; break;
    case 27: work = [&] { be._SmartReduceHilights(&BMP, EditRect, 135, r, false, false, true); }; break;
    case 28: work = [&] { be._SmartReduceHilights(&BMP, EditRect, 65, r, false, false, true); }; break;
    // Clarify takes the exclusive corners as its rectangle.
    case 29: work = [&] { be._Clarify_auto(&BMP, TRect{x1, y1, x2, y2}, cmSubtle); }; break;
    case 54: work = [&] { be._Clarify_auto(&BMP, TRect{x1, y1, x2, y2}, cmStrong); }; break;
    case 30:
      // The comment text is copied into the posted call, because that call runs later on the
      // window's thread, when the string passed to the callback may be gone.
      work = [&] {
        // Its comments show as it works, from the window's thread.
        be._QuickFix_AUTO(&BMP, EditRect, true, nullptr, [this](TObject*, const std::string& s) {
          PostToMainThread([this, s] { Handle_QuickFix_Comment(nullptr, s); });
        });
      };
      break;
    case 33:
      // The watermark window's settings, with the placeholders expanded into a copy each time.
      if (OneClick_Watermark)
        Watermark_ApplyToPicture(*OneClick_Watermark, BMP, OneClick_Watermark->WatermarkLines(),
                                 CurProject ? CurProject->FileName_Current() : std::string());
      break;
    case 37: work = [&] { be._AutoWhiteBalance(&BMP, EditRect); }; break;
    case 47: work = [&] { be._AutoDR(&BMP, EditRect, 255, 255, 255, 0, true, true, nullptr, -1); }; break;
    case 49:
      // The amount is measured on the whole picture but applied only inside EditRect, so a small
      // selection gets the same correction that the full picture would get.
      work = [&] {
        const int32_t amount = be.GetAutomatic_DecontrastOverlay_Amount(&BMP, TRect{0, 0, BMP.Width(), BMP.Height()});
        be._DecontrastOverlay(&BMP, EditRect, amount, true);
      };
      break;
    case 52: {
      TInputQueryOptions rad, sel, str;
      rad.Caption = "Auto Smooth Skin";
      rad.ValueCaption = "Radius";
      rad.MinValue = 1, rad.MaxValue = std::max(50.0, m / 15.0), rad.Increment = 1, rad.Value = m / 150.0;
      sel.ValueCaption = "Selectivity";
      sel.MinValue = 1, sel.MaxValue = 100, sel.Increment = 1, sel.Value = 100;
      str.ValueCaption = "Strength";
      str.MinValue = 1, str.MaxValue = 100, str.Increment = 1, str.Value = 50;
      QPoint pt(Unset_Value, Unset_Value);
      // The query has to come before LongWork_Run, as it needs the window. For a rectangle with m
      // = 1499 the radius starts at about 10 and may go up to about 100; for smaller ones the
      // upper limit stays at 50.
      if (!InputQuery_ThreeValues(rad, sel, str, pt, sp_center)) return;
      // Its values live in this block: the work runs here.
      LongWork_Run([&] {
        // The skin colour is looked for in the whole picture, so a selection holding little skin
        // still gets a usable colour. The cleanup itself keeps to EditRect. The selectivity of 1
        // to 100 is mapped to 0.702 to 0.9, with the starting value of 100 giving 0.9.
        TColor skin = 0;
        be.GetAutoSkinColor(skin, &BMP, TRect{0, 0, BMP.Width() - 1, BMP.Height() - 1});
        be._Skin_Cleanup(&BMP, EditRect, skin, rad.Value, static_cast<float>(sel.Value / 500.0 + 0.7),
                         static_cast<int32_t>(std::nearbyint(str.Value)));
      });
      break;
    }
    // The picked-colour commands: the work colour as white or black point, or as the colour to smooth.
    case 44: work = [&] { be._SetBlackWhitePoints(&BMP, EditRect, 0, PaintColor); }; break;
    case 51: work = [&] { be._SetBlackWhitePoints(&BMP, EditRect, PaintColor, 0xFFFFFF); }; break;
    case 53: {
      TInputQueryOptions rad;
      rad.Caption = "Smooth..";
      rad.ValueCaption = "Radius";
      rad.MinValue = 1, rad.MaxValue = 300, rad.Increment = 1, rad.Value = std::max(1.0, m / 200.0);
      QPoint pt(Unset_Value, Unset_Value);
      if (!InputQuery_Value(rad, pt, sp_center)) return;
      // Its values live in this block: the work runs here.
      LongWork_Run([&] { be._SmoothByColor(&BMP, EditRect, PaintColor, rad.Value, -1.0f, -1.0f, -1.0f, 100); });
      break;
    }
    // The last argument picks the variant, 1 to 8, and it does not follow from the code by a fixed
    // offset: 55 to 57 give 1 to 3, 60 and 61 give 4 and 5, and 71 to 73 give 6 to 8.
    case 55: work = [&] { be._AutoEnhance_px(&BMP, EditRect, 1); }; break;
    case 56: work = [&] { be._AutoEnhance_px(&BMP, EditRect, 2); }; break;
    case 57: work = [&] { be._AutoEnhance_px(&BMP, EditRect, 3); }; break;
    case 60: work = [&] { be._AutoEnhance_px(&BMP, EditRect, 4); }; break;
    case 61: work = [&] { be._AutoEnhance_px(&BMP, EditRect, 5); }; break;
    case 71: work = [&] { be._AutoEnhance_px(&BMP, EditRect, 6); }; break;
    case 72: work = [&] { be._AutoEnhance_px(&BMP, EditRect, 7); }; break;
    case 73: work = [&] { be._AutoEnhance_px(&BMP, EditRect, 8); }; break;
    case 63: work = [&] { removeNoise(rn_Lum, rna_Subtle); }; break;
    case 64: work = [&] { removeNoise(rn_Lum, rna_Normal); }; break;
    case 65: work = [&] { removeNoise(rn_Lum, rna_Strong); }; break;
    case 66: work = [&] { removeNoise(rn_LumChroma, rna_verysubtle); }; break;
    case 67: work = [&] { removeNoise(rn_LumChroma, rna_Subtle); }; break;
    case 68: work = [&] { removeNoise(rn_LumChroma, rna_Normal); }; break;
    case 69: work = [&] { removeNoise(rn_LumChroma, rna_Strong); }; break;
    case 70: work = [&] { removeNoise(rn_Chroma, rna_Normal); }; break;
    case 74: work = [&] { be._CompressMidtones_Auto(&BMP, EditRect); }; break;
    case 75: work = [&] { be._DeHaze_Auto(&BMP, EditRect); }; break;
    // The "minus" commands pass a value above 2.2, here 2.4 and next 2.6, and the "plus" commands
    // one below it, 1.8 and 1.6. The sign in the caption is therefore the reverse of the change in
    // the number.
    case 6: work = [&] { pix.gammacorrection(BMP, x1, y1, x2, y2, 2.2, 2.4, 2.4, 2.4); }; break;
    case 7: work = [&] { pix.gammacorrection(BMP, x1, y1, x2, y2, 2.2, 2.6, 2.6, 2.6); }; break;
    case 8: work = [&] { pix.gammacorrection(BMP, x1, y1, x2, y2, 2.2, 1.8, 1.8, 1.8); }; break;
    case 9: work = [&] { pix.gammacorrection(BMP, x1, y1, x2, y2, 2.2, 1.6, 1.6, 1.6); }; break;
    case 14: work = [&] { pix.inverti(BMP, x1, y1, x2, y2); }; break;
    case 15: work = [&] { pix.grayscale(BMP, x1, y1, x2, y2, 0.3, 0.6, 0.1); }; break;
    case 20: work = [&] { pix.autohistostretch(BMP, x1, y1, x2, y2, 100, false, nullptr); }; break;
    // The equalizer works on a whole bitmap, so the rectangle is cut out, processed and copied
    // back. That way the histogram is taken from the selected area alone.
    case 31: work = [&] {
      TBitmap crop;
      crop.Assign(BMP);
      Bitmap_Crop(crop, x1, y1, x2, y2);
      if (crop.PixelFormat() != pf24bit) crop.SetPixelFormat(pf24bit);
      std::unique_ptr<TPixoProc> proc = TPixoProc::CreateFromBitmap(&crop);
      proc->HistAutoEqualize();
      proc.reset();
      // Puts the rows back at their old place: with x1 = 10 and y1 = 20, row 0 of the crop goes to
      // row 20 of BMP from byte 30 on. Both sides are counted at 3 bytes a pixel, so BMP has to be
      // 24-bit here.
      for (int32_t y = 0; y < crop.Height(); ++y)
        std::copy_n(static_cast<const uint8_t*>(crop.ScanLine(y)), size_t(crop.Width()) * 3,
                    static_cast<uint8_t*>(BMP.ScanLine(y1 + y)) + size_t(x1) * 3);
      // The rows were written directly through ScanLine, so the bitmap has to be told that its
      // pixels have changed.
      BMP.Changed();
    }; break;
    case 35: work = [&] { HueMatchedBalance(BMP, EditRect, {0, 11, 0, 0, 300, 1.0, 0.24f}); }; break;
    case 36: work = [&] { HueMatchedBalance(BMP, EditRect, {-16, 0, 0, 0, 84, 0.7, 0.18f}); }; break;
    case 38: work = [&] { HueMatchedBalance(BMP, EditRect, {-2, 6, 0, 0, 166, 0.8, 0.15f}); }; break;
    case 62: work = [&] { pix.RemoveLuminanceNoise(BMP, x1, y1, x2, y2); }; break;
    case 200: work = [&] { be._Vintage_Lomo(&BMP, EditRect); }; break;
    case 201: work = [&] { be._Vintage_CrossProcess(&BMP, EditRect); }; break;
    case 202: work = [&] { be._Vintage_1977(&BMP, EditRect); }; break;
    case 203: work = [&] { be._Vintage_Nashville(&BMP, EditRect); }; break;
    case 204: work = [&] { be._Vintage_xpro(&BMP, EditRect); }; break;
    case 205: work = [&] { be._Vintage_walden(&BMP, EditRect); }; break;
    case 101: {
      TInputQueryOptions zone, amp;
      zone.Caption = "Auto Adaptive Fix";
      zone.ValueCaption = "Zone Size";
      zone.MinValue = 1, zone.MaxValue = 1000, zone.Increment = 1;
      // The starting zone size follows the picture: 2000 x 1200 gives 3200 * 0.0125 = 40.
      zone.Value = std::nearbyint((BMP.Width() + BMP.Height()) * 0.0125);
      amp.ValueCaption = "Bright Amplify";
      amp.MinValue = 1, amp.MaxValue = 10, amp.Increment = 1, amp.Value = 2;
      QPoint pt(Unset_Value, Unset_Value);
      if (!InputQuery_TwoValues(zone, amp, false, 0, pt, sp_center)) return;
      // Its values live in this block: the work runs here.
      LongWork_Run([&] {
        be._AdaptiveExposure(&BMP, EditRect, true, 100, static_cast<int32_t>(std::nearbyint(amp.Value)),
                             static_cast<int32_t>(std::nearbyint(zone.Value)), true);
      });
      break;
    }
    // No table row has this code; QuickFix_ApplyClick passes it. The filter is called directly and
    // not through LongWork_Run, because the frame reads its settings from its own controls.
    case 50:
      if (fQuickFixFrame) fQuickFixFrame->ApplyToBMP(BMP, EditRect);
      break;
    case 59: {
      // m is the smaller side of the rectangle less one.
      TInputQueryOptions r, s;
      r.Caption = "Chromatic Aberration..";
      r.ValueCaption = "Radius";
      r.MinValue = 1, r.MaxValue = 50, r.Increment = 1, r.Value = 1;
      s.ValueCaption = "Selectivity";
      s.MinValue = 0, s.MaxValue = 100, s.Increment = 1, s.Value = 10;
      QPoint pt(Unset_Value, Unset_Value);
      if (!InputQuery_TwoValues(r, s, false, 0, pt, sp_center)) return;
      // Its values live in this block: the work runs here.
      LongWork_Run([&] {
        be._RemoveChromaticAberration2(&BMP, EditRect, static_cast<int32_t>(std::nearbyint(r.Value)),
                                       static_cast<int32_t>(std::nearbyint(s.Value)));
      });
      break;
    }
    default: break;  // any other kind changes nothing
  }
  // Stays empty for the cases that did their job themselves and for unknown codes, which then skip
  // this step.
  if (work) LongWork_Run(work);

  if (!masked) return;
  const TBitmap& mask = *SelectionMask->BMP();
  if (isLayer) {
    const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(layerId);
    // The step from pixel to pixel depends on the format, but only the three colour bytes are
    // mixed below, so a fourth byte keeps its value.
    const int32_t bpp = BMP.PixelFormat() == pf32bit ? 4 : 3;
    // Each pixel mixed back with the original by its mask grey (0 selected, 255 not), so that
    // feathered edges change by their grey.
    for (int32_t y = y1; y < y2; ++y) {
      // The mask is laid out in project coordinates and the layer may lie anywhere, even partly
      // outside, so row and column are shifted by the layer's position before the mask is read.
      const int32_t my = y + l->y();
      uint8_t* p = static_cast<uint8_t*>(BMP.ScanLine(y));
      const uint8_t* o = static_cast<const uint8_t*>(original.ScanLine(y));
      const uint8_t* m = my >= 0 && my < mask.Height() ? static_cast<const uint8_t*>(mask.ScanLine(my)) : nullptr;
      for (int32_t x = x1; x < x2; ++x) {
        const int32_t mx = x + l->x();
        // A pixel that lies outside the mask counts as 255, not selected, and so gets its original
        // colour back.
        const int32_t g = m && mx >= 0 && mx < mask.Width() ? m[mx] : 255;
        if (g == 0) continue;
        for (int32_t c = 0; c < 3; ++c) {
          uint8_t& v = p[x * bpp + c];
          // The weights add up to 255. With a processed value of 200, an original of 100 and a
          // mask grey of 51 the result is (204 * 200 + 51 * 100) / 255 = 180. The product is
          // computed in int, so it does not overflow a byte.
          v = static_cast<uint8_t>(((255 - g) * v + g * o[x * bpp + c]) / 255);
        }
      }
    }
    BMP.Changed();
  } else {
    // The background and the mask share the same coordinates, so no shift is needed here, and the
    // inclusive rectangle is passed on.
    Mask_MergeProcessed(1, original, BMP, EditRect, mask);
  }
}

// Follows the same steps as onetouchprocess_NORMAL, but hands over the alpha picture as well,
// because size and position of the pixels change. For the background, the shift found on the way
// is kept in info and then applied to the layers.
void TFormMain_Zarvo::onetouchprocess_TRANSFORM(int32_t kind) {
  if (!Env_ProjectActive()) return;
  CheckLayer_FreeFromOperations();
  TZarvo_BG_Transformation_Info info;
  const int32_t active = ActiveImgLayer();
  Undo_Save(active, false, false, -1);
  struct TRestore {
    TFormMain_Zarvo* W;
    ~TRestore() { W->Display_Update(true, false); }
  } restore{this};
  THourglass hourglass;
  if (active > 0) {
    TBitmap pic, alpha;
    Layer_GetBitmap(false, active, pic);
    Tmypix pix;
    pix.convert32to24_8_bit(pic, alpha);
    int32_t sx = 0, sy = 0;
    onetouchprocess_TRANSFORM_OnBmp(pic, &alpha, true, kind, sx, sy);
    Bitmap_SetAlphaFromMask(pic, alpha, AlphaConst);
    Layer_SetBitmap(active, pic, true);
    Output_InvalidateBuilt(Reb_SpecImgLayers, active, active);
  } else {
    onetouchprocess_TRANSFORM_OnBmp(*CurOutput->Back_BMP(), nullptr, false, kind, info.shiftX, info.shiftY);
    Output_InvalidateBuilt(Reb_All, -1, -1);
    // The layers keep their places on the changed background; their entries join this undo step.
    Layers_OffsetAndScale(info, true, true, CurProject->Undo_Idx);
  }
  // Size and place of the layer may have changed, so the layers window is refreshed after the new
  // picture has been set.
  if (FormLayers) FormLayers->ImageLayer_To_Env(nullptr, active);
}

// Works on the whole picture; the selection plays no part here. For a layer, colour and alpha must
// go through the same steps, or they would no longer fit together. The shifts are set to 0 first,
// so each early return reports "not moved".
void TFormMain_Zarvo::onetouchprocess_TRANSFORM_OnBmp(TBitmap& BMP, TBitmap* alphaBMP, bool islayer, int32_t kind,
                                                      int32_t& bgShiftX, int32_t& bgShiftY) {
  bgShiftX = 0;
  bgShiftY = 0;
  auto rotate = [&](int32_t angle) {
    if (islayer && alphaBMP) {
      // The alpha picture turns as 24-bit grey, its uncovered area fully transparent.
      TBitmap a24;
      // The alpha picture is turned as a copy and converted back to 8-bit grey before it replaces
      // the old one. Angle and centre are the same as for the colours, so the two stay in line.
      a24.Assign(*alphaBMP);
      a24.SetPixelFormat(pf24bit);
      Bitmap_RotateDeg(a24, angle, true, TPoint{a24.Width() / 2, a24.Height() / 2}, {255, 255, 255, 255});
      Bitmap_ToGray8(a24);
      alphaBMP->Assign(a24);
    }
    Bitmap_RotateDeg(BMP, angle, true, TPoint{BMP.Width() / 2, BMP.Height() / 2}, {255, 255, 255, 0});
  };
  switch (kind) {
    case 16: LongWork_Run([&] { rotate(90); }); break;
    case 17: LongWork_Run([&] { rotate(-90); }); break;
    case 18: LongWork_Run([&] { rotate(180); }); break;
    case 48: {
      TRect search;
      const TRect wa = WorkArea;
      if (islayer) {
        const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(ActiveImgLayer());
        // The work area is in project coordinates and is moved into the layer's and clipped. A
        // layer at x 50 with a work area from 0 to 400 is searched from 0 up to 350 or its own
        // width, whichever is smaller.
        search = TRect{std::max(0, wa.Left - l->x()), std::max(0, wa.Top - l->y()),
                       std::min(BMP.Width(), wa.Right - l->x()), std::min(BMP.Height(), wa.Bottom - l->y())};
      } else {
        search = wa;
      }
      if (search.Right <= search.Left || search.Bottom <= search.Top) return;
      TRect r;
      const int32_t tolerance = GlobalOptions ? GlobalOptions->Opt_Other_AutoCropTolerance : 10;
      bool cropped = false;
      // The search and the crop run beside the window; the layer moves here, after them.
      LongWork_Run([&] {
        // The rectangle found is inclusive, while Bitmap_Crop takes exclusive ends, hence the + 1.
        // For r = {5, 8, 104, 57} the crop runs from 5, 8 to 105, 58 and leaves 100 x 50 pixels.
        // The return on an empty result leaves only the lambda, so cropped is what tells the code
        // below.
        BE_GetAutoCropRect(search, &BMP, tolerance, r);
        if (r.Right < r.Left || r.Bottom < r.Top) return;
        Bitmap_Crop(BMP, r.Left, r.Top, r.Right + 1, r.Bottom + 1);
        if (islayer && alphaBMP) Bitmap_Crop(*alphaBMP, r.Left, r.Top, r.Right + 1, r.Bottom + 1);
        cropped = true;
      });
      if (!cropped) return;
      if (islayer) {
        // The layer moves by what was cut off at its left and top, so that the remaining picture
        // stays where it was in the project.
        TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(ActiveImgLayer());
        l->Setx(l->x() + r.Left);
        l->Sety(l->y() + r.Top);
      } else {
        // When the background loses 5 columns at the left, its origin moves right by 5, so the
        // layers have to shift by -5 to stay over the same picture content.
        bgShiftX = -r.Left;
        bgShiftY = -r.Top;
      }
      break;
    }
    // Entry 13 is also the code of the "Lens Correction.." row, so both commands lead to the same
    // place in the dialog. RowNeeds treats this code specially for that reason.
    case 58: OpenTransformationdialog(13); break;
    default: break;
  }
}

// ------------------------------------------------------------------ small handlers

void TFormMain_Zarvo::AddWatermark1Click() {
  if (DialogLaunchers().Watermark) DialogLaunchers().Watermark(*this);
}

void TFormMain_Zarvo::Regolazione1Click() {
  CheckLayer_FreeFromOperations();
  // Checked each time the menu opens, because the active layer may have changed since; the command
  // is offered only for an image layer, not for the background.
  if (QAction* a = findChild<QAction*>(QStringLiteral("AlphaFill1"))) a->setEnabled(ActiveImgLayer() > 0);
}

void TFormMain_Zarvo::MenuFiltriEffetti1Click() { CheckLayer_FreeFromOperations(); }

// Zooms by a factor of 2 about the point where the mouse button went down, which is where the
// popup menu was asked for. ZoomOut1Click halves the factor, so one undoes the other as long as no
// zoom limit is met.
void TFormMain_Zarvo::ZoomIn1Click() {
  DOZoomlocally(Display_Zoom * 2.0, Mouse_DownPoint.X, Mouse_DownPoint.Y, false);
  if (Slider_zoom) Slider_zoom->setFocus();
}

void TFormMain_Zarvo::ZoomOut1Click() {
  DOZoomlocally(Display_Zoom / 2.0, Mouse_DownPoint.X, Mouse_DownPoint.Y, false);
  if (Slider_zoom) Slider_zoom->setFocus();
}

void TFormMain_Zarvo::menu_AutoRotate1Click() {
  if (!Env_ProjectActive()) return;
  // Refused before the undo state is saved, so the message leaves no undo entry behind.
  if (ActiveImgLayer() > 0) {
    Ask("This operation can be applied only to the Background: select Background first from Layers Window",
        mtInformation, MsgDlgButtons({mbOK}));
    return;
  }
  CheckLayer_FreeFromOperations();
  Undo_Save(0, false, false, -1);
  struct TRestore {
    TFormMain_Zarvo* W;
    ~TRestore() { W->Display_Update(true, false); }
  } restore{this};
  THourglass hourglass;
  TBitmap& bg = *CurOutput->Back_BMP();
  LongWork_Run([&] {
    std::unique_ptr<TPixoProc> proc = TPixoProc::CreateFromBitmap(&bg);
    // The detection is asked for angles within 15 degrees. The test below turns anything that is
    // not finite or lies beyond 15 into 0, and at 0 the rotation is left out, so a picture without
    // a usable skew is not resampled.
    double angle = proc->SkewDetection(300, 15, 0.1, true);
    // A picture without edge points has no skew to correct.
    if (!std::isfinite(angle) || std::fabs(angle) >= 15.0 + 1e-9) angle = 0;
    if (angle != 0) proc->Rotate(angle, true, pxrBicubic, static_cast<TColor>(-1));
  });
  Output_InvalidateBuilt(Reb_All, -1, -1);
  // The rotation may have given the background another size, so the work area is set up again.
  Project_InitWorkArea();
}

// ------------------------------------------------------------------ the quick-fix frame

void TFormMain_Zarvo::Env_SetQuickFixWizard(bool bSwitch) {
  // With true the shown state is switched; with false the present state is applied again without a
  // change. The menu's check mark is then set from the flag.
  if (bSwitch) QuickFixWizard_Shown = !QuickFixWizard_Shown;
  if (QAction* a = CommandTable_Action("MenuItem_QuickFixWizard")) a->setChecked(QuickFixWizard_Shown);
  if (QuickFixWizard_Shown) {
    if (!fQuickFixFrame && DialogLaunchers().QuickFixFrame) {
      // The frame is made on first use and kept, so later calls only show or hide it and the
      // buttons are connected once. The launcher may return nothing, which is handled further
      // down.
      fQuickFixFrame = DialogLaunchers().QuickFixFrame(this);
      if (fQuickFixFrame) {
        // The frame docks at the right of the work area.
        auto* dock = new QDockWidget(QStringLiteral("Quick Fix Wizard"), this);
        dock->setObjectName(QStringLiteral("QuickFixWizard_Dock"));
        dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
        // Gives the frame the dock as its parent. The show and hide code below relies on that when
        // it finds the dock through parentWidget.
        dock->setWidget(fQuickFixFrame->Frame());
        addDockWidget(Qt::RightDockWidgetArea, dock);
        // Apply is wired on every screen: a button that does nothing would be a fault.
        if (QAbstractButton* b = fQuickFixFrame->ApplyButton())
          connect(b, &QAbstractButton::clicked, this, [this] { QuickFix_ApplyClick(); });
        if (QAbstractButton* b = fQuickFixFrame->DoneButton())
          connect(b, &QAbstractButton::clicked, this, [this] { QuickFix_DoneClick(); });
      }
    }
    // If no frame could be made, the flag and the check mark go back to off; otherwise the menu
    // would show a wizard that is not there, and the next click would only switch it off.
    if (!fQuickFixFrame) {
      QuickFixWizard_Shown = false;
      if (QAction* a = CommandTable_Action("MenuItem_QuickFixWizard")) a->setChecked(false);
      return;
    }
    fQuickFixFrame->ResetParams();
    if (QWidget* f = fQuickFixFrame->Frame()) {
      if (auto* dock = qobject_cast<QDockWidget*>(f->parentWidget())) dock->show();
      f->show();
    }
    QuickFix_RefreshPreview();
  } else {
    if (!fQuickFixFrame) return;
    if (QWidget* f = fQuickFixFrame->Frame()) {
      f->hide();
      if (auto* dock = qobject_cast<QDockWidget*>(f->parentWidget())) dock->hide();
    }
  }
  Display_Update(false, false);
}

// Shows the active layer, or the background, in the frame's preview. The picture is a copy, so
// scaling it and changing its format do not touch the project.
void TFormMain_Zarvo::QuickFix_RefreshPreview() {
  if (!fQuickFixFrame || !Env_ProjectActive()) return;
  TBitmap pic;
  const int32_t active = ActiveImgLayer();
  if (active > 0)
    Layer_GetBitmap24(pic, active);
  else
    pic.Assign(*CurOutput->Back_BMP());
  if (pic.PixelFormat() != pf24bit) pic.SetPixelFormat(pf24bit);
  int32_t w = 0, h = 0;
  fQuickFixFrame->PreviewSize(w, h);
  if (w > 0 && h > 0 && pic.Width() > 0 && pic.Height() > 0) {
    // The smaller of the two ratios makes the whole picture fit. For a view of 200 x 150, a
    // picture of 4000 x 2000 has the ratios 0.05 and 0.075; 0.05 gives 200 x 100, drawn 25 rows
    // down with black above and below. Smaller pictures are enlarged. The lower limit of 1 keeps
    // very narrow ones visible: 10000 x 10 would otherwise round to a height of 0.
    const double f = std::min(double(w) / pic.Width(), double(h) / pic.Height());
    const int32_t nw = std::max(1, int32_t(std::lround(pic.Width() * f))),
                  nh = std::max(1, int32_t(std::lround(pic.Height() * f)));
    TBitmap fitted;
    fitted.SetPixelFormat(pf24bit);
    fitted.SetSize(w, h);
    fitted.Canvas()->Brush()->SetColor(clBlack);
    fitted.Canvas()->FillRect(TRect{0, 0, w, h});
    fitted.Canvas()->StretchDraw(TRect{(w - nw) / 2, (h - nh) / 2, (w - nw) / 2 + nw, (h - nh) / 2 + nh}, pic);
    fQuickFixFrame->SetPreview(fitted);
  } else {
    // A view that has no size yet, or an empty picture, cannot be fitted, so the picture is passed
    // on as it is.
    fQuickFixFrame->SetPreview(pic);
  }
}

void TFormMain_Zarvo::QuickFix_ApplyClick() {
  if (!fQuickFixFrame) return;
  // Set before the processing and cleared by the guard's destructor, also after an exception. As
  // the guard outlives the last line, ResetParams runs with the flag still set and the controls
  // ignore the changes it makes.
  fQuickFixFrame->SetReadingSettings(true);
  struct TUnset {
    TZarvo_QuickFixFrameLink* F;
    ~TUnset() { F->SetReadingSettings(false); }
  } unset{fQuickFixFrame.get()};
  // Goes through the ordinary one-click path, which brings undo, mask and display refresh with it
  // and calls back into the frame's ApplyToBMP.
  onetouchprocess_NORMAL(50);
  fQuickFixFrame->ResetParams();
}

void TFormMain_Zarvo::QuickFix_DoneClick() {
  // Setting the flag to true first makes the switch that follows end at false, so Done closes the
  // frame whatever the flag was before.
  QuickFixWizard_Shown = true;
  Env_SetQuickFixWizard(true);
}
