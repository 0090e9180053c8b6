// Stand-ins for routines of the main window that other parts of the window provide; each does the
// least the tool windows and the engine handlers rely on.
#include "FormMain_Zarvo.h"
#include "editor/core/Zarvo_Editor_Mask.h"

void TFormMain_Zarvo::Env_RefreshTexturePicture() {}
