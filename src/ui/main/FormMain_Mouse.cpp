// The display's mouse handling: a mouse-down prepares the tool's operation (undo entry, working
// picture, painting thread, display timer), the display timer carries a held operation step by
// step, and a mouse-up finishes it. Mouse moves only update the read-outs, the cursor and the
// brush circle, and pan the view with Ctrl+Alt.
#include "FormMain_Zarvo.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QRadioButton>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "FormMain_Display.h"
#include "FormTools.h"
#include "RulerBox.h"
#include "Slider.h"
#include "FormMain_SelectionMask.h"
#include "ToolFillBucket.h"
#include "editor/core/Zarvo_Editor_DisplayCoords.h"
#include "editor/core/Zarvo_Editor_LayerBlend.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_ColorSelect.h"
#include "editor/core/Zarvo_Editor_ObjectRepository.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "editor/core/Zarvo_Editor_PictureLimits.h"
#include "editor/core/Zarvo_Editor_Textures.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "editor/core/Zarvo_Editor_WorkArea.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "editor/tools/Zarvo_Editor_Brush_Types.h"
#include "editor/tools/Zarvo_Editor_DrawingEngine.h"
#include "editor/tools/Qk_WinTab.h"
#include "editor/tools/retouchunit.h"

void CreateToolBar_Mouse(TFormMain_Zarvo& W);

namespace {

// Passed as both coordinates when the cursor is reloaded at mouse-up and no position is to be
// judged. It is far below zero, so it cannot be mistaken for a point on the picture.
constexpr int32_t kNoPosition = -123456;

// Rounds by the current floating-point mode, by default to the nearest whole number with halves
// going to the even one: 2.5 gives 2 and 3.5 gives 4. The value has to fit in 32 bits.
int32_t Rnd(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Puts keys and mouse buttons into one set, the form that the handlers expect. Code that compares
// the whole set, like the layer pick on Shift and left button, therefore sees the buttons as well.
TShiftState ShiftOf(Qt::KeyboardModifiers M, Qt::MouseButtons B) {
  TShiftState s;
  if (M & Qt::ShiftModifier) s.Include(ssShift);
  if (M & Qt::AltModifier) s.Include(ssAlt);
  if (M & Qt::ControlModifier) s.Include(ssCtrl);
  if (B & Qt::LeftButton) s.Include(ssLeft);
  if (B & Qt::RightButton) s.Include(ssRight);
  if (B & Qt::MiddleButton) s.Include(ssMiddle);
  return s;
}

// Tools whose strokes are painted by PaintingThread, which reads the cursor itself.
// Tool_ComputeStrokeFlags keeps the answer in Stroke_PaintThread for the rest of the stroke.
bool IsPaintThreadTool(tzarvo_toolmode m) {
  return m == tmeraselayer || m == tmPaint || m == tmHistoryBrush || m == tmCloneBrush;
}
// These tools act on the very pixel that was clicked. Moving the point to the grid could make them
// start from a neighbour of another colour.
bool NeverSnaps(tzarvo_toolmode m) {
  return m == tmFill || m == tmReplace || m == tmSelectbyMagicWand || m == tmSelectbyColor;
}

// Follows the pointer leaving the display and the display's size, and feeds the window's key
// changes to the cursor checks; nothing is swallowed.
class TMouseEventFilter : public QObject {
public:
  explicit TMouseEventFilter(TFormMain_Zarvo* W) : fW(W) {}

  // The display's own mouse events reach the handlers; the filter adds leaving, resizing and keys.
  bool eventFilter(QObject* Watched, QEvent* E) override {
    if (Watched == fW->Image1) {
      switch (E->type()) {
        case QEvent::Leave: fW->Handle_DisplayMouseLEave(fW); return false;
        case QEvent::Resize:
          // The filter is installed before the overlay is created, so the overlay may still be
          // missing when a resize arrives.
          if (fW->Image1_Overlay) fW->Image1_Overlay->resize(fW->Image1->size());
          return false;
        default: return false;
      }
    }
    if (Watched == fW->PageControl_EditMode && E->type() == QEvent::MouseButtonRelease) {
      // A right click on the edit-mode pages offers the layout choices.
      auto* m = static_cast<QMouseEvent*>(E);
      const QPoint p = m->position().toPoint();
      fW->PageControl_EditModeMouseUp(fW->PageControl_EditMode, m->button(), m->modifiers(), p.x(), p.y());
      return false;
    }
    if (Watched == fW && (E->type() == QEvent::KeyPress || E->type() == QEvent::KeyRelease)) {
      auto* k = static_cast<QKeyEvent*>(E);
      // A held key counts as one press and one release; the repeats in between are not passed on.
      if (k->isAutoRepeat()) return false;
      // A key event carries no mouse buttons, so they are taken from the application's current
      // state.
      const TShiftState s = ShiftOf(k->modifiers(), QGuiApplication::mouseButtons());
      const bool down = E->type() == QEvent::KeyPress;
      // The key handlers expect 27 for Escape, and Qt's own code for that key is a different one.
      // Keys other than Space and Escape go through with their Qt code.
      const int32_t key = k->key() == Qt::Key_Space ? 32 : (k->key() == Qt::Key_Escape ? 27 : k->key());
      if (down)
        fW->FormKeyDown(key, s);
      else
        fW->FormKeyUp(key, s);
    }
    return false;
  }

private:
  TFormMain_Zarvo* fW;
};

// Draws the brush-size circle over the display in difference mode, so it shows on any picture.
class TBrushCircleOverlay : public QWidget {
public:
  // The overlay lies on top of the display, so it has to let mouse events through or Image1 would
  // get none. Without a system background the picture below stays visible. It takes its first size
  // from the parent, and the event filter follows later changes.
  TBrushCircleOverlay(QWidget* Parent, TFormMain_Zarvo* W) : QWidget(Parent), fW(W) {
    setObjectName(QStringLiteral("Image1_Overlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    resize(Parent->size());
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Difference mode draws the distance between the pen and what lies below. With a pen of 128,
    // white turns to 127 and black to 128. A mid-grey of 128 turns to 0, so the line stands out
    // there too.
    p.setCompositionMode(QPainter::CompositionMode_Difference);
    p.setPen(QPen(QColor(128, 128, 128), 1));
    p.setBrush(Qt::NoBrush);
    if (fW->Mouse_ClickCount > 0 && fW->Stroke_DrawTool) DrawShapePreview(p);
    // A radius of 0 means that the tool has no circle or that the pointer has left the display.
    // The shape preview above does not depend on it.
    if (fW->BrushCircle_Radius <= 0 || fW->BrushCircle_LastPoint.X < 0) return;
    const int r = fW->BrushCircle_Radius;
    p.drawEllipse(QPoint(fW->BrushCircle_LastPoint.X, fW->BrushCircle_LastPoint.Y), r, r);
  }

private:
  // The outline of the shape being drawn, in display coordinates.
  void DrawShapePreview(QPainter& p) {
    // The points are kept in picture coordinates and converted at each paint, so the outline stays
    // on the picture when the view is scrolled or zoomed.
    auto screen = [](TPoint q) { return QPoint(PictureToScreenX_Round(q.X), PictureToScreenY_Round(q.Y)); };
    const QPoint a = screen(fW->Mouse_DownPoint), b = screen(fW->Mouse_CurPoint);
    const int32_t n = fW->CurToolMode();
    if (n == tmSelectbyPolygon || n == tmGeomSelectBezier || n == tmBezier || n == tmPencil ||
        n == tmGeomSelectPencil || n == tmSelectbyLasso) {
      QPolygon poly;
      for (const TPoint& q : fW->Stroke_DrawnPoints) poly << screen(q);
      // The clicked shapes get one more line from the last click to the pointer. The freehand
      // tools do not need it, as Display_TimerStep adds the pointer's own points to the list.
      if (n == tmSelectbyPolygon || n == tmGeomSelectBezier || n == tmBezier) poly << b;
      p.drawPolyline(poly);
    } else if (n == 13 || n == 23) {
      // The rectangle is normalised because a drag up or to the left gives a negative width or
      // height.
      p.drawEllipse(QRect(a, b).normalized());
    } else if (n == 14 || n == 15 || n == 16 || n == 24 || n == 25 || n == 26) {
      p.drawRect(QRect(a, b).normalized());
    } else {
      p.drawLine(a, b);
    }
  }

public:

private:
  TFormMain_Zarvo* fW;
};

// Hourglass while a mouse-down prepares, default cursor afterwards, also after an error.
struct THourglass {
  // Qt keeps override cursors on a stack, so each set needs one restore. Tying the pair to an
  // object's lifetime keeps it balanced on an early return or an exception.
  THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~THourglass() { QApplication::restoreOverrideCursor(); }
};

// The tools window's slider (or spin box) of that name, or Default.
int32_t ToolsValue(QWidget* Tools, const char* Name, int32_t Default) {
  // Looks the control up by name at each call, so the tools window may be closed or lack the
  // control; Default is the answer then. A TLSlider is asked for its position, anything else for
  // its "value" property.
  QObject* o = Tools ? Tools->findChild<QObject*>(QString::fromLatin1(Name)) : nullptr;
  if (!o) return Default;
  if (auto* s = qobject_cast<TLSlider*>(o)) return s->SliderPos();
  const QVariant v = o->property("value");
  return v.isValid() ? v.toInt() : Default;
}
bool ToolsChecked(QWidget* Tools, const char* Name, bool Default) {
  QObject* o = Tools ? Tools->findChild<QObject*>(QString::fromLatin1(Name)) : nullptr;
  // The same fallback as in ToolsValue: without a window, a control of that name or a "checked"
  // property, Default is returned.
  const QVariant v = o ? o->property("checked") : QVariant();
  return v.isValid() ? v.toBool() : Default;
}

}  // namespace

void TFormMain_Zarvo::CreateActions_Mouse() {
  CreateToolBar_Mouse(*this);
  Env_LoadCursorsFromResourceFile();
  // The display reports through callbacks, which are set once here. The move callback stays in
  // place during a painting stroke and tests a flag, so detaching it means no more than setting
  // Image1_MouseMoveAttached to false.
  Image1->OnMouseDown = [this](TMouseButton B, TShiftState S, int32_t X, int32_t Y) { Image1MouseDown(this, B, S, X, Y); };
  Image1->OnMouseMove = [this](TMouseButton, TShiftState S, int32_t X, int32_t Y) {
    // Detached while the painting thread follows the pointer itself.
    if (Image1_MouseMoveAttached) Image1MouseMove(this, S, X, Y);
  };
  Image1->OnMouseUp = [this](TMouseButton B, TShiftState S, int32_t X, int32_t Y) { Image1MouseUp(this, B, S, X, Y); };
  // One filter serves three objects and tells them apart in eventFilter. The window owns it
  // through this member, so it has to live as long as the objects that it watches.
  Mouse_EventFilter = std::make_unique<TMouseEventFilter>(this);
  Image1->installEventFilter(Mouse_EventFilter.get());
  installEventFilter(Mouse_EventFilter.get());
  PageControl_EditMode->installEventFilter(Mouse_EventFilter.get());
  // Without tracking, Qt sends moves only while a button is held, and the position read-out and
  // the brush circle would stand still.
  Image1->setMouseTracking(true);
  Image1_Overlay = new TBrushCircleOverlay(Image1, this);
  connect(Timer_Display, &QTimer::timeout, this, [this] { Timer_DisplayTimer(this); });
  Mouse_Tablet = std::make_unique<TVelqWinTab>(this);
  Mouse_Tablet->SetActive(true);
  Env.CurrentToolMode = tmcrop;
}

// ------------------------------------------------------------------ points

TPoint TFormMain_Zarvo::Mouse_PicturePoint(int32_t X, int32_t Y, bool Snap) const {
  // Converts a display position to a picture pixel. Snapping needs both the caller's wish and the
  // project's grid option, so passing true is harmless when no project is open.
  TPoint p{ScreenToPictureX_Round(X), ScreenToPictureY_Round(Y)};
  if (Snap && CurProject && CurProject->Opt_Grid_Snap) SnapToGrid(p.X, p.Y);
  return p;
}

void TFormMain_Zarvo::Display_GetPos(TPoint& P) const {
  // A callback, when set, replaces the real cursor as the source of the position. Otherwise the
  // cursor is polled, which lets the timer and the painting thread get a position without waiting
  // for a move event.
  if (OnGetDisplayPos) {
    P = OnGetDisplayPos();
    return;
  }
  const QPoint q = Image1->mapFromGlobal(QCursor::pos());
  P = TPoint{q.x(), q.y()};
}

bool TFormMain_Zarvo::MouseInDisplay() const {
  TPoint p;
  Display_GetPos(p);
  return p.X >= 0 && p.X <= Image1->width() && p.Y >= 0 && p.Y <= Image1->height();
}

// ------------------------------------------------------------------ stroke flags and preparation

void TFormMain_Zarvo::Tool_ComputeStrokeFlags() {
  // The flags belong to the whole shape and are set at its first click. The later clicks of a
  // polygon or a Bezier curve leave them alone, so the stroke ends under the same rules it began
  // with.
  if (Mouse_ClickCount != 1) return;
  const tzarvo_toolmode m = CurToolMode();
  const int32_t n = m;
  const int32_t active = CurProject ? CurProject->activelayer() : 0;
  // The background is layer 0 and has no image layer object, so alpha editing is possible only
  // from layer 1 upwards.
  const TZarvo_Output_Img_Layer* L = active > 0 ? CurProject->CurLayer_Img() : nullptr;
  Stroke_EditAlpha = L && L->EditAlpha();
  Stroke_SelectionTool = n >= 5 && n <= 17;
  Stroke_PaintThread = IsPaintThreadTool(m);
  Stroke_DrawTool = m == tmSelectbyLasso || m == tmSelectbyPolygon || (n >= 10 && n <= 17) || (n >= 20 && n <= 27);
  // Besides its name, the flag also decides in Image1MouseDown whether the working picture is put
  // together at the first click.
  Stroke_SavesUndo = !(n <= 2 || n == 18 || n == 19 || n == 36 || n == 37);
  const tzarvo_editmode e = CurEditMode();
  Stroke_FilterMode = e >= emSharpen && e <= emEmbossRight;
  // The value 2 marks the drawn selections; SelectionMode_Restore tests for it when the shape is
  // finished.
  Stroke_ShapeSelection = (n == 7 || n == 8 || (n >= 10 && n <= 17)) ? 2 : 0;
  // Tools that have to act while the button is held, even if the mouse stands still. Rotating and
  // transforming need the timer only when the press hit one of their grips, so a click elsewhere
  // starts nothing.
  Stroke_UsesTimer = m == tmcrop || m == tmmovelayer || m == tmmoveselection || m == tmSelectbyPainting ||
                     m == tmObjectStamp || m == tmDeform || Stroke_DrawTool ||
                     (m == tmRotateLayer && RotateLayerTool &&
                      RotateLayerTool->GetRotateLayerMode(Mouse_DownPoint.X, Mouse_DownPoint.Y) == rlOn) ||
                     (m == tmTransformLayer && TransformLayerTool &&
                      TransformLayerTool->GetTransformLayerMode(Mouse_DownPoint.X, Mouse_DownPoint.Y) != tl_Off);
  Stroke_FirstStep = true;
}

// Reads the settings that a stroke needs from the tools window once, at mouse-down, so moving a
// slider later does not change the stroke under way. For the crop tool it also works out which
// edge or corner was grabbed.
void TFormMain_Zarvo::Tool_PrepareStroke(int32_t x, int32_t y, TShiftState shift) {
  QWidget* tools = ToolsWindow();
  const tzarvo_toolmode m = CurToolMode();
  // The edit strength of the retouch modes is the intensity slider's size; its sign picks the
  // direction of the plus/minus modes.
  EditStrength = EditMode_Intensity();
  // Selecting by colour and filling share one parameter block but read it from different controls.
  // The last argument of each call is the value used when the control is missing.
  if (m == tmSelectbyColor || m == tmSelectbyMagicWand) {
    Stroke_ColorSelectParams.Tolerance = ToolsValue(tools, "rxSlider3", 25);
    Stroke_ColorSelectParams.Fade = ToolsChecked(tools, "CheckBox_TabMagicWand", false);
    Stroke_ColorSelectParams.FadeAmount = ToolsValue(tools, "Slider_TabMagicWand_Limit", 0);
  } else if (m == tmFill || m == tmReplace) {
    Stroke_ColorSelectParams.Tolerance = ToolsValue(tools, "rxSlider6", 0);
    Stroke_ColorSelectParams.Fade = ToolsChecked(tools, "CheckBox_TabFillReplace_Limit", false);
    Stroke_ColorSelectParams.FadeAmount = ToolsValue(tools, "Slider_TabFillReplace_Limit", 0);
  }
  Stroke_ObjectStampStep = ToolsValue(tools, "Slider_ObjectStamp_Step", 0);
  // Starts from an empty state, so nothing of the last stroke remains. Image1MouseDown adds the
  // bitmaps and the clone points to it before the thread starts.
  Stroke_PaintingState = TRetouchThread_PaintingState{};
  Stroke_PaintingState.ToolMode = m;
  if (m == tmeraselayer) {
    Stroke_PaintingState.EraseStrength = ToolsValue(tools, "rxSlider15", 100);
    Stroke_PaintingState.EraseRestore = FormTools && FormTools->RadioGroup3_Restore->isChecked();
  }
  if (m == tmCloneBrush) Stroke_PaintingState.CloneAmount = ToolsValue(tools, "Slider_CloneAmount", 100);
  if (m != tmcrop) return;
  // The crop drag keeps the corner opposite the grabbed edge or corner fixed.
  const TRect wa = WorkArea;
  // The work area's right and bottom are exclusive, so the last pixel inside is one less: an area
  // from 0 to 100 ends at pixel 99.
  const int32_t l = wa.Left, t = wa.Top, r = wa.Right - 1, b = wa.Bottom - 1;
  WorkArea_HitCode = WorkArea_HitTest(shift.Contains(ssShift) ? 1 : 0, x, y);
  // Height divided by width: an area 200 wide and 100 high gives 0.5. An area without width gets
  // 1.0 and avoids a division by zero.
  WorkArea_DragAspect = wa.Right > wa.Left ? double(wa.Bottom - wa.Top) / double(wa.Right - wa.Left) : 1.0;
  // The down point is moved to the side or corner opposite the one that was grabbed, which then
  // stays fixed during the drag. For code 9 the top-left corner is dragged, so the down point
  // becomes the bottom-right one. With the codes not listed the down point stays where the mouse
  // was pressed.
  switch (WorkArea_HitCode) {
    case 1: Mouse_DownPoint.Y = b; break;
    case 2: Mouse_DownPoint.Y = t; break;
    case 3: Mouse_DownPoint.X = r; break;
    case 4: Mouse_DownPoint.X = l; break;
    case 9: Mouse_DownPoint = {r, b}; WorkArea_DragCorner = {l, t}; break;
    case 10: Mouse_DownPoint = {l, b}; WorkArea_DragCorner = {r, t}; break;
    case 11: Mouse_DownPoint = {r, t}; WorkArea_DragCorner = {l, b}; break;
    case 12: Mouse_DownPoint = {l, t}; WorkArea_DragCorner = {r, b}; break;
    default: break;
  }
  // Display_TimerStep measures the drag from this starting corner and not from the last position,
  // so rounding does not add up from step to step.
  WorkArea_DragCornerStart = WorkArea_DragCorner;
}

// ------------------------------------------------------------------ mouse-down

void TFormMain_Zarvo::Image1MouseDown(TObject*, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (!CurProject || !CurOutput || !CurDisplay || !EnvironmentReady) return;
  // Between the clicks of a polygon or a curve the timer is still running. It rests while this
  // click is prepared and starts again at the end.
  if (Timer_Display->isActive()) Display_Timer_Stop();
  // Kept unsnapped at first, because the colour picker, the layer pick and the crop's hit test
  // need the exact pixel. The grid is applied further down.
  Mouse_DownPoint = Mouse_PicturePoint(X, Y, false);
  Mouse_PrevPoint = Mouse_CurPoint = Mouse_DownPoint;
  Mouse_DownShift = Mouse_Shift = Shift;
  // Panning returns before Mouse_Busy is set, which leaves Image1MouseMove free to reach its
  // panning branch. The position is kept in display pixels, not in picture coordinates.
  Mouse_PanMode = Shift.Contains(ssCtrl) && Shift.Contains(ssAlt) && Button == mbLeft;
  if (Mouse_PanMode) {
    Mouse_PanLast = TPoint{X, Y};
    return;
  }
  const tzarvo_toolmode m = CurToolMode();
  // The right button opens the popup, except in a polygon that has been started: there it goes
  // through to the mouse-up, which takes it as the sign to finish the shape.
  if (Button == mbRight && !(m == tmSelectbyPolygon && Mouse_ClickCount > 0)) {
    if (QMenu* popup = findChild<QMenu*>(QStringLiteral("PopupMenu_RightClick")))
      popup->popup(Image1->mapToGlobal(QPoint(X, Y)));
    return;
  }
  if (m == tmPickColor) {
    const TBitmap* comp = CurOutput->Proj_BMP();
    const TPoint p = Mouse_DownPoint;
    // A click outside the picture picks no colour. Inside it, the colour comes from the composed
    // picture and not from the active layer alone.
    if (p.X >= 0 && p.Y >= 0 && p.X < comp->Width() && p.Y < comp->Height()) {
      Mouse_PixelColor = comp->PixelColor(p.X, p.Y);
      Env_SetWorkColor(Mouse_PixelColor, true, CurEditMode() == emRedeye);
      Env_AddColorToPalette(Mouse_PixelColor);
    }
    if (auto* pages = findChild<QTabWidget*>(QStringLiteral("PageControl2"))) pages->setCurrentIndex(1);
    // Picking a colour is done at the press. Mouse_Busy is still false, so the release that
    // follows has nothing to finish.
    return;
  }
  // Without an object there is nothing to stamp, so the user is told and the press ends here.
  // OnAsk, when set, takes the place of the message box.
  if (m == tmObjectStamp && (!ObjectContainer || ObjectContainer->IsEmpty(-1))) {
    if (OnAsk)
      OnAsk("You do not have any object loaded in memory", mtInformation, MsgDlgButtons({mbOK}));
    else
      ShowMessage("You do not have any object loaded in memory");
    return;
  }
  if (m == tmnone) return;
  if (m == tmCloneBrush) {
    const bool setSource = Button == mbLeft && Shift.Contains(ssShift);
    // A click with Shift sets the source and leaves a request pending. The next click without it
    // fixes the target point. Later strokes keep both points, so they go on with the same offset
    // until a new source is set.
    CloneSource_Pending = CloneSource_Pending || setSource;
    if (setSource) {
      // With Ctrl the source is the active layer, in its own coordinates; else the picture.
      const int32_t active = CurProject->activelayer();
      CloneSource_Point = Shift.Contains(ssCtrl) ? TPoint{PictureToLayerX(Mouse_DownPoint.X, active),
                                                          PictureToLayerY(Mouse_DownPoint.Y, active)}
                                                 : Mouse_DownPoint;
      CloneWindow_SourceClicked(Shift.Contains(ssCtrl));
      return;
    }
    if (CloneSource_Pending) {
      CloneTarget_Point = Mouse_DownPoint;
      CloneSource_Pending = false;
    }
  }
  if (m == tmmovelayer) {
    TShiftState shiftLeft{ssShift, ssLeft};
    // The comparison is exact: Shift and the left button with nothing else. The pick comes before
    // the test for the background, so the click may first choose a layer and then move it.
    if (Shift == shiftLeft && (CurProject->numlayers() > 0 || CurProject->numscritte() > 0))
      Layer_PickAtPoint(Mouse_DownPoint);
    if (!TextLayerMode && CurProject->activelayer() == 0) return;
  }
  if ((m == tmRotateLayer || m == tmTransformLayer) && CurProject->activelayer() == 0) return;
  // From here on moves only refresh the read-outs, and the mouse-up has an operation to finish.
  // The returns above leave the flag false, so the releases that belong to them are ignored.
  Mouse_Busy = true;
  CheckLayer_FreeFromOperations();
  // Without an active selection there is nothing to move. The flag has to be taken back, or the
  // window would stay busy with no operation to end it.
  if (m == tmmoveselection && !(SelectionMask && SelectionMask->Active)) {
    Mouse_Busy = false;
    return;
  }

  // Counts the clicks of the current shape. Most of the preparation below runs for the first click
  // only; Mouse_EndClickSeries sets the count back to 0.
  Mouse_ClickCount += 1;
  // The flags test the grips at the down point, and the preparation may move that point to a fixed
  // corner. Both therefore run in this order and before the point is snapped.
  Tool_ComputeStrokeFlags();
  Tool_PrepareStroke(Mouse_DownPoint.X, Mouse_DownPoint.Y, Mouse_DownShift);
  THourglass hourglass;
  Display_ReassignClean();
  if (Timer_Selections) Timer_Selections->stop();
  // Snapped only now, after the crop's hit test has used the exact position. The current and
  // previous points are then set to the same place, so the first step starts without a jump.
  if (!NeverSnaps(m) && CurProject->Opt_Grid_Snap) SnapToGrid(Mouse_DownPoint.X, Mouse_DownPoint.Y);
  Mouse_CurPoint = Mouse_PrevPoint = Mouse_DownPoint;
  // The list collects the corners of the clicked shapes, one per click. For the freehand tools
  // this is the starting point, and the timer adds the rest.
  if (m == tmSelectbyPolygon || m == tmGeomSelectBezier || m == tmBezier || m == tmPencil ||
      m == tmGeomSelectPencil || m == tmSelectbyLasso)
    Stroke_DrawnPoints.push_back(Mouse_DownPoint);

  // Keeps the selection for undo before it changes. Moving a selection counts only when the press
  // lands inside it.
  if ((m == tmmoveselection && SelectionMask && SelectionMask->Active &&
       SelectionMask->Data(Mouse_DownPoint.X, Mouse_DownPoint.Y)) ||
      m == tmSelectbyColor || m == tmSelectbyMagicWand || m == tmSelectbyPainting)
    UndoMask_Save();

  const int32_t active = CurProject->activelayer();
  // On a layer, edit points at this local copy, and on the background at the background bitmap
  // itself. The pointer is good only while this method runs.
  TBitmap layerCopy;
  TBitmap* edit = CurOutput->Back_BMP();
  if (active > 0) {
    Layer_GetBitmap(false, active, layerCopy);
    edit = &layerCopy;
  }
  const bool firstClick = Mouse_ClickCount == 1;
  LayerDrag_UndoBitmap.reset();
  // Only a tool that changes the layer records it: the crop, selection, colour picking and text
  // tools change no layer's pixels (the text tool's layer is recorded when its window makes it), and
  // a record of theirs would be an undo step that does nothing.
  const bool changesLayer = !(m == tmnone || m == tmcrop || (m >= tmmoveselection && m <= tmText));
  // Saved at the first click only, so a shape of several clicks makes one undo step.
  if (firstClick && changesLayer && Tool_MouseDownAllowed()) {
    bool save = true, onlyInfo = false;
    if (m == tmmovelayer) {
      // A press on a resize grip changes the layer's pixels, so the bitmap is saved unless a
      // resize is already under way. A plain move changes only the position and saves the layer's
      // data without a bitmap.
      const bool grip = !TextLayerMode && MoveLayerTool &&
                        MoveLayerTool->GetResizeLayerMode(Mouse_DownPoint.X, Mouse_DownPoint.Y) != mlResizeNone;
      save = !(grip && MoveLayerTool->IsResizing);
      onlyInfo = !grip;
    } else if (m == tmRotateLayer) {
      // The step is prepared only when a grip was hit and no rotation is pending. Further drags of
      // the same rotation therefore belong to the first step, and one undo takes them all back.
      save = RotateLayerTool && RotateLayerTool->GetRotateLayerMode(Mouse_DownPoint.X, Mouse_DownPoint.Y) == rlOn &&
             !RotateLayerTool->IsRotating;
    } else if (m == tmTransformLayer) {
      save = TransformLayerTool &&
             TransformLayerTool->GetTransformLayerMode(Mouse_DownPoint.X, Mouse_DownPoint.Y) != tl_Off &&
             !TransformLayerTool->IsTransforming;
    }
    if (save && (m == tmRotateLayer || m == tmTransformLayer)) {
      // Kept for mouse-up, where it becomes an undo step only if the drag changed the layer: one
      // refused at the picture limits changes nothing, and the ring cannot take a step back.
      LayerDrag_UndoRecord = UndoInfo_Make(active, false, false, 0);
      LayerDrag_UndoBitmap = std::make_unique<TBitmap>();
      LayerDrag_UndoBitmap->SwapPixels(layerCopy);
    } else if (save) {
      Undo_SaveBitmap(onlyInfo ? nullptr : edit, active, onlyInfo, false, 0);
    }
  }

  TBitmap& db = *CurDisplay->DisplayBuffer();
  const TBitmap& back = *CurOutput->Back_BMP();
  // Prepares the working picture that the tool reads or paints on. The selection tools see the
  // picture as composed, a tool on the background sees the background alone, and a tool on a layer
  // sees the layers up to the active one.
  if (firstClick && Stroke_SavesUndo && m != tmmoveselection) {
    if (Stroke_SelectionTool) {
      db.Assign(*CurOutput->Proj_BMP());
    } else if (active == 0) {
      db.Assign(back);
    } else {
      // The picture under the layer; the layers above are left out so that the write-back never
      // takes their colours into the layer.
      Compose_UpToActiveLayer(db);
      // The eraser and alpha editing paint on a copy of the layer that is made below, so the layer
      // is not blended into the picture here. The other tools need it in the picture they work on.
      if (!(Stroke_PaintThread && (Stroke_EditAlpha || m == tmeraselayer)))
        Layer_BlendInRect(db, *edit, active, TRect{0, 0, back.Width() - 1, back.Height() - 1}, true);
    }
    if (db.PixelFormat() != pf24bit) db.SetPixelFormat(pf24bit);
  }
  if (m == tmmoveselection && SelectionMask && SelectionMask->Active) db.Assign(*CurOutput->Proj_BMP());
  if (!Stroke_SourceBitmap) Stroke_SourceBitmap = std::make_unique<TBitmap>();

  if (m == tmBezier || m == tmGeomSelectBezier || m == tmSelectbyPolygon) Tool_ClipCursorToDisplay();
  switch (m) {
    case tmPaint:
      if (CurEditMode() == emTexture) {
        if (!Stroke_TextureBitmap) Stroke_TextureBitmap = std::make_unique<TBitmap>();
        Texture_PrepareBitmap(*Stroke_TextureBitmap, TexturesShell && TexturesShell->Texture_Inverted(),
                              TexturesShell && TexturesShell->Texture_Colored());
      }
      break;
    case tmHistoryBrush: HistoryBrush_PrepareSource(); break;
    // Both tools take their pixels from a copy made at the start, so what they have already
    // changed is not read again as a source.
    case tmDeform:
    case tmObjectStamp: Bitmap_CopyWithFormat(db, *Stroke_SourceBitmap); break;
    case tmCloneBrush:
      CloneWindow_PrepareStrokeSource(*Stroke_SourceBitmap);
      break;
    case tmSelectbyPainting: {
      // Without the list, or with nothing chosen in it, the index is taken as 0, the first
      // selection mode. The mouse-up reads the list in the same way.
      const QComboBox* selMode = findChild<QComboBox*>(QStringLiteral("ComboBox_SelMode"));
      Check_Azzeramask(static_cast<tZarvo_SelectionMode>(selMode ? std::max(0, selMode->currentIndex()) : 0));
      break;
    }
    case tmmovelayer: {
      const bool grip = !TextLayerMode &&
                        MoveLayerTool->GetResizeLayerMode(Mouse_DownPoint.X, Mouse_DownPoint.Y) != mlResizeNone;
      MoveLayerTool->Start_Editing(this, Mouse_DownPoint.X, Mouse_DownPoint.Y, Mouse_DownShift, true, true, false,
                                   grip ? modeResize : modeMove);
      break;
    }
    case tmRotateLayer:
      // The grip is tested again, because a press beside the grips must not start an edit. The
      // mouse-up asks the tool's own mode before it finishes one.
      if (RotateLayerTool->GetRotateLayerMode(Mouse_DownPoint.X, Mouse_DownPoint.Y) == rlOn)
        RotateLayerTool->Start_Editing(this, Mouse_DownPoint.X, Mouse_DownPoint.Y, Mouse_DownShift, true, true, false);
      break;
    case tmTransformLayer:
      if (TransformLayerTool->GetTransformLayerMode(Mouse_DownPoint.X, Mouse_DownPoint.Y) != tl_Off)
        TransformLayerTool->Start_Editing(this, Mouse_DownPoint.X, Mouse_DownPoint.Y, Mouse_DownShift, true, true,
                                          false);
      break;
    case tmText:
      // The composed picture is kept as it was at the press; the text window itself is opened at
      // the mouse-up.
      TextTool_Snapshot = std::make_unique<TBitmap>();
      TextTool_Snapshot->Assign(*CurOutput->Proj_BMP());
      break;
    default: break;
  }

  // A copy of the working picture as it was before the shape. It is taken at the first click, so
  // the later clicks of a polygon do not replace it.
  if (firstClick && Stroke_DrawTool) {
    Stroke_Snapshot = std::make_unique<TMemoryStream>();
    db.SaveToStream(*Stroke_Snapshot);
  }
  if (firstClick && Stroke_SelectionTool) {
    if (QComboBox* selMode = findChild<QComboBox*>(QStringLiteral("ComboBox_SelMode"))) {
      // The user's choice is remembered in a property before Ctrl or Alt changes the mode for this
      // one shape. SelectionMode_Restore puts it back when the shape is finished. Ctrl and Alt
      // together do not arrive here with the left button, since that is panning.
      selMode->setProperty("Tag", selMode->currentIndex());
      const QSignalBlocker block(selMode);
      if (Shift.Contains(ssCtrl) && Button == mbLeft) selMode->setCurrentIndex(smAdd);
      if (Shift.Contains(ssAlt) && Button == mbLeft) selMode->setCurrentIndex(smSubtract);
    }
  }

  if (Stroke_PaintThread && PaintingThread && CurrentBrush && PaintBrushTool) {
    // The thread follows the cursor itself.
    Image1_MouseMoveAttached = false;
    if (CurrentBrush->UsePattern()) Pattern_BuildMap();
    // These strokes work on a 32-bit copy of the layer, so that they can change its alpha. The
    // others paint on the working picture. Image1MouseUp makes the same choice by testing whether
    // this bitmap exists.
    if (Stroke_EditAlpha || (m == tmHistoryBrush && active > 0) || m == tmeraselayer) {
      Stroke_LayerBitmap32 = std::make_unique<TBitmap>();
      Layer_GetBitmap(false, active, *Stroke_LayerBitmap32);
      Stroke_LayerBitmap32->SetPixelFormat(pf32bit);
    }
    TRetouchThread_PaintingState& ps = Stroke_PaintingState;
    // The filter modes need the pixels from before the stroke next to a copy to work on. The
    // texture bitmap serves as that copy here, since no texture is painted in these modes.
    if (m == tmPaint && Stroke_FilterMode) {
      Stroke_SourceBitmap->Assign(Stroke_LayerBitmap32 && Stroke_EditAlpha ? *Stroke_LayerBitmap32 : db);
      if (!Stroke_TextureBitmap) Stroke_TextureBitmap = std::make_unique<TBitmap>();
      Stroke_TextureBitmap->Assign(*Stroke_SourceBitmap);
      ps.ConvSource = Stroke_SourceBitmap.get();
      ps.ConvWork = Stroke_TextureBitmap.get();
    }
    // The painting state the thread copies at Init; the bitmaps stay until Stroke_FreeBuffers,
    // after the stroke has ended.
    CurrentEditMode = CurEditMode();
    // A bitmap is given only to the tool that uses it, and null to the rest, so the thread cannot
    // pick up one left over from another tool.
    ps.History = m == tmHistoryBrush ? Stroke_SourceBitmap.get() : nullptr;
    ps.CloneSourceBmp = m == tmCloneBrush ? Stroke_SourceBitmap.get() : nullptr;
    ps.CloneSource = CloneSource_Point;
    ps.CloneAnchor = CloneTarget_Point;
    ps.Texture = m == tmPaint && CurEditMode() == emTexture ? Stroke_TextureBitmap.get() : nullptr;
    PaintingThread->OnGetCursorPos = [this] {
      TPoint p;
      Display_GetPos(p);
      return p;
    };
    // The thread brings the screen bitmap up to date itself; the display shows it.
    PaintingThread->OnShowScreen = [this](const TRetouchThread_Outline&) { Display_ReassignClean(); };
    // The thread gets two bitmaps: this one is shown, and target takes the paint. Without a layer
    // copy they are one and the same.
    PaintingThread->DisplayBuffer = &db;
    TBitmap* target = Stroke_LayerBitmap32 ? Stroke_LayerBitmap32.get() : &db;
    PaintingThread->Init(this, target, *CurrentBrush, *PaintBrushTool, ps, Mouse_DownPoint.X, Mouse_DownPoint.Y);
    // The pen's pressure counts only while the pen is near the tablet.
    const bool pen = Mouse_Tablet && Mouse_Tablet->InProximity();
    if (pen) Mouse_Tablet->SetActive(true);
    // Null switches the pressure off, so a stroke made with the mouse has an even width even
    // though a tablet is connected.
    PaintingThread->SetGraphicTablet(pen ? Mouse_Tablet.get() : nullptr);
    PaintingThread->SetPE_Radius(ToolsValue(ToolsWindow(), "Slider_BrushSize", CurrentBrush->Radius()));
    PaintingThread->SetTablet_PressureVariation(PaintBrushTool->Tablet_Pressure_Var);
    // Started last, because the thread must find its callbacks, bitmaps, radius and pressure
    // settings already in place.
    PaintingThread->Start();
  }

  // The first step is made at once, so a click shorter than the timer's interval still has an
  // effect.
  if (Stroke_UsesTimer) {
    Display_TimerStep();
    Display_Timer_Start();
  }
}

// ------------------------------------------------------------------ the held mouse

void TFormMain_Zarvo::Display_Timer_Start() {
  // Deforming is stepped every 100 milliseconds, the other tools every 10.
  Timer_Display->setInterval(CurToolMode() == tmDeform ? 100 : 10);
  Timer_Display->start();
  // The window's thread runs at a higher priority while the button is held. Each start needs a
  // call of Display_Timer_Stop, which puts it back to normal.
  QThread::currentThread()->setPriority(QThread::HighPriority);
}

void TFormMain_Zarvo::Display_Timer_Stop() {
  Timer_Display->stop();
  QThread::currentThread()->setPriority(QThread::NormalPriority);
}

void TFormMain_Zarvo::Timer_DisplayTimer(TObject*) { Display_TimerStep(); }

// One step of a held operation: read the pointer, scroll if it is near an edge, let the tool work
// from the previous point to the current one, then make the current point the previous one. The
// first step after a mouse-down has both points in one place.
void TFormMain_Zarvo::Display_TimerStep() {
  if (!CurProject || !CurOutput) return;
  Mouse_UpdateCurrentPoint();
  Display_AutoScroll();
  if (Stroke_StepDue()) {
    const TPoint c = Mouse_CurPoint, p = Mouse_PrevPoint;
    // The tools that change the working picture have it copied to the screen; the layer tools
    // draw their feedback on the screen themselves.
    bool updateAll = false;
    switch (CurToolMode()) {
      case tmmovelayer:
        if (MoveLayerTool) MoveLayerTool->While_Editing(c.X, c.Y, p.X, p.Y);
        break;
      case tmRotateLayer:
        if (RotateLayerTool && RotateLayerTool->Rotate_Mode() == rlOn) RotateLayerTool->While_Editing(c.X, c.Y, p.X, p.Y);
        break;
      case tmTransformLayer:
        if (TransformLayerTool && TransformLayerTool->Transform_Mode() != tl_Off)
          TransformLayerTool->While_Editing(c.X, c.Y, p.X, p.Y);
        break;
      case tmPencil:
      case tmGeomSelectPencil:
      case tmSelectbyLasso:
        // The freehand tools keep every point the pointer passes.
        if (Stroke_DrawnPoints.empty() || !(Stroke_DrawnPoints.back() == c)) Stroke_DrawnPoints.push_back(c);
        if (Image1_Overlay) Image1_Overlay->update();
        break;
      case tmSelectbyPainting: {
        // A disc of the brush's size at every point between the previous step and this one.
        const int32_t w = CurOutput->Back_BMP()->Width(), h = CurOutput->Back_BMP()->Height();
        // The mask is written by direct index below, so a buffer that does not match the picture's
        // size is left untouched.
        if (Mask_PixelData.size() != size_t(w) * size_t(h)) break;
        const int32_t r = std::max(1, ToolsValue(ToolsWindow(), "Slider_BrushSize", CurrentBrush ? CurrentBrush->Radius() : 10));
        // One disc per pixel along the longer axis, and at least one step so the division holds.
        // From (10, 10) to (14, 12) there are 4 steps, and i = 2 puts a disc at (12, 11). A fast
        // movement thus leaves no gaps.
        const int32_t steps = std::max({1, std::abs(c.X - p.X), std::abs(c.Y - p.Y)});
        for (int32_t i = 0; i <= steps; ++i) {
          const int32_t cx = p.X + Rnd(double(c.X - p.X) * i / steps), cy = p.Y + Rnd(double(c.Y - p.Y) * i / steps);
          // The disc is cut to the work area first, whose right and bottom are exclusive, and the
          // inner test keeps it within the picture as well.
          for (int32_t y = std::max(cy - r, WorkArea.Top); y <= std::min(cy + r, WorkArea.Bottom - 1); ++y)
            for (int32_t x = std::max(cx - r, WorkArea.Left); x <= std::min(cx + r, WorkArea.Right - 1); ++x)
              if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r && x >= 0 && y >= 0 && x < w && y < h)
                Mask_PixelData[size_t(y) * w + x] = 1;
        }
        break;
      }
      case tmObjectStamp:
        Tool_StepObjectStamp();
        updateAll = true;
        break;
      case tmDeform:
        Tool_StepDeform();
        updateAll = true;
        break;
      case tmcrop:
        if (WorkArea_HitCode >= 9 && WorkArea_HitCode <= 12) {
          // The dragged corner keeps the work area's aspect: the longer side follows the pointer and
          // the other changes in proportion (mirrored for the top-right and bottom-left corners).
          const TPoint d0 = WorkArea_DragCornerStart;
          // On the corners with codes 10 and 11, x and y move in opposite directions. With an
          // aspect of 0.5, dragging the top-right corner 20 pixels to the left moves it 10 pixels
          // down, so both sides shrink together.
          const int32_t sign = WorkArea_HitCode == 10 || WorkArea_HitCode == 11 ? -1 : 1;
          if (WorkArea_DragAspect <= 1.0)
            WorkArea_DragCorner = TPoint{c.X, d0.Y + sign * Rnd((c.X - d0.X) * WorkArea_DragAspect)};
          else
            WorkArea_DragCorner = TPoint{d0.X + sign * Rnd((c.Y - d0.Y) / WorkArea_DragAspect), c.Y};
        }
        Tool_StepCrop();
        break;
      default:
        if (Stroke_DrawTool && Image1_Overlay) Image1_Overlay->update();
        break;
    }
    // A tool that changed the working picture asks for the whole display to be copied. For the
    // others the rectangle is empty, with its right and bottom at -1.
    Display_UpdateOnTimer(updateAll ? TRect{0, 0, Image1->width() - 1, Image1->height() - 1} : TRect{0, 0, -1, -1},
                          true);
  }
  Mouse_PrevPoint = Mouse_CurPoint;
  Stroke_FirstStep = false;
}

void TFormMain_Zarvo::Mouse_UpdateCurrentPoint() {
  TPoint s;
  Display_GetPos(s);
  Mouse_CurPoint = Mouse_PicturePoint(s.X, s.Y, false);
  // Shift limits the shape while the left button is held. The mouse moves keep Mouse_Shift
  // current, so pressing or releasing Shift during a drag takes effect at the next step.
  if (Mouse_Shift.Contains(ssShift) && Mouse_Shift.Contains(ssLeft)) {
    const tzarvo_toolmode m = CurToolMode();
    const int32_t n = m;
    TPoint& c = Mouse_CurPoint;
    const TPoint d = Mouse_DownPoint;
    const int32_t dx = std::abs(c.X - d.X), dy = std::abs(c.Y - d.Y);
    // A newly drawn crop takes the proportions of the present work area. The longer drag leads and
    // the other side is worked out from it: with w = 400 and h = 200, a dx of 100 gives a height
    // of 50.
    if (m == tmcrop && WorkArea_HitCode == 0) {
      const double w = WorkArea.Right - WorkArea.Left + 1, h = WorkArea.Bottom - WorkArea.Top + 1;
      if (dx >= dy) {
        const int32_t k = Rnd(h * dx / w);
        c.Y = c.Y > d.Y ? d.Y + k : d.Y - k;
      } else {
        const int32_t k = Rnd(w * dy / h);
        c.X = c.X > d.X ? d.X + k : d.X - k;
      }
    } else if ((n >= 13 && n <= 15) || (n >= 23 && n <= 25)) {
      // Both sides get the longer length while each keeps its own direction. With dx = 30 and dy =
      // 12, y is moved to 30 from the down point, above or below it as the pointer lies.
      const int32_t f = std::max(dx, dy);
      if (dx == f)
        c.Y = c.Y >= d.Y ? d.Y + f : d.Y - f;
      else
        c.X = c.X >= d.X ? d.X + f : d.X - f;
    } else if (n == 11 || n == 12 || n == 16 || n == 21 || n == 22 || n == 26) {
      // The smaller movement is dropped, so the line becomes vertical or horizontal. When both are
      // equal it becomes vertical.
      if (dy >= dx)
        c.X = d.X;
      else
        c.Y = d.Y;
    }
  }
  // Snapping comes last, so the point lies on the grid even after Shift has moved it.
  if (CurProject && CurProject->Opt_Grid_Snap) SnapToGrid(Mouse_CurPoint.X, Mouse_CurPoint.Y);
}

void TFormMain_Zarvo::Display_AutoScroll() {
  switch (CurToolMode()) {
    case tmPencil: case tmGeomSelectPencil: case tmSelectbyPainting: case tmObjectStamp: case tmmovelayer:
    case tmRotateLayer: case tmTransformLayer: case tmmoveselection: return;
    default: break;
  }
  QScrollBar* h = ScrollBar1;
  QScrollBar* v = ScrollBar2;
  // The edge zone is narrower when zoomed in: zoom 1 gives 12 after the limit, zoom 2 gives 10 and
  // zoom 4 gives 8. The lower bound on the zoom factor avoids a division by zero.
  const int32_t margin = std::clamp(Rnd(20.0 / std::max(ZoomFactor, 0.0001f)), 8, 12);
  TPoint p;
  Display_GetPos(p);
  // The scroll handlers apply the new positions.
  if (h && h->isVisible()) {
    int32_t pos = h->value();
    if (std::abs(p.X - Image1->width()) < margin)
      pos += margin;
    else if (std::abs(p.X) < margin)
      pos -= margin;
    // The scroll bar limits the value to its range, so it is read back before the handler gets it.
    // Setting the value does not take the place of the handler's call, which moves the view.
    if (pos != h->value()) {
      h->setValue(pos);
      pos = h->value();
      ScrollBar1Scroll(h, scPosition, pos);
    }
  }
  // The same for the vertical direction. Both parts may run in one step, so a pointer in a corner
  // scrolls diagonally.
  if (v && v->isVisible()) {
    int32_t pos = v->value();
    if (std::abs(p.Y - Image1->height()) < margin)
      pos += margin;
    else if (std::abs(p.Y) < margin)
      pos -= margin;
    if (pos != v->value()) {
      v->setValue(pos);
      pos = v->value();
      ScrollBar2Scroll(v, scPosition, pos);
    }
  }
}

bool TFormMain_Zarvo::Stroke_StepDue() const {
  const tzarvo_toolmode m = CurToolMode();
  const int64_t dx = Mouse_CurPoint.X - Mouse_PrevPoint.X, dy = Mouse_CurPoint.Y - Mouse_PrevPoint.Y;
  // Squared distances are compared, which saves the root; 64 bits keep the squares from
  // overflowing on large pictures.
  const int64_t d2 = dx * dx + dy * dy;
  if (m == tmSelectbyPainting && PaintBrushTool && PaintBrushTool->StopWithNoMove) {
    if (d2 == 0) return true;
    const int64_t step = CurrentBrush ? int64_t(CurrentBrush->Step()) : 0;
    return d2 > step * step;
  }
  // The first stamp is made wherever the press was, and later ones need more than the set
  // distance. With a step of 10, a movement of 6 and 8 gives exactly 100 and is not yet enough. A
  // step of 0 stamps at every tick.
  if (m == tmObjectStamp && !Stroke_FirstStep && Stroke_ObjectStampStep > 0)
    return d2 > int64_t(Stroke_ObjectStampStep) * Stroke_ObjectStampStep;
  return true;
}

// ------------------------------------------------------------------ mouse-move

void TFormMain_Zarvo::Image1MouseMove(TObject*, TShiftState Shift, int32_t X, int32_t Y) {
  if (!CurProject || !CurOutput || !EnvironmentReady) return;
  const TPoint p = Mouse_PicturePoint(X, Y, false);
  // Updated before the return for a running operation, because Mouse_UpdateCurrentPoint reads it
  // during the drag.
  Mouse_Shift = Shift;
  StatusBar_ShowPosition(p.X, p.Y);
  // While an operation runs, the timer or the painting thread does the work, and a move updates
  // nothing beyond the position read-out.
  if (Mouse_Busy) return;
  Env_SetKeyboardTarget();
  if (Mouse_PanMode) {
    QScrollBar* h = ScrollBar1;
    QScrollBar* v = ScrollBar2;
    const int32_t hw = h ? h->width() : Image1->width(), vh = v ? v->height() : Image1->height();
    // Small movements are left to add up, since Mouse_PanLast is not changed here. With a scroll
    // bar 800 pixels wide, the view follows after 20 pixels in x. Either direction is enough.
    if (std::abs(Mouse_PanLast.X - X) < hw / 40 && std::abs(Mouse_PanLast.Y - Y) < vh / 40) return;
    // The pointer's displacement in display pixels, taken as picture columns and rows.
    const int32_t sx = h ? h->value() : Env.ScrollX, sy = v ? v->value() : Env.ScrollY;
    // The picture goes with the pointer: dragging 20 pixels to the right lowers the scroll
    // position by 20.
    Display_ScrollTo(sx + Mouse_PanLast.X - X, sy + Mouse_PanLast.Y - Y);
    Mouse_PanLast = TPoint{X, Y};
    return;
  }
  Cursor_DrawBrushCircle(X, Y);
  Display_DrawGuides(X, Y, true);
  LoadToolCursor_and_DynamicMode(Shift, p.X, p.Y);
}

void TFormMain_Zarvo::Cursor_DrawBrushCircle(int32_t X, int32_t Y) {
  const int32_t n = CurToolMode();
  int32_t e = 0;
  // Tools without a brush or pen size. Their radius stays 0, and so the overlay draws no circle.
  const bool none = n <= 2 || (n >= 4 && n <= 7) || n == 18 || n == 19 || n == 28 || n == 29 || n == 33 || n >= 35;
  if (!none) {
    QWidget* tools = ToolsWindow();
    // The sliders give a radius in picture pixels, which is scaled to the display and widened by
    // 1: 25 at zoom 2 gives 51. The pen size in the last branch is a full width and is halved
    // first, so 10 at zoom 1 gives 6.
    if (n == tmeraselayer || n == tmSelectbyPainting || n == tmPaint || n == tmHistoryBrush || n == tmCloneBrush)
      e = Rnd(ToolsValue(tools, "Slider_BrushSize", CurrentBrush ? CurrentBrush->Radius() : 25) * ZoomFactor + 1);
    else if (n == tmDeform)
      e = Rnd(ToolsValue(tools, "Slider_TabDeform_Radius", 25) * ZoomFactor + 1);
    else
      e = Rnd(ToolsValue(tools, "UpDown_pensize", 1) / 2.0 * ZoomFactor + 1);
  }
  // The old circle is kept until its area has been marked for redrawing; otherwise it would stay
  // on the screen after the new one is drawn.
  const TPoint last = BrushCircle_LastPoint;
  const int32_t lastR = BrushCircle_Radius;
  BrushCircle_Radius = e;
  BrushCircle_LastPoint = TPoint{X, Y};
  if (!Image1_Overlay) return;
  // Only the circles' bounding rectangles are redrawn.
  if (lastR > 0 && last.X >= 0) Image1_Overlay->update(last.X - lastR - 1, last.Y - lastR - 1, 2 * lastR + 3, 2 * lastR + 3);
  // One pixel is added on each side for the line itself, so a radius of 51 marks a square of 105
  // pixels.
  if (e > 0) Image1_Overlay->update(X - e - 1, Y - e - 1, 2 * e + 3, 2 * e + 3);
}

void TFormMain_Zarvo::StatusBar_ShowPosition(int32_t x, int32_t y) {
  const int32_t unit = Display_RulerUnit;
  // Without a project there is no resolution to ask for, and 72 pixels per inch is used.
  const double rx = CurProject ? CurProject->userxpixperinch : 72, ry = CurProject ? CurProject->userypixperinch : 72;
  const double vx = ConvertLengthUnits(0, unit, x, rx), vy = ConvertLengthUnits(0, unit, y, ry);
  if (Rulers1 && Rulers1->isChecked() && RulerBox_X && RulerBox_Y) {
    RulerBox_X->SetGripPosition(vx);
    RulerBox_Y->SetGripPosition(vy);
  }
  // The text is cut after six characters and not rounded: 12.34567 is shown as 12.345.
  auto text = [](double v) { return QString::number(v, 'g', 15).left(6); };
  if (auto* l = findChild<QLabel*>(QStringLiteral("Label_X"))) l->setText(QStringLiteral(" X: ") + text(vx));
  if (auto* l = findChild<QLabel*>(QStringLiteral("Label_Y"))) l->setText(QStringLiteral(" Y: ") + text(vy));
  // During an operation the position goes on being shown, while the colour stays at its last
  // value.
  if (Mouse_Busy || !CurOutput) return;
  const TBitmap* comp = CurOutput->Proj_BMP();
  // Outside the picture there is no pixel to read, and the colour counts as 0, which shows as
  // black.
  Mouse_PixelColor = x >= 0 && y >= 0 && x < comp->Width() && y < comp->Height() ? comp->PixelColor(x, y) : 0;
  const TColor c = Mouse_PixelColor;
  if (auto* w = findChild<QWidget*>(QStringLiteral("Shape_PixelColor"))) w->setProperty("Color", uint32_t(c));
  if (auto* l = findChild<QLabel*>(QStringLiteral("Label_Red"))) l->setText(QStringLiteral(" R: %1").arg(GetRValue(c)));
  if (auto* l = findChild<QLabel*>(QStringLiteral("Label_Green"))) l->setText(QStringLiteral(" G: %1").arg(GetGValue(c)));
  if (auto* l = findChild<QLabel*>(QStringLiteral("Label_Blue"))) l->setText(QStringLiteral(" B: %1").arg(GetBValue(c)));
}

void TFormMain_Zarvo::Layer_PickAtPoint(TPoint P) {
  // A pending layer operation is dealt with before the click can change which layer is active.
  CheckLayer_FreeFromOperations();
  int32_t idx = -1;
  tZarvo_LayerKind kind = lkBackground;
  CurOutput->GetLayerFromClickPoint(P, idx, kind);
  if (idx < 0) return;
  if (kind == lkText) {
    // Text and image layers are activated by separate calls, so the mode is switched to match the
    // layer's kind first. It is switched only if it differs.
    if (!TextLayerMode) Env_SetTextLayerMode(true);
    TextLayer_SetActive(idx);
  } else {
    if (TextLayerMode) Env_SetTextLayerMode(false);
    Layer_SetActive(idx);
  }
}

void TFormMain_Zarvo::Handle_DisplayMouseLEave(TObject*) {
  // The circle goes with the pointer.
  if (BrushCircle_Radius > 0 && Image1_Overlay) Image1_Overlay->update();
  // update() merely schedules a repaint, so the radius is already 0 when the overlay is drawn and
  // the circle is gone.
  BrushCircle_Radius = 0;
}

// ------------------------------------------------------------------ mouse-up

void TFormMain_Zarvo::Mouse_EndClickSeries() {
  const tzarvo_toolmode m = CurToolMode();
  // Most tools end with each release. A polygon ends with the right button or when its last point
  // meets the first, and a curve after its fourth click. Until then the count stays above 0, and
  // the mouse-up keeps the timer and the buffers alive.
  bool ends = true;
  if (m == tmSelectbyPolygon)
    ends = Mouse_Shift.Contains(ssRight) || Polygon_IsClosed();
  else if (m == tmGeomSelectBezier || m == tmBezier)
    ends = Mouse_ClickCount == 4;
  if (ends) Mouse_ClickCount = 0;
}

bool TFormMain_Zarvo::Polygon_IsClosed() const {
  // How near the last point must come to the first, in picture pixels: 3 at zoom 1, 4 at zoom 0.5
  // and 2 at zoom 3. The comparison is strict, so at zoom 1 a distance of 2 closes the shape and 3
  // does not.
  const int32_t t = std::clamp(Rnd(3.0 / std::max(ZoomFactor, 0.0001f)), 2, 4);
  if (Stroke_DrawnPoints.size() < 2) return false;
  const TPoint a = Stroke_DrawnPoints.front(), b = Stroke_DrawnPoints.back();
  return std::abs(b.X - a.X) < t && std::abs(b.Y - a.Y) < t;
}

void TFormMain_Zarvo::SelectionMode_Restore() {
  // The mode that Ctrl or Alt set holds for all clicks of the shape, so it is put back only when
  // the count has returned to 0.
  if (Mouse_ClickCount != 0) return;
  const tzarvo_toolmode m = CurToolMode();
  if (!(Stroke_ShapeSelection == 2 || m == tmSelectbyMagicWand || m == tmSelectbyColor || m == tmSelectbyPainting))
    return;
  QComboBox* selMode = findChild<QComboBox*>(QStringLiteral("ComboBox_SelMode"));
  // The property exists once a mouse-down has stored the user's choice. The signals are blocked,
  // so restoring it does not look like a new choice.
  if (!selMode || !selMode->property("Tag").isValid()) return;
  const QSignalBlocker block(selMode);
  selMode->setCurrentIndex(selMode->property("Tag").toInt());
}

void TFormMain_Zarvo::Image1MouseUp(TObject*, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Mouse_PanMode) {
    Mouse_PanMode = false;
    return;
  }
  // A release without a prepared operation, such as the one after picking a colour, ends here.
  if (ProgramBusy || !Mouse_Busy) return;
  const tzarvo_toolmode m = CurToolMode();
  if (m == tmnone || m == tmPickColor) return;
  // The released button may no longer be in the set, and Mouse_EndClickSeries looks there for the
  // right button that ends a polygon. It is added, and the set stored, before that call.
  if (Button == mbRight) Shift.Include(ssRight);
  Mouse_Shift = Shift;
  Mouse_EndClickSeries();
  Image1_MouseMoveAttached = true;
  Mouse_Busy = false;
  // With a polygon or curve still open the timer runs on, so the preview line follows the pointer
  // to the next click.
  if (Mouse_ClickCount == 0) Display_Timer_Stop();
  if (Stroke_PaintThread && PaintingThread && PaintingThread->PaintedBitmap()) {
    // The stroke's result comes back from the thread's own copy before anything is written back.
    PaintingThread->Stop();
    // The painted bitmap may be read only after the thread has finished its pass. The target is
    // the same as at mouse-down: the 32-bit layer copy if there is one, else the working picture.
    PaintingThread->WaitForPassEnd();
    TBitmap* target = Stroke_LayerBitmap32 ? Stroke_LayerBitmap32.get() : CurDisplay->DisplayBuffer();
    target->Assign(*PaintingThread->PaintedBitmap());
  }
  Mouse_UpPoint = Mouse_PicturePoint(X, Y, !NeverSnaps(m));
  LoadToolCursor_and_DynamicMode(TShiftState{}, kNoPosition, kNoPosition);
  const bool background = CurProject->activelayer() == 0;
  if (background && ((m == tmmovelayer && !TextLayerMode) || m == tmRotateLayer || m == tmTransformLayer)) return;

  bool tooLarge = false;  // the drag asked for a layer past the picture limits
  switch (m) {
    case tmcrop: WorkArea_FinishDrag(); break;
    case tmmovelayer: MoveLayerTool->Finish_Editing(Mouse_UpPoint.X, Mouse_UpPoint.Y); break;
    case tmmoveselection:
      if (SelectionMask) {
        // The mask is moved by the length of the drag. With bounds starting at 40, a press at 100
        // and the pointer at 130, the new left edge is 70.
        const TRect b = SelectionMask->BoundRect();
        SelectionMask->MoveTo(b.Left + Mouse_CurPoint.X - Mouse_DownPoint.X, b.Top + Mouse_CurPoint.Y - Mouse_DownPoint.Y);
      }
      break;
    case tmSelectbyColor:
    case tmSelectbyMagicWand:
    case tmSelectbyPainting: {
      if (m == tmSelectbyColor) Selection_ByColorClick();
      if (m == tmSelectbyMagicWand) Selection_MagicWandClick();
      const QComboBox* selMode = findChild<QComboBox*>(QStringLiteral("ComboBox_SelMode"));
      // The selection made by the tool is handed on with the mode from the list. This has to come
      // before SelectionMode_Restore, which may change the list back.
      temp_masktobmp(static_cast<tZarvo_SelectionMode>(selMode ? std::max(0, selMode->currentIndex()) : 0));
      break;
    }
    case tmRotateLayer:
      if (RotateLayerTool->Rotate_Mode() == rlOn) {
        RotateLayerTool->Finish_Editing(Mouse_UpPoint.X, Mouse_UpPoint.Y);
        tooLarge = RotateLayerTool->TakeRefused();
      }
      break;
    case tmTransformLayer:
      if (TransformLayerTool->Transform_Mode() != tl_Off) {
        TransformLayerTool->Finish_Editing(Mouse_UpPoint.X, Mouse_UpPoint.Y);
        tooLarge = TransformLayerTool->TakeRefused();
      }
      break;
    case tmSelectbyPolygon:
    case tmGeomSelectBezier:
    case tmBezier:
      // The first clicks of the shape have only added points; it is completed with the click that
      // set the count to 0.
      if (Mouse_ClickCount == 0) Tool_FinishDrawing();
      break;
    default:
      if (m == tmSelectbyLasso || (m >= 10 && m <= 16) || (m >= 20 && m <= 26)) Tool_FinishDrawing();
      if (m == tmFill) Tool_FloodFill();
      if (m == tmReplace) Tool_ReplaceColor();
      break;
  }
  // A refused drag that leaves nothing pending keeps no copy of the layer: the next drag copies it
  // again, with whatever was done to it meanwhile.
  if (tooLarge && !(m == tmRotateLayer ? RotateLayerTool->IsRotating : TransformLayerTool->IsTransforming))
    CurOutput->TempImgLayer()->SetTempInitialized(false);
  if (LayerDrag_UndoBitmap) {
    if ((m == tmRotateLayer && RotateLayerTool->IsRotating) ||
        (m == tmTransformLayer && TransformLayerTool->IsTransforming)) {
      // Saving a step applies a pending layer operation first, unless a drag owns it: this one
      // does, and its result stays pending for the next drags.
      const QScopedValueRollback stillDragging(Mouse_Busy, true);
      Undo_SaveRecord(LayerDrag_UndoBitmap.get(), LayerDrag_UndoRecord);
    }
    // Dropped in either case: the step has been saved by now, or the drag changed nothing and
    // needs none.
    LayerDrag_UndoBitmap.reset();
  }
  Stroke_CommitToLayer();
  Stroke_SavesUndo = false;
  SelectionMode_Restore();
  if (m == tmText) {
    TextTool_Launch(Mouse_DownPoint.X, Mouse_DownPoint.Y);
  } else if (Mouse_ClickCount == 0) {
    Display_Update(true, false);
  }
  // The buffers are freed last, after the commit and the display update, and not before the shape
  // is complete, because its later clicks work with the same ones.
  if (Mouse_ClickCount == 0) Stroke_FreeBuffers();
  // Shown at the very end, when the drag's own state has already been cleared.
  if (tooLarge) ShowMessage(Picture_TooLargeText());
}

// ------------------------------------------------------------------ drawn shapes

void TFormMain_Zarvo::Env_ConfineCursor() {
  QWidget* panel = Panel_PicBackground ? Panel_PicBackground : Image1;
  if (!panel) return;
  // The area is taken in screen coordinates at this moment; a later change of the panel's place or
  // size needs a new call.
  fCursorConfine = QRect(panel->mapToGlobal(QPoint(0, 0)), panel->size());
  // The timer is made once and used again. At each tick it reads the present rectangle, so a new
  // area needs no new connection.
  if (!fCursorConfineTimer) {
    fCursorConfineTimer = new QTimer(this);
    fCursorConfineTimer->setInterval(10);
    connect(fCursorConfineTimer, &QTimer::timeout, this, [this] {
      // Another program in front gets the pointer back.
      if (!fCursorConfine.isValid() || QGuiApplication::applicationState() != Qt::ApplicationActive) return;
      const QPoint p = QCursor::pos();
      // QRect's right and bottom are the last pixels inside the area, so the pointer is held
      // within the panel and not one pixel beside it.
      const QPoint c(std::clamp(p.x(), fCursorConfine.left(), fCursorConfine.right()),
                     std::clamp(p.y(), fCursorConfine.top(), fCursorConfine.bottom()));
      if (c != p) QCursor::setPos(c);
    });
  }
  fCursorConfineTimer->start();
}

void TFormMain_Zarvo::Env_ReleaseCursor() {
  if (Image1 && QWidget::mouseGrabber() == Image1) Image1->releaseMouse();
  // The empty rectangle is the sign for the timer's handler to leave the pointer alone, and the
  // timer is stopped as well.
  fCursorConfine = QRect();
  if (fCursorConfineTimer) fCursorConfineTimer->stop();
}

// ------------------------------------------------------------------ fill and replace


void TFormMain_Zarvo::Tool_FloodFill() { Tool_FillBucket(false); }

void TFormMain_Zarvo::Tool_ReplaceColor() { Tool_FillBucket(true); }

// Shared by filling and replacing, which differ only in bReplace. It works on the picture that the
// mouse-down prepared, and Image1MouseUp commits the result to the layer afterwards.
void TFormMain_Zarvo::Tool_FillBucket(bool bReplace) {
  if (!CurDisplay) return;
  // The limit: the work area, or with an active selection its bounds within the work area.
  TRect limit{WorkArea.Left, WorkArea.Top, WorkArea.Right - 1, WorkArea.Bottom - 1};
  if (SelectionMask && SelectionMask->Active) {
    // The two areas are intersected: a work area from 0 to 99 and a selection from 40 to 150 leave
    // 40 to 99. All four values name pixels inside the limit.
    const TRect b = SelectionMask->BoundRect();
    limit = TRect{std::max(limit.Left, b.Left), std::max(limit.Top, b.Top), std::min(limit.Right, b.Right),
                  std::min(limit.Bottom, b.Bottom)};
  }
  CurrentEditMode = CurEditMode();
  // The starting pixel is the point of the release, which is not snapped for these tools. The
  // tolerance and fade were read at the press by Tool_PrepareStroke.
  Tool_FillBucketOn(*CurDisplay->DisplayBuffer(), Mouse_UpPoint, limit, Stroke_ColorSelectParams, bReplace,
                    CurrentEditMode, false);
}
