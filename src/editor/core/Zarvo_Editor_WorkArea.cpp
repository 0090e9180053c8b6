/*
 * Keeps the frame that limits editing, tells where a point lies on it, and fills the shared
 * SelectionRect that operations work on. Both dialogs turn their answers into a position and size
 * for WorkArea_Set, which clamps them to the background and then notifies. The work area's right
 * and bottom are exclusive while SelectionRect's edges are inclusive, so code going from one to
 * the other subtracts 1. When no callback is assigned, the dialogs do nothing.
 */
#include "Zarvo_Editor_WorkArea.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Zarvo_Editor_DisplayCoords.h"
#include "Zarvo_Editor_Mask.h"
#include "Zarvo_Editor_Output.h"
#include "Zarvo_Editor_Project.h"
#include "Zarvo_Editor_WorkingFiles.h"

TZarvo_SelectionRect SelectionRect;
TZarvo_InputQueryEvent OnEditor_InputQuery;
TZarvo_ChoiceEvent OnEditor_Choice;

namespace {

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int32_t Rnd(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

int32_t BackWidth() { return CurOutput && CurOutput->Back_BMP() ? CurOutput->Back_BMP()->Width() : 0; }
int32_t BackHeight() { return CurOutput && CurOutput->Back_BMP() ? CurOutput->Back_BMP()->Height() : 0; }

void StoreSelectionRect(int32_t l, int32_t t, int32_t r, int32_t b) {
  SelectionRect = TZarvo_SelectionRect{l, t, r, b, r + 1, b + 1};
}

}  // namespace

void WorkArea_Set(int32_t x, int32_t y, int32_t width, const TNotifyEvent& Notification, TObject* Receiver,
                  int32_t height) {
  // The width is not corrected for a clamped corner: x = -10 with width 100 gives Left 0 and Right
  // 90, so the part outside the picture is cut off, not shifted in.
  WorkArea.Left = std::max(x, 0);
  WorkArea.Top = std::max(y, 0);
  WorkArea.Right = std::min(BackWidth(), x + width);
  WorkArea.Bottom = std::min(BackHeight(), y + height);
  if (Notification) Notification(Receiver);
}

void WorkArea_AskSize(const TNotifyEvent& Notification, TObject* Receiver) {
  if (!OnEditor_InputQuery) return;
  const int32_t oldW = WorkArea.Right - WorkArea.Left, oldH = WorkArea.Bottom - WorkArea.Top;
  std::vector<TZarvo_QueryValue> v{{"Width: (pixels)", 0, double(BackWidth()), 1, double(oldW)},
                                   {"Height: (pixels)", 0, double(BackHeight()), 1, double(oldH)}};
  if (!OnEditor_InputQuery("Set Work Area Size", v)) return;
  const int32_t W = Rnd(v[0].Value), H = Rnd(v[1].Value);
  // Half the change in size goes to each side, so the frame keeps its centre: Left 100 and width
  // 200 changed to 100 gives Left 150 and Right 250.
  WorkArea_Set(WorkArea.Left + (oldW - W) / 2, WorkArea.Top + (oldH - H) / 2, W, Notification, Receiver, H);
}

void WorkArea_AskMargins(const TNotifyEvent& Notification, TObject* Receiver) {
  if (!OnEditor_InputQuery) return;
  const int32_t w = BackWidth(), h = BackHeight();
  std::vector<TZarvo_QueryValue> v{{"Left: (pixels)", 0, double(w), 1, double(WorkArea.Left)},
                                   {"Right: (pixels)", 0, double(w), 1, double(w - WorkArea.Right)},
                                   {"Top: (pixels)", 0, double(h), 1, double(WorkArea.Top)},
                                   {"Bottom: (pixels)", 0, double(h), 1, double(h - WorkArea.Bottom)}};
  if (!OnEditor_InputQuery("Set Work Area Margins", v)) return;
  const int32_t L = Rnd(v[0].Value), R = Rnd(v[1].Value), T = Rnd(v[2].Value), B = Rnd(v[3].Value);
  // The right margin counts from the picture's right edge: with w 800, L 50 and R 100 the width is
  // 650 and Right becomes 700.
  WorkArea_Set(L, T, w - R - L, Notification, Receiver, h - T - B);
}

int32_t WorkArea_HitTest(int32_t mode, int32_t x, int32_t y) {
  if (!Env_ProjectActive()) return WA_HitNone;
  // The frame can be grabbed within about 7 screen pixels.
  const int32_t t = Rnd(7.0 / ZoomFactor);
  const int32_t l = WorkArea.Left, tp = WorkArea.Top, r = WorkArea.Right, b = WorkArea.Bottom;
  auto near = [t](int32_t a, int32_t e) { return std::abs(a - e) <= t; };
  // Corners come first because a point near a corner can be near a side as well, and the side
  // tests below would claim it.
  if (near(x, r - 1) && near(y, b - 1)) return WA_HitBottomRight;
  if (near(x, l - 1) && near(y, tp - 1)) return WA_HitTopLeft;
  if (near(x, r - 1) && near(y, tp - 1)) return WA_HitTopRight;
  if (near(x, l - 1) && near(y, b - 1)) return WA_HitBottomLeft;
  const bool inRows = tp < y && y < b, inCols = l < x && x < r;
  if (inRows && near(x, l)) return WA_HitLeft;
  if (inRows && near(x, r - 1)) return WA_HitRight;
  if (inCols && near(y, tp)) return WA_HitTop;
  if (inCols && near(y, b - 1)) return WA_HitBottom;
  if (inRows && inCols && mode == 1) return WA_HitInside;
  return WA_HitNone;
}

void Selection_MaskRect(bool WithinWorkArea) {
  // Without a mask the rectangle is empty, with Right and Bottom one below Left and Top. A mask
  // that lies wholly outside the work area also ends with an edge pair reversed.
  TRect m = SelectionMask ? SelectionMask->BoundRect() : TRect{0, 0, -1, -1};
  if (WithinWorkArea) {
    m.Left = std::max(m.Left, WorkArea.Left);
    m.Top = std::max(m.Top, WorkArea.Top);
    m.Right = std::min(m.Right, WorkArea.Right - 1);
    m.Bottom = std::min(m.Bottom, WorkArea.Bottom - 1);
  }
  StoreSelectionRect(m.Left, m.Top, m.Right, m.Bottom);
}

void Selection_CalcRect(bool WithinWorkArea, bool UseMask) {
  if (UseMask && SelectionMask && SelectionMask->Active)
    Selection_MaskRect(WithinWorkArea);
  else if (WithinWorkArea)
    StoreSelectionRect(WorkArea.Left, WorkArea.Top, WorkArea.Right - 1, WorkArea.Bottom - 1);
  else if (CurProject)
    StoreSelectionRect(0, 0, CurProject->Proj_Width - 1, CurProject->Proj_Height - 1);
  else
    StoreSelectionRect(0, 0, -1, -1);
}

int32_t Group_AskApplyScope() {
  // With nobody to ask, the answer is the narrow one, the current layer only.
  if (!OnEditor_Choice) return 0;
  return OnEditor_Choice("Choose Layer to Apply", "This layer belongs to a Group, how do you want to apply this operation?",
                         {"Current Layer Only", "All Layers in Group"}, 0);
}
