// Stand-ins for routines of the main window that other parts of the window provide; each does the
// least the tool windows and the engine handlers rely on.
#include "FormMain_Zarvo.h"
#include "FormMain_Display.h"
#include "editor/core/Zarvo_Editor_Mask.h"

void TFormMain_Zarvo::Display_ReassignClean() {
  if (Image1) Image1->update();
}

void TFormMain_Zarvo::Display_DrawLayerRect(TCanvas*, bool) {
  if (Image1) Image1->update();
}

void TFormMain_Zarvo::Env_Layers_ShowLayerName() {}

void TFormMain_Zarvo::SetMaxZoomFactor() {}

void TFormMain_Zarvo::Env_AdjustRulers() {}

void TFormMain_Zarvo::ToggleCleanView(bool) { Display_Update(false, true); }

void TFormMain_Zarvo::LoadTool(tzarvo_toolmode thetoolmode) { LoadToolNoUpdate(thetoolmode); }

void TFormMain_Zarvo::LoadToolNoUpdate(tzarvo_toolmode thetoolmode) { Env.CurrentToolMode = thetoolmode; }

void TFormMain_Zarvo::Env_CheckToolButtons() {}

void TFormMain_Zarvo::SaveTooloptionstoReg(tzarvo_toolmode) {}

void TFormMain_Zarvo::nuovascritta(int32_t) {}

void TFormMain_Zarvo::CheckLayer_FreeFromOperations() {}

void TFormMain_Zarvo::ApplyResizedLayer() {}

void TFormMain_Zarvo::Env_CheckClipboard_Interface() {}

void TFormMain_Zarvo::Handle_ChangedWorkArea(TObject*) { Display_Update(true, false); }

void TFormMain_Zarvo::Handle_ChangedPreciseCursor(TObject*) { LoadTool(Env.CurrentToolMode); }

void TFormMain_Zarvo::Env_CheckObject_Interface() {}

void TFormMain_Zarvo::Env_RefreshTexturePicture() {}

void TFormMain_Zarvo::Env_RefreshObject() {}

void TFormMain_Zarvo::Env_EnableDisable_UndoRedo() {}

void TFormMain_Zarvo::Env_EnableDisable_MaskUndoRedo() {}

void TFormMain_Zarvo::Env_SetMaskMenuAndButtons() {}

void TFormMain_Zarvo::ActivateMask() {
  if (SelectionMask) SelectionMask->Active = true;
}
