/*
 * Checks the settings store, which keeps registry-style sections and typed values in text files,
 * and the revisions that carry old settings over to new names. The early tests cover defaults,
 * round trips, mistyped values, renames and the machine-wide file. The later ones seed old
 * sections and revision marks first, then call RegRevisions_Run and look at where the values ended
 * up.
 */
#include <cstring>

#include "EditorTestEnv.h"
#include "UReg.h"
#include "Zarvo_Editor_Reg_Revisions.h"

namespace {

using RegTest = EditorTestEnv;

// Reading has a side effect: the first look-up in a missing section creates that section, though
// the value itself still comes from the caller's default. A missing value logs no warning.
TEST_F(RegTest, MissingValuesGiveTheDefaultAndLeaveAnEmptySection) {
  EXPECT_FALSE(Reg_KeyExists("Zoom"));
  EXPECT_DOUBLE_EQ(Reg_ReadFloat("Zoom", "Scale", 1.5), 1.5);
  EXPECT_TRUE(Reg_KeyExists("Zoom"));
  EXPECT_EQ(Reg_ReadString("Zoom", "Name", "dflt"), "dflt");
  EXPECT_EQ(Reg_ReadInteger("Zoom", "N", -3), -3);
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(RegTest, TypedValuesRoundTrip) {
  // One third has no exact binary form, so comparing all eight bytes shows that no digits are lost
  // on the way through the file.
  const double f = 1.0 / 3.0;
  Reg_WriteFloat("S", "F", f);
  Reg_WriteBool("S", "B", true);
  Reg_WriteInteger("S", "I", INT32_MIN);
  Reg_WriteString("S", "T", "x=y");
  const double back = Reg_ReadFloat("S", "F", 0);
  EXPECT_EQ(std::memcmp(&back, &f, 8), 0);
  EXPECT_TRUE(Reg_ReadBool("S", "B", false));
  EXPECT_NE(ReadAll(UserSettings()).find("\"B\"=dword:00000001"), std::string::npos);
  EXPECT_EQ(Reg_ReadInteger("S", "I", 0), INT32_MIN);
  EXPECT_EQ(Reg_ReadString("S", "T", ""), "x=y");
}

TEST_F(RegTest, WrongTypedValuesReadAsMissingAndAreLogged) {
  WriteAll(UserSettings(),
           "[S]\n\"Two\"=dword:00000002\n\"Short\"=hex:00,00,80,3f\n\"Text\"=\"5\"\n\"Num\"=dword:7\n\"Junk\"=12\n");
  EXPECT_TRUE(Reg_ReadBool("S", "Two", false));  // any number but 0 is true
  EXPECT_TRUE(Warnings().empty());
  // Four bytes are stored where a double takes eight, so the default 2.5 is returned. This is the
  // first of the four mistyped reads, hence Warnings()[0] below.
  EXPECT_DOUBLE_EQ(Reg_ReadFloat("S", "Short", 2.5), 2.5);
  EXPECT_EQ(Reg_ReadInteger("S", "Text", 9), 9);
  EXPECT_EQ(Reg_ReadString("S", "Num", "d"), "d");
  EXPECT_FALSE(Reg_ReadBool("S", "Junk", false));
  ASSERT_EQ(Warnings().size(), 4u);
  EXPECT_NE(Warnings()[0].find("Invalid data type for 'Short'"), std::string::npos);
}

TEST_F(RegTest, RenameValueAndMoveSectionKeepTheNewerData) {
  Reg_WriteInteger("S", "old", 1);
  Reg_WriteInteger("S", "new", 2);
  // When the target name is already taken, its value stays and the old one is dropped: 2 survives,
  // and "old" falls back to the default 0.
  Reg_RenameValue("S", "old", "new");
  EXPECT_EQ(Reg_ReadInteger("S", "new", 0), 2);
  EXPECT_EQ(Reg_ReadInteger("S", "old", 0), 0);
  // Names match without regard to case, so the taken-target rule must not apply here, or the only
  // copy would be deleted.
  Reg_RenameValue("S", "new", "NEW");  // the same value under another spelling stays
  EXPECT_EQ(Reg_ReadInteger("S", "new", 0), 2);

  Reg_WriteInteger("A", "v", 1);
  Reg_WriteInteger("B", "v", 2);
  Reg_MoveSection("A", "B", true);
  EXPECT_FALSE(Reg_KeyExists("A"));
  EXPECT_EQ(Reg_ReadInteger("B", "v", 0), 2);

  // With a missing source, the last argument decides whether an empty target section is made.
  Reg_MoveSection("Gone", "Made", false);
  EXPECT_FALSE(Reg_KeyExists("Made"));
  Reg_MoveSection("Gone", "Made", true);
  EXPECT_TRUE(Reg_KeyExists("Made"));
}

TEST_F(RegTest, SetupValuesComeFromTheMachineFileFirst) {
  const std::string key = "\\Software\\Dorvane_Software\\Zarvo_7\\Setup";
  EXPECT_EQ(Reg_ReadStringFromRoot(HKEY_LOCAL_MACHINE, key, "App Data Folder"), "");
  // The last part of the key path names the section. The first look-up found nothing, yet the file
  // written now must be seen by the next one.
  WriteAll(SystemSettings(), "[Setup]\n\"App Data Folder\"=\"/srv/zl\"\n");
  EXPECT_EQ(Reg_ReadStringFromRoot(HKEY_LOCAL_MACHINE, key, "App Data Folder"), "/srv/zl");
  EXPECT_EQ(Reg_ReadStringFromRoot(HKEY_CURRENT_USER, key, "App Data Folder"), "");
  EXPECT_TRUE(Reg_KeyExists("Setup"));  // the user's key is created by the look-up
}

TEST_F(RegTest, FirstStartRunsEveryRevisionOnce) {
  RegRevisions_Run();
  for (const char* m : {"Rev_0", "Rev_1", "Rev_2"}) EXPECT_EQ(Reg_ReadInteger("Registry Revisions", m, 0), 705) << m;
  for (const char* s : {"Drawing_Selections", "GUI", "TFormTools", "TFormBrowsePictures", "TZarvo_GlobalOptions"})
    EXPECT_TRUE(Reg_KeyExists(s)) << s;
  EXPECT_FALSE(Reg_KeyExists("Options_General"));

  // Later starts leave old-named sections alone.
  Reg_CreateKey("Interface");
  // The marks stored by the first run are what keep this run from moving Interface to GUI.
  RegRevisions_Run();
  EXPECT_TRUE(Reg_KeyExists("Interface"));
}

TEST_F(RegTest, RevisionsMoveOldSettingsToTheirNewNames) {
  Reg_WriteInteger("Options_General", "gridstepx", 16);
  Reg_WriteInteger("Options_General", "Tolerance_AutoCrop", 25);
  Reg_WriteBool("Interface", "Flag", true);
  Reg_WriteInteger("TRollup", "xpos", 40);
  Reg_WriteInteger("TFormTools", "xpos", 50);  // already under the new name: it wins
  // Each revision judges its own mark: 630 is enough for Rev_0, which is skipped and keeps it,
  // while Rev_2 runs again and stores 705.
  Reg_WriteInteger("Registry Revisions", "Rev_0", 630);
  Reg_WriteInteger("Registry Revisions", "Rev_2", 630);
  RegRevisions_Run();
  EXPECT_TRUE(Reg_KeyExists("Interface"));  // Rev_0 counted as done
  EXPECT_FALSE(Reg_KeyExists("GUI"));
  EXPECT_FALSE(Reg_KeyExists("TRollup"));
  EXPECT_EQ(Reg_ReadInteger("TFormTools", "xpos", 0), 50);
  EXPECT_EQ(Reg_ReadInteger("TZarvo_GlobalOptions", "GL_OPT__OTHER_AUTOCROPTOL", 0), 25);
  EXPECT_EQ(Reg_ReadInteger("TZarvo_GlobalOptions", "gridstepx", 0), 16);  // Rev_0 did not rename it
  EXPECT_EQ(Reg_ReadInteger("Registry Revisions", "Rev_0", 0), 630);
  EXPECT_EQ(Reg_ReadInteger("Registry Revisions", "Rev_2", 0), 705);
}

// Order matters because the renames work on Options_General, which is gone after the move. The
// value 8 goes from gridstepy to Grid_DY there, and then to TZarvo_GlobalOptions under the new
// name.
TEST_F(RegTest, RevisionZeroRenamesTheGeneralOptionsBeforeTheyMove) {
  Reg_WriteInteger("Options_General", "gridstepy", 8);
  Reg_WriteBool("Options_General", "ShowToolbar_Batch", true);
  Reg_WriteInteger("general_settings", "x", 1);
  RegRevisions_Run();
  EXPECT_EQ(Reg_ReadInteger("TZarvo_GlobalOptions", "Grid_DY", 0), 8);
  EXPECT_TRUE(Reg_ReadBool("TZarvo_GlobalOptions", "ToolBar_MenuBatch.Show", false));
  EXPECT_EQ(Reg_ReadInteger("Settings_General", "x", 0), 1);
}

}  // namespace
