// Stand-in versions of routines other shares of the main window build (tool modes and object
// import and export, the objects window, the keyboard focus, the selection toolbar), enough for the
// commands to run; theirs take their place.
#include <algorithm>

#include "FormMain_Display.h"
#include "FormMain_Zarvo.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"

void TFormMain_Zarvo::LoadTool(tzarvo_toolmode thetoolmode) { Env.CurrentToolMode = thetoolmode; }

void TFormMain_Zarvo::nuovascritta(int32_t IdxToDuplicate) {
  if (!CurOutput || IdxToDuplicate <= 0 || CurOutput->TextLayers_Count() < 1) return;
  TextLayer_New(CurOutput->Txt_Layer(std::clamp(IdxToDuplicate, 1, CurOutput->TextLayers_Count())));
}

void TFormMain_Zarvo::Objects_Import(TZarvoObject_ImportExportMode, TZarvoObject_ImportOptions, bool) {}

void TFormMain_Zarvo::Layers_Import(TZarvoObject_ImportExportMode mode, TZarvoObject_ImportOptions ImportOptions) {
  Objects_Import(mode, ImportOptions, true);
  Display_Update(false, false);
}

void TFormMain_Zarvo::Objects_Export(TZarvoObject_ImportExportMode, int32_t) {}

void TFormMain_Zarvo::Env_GrabKeyboard() {
  if (isEnabled() && Image1 && !Image1->hasFocus()) Image1->setFocus();
}


void TFormMain_Zarvo::ToolButton_DisableSelectionClick() {
  if (!SelectionMask) return;
  SelectionMask->Active = false;
  Display_Update(false, false);
}

void TFormMain_Zarvo::ToolButton_InvertSelectionClick() {
  if (!SelectionMask || !SelectionMask->Active) return;
  UndoMask_Save();
  SelectionMask->Negative();
  Display_Update(false, false);
}

void TFormMain_Zarvo::ToolButton_UndoSelectionClick() {}
void TFormMain_Zarvo::ToolButton_RedoSelectionClick() {}
void TFormMain_Zarvo::applyFeatherToSelection() {}
