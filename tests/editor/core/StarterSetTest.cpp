// The starter set reaches the user's folders: a missing or empty folder is filled, a folder with
// the user's files is left as it is, and no file of the user is ever replaced.
#include <filesystem>

#include "EditorTestEnv.h"
#include "Zarvo_Editor_StarterSet.h"

namespace fs = std::filesystem;

namespace {

class StarterSetTest : public EditorTestEnv {
protected:
  void SetUp() override {
    EditorTestEnv::SetUp();
    set_ = root_ + "set/";
    user_ = root_ + "user/";
    WriteAll(set_ + "textures/Paper/a.png", "paper a");
    WriteAll(set_ + "textures/Stone/b.png", "stone b");
    WriteAll(set_ + "brushes/brush1.bmp", "brush one");
    WriteAll(set_ + "brushes/brush2.bmp", "brush two");
    WriteAll(set_ + "Palettes/Greys.zlc", "0\r\n");
  }
  std::vector<TStarterSet_Folder> Folders() const {
    return {{set_ + "textures/", user_ + "textures/"},
            {set_ + "brushes/", user_ + "brushes/"},
            {set_ + "Palettes/", user_ + "Palettes/"},
            {set_ + "Absent/", user_ + "Absent/"}};
  }
  std::string set_, user_;
};

TEST_F(StarterSetTest, MissingAndEmptyFoldersAreFilledAndTheUsersFilesStay) {
  // Textures missing; brushes holds only an empty sub-folder; the palettes folder holds a file of
  // the user's named like one of the set, which must stay and keep the set's file out.
  fs::create_directories(user_ + "brushes/empty/");
  WriteAll(user_ + "Palettes/Greys.zlc", "mine");
  EXPECT_EQ(StarterSet_Install(Folders()), 4);
  EXPECT_EQ(ReadAll(user_ + "textures/Paper/a.png"), "paper a");
  EXPECT_EQ(ReadAll(user_ + "textures/Stone/b.png"), "stone b");
  EXPECT_EQ(ReadAll(user_ + "brushes/brush1.bmp"), "brush one");
  EXPECT_EQ(ReadAll(user_ + "brushes/brush2.bmp"), "brush two");
  EXPECT_EQ(ReadAll(user_ + "Palettes/Greys.zlc"), "mine");
  EXPECT_FALSE(fs::exists(user_ + "Absent"));
  for (const auto& e : fs::recursive_directory_iterator(user_))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();

  // A later start: the user changed one file and deleted another; nothing comes back over them.
  WriteAll(user_ + "brushes/brush1.bmp", "my brush");
  fs::remove(user_ + "brushes/brush2.bmp");
  fs::remove(user_ + "textures/Stone/b.png");
  EXPECT_EQ(StarterSet_Install(Folders()), 0);
  EXPECT_EQ(ReadAll(user_ + "brushes/brush1.bmp"), "my brush");
  EXPECT_FALSE(fs::exists(user_ + "brushes/brush2.bmp"));
  EXPECT_FALSE(fs::exists(user_ + "textures/Stone/b.png"));

  // A folder the user emptied is filled again.
  fs::remove_all(user_ + "textures/");
  fs::create_directories(user_ + "textures/Paper/");
  EXPECT_EQ(StarterSet_Install(Folders()), 2);
  EXPECT_EQ(ReadAll(user_ + "textures/Stone/b.png"), "stone b");
}

TEST_F(StarterSetTest, AFileThatCannotBeCopiedIsLeftOutAndTheRestArrive) {
  // The target is a file where a folder should be: nothing can go into it, and the other folders
  // are still filled.
  WriteAll(root_ + "user/textures", "not a folder");
  fs::create_directories(user_);
  EXPECT_EQ(StarterSet_Install(Folders()), 3);
  EXPECT_EQ(ReadAll(root_ + "user/textures"), "not a folder");
  EXPECT_EQ(ReadAll(user_ + "brushes/brush2.bmp"), "brush two");
}

}  // namespace
