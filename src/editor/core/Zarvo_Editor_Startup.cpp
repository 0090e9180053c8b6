/*
 * Holds what the program needs while starting and stopping: the file list passed to a running copy
 * and the engine objects shared across the editor. gObjects owns those objects, and the raw
 * pointers here only look into it; GlobalObjects_Create sets them and GlobalObjects_Free nulls
 * them. StartupLibraries_Load fills the textures and the gradient those steps create, so it
 * belongs after GlobalObjects_Create. For the hand-over, ForwardedFiles_Build makes names
 * absolute, SingleInstance_EncodeFiles packs a list into bytes and SingleInstance_DecodeFiles
 * unpacks it.
 */
#include "Zarvo_Editor_Startup.h"

#include <filesystem>
#include <system_error>

#include "ZLVersion.h"
#include "Zarvo_Editor_ErrorLog.h"
#include "Zarvo_Editor_LayerBlend.h"
#include "Zarvo_Editor_OpenSave.h"
#include "Zarvo_Editor_Settings.h"
#include "Zarvo_Editor_Textures.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "effects/filters/ImgSource_Wrapper.h"
#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"
#include "effects/pixlib.h"
#include "imaging/core/BlendingEngine.h"
#include "imaging/processing/PixoProc.h"

std::vector<std::string> ForwardedFiles;
TPixoProc* ImageProc = nullptr;
TMemoryStream* SharedMemStream = nullptr;
TMemoryStream* SharedMemStream_Alpha = nullptr;
TZarvo_VersionInfo* VersionInfo = nullptr;
Tmypix* EffectsLib = nullptr;
Tbitmapeditor* BitmapEditor = nullptr;
TZarvoGradient* CurrentGradient = nullptr;

namespace {

// Owns the objects behind the raw pointers. FilterBridge has no pointer of its own and goes
// straight to the bitmap editor's constructor.
struct TGlobalObjects {
  std::unique_ptr<TPixoProc> Proc;
  std::unique_ptr<TMemoryStream> MemStream;
  std::unique_ptr<TMemoryStream> MemStreamAlpha;
  std::unique_ptr<TZarvo_VersionInfo> Version;
  std::unique_ptr<TImgSource> FilterBridge;
  std::unique_ptr<TBlendingEngine> Blend;
  std::unique_ptr<Tmypix> Effects;
  std::unique_ptr<Tbitmapeditor> Editor;
  std::unique_ptr<TZarvoGradient> Gradient;
};

bool gCreated = false;
TGlobalObjects gObjects;

}  // namespace

// Both limits are inclusive and both must hold: 800 x 600 passes, 1024 x 599 does not.
bool Startup_ScreenIsLargeEnough(int32_t ScreenWidth, int32_t ScreenHeight) {
  return ScreenWidth >= Startup_MinScreenWidth && ScreenHeight >= Startup_MinScreenHeight;
}

void ForwardedFiles_Build(const std::vector<std::string>& Arguments) {
  namespace fs = std::filesystem;
  ForwardedFiles.clear();
  // Every name goes over, also one that is missing or no file: the running copy tries each and
  // tells which failed and why, as it does with its own command line.
  for (const std::string& a : Arguments) {
    std::error_code ec;
    if (a.empty()) continue;
    // Relative names resolve against this process's working folder. From /home/u/pics, "../a.png"
    // becomes "/home/u/a.png"; the normalising is textual and follows no symbolic links. If no
    // absolute path can be formed, the argument goes over as typed.
    const fs::path abs = fs::absolute(a, ec);
    ForwardedFiles.push_back(ec ? a : abs.lexically_normal().string());
  }
}

std::string SingleInstance_EncodeFiles(const std::vector<std::string>& Files) {
  std::string out;
  for (const std::string& f : Files) {
    out += f;
    out += '\0';
  }
  return out;
}

// The loop runs one step past the data so that an unterminated last name is closed too; p[Size]
// itself is never read. For "a", NUL, "bc" (Size 4), i = 1 yields "a" and moves b to 2, then i = 4
// yields "bc".
std::vector<std::string> SingleInstance_DecodeFiles(const void* Data, size_t Size) {
  std::vector<std::string> files;
  const char* p = static_cast<const char*>(Data);
  size_t b = 0;
  for (size_t i = 0; i <= Size; ++i) {
    if (i < Size && p[i] != '\0') continue;
    if (i > b) files.emplace_back(p + b, i - b);
    b = i + 1;
  }
  return files;
}

void GlobalObjects_Create() {
  gObjects.Proc = std::make_unique<TPixoProc>();
  ImageProc = gObjects.Proc.get();
  gObjects.MemStream = std::make_unique<TMemoryStream>();
  SharedMemStream = gObjects.MemStream.get();
  gObjects.MemStreamAlpha = std::make_unique<TMemoryStream>();
  SharedMemStream_Alpha = gObjects.MemStreamAlpha.get();

  gObjects.Version = std::make_unique<TZarvo_VersionInfo>();
  gObjects.Version->ProductName = "Zarvo Lumigrafter";
  gObjects.Version->FileVersion = ZL_VERSION;
  gObjects.Version->Major = ZL_VERSION_MAJOR;
  gObjects.Version->Minor = ZL_VERSION_MINOR;
  gObjects.Version->Release = ZL_VERSION_PATCH;
  VersionInfo = gObjects.Version.get();

  gObjects.FilterBridge = std::make_unique<TImgSource>(true);
  gObjects.Blend = std::make_unique<TBlendingEngine>(255, -2);
  // Must be set before the next steps, since the effects library and the bitmap editor are both
  // built on this pointer.
  BlendEngine = gObjects.Blend.get();
  gObjects.Effects = Tmypix::create_WithEngine(BlendEngine);
  EffectsLib = gObjects.Effects.get();
  gObjects.Editor = std::make_unique<Tbitmapeditor>(gObjects.FilterBridge.get(), BlendEngine);
  BitmapEditor = gObjects.Editor.get();
  TexturesShell_Initialization();
  gObjects.Gradient = std::make_unique<TZarvoGradient>(std::vector<TColor>{0x000000, 0xFFFFFF});
  CurrentGradient = gObjects.Gradient.get();
  ProjectFileHandler_Initialization();
  // Set last, so GlobalObjects_Free acts only after a complete creation.
  gCreated = true;
}

void GlobalObjects_Free() {
  if (!gCreated) return;
  ProjectFileHandler_Finalization();
  CurrentGradient = nullptr;
  gObjects.Gradient.reset();
  // The settings are saved here because TexturesShell_Finalization follows.
  if (TexturesShell) {
    TexturesShell->SaveToReg();
    PatternSettings_Save();
  }
  TexturesShell_Finalization();
  BitmapEditor = nullptr;
  gObjects.Editor.reset();
  BlendEngine = nullptr;
  gObjects.Blend.reset();
  gObjects.FilterBridge.reset();
  VersionInfo = nullptr;
  gObjects.Version.reset();
  SharedMemStream = nullptr;
  gObjects.MemStream.reset();
  SharedMemStream_Alpha = nullptr;
  gObjects.MemStreamAlpha.reset();
  ImageProc = nullptr;
  gObjects.Proc.reset();
  EffectsLib = nullptr;
  gObjects.Effects.reset();
  gCreated = false;
}

bool GlobalObjects_Created() { return gCreated; }

void StartupLibraries_Load() {
  if (TexturesShell) TexturesShell->ReadFromReg();
  PatternSettings_Load();
  Gradient_LoadLast();
}

void Gradient_LoadLast() {
  if (!CurrentGradient) return;
  CurrentGradient->BeginUpdate();
  try {
    std::error_code ec;
    // The error_code overload keeps a failed lookup from throwing; such a file counts as absent.
    if (!LastGradientFile.empty() && std::filesystem::exists(LastGradientFile, ec))
      CurrentGradient->LoadFromFile(LastGradientFile, 0);
  } catch (const Exception& e) {
    // A damaged file must not stop the start: the gradient keeps its black to white.
    try {
      ErrorLog_HandleException(nullptr, e);
    } catch (const Exception&) {
    }
  }
  // Closes the bracket also after a failed load, because both handlers above swallow their
  // Exception.
  CurrentGradient->EndUpdate();
}
