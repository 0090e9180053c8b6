// The commands that open the common dialogs: each is created once through the child-dialog
// hosting and shown on the page the command asks for.
#include "FormMain_ChildForms.h"
#include "FormMain_Zarvo.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Layers.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "ui/dialogs/FrmGroupLayers.h"
#include "ui/dialogs/FrmNewLayer.h"
#include "ui/dialogs/FrmNewProject.h"
#include "ui/dialogs/FrmResize.h"

void TFormMain_Zarvo::Modifica1Click() {
  if (!Env_ProjectActive()) return;
  CheckLayer_FreeFromOperations();
  TFormResizeRescale* f = Env_CreateGenericChildForm(fFormResizeRescale);
  f->show();
  f->SetPage(0);
}

void TFormMain_Zarvo::ResizeCanvas1Click() {
  if (!Env_ProjectActive()) return;
  CheckLayer_FreeFromOperations();
  TFormResizeRescale* f = Env_CreateGenericChildForm(fFormResizeRescale);
  f->show();
  f->SetPage(1);
}

void TFormMain_Zarvo::MenuItem_File_New_BlankClick() {
  // The dialog's OK builds the new project through the host's apply event.
  Env_CreateGenericChildForm(fFormNewProject)->exec();
}

bool TFormMain_Zarvo::NewLayer_Query(TZarvo_NewLayerRequest& Request) {
  TFormNewLayer dlg(this);
  dlg.SetDefaults(Request.Layer_Name, Request.Layer_BoundRect, Request.Layer_Width, Request.Layer_Height,
                  Request.Layer_FillColor, Request.Layer_UseSelection);
  const bool ok = dlg.exec() == QDialog::Accepted;
  if (!ok) return false;
  Request.Layer_Name = dlg.Layer_Name;
  Request.Layer_Width = dlg.Layer_Width;
  Request.Layer_Height = dlg.Layer_Height;
  Request.Layer_Filled = dlg.Layer_Filled;
  Request.Layer_UseSelection = dlg.Layer_UseSelection;
  Request.Layer_FillColor = dlg.Layer_FillColor;
  Request.Layer_ZOrderType = dlg.Layer_ZOrderType;
  return true;
}

bool TFormMain_Zarvo::GroupLayers_Query(TZarvo_LayersGroup& Group) {
  if (!CurOutput) return false;
  CurOutput->LayersGroup_SetCurrent(&Group);
  TFormGroupLayers* f = Env_CreateGenericChildForm(fFormGroupLayers);
  if (f->exec() != QDialog::Accepted) return false;
  Output_InvalidateBuilt(Reb_LayoutImgLayers, -1, -1);
  return true;
}
