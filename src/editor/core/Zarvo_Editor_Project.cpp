/*
 * Keeps the list of open projects and ties each project to the output that holds its layers. The
 * shell owns the projects and announces every step through its events; loading a picture and
 * setting up the working state happen in the handlers. A new project is appended, made current,
 * filled with its names and flags, and only then announced for initialization and loading, so
 * handlers find those fields set. A project does not own its output: it listens to its layer lists
 * and pulls the active index down when a list gets shorter.
 */
#include "Zarvo_Editor_Project.h"

#include "Zarvo_Editor_Metadata.h"

#include <algorithm>
#include <cmath>

#include "Zarvo_Editor_FileFormats_Defs.h"
#include "Zarvo_Editor_GlobalOptions.h"
#include "Zarvo_Editor_Output.h"
#include "Zarvo_Editor_ProjectFile.h"
#include "Zarvo_Editor_Settings.h"
#include "imaging/core/PxUtils.h"
#include "imaging/core/ResampleKernels.h"

namespace {

constexpr const char* ProjectUnit = "Zarvo_Editor_Project_Types";

// Owns the shell; ProjectsShell is the plain pointer that other code uses.
std::unique_ptr<TZarvo_Projects_Shell> gProjectsShell;

}  // namespace

TZarvo_Projects_Shell* ProjectsShell = nullptr;
// Not owned. Removal and finalization clear it, while Project_SetCurrentIdx changes the index and
// fires the event without touching it.
TZarvo_Project* CurProject = nullptr;

// ------------------------------------------------------------------ project

TZarvo_Project::TZarvo_Project() : fLastSaveThumb(std::make_unique<TBitmap>()) {
  // Without the options object (tests, tools) the options' own defaults apply.
  fOpt_IO_SaveSuffix = GlobalOptions ? GlobalOptions->Opt_IO_SaveSuffix : "_edited";
  // These are copies from the moment of creation. The getters return them when the matching
  // use-default flag is off or there is no options object; otherwise a later change of the global
  // option shows at once.
  fOpt_NamingConventions_NewLayer = GlobalOptions ? GlobalOptions->Opt_NamingConventions_Default_NewLayer : "Layer";
  fOpt_NamingConventions_BackgroundLAyer =
      GlobalOptions ? GlobalOptions->Opt_NamingConventions_Default_BackgroundLAyer : "Background";
  fOpt_NamingConventions_LayerFromCopy =
      GlobalOptions ? GlobalOptions->Opt_NamingConventions_Default_LayerFromCopy : "Layer From Copy";
  fLastSaveThumb->SetPixelFormat(pf24bit);
}

TZarvo_Project::~TZarvo_Project() {
  // The output may outlive the project: it must not call back into it.
  SetOutput(nullptr);
}

std::string TZarvo_Project::Opt_IO_SaveSuffix() const {
  return Opt_UseDefault_IO_SaveSuffix && GlobalOptions ? GlobalOptions->Opt_IO_SaveSuffix : fOpt_IO_SaveSuffix;
}

std::string TZarvo_Project::Opt_NamingConventions_NewLayer() const {
  return Opt_UseDefault_NamingConventions_NewLayer && GlobalOptions
             ? GlobalOptions->Opt_NamingConventions_Default_NewLayer
             : fOpt_NamingConventions_NewLayer;
}

std::string TZarvo_Project::Opt_NamingConventions_BackgroundLAyer() const {
  return Opt_UseDefault_NamingConventions_BackgroundLAyer && GlobalOptions
             ? GlobalOptions->Opt_NamingConventions_Default_BackgroundLAyer
             : fOpt_NamingConventions_BackgroundLAyer;
}

std::string TZarvo_Project::Opt_NamingConventions_LayerFromCopy() const {
  return Opt_UseDefault_NamingConventions_LayerFromCopy && GlobalOptions
             ? GlobalOptions->Opt_NamingConventions_Default_LayerFromCopy
             : fOpt_NamingConventions_LayerFromCopy;
}

// The last project name and the last raster name are remembered side by side: saving an opened
// picture as a project replaces the first and keeps the second. An extension of neither group
// changes the current name alone.
void TZarvo_Project::SetFileName_Current(const std::string& Value) {
  fFileName_Current = Value;
  const std::string ext = PxExtractFileExt(Value, true);
  if (FileFormat_IsExtension(ext, 0, false)) {
    fFileName_Project = Value;
  } else if (FileFormat_IsExtension(ext, 1100, false)) {
    fFileName_Raster = Value;
  }
}

// The handlers capture this project, so the old output is released from them before the pointer
// changes. That writes into the old output, which must therefore still exist: detach with a null
// Value before freeing it.
void TZarvo_Project::SetOutput(TZarvo_Output* Value) {
  if (fOutput && fOutput != Value) {
    fOutput->OnImgLayersChanged = nullptr;
    fOutput->OnTextLayersChanged = nullptr;
  }
  fOutput = Value;
  if (!fOutput) return;
  fOutput->OnImgLayersChanged = [this](TObject*) { Handle_ImgLayersChanged(); };
  fOutput->OnTextLayersChanged = [this](TObject*) { Handle_TextLayersChanged(); };
}

void TZarvo_Project::Handle_ImgLayersChanged() {
  // While streaming, the list may still be filling up, and correcting the index then would lower
  // it too early.
  if (IsStreaming()) return;
  if (!fOutput) throw Zarvo_AssertionError(ProjectUnit, 226);
  // With layer 5 active and 4 left, layer 4 becomes active. An index still within the list is
  // kept, even if another layer now sits there.
  if (fOutput->ActiveLayer() > numlayers()) fOutput->SetActiveLayer(numlayers());
}

void TZarvo_Project::Handle_TextLayersChanged() {
  if (IsStreaming()) return;
  if (!fOutput) throw Zarvo_AssertionError(ProjectUnit, 235);
  // Deleting the only text layer leaves index 0, the placeholder.
  if (fOutput->ActiveString() > numscritte()) fOutput->SetActiveString(numscritte());
}

// A result of 0 means either no output or nothing but the background; the getters below use 0 for
// a missing output in the same way.
int32_t TZarvo_Project::numlayers() const { return fOutput ? fOutput->ImgLayers_Count() : 0; }
int32_t TZarvo_Project::activelayer() const { return fOutput ? fOutput->ActiveLayer() : 0; }
int32_t TZarvo_Project::numscritte() const { return fOutput ? fOutput->TextLayers_Count() : 0; }
int32_t TZarvo_Project::activestring() const { return fOutput ? fOutput->ActiveString() : 0; }

TZarvo_Output_Img_Layer* TZarvo_Project::CurLayer_Img() const {
  // Null only without an output. Index 0 gives the background layer, and an index outside the list
  // raises an error in Img_Layer.
  return fOutput ? fOutput->Img_Layer(activelayer()) : nullptr;
}

TZarvo_Output_Txt_Layer* TZarvo_Project::CurLayer_Text() const {
  return fOutput ? fOutput->Txt_Layer(activestring()) : nullptr;
}

void TZarvo_Project::MakeSavedThumb() {
  if (!fOutput) return;
  // The thumbnail shows what was last composed into Proj_BMP, so compose before calling this.
  const TBitmap* src = fOutput->Proj_BMP();
  if (!src || src->Width() == 0 || src->Height() == 0) return;
  TBitmap thumb;
  thumb.AssignShared(*src);
  ZarvoProject_MakeThumb(thumb);
  // The thumbnail is finished aside and then swapped in, so fLastSaveThumb stays the same object.
  // On the early returns above it keeps its previous picture.
  fLastSaveThumb->SwapPixels(thumb);
}

void TZarvo_Project::AutoDefine_Size() {
  if (!fOutput) return;
  const TBitmap* bg = fOutput->Back_BMP();
  Proj_Width = bg->Width();
  Proj_Height = bg->Height();
  Proj_X1 = 0;
  Proj_Y1 = 0;
  // The corner coordinates are inclusive: a picture of 800 x 600 gives 799 and 599.
  Proj_X2 = Proj_Width - 1;
  Proj_Y2 = Proj_Height - 1;
  // Counts 3 bytes a pixel without row padding, 1440000 for 800 x 600. The cast makes the whole
  // product 64-bit; 30000 x 30000 would already overflow 32 bits.
  bmpfilesize = static_cast<int64_t>(Proj_Width) * Proj_Height * 3;
}

// ------------------------------------------------------------------ shell

TZarvo_Projects_Shell::~TZarvo_Projects_Shell() = default;

TZarvo_Project* TZarvo_Projects_Shell::Proj(int32_t proj_idx) const {
  if (proj_idx >= Numproj()) throw Zarvo_AssertionError(ProjectUnit, 492);
  if (proj_idx < 0) throw EListError("List index out of bounds (" + std::to_string(proj_idx) + ")");
  return fProjects[static_cast<size_t>(proj_idx)].get();
}

TZarvo_Project* TZarvo_Projects_Shell::Project_Add(bool bSetAsCurrent) {
  // Each project is allocated on its own, so pointers to it survive growth of the list and stay
  // valid until it is removed.
  fProjects.push_back(std::make_unique<TZarvo_Project>());
  TZarvo_Project* p = fProjects.back().get();
  p->Shell = this;
  const int32_t idx = Numproj() - 1;
  // The handlers of this run before OnProject_Added, and at that point the project has no file
  // name yet.
  if (bSetAsCurrent) Project_SetCurrentIdx(idx);
  if (OnProject_Added) OnProject_Added(this, idx);
  return p;
}

TZarvo_Project* TZarvo_Projects_Shell::Project_New(const std::string& fname, bool bSafeMode) {
  TZarvo_Project* p = Project_Add(true);
  const int32_t idx = Numproj() - 1;
  p->SafeMode = bSafeMode;
  p->Saved_Status = {};
  // A project just opened equals its file, so it starts as saved in both respects.
  p->Saved_Status.Include(ps_SavedToFile);
  p->Saved_Status.Include(ps_SavedToProject);
  p->MultiFrames = false;
  p->LastSavedDepth = depth_24bits;
  p->FrameIdx = 0;
  p->SetFileName_Current(fname);
  p->FileName_Original = fname;
  if (OnProjectInitialized) OnProjectInitialized(this, idx);
  if (OnProjectLoad_FromFile) OnProjectLoad_FromFile(this, idx, fname);
  // A project file brings its own; a picture's is read from it once, now.
  if (!p->Metadata) p->Metadata = IO_ReadMetadata(fname);
  return p;
}

TZarvo_Project* TZarvo_Projects_Shell::Project_New(TBitmap* bmp, const std::string& sRefFileName,
                                                   int32_t XPixPerInch, int32_t YPixPerInch, bool bMultiFrames,
                                                   int32_t iFrameIdx, bool bSafeMode) {
  TZarvo_Project* p = Project_Add(true);
  const int32_t idx = Numproj() - 1;
  p->SafeMode = bSafeMode;
  p->SetFileName_Current(sRefFileName);
  p->FileName_Original = sRefFileName;
  // Read ahead of the load event here, since the picture arrives as a bitmap and the file serves
  // as a reference.
  p->Metadata = IO_ReadMetadata(sRefFileName);
  p->userxpixperinch = XPixPerInch;
  p->userypixperinch = YPixPerInch;
  p->MultiFrames = bMultiFrames;
  p->FrameIdx = iFrameIdx;
  p->LastSavedDepth = depth_24bits;
  p->Saved_Status = {};
  // Only the file flag is set, unlike when opening by name.
  p->Saved_Status.Include(ps_SavedToFile);
  if (OnProjectInitialized) OnProjectInitialized(this, idx);
  // The bitmap is passed on to the handler and not kept by the shell or the project.
  if (OnProjectLoad_FromBMP) OnProjectLoad_FromBMP(this, idx, bmp);
  return p;
}

void TZarvo_Projects_Shell::Project_Remove(int32_t proj_idx) {
  // An index past the end is ignored, whereas a negative one raises an error.
  if (proj_idx >= Numproj()) return;
  if (proj_idx < 0) throw EListError("List index out of bounds (" + std::to_string(proj_idx) + ")");
  // The project leaves the list and CurProject is cleared before it is destroyed, so nothing
  // reached during destruction can find it there.
  std::unique_ptr<TZarvo_Project> gone = std::move(fProjects[static_cast<size_t>(proj_idx)]);
  fProjects.erase(fProjects.begin() + proj_idx);
  if (CurProject == gone.get()) CurProject = nullptr;
  gone.reset();
  // The index is where the project used to be; those behind it have moved down, so after removing
  // 1 the former 2 is 1.
  if (OnProject_Removed) OnProject_Removed(this, proj_idx);
}

void TZarvo_Projects_Shell::Project_SetCurrentIdx(int32_t proj_idx) {
  if (proj_idx >= Numproj()) throw Zarvo_AssertionError(ProjectUnit, 600);
  if (proj_idx < 0) throw EListError("List index out of bounds (" + std::to_string(proj_idx) + ")");
  // Stored before the event, so handlers already read the new index.
  fCurProj_idx = proj_idx;
  if (OnSetCurrentProject) OnSetCurrentProject(this, proj_idx);
}

// ------------------------------------------------------------------ folders and the one shell

std::string Proj_GetDir(int32_t proj_idx) { return TempFolder + "project" + std::to_string(proj_idx); }

std::string Proj_GetPath(int32_t proj_idx) { return Proj_GetDir(proj_idx) + "/"; }

std::string Proj_GetDataFileName(int32_t proj_idx) {
  // Project 2 gets project2/project2.dat directly after TempFolder, which has to end in a
  // separator itself. The name follows the position in the list.
  return Proj_GetPath(proj_idx) + "project" + std::to_string(proj_idx) + ".dat";
}

void ProjectsShell_Initialization() {
  gProjectsShell = std::make_unique<TZarvo_Projects_Shell>();
  ProjectsShell = gProjectsShell.get();
}

void ProjectsShell_Finalization() {
  // The public pointers are cleared before the shell is freed. Freeing it destroys the remaining
  // projects, which write to the outputs still attached to them, so those outputs must be alive or
  // detached by now.
  CurProject = nullptr;
  ProjectsShell = nullptr;
  gProjectsShell.reset();
}
