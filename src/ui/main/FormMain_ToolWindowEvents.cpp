// The main window's side of the floating tool windows: creating the layers and tools windows,
// showing, hiding and placing the floating windows, and answering their events (caption painting,
// open, close, move, displacement, resize, roll down and up), and a few auxiliary windows.
#include <QDockWidget>
#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "FormLayers.h"
#include "FormMain_NotAvailable.h"
#include "FormMain_Zarvo.h"
#include "FormTools.h"
#include "ScreenAdjust.h"
#include "Slider.h"
#include "UICommon.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_Functions.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"

namespace {

// The window the user asked for last by name (a menu item, a tool's button), not one the program
// brought back with the others: it opens rolled down, the others of the column make room for it.
QPointer<TZarvo_ToolWindow> gAskedFor;
bool gRestoring = false;

// The stored visibility flag of a floating window class; null for an unknown class.
bool* VisibilityFlag(const std::string& ClassName) {
  if (ClassName == "TFormTools") return &FloatingWindows_Visible_Tools;
  if (ClassName == "TFormLayers") return &FloatingWindows_Visible_Layers;
  if (ClassName == "TFormProjectInfo") return &FloatingWindows_Visible_Histogram;
  if (ClassName == "TFormGradients") return &FloatingWindows_Visible_Gradients;
  if (ClassName == "TFormTexture") return &FloatingWindows_Visible_Textures;
  return nullptr;
}

// The View menu item that shows a window class.
const char* ViewMenuItem(const std::string& ClassName) {
  if (ClassName == "TFormTools") return "ToolsWindow1";
  if (ClassName == "TFormLayers") return "LayersWindow1";
  if (ClassName == "TFormTexture") return "Textures1";
  if (ClassName == "TFormGradients") return "MenuGradienti1";
  if (ClassName == "TFormProjectInfo") return "Histogram1";
  return nullptr;
}

}  // namespace

void TFormMain_Zarvo::CreateActions_Toolwindows() {
  Timer_Layer_Operations = new QTimer(this);
  Timer_Layer_Operations->setObjectName(QStringLiteral("Timer_Layer_Operations"));
}

// ------------------------------------------------------------------ the two windows

void TFormMain_Zarvo::ToolWindows_Create() {
  if (FormLayers) return;
  FormLayers = new TFormLayers(this);
  FormTools = new TFormTools(this);
  // Until a place is stored, the palettes open at the right of the display, the tools window above
  // the layers window: a picture is shown centred, and neither palette hides the other.
  int32_t right = geometry().right();
  if (Panel_Side && !Panel_Side->isHidden()) right -= Panel_Side->width();
  const int32_t top = geometry().top() + 80;
  FormTools->move(right - FormTools->width() - 8, top);
  FormLayers->move(right - FormLayers->width() - 8, top + FormTools->height());
  for (TZarvo_ToolWindow* f : std::initializer_list<TZarvo_ToolWindow*>{FormLayers, FormTools}) {
    f->OnToolPaintCaption = [this](TObject* S, TCanvas* cv, const TRect& r, const std::string& t) {
      Handle_Tool_Window_PaintCaption(S, cv, r, t);
    };
    f->OnToolWindowClose = [this](TObject* S, const std::string& c) { Handle_ToolWindow_Close(S, c); };
    f->OnToolWindowOpen = [this](TObject* S, const std::string& c) { Handle_ToolWindow_Open(S, c); };
    f->OnToolWindowMove = [this](TObject* S, int32_t& x, int32_t& y) { Handle_ToolWindow_Move(S, x, y); };
    f->OnToolWindowDisplace = [this](TObject* S) { Handle_ToolWindow_Displace(S); };
    f->OnToolWindowResize = [this](TObject* S) { Handle_ToolWindow_Resize(S); };
  }
  FormLayers->OnToggleView = [this](bool View) { ToggleCleanView(View); };
  FormLayers->OnImageLayerChanged = [this](TObject* S) { Handle_Env_ImageLayerChanged(S); };
  FormLayers->OnTextLayerChanged = [this](TObject* S) { Handle_Env_TextLayerChanged(S); };
  auto action = [this](const char* Name) { return findChild<QAction*>(QLatin1String(Name)); };
  auto menu = [this](const char* Name) { return findChild<QMenu*>(QLatin1String(Name)); };
  FormLayers->AssignPopupMenus(menu("fPopupImageLayers"), menu("fPopupTextLayers"), action("Delete1"),
                               action("MergewithBackground1"), action("Rename1"), action("menuitem_AlphaChannel_NoOption"),
                               action("UpOneLevel1"), action("DownOneLevel1"), action("BringtoFront1"),
                               action("SendtoBack1"), action("Delete2"), action("ConverttoImageLayer1"),
                               action("UpOneLevel2"), action("DownOneLevel2"));
  FormTools->OnGetToolMode = [this] { return Env.CurrentToolMode; };
  FormTools->OnGetZoom = [this] { return Env.ZoomFactor; };
  FormTools->OnChangedWorkArea = [this](TObject* S) { Handle_ChangedWorkArea(S); };
  FormTools->OnChangedPreciseCursor = [this](TObject* S) { Handle_ChangedPreciseCursor(S); };
  FormTools->Env_UpdateTabSettings();
  Env_ApplyNotAvailable(this);
}

void TFormMain_Zarvo::ToolWindows_Free() {
  if (EngineEventsWired) Engine_UnwireEvents();
  for (TZarvo_ToolWindow* f : FloatingWindows()) {
    f->OnToolPaintCaption = nullptr;
    f->OnToolWindowClose = nullptr;
    f->OnToolWindowOpen = nullptr;
    f->OnToolWindowMove = nullptr;
    f->OnToolWindowDisplace = nullptr;
    f->OnToolWindowResize = nullptr;
    delete f;
  }
  FormLayers = nullptr;
  FormTools = nullptr;
}

void TFormMain_Zarvo::LayersWindow_Show() {
  Env_FloatingWindow_SetVisible(true, FormLayers, "TFormLayers", true);
  if (FormLayers) FormLayers->raise();
}

void TFormMain_Zarvo::LayersWindow_Hide() { Env_FloatingWindow_SetVisible(false, FormLayers, "TFormLayers", true); }

bool TFormMain_Zarvo::LayersWindow_IsShown() const { return FormLayers && FormLayers->isVisible(); }

void TFormMain_Zarvo::ToolsWindow_Show() { Env_FloatingWindow_SetVisible(true, FormTools, "TFormTools", true); }

void TFormMain_Zarvo::ToolsWindow_Hide() { Env_FloatingWindow_SetVisible(false, FormTools, "TFormTools", true); }

bool TFormMain_Zarvo::ToolsWindow_IsShown() const { return FormTools && FormTools->isVisible(); }

std::vector<TZarvo_ToolWindow*> TFormMain_Zarvo::FloatingWindows() const {
  std::vector<TZarvo_ToolWindow*> r;
  if (FormTools) r.push_back(FormTools);
  if (FormLayers) r.push_back(FormLayers);
  for (const char* c : {"TFormTexture", "TFormGradients", "TFormProjectInfo"})
    if (TZarvo_ToolWindow* f = Env_FloatingWindow_Find(c)) r.push_back(f);
  return r;
}

// ------------------------------------------------------------------ showing and placing

void TFormMain_Zarvo::Env_FloatingWindow_SetVisible(bool Value, TZarvo_ToolWindow* theform, const std::string& theType,
                                                   bool RestorePos) {
  if (const char* item = ViewMenuItem(theType))
    if (QAction* a = findChild<QAction*>(QLatin1String(item))) a->setChecked(Value);
  if (!theform) return;
  const bool wasVisible = theform->isVisible();
  if (Value) {
    if (wasVisible)
      theform->raise();
    else
      theform->show();
  } else {
    theform->close();
  }
  if (Value && RestorePos && !wasVisible) Env_FloatingWindows_Restore_This(theform, true);
}

void TFormMain_Zarvo::Env_FloatingWindow_SetVisible(bool Value, const std::string& ClassName, bool RestorePos) {
  TZarvo_ToolWindow* form = nullptr;
  if (ClassName == "TFormLayers") form = FormLayers;
  if (ClassName == "TFormTools") form = FormTools;
  if (!form) form = Value ? Env_FloatingWindow_Create(ClassName) : Env_FloatingWindow_Find(ClassName);
  if (Value && !gRestoring && form && !form->isVisible()) gAskedFor = form;
  Env_FloatingWindow_SetVisible(Value, form, ClassName, RestorePos);
}

void TFormMain_Zarvo::Env_FloatingWindows_SavePositions_All() {
  for (TZarvo_ToolWindow* f : FloatingWindows()) Env_FloatingWindows_SavePosition_This(f);
}

void TFormMain_Zarvo::Env_FloatingWindows_MarkAsVisible(TObject* sender, bool bVisible) {
  auto* form = dynamic_cast<TZarvo_ToolWindow*>(sender);
  if (!form) return;
  if (const char* item = ViewMenuItem(form->ClassName()))
    if (QAction* a = findChild<QAction*>(QLatin1String(item))) a->setChecked(bVisible);
}

void TFormMain_Zarvo::Env_FloatingWindows_Restore_This(TZarvo_ToolWindow* theform, bool showtheform) {
  if (!theform) return;
  if (showtheform && !theform->isVisible()) theform->show();
  int32_t x = Reg_ReadInteger(theform->ClassName(), "xpos", theform->x());
  int32_t y = Reg_ReadInteger(theform->ClassName(), "ypos", theform->y());
  const int32_t w = theform->width(), h = theform->height();
  int32_t areaW, areaH;
  if (!theform->isWindow() && theform->parentWidget()) {
    areaW = theform->parentWidget()->width();
    areaH = theform->parentWidget()->height();
  } else {
    const QScreen* s = QGuiApplication::primaryScreen();
    areaW = s ? s->size().width() : 1024;
    areaH = s ? s->size().height() : 768;
  }
  // A stored place off the visible area is brought back so the window can be reached.
  x = std::max(x, -(w / 2));
  if (x > areaW - 60) x = areaW - w / 2;
  y = std::max(y, 1);
  if (y > areaH - 60) y = areaH - h / 2;
  theform->move(x, y);
  if (theform->isWindow() && FloatingWindowsAnchored) Env_FloatingWindows_CheckDisplacement(nullptr);
}

void TFormMain_Zarvo::Env_FloatingWindows_SavePosition_This(TZarvo_ToolWindow* theform) {
  if (!theform || !theform->isWindow()) return;
  Reg_WriteInteger(theform->ClassName(), "xpos", theform->x());
  Reg_WriteInteger(theform->ClassName(), "ypos", theform->y());
}

void TFormMain_Zarvo::Env_FloatingWindows_Hide_All() {
  FloatingWindowsHidden = true;
  for (TZarvo_ToolWindow* f : FloatingWindows()) f->close();
}

void TFormMain_Zarvo::Env_FloatingWindows_Restore_All() {
  FloatingWindows_HiddenForDlg = false;
  if (!ProjectsShell || ProjectsShell->Numproj() == 0) return;
  FloatingWindowsHidden = false;
  gRestoring = true;
  struct TRestored {
    ~TRestored() { gRestoring = false; }
  } restored;
  if (FloatingWindows_Visible_Tools && FormTools) Env_FloatingWindow_SetVisible(true, FormTools, "TFormTools", true);
  if (FloatingWindows_Visible_Layers && FormLayers) Env_FloatingWindow_SetVisible(true, FormLayers, "TFormLayers", true);
  // The palettes made on demand come back when they were showing.
  for (const char* c : {"TFormTexture", "TFormGradients", "TFormProjectInfo"})
    if (bool* flag = VisibilityFlag(c); flag && *flag) Env_FloatingWindow_SetVisible(true, c, true);
}

void TFormMain_Zarvo::Env_FloatingWindows_CheckDisplacement(TZarvo_ToolWindow* movedForm) {
  if (!FloatingWindowsAnchored || !Panel_Container) return;
  // Rolling a window up below resizes it, which reports back here: the outer pass places them all.
  static bool placing = false;
  if (placing) return;
  placing = true;
  struct TDone {
    ~TDone() { placing = false; }
  } done;
  Panel_Container->setFixedWidth(FormTools ? FormTools->width() : 1);
  std::vector<TZarvo_ToolWindow*> shown;
  const bool wasActive = Env_ProjectActive();
  for (TZarvo_ToolWindow* f : FloatingWindows()) {
    if (!f->isVisible() || !f->isWindow()) continue;
    int32_t x = f->x(), y = f->y();
    if (wasActive) Handle_ToolWindow_Move(f, x, y);
    f->move(x, y);
    shown.push_back(f);
  }
  std::stable_sort(shown.begin(), shown.end(), [](const QWidget* a, const QWidget* b) {
    return CompareFloatingWindowsVertically(a, b) < 0;
  });
  // With no picture open the column is not laid out (hidden, it keeps a size of its own): the
  // windows stand in the height of the window's empty area instead.
  const QWidget* column = Panel_Container->isVisible() || !centralWidget() ? Panel_Container : centralWidget();
  const QPoint top = column->mapToGlobal(QPoint(0, 0));
  const int32_t ch = column->height();
  // Windows that do not fit in the column one under the other roll up to their captions, the
  // lowest first, the window opened last after the others and the tools window last, so that none
  // covers another. The window the user asked for by name is never rolled for room: it is what the
  // user wants to see, so the others, the tools window too, roll for it (where even that leaves no
  // room it keeps its caption inside the column, over the foot of the one above). The window the
  // user just moved or resized stays as it is, and so does the layers window while its Apply is awaited. Such a roll is for room only: where the column has
  // room again (a taller main window) the window rolls down, top first, and a roll of the user's
  // own is kept.
  // Heights as the rolls make them: a window's new size may reach it only with the window system's answer.
  auto height = [](const TZarvo_ToolWindow* f) { return f->RolledDown ? f->height() : f->RolledUpHeight(); };
  int32_t total = 0;
  for (const TZarvo_ToolWindow* f : shown) total += height(f);
  for (TZarvo_ToolWindow* f : shown) {
    if (f == movedForm || !f->RolledUpForRoom()) continue;
    const int32_t grown = total - height(f) + f->RolledDownHeight;
    if (grown > ch) continue;
    f->RollForRoom(true);
    total = grown;
  }
  const TZarvo_ToolWindow* newest = nullptr;
  for (const TZarvo_ToolWindow* f : shown)
    if (!newest || f->ShownOrder() > newest->ShownOrder()) newest = f;
  const bool pending = LayerOperation_Pending();
  for (int pass = 0; pass < 3; ++pass)
    for (auto it = shown.rbegin(); it != shown.rend() && total > ch; ++it) {
      TZarvo_ToolWindow* f = *it;
      if (f == movedForm || f == gAskedFor || !f->RolledDown || (f == FormTools ? 2 : f == newest ? 1 : 0) != pass)
        continue;
      if (pending && f == FormLayers) continue;
      total -= height(f) - f->RolledUpHeight();
      f->RollForRoom(false);
    }
  int32_t offset = 0;
  for (TZarvo_ToolWindow* f : shown) {
    if (f == movedForm) {
      offset = f->y() - top.y();
    } else {
      // A window taller than the column keeps its caption inside it.
      f->move(f->x(), std::max(top.y(), std::min(top.y() + offset, top.y() + ch - f->height())));
    }
    offset += f->height();
  }
}

// ------------------------------------------------------------------ tool-window events

std::string TFormMain_Zarvo::ToolModeCaption(tzarvo_toolmode Mode) {
  static const char* const captions[] = {"",
                                         "Define Crop and Work Area",
                                         "Move Layer",
                                         "Erase / Restore Layer",
                                         "Move Selection",
                                         "Select by Color",
                                         "Select by Magic Wand",
                                         "Select by Lasso",
                                         "Select by Polygon",
                                         "Select by Painting",
                                         "Select by Pencil",
                                         "Select by Line",
                                         "Select by Arrow",
                                         "Select by Ellipse",
                                         "Select by Rectangle",
                                         "Select by Round Rectangle",
                                         "Select by Regular Polygon",
                                         "Select by Bezier",
                                         "Pick Color",
                                         "Text",
                                         "Pencil",
                                         "Line",
                                         "Arrow",
                                         "Ellipse",
                                         "Rectangle",
                                         "Round Rectangle",
                                         "Regular Polygon",
                                         "Bezier",
                                         "Fill Bucket",
                                         "Replace Tool",
                                         "Paint Brush",
                                         "History Brush",
                                         "Clone Brush",
                                         "Object Stamp",
                                         "Deform Tool",
                                         "Measurement Tool",
                                         "Rotate Layer",
                                         "Transform Layer"};
  const size_t i = static_cast<size_t>(Mode);
  return i < std::size(captions) ? captions[i] : "";
}

void TFormMain_Zarvo::Handle_Tool_Window_PaintCaption(TObject* sender, TCanvas* cv, const TRect& arect,
                                                      const std::string& aCaptionTitle) {
  if (!cv) return;
  if (GlobalOptions && GlobalOptions->Opt_Appearence_SkinEnabled && sender) {
    cv->Brush()->SetStyle(bsSolid);
    cv->Brush()->SetColor(PaletteColorToRGB(SR_ThumbFrameColor));
    cv->FillRect(arect);
    // A raised frame of one pixel.
    cv->Pen()->SetColor(clWhite);
    cv->MoveTo(arect.Left, arect.Bottom - 1);
    cv->LineTo(arect.Left, arect.Top);
    cv->LineTo(arect.Right - 1, arect.Top);
    cv->Pen()->SetColor(PaletteColorToRGB(SR_Shade35));
    cv->LineTo(arect.Right - 1, arect.Bottom - 1);
    cv->LineTo(arect.Left, arect.Bottom - 1);
  }
  cv->Font()->SetStyle(cv->Font()->Style() | fsBold);
  cv->Font()->SetColor(PaletteColorToRGB(SR_LabelTextColor));
  cv->Brush()->SetStyle(bsClear);
  const bool tools = dynamic_cast<TFormTools*>(sender) != nullptr;
  const std::string mode = tools ? ToolModeCaption(Env.CurrentToolMode) : std::string();
  const std::string whole = tools ? aCaptionTitle + ": " + mode : aCaptionTitle;
  // The roll and close buttons stand at the strip's right end: the text stops before them.
  const int32_t buttons = 2 * (arect.Height() - 2) + 6;
  const int32_t left = 25;
  const int32_t room = arect.Width() - left - buttons;
  // A long tool name drops the window's own title, then takes a smaller font, before anything
  // of it is cut.
  std::string text = whole;
  if (cv->TextWidth(text) > room && !mode.empty()) text = mode;
  for (int32_t size = cv->Font()->Size(); cv->TextWidth(text) > room && size > 7;) cv->Font()->SetSize(--size);
  if (cv->TextWidth(text) > room) {
    while (!text.empty() && cv->TextWidth(text + "...") > room) text.pop_back();
    text += "...";
  }
  const int32_t y = (arect.Height() - cv->TextHeight("g")) / 2;
  cv->TextOut(left, y, text);
  if (auto* f = dynamic_cast<TZarvo_ToolWindow*>(sender)) {
    f->CaptionWhole = mode.empty() ? whole : mode;
    f->CaptionShown = text;
  }
}

void TFormMain_Zarvo::Handle_ToolWindow_Close(TObject* sender, const std::string& classname) {
  auto* form = dynamic_cast<TZarvo_ToolWindow*>(sender);
  if (!Env_ProjectActive() || !form) return;
  // A docked window keeps its last undocked place.
  if (form->isWindow()) {
    Reg_WriteInteger(classname, "xpos", form->x());
    Reg_WriteInteger(classname, "ypos", form->y());
  }
  if (ProjectsShell && ProjectsShell->Numproj() > 0 && !FloatingWindowsHidden && !FloatingWindows_HiddenForDlg)
    if (bool* flag = VisibilityFlag(classname)) *flag = false;
  Env_FloatingWindows_MarkAsVisible(sender, false);
  Env_FloatingWindows_CheckDisplacement(nullptr);
}

void TFormMain_Zarvo::Handle_ToolWindow_Open(TObject* sender, const std::string& classname) {
  auto* form = dynamic_cast<TZarvo_ToolWindow*>(sender);
  if (!Env_ProjectActive() || !form) return;
  Env_FloatingWindows_Restore_This(form, false);
  if (!FloatingWindowsHidden && !FloatingWindows_HiddenForDlg) {
    if (bool* flag = VisibilityFlag(classname)) *flag = true;
    // Only the user's own roll is kept: a window rolled up for room (or never rolled) opens rolled
    // down, and the column makes room for it again.
    if (!Reg_ReadBool(classname, "rolled_down", true))
      form->RollTheFormUp();
    else if (form->RolledUpForRoom())
      form->RollForRoom(true);
    else
      form->RollTheFormDown();
  }
  Env_FloatingWindows_MarkAsVisible(sender, true);
}

void TFormMain_Zarvo::Handle_ToolWindow_Move(TObject* sender, int32_t& x, int32_t& y) {
  auto* form = dynamic_cast<QWidget*>(sender);
  if (!Env_ProjectActive() || !FloatingWindowsAnchored || !form || !Panel_Container) return;
  const QPoint tl = Panel_Container->mapToGlobal(QPoint(0, 0));
  const QPoint br = Panel_Container->mapToGlobal(QPoint(Panel_Container->width(), Panel_Container->height()));
  x = std::min(std::max(x, tl.x()), br.x() - form->width());
  y = std::min(std::max(y, tl.y()), br.y() - form->height());
}

void TFormMain_Zarvo::Handle_ToolWindow_Displace(TObject* sender) {
  if (Env_ProjectActive()) Env_FloatingWindows_CheckDisplacement(dynamic_cast<TZarvo_ToolWindow*>(sender));
}

void TFormMain_Zarvo::Handle_ToolWindow_Resize(TObject* sender) {
  if (Env_ProjectActive()) Env_FloatingWindows_CheckDisplacement(dynamic_cast<TZarvo_ToolWindow*>(sender));
}

// The histogram window's roll-down recomputes its histogram; that window is not part of the
// program yet, so there is nothing to refresh.
void TFormMain_Zarvo::Handle_RolledDownForm(TObject*) {}

void TFormMain_Zarvo::Handle_RolledUpForm(TObject*) {}

// ------------------------------------------------------------------ auxiliary windows

void TFormMain_Zarvo::Handle_FormOnTop_MouseWheel(TObject*, int32_t WheelDelta, const TPoint&) {
  if (auto* zoom = findChild<TLSlider*>(QStringLiteral("Slider_zoom"))) zoom->ForceMouseWheel(WheelDelta);
}

void TFormMain_Zarvo::Handle_PluginDllSelected(TObject* sender, const std::string& fileName) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target = fs::path(ProgramFolder) / fs::path(fileName).filename();
  fs::copy_file(fileName, target, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    Ask("Could not copy the dll in to the Zarvo Lumigrafter Installation folder:" + ProgramFolder +
            "please, try to copy this file manually",
        mtError, MsgDlgButtons({mbOK}));
    return;
  }
  if (sender)
    Ask("Plugin.dll was located successfully and copied into your Zarvo Installation Folder!", mtInformation,
        MsgDlgButtons({mbOK}));
}
