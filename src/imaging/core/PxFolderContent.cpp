/*
 * Lists the entries of one folder that match a pattern, ignoring case. The constructor splits its
 * argument into folder and pattern and already fetches the first match, so getItem examines that
 * one before it calls FindNext. FindNext stores a name and its kind, and getItem skips kinds the
 * caller did not ask for.
 */
#include "imaging/core/PxFolderContent.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <filesystem>

TPxDirContent::TPxDirContent(const std::string& dir) {
  const std::filesystem::path p(dir);
  fFolder = p.has_parent_path() ? p.parent_path().string() : std::string(".");
  fPattern = p.filename().string();
  // As a pattern, "*.*" would miss names without a dot.
  if (fPattern.empty() || fPattern == "*.*") fPattern.assign(1, '*');
  fHandle = ::opendir(fFolder.c_str());
  fHasResult = fHandle != nullptr && FindNext();
}

TPxDirContent::~TPxDirContent() {
  if (fHandle != nullptr) ::closedir(fHandle);
}

bool TPxDirContent::FindNext() {
  while (dirent* e = ::readdir(fHandle)) {
    // Without FNM_PERIOD, "*" also matches names that begin with a dot.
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
