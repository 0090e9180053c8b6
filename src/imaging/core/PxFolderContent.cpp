#include "imaging/core/PxFolderContent.h"

#include <fnmatch.h>
#include <sys/stat.h>

TPxDirContent::TPxDirContent(const std::string& dir) {
  const size_t slash = dir.find_last_of('/');
  if (slash == std::string::npos) {
    fFolder = ".";
    fPattern = dir;
  } else {
    fFolder = slash == 0 ? "/" : dir.substr(0, slash);
    fPattern = dir.substr(slash + 1);
  }
  if (fPattern.empty() || fPattern == "*.*") fPattern = "*";
  fHandle = ::opendir(fFolder.c_str());
  fHasResult = fHandle != nullptr && FindNext();
}

TPxDirContent::~TPxDirContent() {
  if (fHandle != nullptr) ::closedir(fHandle);
}

bool TPxDirContent::FindNext() {
  while (dirent* e = ::readdir(fHandle)) {
    if (::fnmatch(fPattern.c_str(), e->d_name, FNM_CASEFOLD) != 0) continue;
    fFindName = e->d_name;
    if (e->d_type == DT_DIR) {
      fFindIsDir = true;
    } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      // Follow links and ask the file system when the folder entry does not say.
      struct stat st {};
      const std::string full = fFolder + "/" + fFindName;
      fFindIsDir = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    } else {
      fFindIsDir = false;
    }
    return true;
  }
  return false;
}

bool TPxDirContent::getItem(std::string& filename, bool getFiles, bool getDirs) {
  if (!fHasResult) return false;
  for (;;) {
    if (fFirstGot) {
      if (!FindNext()) {
        fHasResult = false;
        return false;
      }
    }
    fFirstGot = true;
    if ((!fFindIsDir && getFiles) || (fFindIsDir && getDirs)) break;
  }
  fIsDir = fFindIsDir;
  filename = fFindName;
  return true;
}
