// The main window's tools: loading a tool (its drawing options kept in the settings store), the
// tool bar, the edit-mode panel, and the cursor the display shows for each tool and situation.
#include "FormMain_Zarvo.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTimer>
#include <algorithm>

#include "FormMain_Display.h"
#include "FormTools.h"
#include "Slider.h"
#include "ToolCursors.h"
#include "ToolIcons.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "editor/core/Zarvo_Editor_WorkArea.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "editor/tools/Zarvo_Editor_Brush_Types.h"

namespace {

// Keeps every button of the tool column reachable: when the column is shorter than its buttons at
// the style's icon size, the icons shrink until all of them fit, instead of hiding the last ones
// behind the tool bar's overflow button.
class TToolColumnFitter : public QObject {
public:
  // The bar is also the parent, so the fitter lives exactly as long as the bar it watches and
  // needs no other owner. The first fit is left to the caller; later ones come from resize events.
  explicit TToolColumnFitter(QToolBar* Bar) : QObject(Bar), fBar(Bar) {
    // Read before the icons shrink for the first time, so it stays the upper limit they grow back
    // to. A bar that reports no icon height gets 24.
    fFull = Bar->iconSize().height() > 0 ? Bar->iconSize().height() : 24;
    Bar->installEventFilter(this);
  }
  // Divides the usable height among the visible buttons. With 20 visible buttons and a bar 624
  // high, room is 600, a button gets 30 and its icon 20. With 10 buttons the result would be 50
  // and is cut to fFull. Icons stop shrinking at 10, so a very short bar can still overflow.
  void Fit() {
    int32_t n = 0;
    for (QAction* a : fBar->actions())
      if (a->isVisible()) ++n;
    // An empty bar has nothing to fit, and the division below needs a count above zero.
    if (n == 0) return;
    // A button is its icon plus its frame; the bar keeps a handle and margins of its own.
    const int32_t room = fBar->height() - 24;
    const int32_t icon = std::clamp(room / n - 10, 10, fFull);
    // A new icon size can resize the bar and bring the event filter back here; setting it only
    // when it differs ends that round trip.
    if (fBar->iconSize().height() != icon) fBar->setIconSize(QSize(icon, icon));
  }

protected:
  bool eventFilter(QObject* O, QEvent* E) override {
    // The event is observed, not consumed: returning false lets the bar carry out its own resize.
    if (O == fBar && E->type() == QEvent::Resize) Fit();
    return false;
  }

private:
  QToolBar* fBar;
  int32_t fFull;
};

// Marks a call made without a mouse position. Zero or small negative coordinates can be real ones,
// so they could not serve for this.
constexpr int32_t kNoPosition = -123456;

// Env_SetToolMode tests the same range, 10 to 17, to press the drop-down of the geometric
// selections; renumbering those modes means changing both places.
bool IsSelectionDrawing(tzarvo_toolmode m) { return m == tmSelectbyLasso || m == tmSelectbyPolygon || (m >= 10 && m <= 17); }
// Narrower than the range 20 to 30 in Handle_Tool_Loaded, which also takes in tools that show the
// edit-mode page but keep no drawing options.
bool IsShapeDrawing(tzarvo_toolmode m) { return m >= 20 && m <= 27; }
// LoadTool refreshes the display whenever one of these tools was the current one, even if the same
// tool is loaded again.
bool IsPaintThreadTool(tzarvo_toolmode m) {
  return m == tmeraselayer || m == tmPaint || m == tmHistoryBrush || m == tmCloneBrush;
}
// LoadTool refreshes the display when the tool changes to or from one of these.
bool IsLayerFrameTool(tzarvo_toolmode m) {
  return m == tmcrop || m == tmmovelayer || m == tmRotateLayer || m == tmTransformLayer;
}

// The settings section of a tool's drawing options; empty for tools without them.
std::string ToolOptions_Section(tzarvo_toolmode m) {
  // All the tools of a group share one section, so a pen size chosen for the line is still there
  // for the ellipse, while the selections keep their own.
  if (IsSelectionDrawing(m)) return "Drawing_Selections";
  if (IsShapeDrawing(m)) return "Drawing_Tools";
  return {};
}

// The tools window's controls, found by name; values of controls that are missing are left alone.
template <typename T>
T* Control(QWidget* W, const char* Name) {
  // The search goes through all levels below the window. The result is null when the window is
  // null, the name is absent or the control has another type, so callers must test it.
  return W ? W->findChild<T*>(QString::fromLatin1(Name)) : nullptr;
}

// Looks the control up as a plain object because its class is not fixed; the first cast that fits
// decides how the value is read. Other classes are read through their "value" property, and
// Default is returned when the control or that property is missing.
int32_t ControlValue(QWidget* W, const char* Name, int32_t Default) {
  QObject* o = Control<QObject>(W, Name);
  if (!o) return Default;
  if (auto* s = qobject_cast<TLSlider*>(o)) return s->SliderPos();
  if (auto* s = qobject_cast<QSpinBox*>(o)) return s->value();
  if (auto* s = qobject_cast<QAbstractSlider*>(o)) return s->value();
  const QVariant v = o->property("value");
  return v.isValid() ? v.toInt() : Default;
}

// Follows the same order of casts as ControlValue, so a value written here is read back by the
// same route. On an object that declares no "value" property, setProperty adds a dynamic one,
// which ControlValue then finds.
void SetControlValue(QWidget* W, const char* Name, int32_t Value) {
  QObject* o = Control<QObject>(W, Name);
  if (!o) return;
  if (auto* s = qobject_cast<TLSlider*>(o))
    s->SetSliderPos(Value);
  else if (auto* s = qobject_cast<QSpinBox*>(o))
    s->setValue(Value);
  else if (auto* s = qobject_cast<QAbstractSlider*>(o))
    s->setValue(Value);
  else
    o->setProperty("value", Value);
}

// The fill-mode popup menu of the tools window: the menu whose items are "Fill 1" .. "Fill 5".
QMenu* FillModeMenu(QWidget* W) {
  if (!W) return nullptr;
  // The menu is recognised by the text of its first item with the shortcut marks removed, so
  // "&Fill 1" matches as well. Renaming that item would make the fill mode neither saved nor
  // loaded.
  for (QMenu* m : W->findChildren<QMenu*>())
    if (!m->actions().isEmpty() && m->actions().first()->text().remove(QLatin1Char('&')) == QStringLiteral("Fill 1"))
      return m;
  return nullptr;
}

void ToolOptions_SaveSection(QWidget* W, const std::string& Section) {
  // Declared before the test of the window so that its lifetime spans the writes of both branches,
  // including the early return.
  TRegistryBatch settings;
  if (!W) {
    // Without the tools window the options are written as its controls start.
    Reg_WriteBool(Section, "Use_pattern", false);
    Reg_WriteBool(Section, "Use_Brush", false);
    Reg_WriteBool(Section, "Use_Antialias", true);
    Reg_WriteBool(Section, "Filled", true);
    Reg_WriteInteger(Section, "Pen_Size", 1);
    Reg_WriteInteger(Section, "Polygon_Sides", 3);
    Reg_WriteInteger(Section, "Fill_Mode", 0);
    return;
  }
  // The default counts only when the check box is missing; the defaults passed below are the same
  // as those written without a window.
  auto checked = [&](const char* Name, bool Default) {
    const QAbstractButton* b = Control<QAbstractButton>(W, Name);
    return b ? b->isChecked() : Default;
  };
  // Taken from the current brush instead of a control; without a brush it is stored as false.
  Reg_WriteBool(Section, "Use_pattern", CurrentBrush && CurrentBrush->UsePattern());
  Reg_WriteBool(Section, "Use_Brush", checked("CheckBox_TabDrawing_UseBrush", false));
  Reg_WriteBool(Section, "Use_Antialias", checked("CheckBox_TabDrawing_AAlias", true));
  Reg_WriteBool(Section, "Filled", checked("CheckBox_TabDrawing_Filled", true));
  Reg_WriteInteger(Section, "Pen_Size", ControlValue(W, "UpDown_pensize", 1));
  Reg_WriteInteger(Section, "Polygon_Sides", ControlValue(W, "UpDown_Sides", 3));
  // Stays 0 when there is no fill menu. When the menu exists but no item is checked, the item
  // count is stored: 5 for five items, which ToolOptions_LoadSection brings back to index 4.
  int32_t fill = 0;
  if (const QMenu* m = FillModeMenu(W)) {
    const QList<QAction*> items = m->actions();
    fill = static_cast<int32_t>(items.size());
    for (int i = 0; i < items.size(); ++i)
      if (items[i]->isChecked()) {
        fill = i;
        break;
      }
  }
  Reg_WriteInteger(Section, "Fill_Mode", fill);
}

// Brings the controls to the stored options. Without a window it does nothing, and a control that
// is not found is skipped.
void ToolOptions_LoadSection(QWidget* W, const std::string& Section) {
  if (!W) return;
  auto check = [&](const char* Name, const char* Value) {
    // The button's present state is the default, so a value that has not been stored yet leaves
    // the button as it is.
    if (QAbstractButton* b = Control<QAbstractButton>(W, Name)) b->setChecked(Reg_ReadBool(Section, Value, b->isChecked()));
  };
  check("CheckBox_TabDrawing_UseBrush", "Use_Brush");
  check("CheckBox_TabDrawing_AAlias", "Use_Antialias");
  check("CheckBox_TabDrawing_Filled", "Filled");
  // As with the check boxes, the control's present value is the default; 1 matters only if the
  // control is missing, and then nothing is set either.
  SetControlValue(W, "UpDown_pensize", Reg_ReadInteger(Section, "Pen_Size", ControlValue(W, "UpDown_pensize", 1)));
  SetControlValue(W, "UpDown_Sides", Reg_ReadInteger(Section, "Polygon_Sides", ControlValue(W, "UpDown_Sides", 3)));
  if (QMenu* m = FillModeMenu(W)) {
    const QList<QAction*> items = m->actions();
    // Limits the stored index to the items there are: with five items a stored 5 becomes 4 and a
    // stored -1 becomes 0. The list cannot be empty here, since FillModeMenu skips menus without
    // actions.
    const int32_t idx = std::max(0, std::min(Reg_ReadInteger(Section, "Fill_Mode", 0), int32_t(items.size()) - 1));
    items[idx]->setChecked(true);
  }
}

// One row per tool button. Mode is the key under which CreateToolBar_Mouse files the action in
// ToolButtons, so two rows must not share a mode.
struct TToolButtonDef {
  const char* Name;
  const char* Hint;
  tzarvo_toolmode Mode;
  void (TFormMain_Zarvo::*Handler)(TObject*);
  bool Geometric;  // an item of the geometric selections' drop-down
  // The short text for the drop-down menu; when it is null, the hint serves as the action's text
  // too.
  const char* Caption;
};

// The order of the rows is the order of the buttons in the column, and the first geometric row
// fixes the place of the drop-down. The rotate and transform layer tools have no row:
// Env_SetToolMode shows them through the Move Layer button.
const std::vector<TToolButtonDef>& ToolButtonDefs() {
  using W = TFormMain_Zarvo;
  static const std::vector<TToolButtonDef> defs = {
      {"speedbutton_none", "No Tool", tmnone, &W::speedbutton_noneClick, false, nullptr},
      {"speedbutton_CropMode", "Define Crop / Work Area", tmcrop, &W::speedbutton_CropModeClick, false, nullptr},
      {"speedbutton_MoveLayer", "Move Layer", tmmovelayer, &W::speedbutton_movelayerClick, false, nullptr},
      {"speedbutton_MoveSelection", "Move Selection", tmmoveselection, &W::speedbutton_MoveSelectionClick, false, nullptr},
      {"speedbutton_SelectbyColor", "Select by Color", tmSelectbyColor, &W::speedbutton_SelectbyColorClick, false, nullptr},
      {"speedbutton_SelectbyMagicWand", "Select by Magic Wand", tmSelectbyMagicWand,
       &W::speedbutton_SelectbyMagicWandClick, false, nullptr},
      {"speedbutton_SelectbyPainting", "Select by Painting", tmSelectbyPainting, &W::speedbutton_SelectbyPaintingClick,
       false, nullptr},
      {"speedbutton_SelectByLasso", "Select by Lasso", tmSelectbyLasso, &W::Speedbutton_SelectbyLassoClick, false, nullptr},
      {"speedbutton_SelectbyPolygon", "Select by Polygon", tmSelectbyPolygon, &W::speedbutton_SelectbyPolygonClick, false,
       nullptr},
      {"speedbutton_SelPencil", "Select by Pencil", tmGeomSelectPencil, &W::speedbutton_SelPencilClick, true, "Pencil"},
      {"speedbutton_Selline", "Select by Line", tmGeomSelectLine, &W::speedbutton_SellineClick, true, "Linear"},
      {"speedbutton_SelArrow", "Select by Arrow", tmGeomSelectArrow, &W::speedbutton_SelArrowClick, true, "Arrow"},
      {"speedbutton_SelEllipse", "Select by Ellipse", tmGeomSelectEllipse, &W::speedbutton_SelEllipseClick, true,
       "Elliptical"},
      {"speedbutton_SelRect", "Select by Rectangle", tmGeomSelectRect, &W::speedbutton_SelRectClick, true, "Rectangular"},
      {"speedbutton_SelRoundRect", "Select by Round Rectangle", tmGeomSelectRoundRect, &W::speedbutton_SelRoundRectClick,
       true, "Round Rect"},
      {"speedbutton_SelRegPoly", "Select by Reg.Polygon", tmGeomSelectRegularPolygon, &W::speedbutton_SelRegPolyClick,
       true, "Reg. Polygon"},
      {"speedbutton_SelBezier", "Select by Bezier", tmGeomSelectBezier, &W::speedbutton_SelBezierClick, true, "Bezier"},
      {"speedbutton_PickColor", "Pick Color", tmPickColor, &W::speedbutton_pickColorClick, false, nullptr},
      {"speedbutton_Text", "Add Text", tmText, &W::speedbutton_TextClick, false, nullptr},
      {"speedbutton_pencil", "Pencil", tmPencil, &W::speedbutton_pencilClick, false, nullptr},
      {"speedbutton_Line", "Line", tmLine, &W::speedbutton_LineClick, false, nullptr},
      {"speedbutton_Arrow", "Arrow", tmArrow, &W::Speedbutton_ArrowClick, false, nullptr},
      {"speedbutton_Ellipse", "Ellipse", tmEllipse, &W::speedbutton_EllipseClick, false, nullptr},
      {"speedbutton_Rect", "Rectangle", tmRect, &W::speedbutton_RectClick, false, nullptr},
      {"speedbutton_RoundRect", "Round Rectangle", tmRoundRect, &W::SpeedButton_RoundRectClick, false, nullptr},
      {"speedbutton_RegularPolygon", "Reg.Polygon", tmRegularPolygon, &W::speedbutton_RegularPolygonClick, false, nullptr},
      {"speedbutton_Bezier", "Bezier Curve", tmBezier, &W::speedbutton_BezierClick, false, nullptr},
      {"speedbutton_fill", "Fill Bucket", tmFill, &W::speedbutton_FillClick, false, nullptr},
      {"speedbutton_replace", "Replace", tmReplace, &W::speedbutton_ReplaceClick, false, nullptr},
      {"speedbutton_HistoryBrush", "History Brush", tmHistoryBrush, &W::speedbutton_HistoryBrushClick, false, nullptr},
      {"speedbutton_Paint", "Paint Brush", tmPaint, &W::speedbutton_PaintClick, false, nullptr},
      {"speedbutton_Clone", "Clone Brush", tmCloneBrush, &W::speedbutton_CloneClick, false, nullptr},
      {"speedbutton_EraseLayer", "Erase / restore Layer Brush", tmeraselayer, &W::speedbutton_EraseLayerClick, false,
       nullptr},
      {"speedbutton_ObjectStamp", "Object Stamp", tmObjectStamp, &W::speedbutton_ObjectStampClick, false, nullptr},
      {"speedbutton_Deform", "Deform Tool", tmDeform, &W::speedbutton_DeformClick, false, nullptr},
  };
  return defs;
}

// The tool bar button's picture: the tool's own picture, drawn by the program.
QIcon ToolIcon(tzarvo_toolmode m) { return ToolIcon_Draw(m); }

}  // namespace

// ------------------------------------------------------------------ set-up

void TFormMain_Zarvo::Env_LoadCursorsFromResourceFile() {
  // The pictures are drawn once here; every later ToolCursor reuses them.
  for (const TToolCursorDef& d : ToolCursor_Defs()) (void)ToolCursor_Get(d.Index);
}

QCursor TFormMain_Zarvo::ToolCursor(int32_t Idx) const { return ToolCursor_Get(Idx); }

// Tries the known pointer first, then the children of the main window, then the top-level windows,
// which covers a tools window that has another parent. The result can be null, and the option and
// loading code here copes with that.
QWidget* TFormMain_Zarvo::ToolsWindow() const {
  if (FormTools) return FormTools;
  if (QWidget* w = findChild<QWidget*>(QStringLiteral("FormTools"))) return w;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QStringLiteral("FormTools")) return w;
  return nullptr;
}

// Creates the tool actions and the edit-mode panel, and fills the main window's pointers to them.
// It has to run before the tool and edit-mode methods below, several of which use these controls
// without testing them.
void CreateToolBar_Mouse(TFormMain_Zarvo& W) {
  auto* group = new QActionGroup(&W);
  // One exclusive group holds the plain and the geometric tools together, so choosing an entry of
  // the drop-down releases the checked button of the column.
  group->setExclusive(true);
  auto* geomMenu = new QMenu(&W);
  geomMenu->setObjectName(QStringLiteral("Menu_GeomSelections"));
  for (const TToolButtonDef& d : ToolButtonDefs()) {
    auto* a = new QAction(ToolIcon(d.Mode), QString::fromLatin1(d.Caption ? d.Caption : d.Hint), &W);
    a->setObjectName(QString::fromLatin1(d.Name));
    a->setToolTip(QString::fromLatin1(d.Hint));
    a->setCheckable(true);
    group->addAction(a);
    // The triggered signal comes from the user's click and not from setChecked, so Env_SetToolMode
    // can check an action without loading the tool a second time. The handler is copied into the
    // lambda, and the main window as context ends the connection with its own life.
    QObject::connect(a, &QAction::triggered, &W, [&W, h = d.Handler] { (W.*h)(&W); });
    W.ToolButtons[d.Mode] = a;
    if (d.Geometric) {
      geomMenu->addAction(a);
      // Made once, at the first geometric row, with that tool's icon; Env_SetToolMode changes the
      // icon when a geometric tool is loaded.
      if (!W.speedbutton_GeomSelections) {
        W.speedbutton_GeomSelections = new QToolButton(&W);
        W.speedbutton_GeomSelections->setObjectName(QStringLiteral("speedbutton_GeomSelections"));
        W.speedbutton_GeomSelections->setPopupMode(QToolButton::InstantPopup);
        W.speedbutton_GeomSelections->setMenu(geomMenu);
        W.speedbutton_GeomSelections->setCheckable(true);
        W.speedbutton_GeomSelections->setIcon(a->icon());
        // It is a child of the main window but not yet in a layout, so it would otherwise appear
        // over the window's corner. ToolButtons_Place shows it.
        W.speedbutton_GeomSelections->hide();
      }
    }
  }
  // These are further pointers to actions already in the map, not new ones. All six modes have a
  // row in the table, so each lookup finds an existing action.
  W.speedbutton_none = W.ToolButtons[tmnone];
  W.speedbutton_CropMode = W.ToolButtons[tmcrop];
  W.speedbutton_MoveLayer = W.ToolButtons[tmmovelayer];
  W.speedbutton_EraseLayer = W.ToolButtons[tmeraselayer];
  W.speedbutton_ObjectStamp = W.ToolButtons[tmObjectStamp];
  W.speedbutton_Deform = W.ToolButtons[tmDeform];
  // The delay of zero puts the placing off until the event loop runs, when the bar "Toolbar1" can
  // already exist. If Env_SetToolMode comes first, it does the placing and this call finds it
  // done.
  QTimer::singleShot(0, &W, [&W] { W.ToolButtons_Place(); });

  // The edit modes of the painting tools: four pages chosen with their buttons.
  auto* panel = new QWidget(&W);
  panel->setObjectName(QStringLiteral("Panel_EditMode"));
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(2, 0, 2, 0);
  W.PageControl_EditMode = new QTabWidget(panel);
  W.PageControl_EditMode->setObjectName(QStringLiteral("PageControl_EditMode"));
  W.PageControl_EditMode->tabBar()->hide();
  W.PageControl_EditMode->setDocumentMode(true);  // the pages show only their controls
  // The order is a contract: the index of a page is the tab number that GetCurrentEditMode,
  // Env_SetCurrentEditMode and Env_SetCurrentEditTab work with, 0 for color up to 3 for gradient.
  const char* pages[] = {"Color", "Texture", "Retouch", "Gradient"};
  QWidget* pageWidgets[4];
  for (int i = 0; i < 4; ++i) {
    pageWidgets[i] = new QWidget(W.PageControl_EditMode);
    W.PageControl_EditMode->addTab(pageWidgets[i], QString::fromLatin1(pages[i]));
  }
  // Addresses of the window's own pointers, so that the loop below can fill them in the order of
  // the pages.
  QAbstractButton** buttons[] = {&W.Button_EditMode_Color, &W.Button_EditMode_Texture, &W.Button_EditMode_Retouch,
                                 &W.Button_Editmode_Gradient};
  const char* buttonNames[] = {"Button_EditMode_Color", "Button_EditMode_Texture", "Button_EditMode_Retouch",
                               "Button_Editmode_Gradient"};
  for (int i = 0; i < 4; ++i) {
    auto* b = new QToolButton(panel);
    b->setObjectName(QString::fromLatin1(buttonNames[i]));
    b->setText(QString::fromLatin1(pages[i]));
    b->setCheckable(true);
    // The four buttons share the panel as parent, which makes them exclude one another: checking
    // one releases the others.
    b->setAutoExclusive(true);
    *buttons[i] = b;
    row->addWidget(b);
    // The page must change first, because GetCurrentEditMode reads the mode from the page that is
    // showing. The clicked signal is not sent by setChecked, so Env_SetCurrentEditTab does not
    // come back here.
    QObject::connect(b, &QAbstractButton::clicked, &W, [&W, i] {
      W.Env_SetCurrentEditTab(i);
      W.GetCurrentEditMode();
    });
  }
  // The gradient modes paint with the editor's current gradient; the button is enabled when the
  // engines' events are wired, the gradient existing from then on.
  W.Button_Editmode_Gradient->setEnabled(false);
  W.Button_Editmode_Gradient->setToolTip(
      QStringLiteral("Not available yet: needs the gradient editor's current gradient"));
  row->addWidget(W.PageControl_EditMode);
  W.ComboBox_Retouch = new QComboBox(pageWidgets[2]);
  W.ComboBox_Retouch->setObjectName(QStringLiteral("ComboBox_Retouch"));
  // The order must follow the edit modes: the item at index i stands for mode i + 2. "+/- Red" at
  // index 4 is mode 6, and the last of the 16 items, at index 15, is mode 17.
  for (const char* t : {"Anti Red-Eye", "+/- Brightness", "+/- Saturation", "+/- Contrast", "+/- Red", "+/- Green",
                        "+/- Blue", "+/- Cyan", "+/- Magenta", "+/- Yellow", "Sharpen", "Blur", "Emboss Up",
                        "Emboss Down", "Emboss Left", "Emboss Right"})
    W.ComboBox_Retouch->addItem(QString::fromLatin1(t));
  W.Slider_RetouchIntensity = new QSlider(Qt::Horizontal, pageWidgets[2]);
  W.Slider_RetouchIntensity->setObjectName(QStringLiteral("Slider_RetouchIntensity"));
  // The sign gives the direction of a retouch: sceglicursori_pennello takes a value below 0 as
  // minus, and 0 as plus.
  W.Slider_RetouchIntensity->setRange(-100, 100);
  W.Slider_RetouchIntensity->setValue(50);
  auto* retouchRow = new QHBoxLayout(pageWidgets[2]);
  retouchRow->setContentsMargins(0, 0, 0, 0);
  retouchRow->addWidget(W.ComboBox_Retouch);
  retouchRow->addWidget(W.Slider_RetouchIntensity);
  W.ComboBox_Gradientmode = new QComboBox(pageWidgets[3]);
  W.ComboBox_Gradientmode->setObjectName(QStringLiteral("ComboBox_Gradientmode"));
  // The index of an item is added to emGradientReplace to get the mode, so the order here must
  // match the order of those modes.
  for (const char* t : {"Gradient Replace", "Local Gradient", "Global Gradient"})
    W.ComboBox_Gradientmode->addItem(QString::fromLatin1(t));
  // The activated signal is sent for the user's choice and not for setCurrentIndex, so
  // Env_ShowCurrentEditMode can set either box without starting a read-back of the mode.
  QObject::connect(W.ComboBox_Retouch, &QComboBox::activated, &W, [&W] { W.GetCurrentEditMode(); });
  QObject::connect(W.ComboBox_Gradientmode, &QComboBox::activated, &W, [&W] { W.GetCurrentEditMode(); });
  // Crossing zero can change the paint tool's cursor between its minus and plus forms. The
  // connection is made after the starting value was set, so that value does not ask for a cursor
  // during set-up.
  QObject::connect(W.Slider_RetouchIntensity, &QSlider::valueChanged, &W, [&W] {
    W.LoadToolCursor_and_DynamicMode(TShiftState{}, kNoPosition, kNoPosition);
  });
  auto* editBar = new QToolBar(QStringLiteral("Edit Mode"), &W);
  editBar->setObjectName(QStringLiteral("Toolbar_EditMode"));
  editBar->addWidget(panel);
  W.addToolBar(Qt::TopToolBarArea, editBar);
  // Only the button needs setting: the color page was added first and is current already.
  W.Button_EditMode_Color->setChecked(true);
}

// ------------------------------------------------------------------ loading a tool

void TFormMain_Zarvo::LoadToolNoUpdate(tzarvo_toolmode thetoolmode) {
  // The pending result of a layer tool is applied before another tool takes over, and before the
  // new mode is set: applying a rotation or transform loads the move tool, which must not replace
  // the tool being loaded now.
  if (thetoolmode != CurToolMode()) CheckLayer_FreeFromOperations();
  // Both tools may use the same controls, so the old tool's values must be stored before the new
  // tool's are loaded over them. Between two shapes, which share a section, the values just saved
  // are read back unchanged.
  SaveTooloptionstoReg(CurToolMode());
  ReadToolOptionsFromReg(thetoolmode);
  // Taken after the pending layer work, which may have changed the mode itself, and before the
  // assignment below, which would make the two equal.
  const bool changed = thetoolmode != CurToolMode();
  Env.CurrentToolMode = thetoolmode;
  if (changed) {
    // A change of tool clears the state of all three layer tools, whichever was in use. Loading
    // the current tool again keeps it.
    if (MoveLayerTool) MoveLayerTool->Reset();
    if (RotateLayerTool) {
      RotateLayerTool->Reset();
      RotateLayerTool->ResetRotation();
    }
    if (TransformLayerTool) {
      TransformLayerTool->Reset();
      TransformLayerTool->ResetTransform();
    }
  }
  // Runs for an unchanged tool as well, so loading a tool again brings the controls, cursor and
  // buttons back in line with it.
  Handle_Tool_Loaded(this);
}

void TFormMain_Zarvo::LoadTool(tzarvo_toolmode thetoolmode) {
  // Kept now because LoadToolNoUpdate overwrites the mode, and the decision to redraw depends on
  // the tool that was left.
  const tzarvo_toolmode old = CurToolMode();
  LoadToolNoUpdate(thetoolmode);
  // Without an output or a ready environment the tool is still loaded, but there is no display to
  // refresh.
  if (!CurOutput || !EnvironmentReady) return;
  const bool changed = old != thetoolmode;
  // Going from the pencil to the crop tool redraws, and so does loading the paint brush while it
  // is current; going from the pencil to the line does not.
  if (IsPaintThreadTool(old) || (changed && (IsLayerFrameTool(old) || IsLayerFrameTool(thetoolmode))))
    Display_Update(true, false);
}

void TFormMain_Zarvo::Handle_Tool_Loaded(TObject*) {
  QWidget* tools = ToolsWindow();
  if (tools && !tools->isVisible()) {
    // The floating-window settings are asked first; if the window is still hidden after that, it
    // is shown directly.
    Env_FloatingWindow_SetVisible(true, "TFormTools", true);
    if (!tools->isVisible()) tools->show();
  }
  const tzarvo_toolmode m = CurToolMode();
  // Re-applied so that the edit-mode page shows for the drawing and painting tools; the controls
  // are brought to the mode as well, since a restored environment sets the mode without them and
  // the mode is read back from them below.
  if (m >= 20 && m <= 30) {
    // Given the current mode, Env_SetCurrentEditMode shows the page and returns early. The second
    // call is therefore needed to bring the retouch and gradient boxes to the mode.
    Env_SetCurrentEditMode(CurEditMode());
    Env_ShowCurrentEditMode();
  }
  if (FormTools) {
    FormTools->settingTab = true;
    FormTools->Env_UpdateTabSettings();
    FormTools->settingTab = false;
  }
  // No mouse position is known here, so the layer tools get their plain cursor and the crop tool
  // keeps the last hit code until a call with a position comes.
  LoadToolCursor_and_DynamicMode(TShiftState{}, kNoPosition, kNoPosition);
  // Reads the mode back from the controls, so it must follow the step above that sets them. For
  // tools outside 20 to 30 the page that happens to be showing decides.
  GetCurrentEditMode();
  // The clone window goes with the clone brush alone: loading any other tool closes it, and
  // speedbutton_CloneClick opens it after the load.
  if (m != tmCloneBrush)
    if (QWidget* clone = findChild<QWidget*>(QStringLiteral("FormClone"))) clone->close();
  // Comes last to bring the buttons and menu items in line, also for tools that were loaded
  // without a click on their button.
  Env_SetToolMode();
}

void TFormMain_Zarvo::ToolButtons_Place() {
  QToolBar* bar = findChild<QToolBar*>(QStringLiteral("Toolbar1"));
  // The flag is set only once the bar has been found, so a call that comes too early changes
  // nothing and a later one can still do the work. After that the buttons cannot be added twice.
  if (ToolButtons_Placed || !bar) return;
  ToolButtons_Placed = true;
  bool geomPlaced = false;
  for (const TToolButtonDef& d : ToolButtonDefs()) {
    // The eight geometric tools take a single place in the column, that of the first one; all
    // eight are reached through the drop-down's menu.
    if (!d.Geometric) {
      bar->addAction(ToolButtons[d.Mode]);
    } else if (!geomPlaced) {
      // The drop-down's place in the column starts disabled when the column is (while no picture is
      // open); from then on it follows the column, as the other buttons do.
      QAction* place = bar->addWidget(speedbutton_GeomSelections);
      place->setEnabled(true);
      // A tool bar shows and hides an added widget through its action, and the button was hidden
      // when it was created.
      place->setVisible(true);
      speedbutton_GeomSelections->show();
      geomPlaced = true;
    }
  }
  (new TToolColumnFitter(bar))->Fit();
}

// Makes the buttons, the layer menu items and the drop-down show the current mode. It only changes
// their state and loads nothing, so it can be called at any time after set-up.
void TFormMain_Zarvo::Env_SetToolMode() {
  ToolButtons_Place();
  QAction* layerMode = findChild<QAction*>(QStringLiteral("LayerMode1"));
  // Switched off first and on again below for the move, rotate and transform tools, so other modes
  // need no case of their own.
  if (layerMode) layerMode->setEnabled(false);
  const tzarvo_toolmode m = CurToolMode();
  auto checkItem = [this](const char* Name) {
    if (QAction* a = findChild<QAction*>(QString::fromLatin1(Name))) {
      // An action that is not checkable ignores setChecked, so this has to come first.
      a->setCheckable(true);
      a->setChecked(true);
    }
  };
  // A search instead of an index, because some modes have no button; those leave the checked
  // button as it is.
  auto it = ToolButtons.find(m);
  if (m == tmRotateLayer || m == tmTransformLayer) {
    // Rotate and transform have no button of their own and count as forms of Move Layer. Its click
    // handler knows this and leaves such a mode in place.
    speedbutton_MoveLayer->setChecked(true);
    if (layerMode) layerMode->setEnabled(true);
    checkItem(m == tmRotateLayer ? "menuPopupRight_LayerTool_Rotate" : "menuPopupRight_LayerTool_Transform");
  } else if (it != ToolButtons.end()) {
    if (m != tmcrop || !it->second->isChecked()) it->second->setChecked(true);
    if (m == tmmovelayer) {
      if (layerMode) layerMode->setEnabled(true);
      checkItem("menuPopupRight_LayerTool_Resize");
    }
  }
  if (speedbutton_GeomSelections) {
    const bool geom = m >= 10 && m <= 17;
    // The drop-down is a separate button outside the action group, so its pressed state has to be
    // set by hand. After another tool is loaded it keeps the icon of the last geometric tool.
    speedbutton_GeomSelections->setChecked(geom);
    if (geom && it != ToolButtons.end()) speedbutton_GeomSelections->setIcon(it->second->icon());
  }
}

void TFormMain_Zarvo::SaveTooloptionstoReg(tzarvo_toolmode thetoolmode) {
  const std::string section = ToolOptions_Section(thetoolmode);
  if (section.empty()) return;
  // With no tools window found, this stores the starting values of the options in the section.
  ToolOptions_SaveSection(ToolsWindow(), section);
}

void TFormMain_Zarvo::ReadToolOptionsFromReg(tzarvo_toolmode thetoolmode) {
  const std::string section = ToolOptions_Section(thetoolmode);
  if (section.empty()) return;
  // Reads into the same controls that SaveTooloptionstoReg reads from, so the two must run in the
  // order LoadToolNoUpdate gives them.
  ToolOptions_LoadSection(ToolsWindow(), section);
}

// ------------------------------------------------------------------ edit modes

void TFormMain_Zarvo::GetCurrentEditMode() {
  // Works from the controls to the mode, the opposite way to Env_ShowCurrentEditMode. Before the
  // panel exists the mode is left alone.
  if (!PageControl_EditMode) return;
  switch (PageControl_EditMode->currentIndex()) {
    case 0: Env.CurrentEditMode = emColor; break;
    case 1: Env.CurrentEditMode = emTexture; break;
    case 2: {
      const int i = ComboBox_Retouch->currentIndex();
      // Index 0 gives mode 2 and index 15 gives mode 17. An index of -1, for no selection, leaves
      // the mode unchanged.
      if (i >= 0 && i <= 15) Env.CurrentEditMode = static_cast<tzarvo_editmode>(i + 2);
      break;
    }
    case 3: {
      // The gradient box is hidden for the paint tool, so whatever it still holds must not count.
      if (CurToolMode() == tmPaint) {
        Env.CurrentEditMode = emGradientReplace;
        break;
      }
      const int i = ComboBox_Gradientmode->currentIndex();
      if (i >= 0 && i <= 2) Env.CurrentEditMode = static_cast<tzarvo_editmode>(emGradientReplace + i);
      break;
    }
    default: break;
  }
  // CurrentEditMode is a second copy of the mode; it is set here and in Env_ShowCurrentEditMode to
  // keep it equal to the one in Env.
  CurrentEditMode = Env.CurrentEditMode;
}

void TFormMain_Zarvo::Env_SetCurrentEditMode(tzarvo_editmode theeditmode) {
  // Finds the page from the mode's number: mode 7, for example, goes to tab 2 with retouch option
  // 5, and modes from 19 on go to tab 3. Color falls through to tab 0.
  int32_t tab = 0;
  if (theeditmode == emTexture)
    tab = 1;
  else if (theeditmode >= 2 && theeditmode <= 18)
    tab = 2;
  else if (theeditmode >= 19)
    tab = 3;
  ComboBox_Gradientmode->setVisible(CurToolMode() != tmPaint);
  Env_SetCurrentEditTab(tab);
  if (tab == 2) Env_SetRetouchOptions(theeditmode - 2);
  // Placed after the page is shown on purpose: the button handlers pass the current mode just to
  // bring its page up.
  if (theeditmode == CurEditMode()) return;
  Env.CurrentEditMode = theeditmode;
  Env_ShowCurrentEditMode();
}

void TFormMain_Zarvo::Env_ShowCurrentEditMode() {
  // Works from the mode to the controls, the opposite way to GetCurrentEditMode.
  const tzarvo_editmode e = CurEditMode();
  CurrentEditMode = e;
  if (e == emColor)
    Env_SetCurrentEditTab(0);
  else if (e == emTexture)
    Env_SetCurrentEditTab(1);
  else if (e <= emClone) {
    Env_SetCurrentEditTab(2);
    // Undoes the offset of 2 used when reading the box. The limit covers modes without an item:
    // mode 18 would give index 16 and is shown as 15, the last one.
    ComboBox_Retouch->setCurrentIndex(std::clamp(int(e) - 2, 0, ComboBox_Retouch->count() - 1));
  } else {
    Env_SetCurrentEditTab(3);
    ComboBox_Gradientmode->setCurrentIndex(int(e) - emGradientReplace);
  }
}

void TFormMain_Zarvo::Env_SetCurrentEditTab(int32_t theTabIdx) {
  if (!PageControl_EditMode) return;
  // Besides ignoring a wrong tab, this keeps the index within the four buttons of the array below.
  if (theTabIdx < 0 || theTabIdx >= PageControl_EditMode->count()) return;
  PageControl_EditMode->setCurrentIndex(theTabIdx);
  // The paint tool paints a gradient in one way only: its mode box stays hidden then.
  if (ComboBox_Gradientmode) ComboBox_Gradientmode->setVisible(CurToolMode() != tmPaint);
  // Must stand in the order of the pages, since the tab index picks the button. Checking one
  // releases the other three.
  QAbstractButton* b[] = {Button_EditMode_Color, Button_EditMode_Texture, Button_EditMode_Retouch,
                          Button_Editmode_Gradient};
  if (b[theTabIdx]) b[theTabIdx]->setChecked(true);
}

void TFormMain_Zarvo::Env_CheckToolButtons() {
  if (!CurProject || !CurOutput) return;
  const int32_t active = CurProject->activelayer();
  // An index of 0 or below counts as having no layer to erase, while deform and object stamp stay
  // available.
  if (active <= 0) {
    speedbutton_EraseLayer->setEnabled(false);
    if (speedbutton_EraseLayer->isChecked()) Env.CurrentToolMode = tmnone;
    speedbutton_Deform->setEnabled(true);
    speedbutton_ObjectStamp->setEnabled(true);
    return;
  }
  speedbutton_EraseLayer->setEnabled(true);
  // Loads the erase tool anew, which runs the whole loading path; if it was already the current
  // tool, LoadTool also refreshes the display.
  if (speedbutton_EraseLayer->isChecked()) LoadTool(tmeraselayer);
  const TZarvo_Output_Img_Layer* L = CurProject->CurLayer_Img();
  // While the layer's alpha is being edited, deform and object stamp are not offered. If one of
  // them is the checked tool, the program falls back to no tool.
  if (L && L->EditAlpha()) {
    speedbutton_Deform->setEnabled(false);
    speedbutton_ObjectStamp->setEnabled(false);
    if (speedbutton_Deform->isChecked() || speedbutton_ObjectStamp->isChecked()) {
      speedbutton_none->setChecked(true);
      // Checking the action does not send its triggered signal, so the handler is called directly
      // to load the mode.
      speedbutton_noneClick(this);
    }
  } else {
    speedbutton_Deform->setEnabled(true);
    speedbutton_ObjectStamp->setEnabled(true);
  }
}

// ------------------------------------------------------------------ cursors

void TFormMain_Zarvo::LoadToolCursor_and_DynamicMode(TShiftState shift, int32_t xMove, int32_t yMove) {
  // Both coordinates must be real; one kNoPosition is enough to treat the position as unknown.
  const bool hasPos = xMove != kNoPosition && yMove != kNoPosition;
  const tzarvo_toolmode m = CurToolMode();
  if (hasPos && m == tmcrop) {
    // Hit mode 1 (with Shift) also reports the inside: the move of the whole frame.
    WorkArea_HitCode = WorkArea_HitTest(shift.Contains(ssShift) ? 1 : 0, xMove, yMove);
  }
  // The precise setting replaces the pictures of the brush-like tools with cursor -3.
  const bool precise = PaintBrushTool && PaintBrushTool->PreciseCursors;
  int32_t c = Image1_CursorIdx;
  switch (m) {
    case tmnone: c = -2; break;
    case tmcrop:
      // Uses the stored hit code, so a call without a position keeps the cursor of the last test.
      // Code 13 gets cursor 54, the same one CheckCursor sets for it.
      switch (WorkArea_HitCode) {
        case 1: case 2: c = 51; break;
        case 3: case 4: c = 50; break;
        case 9: case 12: c = 59; break;
        case 10: case 11: c = 58; break;
        case 13: c = 54; break;
        default: c = 53; break;
      }
      break;
    case tmmovelayer:
      // The text layer mode comes before the test of the position, so the resize cursor 57 does
      // not show in it.
      if (TextLayerMode)
        c = 52;
      else if (hasPos && MoveLayerTool && MoveLayerTool->GetResizeLayerMode(xMove, yMove) != mlResizeNone)
        c = 57;
      else
        c = 15;
      break;
    case tmeraselayer: c = precise ? -3 : 7; break;
    case tmmoveselection: c = -21; break;
    case tmSelectbyColor: c = 32; break;
    case tmSelectbyMagicWand: c = 13; break;
    case tmSelectbyPainting: c = precise ? -3 : 33; break;
    case tmPickColor: c = 10; break;
    case tmText: c = 14; break;
    case tmFill: c = 8; break;
    case tmReplace: c = 43; break;
    case tmPaint:
      // The paint cursor depends on the edit mode and the slider as well. That method stores and
      // sets the cursor itself, hence the return.
      sceglicursori_pennello();
      return;
    case tmHistoryBrush: c = precise ? -3 : 44; break;
    case tmCloneBrush: c = precise ? -3 : 12; break;
    case tmObjectStamp: c = precise ? -3 : 45; break;
    case tmDeform: c = precise ? -3 : 11; break;
    // Leaves the cursor and its stored index as they were.
    case tmMeasure: return;
    case tmRotateLayer:
      // Cursor 57 needs a known position on the rotation handle; without a position, or in text
      // layer mode, -2 shows.
      c = hasPos && !TextLayerMode && RotateLayerTool && RotateLayerTool->GetRotateLayerMode(xMove, yMove) == rlOn ? 57 : -2;
      break;
    case tmTransformLayer:
      c = hasPos && !TextLayerMode && TransformLayerTool &&
                  TransformLayerTool->GetTransformLayerMode(xMove, yMove) != tl_Off
              ? 15
              : -2;
      break;
    default:
      // The selection outlines and the shapes.
      c = -3;
      break;
  }
  // Remembered so that CheckCursor can put the tool's cursor back after a key has changed it for a
  // while.
  Image1_CursorIdx = c;
  Image1->setCursor(ToolCursor(c));
}

void TFormMain_Zarvo::sceglicursori_pennello() {
  // Only the paint tool's cursor is chosen here; for other tools a direct call changes nothing.
  if (CurToolMode() != tmPaint) return;
  const bool precise = PaintBrushTool && PaintBrushTool->PreciseCursors;
  const tzarvo_editmode e = CurEditMode();
  int32_t c = -3;
  if (!precise && e != emColor) {
    // A missing slider counts as plus, as does a value of 0.
    const bool minus = Slider_RetouchIntensity && Slider_RetouchIntensity->value() < 0;
    // Takes the minus cursor first. For brightness, -30 on the slider gives cursor 23 and 50 gives
    // 24.
    auto pick = [&](int32_t Minus, int32_t Plus) { return minus ? Minus : Plus; };
    switch (e) {
      case emTexture: c = 31; break;
      case emBrightness: c = pick(23, 24); break;
      case emSaturation: c = pick(27, 28); break;
      case emContrast: c = pick(29, 30); break;
      case emRed: c = pick(21, 22); break;
      case emGreen: c = pick(19, 20); break;
      case emBlue: c = pick(17, 18); break;
      case emCyan: c = pick(39, 38); break;
      case emMagenta: c = pick(41, 40); break;
      case emYellow: c = pick(37, 36); break;
      // Modes without a picture of their own, such as sharpen, blur and the gradients, share the
      // cursor of the color mode.
      default: c = -3; break;
    }
  }
  Image1_CursorIdx = c;
  Image1->setCursor(ToolCursor(c));
}

void TFormMain_Zarvo::CheckCursor(int32_t, TShiftState Shift) {
  // Nothing is changed while the mouse is busy, so pressing a key does not replace the cursor in
  // the middle of a drag.
  if (!CurOutput || !EnvironmentReady || Mouse_Busy) return;
  TPoint p;
  Display_GetPos(p);
  // Outside the display the default cursor shows anyway.
  if (!MouseInDisplay()) return;
  // Holds a temporary cursor for the pressed keys. It is not written to Image1_CursorIdx, which
  // lets the tool's own cursor come back once the keys are released.
  int32_t c = 0;
  // Ctrl with Alt is tested first and so wins over the crop and clone cases.
  if (Shift.Contains(ssCtrl) && Shift.Contains(ssAlt))
    c = -21;
  else if (CurToolMode() == tmcrop) {
    // The hit test works in picture coordinates, so the display position is converted first. The
    // result is used for this cursor only and WorkArea_HitCode keeps its value.
    const TPoint q = Mouse_PicturePoint(p.X, p.Y, false);
    if (WorkArea_HitTest(Shift.Contains(ssShift) ? 1 : 0, q.X, q.Y) == 13) c = 54;
  } else if (CurToolMode() == tmCloneBrush && Shift.Contains(ssShift)) {
    c = 60;
  }
  // 0: the display's own tool cursor shows again.
  if (c == 0)
    Image1->setCursor(ToolCursor(Image1_CursorIdx));
  else
    Image1->setCursor(ToolCursor(c));
}

void TFormMain_Zarvo::CheckOtherKey(int32_t key, TShiftState, bool bKeyDown) {
  if (!CurOutput || !EnvironmentReady || Mouse_Busy) return;
  // Key 32 is the space bar. Both pressing and releasing it are passed on, so the view can follow
  // how long the key is held.
  if (key == 32) ToggleCleanView(bKeyDown);
}

void TFormMain_Zarvo::CheckEscKey(int32_t key, TShiftState) {
  // No disk search of the main window runs in this program: nothing to stop.
  (void)key;
}

// ------------------------------------------------------------------ tool bar buttons

void TFormMain_Zarvo::speedbutton_noneClick(TObject*) { LoadTool(tmnone); }
void TFormMain_Zarvo::speedbutton_CropModeClick(TObject*) { LoadTool(tmcrop); }
void TFormMain_Zarvo::speedbutton_movelayerClick(TObject*) {
  // The rotate and transform tools are kinds of the layer tool: they stay.
  if (CurToolMode() == tmRotateLayer || CurToolMode() == tmTransformLayer) {
    // The click may have changed the checked state, so the buttons and menu items are set back to
    // the mode that stays.
    Env_SetToolMode();
    return;
  }
  LoadTool(tmmovelayer);
}
void TFormMain_Zarvo::speedbutton_MoveSelectionClick(TObject*) { LoadTool(tmmoveselection); }
void TFormMain_Zarvo::speedbutton_SelectbyColorClick(TObject*) { LoadTool(tmSelectbyColor); }
void TFormMain_Zarvo::speedbutton_SelectbyMagicWandClick(TObject*) { LoadTool(tmSelectbyMagicWand); }
void TFormMain_Zarvo::speedbutton_SelectbyPaintingClick(TObject*) { LoadTool(tmSelectbyPainting); }
void TFormMain_Zarvo::Speedbutton_SelectbyLassoClick(TObject*) { LoadTool(tmSelectbyLasso); }
void TFormMain_Zarvo::speedbutton_SelectbyPolygonClick(TObject*) { LoadTool(tmSelectbyPolygon); }
void TFormMain_Zarvo::speedbutton_SelPencilClick(TObject*) { LoadTool(tmGeomSelectPencil); }
void TFormMain_Zarvo::speedbutton_SellineClick(TObject*) { LoadTool(tmGeomSelectLine); }
void TFormMain_Zarvo::speedbutton_SelArrowClick(TObject*) { LoadTool(tmGeomSelectArrow); }
void TFormMain_Zarvo::speedbutton_SelEllipseClick(TObject*) { LoadTool(tmGeomSelectEllipse); }
void TFormMain_Zarvo::speedbutton_SelRectClick(TObject*) { LoadTool(tmGeomSelectRect); }
void TFormMain_Zarvo::speedbutton_SelRoundRectClick(TObject*) { LoadTool(tmGeomSelectRoundRect); }
void TFormMain_Zarvo::speedbutton_SelRegPolyClick(TObject*) { LoadTool(tmGeomSelectRegularPolygon); }
void TFormMain_Zarvo::speedbutton_SelBezierClick(TObject*) { LoadTool(tmGeomSelectBezier); }
void TFormMain_Zarvo::speedbutton_pickColorClick(TObject*) { LoadTool(tmPickColor); }
void TFormMain_Zarvo::speedbutton_TextClick(TObject*) { LoadTool(tmText); }
void TFormMain_Zarvo::speedbutton_pencilClick(TObject*) {
  LoadTool(tmPencil);
  // The mode passed is the current one, so this only brings up its page, and the retouch option
  // where there is one. The other shape, fill, replace and paint handlers do the same after
  // loading.
  Env_SetCurrentEditMode(CurEditMode());
}
void TFormMain_Zarvo::speedbutton_LineClick(TObject*) {
  LoadTool(tmLine);
  Env_SetCurrentEditMode(CurEditMode());
}
void TFormMain_Zarvo::Speedbutton_ArrowClick(TObject*) {
  LoadTool(tmArrow);
  Env_SetCurrentEditMode(CurEditMode());
}
void TFormMain_Zarvo::speedbutton_EllipseClick(TObject*) {
  LoadTool(tmEllipse);
  Env_SetCurrentEditMode(CurEditMode());
}
void TFormMain_Zarvo::speedbutton_RectClick(TObject*) {
  LoadTool(tmRect);
  Env_SetCurrentEditMode(CurEditMode());
}
void TFormMain_Zarvo::SpeedButton_RoundRectClick(TObject*) {
  LoadTool(tmRoundRect);
  Env_SetCurrentEditMode(CurEditMode());
}
void TFormMain_Zarvo::speedbutton_RegularPolygonClick(TObject*) {
  LoadTool(tmRegularPolygon);
  Env_SetCurrentEditMode(CurEditMode());
}
void TFormMain_Zarvo::speedbutton_BezierClick(TObject*) {
  LoadTool(tmBezier);
  Env_SetCurrentEditMode(CurEditMode());
}
void TFormMain_Zarvo::speedbutton_FillClick(TObject*) {
  LoadTool(tmFill);
  Env_SetCurrentEditMode(CurEditMode());
}
void TFormMain_Zarvo::speedbutton_ReplaceClick(TObject*) {
  LoadTool(tmReplace);
  Env_SetCurrentEditMode(CurEditMode());
}
void TFormMain_Zarvo::speedbutton_HistoryBrushClick(TObject*) { LoadTool(tmHistoryBrush); }
void TFormMain_Zarvo::speedbutton_PaintClick(TObject*) {
  LoadTool(tmPaint);
  Env_SetCurrentEditMode(CurEditMode());
}
void TFormMain_Zarvo::speedbutton_CloneClick(TObject*) {
  LoadTool(tmCloneBrush);
  // Opened after the load, when the clone brush is already the current tool; loading another tool
  // closes the window again.
  CloneWindow_Open();
}
void TFormMain_Zarvo::speedbutton_EraseLayerClick(TObject*) { LoadTool(tmeraselayer); }
void TFormMain_Zarvo::speedbutton_ObjectStampClick(TObject*) { LoadTool(tmObjectStamp); }
void TFormMain_Zarvo::speedbutton_DeformClick(TObject*) { LoadTool(tmDeform); }
