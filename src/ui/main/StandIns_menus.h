// Editor-core routines this part of the main window calls before their own versions arrive.
#pragma once

#include "editor/core/Zarvo_Editor_Object_Types.h"

// Reads the clipboard's picture into the object's bitmap (which must exist); false when the
// clipboard holds no picture.
bool Clipboard_GetObject(TZarvoObject& Obj);
