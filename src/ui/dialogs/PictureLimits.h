// The limits live with the editor, whose tools keep to them too.
#pragma once

#include "editor/core/Zarvo_Editor_PictureLimits.h"
