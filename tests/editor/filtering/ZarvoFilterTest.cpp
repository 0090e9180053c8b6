/*
 * Checks the quick fix filter as a wrapper round a bitmap editor engine, and the start of the
 * filter presets store. The filter either borrows an engine or makes its own, holds the quick fix
 * values, and exchanges them with a TBEQuickFixRecord. Suggest and ApplyToBMP are tested as a
 * pair: the first finds values and corrects the picture, the second must repeat that correction
 * from the stored values.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "editor/core/Zarvo_XML_INIHandler.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/filtering/Zarvo_Filter.h"

TEST(ZarvoFilter, OwnOrSharedEngine) {
  Tbitmapeditor shared;
  {
    // A borrowed engine must outlive the filter and is not freed by it. With nullptr, as below,
    // the filter makes an engine and owns it.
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
  // Counts a call only when the sender is this very filter, so n also checks the argument.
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
  // Each field gets its own numbers: the k-th holds value k, min -k and max 10k. A mix-up in
  // copying therefore shows. Gamma is second, so its value is 2; Levels_HighLights is ninth, so
  // its max is 90; Levels_Shadows is eighth, so its min is -8.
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
}

TEST(ZarvoFilter, QuickFixRunsTheEnginesQuickFix) {
  // A dull, blue-cast picture: something for the quick fix to correct.
  TBitmap pic;
  pic.SetPixelFormat(pf24bit);
  pic.SetSize(40, 30);
  // Red runs from 90 to 129, green from 95 to 124 and blue from 130 to 164, so no channel comes
  // near 0 or 255.
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x)
      pic.SetPixelColor(x, y, RGB(uint8_t(90 + x), uint8_t(95 + y), uint8_t(130 + (x + y) / 2)));
  const TRect whole{0, 0, 40, 30};
  // Walks the size of the first picture, so both must have the same dimensions.
  auto same = [](const TBitmap& a, const TBitmap& b) {
    for (int32_t y = 0; y < a.Height(); ++y)
      for (int32_t x = 0; x < a.Width(); ++x)
        if (a.PixelColor(x, y) != b.PixelColor(x, y)) return false;
    return true;
  };
  TZarvo_Filter_QuickFix f(nullptr);
  // All values 0: the custom quick fix leaves the picture.
  TBitmap b;
  b.Assign(pic);
  TRect rc = whole;
  f.ApplyToBMP(b, rc, false, false);
  EXPECT_TRUE(same(b, pic));
  // Suggest writes the engine's values into the filter and corrects the picture; twice from the
  // same picture gives the same values; applying those values corrects it the same way.
  int progress = 0;
  f.OnFilter_Progress = [&](TObject*, int32_t) { ++progress; };
  TBitmap s1, s2;
  s1.Assign(pic);
  f.Suggest(s1, whole);
  EXPECT_GT(progress, 0);
  EXPECT_FALSE(same(s1, pic));
  TBEQuickFixRecord first;
  f.ParamsToRecord(first);
  s2.Assign(pic);
  // The filter still holds the values of the first run here. Equal results show that Suggest works
  // from the picture and does not build on what is already stored.
  f.Suggest(s2, whole);
  TBEQuickFixRecord second;
  f.ParamsToRecord(second);
  EXPECT_EQ(first.param_Gamma.value, second.param_Gamma.value);
  EXPECT_EQ(first.param_AutoStretch.value, second.param_AutoStretch.value);
  EXPECT_EQ(first.param_ColorCast.value, second.param_ColorCast.value);
  EXPECT_EQ(first.param_Stretch_Min, second.param_Stretch_Min);
  EXPECT_TRUE(same(s1, s2));
  b.Assign(pic);
  // Set afresh before each call, so nothing a call does to rc can reach the next one.
  rc = whole;
  f.ApplyToBMP(b, rc, false, false);
  EXPECT_TRUE(same(b, s1));
  // The automatic quick fix neither reads nor changes the filter's values.
  b.Assign(pic);
  rc = whole;
  f.ApplyToBMP_AUTO(b, rc, false, false);
  EXPECT_FALSE(same(b, pic));
  TBEQuickFixRecord after;
  f.ParamsToRecord(after);
  EXPECT_EQ(after.param_Gamma.value, first.param_Gamma.value);
}

TEST(ZarvoFilter, PresetsStoreStartsWithItsRootWhenTheFileIsMissing) {
  const std::string saved = AppDataFolder;
  // The empty last path element leaves a separator at the end, which the plain joining with
  // "Filters/zl_filters.ini" below relies on. AppDataFolder is global, hence the saved copy put
  // back at the end.
  AppDataFolder = (std::filesystem::temp_directory_path() / ("zl_fp_" + std::to_string(::getpid())) / "").string();
  EXPECT_EQ(FilterPresets_Create(), "");
  ASSERT_NE(FilterPresets, nullptr);
  EXPECT_EQ(FilterPresets->FileName(), AppDataFolder + "Filters/zl_filters.ini");
  EXPECT_NE(FilterPresets->SaveToString().find("<ZL_FILTERS_ROOT />"), std::string::npos);
  // Freeing also clears the global pointer, so code that tests it for null sees that the store is
  // gone.
  FilterPresets_Free();
  EXPECT_EQ(FilterPresets, nullptr);
  AppDataFolder = saved;
}
