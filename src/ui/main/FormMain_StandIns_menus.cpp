// Minimal versions of routines other parts of the main window own, so the menus work until
// those parts arrive.
#include <QAction>
#include <QCursor>

#include "FormMain_Display.h"
#include "FormMain_Zarvo.h"

void TFormMain_Zarvo::Handle_TextEditor_TextChanged(TObject*) {}

void TFormMain_Zarvo::Handle_TextEditor_TextApplied(TObject*) {}

void TFormMain_Zarvo::Handle_TextEditor_TextCreated(TObject*) { Display_Update(false, false); }

void TFormMain_Zarvo::Handle_TextEditor_TextCanceled(TObject*) { Display_Update(false, false); }
