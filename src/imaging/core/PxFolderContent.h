// Enumerates the entries of a folder that match a search pattern such as "/photos/*.jpg".
// The pattern's last component is a wildcard matched case-insensitively ("*.*" matches every
// name, as on the platform this library came from); "." and ".." are reported like any folder.
#pragma once

#include <dirent.h>

#include <string>

#include "platform/Classes.h"

class TPxDirContent : public TObject {
public:
  explicit TPxDirContent(const std::string& dir);
  ~TPxDirContent() override;
  TPxDirContent(const TPxDirContent&) = delete;
  TPxDirContent& operator=(const TPxDirContent&) = delete;

  // Next entry that is a file (when getFiles) or a folder (when getDirs); false when none is left.
  bool getItem(std::string& filename, bool getFiles, bool getDirs);
  bool IsDir() const { return fIsDir; }

private:
  bool FindNext();  // advances to the next matching entry of the folder
  bool fFirstGot = false;
  DIR* fHandle = nullptr;
  std::string fFolder;
  std::string fPattern;
  std::string fFindName;  // name of the current result
  bool fFindIsDir = false;
  bool fHasResult = false;
  bool fIsDir = false;
};
