/*
 * Carries a project's files between TempFolder, where the current project works, and a store
 * folder of its own while another project is current. Project_Deactivate waits for background
 * saves, writes the layer settings to a data file, moves the working files out and frees the
 * output. Project_Activate creates a fresh output, rebuilds the layers from the data file and
 * moves the files back. These steps share CurProject and CurOutput, so their order matters.
 * Background saves are tracked by busy flags, which the wait functions watch while they process
 * messages.
 */
#include "Zarvo_Editor_WorkingFiles.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "Zarvo_Editor_LayerOps.h"
#include "Zarvo_Editor_Mask.h"
#include "Zarvo_Editor_ObjectRepository.h"
#include "Zarvo_Editor_Output.h"
#include "Zarvo_Editor_Settings.h"
#include "Zarvo_Editor_UndoRing.h"
#include "imaging/core/PxUtils.h"

namespace fs = std::filesystem;

// True only between Env_ProjectInitialized and Env_ProjectFinalized; Env_ProjectActive depends on
// it.
bool EnvironmentReady = false;
bool ProgramBusy = false;
bool PointerOperationActive = false;
std::function<void()> Env_ResetEditingTools;
std::function<void(bool Enabled)> Env_SetMainWindowEnabled;

TZarvo_ProjectEvent OnProject_Deactivate;
TZarvo_ProjectEvent OnProject_Finalized;
TZarvo_ProjectEvent OnProject_Initialized;
TZarvo_EnvironmentFileEvent OnEnvironment_Store;
TZarvo_EnvironmentFileEvent OnEnvironment_Retrieve;

namespace {

// These own the objects; CurOutput and CurDisplay are plain pointers to them and must be reset
// whenever the owners are.
std::unique_ptr<TBitmap> gScratch;
std::unique_ptr<TZarvo_Output> gOutput;
std::unique_ptr<TZarvo_Display> gDisplay;

constexpr const char* kBackgroundFile = "$$$$$$$$$background$$$$$$$$$.bmp";
constexpr const char* kCannotCreate = "Cannot create project file";

bool FileExists(const std::string& Name) {
  // With an error code the check does not throw on a file system error, and a path that cannot be
  // examined counts as missing. A folder of that name is not a file either.
  std::error_code ec;
  return !Name.empty() && fs::is_regular_file(Name, ec);
}

void DeleteFileIfExists(const std::string& Name) {
  std::error_code ec;
  if (!Name.empty()) fs::remove(Name, ec);
}

std::string FileNameOnly(const std::string& Path) { return fs::path(Path).filename().string(); }

// Line breaks and the escape character itself are written as "\r", "\n" and "\\", so every value
// of the data file stays on its own line.
std::string EscapeLine(const std::string& S) {
  std::string r;
  r.reserve(S.size());
  for (char c : S) {
    if (c == '\\')
      r += "\\\\";
    else if (c == '\r')
      r += "\\r";
    else if (c == '\n')
      r += "\\n";
    else
      r += c;
  }
  return r;
}

std::string UnescapeLine(const std::string& S) {
  std::string r;
  r.reserve(S.size());
  for (size_t i = 0; i < S.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept. Elsewhere the pair is
    // consumed together, so an escaped backslash followed by the letter n comes back as those two
    // characters and not as a line break.
    if (S[i] != '\\' || i + 1 == S.size()) {
      r += S[i];
      continue;
    }
    const char n = S[++i];
    r += n == 'r' ? '\r' : n == 'n' ? '\n' : n;
  }
  return r;
}

const char* Flag(bool B) { return B ? "true" : "false"; }

// The moves of one store or retrieval, undone in reverse when a later step fails.
class TMoveLog {
public:
  // Moves Src to Dst when Src exists; a move that fails raises.
  void Move(const std::string& Src, const std::string& Dst) {
    // A missing source is no error and leaves no trace in the log, so callers can offer names that
    // may not exist, such as unused mask-undo numbers.
    if (!FileExists(Src)) return;
    std::error_code ec;
    fs::rename(Src, Dst, ec);
    if (ec) throw EInOutError("Cannot move " + Src + " to " + Dst + ": " + ec.message());
    fMoves.emplace_back(Src, Dst);
  }
  // A file written anew (deleted again on roll-back).
  void Written(const std::string& Name) { fWritten.push_back(Name); }
  void RollBack() {
    // The latest move is reversed first, so a name that was used twice is free again when its
    // earlier move is reversed. Errors are ignored here so that the remaining files still get
    // their turn.
    for (auto it = fMoves.rbegin(); it != fMoves.rend(); ++it) {
      std::error_code ec;
      fs::rename(it->second, it->first, ec);
    }
    for (const std::string& w : fWritten) DeleteFileIfExists(w);
    fMoves.clear();
    fWritten.clear();
  }

private:
  std::vector<std::pair<std::string, std::string>> fMoves;
  std::vector<std::string> fWritten;
};

// Finds the position by comparing pointers; -1 when there is no shell or the current project is
// not in its list.
int32_t IndexOfCurProject() {
  if (!ProjectsShell) return -1;
  for (int32_t i = 0; i < ProjectsShell->Numproj(); ++i)
    if (ProjectsShell->Proj(i) == CurProject) return i;
  return -1;
}

// ---- the store data file as read, checked before anything is changed

struct TStoredImgLayer {
  std::string Name;
  int32_t x = 0, y = 0, Transp = 0, BlendMode = 0;
  bool Visible = false, EditAlpha = false, PreserveRatio = false;
};

struct TStoredTxtLayer {
  std::string Text, Font_Name;
  int32_t Font_Color = 0, Font_Height = 0, Font_Width = 0;
  TFontStyles Font_Style = 0;
  int32_t x = 0, y = 0, Transp = 0, angle = 0, Fx1 = 0, Fx2 = 0;
  bool Visible = false;
};

// The file is parsed into this plain record first, so a damaged file is rejected before the
// project or the output has been touched.
struct TStoreData {
  int32_t XRes = 0, YRes = 0;
  std::vector<TStoredImgLayer> Layers;
  std::vector<TStoredTxtLayer> Texts;
};

class TLineReader {
public:
  TLineReader(const std::string& Text, std::string FileName) : fFileName(std::move(FileName)) {
    std::string line;
    std::istringstream in(Text);
    while (std::getline(in, line)) {
      // The file is read in binary and written with CR LF, so getline leaves a CR at the end of
      // each line.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      fLines.push_back(line);
    }
  }
  const std::string& Next() {
    if (fPos >= fLines.size()) Fail();
    return fLines[fPos++];
  }
  void Skip(int32_t n) {
    for (int32_t i = 0; i < n; ++i) Next();
  }
  int32_t Int() {
    const std::string& s = Next();
    try {
      size_t used = 0;
      const long long v = std::stoll(s, &used);
      // The whole line must be a number: for "12abc" stoll stops after 2 characters, which differs
      // from the line's length, and the file counts as damaged. Text without a number and values
      // too large for stoll arrive as exceptions derived from logic_error and end in Fail as well.
      if (used != s.size() || v < INT32_MIN || v > INT32_MAX) Fail();
      return static_cast<int32_t>(v);
    } catch (const std::logic_error&) {
      Fail();
    }
  }
  [[noreturn]] void Fail() const { throw EInOutError("The project store file " + fFileName + " is damaged"); }

private:
  std::vector<std::string> fLines;
  size_t fPos = 0;
  std::string fFileName;
};

// Reads the lines in exactly the order in which Project_WriteStoreDataFile writes them. The format
// has no field names, so a line added or moved in one function must be added or moved in the
// other.
TStoreData ParseStoreData(const std::string& Text, const std::string& FileName) {
  TLineReader in(Text, FileName);
  TStoreData d;
  // Passes over the leading "5" and the background's width and height; the size comes from the
  // background bitmap itself.
  in.Skip(3);
  d.XRes = in.Int();
  d.YRes = in.Int();
  in.Skip(1);
  const int32_t nl = in.Int(), nt = in.Int();
  // The counts are checked before they drive the loops, so a damaged count cannot ask for more
  // layers than the output may hold.
  if (nl < 0 || nl > Output_MaxImgLayers || nt < 0 || nt > Output_MaxTextLayers) in.Fail();
  for (int32_t i = 0; i < nl; ++i) {
    TStoredImgLayer l;
    l.Name = UnescapeLine(in.Next());
    // Passes over the layer's width, height and the constant "0" line.
    in.Skip(3);
    l.x = in.Int();
    l.y = in.Int();
    l.Transp = in.Int();
    l.BlendMode = in.Int();
    l.Visible = in.Next() == "true";
    l.EditAlpha = in.Next() == "true";
    l.PreserveRatio = in.Next() == "true";
    d.Layers.push_back(l);
  }
  for (int32_t i = 0; i < nt; ++i) {
    TStoredTxtLayer t;
    t.Text = UnescapeLine(in.Next());
    t.Font_Name = UnescapeLine(in.Next());
    t.Font_Color = in.Int();
    t.Font_Height = in.Int();
    t.Font_Width = in.Int();
    // Four lines, one for each style, in the same order as the writer's loop. Each "true" sets its
    // bit, so bold and underline give fsBold | fsUnderline.
    for (uint8_t bit : {fsBold, fsItalic, fsUnderline, fsStrikeOut})
      if (PxAnsiUpperCase(in.Next()) == "TRUE") t.Font_Style = static_cast<TFontStyles>(t.Font_Style | bit);
    t.x = in.Int();
    t.y = in.Int();
    t.Transp = in.Int();
    t.angle = in.Int();
    t.Fx1 = in.Int();
    t.Fx2 = in.Int();
    t.Visible = PxAnsiUpperCase(in.Next()) == "TRUE";
    d.Texts.push_back(t);
  }
  return d;
}

std::string ReadWholeFile(const std::string& Name) {
  std::ifstream f(Name, std::ios::binary);
  if (!f) throw EInOutError("Cannot open the project store file " + Name);
  std::stringstream ss;
  ss << f.rdbuf();
  if (f.bad()) throw EInOutError("Cannot read the project store file " + Name);
  return ss.str();
}

}  // namespace

// ------------------------------------------------------------------ environment

TBitmap* Env_ScratchBitmap() { return gScratch.get(); }

// EnvironmentReady is set last, so Env_ProjectActive stays false until the new output and display
// exist.
void Env_ProjectInitialized() {
  Env_ResetTextLayerMode();
  UndoMask_ResetCounter();
  Env_CreateOutput();
  EnvironmentReady = true;
}

void Env_ProjectFinalized() {
  Env_FreeOutput();
  EnvironmentReady = false;
}

bool Env_ProjectActive() {
  return ProjectsShell && ProjectsShell->Numproj() > 0 && CurProject && EnvironmentReady;
}

void Env_CreateOutput() {
  // The old output goes first, which also clears the projects' references to it, before gOutput
  // takes the new one.
  if (gOutput) Env_FreeOutput();
  gScratch = std::make_unique<TBitmap>();
  gScratch->SetPixelFormat(pf24bit);
  gOutput = std::make_unique<TZarvo_Output>();
  CurOutput = gOutput.get();
  gDisplay = std::make_unique<TZarvo_Display>(CurOutput);
  CurDisplay = gDisplay.get();
  if (CurProject) CurProject->SetOutput(CurOutput);
  if (ObjectContainer) ObjectContainer->Init();
  PointerOperationActive = false;
  if (Env_ResetEditingTools) Env_ResetEditingTools();
}

void Env_FreeOutput() {
  gScratch.reset();
  // No project may keep referring to the output that goes.
  if (gOutput && ProjectsShell)
    for (int32_t i = 0; i < ProjectsShell->Numproj(); ++i)
      if (ProjectsShell->Proj(i)->Output() == gOutput.get()) ProjectsShell->Proj(i)->SetOutput(nullptr);
  // Covers a current project that is not in the shell's list, which the loop above would not
  // reach.
  if (CurProject && CurProject->Output() == gOutput.get()) CurProject->SetOutput(nullptr);
  CurOutput = nullptr;
  gOutput.reset();
  CurDisplay = nullptr;
  gDisplay.reset();
}

void Project_InitSizeAndMask() {
  // The mask takes its size from the background, so the background must already have its final
  // size when this runs.
  if (CurProject) CurProject->AutoDefine_Size();
  if (SelectionMask && CurOutput)
    SelectionMask->Define(CurOutput->Back_BMP()->Width(), CurOutput->Back_BMP()->Height(), true, true, false);
}

// ------------------------------------------------------------------ names

std::string Project_GetStoreDirName(int32_t N) { return TempFolder + "project" + std::to_string(N); }
std::string Project_GetStoreDir(int32_t N) { return Project_GetStoreDirName(N) + "/"; }
std::string Project_GetDataFileName(int32_t N) {
  return Project_GetStoreDir(N) + "project" + std::to_string(N) + ".dat";
}
std::string Project_GetInitialFileName(int32_t N) { return Project_GetStoreDir(N) + "$Initial.bmp"; }
std::string Batch_GetTempFileName(int32_t N) {
  return Project_GetStoreDir(N) + "batchfile" + std::to_string(N) + ".bmp";
}
std::string InitialBitmap_GetFileName() { return TempFolder + "$initial.bmp"; }

std::string Layer_GetTempFileName(int32_t Lay_idx) {
  // Index 0, the background, has no working file of this kind. The empty name is harmless to
  // FileExists and DeleteFileIfExists, which both treat it as nothing.
  if (!CurOutput || Lay_idx < 1 || Lay_idx > CurOutput->ImgLayers_HighIdx()) return "";
  return TempFolder + CurOutput->Img_Layer(Lay_idx)->WorkFileName();
}

bool LayerTempFile_Exists(int32_t Lay_idx) { return FileExists(Layer_GetTempFileName(Lay_idx)); }

std::string UndoMask_GetFileName(int32_t K) { return TempFolder + "$undomask" + std::to_string(K) + ".undomask"; }

std::string Project_GetStoredLayerFileName(int32_t N, int32_t Lay_idx) {
  return Project_GetStoreDir(N) + "storedlayer" + std::to_string(Lay_idx) + ".bmp";
}

// ------------------------------------------------------------------ store data file

void Project_WriteStoreDataFile(int32_t N) {
  // The text is built completely in memory, and only then are the background and the data file
  // written. The store folder must exist by now; Project_StoreData creates it.
  if (!CurOutput || !CurProject) throw EInOutError(kCannotCreate);
  std::string t;
  auto line = [&t](const std::string& s) { t += s + "\r\n"; };
  auto num = [&line](int64_t v) { line(std::to_string(v)); };
  TBitmap* bg = CurOutput->Back_BMP();
  line("5");
  num(bg->Width());
  num(bg->Height());
  num(CurProject->userxpixperinch);
  num(CurProject->userypixperinch);
  line("0");
  num(CurOutput->ImgLayers_Count());
  num(CurOutput->TextLayers_Count());
  for (int32_t i = 1; i <= CurOutput->ImgLayers_HighIdx(); ++i) {
    const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(i);
    // Names and texts may contain line breaks; unescaped, one of them would shift every line after
    // it.
    line(EscapeLine(l->Name()));
    num(l->w());
    num(l->h());
    line("0");
    num(l->x());
    num(l->y());
    num(l->Transp());
    num(l->BlendMode());
    line(Flag(l->Visible()));
    line(Flag(l->EditAlpha()));
    line(Flag(l->PreserveRatio()));
  }
  for (int32_t i = 1; i <= CurOutput->TextLayers_HighIdx(); ++i) {
    const TZarvo_Output_Txt_Layer* l = CurOutput->Txt_Layer(i);
    line(EscapeLine(l->Text()));
    line(EscapeLine(l->Font_Name()));
    num(static_cast<int32_t>(l->Font_Color()));
    num(l->Font_Height());
    num(l->Font_Width());
    for (uint8_t bit : {fsBold, fsItalic, fsUnderline, fsStrikeOut}) line(Flag((l->Font_Style() & bit) != 0));
    num(l->x());
    num(l->y());
    num(l->Transp());
    num(l->angle());
    num(l->Fx1());
    num(l->Fx2());
    line(Flag(l->Visible()));
  }
  try {
    bg->SaveToFile(Project_GetStoreDir(N) + kBackgroundFile);
    SaveFileAtomically(Project_GetDataFileName(N), t.data(), static_cast<int64_t>(t.size()));
  } catch (const std::exception&) {
    // Whatever went wrong while writing, the caller gets the same EInOutError with one message.
    throw EInOutError(kCannotCreate);
  }
}

void Project_ReadStoreDataFile(int32_t N) {
  if (!CurOutput || !CurProject) throw EInOutError("No current project to retrieve into");
  const std::string name = Project_GetDataFileName(N);
  // Parsing comes before EnterStreaming and before any change, so a missing or damaged data file
  // leaves the project and output as they were.
  const TStoreData d = ParseStoreData(ReadWholeFile(name), name);
  // Every way out from here passes through one ExitStreaming, the failing one by the catch block
  // below.
  CurProject->EnterStreaming();
  try {
    CurOutput->Back_BMP()->LoadFromFile(Project_GetStoreDir(N) + kBackgroundFile);
    CurOutput->Back_BMP()->SetPixelFormat(pf24bit);
    CurProject->userxpixperinch = d.XRes;
    CurProject->userypixperinch = d.YRes;
    for (size_t i = 0; i < d.Layers.size(); ++i) {
      const TStoredImgLayer& s = d.Layers[i];
      // The layer must be added before its file is moved, because the target name comes from the
      // new layer's own WorkFileName.
      const int32_t idx = CurOutput->Add_ImgLayer();
      TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(idx);
      l->SetName(s.Name);
      // Stored layer files count from 1 while the vector counts from 0: d.Layers[0] belongs to
      // storedlayer1.bmp.
      const std::string stored = Project_GetStoredLayerFileName(N, static_cast<int32_t>(i) + 1);
      if (FileExists(stored)) {
        std::error_code ec;
        fs::rename(stored, Layer_GetTempFileName(idx), ec);
        if (ec) throw EInOutError("Cannot move " + stored + " back: " + ec.message());
      }
      l->Setx(s.x);
      l->Sety(s.y);
      l->SetTransp(s.Transp);
      l->SetBlendMode(s.BlendMode);
      l->SetVisible(s.Visible);
      l->SetEditAlpha(s.EditAlpha);
      l->SetPreserveRatio(s.PreserveRatio);
      l->SetBusySaving(false);
    }
    for (const TStoredTxtLayer& s : d.Texts) {
      TxtLayer_SetFields(*CurOutput->Txt_Layer(CurOutput->Add_TxtLayer()), s);
    }
  } catch (...) {
    CurProject->ExitStreaming();
    throw;
  }
  CurProject->ExitStreaming();
}

// ------------------------------------------------------------------ store and retrieve

void Project_StoreTempFiles(int32_t N, const std::string& Folder) {
  // Written while the layers and the output are still untouched. It is not in the move log; if a
  // later step fails, Project_StoreData removes it with the whole folder.
  Project_WriteStoreDataFile(N);
  // The layers come back as new objects: the ring's entries are told which is which then.
  CurProject->Undo_StoredLayerIds.clear();
  for (int32_t i = 1; i <= CurOutput->ImgLayers_HighIdx(); ++i)
    CurProject->Undo_StoredLayerIds.push_back(CurOutput->Img_Layer(i)->UniqueId());
  const std::string dir = AddTrailingBackslash(Folder);
  TMoveLog log;
  try {
    for (int32_t i = 1; i <= CurOutput->ImgLayers_HighIdx(); ++i) {
      TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(i);
      const std::string src = Layer_GetTempFileName(i);
      const std::string dst = Project_GetStoredLayerFileName(N, i);
      // A layer whose file is missing or did not save keeps its pixels through its memory copy.
      if (l->MemoryIsValid() && !l->Memory_PxBMP()->Empty() && (!FileExists(src) || l->FileSaveFailed())) {
        // The pixels are written straight to the store folder, and the file is logged as written,
        // not moved, so a roll-back deletes it. An outdated working file in TempFolder stays there
        // until Project_CleanUpData.
        Layer_LongWork([&] { l->Memory_PxBMP()->SaveToFile(dst); });
        log.Written(dst);
      } else {
        log.Move(src, dst);
      }
    }
    log.Move(InitialBitmap_GetFileName(), Project_GetInitialFileName(N));
    if (FileExists(MaskObj_GetFileName())) {
      // The mask's file written beside the window; its events still reach the window from here.
      if (SelectionMask) SelectionMask->SaveToMaskFile(Layer_LongWork);
      log.Move(MaskObj_GetFileName(), dir + "maskobj.bmp");
    }
    for (int32_t n = 1; n <= Undo_MaxEntries; ++n) {
      // An entry without a name has no file. If two entries name the same file, the first moves it
      // and the second finds the source gone, which Move accepts.
      if (CurProject->UndoArray[static_cast<size_t>(n)].FileNameShort.empty()) continue;
      const std::string f = Undo_GetFileName(n);
      log.Move(f, dir + FileNameOnly(f));
    }
    for (int32_t K = 0; K <= 50; ++K) log.Move(UndoMask_GetFileName(K), dir + FileNameOnly(UndoMask_GetFileName(K)));
  } catch (...) {
    // Moved files return to TempFolder and newly written ones are deleted, so the project can go
    // on working as the current one.
    log.RollBack();
    throw;
  }
}

void Project_RetrieveTempFiles(int32_t N, const std::string& Folder) {
  const std::string dir = AddTrailingBackslash(Folder);
  std::exception_ptr failure;
  try {
    Project_ReadStoreDataFile(N);
  } catch (...) {
    // The error is held back so that the undo and mask files are moved back too, and it is raised
    // again at the end.
    failure = std::current_exception();  // the other files still come back
  }
  // Needs the layers that Project_ReadStoreDataFile has just created, and the ids that
  // Project_StoreTempFiles recorded in the same order.
  Undo_RenameStoredLayers();
  // The background has been loaded by now, so the mask is defined at the right size before its
  // stored pixels are read below.
  Project_InitSizeAndMask();
  TMoveLog log;
  for (int32_t n = 1; n <= Undo_MaxEntries; ++n) {
    if (CurProject->UndoArray[static_cast<size_t>(n)].FileNameShort.empty()) continue;
    const std::string f = Undo_GetFileName(n);
    log.Move(dir + FileNameOnly(f), f);
  }
  for (int32_t K = 1; K <= 50; ++K) log.Move(dir + FileNameOnly(UndoMask_GetFileName(K)), UndoMask_GetFileName(K));
  if (FileExists(dir + "maskobj.bmp")) {
    // Clears away a mask file already lying in TempFolder so that the stored one takes its place.
    DeleteFileIfExists(MaskObj_GetFileName());
    log.Move(dir + "maskobj.bmp", MaskObj_GetFileName());
    if (SelectionMask) SelectionMask->ReadFromFile(MaskObj_GetFileName(), false, true);
  }
  if (failure) std::rethrow_exception(failure);
}

// ------------------------------------------------------------------ switching projects

void Project_StoreData(int32_t N) {
  const std::string dir = Project_GetStoreDirName(N);
  std::error_code ec;
  // Files of an earlier store left in the folder would come back with this project's.
  fs::remove_all(dir, ec);
  if (ec) throw EInOutError(kCannotCreate);
  fs::create_directories(dir, ec);
  if (ec) throw EInOutError(kCannotCreate);
  try {
    // The environment goes into the fresh folder first; if its handler throws, no working file has
    // been moved yet.
    if (OnEnvironment_Store) OnEnvironment_Store(ProjectsShell, Project_GetStoreDir(N) + "environment.dat");
    Project_StoreTempFiles(N, dir);
  } catch (...) {
    // Every working file is back in TempFolder: the half-made store folder goes.
    fs::remove_all(dir, ec);
    throw;
  }
}

// Deletes what storing left behind, such as the file of a layer that was stored from memory. It
// needs CurOutput for the layer names, so it has to run before Env_ProjectFinalized.
void Project_CleanUpData() {
  for (int32_t K = 0; K <= 50; ++K) DeleteFileIfExists(UndoMask_GetFileName(K));
  if (CurOutput)
    for (int32_t i = 1; i <= CurOutput->ImgLayers_HighIdx(); ++i) DeleteFileIfExists(Layer_GetTempFileName(i));
  DeleteFileIfExists(InitialBitmap_GetFileName());
  DeleteFileIfExists(MaskObj_GetFileName());
}

void Project_Deactivate() {
  if (!ProjectsShell || ProjectsShell->Numproj() == 0 || !Env_ProjectActive()) return;
  const int32_t N = IndexOfCurProject();
  if (N < 0) return;
  if (OnProject_Deactivate) OnProject_Deactivate(ProjectsShell, N);
  // A file still being written must not be moved, and the busy flags can only clear while this
  // output and project exist. From here the order is fixed: store, clean up, then free the output.
  // If storing throws, the last two do not happen and the project stays active.
  WaitForBackgroundSaves();
  Project_StoreData(N);
  Project_CleanUpData();
  Env_ProjectFinalized();
  if (OnProject_Finalized) OnProject_Finalized(ProjectsShell, N);
}

void Project_RetrieveData(int32_t N) {
  // The initial bitmap is put in place before the environment starts, so it is already there when
  // OnProject_Initialized runs.
  DeleteFileIfExists(InitialBitmap_GetFileName());
  if (FileExists(Project_GetInitialFileName(N))) {
    std::error_code ec;
    fs::rename(Project_GetInitialFileName(N), InitialBitmap_GetFileName(), ec);
  }
  Env_ProjectInitialized();
  if (OnProject_Initialized) OnProject_Initialized(ProjectsShell, N);
  Project_RetrieveTempFiles(N, Project_GetStoreDirName(N));
  // Comes last, when the layers and the mask it may refer to are back.
  if (OnEnvironment_Retrieve) OnEnvironment_Retrieve(ProjectsShell, Project_GetStoreDir(N) + "environment.dat");
}

void Project_Activate(int32_t N) {
  // A negative index selects the first project. The previous project must have been deactivated
  // before this, because Project_RetrieveData replaces the output and the working files with those
  // of project N.
  N = std::max(N, 0);
  ProjectsShell->Project_SetCurrentIdx(N);
  CurProject = ProjectsShell->CurProj();
  Project_RetrieveData(N);
}

// Removes project N's folder and closes the gap in the numbering. With 4 projects and N = 1,
// project2 becomes project1 and project3 becomes project2. The loop ends at Numproj() - 1, so it
// reaches the last folder only while the shell still counts project N.
void Project_ScaleData(int32_t N) {
  std::error_code ec;
  fs::remove_all(Project_GetStoreDirName(N), ec);
  const int32_t count = ProjectsShell ? ProjectsShell->Numproj() : 0;
  // Going upwards, each target number has just been vacated by the step before.
  for (int32_t b = N + 1; b < count; ++b) {
    if (!fs::is_directory(Project_GetStoreDirName(b), ec)) continue;  // the current project has none
    fs::rename(Project_GetStoreDirName(b), Project_GetStoreDirName(b - 1), ec);
    // The data file carries the number in its own name too: after project2 has become project1, it
    // still holds project2.dat, which must become project1.dat.
    fs::rename(Project_GetStoreDir(b - 1) + "project" + std::to_string(b) + ".dat", Project_GetDataFileName(b - 1), ec);
  }
}

// Exchanges two store folders through a third name. With i = 1 and j = 2, project1 goes to
// swapdir, project2 to project1, and swapdir to project2. A project without a folder is passed
// over, so the other folder simply takes the new number.
void Projects_SwapData(int32_t i, int32_t j) {
  if (i == j) return;
  std::error_code ec;
  const std::string swap = TempFolder + "swapdir";
  fs::remove_all(swap, ec);
  auto moveFolder = [&ec](const std::string& from, const std::string& to) {
    if (fs::is_directory(from, ec)) fs::rename(from, to, ec);
  };
  moveFolder(Project_GetStoreDirName(i), swap);
  moveFolder(Project_GetStoreDirName(j), Project_GetStoreDirName(i));
  moveFolder(swap, Project_GetStoreDirName(j));
  // Each data file follows its folder's new number, or the project could not be read back.
  fs::rename(Project_GetStoreDir(i) + "project" + std::to_string(j) + ".dat", Project_GetDataFileName(i), ec);
  fs::rename(Project_GetStoreDir(j) + "project" + std::to_string(i) + ".dat", Project_GetDataFileName(j), ec);
}

// ------------------------------------------------------------------ background writes

void InitialBitmap_Save(TBitmap& Bitmap, HWND Form) {
  // Straight from the picture's pixels: an edit before the thread is through copies them first.
  BackgroundSave_Launch(InitialBitmapBusy, InitialBitmap_GetFileName(), Bitmap, tpNormal, Form,
                        SaveID_InitialBitmap, true);
}

void BackgroundSave_Launch(bool& Flag, const std::string& File, TBitmap& Bitmap, TThreadPriority Priority, HWND Form,
                           int32_t Id, bool Shared) {
  // An earlier write of the same file is finished first, so two threads do not write it at once
  // and one flag can stand for one write.
  WaitWhileFileBusy(Flag, File);
  if (Form == 0 && Application_MainFormHandle == 0) {
    // Nobody could take the thread's report and clear the flag: the file is written now.
    Bitmap.SaveToFile(File);
    return;
  }
  // Set before the launch, so the flag is already up whenever the thread's completion is reported.
  Flag = true;
  try {
    std::shared_ptr<TZarvoSaveThread> t = TZarvoSaveThread::Create();
    t->SetPriority(Priority);
    t->ThreadSender = Form;
    if (Shared)
      t->LaunchSaveShared(Bitmap, File, Id, WM_ZARVO_SAVETHREAD);
    else
      t->LaunchSave(Bitmap, File, Id, WM_ZARVO_SAVETHREAD);
  } catch (const std::exception& E) {
    // No thread will report back, so the flag is cleared here; otherwise WaitWhileFileBusy would
    // never end.
    Flag = false;
    // The layer index is the distance from SaveID_Layer: SaveID_Layer + 3 marks layer 3. The mark
    // makes Project_StoreTempFiles use the layer's memory copy, if it has a valid one, instead of
    // its file. The index is checked against the current list, which may have become shorter.
    if (Id >= SaveID_Layer && Id <= SaveID_Layer + Output_MaxImgLayers && CurOutput &&
        Id - SaveID_Layer <= CurOutput->ImgLayers_HighIdx())
      CurOutput->Img_Layer(Id - SaveID_Layer)->SetFileSaveFailed(true);
    if (Id == SaveID_InitialBitmap) InitialBitmapSaveFailed = true;
    if (OnBackgroundSave_Failed) OnBackgroundSave_Failed(nullptr, Id, File, E.what());
  }
}

// ------------------------------------------------------------------ waits

void WaitAndProcessMessages(bool bDisable, int32_t Pause1, int32_t Pause2) {
  // Only the user-interface thread takes the completion messages that clear the busy flags.
  if (!IsMainThread()) throw EInvalidOperation("WaitAndProcessMessages: not on the user-interface thread");
  // Decided once, so the window is enabled again exactly when this call disabled it.
  const bool disabled = bDisable && Env_SetMainWindowEnabled;
  if (disabled) Env_SetMainWindowEnabled(false);
  ProgramBusy = true;
  auto restore = [disabled] {
    if (disabled) Env_SetMainWindowEnabled(true);
    ProgramBusy = false;
  };
  try {
    // A negative pause is left out altogether; the callers below pass -1 for the second one.
    if (Pause1 >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(Pause1));
    ProcessMessages();
    if (Pause2 >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(Pause2));
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void WaitWhileFileBusy(const bool& Flag, const std::string& File) {
  // When the file exists, messages are processed once even if the flag is down. Flag is a
  // reference, so the loop below sees it change when a completion message is handled.
  if (FileExists(File)) WaitAndProcessMessages(false, 20, -1);
  while (Flag) WaitAndProcessMessages(false, 20, -1);
}

void WaitForInitialBitmapSave() { WaitWhileFileBusy(InitialBitmapBusy, InitialBitmap_GetFileName()); }

void WaitForLayerSave(int32_t Lay_idx, const std::string& File) {
  // Index 0, the background, is accepted here, unlike in Layer_GetTempFileName.
  if (!CurOutput || Lay_idx < 0 || Lay_idx > CurOutput->ImgLayers_HighIdx()) return;
  WaitWhileFileBusy(CurOutput->Img_Layer(Lay_idx)->BusySavingFlag(), File);
}

bool Layers_AnyBusySaving() {
  if (!CurOutput) return false;
  for (int32_t i = 1; i <= CurOutput->ImgLayers_HighIdx(); ++i)
    if (CurOutput->Img_Layer(i)->BusySaving()) return true;
  return false;
}

bool Undo_AnyBusy() {
  if (!CurProject) return false;
  for (int32_t n = 1; n <= Undo_MaxEntries; ++n) {
    const TZarvo_Undo_Info& e = CurProject->UndoArray[static_cast<size_t>(n)];
    // An entry counts as busy while its file is being saved or swapped; either would make moving
    // the file unsafe.
    if (e.Undo_busysaving || e.Undo_busyswapping) return true;
  }
  return false;
}

void WaitForLayerSaves() {
  while (Layers_AnyBusySaving()) WaitAndProcessMessages(false, 40, -1);
}

void WaitForUndoSaves() {
  while (Undo_AnyBusy()) WaitAndProcessMessages(false, 40, -1);
}

// Returns once the initial bitmap, the undo entries and the image layers have been waited for in
// turn. Messages are processed meanwhile, so handlers can run before it returns.
void WaitForBackgroundSaves() {
  WaitForInitialBitmapSave();
  WaitForUndoSaves();
  WaitForLayerSaves();
}
