// The editing tools' common protocol: a tool receives the three phases of one mouse drag in
// picture coordinates (start, repeated while-steps, finish), keeps the coordinates of each,
// lets the concrete tool draw its feedback and change the layer, and reports each phase by an
// event. Tools keep their settings in a settings section named after their class.
//
// The four tool singletons (move and resize, rotate, transform, paint brush) live from
// EditingTools_Create to EditingTools_Free, both called by the program's start-up owner. This
// header also brings in the four tool classes, so that the editor core reads their state through
// it alone.
#pragma once

#include <cstdint>
#include <string>

#include "editor/core/Zarvo_types.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"

// Modifier keys and mouse buttons held at the start of a drag.
enum TShiftStateItem : uint8_t { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };

struct TShiftState {
  uint8_t Bits = 0;
  TShiftState() = default;
  TShiftState(std::initializer_list<TShiftStateItem> Items) {
    for (TShiftStateItem i : Items) Include(i);
  }
  bool Contains(TShiftStateItem I) const { return (Bits >> I) & 1u; }
  void Include(TShiftStateItem I) { Bits = static_cast<uint8_t>(Bits | (1u << I)); }
  bool operator==(const TShiftState&) const = default;
};

// The coordinate of a tool that is not dragging.
constexpr int32_t UnsetCoordinate = Unset_Value;

class TZarvo_EditingTool : public TObject {
public:
  // Reset. A subclass with settings calls Load_Settings at the end of its own constructor and
  // Save_Settings at the start of its destructor (the base's calls would not reach it).
  TZarvo_EditingTool();
  ~TZarvo_EditingTool() override = default;
  TZarvo_EditingTool(const TZarvo_EditingTool&) = delete;
  TZarvo_EditingTool& operator=(const TZarvo_EditingTool&) = delete;

  // The class name, which is also the tool's settings section.
  virtual std::string ClassName() const { return "TZarvo_EditingTool"; }

  // No tool copies fields: raises EConvertError "Cannot assign a ... to a ...".
  virtual void Assign(TObject& Source);
  // Applies the pending result of the tool to the layer.
  virtual void Apply_Editing() {}
  virtual void Load_Settings() {}
  virtual void Save_Settings() {}
  // Fires OnTool_ParametersChanged.
  virtual void Parameters_Changed();

  // Stores the sender and the shift state, resets, then records the start point and the flags.
  virtual void Start_Editing(TObject* theTool_Sender, int32_t x, int32_t y, TShiftState Shift, bool bAllowWhile,
                             bool bAllowEdit, bool bIsVirtual);
  virtual void While_Editing(int32_t x, int32_t y, int32_t x_old, int32_t y_old);
  virtual void Finish_Editing(int32_t x, int32_t y);

  // Every coordinate unset; while-steps and edits allowed; not virtual. The sender and the
  // shift state stay.
  void Reset();

  int32_t XStart = UnsetCoordinate, YStart = UnsetCoordinate;
  int32_t XWhile = UnsetCoordinate, YWhile = UnsetCoordinate;
  int32_t XPrev = UnsetCoordinate, YPrev = UnsetCoordinate;
  int32_t XFinish = UnsetCoordinate, YFinish = UnsetCoordinate;
  TObject* Tool_Sender = nullptr;  // the control that started the drag; not owned
  TShiftState ShiftState;
  bool IsVirtual = false;    // the drag is made by a program (stored only)
  bool Allow_While = true;   // while-steps are carried out
  bool Allow_Edit = true;    // start and finish may change the layer

  TNotifyEvent OnTool_ParametersChanged;
  TNotifyEvent ONTool_AfterStarted;
  TNotifyEvent ONTool_AfterWhile;
  TNotifyEvent ONTool_AfterFinished;

protected:
  void Fire(const TNotifyEvent& Event) {
    if (Event) Event(this);
  }
};

// Helpers of the layer tools.
// A grip of GripSize screen pixels in picture pixels at the current zoom: round(GripSize / zoom),
// at least 1 so that grips stay reachable at every zoom.
int32_t Tool_GripSizeInPicture(int32_t GripSize);
// Both |x - grip x| and |y - grip y| below Size.
bool PointNearGrip(int32_t x, int32_t y, TPoint Grip, int32_t Size);
// When the output's temporary layer holds no copy yet: waits for the active layer's background
// save, copies the active layer into it and marks it initialised. The copy stays until the
// pending operation is applied or reverted.
void Tool_InitTempLayer();

class TZarvo_EditingTool_MoveLayer;
class TZarvo_EditingTool_RotateLayer;
class TZarvo_EditingTool_TransformLayer;
class TZarvo_EditingTool_PaintBrush;

extern TZarvo_EditingTool_MoveLayer* MoveLayerTool;
extern TZarvo_EditingTool_RotateLayer* RotateLayerTool;
extern TZarvo_EditingTool_TransformLayer* TransformLayerTool;
extern TZarvo_EditingTool_PaintBrush* PaintBrushTool;

// Creates move and resize, rotate, transform, paint brush, in that order (the paint brush tool
// reads its settings) and tells the editor core how to reset the layer tools
// (Env_ResetEditingTools); EditingTools_Free frees paint brush, rotate, transform, move and resize
// (the paint brush tool writes its settings). Creating twice does nothing.
void EditingTools_Create();
void EditingTools_Free();

#include "Zarvo_Editor_Tool_MoveLayer_Types.h"
#include "Zarvo_Editor_Tool_PaintBrush_Types.h"
#include "Zarvo_Editor_Tool_RotateLayer_Types.h"
#include "Zarvo_Editor_Tool_TransformLayer_Types.h"
