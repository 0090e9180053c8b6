// Stand-in: whether the quick-fix filter may run the bitmap editor's quick-fix operations. The
// operations have landed (their record is the engine's own); the frame and the filter are wired to
// them by the change that turns this flag on and deletes this file.
#pragma once

#include "effects/bitmapeditor/BEClassesLibrary.h"

// What the quick-fix filter still needs.
inline constexpr const char* QuickFix_EngineMissing =
    "Not available yet: needs the quick-fix frame wired to the bitmap editor's quick-fix operations "
    "(_QuickFix_Custom, _QuickFix_AUTO, _QuickFix_Suggest_And_Do)";
inline constexpr bool QuickFix_EngineAvailable = false;
