/*
 * Brings stored settings up to the current names by working through a fixed table of section moves
 * and value renames. RegRevisions_Run takes the revisions in table order, and RunRevision compares
 * each one's stored marker with its threshold to decide whether its steps run. The order matters:
 * Rev_0 renames values inside Options_General, the section that Rev_2 then moves to
 * TZarvo_GlobalOptions.
 */
#include "Zarvo_Editor_Reg_Revisions.h"

#include <string>
#include <utility>
#include <vector>

#include "UReg.h"
#include "Zarvo_types.h"

namespace {

constexpr const char* kRevisionsSection = "Registry Revisions";

struct Step {
  bool MoveSection;     // else a value rename in RenameSection
  const char* OldName;
  const char* NewName;
};

// RenameSection applies to the value renames of the whole revision. It is empty in Rev_1, which
// only moves sections.
struct Revision {
  const char* Marker;
  int32_t Threshold;
  const char* RenameSection;
  std::vector<Step> Steps;
};

// Steps run in the order listed. In Rev_2 the section move has to stay first, because the two
// renames after it look for their values in the new section.
const std::vector<Revision>& Revisions() {
  static const std::vector<Revision> revs{
      {"Rev_0", 628, "Options_General",
       {{true, "Drawing_Selections_Options", "Drawing_Selections"},
        {true, "Drawing_Tools_Options", "Drawing_Tools"},
        {true, "general_settings", "Settings_General"},
        {true, "Ini_File", "IniFiles"},
        {true, "Interface", "GUI"},
        {false, "gridstepx", "Grid_DX"},
        {false, "gridstepy", "Grid_DY"},
        {false, "Panel_Container_W", "FloatingWindows_Container_Width"},
        {false, "ShowToolbar_File", "ToolBar_MenuFile.Show"},
        {false, "ShowToolbar_Batch", "ToolBar_MenuBatch.Show"},
        {false, "ShowToolbar_Correction", "ToolBar_MenuCorrection.Show"}}},
      {"Rev_1", 631, "",
       {{true, "Tgradientform", "TFormGradients"},
        {true, "TCalendarform", "TFormObjectsFactory"},
        {true, "TForm17", "TFormAddText"},
        {true, "TForm20", "TFormCorrections"},
        {true, "TForm22", "TFormLayers"},
        {true, "TForm23", "TFormFilters"},
        {true, "TRollup", "TFormTools"},
        {true, "TForm28", "TFormResizeRescale"},
        {true, "TForm33", "TFormFilters_LightStudio"},
        {true, "TForm35", "TFormTransformations"},
        {true, "TForm31", "TFormLayerAlphaChannel"},
        {true, "TForm19", "TFormNewProject"},
        {true, "WebGalleryForm", "TFormWebGallery"},
        {true, "THistogram_Form", "TFormHistogram"},
        {true, "TBrowsePicturesform", "TFormBrowsePictures"}}},
      {"Rev_2", 637, "TZarvo_GlobalOptions",
       {{true, "Options_General", "TZarvo_GlobalOptions"},
        {false, "Tolerance_AutoCrop", "GL_OPT__OTHER_AUTOCROPTOL"},
        {false, "Pixel_Magnification", "GL_OPT_OTHER_ENABLEPIXELMAGNIFICATION"}}},
  };
  return revs;
}

// A failure part-way propagates before the marker is written, so the revision runs again next
// time; its steps change nothing when repeated.
void RunRevision(const Revision& Rev) {
  const int32_t done = Reg_ReadInteger(kRevisionsSection, Rev.Marker, 0);
  // A missing marker reads as 0 and lets the revision run. For Rev_1, with threshold 631, a marker
  // of 628 runs it and 631 or more skips it.
  if (done != 0 && done >= Rev.Threshold) return;
  for (const Step& s : Rev.Steps) {
    if (s.MoveSection) Reg_MoveSection(s.OldName, s.NewName, true);
    else Reg_RenameValue(Rev.RenameSection, s.OldName, s.NewName);
  }
  // The running program's version number is stored, not the threshold.
  Reg_WriteInteger(kRevisionsSection, Rev.Marker, Zarvo_VersionNumber);
}

}  // namespace

void RegRevisions_Run() {
  for (const Revision& r : Revisions()) RunRevision(r);
}
