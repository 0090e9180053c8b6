// The work area of the current picture (the frame editing is limited to), its two dialogs and the
// frame's hit test; the selection rectangle operations work on; and the question asked when an
// operation meets a layer of a group. The work area itself (`WorkArea`) lives with the project
// set-up in Zarvo_Editor_OpenSave.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Classes.h"
#include "Graphics.h"
#include "Zarvo_Editor_OpenSave.h"

// The rectangle an operation works on: all four edges inclusive, plus right + 1 and bottom + 1.
struct TZarvo_SelectionRect {
  int32_t Left = 0, Top = 0, Right = -1, Bottom = -1;
  int32_t Right1 = 0, Bottom1 = 0;
};
extern TZarvo_SelectionRect SelectionRect;

// Frame hit codes.
inline constexpr int32_t WA_HitNone = 0, WA_HitTop = 1, WA_HitBottom = 2, WA_HitLeft = 3, WA_HitRight = 4,
                         WA_HitTopLeft = 9, WA_HitTopRight = 10, WA_HitBottomLeft = 11, WA_HitBottomRight = 12,
                         WA_HitInside = 13;

// One number asked in the main window's input query: its prompt, range, step and value (the
// starting value on entry, the answer on OK).
struct TZarvo_QueryValue {
  std::string Prompt;
  double Min = 0, Max = 0, Step = 1, Value = 0;
};
// The main window's multi-value input query; true on OK.
using TZarvo_InputQueryEvent = std::function<bool(const std::string& Caption, std::vector<TZarvo_QueryValue>& Values)>;
// The main window's multiple-choice question; returns the index of the answer chosen.
using TZarvo_ChoiceEvent = std::function<int32_t(const std::string& Caption, const std::string& Text,
                                                 const std::vector<std::string>& Answers, int32_t Preselected)>;
extern TZarvo_InputQueryEvent OnEditor_InputQuery;
extern TZarvo_ChoiceEvent OnEditor_Choice;

// Left and top clamped to 0, right and bottom to the background, from the unclamped x + w, y + h;
// then Notification(Receiver) when assigned.
void WorkArea_Set(int32_t x, int32_t y, int32_t width, const TNotifyEvent& Notification, TObject* Receiver,
                  int32_t height);
void WorkArea_AskSize(const TNotifyEvent& Notification, TObject* Receiver);
void WorkArea_AskMargins(const TNotifyEvent& Notification, TObject* Receiver);
// A picture point against the frame; mode 1 also reports the inside.
int32_t WorkArea_HitTest(int32_t mode, int32_t x, int32_t y);

// Fills SelectionRect from the mask (when asked and active), the work area or the whole picture.
void Selection_CalcRect(bool WithinWorkArea, bool UseMask);
// SelectionRect from the mask's bounding rectangle, cut to the work area when asked.
void Selection_MaskRect(bool WithinWorkArea);

// 0: the current layer only, 1: all layers of its group.
int32_t Group_AskApplyScope();
