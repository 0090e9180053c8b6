/*
 * Checks the two recent lists, pictures and projects, as they move between memory and the numbered
 * entries of "Files_History". Loading packs the entries found, saving renumbers them from 0, and
 * adding a name puts it first. The lists are globals that the fixture creates after the base
 * environment and frees before it goes.
 */
#include "EditorTestEnv.h"
#include "UReg.h"
#include "Zarvo_Editor_RecentFiles.h"

namespace {

class RecentFilesTest : public EditorTestEnv {
protected:
  void SetUp() override {
    EditorTestEnv::SetUp();
    RecentLists_Create();
  }
  void TearDown() override {
    RecentLists_Free();
    EditorTestEnv::TearDown();
  }
};

// File_0 and File_2 load as positions 0 and 1, so saving writes the second as File_1 and has to
// delete the old File_2.
TEST_F(RecentFilesTest, GapsCloseUpAndSavingRemovesWhatIsBeyondTheList) {
  Reg_WriteString("Files_History", "File_0", "/p/a.jpg");
  Reg_WriteString("Files_History", "File_2", "/p/c.jpg");
  Reg_WriteString("Files_History", "Project_4", "/p/x.zlp");
  RecentLists_Load();
  EXPECT_EQ(RecentPictures->CommaText(), "/p/a.jpg,/p/c.jpg");
  EXPECT_EQ(RecentProjects->CommaText(), "/p/x.zlp");
  RecentLists_Save();
  EXPECT_EQ(Reg_ReadString("Files_History", "File_1", ""), "/p/c.jpg");
  EXPECT_EQ(Reg_ReadString("Files_History", "File_2", "none"), "none");  // no file twice at the next start
  EXPECT_EQ(Reg_ReadString("Files_History", "Project_0", ""), "/p/x.zlp");
  EXPECT_EQ(Reg_ReadString("Files_History", "Project_4", "none"), "none");
  RecentLists_Load();
  EXPECT_EQ(RecentPictures->CommaText(), "/p/a.jpg,/p/c.jpg");
}

TEST_F(RecentFilesTest, OpenedFilesGoToTheTop) {
  RecentPictures->SetCommaText("/1,/2,/3,/4,/5,/6");
  EXPECT_EQ(RecentFiles_IndexOf("/4"), 3);
  EXPECT_EQ(RecentFiles_IndexOf("/6"), -1);  // only the first five count
  RecentFiles_Add("/4");
  EXPECT_EQ(RecentPictures->CommaText(), "/4,/1,/2,/3,/5,/6");
  RecentFiles_Add("/new");
  EXPECT_EQ(RecentFiles_IndexOf("/new"), 0);
  EXPECT_EQ(RecentFiles_IndexOf("/NEW"), -1);  // names are case-sensitive here
  // The list is now /new,/4,/1,/2,/3,/5,/6, which puts /4 in File_1 and /3 in File_4.
  RecentPictures_Save();
  EXPECT_EQ(Reg_ReadString("Files_History", "File_1", ""), "/4");
  EXPECT_EQ(Reg_ReadString("Files_History", "File_4", ""), "/3");

  RecentProjects_Add("/a.zlp");
  RecentProjects_Add("/b.zlp");
  RecentProjects_Add("/a.zlp");
  EXPECT_EQ(RecentProjects->CommaText(), "/a.zlp,/b.zlp");
  EXPECT_EQ(RecentProjects_IndexOf("/b.zlp"), 1);
}

}  // namespace
