// Minimal versions of routines other parts of the main window own, so the menus work until
// those parts arrive.
#include <QAction>
#include <QCursor>

#include "FormMain_Display.h"
#include "FormMain_Zarvo.h"

void TFormMain_Zarvo::CheckLayer_FreeFromOperations() {}

void TFormMain_Zarvo::Env_DisableForms_ForPrevieDlgs() { setEnabled(false); }

void TFormMain_Zarvo::Env_EnableForms_ForPrevieDlgs() { setEnabled(true); }

bool TFormMain_Zarvo::MouseInDisplay() const {
  const QPoint p = Image1->mapFromGlobal(QCursor::pos());
  return p.x() >= 0 && p.y() >= 0 && p.x() <= Image1->width() && p.y() <= Image1->height();
}

void TFormMain_Zarvo::Handle_TextEditor_TextChanged(TObject*) {}

void TFormMain_Zarvo::Handle_TextEditor_TextApplied(TObject*) {}

void TFormMain_Zarvo::Handle_TextEditor_TextCreated(TObject*) { Display_Update(false, false); }

void TFormMain_Zarvo::Handle_TextEditor_TextCanceled(TObject*) { Display_Update(false, false); }
