/*
 * Checks how start-up chooses and makes the program's folders, and how the settings files and
 * last-used folders build on them. Folders_Setup fills global paths from the machine's setup, the
 * user's setup or defaults, and claims a numbered working folder marked with the process number.
 * Folders_RemoveTempFolder gives that folder up, so the tests call it before a further set-up to
 * imitate a new start. The fixture points the runtime and cache variables into the test's own
 * root, which keeps the real ones out of play.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "EditorTestEnv.h"
#include "UReg.h"
#include "Zarvo_Editor_Settings.h"

namespace fs = std::filesystem;

namespace {

class SettingsTest : public EditorTestEnv {
protected:
  void SetUp() override {
    EditorTestEnv::SetUp();
    for (const char* v : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) saved_.emplace_back(v, std::getenv(v) ? std::getenv(v) : "");
    fs::create_directories(root_ + "runtime");
    // Set-up accepts a runtime folder only when it is private to the user, so the usual case needs
    // exactly these rights.
    fs::permissions(root_ + "runtime", fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", (root_ + "runtime").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ + "cache").c_str(), 1);
  }
  void TearDown() override {
    // Has to run while the variables and the test root still stand, as the working folder lies
    // inside them.
    Folders_RemoveTempFolder();
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    EditorTestEnv::TearDown();
  }
  // Makes a working folder look claimed by the given process.
  static void Owner(const std::string& Folder, long long Pid) {
    fs::create_directories(Folder);
    std::ofstream(Folder + "/owner.pid") << Pid << "\n";
  }
  // The number of a process that has ended.
  static pid_t EndedProcess() {
    const pid_t child = ::fork();
    // _exit skips the exit handlers and buffered output the child inherited from the test program.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // The wait above has reaped the child; before that its number would still count as an existing
    // process.
    return child;
  }
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(SettingsTest, WorkingFolderIsPrivateNumberedAndRemovedAtTheEnd) {
  const std::string rootTmp = root_ + "runtime/zarvo-lumigrafter-work/";
  Owner(rootTmp + "zarvo_lumigrafter1", ::getpid());  // a running copy's
  fs::create_directories(rootTmp + "zarvo_lumigrafter3");
  // Number 1 belongs to a live process and 3 already exists, so the first free number is 2.
  Folders_Setup();
  EXPECT_EQ(TempRootFolder, rootTmp);
  EXPECT_EQ(fs::status(rootTmp).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(TempFolder, rootTmp + "zarvo_lumigrafter2/");
  EXPECT_TRUE(fs::is_directory(TempFolder));
  EXPECT_EQ(ReadAll(TempFolder + "owner.pid"), std::to_string(::getpid()) + "\n");
  EXPECT_EQ(ErrorLogFile, root_ + "data/zarvo-lumigrafter/errors.txt");
  EXPECT_EQ(LastGradientFile, root_ + "data/zarvo-lumigrafter/LastGradient.gdt");
  EXPECT_TRUE(fs::is_directory(root_ + "data/zarvo-lumigrafter"));
  // A file in a sub-folder makes the removal prove that it is recursive.
  WriteAll(TempFolder + "sub/$initial.bmp", "x");
  Folders_RemoveTempFolder();
  EXPECT_FALSE(fs::exists(rootTmp + "zarvo_lumigrafter2"));
  EXPECT_TRUE(fs::is_directory(rootTmp + "zarvo_lumigrafter1"));
  EXPECT_TRUE(fs::is_directory(rootTmp + "zarvo_lumigrafter3"));
}

TEST_F(SettingsTest, WorkingFoldersOfEndedProcessesGoAtTheNextStart) {
  const std::string rootTmp = root_ + "runtime/zarvo-lumigrafter-work/";
  Owner(rootTmp + "zarvo_lumigrafter1", EndedProcess());
  WriteAll(rootTmp + "zarvo_lumigrafter1/$initial.bmp", "x");
  Owner(rootTmp + "zarvo_lumigrafter2", ::getppid());  // still running
  fs::create_directories(rootTmp + "zarvo_lumigrafter3");  // being made: no owner yet
  Owner(rootTmp + "zarvo_lumigrafter4", EndedProcess());
  Owner(rootTmp + "other", EndedProcess());  // not a working folder
  Folders_Setup();
  EXPECT_EQ(TempFolder, rootTmp + "zarvo_lumigrafter1/");  // the stale folder's number is free again
  // The number is reused but the folder is new: the old content went with the stale folder.
  EXPECT_FALSE(fs::exists(TempFolder + "$initial.bmp"));
  EXPECT_TRUE(fs::is_directory(rootTmp + "zarvo_lumigrafter2"));
  EXPECT_TRUE(fs::is_directory(rootTmp + "zarvo_lumigrafter3"));
  EXPECT_FALSE(fs::exists(rootTmp + "zarvo_lumigrafter4"));
  EXPECT_TRUE(fs::is_directory(rootTmp + "other"));
}

TEST_F(SettingsTest, WithoutAPrivateRuntimeFolderTheCacheFolderHoldsTheWorkingFolders) {
  for (const char* runtime : {"", "shared"}) {
    SCOPED_TRACE(runtime);
    if (*runtime) {
      fs::create_directories(root_ + runtime);
      // The rights are set explicitly because the umask may narrow those given at creation.
      fs::permissions(root_ + runtime, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all,
                      fs::perm_options::replace);
      setenv("XDG_RUNTIME_DIR", (root_ + runtime).c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    Folders_Setup();
    EXPECT_EQ(TempRootFolder, root_ + "cache/zarvo-lumigrafter-work/");
    EXPECT_EQ(fs::status(TempRootFolder).permissions() & fs::perms::all, fs::perms::owner_all);
    Folders_RemoveTempFolder();
  }
}

TEST_F(SettingsTest, TemporaryRootMustBeOurOwnFolder) {
  // The name of the working root is a link to another folder; set-up must refuse it, not follow
  // it.
  fs::create_directory_symlink(root_ + "documents", root_ + "runtime/zarvo-lumigrafter-work");
  EXPECT_THROW(Folders_Setup(), EInOutError);
}

TEST_F(SettingsTest, DataFoldersFallBackWhenSetupNamesNoFolder) {
  Folders_Setup();
  EXPECT_EQ(DocumentsFolder, root_ + "documents/");
  EXPECT_EQ(AppDataFolder, root_ + "data/zarvo-lumigrafter/");
  EXPECT_EQ(UserDataFolder, root_ + "documents/Zarvo Lumigrafter 7/");
  EXPECT_EQ(Folder_Objects_CLIPART, UserDataFolder + "Objects/CLIPART/");
  EXPECT_EQ(Folder_Gradients, UserDataFolder + "Gradients/Presets/");
  // Start-up makes the folders it writes into.
  for (const std::string* f : {&AppDataFolder, &Folder_Batch, &Folder_Filters, &Folder_Tools, &Folder_Brushes,
                               &Folder_Plugins, &Folder_Objects_CLIPART, &Folder_Gradients, &Folder_Palettes})
    EXPECT_TRUE(fs::is_directory(*f)) << *f;
  // 29 is the length of the expected ending; what comes before it depends on where the program
  // lies.
  EXPECT_EQ(HelpFolder.substr(HelpFolder.size() - 29), "share/zarvo-lumigrafter/help/");
  // Needs the folders first, since the ini names are built from AppDataFolder.
  SettingsFiles_Setup();
  EXPECT_EQ(MainIniFileName, AppDataFolder + "zl.ini");
  EXPECT_EQ(BatchIniFileName, AppDataFolder + "Batch/zl_batch.ini");
  EXPECT_EQ(FiltersIniFileName, AppDataFolder + "Filters/zl_filters.ini");
  EXPECT_EQ(ToolsIniFileName, AppDataFolder + "Tools/zl_tools.ini");
  ASSERT_NE(MainIniFile, nullptr);
  EXPECT_EQ(MainIniFile->FileName(), MainIniFileName);
  Settings_Finalization();
  EXPECT_EQ(MainIniFile, nullptr);

  Folders_RemoveTempFolder();
  // A configured folder that does not exist is passed over for the default.
  Reg_WriteString("Setup", "App Data Folder", root_ + "nowhere");
  Folders_Setup();
  EXPECT_EQ(AppDataFolder, root_ + "data/zarvo-lumigrafter/");
}

TEST_F(SettingsTest, MachineSetupWinsOverTheUsers) {
  fs::create_directories(root_ + "machine");
  fs::create_directories(root_ + "mine");
  // Both setups name the user data folder and the machine's wins; the app data folder is named
  // just by the user, so that value holds. A missing final slash is added.
  WriteAll(SystemSettings(), "[Setup]\n\"User Data Folder\"=\"" + root_ + "machine\"\n");
  Reg_WriteString("Setup", "User Data Folder", root_ + "mine");
  Reg_WriteString("Setup", "App Data Folder", root_ + "mine/");
  Folders_Setup();
  EXPECT_EQ(UserDataFolder, root_ + "machine/");
  EXPECT_EQ(AppDataFolder, root_ + "mine/");
}

TEST_F(SettingsTest, LastFoldersRoundTripAndDefault) {
  Reg_WriteString("Folders", "Shapes", "/my/shapes/");
  Folders_Setup();
  EXPECT_EQ(Folder_Shapes, "/my/shapes/");
  EXPECT_EQ(LastFolder_Files, DocumentsFolder);
  EXPECT_EQ(LastFolder_Objects_PSD, Folder_Objects_PSD);
  EXPECT_EQ(LastFolder_Plugins, UserDataFolder + "plugins/");
  EXPECT_EQ(Shapes_LastFileName, "");
  LastFolder_Files = "/pictures/";
  Shapes_LastFileName = "/s/star.zsh";
  LastFolders_Save();
  // Emptied so that the value checked below can come only from the stored settings.
  LastFolder_Files.clear();
  Folders_RemoveTempFolder();
  Folders_Setup();
  EXPECT_EQ(LastFolder_Files, "/pictures/");
  EXPECT_EQ(Shapes_LastFileName, "/s/star.zsh");
  // Saving also writes folders that were never changed, here with their default.
  EXPECT_EQ(Reg_ReadString("Settings_General", "LastFolder_Selections", ""), UserDataFolder + "Selection Frames/");
}

TEST_F(SettingsTest, CurrentPatternIsAReadablePictureOfTheLastPatternFolder) {
  Folders_Setup();
  // The starter set's patterns, when the build wrote them, else none.
  if (!CurrentPatternFile.empty()) EXPECT_EQ(CurrentPatternFile.rfind(Folder_Patterns, 0), 0u) << CurrentPatternFile;
  std::filesystem::remove_all(Folder_Patterns);
  WriteAll(Folder_Patterns + "notes.txt", "x");
  // Both files hold a mere "x", so the choice goes by the extension, and its case does not matter.
  WriteAll(Folder_Patterns + "dots.PNG", "x");
  Folders_RemoveTempFolder();
  Folders_Setup();
  EXPECT_EQ(CurrentPatternFile, Folder_Patterns + "dots.PNG");
  EXPECT_EQ(Path_Combine("/a", "b.txt"), "/a/b.txt");
  // An empty folder adds no slash, which would turn the name into one at the root.
  EXPECT_EQ(Path_Combine("", "b.txt"), "b.txt");
}

}  // namespace
