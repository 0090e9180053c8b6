// One open picture (TZarvo_Project): its file names, resolution, per-project options that may
// follow the global options, undo ring storage, grid settings, saved status, the thumbnail of
// its last save and a reference to its composed output; and the list of open projects with the
// current one (TZarvo_Projects_Shell), which tells the main window of every change by events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "Graphics.h"
#include "Zarvo_Editor_Undo.h"
#include "Zarvo_types.h"

class TZarvo_Output;
class TZarvo_Output_Img_Layer;
class TZarvo_Output_Txt_Layer;
class TZarvo_Projects_Shell;

using TZarvo_ProjectEvent = std::function<void(TObject* Sender, int32_t Proj_Idx)>;
using TZarvo_ProjectLoadFromFileEvent =
    std::function<void(TObject* Sender, int32_t Proj_Idx, const std::string& FileName)>;
using TZarvo_ProjectLoadFromBMPEvent = std::function<void(TObject* Sender, int32_t Proj_Idx, TBitmap* Bmp)>;

class TPixoIO;

class TZarvo_Project : public TObject {
public:
  // Every field as for a new project; the option texts are copied from the global options.
  TZarvo_Project();
  ~TZarvo_Project() override;
  TZarvo_Project(const TZarvo_Project&) = delete;
  TZarvo_Project& operator=(const TZarvo_Project&) = delete;

  // ---- options: each reads the global option while its use-default flag is set
  std::string Opt_IO_SaveSuffix() const;
  void SetOpt_IO_SaveSuffix(const std::string& Value) { fOpt_IO_SaveSuffix = Value; }
  std::string Opt_NamingConventions_NewLayer() const;
  void SetOpt_NamingConventions_NewLayer(const std::string& Value) { fOpt_NamingConventions_NewLayer = Value; }
  std::string Opt_NamingConventions_BackgroundLAyer() const;
  void SetOpt_NamingConventions_BackgroundLAyer(const std::string& Value) {
    fOpt_NamingConventions_BackgroundLAyer = Value;
  }
  std::string Opt_NamingConventions_LayerFromCopy() const;
  void SetOpt_NamingConventions_LayerFromCopy(const std::string& Value) {
    fOpt_NamingConventions_LayerFromCopy = Value;
  }

  // The composed picture at the last save, as a thumbnail.
  TBitmap* LastSaveThumb() const { return fLastSaveThumb.get(); }
  std::string FileName_FirstSaved;
  // The name shown for the project; writing it also files a project-format name (".zrv",
  // ".zlp") as FileName_Project and a flattened-save name as FileName_Raster.
  const std::string& FileName_Current() const { return fFileName_Current; }
  void SetFileName_Current(const std::string& Value);
  std::string FileName_Original;
  // The picture's metadata (EXIF with maker notes, IPTC, XMP, ICC profile, resolution) as read
  // when it was opened: every save writes it, whatever the formats saved to on the way. Empty for
  // a picture that came from no file.
  std::shared_ptr<TPixoIO> Metadata;
  const std::string& FileName_Project() const { return fFileName_Project; }
  const std::string& FileName_Raster() const { return fFileName_Raster; }

  // The composed output (not owned); binding it binds its change events to the project.
  TZarvo_Output* Output() const { return fOutput; }
  void SetOutput(TZarvo_Output* Value);
  TZarvo_Projects_Shell* Shell = nullptr;

  bool Opt_UseDefault_IO_SaveSuffix = true;
  bool Opt_UseDefault_NamingConventions_NewLayer = true;
  bool Opt_UseDefault_NamingConventions_BackgroundLAyer = true;
  bool Opt_UseDefault_NamingConventions_LayerFromCopy = true;
  int32_t Opt_UndoBuffer_Max = 200;
  int32_t Opt_GridSize_X = 10;
  int32_t Opt_GridSize_Y = 10;
  bool Opt_Grid_Snap = false;
  bool Opt_Grid_Show = false;
  bool Opt_Guides_Show = false;
  int32_t Undo_Idx = 0;
  TZarvo_Undo_Array UndoArray;  // entries 1 .. Undo_MaxEntries
  // Image layers a command took out of the list, kept (with their working files) while an entry of
  // the ring can bring them back.
  std::vector<std::unique_ptr<TZarvo_Output_Img_Layer>> Undo_KeptLayers;
  // The image layers' own numbers in list order when the layers were last stored away, so that the
  // ring's entries follow the layers read back in their place.
  std::vector<uint32_t> Undo_StoredLayerIds;
  int32_t Proj_Width = 0;
  int32_t Proj_Height = 0;
  int32_t Proj_X1 = 0;  // the picture rectangle, corners included
  int32_t Proj_Y1 = 0;
  int32_t Proj_X2 = 0;
  int32_t Proj_Y2 = 0;
  bool SafeMode = true;
  bool Busy = false;
  bool JustCreated = false;
  TZarvo_Project_SaveStatus Saved_Status;
  int32_t userxpixperinch = 120;
  int32_t userypixperinch = 120;
  int64_t bmpfilesize = 0;
  int32_t FrameIdx = 0;
  bool MultiFrames = false;
  int32_t JPG_Quality = 100;
  TZarvo_Saved_ColorDepth LastSavedDepth = depth_24bits;

  // ---- layers, through the output (0 and null without one)
  int32_t numlayers() const;
  int32_t activelayer() const;
  int32_t numscritte() const;
  int32_t activestring() const;
  TZarvo_Output_Img_Layer* CurLayer_Img() const;
  TZarvo_Output_Txt_Layer* CurLayer_Text() const;

  // Remakes LastSaveThumb from the output's composite: at most 100 pixels on the longer side.
  void MakeSavedThumb();
  // The picture size and rectangle and bmpfilesize from the output's background bitmap.
  void AutoDefine_Size();
  // The project-file reader and writer bracket their work with these.
  void EnterStreaming() { ++fStreaming; }
  void ExitStreaming() { --fStreaming; }
  bool IsStreaming() const { return fStreaming > 0; }

private:
  void Handle_ImgLayersChanged();
  void Handle_TextLayersChanged();

  std::string fOpt_IO_SaveSuffix;
  std::string fOpt_NamingConventions_NewLayer;
  std::string fOpt_NamingConventions_BackgroundLAyer;
  std::string fOpt_NamingConventions_LayerFromCopy;
  std::unique_ptr<TBitmap> fLastSaveThumb;
  std::string fFileName_Current;
  std::string fFileName_Project;
  std::string fFileName_Raster;
  TZarvo_Output* fOutput = nullptr;
  int32_t fStreaming = 0;
};

// The open projects, owned, with the index of the current one. Every event has the shell as
// sender and the project's index.
class TZarvo_Projects_Shell : public TObject {
public:
  TZarvo_Projects_Shell() = default;
  ~TZarvo_Projects_Shell() override;
  TZarvo_Projects_Shell(const TZarvo_Projects_Shell&) = delete;
  TZarvo_Projects_Shell& operator=(const TZarvo_Projects_Shell&) = delete;

  int32_t CurProj_idx() const { return fCurProj_idx; }
  TZarvo_Project* CurProj() const { return Proj(fCurProj_idx); }
  int32_t Numproj() const { return static_cast<int32_t>(fProjects.size()); }

  // Index at or above the count: the assertion of line 492; a negative one: EListError.
  TZarvo_Project* Proj(int32_t proj_idx) const;
  // Appends a new project, makes it current when asked (OnSetCurrentProject), then
  // OnProject_Added.
  TZarvo_Project* Project_Add(bool bSetAsCurrent);
  // A current project for a file, counted as saved both ways; then OnProjectInitialized and
  // OnProjectLoad_FromFile.
  TZarvo_Project* Project_New(const std::string& fname, bool bSafeMode);
  // A current project for a bitmap in memory (neither copied nor kept); then
  // OnProjectInitialized and OnProjectLoad_FromBMP.
  TZarvo_Project* Project_New(TBitmap* bmp, const std::string& sRefFileName, int32_t XPixPerInch,
                              int32_t YPixPerInch, bool bMultiFrames, int32_t iFrameIdx, bool bSafeMode);
  // Frees the project and fires OnProject_Removed with its index; an index beyond the list does
  // nothing. CurProj_idx is left for the handler to set.
  void Project_Remove(int32_t proj_idx);
  void Project_PseudoRemove(int32_t idx) { Project_Remove(idx - 1); }
  // Index at or above the count: the assertion of line 600; a negative one: EListError.
  void Project_SetCurrentIdx(int32_t proj_idx);

  TZarvo_ProjectEvent OnProject_Added;
  TZarvo_ProjectEvent OnProject_Removed;
  TZarvo_ProjectEvent OnSetCurrentProject;
  TZarvo_ProjectEvent OnProjectInitialized;
  TZarvo_ProjectLoadFromFileEvent OnProjectLoad_FromFile;
  TZarvo_ProjectLoadFromBMPEvent OnProjectLoad_FromBMP;

private:
  std::vector<std::unique_ptr<TZarvo_Project>> fProjects;
  int32_t fCurProj_idx = 0;
};

// The working folder of project proj_idx while it is not current: TempFolder + "project" + the
// index; the same with a trailing "/"; and its data file "project" + the index + ".dat" in it.
std::string Proj_GetDir(int32_t proj_idx);
std::string Proj_GetPath(int32_t proj_idx);
std::string Proj_GetDataFileName(int32_t proj_idx);

// The program's one shell, from ProjectsShell_Initialization to ProjectsShell_Finalization.
extern TZarvo_Projects_Shell* ProjectsShell;
void ProjectsShell_Initialization();
void ProjectsShell_Finalization();
// The current project; set whenever a project is activated.
extern TZarvo_Project* CurProject;
