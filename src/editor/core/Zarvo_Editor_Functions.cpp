#include "Zarvo_Editor_Functions.h"

#include <algorithm>
#include <filesystem>

#include "UReg.h"
#include "Zarvo_Editor_GlobalOptions.h"
#include "Zarvo_Editor_Settings.h"
#include "Zarvo_Editor_Splash.h"
#include "Zarvo_types.h"

bool FloatingWindows_Visible_Tools = true;
bool FloatingWindows_Visible_Layers = true;
bool FloatingWindows_Visible_Histogram = false;
bool FloatingWindows_Visible_Gradients = false;
bool FloatingWindows_Visible_Textures = false;
std::string QuickBrowse_LastFolder;

namespace {

constexpr const char* kLayoutSection = "Options_Layout";

struct VisibilityValue {
  const char* Name;
  bool* Flag;
};

const VisibilityValue kVisibility[] = {
    {"FloatingWindows_Visible_Tools", &FloatingWindows_Visible_Tools},
    {"FloatingWindows_Visible_Layers", &FloatingWindows_Visible_Layers},
    {"FloatingWindows_Visible_Histogram", &FloatingWindows_Visible_Histogram},
    {"FloatingWindows_Visible_Gradients", &FloatingWindows_Visible_Gradients},
    {"FloatingWindows_Visible_Textures", &FloatingWindows_Visible_Textures},
};

}  // namespace

void VersionChecker_Show(const TZarvo_ConfirmChoiceEvent& Ask) {
  if (GlobalOptions) GlobalOptions->OptAskCheckVersion = Zarvo_VersionNumber;
  if (!LatestVersionIsNewer || !Ask) return;
  const std::vector<std::string> answers = {"No Thanks", "Yes, Download It Now!", "Ask me again other time.."};
  const std::vector<std::string> details = {
      "A New Version of Zarvo Lumigrafter is Available(" + LatestVersionText + ")", "", LatestVersionMessage};
  const int32_t choice = Ask("Version Checker", answers, 1, details);
  if (choice < 0 || !GlobalOptions) return;
  switch (choice) {
    case 0: GlobalOptions->OptAskCheckVersion = LatestVersionNumber; break;
    case 1:
      GlobalOptions->OptAskCheckVersion = Zarvo_VersionNumber;
      ShellOpen(Splash_DownloadPageURL);
      break;
    default: GlobalOptions->OptAskCheckVersion = Zarvo_VersionNumber; break;
  }
}

bool PluginDll_Exists() {
  std::error_code ec;
  return std::filesystem::is_regular_file(ProgramFolder + "plugin.dll", ec);
}

void FloatingWindows_LoadVisibility() {
  for (const VisibilityValue& v : kVisibility) *v.Flag = Reg_ReadBool(kLayoutSection, v.Name, *v.Flag);
}

void FloatingWindows_SaveVisibility() {
  for (const VisibilityValue& v : kVisibility) Reg_WriteBool(kLayoutSection, v.Name, *v.Flag);
}

TPoint QuickBrowse_Position(const TPoint& Point, int32_t Side, int32_t Width, int32_t Height, int32_t ScreenWidth,
                            int32_t ScreenHeight) {
  const int32_t left = std::max(0, std::min(ScreenWidth - Width, Point.X + Side * Width));
  const int32_t top = std::max(0, std::min(ScreenHeight - Height, Point.Y));
  return {left, top};
}

std::string QuickBrowse_Filter(int32_t Kind) { return Kind == bkGradients ? "*.gdt" : "*.*"; }
