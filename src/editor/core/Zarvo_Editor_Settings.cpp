#include "imaging/io/PxURLLoad.h"
#include "Zarvo_Editor_Settings.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "SystemFolders.h"
#include "UReg.h"
#include "Zarvo_Editor_FileFormats_Defs.h"
#include "Zarvo_Editor_StarterSet.h"
#include "Zarvo_types.h"

std::string ProgramFolder, HelpFolder, DocumentsFolder, TempRootFolder, TempFolder, AppDataFolder, UserDataFolder;
std::string Folder_WebRepository, Folder_Wizards, Folder_Batch, Folder_Filters, Folder_Tools;
std::string Folder_Projects, Folder_Brushes, Folder_Shapes, Folder_Plugins, Folder_Textures, Folder_Patterns,
    Folder_Objects, Folder_Objects_Collections, Folder_Objects_OBZ, Folder_Objects_BMP, Folder_Objects_PNG,
    Folder_Objects_PSD, Folder_Objects_CLIPART, Folder_Skins, Folder_PictureFrames, Folder_SelectionFrames,
    Folder_Gradients, Folder_Palettes;
std::string LastGradientFile, LastGradientListFile, LastPalette1File, LastPalette2File, ErrorLogFile;
std::string MainIniFileName, BatchIniFileName, FiltersIniFileName, ToolsIniFileName;
TIniFile* MainIniFile = nullptr;
std::string Shapes_LastFileName;
std::string LastFolder_Texture, LastFolder_Pattern, LastFolder_Gradients, LastFolder_Brushes, LastFolder_Projects,
    LastFolder_Files, LastFolder_SaveRaster, LastFolder_SaveProject, LastFolder_Objects,
    LastFolder_Objects_Collections, LastFolder_Objects_OBZ, LastFolder_Objects_BMP, LastFolder_Objects_PNG,
    LastFolder_Objects_CLIPART, LastFolder_Objects_PSD, LastFolder_Selections, LastFolder_Frames,
    LastFolder_Plugins;
std::string CurrentPatternFile;

namespace {

constexpr const char* kSetupKey = "\\Software\\Dorvane_Software\\Zarvo_7\\Setup";
constexpr const char* kDataName = "Zarvo Lumigrafter 7";

std::unique_ptr<TIniFile> gMainIniFile;

struct LastFolder {
  const char* Name;
  std::string* Value;
  const std::string* Default;  // the folder the value falls back to
};

// The "Settings_General" values in the order they are read and written.
const LastFolder kLastFolders[] = {
    {"LastFolder_Texture", &LastFolder_Texture, &Folder_Textures},
    {"LastFolder_Pattern", &LastFolder_Pattern, &Folder_Patterns},
    {"LastFolder_Gradients", &LastFolder_Gradients, &Folder_Gradients},
    {"LastFolder_Brushes", &LastFolder_Brushes, &Folder_Brushes},
    {"LastFolder_Projects", &LastFolder_Projects, &Folder_Projects},
    {"LastFolder_Files", &LastFolder_Files, &DocumentsFolder},
    {"LastFolder_SaveRaster", &LastFolder_SaveRaster, &DocumentsFolder},
    {"LastFolder_SaveProject", &LastFolder_SaveProject, &DocumentsFolder},
    {"LastFolder_Objects", &LastFolder_Objects, &Folder_Objects},
    {"LastFolder_Objects_Collections", &LastFolder_Objects_Collections, &Folder_Objects_Collections},
    {"LastFolder_Objects_OBZ", &LastFolder_Objects_OBZ, &Folder_Objects_OBZ},
    {"LastFolder_Objects_BMP", &LastFolder_Objects_BMP, &Folder_Objects_BMP},
    {"LastFolder_Objects_PNG", &LastFolder_Objects_PNG, &Folder_Objects_PNG},
    {"LastFolder_Objects_CLIPART", &LastFolder_Objects_CLIPART, &Folder_Objects_CLIPART},
    {"LastFolder_Objects_PSD", &LastFolder_Objects_PSD, &Folder_Objects_PSD},
    {"LastFolder_Selections", &LastFolder_Selections, &Folder_SelectionFrames},
    {"LastFolder_Frames", &LastFolder_Frames, &Folder_PictureFrames},
    {"LastFolder_Plugins", &LastFolder_Plugins, &Folder_Plugins},
};

// A "Setup" folder: the machine-wide value first, then the user's; Fallback when neither names
// an existing folder.
std::string SetupFolder(const char* ValueName, const std::string& Fallback) {
  std::string f = Reg_ReadStringFromRoot(HKEY_LOCAL_MACHINE, kSetupKey, ValueName);
  if (f.empty()) f = Reg_ReadStringFromRoot(HKEY_CURRENT_USER, kSetupKey, ValueName);
  f = AddTrailingBackslash(f);
  std::error_code ec;
  if (f.size() < 2 || !std::filesystem::is_directory(f, ec)) f = Fallback;
  return f;
}

constexpr const char* kWorkingPrefix = "zarvo_lumigrafter";
constexpr const char* kOwnerFile = "owner.pid";

bool PrivateFolderOfThisUser(const std::string& Path) {
  struct stat st {};
  return ::lstat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// The session's runtime folder (the user's own, emptied at log-out) when there is a usable one,
// else the user's cache folder.
std::string WorkingRootParent() {
  const char* rt = std::getenv("XDG_RUNTIME_DIR");
  if (rt && rt[0] == '/' && PrivateFolderOfThisUser(rt)) return AddTrailingBackslash(rt);
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::string c = cache && cache[0] == '/' ? AddTrailingBackslash(cache) : AddTrailingBackslash(SystemFolders_Home()) + ".cache/";
  std::error_code ec;
  std::filesystem::create_directories(c, ec);
  return c;
}

// Whether process Pid still runs (a process of another user counts as running).
bool ProcessRuns(pid_t Pid) { return Pid > 0 && (::kill(Pid, 0) == 0 || errno != ESRCH); }

}  // namespace

void Folders_RemoveStaleWorkingFolders() {
  if (TempRootFolder.empty()) return;
  std::error_code ec;
  std::vector<std::string> stale;
  for (const auto& entry : std::filesystem::directory_iterator(TempRootFolder, ec)) {
    const std::string name = entry.path().filename().string();
    const size_t n = std::string(kWorkingPrefix).size();
    if (name.size() <= n || name.compare(0, n, kWorkingPrefix) != 0 ||
        name.find_first_not_of("0123456789", n) != std::string::npos)
      continue;
    if (entry.is_symlink(ec) || !entry.is_directory(ec)) continue;
    const std::string folder = AddTrailingBackslash(entry.path().string());
    if (folder == TempFolder) continue;
    // A folder without its owner's number may be one another copy is making right now: kept.
    std::ifstream in(folder + kOwnerFile);
    long long pid = 0;
    if (!(in >> pid) || pid <= 0 || pid > INT32_MAX) continue;
    if (!ProcessRuns(static_cast<pid_t>(pid))) stale.push_back(folder);
  }
  for (const std::string& f : stale) SystemFolders_RemoveTree(f);
}

std::string Path_Combine(const std::string& Folder, const std::string& FileName) {
  return AddTrailingBackslash(Folder) + FileName;
}

void Folders_Setup() {
  ProgramFolder = SystemFolders_ProgramFolder();
  HelpFolder = SystemFolders_ProgramDataFolder() + "help/";

  DocumentsFolder = GetSpecialFolderPath(CSIDL_PERSONAL);
  if (DocumentsFolder.size() < 2) DocumentsFolder = ProgramFolder;

  // Working files are the user's pictures: they live in a folder of this user only, never under a
  // fixed name in the shared temporary folder, where another user could prepare it first.
  TempRootFolder = WorkingRootParent() + "zarvo-lumigrafter-work/";
  SystemFolders_EnsurePrivateFolder(TempRootFolder);
  // A root this user made earlier with a looser mode is closed again.
  ::chmod(TempRootFolder.c_str(), 0700);
  TempFolder.clear();
  Folders_RemoveStaleWorkingFolders();
  TempFolder = SystemFolders_CreateNumberedFolder(TempRootFolder, kWorkingPrefix);
  {
    // The owner's process number tells a later start whether the folder was left behind.
    std::ofstream out(TempFolder + kOwnerFile, std::ios::trunc);
    out << ::getpid() << '\n';
  }

  AppDataFolder = SetupFolder("App Data Folder", SystemFolders_AppDataFolder());
  UserDataFolder = SetupFolder("User Data Folder", DocumentsFolder + kDataName + "/");

  Folder_WebRepository = AppDataFolder + "Web_Repository/";
  Folder_Wizards = AppDataFolder + "Wizards/";
  Folder_Batch = AppDataFolder + "Batch/";
  Folder_Filters = AppDataFolder + "Filters/";
  Folder_Tools = AppDataFolder + "Tools/";
  // Files kept between runs belong to the user, not to the shared temporary folder, which the
  // system may empty and where other copies would see them.
  const std::string keep = SystemFolders_AppDataFolder();
  std::error_code ec;
  std::filesystem::create_directories(keep, ec);
  LastGradientFile = keep + "LastGradient.gdt";
  LastGradientListFile = keep + "LastGradientList.gdl";
  LastPalette1File = keep + "LastPalette1.zlc";
  LastPalette2File = keep + "LastPalette2.zlc";
  ErrorLogFile = keep + "errors.txt";

  Shapes_LastFileName = Reg_ReadString("Folders", "Shapes_LastFileName", "");

  Folder_Projects = UserDataFolder + "projects/";
  Folder_Brushes = UserDataFolder + "brushes/";
  Folder_Shapes = UserDataFolder + "Shapes/";
  Folder_Plugins = UserDataFolder + "plugins/";
  Folder_Textures = UserDataFolder + "textures/";
  Folder_Patterns = UserDataFolder + "patterns/";
  Folder_Objects = UserDataFolder + "Objects/";
  Folder_Objects_Collections = Folder_Objects + "_Collections/";
  Folder_Objects_OBZ = Folder_Objects + "OBZ/";
  Folder_Objects_BMP = Folder_Objects + "BMP/";
  Folder_Objects_PNG = Folder_Objects + "PNG/";
  Folder_Objects_PSD = Folder_Objects + "PSD/";
  Folder_Objects_CLIPART = Folder_Objects + "CLIPART/";
  Folder_Skins = UserDataFolder + "skins/";
  Folder_PictureFrames = UserDataFolder + "Picture Frames/";
  Folder_SelectionFrames = UserDataFolder + "Selection Frames/";
  Folder_Gradients = UserDataFolder + "Gradients/Presets/";
  Folder_Palettes = UserDataFolder + "Palettes/";
  Folder_Shapes = Reg_ReadString("Folders", "Shapes", Folder_Shapes);

  for (const LastFolder& f : kLastFolders) *f.Value = Reg_ReadString("Settings_General", f.Name, *f.Default);
  // Pictures from network addresses only when the user turned it on.
  PxSetURLLoadingAllowed(Reg_ReadBool("Settings_General", "LoadFromURL_Enabled", false));

  // The folders the program writes settings, presets and libraries into exist from the start; a
  // folder that cannot be made (a read-only place) is reported when something is written there.
  for (const std::string* f : {&AppDataFolder, &Folder_Batch, &Folder_Filters, &Folder_Tools, &UserDataFolder,
                               &Folder_Projects, &Folder_Brushes, &Folder_Shapes, &Folder_Textures, &Folder_Patterns,
                               &Folder_Objects_Collections, &Folder_Objects_OBZ, &Folder_Objects_BMP,
                               &Folder_Objects_PNG, &Folder_Objects_PSD, &Folder_Objects_CLIPART,
                               &Folder_PictureFrames, &Folder_SelectionFrames, &Folder_Gradients, &Folder_Palettes,
                               &Folder_Plugins})
    if (!f->empty()) std::filesystem::create_directories(*f, ec);
  // A first start, and any folder the user emptied, gets the starter set the program ships.
  StarterSet_Install(StarterSet_Folders(SystemFolders_ProgramDataFolder() + "starter/"));

  CurrentPatternFile = FindFirstFileByExtensions(LastFolder_Pattern, "*.*", FileFormat_Extensions(1010));
}

void SettingsFiles_Setup() {
  MainIniFileName = AppDataFolder + "zl.ini";
  BatchIniFileName = Folder_Batch + "zl_batch.ini";
  FiltersIniFileName = Folder_Filters + "zl_filters.ini";
  ToolsIniFileName = Folder_Tools + "zl_tools.ini";
  gMainIniFile = std::make_unique<TIniFile>(MainIniFileName);
  MainIniFile = gMainIniFile.get();
}

void LastFolders_Save() {
  Reg_WriteString("Folders", "Shapes_LastFileName", Shapes_LastFileName);
  for (const LastFolder& f : kLastFolders) Reg_WriteString("Settings_General", f.Name, *f.Value);
}

void Folders_RemoveTempFolder() {
  if (!TempFolder.empty()) SystemFolders_RemoveTree(TempFolder);
}

void Settings_Finalization() {
  LastFolders_Save();
  MainIniFile = nullptr;
  gMainIniFile.reset();
}
