// The main window's display: the display state (zoom, scroll, centring, the picture's screen
// rectangle, rulers, the selection outline), the display control that shows the screen bitmap plus
// what is drawn on it, and the window-free routines the display is made of: the zoomed copy of the
// picture into the screen bitmap, recomposing a changed part of the composite, the selection
// outline, the axis-aligned lines of frames, grid and guides with raster operations, and the texts
// of the project tabs, the layer label and the status line.
#pragma once

#include "ZLVersion.h"
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "UICommon.h"
#include "editor/core/Zarvo_Editor_DisplayCoords.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/tools/Zarvo_Editor_Tool_Types.h"
#include "platform/Graphics.h"

class TZarvo_Output;
class TBlendingEngine;

// ---- display state (user-interface thread only)
// The zoom, scroll and centring live with the coordinate conversions of the editor core; these are
// the display's names for them.
inline float& Display_Zoom = ZoomFactor;
inline int32_t& Display_ScrollX = ScrollX;
inline int32_t& Display_ScrollY = ScrollY;
inline int32_t& Display_OriginX = DisplayOriginX;
inline int32_t& Display_OriginY = DisplayOriginY;
// The work area in picture pixels: columns X1..X2-1, rows Y1..Y2-1.
inline int32_t& WorkArea_X1 = WorkArea.Left;
inline int32_t& WorkArea_Y1 = WorkArea.Top;
inline int32_t& WorkArea_X2 = WorkArea.Right;
inline int32_t& WorkArea_Y2 = WorkArea.Bottom;

// Screen pixels covered by the zoomed picture, corners included.
inline TRect& Display_PictureRect = DisplayRect;
extern int32_t Display_ShownWidth, Display_ShownHeight;
// Picture columns and rows the display shows.
extern int32_t Display_VisibleWidth, Display_VisibleHeight;
extern int32_t Display_RulerThickness;      // 22
extern int32_t Display_ScrollBarThickness;  // 20
// 0 pixels, 1 inches, 2 centimetres, 3 millimetres.
extern uint8_t Display_RulerUnit;
extern bool Display_ShowTabPreviews;
// Screen points on the border of the selection, and the phase of their dash pattern (0..100).
extern std::vector<TPoint> SelectionOutline;
extern int32_t SelectionOutline_Phase;
// Background of the tab strip and side panels.
extern TColor UI_BackColor;
// Zoom limits: the upper one follows the picture size (20 until a picture sets it). Every zoom the
// display takes lies within Display_MinZoom..Display_MaxZoom, so nothing ever divides by a factor
// that repeated zooming out has driven toward 0.
extern float Display_MaxZoom;
extern float Display_MinZoom;  // 0.05
// The floor of the fit computation on its own (the limits above still apply after it).
inline constexpr double Display_FitMinZoom = 0.005;

enum TZarvo_SetScrollBars_Mode { sm_Set = 0, sm_Remove = 1, sm_None = 2 };
enum TZarvo_ProjectInfo_Mode { pjinfo_histogram = 0, pjinfo_object = 1 };
// What moved a scroll bar: a drag of the thumb is scTrack; its release and the arrows, the track
// and the keys are the others.
enum TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };

// ---- zoom arithmetic
// z within Display_MinZoom..Display_MaxZoom (a value that is no number gives 1 within them).
float Display_ClampZoom(double z);
// 42 - 15 x Round(s / 2000) for s = W + H, within 12..40; 0 for an empty picture.
float Zoom_MaxForPictureSize(int32_t W, int32_t H);
// The fitting factor of a w x h picture in a RoomW x RoomH room (each taken as at least 1), at
// least Display_FitMinZoom; without supersampling a picture that fits gives Current back.
double Zoom_FitFactor(int32_t w, int32_t h, int32_t RoomW, int32_t RoomH, bool Supersampling, double Current);
// The combo box's factor of item Idx (1..12); 0 for item 0 and anything else.
double Zoom_ComboFactor(int32_t Idx);
// Round(z x 100) followed by "%".
std::string Zoom_PercentText(double z);

// ---- drawing the picture
// Fills the whole 24-bit bitmap with one colour.
void Display_FillBitmap(TBitmap& Bmp, TColor Color);
// Draws the picture into Screen by the display state: a plain copy at zoom 1, a smoothed (box
// averaged) reduction below 1, nearest pixels above 1. Screen pixels off the picture are left;
// with Clip (screen pixels, corners included) only that part is drawn.
void Display_DrawPicture(TBitmap& Screen, const TBitmap& Bmp, const TRect* Clip = nullptr);
// Box-averaged copy of the source rectangle (right and bottom exclusive) of a 24- or 32-bit
// picture onto the destination rectangle (exclusive) of a 24-bit one, clipped to both and to Clip
// (destination pixels, corners included); used for reductions. Large copies are shared among a
// few threads. RowsPerRow > 0 averages at most that many source rows, evenly spread, into each
// destination row (a small preview of a large picture need not read all of it).
void Display_CopyReducedRect(const TBitmap& Src, const TRect& SrcRect, TBitmap& Dst, const TRect& DstRect,
                             const TRect* Clip = nullptr, int32_t RowsPerRow = 0);
// The zoomed picture as last drawn, so that a change inside a picture rectangle redraws only the
// screen pixels it reaches (a stroke at a reduced zoom would otherwise average the whole picture
// again for every refresh).
class TZarvo_ViewCache {
public:
  // Screen becomes the background colour with the picture drawn by the display state. Changed (a
  // picture rectangle, corners included) says that only that part of Bmp differs from the last
  // drawing; it is used when the display state, the picture and the screen are the same as then.
  void Draw(TBitmap& Screen, const TBitmap& Bmp, TColor Back, const TRect* Changed);
  void Invalidate() { fValid = false; }

private:
  struct TKey {
    float Zoom = 0;
    int32_t ScrollX = 0, ScrollY = 0, OriginX = 0, OriginY = 0, VisibleW = 0, VisibleH = 0;
    TRect PictureRect;
    const TBitmap* Bmp = nullptr;
    int32_t BmpW = 0, BmpH = 0, ScreenW = 0, ScreenH = 0;
    TColor Back = 0;
    bool operator==(const TKey&) const = default;
  };
  TKey fKey;
  bool fValid = false;
  TBitmap fView;
};
// Recomposes only the picture rectangle R (corners included) of the composite Bitmap from the
// cached composite below the active layer (or the background) and the visible image layers from
// the active one up. False, with nothing done, when the cache does not reach the active layer or
// the composite does not have the background's size; the caller composes fully then.
bool Display_ComposeRect(TZarvo_Output& Output, const TBlendingEngine& Engine, TBitmap& Bitmap, TRect R);

// ---- lines with raster operations on 24-bit bitmaps (frames, grid, guides)
// A horizontal (Vertical false) or vertical line from A to B (inclusive, either order) at C with
// the pen colour and mode; a non-zero Dash draws Dash pixels and skips Dash pixels. Clipped.
void Display_Line(TBitmap& Bmp, bool Vertical, int32_t A, int32_t B, int32_t C, TColor Color, TPenMode Mode,
                  int32_t Dash = 0);
// The four sides of the rectangle from (L, T) to (R, B), corners included.
void Display_Frame(TBitmap& Bmp, int32_t L, int32_t T, int32_t R, int32_t B, TColor Color, TPenMode Mode,
                   int32_t Dash = 0);

// ---- selection outline
// The outline points of the mask (Mask(x, y) true where selected, picture W x H) for a screen of
// ScreenW x ScreenH by the display state and Display_PictureRect.
std::vector<TPoint> Display_OutlinePoints(const std::function<bool(int32_t, int32_t)>& Mask, int32_t W, int32_t H,
                                          int32_t ScreenW, int32_t ScreenH);
// One step of the marching outline on the 24-bit screen: white where (x + y + Phase) mod 10 <= 5,
// else black; points off the bitmap are skipped.
void Display_PaintOutline(TBitmap& Screen, const std::vector<TPoint>& Points, int32_t Phase);

// ---- texts
// " " + the base name (cut to 24 characters + ".." when longer) + "_Frame_" + the frame for one
// frame of a multi-frame file + the extension with its dot.
std::string Display_TabCaption(const std::string& FileName, bool MultiFrames, int32_t FrameIdx);
// The layer label: longer than 14 characters gives the first 12 + "..".
std::string Display_LayerLabelText(const std::string& Name);
// The status line: file + " : " + size + " bytes    " + W + " X " + H + " DPI= " + dpi.
std::string Display_StatusText(const std::string& FileName, int64_t FileSize, int32_t W, int32_t H, int32_t Dpi);
// The window caption.
inline constexpr const char* Display_FormCaption = "  Zarvo Lumigrafter v. " ZL_VERSION " ";

// ---- the display control
// A mouse press, move or release on the display: the button (mbLeft for a move), the modifier keys
// and buttons held, and the position in the display's own pixels.
using TZarvo_DisplayMouseEvent = std::function<void(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>;
// A wheel turn over the display: the modifiers, the turn (120 a notch, positive away from the
// user) and the pointer's position in the display's pixels; set Handled to keep the display's own
// wheel zoom from running.
using TZarvo_DisplayWheelEvent =
    std::function<void(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y, bool& Handled)>;

// The modifier keys and mouse buttons of a Qt event as a shift state.
TShiftState ShiftStateFromQt(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons);

// Shows its picture: a copy of the screen bitmap plus whatever is drawn on its canvas afterwards
// (layer frames, guides, brush circle); the area the picture does not cover shows BackColor.
class TZarvo_DisplayView : public QWidget {
  Q_OBJECT

public:
  explicit TZarvo_DisplayView(QWidget* Parent = nullptr);

  // The picture shown (24-bit). Drawing through its canvas repaints the control; after writing
  // its pixels directly, call update().
  TBitmap& Picture() { return fPicture; }
  TCanvas* Canvas() { return fPicture.Canvas(); }
  // The picture becomes a copy of Bmp (its size too) and is repainted.
  void AssignPicture(const TBitmap& Bmp);
  TColor BackColor = 0x404040;

  // The mouse on the display; each is tested before it is called.
  TZarvo_DisplayMouseEvent OnMouseDown;
  TZarvo_DisplayMouseEvent OnMouseMove;
  TZarvo_DisplayMouseEvent OnMouseUp;
  TZarvo_DisplayWheelEvent OnMouseWheel;
  // The display's own wheel zoom (set by the main window), run when OnMouseWheel left the turn
  // unhandled.
  std::function<void(int32_t WheelDelta, int32_t X, int32_t Y)> OnWheelZoom;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;

private:
  TBitmap fPicture;
  QImage fPaintRows;  // the painted part of the picture in the window's pixel format
};

// A panel that reports its size changes (the display's frame and its strips are placed by hand,
// so that the layout is known at once and not after the next layout pass).
class TZarvo_DisplayPanel : public QWidget {
  Q_OBJECT

public:
  using QWidget::QWidget;
  std::function<void()> OnResize;

protected:
  void resizeEvent(QResizeEvent* Event) override;
};

