// The most recent pictures and projects, most recent first. Only the first five entries count:
// they are searched, shown and kept in the settings section "Files_History" as "File_0".."File_4"
// and "Project_0".."Project_4".
#pragma once

#include <cstdint>
#include <string>

#include "Classes.h"

constexpr int32_t RecentFiles_MaxCount = 5;

// Both lists exist between RecentLists_Create and RecentLists_Free.
extern TStringList* RecentPictures;
extern TStringList* RecentProjects;

void RecentLists_Create();
void RecentLists_Free();
void RecentLists_Load();  // pictures, then projects
void RecentLists_Save();  // pictures, then projects
// Loading skips empty values, so gaps close up.
void RecentPictures_Load();
void RecentProjects_Load();
// Saving writes the first five entries under the numbers 0.. and removes the stored values
// above them, so a shorter list never brings back an old entry at the next start.
void RecentPictures_Save();
void RecentProjects_Save();

// Position of FileName among the first five entries, or -1. File names are compared exactly
// (they are case-sensitive here).
int32_t RecentFiles_IndexOf(const std::string& FileName);
int32_t RecentProjects_IndexOf(const std::string& FileName);
// A file opened from disk goes to the top: inserted when absent, else moved from its place.
void RecentFiles_Add(const std::string& FileName);
void RecentProjects_Add(const std::string& FileName);
