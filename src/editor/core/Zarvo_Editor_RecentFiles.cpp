/*
 * Keeps two lists of file names in memory, pictures and projects, and copies them to and from
 * numbered settings values. Both go through the same helpers, which take the list and, for loading
 * and saving, the prefix that keeps the two kinds apart in one section. RecentLists_Create must
 * come first: while the public pointers are null, loading, saving and adding do nothing and a
 * search gives -1.
 */
#include "Zarvo_Editor_RecentFiles.h"

#include <algorithm>
#include <memory>

#include "UReg.h"

TStringList* RecentPictures = nullptr;
TStringList* RecentProjects = nullptr;

namespace {

constexpr const char* kSection = "Files_History";

// These own the lists; RecentPictures and RecentProjects only borrow them.
std::unique_ptr<TStringList> gRecentPictures, gRecentProjects;

void LoadList(TStringList* List, const std::string& Prefix) {
  if (!List) return;
  List->Clear();
  for (int32_t i = 0; i < RecentFiles_MaxCount; ++i) {
    const std::string name = Reg_ReadString(kSection, Prefix + std::to_string(i), "");
    if (!name.empty()) List->Add(name);
  }
}

void SaveList(TStringList* List, const std::string& Prefix) {
  if (!List) return;
  const int32_t n = std::min(List->Count(), RecentFiles_MaxCount);
  for (int32_t i = 0; i < n; ++i) Reg_WriteString(kSection, Prefix + std::to_string(i), List->Strings(i));
  TRegistry reg;
  // With three entries, numbers 0 to 2 were written above and 3 and 4 are deleted here. A full
  // list has nothing to delete, so the key is not opened.
  if (n < RecentFiles_MaxCount && reg.OpenKey(Reg_BranchKey + std::string(kSection), true))
    for (int32_t i = n; i < RecentFiles_MaxCount; ++i) reg.DeleteValue(Prefix + std::to_string(i));
}

int32_t IndexOf(const TStringList* List, const std::string& FileName) {
  if (!List) return -1;
  const int32_t n = std::min(List->Count(), RecentFiles_MaxCount);
  for (int32_t i = 0; i < n; ++i)
    if (List->Strings(i) == FileName) return i;
  return -1;
}

void MoveToTop(TStringList* List, const std::string& FileName) {
  if (!List) return;
  const int32_t i = IndexOf(List, FileName);
  if (i == 0) return;
  if (i > 0) List->Delete(i);
  // Reached for an absent name (-1) as well as a moved one. Nothing trims the list here; the limit
  // of five is applied when searching and saving.
  List->Insert(0, FileName);
}

}  // namespace

void RecentLists_Create() {
  gRecentPictures = std::make_unique<TStringList>();
  gRecentProjects = std::make_unique<TStringList>();
  RecentPictures = gRecentPictures.get();
  RecentProjects = gRecentProjects.get();
}

void RecentLists_Free() {
  // The borrowed pointers are cleared before their lists are destroyed, so they never point at
  // freed memory.
  RecentPictures = nullptr;
  RecentProjects = nullptr;
  gRecentPictures.reset();
  gRecentProjects.reset();
}

void RecentPictures_Load() { LoadList(RecentPictures, "File_"); }
void RecentProjects_Load() { LoadList(RecentProjects, "Project_"); }
void RecentPictures_Save() { SaveList(RecentPictures, "File_"); }
void RecentProjects_Save() { SaveList(RecentProjects, "Project_"); }

void RecentLists_Load() {
  RecentPictures_Load();
  RecentProjects_Load();
}

void RecentLists_Save() {
  RecentPictures_Save();
  RecentProjects_Save();
}

int32_t RecentFiles_IndexOf(const std::string& FileName) { return IndexOf(RecentPictures, FileName); }
int32_t RecentProjects_IndexOf(const std::string& FileName) { return IndexOf(RecentProjects, FileName); }
void RecentFiles_Add(const std::string& FileName) { MoveToTop(RecentPictures, FileName); }
void RecentProjects_Add(const std::string& FileName) { MoveToTop(RecentProjects, FileName); }
