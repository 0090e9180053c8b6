/*
 * Loads the painting options from the settings store when the tool is created and writes them back
 * when it is destroyed. Both directions use the same section and value names, so a name changed in
 * one must change in the other.
 */
#include "Zarvo_Editor_Tool_PaintBrush_Types.h"

#include "editor/core/UReg.h"

TZarvo_EditingTool_PaintBrush::TZarvo_EditingTool_PaintBrush() { Load_Settings(); }

// During destruction the virtual ClassName() still resolves to this class, so the settings land in
// the section they were read from.
TZarvo_EditingTool_PaintBrush::~TZarvo_EditingTool_PaintBrush() { Save_Settings(); }

void TZarvo_EditingTool_PaintBrush::Load_Settings() {
  const std::string s = ClassName();
  PreciseCursors = Reg_ReadBool(s, "Precise_Cursors", PreciseCursors);
  StopWithNoMove = Reg_ReadBool(s, "Stop_Painting", StopWithNoMove);
  Style = Reg_ReadInteger(s, "Painting_Style", Style);
  RotateBrushes = Reg_ReadBool(s, "RotateBrushes", RotateBrushes);
  Precision = Reg_ReadInteger(s, "Painting_Precision", Precision);
  Tablet_Pressure_Var = Reg_ReadInteger(s, "Tablet_Pressure_Var", Tablet_Pressure_Var);
  Parameters_Changed();
}

void TZarvo_EditingTool_PaintBrush::Save_Settings() {
  TRegistryBatch settings;
  const std::string s = ClassName();
  Reg_WriteBool(s, "Precise_Cursors", PreciseCursors);
  Reg_WriteBool(s, "Stop_Painting", StopWithNoMove);
  Reg_WriteInteger(s, "Painting_Style", Style);
  Reg_WriteBool(s, "RotateBrushes", RotateBrushes);
  Reg_WriteInteger(s, "Painting_Precision", Precision);
  Reg_WriteInteger(s, "Tablet_Pressure_Var", Tablet_Pressure_Var);
}

void TZarvo_EditingTool_PaintBrush::ResetBrush() {
  PreciseCursors = true;
  StopWithNoMove = true;
  Style = 0;
  RotateBrushes = false;
  Precision = 50;
  Tablet_Pressure_Var = 350;
}
