// Stand-in versions of routines other shares of the main window build (the keyboard focus), enough
// for the commands to run; theirs take their place.
#include <algorithm>

#include "FormMain_Display.h"
#include "FormMain_Zarvo.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"

void TFormMain_Zarvo::Env_GrabKeyboard() {
  if (isEnabled() && Image1 && !Image1->hasFocus()) Image1->setFocus();
}
