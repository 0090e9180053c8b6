// The options of the brush-painting tools (paint, erase, history and clone brushes, painting a
// selection), kept in the settings section "TZarvo_EditingTool_PaintBrush" and handed to the
// painting thread at every stroke. In the drag protocol the tool only records coordinates.
#pragma once

#include "Zarvo_Editor_Tool_Types.h"

class TZarvo_EditingTool_PaintBrush : public TZarvo_EditingTool {
public:
  // Reset, then Load_Settings with the fresh fields (false and 0) as defaults.
  TZarvo_EditingTool_PaintBrush();
  // Save_Settings.
  ~TZarvo_EditingTool_PaintBrush() override;
  std::string ClassName() const override { return "TZarvo_EditingTool_PaintBrush"; }

  void Assign(TObject& Source) override { TZarvo_EditingTool::Assign(Source); }
  void Apply_Editing() override { TZarvo_EditingTool::Apply_Editing(); }
  // Reads the six options, each with its current value as default, then Parameters_Changed.
  void Load_Settings() override;
  void Save_Settings() override;
  void Start_Editing(TObject* theTool_Sender, int32_t x, int32_t y, TShiftState Shift, bool bAllowWhile,
                     bool bAllowEdit, bool bIsVirtual) override {
    TZarvo_EditingTool::Start_Editing(theTool_Sender, x, y, Shift, bAllowWhile, bAllowEdit, bIsVirtual);
  }
  void While_Editing(int32_t x, int32_t y, int32_t x_old, int32_t y_old) override {
    TZarvo_EditingTool::While_Editing(x, y, x_old, y_old);
  }
  void Finish_Editing(int32_t x, int32_t y) override { TZarvo_EditingTool::Finish_Editing(x, y); }

  // Precise cursors and stop-with-no-move on, style 0, no brush rotation, precision 50, pressure
  // variation 350. Nothing calls it before the settings are read.
  void ResetBrush();

  bool PreciseCursors = false;    // "Precise_Cursors"
  bool StopWithNoMove = false;    // "Stop_Painting": paint only while the pointer moves
  int32_t Style = 0;              // "Painting_Style": 0 or 1, stored and shown only
  bool RotateBrushes = false;     // "RotateBrushes": turn the mask along the stroke
  int32_t Precision = 0;          // "Painting_Precision": 1..100, more cursor samples
  int32_t Tablet_Pressure_Var = 0;  // "Tablet_Pressure_Var": raw pressure counted as full
};
