/*
 * Checks how the options object travels to and from the settings store. Constructing it loads the
 * stored values over its defaults, RegSave writes them and RegLoad reads them again, dropping
 * unsaved changes. The tests prepare the store through the registry-style calls or by writing the
 * settings file directly, then compare fields, stored values and logged warnings. Each test starts
 * from empty settings because the fixture gives it new folders.
 */
#include "EditorTestEnv.h"
#include "UReg.h"
#include "Zarvo_Editor_GlobalOptions.h"

namespace {

using GlobalOptionsTest = EditorTestEnv;

TEST_F(GlobalOptionsTest, EmptySectionGivesDefaultsAndSaveWritesEveryOption) {
  Reg_CreateKey(GlobalOptions_Section);
  {
    TZarvo_GlobalOptions o;
    EXPECT_EQ(o.OptAskCheckVersion, 705);
    EXPECT_EQ(o.Opt_IO_SaveDlgStyle, sd_ZarvoStyle);
    EXPECT_EQ(o.Opt_IO_SaveSuffix, "_edited");
    EXPECT_EQ(o.Opt_IO_Save_DefaultRawConversion, 7);
    EXPECT_EQ(o.Opt_NamingConventions_Default_LayerFromCopy, "Layer From Copy");
    EXPECT_EQ(o.Opt_Other_AutoCropTolerance, 10);
    EXPECT_TRUE(o.Opt_Appearence_SkinEnabled);
    EXPECT_EQ(o.Opt_Appearence_SkinCurrent, 1);
    o.RegSave();
  }
  TRegistry r;
  ASSERT_TRUE(r.OpenKey(std::string(Reg_BranchKey) + GlobalOptions_Section, false));
  TStringList names;
  r.GetValueNames(names);
  EXPECT_EQ(names.Count(), 20);
  // Positions count from 0, so this name is the twelfth of the 20 and the order of the names is
  // fixed too.
  EXPECT_EQ(names.IndexOf("GL_OPT__OTHER_AUTOCROPTOL"), 11);
  EXPECT_EQ(r.GetDataType("GL_OPT_SAVE_SUFFIX"), rdString);
  EXPECT_EQ(r.ReadInteger("GL_OPT_SAVE_DLGSTYLE"), 1);
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(GlobalOptionsTest, LoadRestoresTheSavedOptions) {
  Reg_CreateKey(GlobalOptions_Section);
  // Stored before the object is constructed, so the constructor reads it: 300 - 256 = 44.
  Reg_WriteInteger(GlobalOptions_Section, "GL_OPT_OTHER_MOUSEWHEEL_ZOOMTYPE", 300);
  TZarvo_GlobalOptions o;
  EXPECT_EQ(o.Opt_Other_MouseWheel_ZoomType, 44);  // cut to a signed byte
  o.Opt_IO_SaveSuffix = "_v2";
  o.RegSave();
  o.Opt_IO_SaveSuffix = "_unsaved";
  // Never saved, so RegLoad brings back the true that RegSave wrote.
  o.Opt_Other_BigPreviews = false;
  o.RegLoad();  // "Cancel" of the options dialog
  EXPECT_EQ(o.Opt_IO_SaveSuffix, "_v2");
  EXPECT_TRUE(o.Opt_Other_BigPreviews);
}

TEST_F(GlobalOptionsTest, HandEditedMistakesKeepTheDefaultsAndTheRestLoads) {
  // Three entries are wrong: a string where a number belongs, a style number that is not accepted,
  // and a number where a string belongs. Each keeps its default and logs one warning. The last is
  // valid: hexadecimal 14 is 20, which differs from the default 10 and so proves that loading went
  // on.
  WriteAll(UserSettings(),
           "[TZarvo_GlobalOptions]\n"
           "\"GL_OPT_ASKNEWVERSION\"=\"706\"\n"
           "\"GL_OPT_SAVE_DLGSTYLE\"=dword:00000009\n"
           "\"GL_OPT_SAVE_SUFFIX\"=dword:00000001\n"
           "\"GL_OPT__OTHER_AUTOCROPTOL\"=dword:00000014\n");
  TZarvo_GlobalOptions o;
  EXPECT_EQ(o.OptAskCheckVersion, 705);
  EXPECT_EQ(o.Opt_IO_SaveDlgStyle, sd_ZarvoStyle);
  EXPECT_EQ(o.Opt_IO_SaveSuffix, "_edited");
  EXPECT_EQ(o.Opt_Other_AutoCropTolerance, 20);
  EXPECT_EQ(Warnings().size(), 3u);
}

TEST_F(GlobalOptionsTest, TheGlobalInstanceSavesWhenFinalised) {
  Reg_CreateKey(GlobalOptions_Section);
  GlobalOptions_Initialization();
  ASSERT_NE(GlobalOptions, nullptr);
  GlobalOptions->Opt_Appearence_DisplayColor = 3;
  GlobalOptions_Finalization();
  EXPECT_EQ(GlobalOptions, nullptr);
  // The fallback 0 differs from 3, so a missing value would fail here.
  EXPECT_EQ(Reg_ReadInteger(GlobalOptions_Section, "GL_OPT_APPEARENCE_DISPLAYCOLOR", 0), 3);
}

}  // namespace
