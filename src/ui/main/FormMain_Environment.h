// The main window's view and tool state of a project that is not current, kept in its store
// folder as "environment.dat": 16 lines of text, CR LF after each, numbers in decimal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/core/Zarvo_types.h"
#include "platform/Graphics.h"

inline constexpr const char* EnvironmentFile_Name = "environment.dat";

struct TZarvo_EnvironmentData {
  bool MaskActive = false;
  float ZoomFactor = 1.0f;  // 1 = 100 %
  int32_t ScrollX = 0;
  int32_t ScrollY = 0;
  TRect WorkArea;  // picture pixels, right and bottom exclusive
  int32_t MaskUndoIndex = 0;
  bool TextLayerMode = false;
  tzarvo_toolmode CurrentToolMode = tmnone;
  tzarvo_editmode CurrentEditMode = emColor;
};

// The 16 lines as written: the file's name and version, the mask flag, "0", the zoom in hundredths
// (rounded half to even), the scroll positions, the work area, the mask undo slot, the layers mode,
// the tool and the edit mode.
std::vector<std::string> EnvironmentFile_Lines(const TZarvo_EnvironmentData& Data);
// Writes Folder + "environment.dat", replacing any file of that name (through a temporary file).
void EnvironmentFile_Write(const std::string& Folder, const TZarvo_EnvironmentData& Data);
// Reads the file over Data: each line that holds a usable value replaces its field, so a missing,
// shortened or damaged file keeps the values Data had (the caller's defaults). Line 13 other than
// "0" or "1" leaves the layers mode alone; a tool or edit mode out of range, or a zoom that is not
// above 0, is not taken. False when the file cannot be read at all.
bool EnvironmentFile_Read(const std::string& FileName, TZarvo_EnvironmentData& Data);
