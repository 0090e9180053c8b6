/*
 * Checks the folder helpers on a real file system: numbered and private folders, removal of a
 * tree, and the standard locations taken from the environment. The fixture supplies a scratch
 * folder whose path ends in a slash, so names are appended directly. The last test needs TMPDIR,
 * XDG_DOCUMENTS_DIR and XDG_DATA_HOME to be set beforehand.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "Classes.h"
#include "SystemFolders.h"

namespace fs = std::filesystem;

namespace {

class SystemFoldersTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = std::string(std::getenv("TMPDIR")) + "/sf-XXXXXX";
    root_ = std::string(::mkdtemp(tmpl.data())) + "/";
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string root_;
};

TEST_F(SystemFoldersTest, NumberedFolderTakesTheFirstFreeNumber) {
  fs::create_directory(root_ + "w1");
  fs::create_directory(root_ + "w3");
  const std::string a = SystemFolders_CreateNumberedFolder(root_, "w");
  // 1 and 3 are taken, so the gap at 2 is filled before 4 is considered.
  EXPECT_EQ(a, root_ + "w2/");
  EXPECT_EQ(fs::status(a).permissions() & fs::perms::all, fs::perms::owner_all);
  std::ofstream(root_ + "w4") << "a file takes the name too";
  EXPECT_EQ(SystemFolders_CreateNumberedFolder(root_, "w"), root_ + "w5/");
  EXPECT_THROW(SystemFolders_CreateNumberedFolder(root_ + "missing/", "w"), EInOutError);
}

TEST_F(SystemFoldersTest, PrivateFolderRefusesWhatIsNotOurOwnFolder) {
  SystemFolders_EnsurePrivateFolder(root_ + "p/");
  EXPECT_TRUE(fs::is_directory(root_ + "p"));
  SystemFolders_EnsurePrivateFolder(root_ + "p/");  // an existing own folder is fine
  fs::create_directory_symlink(root_ + "p", root_ + "link");
  // With its trailing slash the path would resolve to the real folder p, so refusing it means the
  // link itself has to be noticed.
  EXPECT_THROW(SystemFolders_EnsurePrivateFolder(root_ + "link/"), EInOutError);
  std::ofstream(root_ + "file") << "x";
  EXPECT_THROW(SystemFolders_EnsurePrivateFolder(root_ + "file"), EInOutError);
}

TEST_F(SystemFoldersTest, RemoveTreeDeletesLinksNotWhatTheyPointAt) {
  fs::create_directories(root_ + "keep/inner");
  fs::create_directories(root_ + "work/sub");
  std::ofstream(root_ + "work/sub/f") << "x";
  fs::create_directory_symlink(root_ + "keep", root_ + "work/link");
  SystemFolders_RemoveTree(root_ + "work/");
  EXPECT_FALSE(fs::exists(root_ + "work"));
  EXPECT_TRUE(fs::exists(root_ + "keep/inner"));
}

TEST_F(SystemFoldersTest, FoldersFollowTheXdgVariables) {
  EXPECT_EQ(SystemFolders_Temp(), std::string(std::getenv("TMPDIR")) + "/");
  EXPECT_EQ(SystemFolders_Special(CSIDL_PERSONAL), std::string(std::getenv("XDG_DOCUMENTS_DIR")) + "/");
  EXPECT_EQ(SystemFolders_AppDataFolder(), std::string(std::getenv("XDG_DATA_HOME")) + "/zarvo-lumigrafter/");
  EXPECT_EQ(SystemFolders_Special(12345), "");
  const std::string prog = SystemFolders_ProgramFolder();
  EXPECT_TRUE(fs::exists(prog + fs::path(SystemFolders_ProgramFile()).filename().string()));
  // The program folder ends in a slash, so the first parent_path only strips that and the second
  // goes up one level: /a/bin/ becomes /a/bin, then /a.
  EXPECT_EQ(SystemFolders_ProgramDataFolder(), fs::path(prog).parent_path().parent_path().string() + "/share/zarvo-lumigrafter/");
}

}  // namespace
