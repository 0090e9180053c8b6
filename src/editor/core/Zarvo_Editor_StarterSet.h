// The starter set: textures, brushes, patterns, shapes, palettes, frames, gradient presets and
// objects that ship in the program's data folder ("starter/", its folders named as those of the
// user data folder). A user folder that is missing or holds no file gets the set's files; a file
// the user has is never replaced, so a later start leaves the user's changes alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TStarterSet_Folder {
  std::string Source;  // a folder of the set
  std::string Target;  // the user folder it fills
};

// The set's folders below StarterRoot and the user folders they fill (the Folder_ globals of
// Folders_Setup, so a shapes folder moved in the settings is filled where it is).
std::vector<TStarterSet_Folder> StarterSet_Folders(const std::string& StarterRoot);
// Copies each source folder, with its sub-folders, into its target when the target is missing or
// holds no file (empty sub-folders count as nothing). Each file is written under a temporary name
// and then linked into place only when no file of that name exists. A file that cannot be copied
// is left out; the others still are. Answers how many files were copied.
int32_t StarterSet_Install(const std::vector<TStarterSet_Folder>& Folders);
