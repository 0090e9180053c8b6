// Scripts, the library of built-in steps and the sample statistics.
#include <gtest/gtest.h>

#include <set>

#include "batch/BatchLibrary.h"
#include "batch/BatchProcessor.h"
#include "batch/BatchScript.h"

namespace {
// Rows are filled one at a time through ScanLine, w * 3 bytes each, so nothing is assumed about
// padding between rows. All three channels get v, which makes the picture a plain grey.
void Fill24(TBitmap& b, int32_t w, int32_t h, uint8_t v) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) std::fill_n(static_cast<uint8_t*>(b.ScanLine(y)), w * 3, v);
}
}  // namespace

TEST(BatchLibrary, LookupsByDisplayAndEnglishName) {
  BatchDefaultLibrary_FillTable();
  // The display name and the English name of a step may differ, as here, yet both lead to the same
  // number; letter case makes no difference to the display name lookup.
  EXPECT_EQ(BatchDefaultLibrary_GetIdByResStr("Remove Lum. Noise (Normal)"), 54);
  EXPECT_EQ(BatchDefaultLibrary_GetIdByIdName("Remove Luminance Noise (Normal)"), 54);
  EXPECT_EQ(BatchDefaultLibrary_GetIdByResStr("remove lum. noise (normal)"), 54);
  EXPECT_EQ(BatchDefaultLibrary_GetIdByResStr("Auto Contrast"), 1);
  EXPECT_EQ(BatchDefaultLibrary_GetIdByResStr("Auto Stretch"), 2);
  EXPECT_EQ(BatchDefaultLibrary_GetIdByResStr("SAVE TO FILE"), 40);
  EXPECT_EQ(BatchDefaultLibrary_GetIdByResStr("Auto De-Haze"), 62);
  EXPECT_EQ(BatchDefaultLibrary_GetIdByIdName("Auto DeHaze"), 62);
  EXPECT_EQ(BatchDefaultLibrary_GetIdByResStr("No such step"), -1);
  EXPECT_EQ(BatchDefaultLibrary_GetIdByResStr(""), 0);
  // 65 used records with unique numbers, sample only for the first two, all synchronised.
  std::set<int32_t> ids;
  int used = 0;
  for (const auto& d : BatchDefaultTable) {
    // An empty ID_Name marks an unused record. Skipping these lets the table have gaps, such as
    // entry 34, without upsetting the count or the uniqueness check.
    if (d.ID_Name.empty()) continue;
    ++used;
    // insert gives false in second when the number is already in the set, so a duplicate is
    // reported with the name of the later record.
    EXPECT_TRUE(ids.insert(d.Unique_ID).second) << d.ID_Name;
    EXPECT_TRUE(d.Opt_Sync);
    EXPECT_EQ(d.Opt_ReqSample, d.Unique_ID == 1 || d.Unique_ID == 2);
  }
  EXPECT_EQ(used, 65);
  EXPECT_TRUE(BatchDefaultTable[34].ID_Name.empty());
}

TEST(BatchLibrary, ProcessorCreatesScriptsFromTheTable) {
  TbatchProcessor p;
  p.ThreadInitialize();
  // The processor's list is longer than the 65 used records.
  EXPECT_EQ(p.DefaultScripts()->Count(), 100);
  auto s = p.DefaultScript_Create_byResStr("Auto Stretch");
  EXPECT_EQ(s->Id(), 2);
  EXPECT_EQ(s->IDName(), "Auto Stretch");
  EXPECT_TRUE(s->RequireSample());
  // An unknown name still gives a script object, not null. Its Id is -1 and running it leaves the
  // attached bitmap alone.
  auto u = p.DefaultScript_Create_byResStr("Unknown step");
  EXPECT_EQ(u->Id(), -1);
  TBitmap b;
  Fill24(b, 4, 3, 77);
  u->SetAttachedSampleBitmap(&b);
  u->ExecuteScript();
  EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(1))[5], 77);
  // "Auto Enhance" leaves the picture as it is.
  auto ae = p.DefaultScript_Create_byIDName("Auto Enhance");
  ae->SetAttachedSampleBitmap(&b);
  ae->ExecuteScript();
  EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(2))[0], 77);
  p.AppendScriptToList(p.DefaultScript_Create_byResStr("Negative"));
  p.AppendScriptToList(p.DefaultScript_Create_byResStr("Crop"));
  // Starts at 5 so that both outcomes are seen to overwrite it: the zero-based position when
  // found, -1 when not.
  int32_t ix = 5;
  EXPECT_TRUE(p.IsScriptInList_byIdName(ix, "crop"));
  EXPECT_EQ(ix, 1);
  EXPECT_FALSE(p.IsScriptInList_byIdName(ix, "Resize"));
  EXPECT_EQ(ix, -1);
}

TEST(BatchScript, SampleStatistics) {
  struct Case {
    int32_t w, h;
    uint8_t v;
  };
  // In a picture of one value the average, minimum and maximum must all equal that value. 0 and
  // 255 try both ends of the histogram, and 128 would show a rounding loss in the grey conversion.
  for (const Case c : {Case{40, 30, 255}, Case{40, 30, 0}, Case{100, 50, 128}}) {
    TBitmap b;
    Fill24(b, c.w, c.h, c.v);
    TBatchSampleData d;
    Batch_ComputeSampleData(&b, d);
    EXPECT_EQ(d.grayhistoavg, c.v);
    EXPECT_EQ(d.grayhistomin, c.v);
    EXPECT_EQ(d.grayhistomax, c.v);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(d.BGRAHistoAvg[ch], c.v);
      EXPECT_EQ(d.BGRAHistoMin[ch], c.v);
      EXPECT_EQ(d.BGRAHistoMax[ch], c.v);
    }
    // The alpha entry of a 24-bit picture keeps its value.
    EXPECT_EQ(d.BGRAHistoMax[3], 255);
  }
  TBitmap big, sample;
  Fill24(big, 4000, 3000, 9);
  // Both samples come out 400 wide with the proportions kept: 4000 x 3000 shrinks to a tenth,
  // while 100 x 50 is enlarged four times to 400 x 200.
  Batch_MakeSample(sample, big);
  EXPECT_EQ(sample.Width(), 400);
  EXPECT_EQ(sample.Height(), 300);
  Fill24(big, 100, 50, 9);
  Batch_MakeSample(sample, big);
  EXPECT_EQ(sample.Width(), 400);
  EXPECT_EQ(sample.Height(), 200);
}

TEST(BatchScript, FunctionLayersProgressAndAssign) {
  TBitmap b;
  Fill24(b, 10, 250, 10);
  TBatchScript s;
  s.SetAttachedSampleBitmap(&b);
  TBatch_Std_LUTFunction_Set luts;
  // Entry 2 is the red byte of a B, G, R pixel. The other entries stay empty, so byte 1 must still
  // be 10 after the run while byte 2 becomes 15.
  luts[2] = [](const TBatch_Std_ParamArray&, const TBatchSampleData&, uint8_t x) { return static_cast<uint8_t>(x + 5); };
  s.SetBuiltIN_LUTFuncs(luts);
  // The default empty rectangle processes nothing.
  s.ExecuteScript();
  EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(0))[2], 10);
  std::vector<int32_t> reports;
  s.SetOnProgress([&](TObject*, int32_t per) { reports.push_back(per); });
  // Covers rows 10 to 249, so row 9 is the last one left untouched and row 10 the first one
  // changed.
  s.SetEditRectangle(TRect{0, 10, 10, 250});
  s.ExecuteScript();
  EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(9))[2], 10);
  EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(10))[2], 15);
  EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(10))[1], 10);
  // Must stop the test here, since front and back on an empty vector are undefined.
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(), 0);
  // Progress ends with a report of 0, not 100.
  EXPECT_EQ(reports.back(), 0);
  for (int32_t r : reports) EXPECT_LE(r, 100);
  // Only an empty procedure entry: nothing changes.
  TBatchScript e;
  e.AddCustomProcedure(nullptr);
  e.SetAttachedSampleBitmap(&b);
  e.ExecuteScript();
  EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(10))[2], 15);

  TBatchScriptLibrary five, three;
  for (int i = 0; i < 5; ++i) five.AddProc(i, "s" + std::to_string(i), "", nullptr);
  for (int i = 0; i < 3; ++i) three.AddProc(10 + i, "t" + std::to_string(i), "", nullptr);
  // Assign replaces the list instead of adding to it: five ends with 3 scripts, not 8, and its
  // last is "t2".
  five.Assign(three);
  ASSERT_EQ(five.Count(), 3);
  EXPECT_EQ(five.Script(2)->IDName(), "t2");
}
