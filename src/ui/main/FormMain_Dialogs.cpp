// The commands that open the common dialogs: each is created once through the child-dialog
// hosting and shown on the page the command asks for.
#include "FormMain_ChildForms.h"
#include "FormMain_Zarvo.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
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
