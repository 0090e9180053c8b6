#include "Zarvo_Editor_StarterSet.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "Zarvo_Editor_Settings.h"

namespace fs = std::filesystem;

namespace {

// Whether the folder holds a file anywhere below it; a missing folder holds none.
bool HoldsAFile(const fs::path& Folder) {
  std::error_code ec;
  if (!fs::is_directory(Folder, ec)) return false;
  for (fs::recursive_directory_iterator it(Folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec)) return true;
  }
  return false;
}

// Copies one file to Target unless a file of that name exists: the copy is made under a
// temporary name beside it and linked into place, which fails rather than replace a file that
// appeared meanwhile; the temporary name goes in every case.
bool CopyNew(const fs::path& Source, const fs::path& Target) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(Target, ec))) return false;
  const fs::path part = Target.parent_path() / ("." + Target.filename().string() + ".part" + std::to_string(::getpid()));
  fs::remove(part, ec);
  if (!fs::copy_file(Source, part, fs::copy_options::overwrite_existing, ec) || ec) {
    fs::remove(part, ec);
    return false;
  }
  const bool linked = ::link(part.c_str(), Target.c_str()) == 0;
  fs::remove(part, ec);
  return linked;
}

}  // namespace

std::vector<TStarterSet_Folder> StarterSet_Folders(const std::string& StarterRoot) {
  const std::pair<const char*, const std::string*> folders[] = {
      {"textures/", &Folder_Textures},
      {"brushes/", &Folder_Brushes},
      {"patterns/", &Folder_Patterns},
      {"Shapes/", &Folder_Shapes},
      {"Palettes/", &Folder_Palettes},
      {"Picture Frames/", &Folder_PictureFrames},
      {"Selection Frames/", &Folder_SelectionFrames},
      {"Gradients/Presets/", &Folder_Gradients},
      {"Objects/_Collections/", &Folder_Objects_Collections},
      {"Objects/OBZ/", &Folder_Objects_OBZ},
      {"Objects/PNG/", &Folder_Objects_PNG},
  };
  std::vector<TStarterSet_Folder> out;
  for (const auto& [rel, target] : folders)
    if (!target->empty()) out.push_back({Path_Combine(StarterRoot, rel), *target});
  return out;
}

int32_t StarterSet_Install(const std::vector<TStarterSet_Folder>& Folders) {
  int32_t copied = 0;
  for (const TStarterSet_Folder& f : Folders) {
    std::error_code ec;
    const fs::path source(f.Source), target(f.Target);
    if (!fs::is_directory(source, ec) || HoldsAFile(target)) continue;
    fs::create_directories(target, ec);
    for (fs::recursive_directory_iterator it(source, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      const fs::path to = target / fs::relative(it->path(), source, ec);
      if (ec) break;
      if (it->is_directory(ec)) {
        fs::create_directories(to, ec);
        ec.clear();
      } else if (it->is_regular_file(ec) && CopyNew(it->path(), to)) {
        ++copied;
      }
    }
  }
  return copied;
}
