// The commands that open the common dialogs: each is created once through the child-dialog
// hosting and shown on the page the command asks for.
#include <QAction>
#include <QMenu>

#include "FormMain_ChildForms.h"
#include "FormMain_Zarvo.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Layers.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "ui/dialogs/FrmGroupLayers.h"
#include "ui/dialogs/FrmNewLayer.h"
#include "ui/dialogs/FrmNewProject.h"
#include "ui/dialogs/FrmObjectsFactory.h"
#include "ui/dialogs/FrmProgramOptions.h"
#include "ui/dialogs/FrmResize.h"

// Shares fFormResizeRescale with ResizeCanvas1Click, so the page is set on each call; otherwise
// the dialog could still be on page 1 from the other command. show() returns at once, so nothing
// here waits for a result. Without an active project the command does nothing.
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

// Request carries values both ways: its fields seed the dialog, and the user's choices overwrite
// them only on accept. After a cancel the method returns false with Request unchanged.
// Layer_BoundRect only goes in, while Layer_Filled and Layer_ZOrderType only come out.
bool TFormMain_Zarvo::NewLayer_Query(TZarvo_NewLayerRequest& Request) {
  TFormNewLayer dlg(this);
  dlg.SetDefaults(Request.Layer_Name, Request.Layer_BoundRect, Request.Layer_Width, Request.Layer_Height,
                  Request.Layer_FillColor, Request.Layer_UseSelection);
  const bool ok = dlg.exec() == QDialog::Accepted;
  if (!ok) return false;
  // The dialog is a local object destroyed on return, so its results have to be copied out here.
  Request.Layer_Name = dlg.Layer_Name;
  Request.Layer_Width = dlg.Layer_Width;
  Request.Layer_Height = dlg.Layer_Height;
  Request.Layer_Filled = dlg.Layer_Filled;
  Request.Layer_UseSelection = dlg.Layer_UseSelection;
  Request.Layer_FillColor = dlg.Layer_FillColor;
  Request.Layer_ZOrderType = dlg.Layer_ZOrderType;
  return true;
}

// Returns true only when the dialog is accepted. With no current output it returns false before
// any dialog is created.
bool TFormMain_Zarvo::GroupLayers_Query(TZarvo_LayersGroup& Group) {
  if (!CurOutput) return false;
  // Group becomes the output's current group before the dialog runs, and is passed by address
  // rather than through the dialog.
  CurOutput->LayersGroup_SetCurrent(&Group);
  TFormGroupLayers* f = Env_CreateGenericChildForm(fFormGroupLayers);
  if (f->exec() != QDialog::Accepted) return false;
  // Reached only on accept, so a cancel does not invalidate the built layout.
  Output_InvalidateBuilt(Reb_LayoutImgLayers, -1, -1);
  return true;
}

// ------------------------------------------------------------------ Options and Object > New

void TFormMain_Zarvo::CreateActions_Dialogs() {
  using F = TFormMain_Zarvo;
  QMenu* options = MainMenu(QStringLiteral("&Options"));
  options->setObjectName(QStringLiteral("Options1"));
  options->menuAction()->setObjectName(QStringLiteral("Options1"));
  // Refreshes the enabled state each time the menu opens, since a project may have been opened or
  // closed in between.
  connect(options, &QMenu::aboutToShow, this, [this] { Options1Click(); });
  AddCommand(options, "menu_Options_ProgramOptions", QStringLiteral("Program.."), &F::menu_Options_ProgramOptionsClick);
  AddCommand(options, "menuitem_Options_CurrentProject", QStringLiteral("Current Project.."),
             &F::menuitem_Options_CurrentProjectClick);
  // Sets the initial state; it must follow the AddCommand calls, because Options1Click looks the
  // action up by name.
  Options1Click();

  QMenu* object = MainMenu(QStringLiteral("&Object"));
  QMenu* newObject = new QMenu(QStringLiteral("New"), object);
  newObject->setObjectName(QStringLiteral("NewObject1"));
  newObject->menuAction()->setObjectName(QStringLiteral("NewObject1"));
  // Puts New ahead of whatever the Object menu already holds. first() must not be called on an
  // empty list, and a null position makes insertMenu append instead.
  object->insertMenu(object->actions().isEmpty() ? nullptr : object->actions().first(), newObject);
  AddCommand(newObject, "Creaoggettocalendario2", QStringLiteral("Calendar..."), &F::Creaoggettocalendario2Click);
  AddCommand(newObject, "TextMemo1", QStringLiteral("Memo Text.."), &F::TextMemo1Click);
  auto* repository = new QAction(QStringLiteral("Objects Repository.."), this);
  repository->setObjectName(QStringLiteral("ObjectsRepository1"));
  connect(repository, &QAction::triggered, this, [this] { Env_ShowObjectsRepository(); });
  object->addAction(repository);
}

void TFormMain_Zarvo::Options1Click() {
  // The name must match the one registered in CreateActions_Dialogs; if the lookup gives null,
  // nothing is changed.
  if (QAction* a = CommandAction("menuitem_Options_CurrentProject")) a->setEnabled(Env_ProjectActive());
}

void TFormMain_Zarvo::menu_Options_ProgramOptionsClick() { Launch_Options(0); }

void TFormMain_Zarvo::menuitem_Options_CurrentProjectClick() { Launch_Options(1); }

// Idx picks what the options dialog opens on: 0 from the program command, 1 from the current
// project command. The change flags are read after Launch returns, and only the settings they mark
// are applied.
void TFormMain_Zarvo::Launch_Options(int32_t Idx) {
  if (!fFormProgramOptions) fFormProgramOptions = new TFormProgramOptions(this);  // kept with the main window
  TFormProgramOptions* f = fFormProgramOptions.data();
  f->Launch(Idx);
  if (f->Flag_Changed_Skin && GlobalOptions)
    ProgramOptions_ApplySkin(GlobalOptions->Opt_Appearence_SkinEnabled, GlobalOptions->Opt_Appearence_SkinCurrent);
  if (f->Flag_Changed_DisplayColor) Env_SetBackgroundColour();
  if (f->Flag_Changed_PictureCentered) Env_NotifyLayoutChange();
  // One update covers both flags, so changing colour and centring together refreshes the display
  // once. A skin change alone does not reach this call.
  if (Env_ProjectActive() && (f->Flag_Changed_DisplayColor || f->Flag_Changed_PictureCentered))
    Display_Update(false, false);
}

// Calendar is page 0 and memo text page 1 of the same factory dialog, so each command selects its
// own page.
void TFormMain_Zarvo::Creaoggettocalendario2Click() {
  TFormObjectsFactory* f = Env_CreateGenericChildForm(fFormObjectsFactory);
  f->show();
  f->SetPage(0);
}

void TFormMain_Zarvo::TextMemo1Click() {
  TFormObjectsFactory* f = Env_CreateGenericChildForm(fFormObjectsFactory);
  f->show();
  f->SetPage(1);
}
