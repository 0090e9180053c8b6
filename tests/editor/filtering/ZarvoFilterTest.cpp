#include <gtest/gtest.h>

#include <filesystem>

#include "batch/Zarvo_XML_INIHandler.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/filtering/Zarvo_Filter.h"

TEST(ZarvoFilter, OwnOrSharedEngine) {
  Tbitmapeditor shared;
  {
    TZarvo_Filter_QuickFix f(&shared);
    EXPECT_EQ(f.BE(), &shared);
    EXPECT_FALSE(f.BEOwnInstance());
  }
  {
    TZarvo_Filter_QuickFix f(nullptr);
    EXPECT_NE(f.BE(), nullptr);
    EXPECT_TRUE(f.BEOwnInstance());
  }
  // The shared engine is still usable after its filter went (sanitizers catch a double free).
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(4, 4);
  shared._Negative(&b, TRect{0, 0, 3, 3});
  TZarvo_Filter_QuickFix f(&shared);
  f.ParametersChanged();  // no handler: nothing
  int n = 0;
  f.OnFilter_ParametersChanged = [&](TObject* S) { n += S == &f; };
  f.ParametersChanged();
  EXPECT_EQ(n, 1);
  EXPECT_EQ(f.Signature().UniqueID, "{B648A5DB-7F0F-436B-B57B-5B88E50A1E69}");
  EXPECT_EQ(f.Signature().Name, "Quick Fix");
  EXPECT_EQ(f.Signature().Version, 1.0);
}

TEST(ZarvoFilter, QuickFixDefaultsAndRecordFieldByField) {
  TZarvo_Filter_QuickFix f(nullptr);
  EXPECT_EQ(f.param_Stretch_Max[4], 255);
  EXPECT_EQ(f.param_AutoStretch.max, 255);
  EXPECT_EQ(f.param_Gamma.min, -100);
  EXPECT_EQ(f.param_Levels_HighLights.max, 100);
  TBEQuickFixRecord r;
  int32_t k = 1;
  for (auto* p : {&r.param_AutoStretch, &r.param_Gamma, &r.param_Contrast, &r.param_Saturation, &r.param_ColorCast, &r.param_FillLight, &r.param_BackLight,
                  &r.param_Levels_Shadows, &r.param_Levels_HighLights}) {
    *p = TBEQuickFixRecord_Integer{k, -k, 10 * k};
    ++k;
  }
  for (size_t i = 0; i < 5; ++i) {
    r.param_Stretch_Min[i] = uint8_t(i + 1);
    r.param_Stretch_Max[i] = uint8_t(200 + i);
  }
  f.ParamsFromRecord(r);
  EXPECT_EQ(f.param_Gamma.value, 2);
  EXPECT_EQ(f.param_Levels_HighLights.max, 90);
  EXPECT_EQ(f.param_Stretch_Min[3], 4);
  TBEQuickFixRecord back;
  f.ParamsToRecord(back);
  EXPECT_EQ(back.param_BackLight.value, 7);
  EXPECT_EQ(back.param_Levels_Shadows.min, -8);
  EXPECT_EQ(back.param_Stretch_Max, r.param_Stretch_Max);
  EXPECT_EQ(back.param_Saturation.max, 40);
  // The engine's quick-fix operations have not landed: the apply operations say so.
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(2, 2);
  TRect rc{0, 0, 2, 2};
  EXPECT_THROW(f.ApplyToBMP(b, rc, false, false), EFilterEngineMissing);
  EXPECT_THROW(f.Suggest(b, rc), EFilterEngineMissing);
}

TEST(ZarvoFilter, PresetsStoreStartsWithItsRootWhenTheFileIsMissing) {
  const std::string saved = AppDataFolder;
  AppDataFolder = (std::filesystem::temp_directory_path() / ("zl_fp_" + std::to_string(::getpid())) / "").string();
  EXPECT_EQ(FilterPresets_Create(), "");
  ASSERT_NE(FilterPresets, nullptr);
  EXPECT_EQ(FilterPresets->FileName(), AppDataFolder + "Filters/zl_filters.ini");
  EXPECT_NE(FilterPresets->SaveToString().find("<ZL_FILTERS_ROOT />"), std::string::npos);
  FilterPresets_Free();
  EXPECT_EQ(FilterPresets, nullptr);
  AppDataFolder = saved;
}
