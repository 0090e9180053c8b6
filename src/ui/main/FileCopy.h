// TFileCopy: copies one file to another in blocks, asking before it overwrites, reporting each
// failure in a message of its own and the progress to an owner window (message 8801, the read
// counter as word parameter, the written counter as long parameter; (100, 100) after a copy).
// The copy is written to a temporary file beside the target and renamed over it, so a failed copy
// leaves the old target as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Classes.h"
#include "platform/Messages.h"

constexpr uint32_t WM_FILECOPY_PROGRESS = 8801;

class TFileCopy : public TObject {
public:
  const std::string& SourceFile() const { return fSourceFile; }
  void SetSourceFile(const std::string& Value) {
    if (Value != fSourceFile) fSourceFile = Value;
  }
  const std::string& TargetFile() const { return fTargetFile; }
  void SetTargetFile(const std::string& Value) {
    if (Value != fTargetFile) fTargetFile = Value;
  }
  bool ShowOverwrite() const { return fShowOverwrite; }
  void SetShowOverwrite(bool Value) {
    if (Value != fShowOverwrite) fShowOverwrite = Value;
  }

  // True when the target holds a full copy of the source.
  bool ExecCopy();

  // The window that receives the progress messages (0: none).
  HWND OwnerHandle = 0;
  // Messages and the overwrite question; without them the program's message boxes (a beep first).
  std::function<void(const std::string& Msg)> OnMessage;
  std::function<bool(const std::string& Question)> OnQuestion;
  static constexpr int32_t BlockSize = 32768;

private:
  bool Copy();
  void Fail(const std::string& Msg);
  void Progress(uintptr_t Read, intptr_t Written);
  std::string fSourceFile, fTargetFile;
  bool fShowOverwrite = true;
};
