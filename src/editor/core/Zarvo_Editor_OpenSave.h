// Opening and saving projects: the current project format (".zlp", through the shared project
// file handler), the older read-only format (".zrv" bitmaps with a ".dat" line file beside them),
// and the set-up of the current project after a picture has been loaded into it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Classes.h"
#include "Graphics.h"

class TMultiPicsFormat_ZarvoProject;

// The shared reader and writer of project files, from ProjectFileHandler_Initialization to
// ProjectFileHandler_Finalization; open and save attach the current project before each use.
extern TMultiPicsFormat_ZarvoProject* ProjectFileHandler;
void ProjectFileHandler_Initialization();
void ProjectFileHandler_Finalization();

// The part of the current picture tools work in: left and top included, right and bottom not.
extern TRect WorkArea;
// Fired when the current project has been set up anew after a load.
extern TNotifyEvent OnProject_Redefined;

// The address named in the newer-version message.
inline constexpr const char* Zarvo_WebSiteAddress = "http://www.dorvane-software.com";

// ".zlp" and ".zrv" (any case) are read into CurProject; any other extension shows "Wrong File
// Extension" and reads nothing. False when nothing was loaded after a message (wrong extension, a
// newer older-format version); a file that is not a project, damaged or unreadable raises and leaves
// the project as it was.
bool Project_LoadFromFile(const std::string& FileName, bool bSafeMode);
// Writes CurProject to FileName, its extension replaced by ".zlp" unless it is ".zlp" in any case;
// errors reach the caller.
void Project_SaveAsProjectFile(const std::string& FileName);
// The older format. A missing companion file raises EFOpenError, a first line that is not a number
// or a damaged pair of files EReadError, all before the project changes. A version above 5 shows
// the newer-version message and returns false.
bool Project_LoadOldFormat(const std::string& FileName, bool bSafeMode);
// Project_LoadOldFormat in two halves, so a large pair can be read beside the window: the pair read
// whole, checked and decoded, touching no project (on any thread; the same errors); then the
// current project takes what was read.
struct TOldProjectRead {
  TOldProjectRead();
  ~TOldProjectRead();
  // Written by a newer version: nothing else was read (see Project_ShowNewerVersionMessage).
  bool Newer = false;
  struct TData;
  std::unique_ptr<TData> Data;
};
std::unique_ptr<TOldProjectRead> Project_ReadOldFormat(const std::string& FileName);
void Project_LoadFromOldRead(TOldProjectRead& Read, bool bSafeMode);
// The message for an older-format pair written by a newer version.
void Project_ShowNewerVersionMessage();
// Project size from the output, the selection mask switched off at the background's size, the
// work area the whole background; then OnProject_Redefined.
void Project_InitWorkArea();
