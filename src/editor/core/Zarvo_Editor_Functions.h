// Small services the editor offers the main window: the notice about a newer version, the test
// for the extra library older filter plug-ins need, the stored visibility of the floating tool
// windows, and where the quick picture browser goes on the screen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Graphics.h"

// Asks the user to pick one of Answers (Preselected first), showing Caption and Details; the
// picked index, or -1 when the user cancelled. The main window supplies its confirmation form.
using TZarvo_ConfirmChoiceEvent =
    std::function<int32_t(const std::string& Caption, const std::vector<std::string>& Answers, int32_t Preselected,
                          const std::vector<std::string>& Details)>;

// Resets the "ask about version" option to 705; with a newer version known, asks the user
// ("No Thanks" keeps the notice away until a still newer version, "Yes, Download It Now!" opens the
// download page, "Ask me again other time.." asks at the next check).
void VersionChecker_Show(const TZarvo_ConfirmChoiceEvent& Ask);

// True when "plugin.dll" lies in the program's folder.
bool PluginDll_Exists();

// The floating tool windows' visibility, kept in "Options_Layout".
extern bool FloatingWindows_Visible_Tools;
extern bool FloatingWindows_Visible_Layers;
extern bool FloatingWindows_Visible_Histogram;
extern bool FloatingWindows_Visible_Gradients;
extern bool FloatingWindows_Visible_Textures;
// Each flag's current value is its default.
void FloatingWindows_LoadVisibility();
void FloatingWindows_SaveVisibility();

// The last folder the quick browser showed, with a trailing "/".
extern std::string QuickBrowse_LastFolder;
// The quick browser's top-left corner for a window of Width x Height asked for at Point, on the
// side Side (-1 left of the point, 0 at it), kept on a screen of ScreenWidth x ScreenHeight.
TPoint QuickBrowse_Position(const TPoint& Point, int32_t Side, int32_t Width, int32_t Height, int32_t ScreenWidth,
                            int32_t ScreenHeight);
// The thumbnail filter of a browser kind: "*.gdt" for gradients, "*.*" for every other kind.
std::string QuickBrowse_Filter(int32_t Kind);
