// The pictures of the tool column's buttons, drawn by the program (as its cursors are): each tool
// its own picture of what it does.
#pragma once

#include <QIcon>
#include <QImage>

#include "editor/core/Zarvo_types.h"

// The button picture of a tool mode at Size x Size pixels, on a transparent ground; Light draws
// the outlines light, for the light icon list of dark skins.
QImage ToolIcon_Picture(tzarvo_toolmode Mode, int Size = 32, bool Light = false);
QIcon ToolIcon_Draw(tzarvo_toolmode Mode, bool Light = false);
