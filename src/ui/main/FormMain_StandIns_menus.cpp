// Minimal versions of routines other parts of the main window own, so the menus work until
// those parts arrive.
#include <QAction>
#include <QCursor>

#include "FormMain_Display.h"
#include "FormMain_Zarvo.h"

void TFormMain_Zarvo::Env_DisableForms_ForPrevieDlgs() { setEnabled(false); }

void TFormMain_Zarvo::Env_EnableForms_ForPrevieDlgs() { setEnabled(true); }
