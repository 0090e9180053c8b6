// What the program's start-up needs of the editor core: the names of the single-instance
// hand-over, the list of files a second start hands to the running copy and its wire form, the
// editor-wide engine objects the start-up creates and frees in a fixed order, the libraries loaded
// at start, and the screen-size rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"

class TBlendingEngine;
class TPixoProc;
class Tmypix;
class Tbitmapeditor;
class TZarvoGradient;

// ------------------------------------------------------------------ names

// The name the running copy is found by (the single-instance server is named after it).
inline constexpr const char* SingleInstance_MutexName = "{D8693BB7-63D2-27CF-4EF5-CBBAEFEF6EE8}";
// The class name of the main window, the one window a second start hands its files to.
inline constexpr const char* MainWindow_ClassName = "TFormMain_Zarvo";
inline constexpr const char* Application_Title = "Zarvo Lumigrafter 7";
// The start ends with this message on a screen smaller than 800 x 600.
inline constexpr const char* Startup_ScreenTooSmallMessage =
    "Sorry, to run Zarvo Lumigrafter your screen has to be set at least at 800x600";
inline constexpr int32_t Startup_MinScreenWidth = 800;
inline constexpr int32_t Startup_MinScreenHeight = 600;

bool Startup_ScreenIsLargeEnough(int32_t ScreenWidth, int32_t ScreenHeight);

// ------------------------------------------------------------------ hand-over of files

// The files a second start hands over: every non-empty argument, made absolute, since the running
// copy has a folder of its own; a name that does not open is reported there. The main unit's end
// clears it.
extern std::vector<std::string> ForwardedFiles;
void ForwardedFiles_Build(const std::vector<std::string>& Arguments);

// The hand-over's payload: each name in UTF-8 followed by a NUL, so any character a file name may
// hold (";" included) passes; an empty list is an empty payload, which only brings the running
// copy to the front.
std::string SingleInstance_EncodeFiles(const std::vector<std::string>& Files);
// The names of a payload; a last name without its NUL is taken as it is, empty names are dropped.
std::vector<std::string> SingleInstance_DecodeFiles(const void* Data, size_t Size);

// ------------------------------------------------------------------ engine objects

// The engine objects the main block creates, in creation order. Those of subsystems that are not
// part of the program yet have no global here.
extern TPixoProc* ImageProc;                  // the processing component, without owner
extern TMemoryStream* SharedMemStream;        // scratch buffer of the main window and the dialogs
extern TMemoryStream* SharedMemStream_Alpha;  // the same for a 32-bit picture with alpha

// The program's version as the version-information object reports it.
struct TZarvo_VersionInfo {
  std::string ProductName;
  std::string FileVersion;
  int32_t Major = 0;
  int32_t Minor = 0;
  int32_t Release = 0;
};
extern TZarvo_VersionInfo* VersionInfo;
// BlendEngine (Zarvo_Editor_LayerBlend.h) is created here too: opacity base 255, every table built.
extern Tmypix* EffectsLib;  // the effects library, on BlendEngine
// The bitmap editor engine, on BlendEngine and the application-wide filter bridge (init once).
extern Tbitmapeditor* BitmapEditor;
// Then TexturesShell (Zarvo_Editor_Textures.h), the editor's current gradient (black to white;
// the painting and the gradient edit modes read it) and ProjectFileHandler (Zarvo_Editor_OpenSave.h).
extern TZarvoGradient* CurrentGradient;

// Creates the objects in their order and sets GlobalObjects_Created.
void GlobalObjects_Create();
// Frees them in their own order (the texture and pattern settings are saved first); nothing when
// they were never created.
void GlobalObjects_Free();
bool GlobalObjects_Created();

// The libraries read at start-up: textures, patterns, then the last gradient.
void StartupLibraries_Load();
// The current gradient from LastGradientFile when it exists, in one update bracket; a damaged file
// goes to the error log and the gradient stays as it was.
void Gradient_LoadLast();
