#include <filesystem>

#include "EditorTestEnv.h"
#include "UReg.h"
#include "Zarvo_Editor_Settings.h"

namespace fs = std::filesystem;

namespace {

class SettingsTest : public EditorTestEnv {
protected:
  void TearDown() override {
    Folders_RemoveTempFolder();
    EditorTestEnv::TearDown();
  }
};

TEST_F(SettingsTest, WorkingFolderTakesTheFirstFreeNumberAndIsRemovedAtTheEnd) {
  const std::string rootTmp = root_ + "tmp/zarvotempdir/";
  fs::create_directories(rootTmp + "zarvo_lumigrafter1");
  fs::create_directories(rootTmp + "zarvo_lumigrafter3");
  Folders_Setup();
  EXPECT_EQ(TempRootFolder, rootTmp);
  EXPECT_EQ(TempFolder, rootTmp + "zarvo_lumigrafter2/");
  EXPECT_TRUE(fs::is_directory(TempFolder));
  EXPECT_EQ(ErrorLogFile, root_ + "data/zarvo-lumigrafter/errors.txt");
  EXPECT_EQ(LastGradientFile, root_ + "data/zarvo-lumigrafter/LastGradient.gdt");
  EXPECT_TRUE(fs::is_directory(root_ + "data/zarvo-lumigrafter"));
  WriteAll(TempFolder + "sub/$initial.bmp", "x");
  Folders_RemoveTempFolder();
  EXPECT_FALSE(fs::exists(rootTmp + "zarvo_lumigrafter2"));
  EXPECT_TRUE(fs::is_directory(rootTmp + "zarvo_lumigrafter3"));
}

TEST_F(SettingsTest, TemporaryRootMustBeOurOwnFolder) {
  fs::create_directory_symlink(root_ + "documents", root_ + "tmp/zarvotempdir");
  EXPECT_THROW(Folders_Setup(), EInOutError);
}

TEST_F(SettingsTest, DataFoldersFallBackWhenSetupNamesNoFolder) {
  Folders_Setup();
  EXPECT_EQ(DocumentsFolder, root_ + "documents/");
  EXPECT_EQ(AppDataFolder, root_ + "data/zarvo-lumigrafter/");
  EXPECT_EQ(UserDataFolder, root_ + "documents/Zarvo Lumigrafter 7/");
  EXPECT_EQ(Folder_Objects_CLIPART, UserDataFolder + "Objects/CLIPART/");
  EXPECT_EQ(Folder_Gradients, UserDataFolder + "Gradients/Presets/");
  EXPECT_EQ(HelpFolder.substr(HelpFolder.size() - 29), "share/zarvo-lumigrafter/help/");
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
  Reg_WriteString("Setup", "App Data Folder", root_ + "nowhere");
  Folders_Setup();
  EXPECT_EQ(AppDataFolder, root_ + "data/zarvo-lumigrafter/");
}

TEST_F(SettingsTest, MachineSetupWinsOverTheUsers) {
  fs::create_directories(root_ + "machine");
  fs::create_directories(root_ + "mine");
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
  LastFolder_Files.clear();
  Folders_RemoveTempFolder();
  Folders_Setup();
  EXPECT_EQ(LastFolder_Files, "/pictures/");
  EXPECT_EQ(Shapes_LastFileName, "/s/star.zsh");
  EXPECT_EQ(Reg_ReadString("Settings_General", "LastFolder_Selections", ""), UserDataFolder + "Selection Frames/");
}

TEST_F(SettingsTest, CurrentPatternIsAReadablePictureOfTheLastPatternFolder) {
  Folders_Setup();
  EXPECT_EQ(CurrentPatternFile, "");
  WriteAll(Folder_Patterns + "notes.txt", "x");
  WriteAll(Folder_Patterns + "dots.PNG", "x");
  Folders_RemoveTempFolder();
  Folders_Setup();
  EXPECT_EQ(CurrentPatternFile, Folder_Patterns + "dots.PNG");
  EXPECT_EQ(Path_Combine("/a", "b.txt"), "/a/b.txt");
  EXPECT_EQ(Path_Combine("", "b.txt"), "b.txt");
}

}  // namespace
