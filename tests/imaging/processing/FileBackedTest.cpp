// Every processing operation on a picture kept in a temporary file (minimum file size 0, so the
// working copies live in files too) gives the same picture as on one kept in memory. A picture in
// a file hands out one row window at a time: an operation that keeps a row pointer across a
// further row request reads freed memory (the sanitizers stop it) or mixes rows.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <tuple>
#include <string>
#include <vector>

#include "ProcTestUtil.h"
#include "imaging/core/ProgramRandom.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxColorHelpers.h"

namespace {

// One entry of the operation table. Name becomes part of the GoogleTest case name, so it must be
// unique in the table and hold just letters, digits and underscores. An operation listed twice
// with other arguments needs a second name, as ShiftChannel and ShiftChannelFill show.
struct TOp {
  const char* Name;
  // Gets a processor that is already attached to the picture. It is run once on the picture in a
  // file and once on the one in memory, so it must do the same work both times and keep nothing
  // from the first run.
  std::function<void(TPixoProc&)> Run;
};

// The list is built on the first call and the same vector is returned afterwards, so an index
// handed out as a test parameter still finds its entry when the test body looks it up. A new entry
// needs no other change: the two suites below turn it into five cases, three without alpha and two
// with.
const std::vector<TOp>& Operations() {
  static const std::vector<TOp> ops = {
      {"Resample", [](TPixoProc& p) { p.Resample(23, 17, rfLanczos3, false); }},
      {"ResampleBicubic", [](TPixoProc& p) { p.Resample(61, 44, rfBicubic, false); }},
      {"FlipH", [](TPixoProc& p) { p.Flip(fdHorizontal); }},
      {"FlipV", [](TPixoProc& p) { p.Flip(fdVertical); }},
      {"Rotate", [](TPixoProc& p) { p.Rotate(33, true, pxrBicubic, 0x123456); }},
      {"Rotate90", [](TPixoProc& p) { p.Rotate(90, false, pxrFast, 0); }},
      {"ConvertTo16", [](TPixoProc& p) { p.ConvertTo(16, pxOrdered); }},
      {"ConvertTo2", [](TPixoProc& p) { p.ConvertTo(2, pxThreshold); }},
      {"ConvertToBWOrdered", [](TPixoProc& p) { p.ConvertToBWOrdered(); }},
      {"ConvertToBWThreshold", [](TPixoProc& p) { p.ConvertToBWThreshold(-2); }},
      {"ConvertTo24Bit", [](TPixoProc& p) { p.ConvertTo24Bit(); }},
      {"PaintPenMarker", [](TPixoProc& p) { p.PaintPenMarker(10, 10, 5, 0xFF00FF, 0, 255); }},
      {"Crop", [](TPixoProc& p) { p.Crop(3, 4, 30, 25); }},
      {"AutoCrop", [](TPixoProc& p) { p.AutoCrop(40, TColor(0), true); }},
      {"AutoCrop2", [](TPixoProc& p) { p.AutoCrop2(0.2, true); }},
      {"MakeTile", [](TPixoProc& p) { p.MakeTile(2, 3); }},
      {"RotateAndCrop", [](TPixoProc& p) { p.RotateAndCrop(12, true, pxrBilinear); }},
      {"RoundImage", [](TPixoProc& p) { p.RoundImage(12, 9); }},
      {"RadialStretch",
       [](TPixoProc& p) { p.RadialStretch(0.1, 0.2, -0.1, 0.8, 0.1, 0.2, -0.1, 0.8, 0.1, 0.2, -0.1, 0.8, 0x808080); }},
      {"Reflection", [](TPixoProc& p) { p.Reflection(20, 200, 40); }},
      {"ImageResize", [](TPixoProc& p) { p.ImageResize(50, 20, pxhCenter, pxvBottom, 255); }},
      {"Fill", [](TPixoProc& p) { p.Fill(TColor(0x336699)); }},
      {"BumpMapping", [](TPixoProc& p) { p.BumpMapping(10, 10, 20, 15, 50, TRGB{200, 100, 50}); }},
      {"Lens", [](TPixoProc& p) { p.Lens(20, 15, 25, 20, 1.7); }},
      {"Wave", [](TPixoProc& p) { p.Wave(3, 9, 2, true); }},
      {"Maximum", [](TPixoProc& p) { p.Maximum(2); }},
      {"Minimum", [](TPixoProc& p) { p.Minimum(2); }},
      {"Opening", [](TPixoProc& p) { p.Opening(1); }},
      {"Closing", [](TPixoProc& p) { p.Closing(1); }},
      {"EdgeDetect_ShenCastan", [](TPixoProc& p) { p.EdgeDetect_ShenCastan(0.9, 0.9, 7, 1, true); }},
      {"ApplyFilter",
       [](TPixoProc& p) {
         TGraphFilter f;
         // The top and bottom rows carry opposite weights, so taking a wrong source row shows in
         // the result. The weights add up to 5 and the divisor is 3, which turns a flat area of 30
         // into 30 * 5 / 3 = 50.
         f.Values = {-1, -2, -1, 0, 5, 0, 1, 2, 1};
         f.Divisor = 3;
         p.ApplyFilter(f);
       }},
      {"Convolve", [](TPixoProc& p) { p.Convolve({1, 2, 1, 2, 4, 2, 1, 2, 1, 0, 1, 0, 1, 0, 1}, 3, 5, 1.0 / 20); }},
      {"Contrast", [](TPixoProc& p) { p.Contrast(40); }},
      {"IntensityRGBAll", [](TPixoProc& p) { p.IntensityRGBAll(20, -30, 10); }},
      {"Threshold", [](TPixoProc& p) { p.Threshold({40, 50, 60}, {200, 190, 180}, {0, 0, 0}, {255, 255, 255}); }},
      {"Threshold2", [](TPixoProc& p) { p.Threshold2(60, 190, true, false, true); }},
      {"HistEqualize", [](TPixoProc& p) { p.HistEqualize({10, 10, 10}, {240, 240, 240}); }},
      {"HistAutoEqualize", [](TPixoProc& p) { p.HistAutoEqualize(); }},
      {"Negative", [](TPixoProc& p) { p.Negative(); }},
      {"HSLvar", [](TPixoProc& p) { p.HSLvar(30, -20, 10); }},
      {"HSVvar", [](TPixoProc& p) { p.HSVvar(-40, 20, -10); }},
      {"ConvertToGray", [](TPixoProc& p) { p.ConvertToGray(); }},
      {"CastColorRange", [](TPixoProc& p) { p.CastColorRange({0, 0, 0}, {128, 128, 128}, {9, 99, 199}); }},
      {"Blur", [](TPixoProc& p) { p.Blur(2.5); }},
      {"AddSoftShadow", [](TPixoProc& p) { p.AddSoftShadow(3, 4, 5, true, 0x202020, 80); }},
      {"AddInnerShadow", [](TPixoProc& p) { p.AddInnerShadow(3, 2, 3, 0x404040); }},
      {"Sharpen", [](TPixoProc& p) { p.Sharpen(20, 2); }},
      {"UnsharpMask", [](TPixoProc& p) { p.UnsharpMask(2, 1.5, 3); }},
      {"MedianFilter", [](TPixoProc& p) { p.MedianFilter(3, 5, 10, 10, 1, 0, mfMedianFilter); }},
      {"MedianSharpen", [](TPixoProc& p) { p.MedianFilter(3, 3, 0, 0, 2, 5, mfSharpen); }},
      {"WallisFilter", [](TPixoProc& p) { p.WallisFilter(5, 5, 128, 60, 2, 50, 10, false); }},
      {"AutoImageEnhance1", [](TPixoProc& p) { p.AutoImageEnhance1(16, 3, 2, 3); }},
      {"AutoImageEnhance2", [](TPixoProc& p) { p.AutoImageEnhance2(3, 1, 2.0, 3, true); }},
      {"AutoSharp", [](TPixoProc& p) { p.AutoSharp(20, 0.3); }},
      {"AutoImageEnhance3", [](TPixoProc& p) { p.AutoImageEnhance3(1.4, 30); }},
      {"WhiteBalance_coef", [](TPixoProc& p) { p.WhiteBalance_coef(1.2, 0.9, 1.1); }},
      {"WhiteBalance_GrayWorld", [](TPixoProc& p) { p.WhiteBalance_GrayWorld(); }},
      {"WhiteBalance_WhiteAt", [](TPixoProc& p) { p.WhiteBalance_WhiteAt(5, 6); }},
      {"WhiteBalance_AutoWhite", [](TPixoProc& p) { p.WhiteBalance_AutoWhite(); }},
      {"AdjustGainOffset", [](TPixoProc& p) { p.AdjustGainOffset(); }},
      {"CastColor", [](TPixoProc& p) { p.CastColor(7, 8, {1, 2, 3}, 60); }},
      {"AdjustBrightnessContrastSaturation", [](TPixoProc& p) { p.AdjustBrightnessContrastSaturation(10, 20, -30); }},
      {"AdjustSaturation", [](TPixoProc& p) { p.AdjustSaturation(40); }},
      {"AdjustTint", [](TPixoProc& p) { p.AdjustTint(30); }},
      {"AdjustTemperature", [](TPixoProc& p) { p.AdjustTemperature(3000); }},
      {"Intensity", [](TPixoProc& p) { p.Intensity(20, 220, 30, false, true, true, false); }},
      {"Contrast3", [](TPixoProc& p) { p.Contrast3(40, 100, true, false, true); }},
      {"Contrast2", [](TPixoProc& p) { p.Contrast2(0.4); }},
      {"AdjustLumSatHistogram", [](TPixoProc& p) { p.AdjustLumSatHistogram(0.3, 0.2); }},
      {"Colorize", [](TPixoProc& p) { p.Colorize(120, 60, 1.1); }},
      {"ShiftChannel", [](TPixoProc& p) { p.ShiftChannel(3, -4, 1, -1); }},
      {"ShiftChannelFill", [](TPixoProc& p) { p.ShiftChannel(-5, 6, 2, 77); }},
      {"DisposeChannels", [](TPixoProc& p) { p.DisposeChannels("BRG"); }},
      {"DeinterlaceDiscard", [](TPixoProc& p) { p.Deinterlace(pxdDiscard); }},
      {"DeinterlaceMerge", [](TPixoProc& p) { p.Deinterlace(pxdIntelliMerge); }},
      {"EdgeDetect_Sobel", [](TPixoProc& p) { p.EdgeDetect_Sobel(); }},
      {"MotionBlur", [](TPixoProc& p) { p.MotionBlur(30, 4, 2); }},
      {"MotionBlurUp", [](TPixoProc& p) { p.MotionBlur(-100, 6, 3); }},
      {"Random",
       [](TPixoProc& p) {
         // Seeding inside the operation makes both runs draw the same numbers. Without it the run
         // in memory would carry on where the run in the file stopped, and the pictures would
         // differ for no fault of the storage.
         SetRandSeed(1234);
         p.Random(0, 20);
       }},
      {"RemoveIsolatedPixels", [](TPixoProc& p) { p.RemoveIsolatedPixels(0, 3); }},
      {"RemoveNoise", [](TPixoProc& p) { p.RemoveNoise(2, false); }},
      {"RemoveRedEyes", [](TPixoProc& p) { p.RemoveRedEyes(); }},
      {"GammaCorrect", [](TPixoProc& p) { p.GammaCorrect(1.8, PxAllChannels); }},
      {"SetTransparentColors", [](TPixoProc& p) { p.SetTransparentColors({0, 0, 0}, {100, 100, 100}, 40); }},
      {"PaintMark", [](TPixoProc& p) { p.PaintMark(7, {250, 1, 2}); }},
      {"ConvertToBW_FloydSteinberg", [](TPixoProc& p) { p.ConvertToBW_FloydSteinberg(); }},
      {"ConvertToBWLocalThreshold", [](TPixoProc& p) { p.ConvertToBWLocalThreshold(5, pxtMean, 3); }},
      {"Encrypt", [](TPixoProc& p) { p.Encrypt(std::string("key")); }},
      {"WriteHiddenText", [](TPixoProc& p) { p.WriteHiddenText("hidden in the low bits"); }},
  };
  return ops;
}

// Changes the default minimum file size for one scope and puts the former value back at its end,
// also when a failed ASSERT leaves the test early. The setting is shared by the whole process, so
// a guard has to be set up before worker threads start and has to outlive them.
class TMinFileSizeGuard {
public:
  // The initializer reads the current value before the body overwrites it; the other way round the
  // guard would restore its own value.
  explicit TMinFileSizeGuard(int64_t v) : fSaved(PxGetGlobalSettings()->DefMinFileSize()) {
    PxGetGlobalSettings()->SetDefMinFileSize(v);
  }
  ~TMinFileSizeGuard() { PxGetGlobalSettings()->SetDefMinFileSize(fSaved); }

private:
  int64_t fSaved;
};

}  // namespace

// One instance per operation, pixel format and presence of an alpha channel, each its own process
// when run alone, so one sanitizer report names its operation and does not hide the others.
class FileBacked : public ::testing::TestWithParam<std::tuple<size_t, TPxPixelFormat, bool>> {};

namespace {
// A 40 x 30 picture of random pixels, in a file or in memory; with a random alpha channel when asked.
std::unique_ptr<TPxBitmap> Picture(TPxPixelFormat pf, bool withAlpha, bool inFile, uint32_t seed = 7) {
  // The seed alone decides the pixels, so a call for a file and a call for memory with equal seeds
  // start from equal pictures.
  std::unique_ptr<TPxBitmap> b = RandomPicture(40, 30, pf, seed, inFile);
  // Puts the picture's own limit out of reach of any size, besides the default that the caller's
  // guard has set.
  if (!inFile) b->SetMinFileSize(INT64_MAX);
  if (withAlpha) {
    // The alpha channel takes the next seed. With the same seed, an 8-bit grey picture and its
    // alpha would be identical, and an operation that mixed the two up could go unnoticed.
    const std::unique_ptr<TPxBitmap> a = RandomPicture(40, 30, px8g, seed + 1, inFile);
    b->AlphaChannel()->Assign(a.get());
  }
  return b;
}
}  // namespace

TEST_P(FileBacked, EveryOperationGivesThePictureItGivesInMemory) {
  const TOp& op = Operations()[std::get<0>(GetParam())];
  const TPxPixelFormat pf = std::get<1>(GetParam());
  const bool withAlpha = std::get<2>(GetParam());
  // Declared outside the two blocks so that the pictures outlive the guards and processors. Within
  // a block the processor is destroyed before the guard, so it works under the chosen setting to
  // its very end.
  std::unique_ptr<TPxBitmap> mem, file;
  {
    TMinFileSizeGuard everythingInFiles(0);
    file = Picture(pf, withAlpha, true);
    // Checked before the operation runs: if the picture were in memory after all, the test would
    // compare memory with memory and prove nothing.
    ASSERT_EQ(file->Location(), pxFile);
    TPixoProc p;
    p.AttachToPxBitmap(file.get());
    op.Run(p);
  }
  {
    TMinFileSizeGuard everythingInMemory(INT64_MAX);
    // Uses the default seed, as the picture in the file did, so both operations begin with the
    // same pixels and the same alpha.
    mem = Picture(pf, withAlpha, false);
    TPixoProc p;
    p.AttachToPxBitmap(mem.get());
    op.Run(p);
  }
  // The sizes go into the message because many operations change them: Resample, for one, makes 23
  // x 17 out of 40 x 30.
  EXPECT_TRUE(SamePixels(*file, *mem)) << file->Width() << "x" << file->Height() << " vs " << mem->Width() << "x"
                                       << mem->Height();
  TPxBitmap* fa = file->AlphaChannelOpt();
  TPxBitmap* ma = mem->AlphaChannelOpt();
  // Presence is compared before content. An alpha channel on one side alone is a failure in
  // itself, and past this line a non-null fa also means that ma can be dereferenced.
  ASSERT_EQ(fa != nullptr, ma != nullptr);
  if (fa) EXPECT_TRUE(SamePixels(*fa, *ma)) << "alpha";
  // Whole rows, the padding at their ends too: a row saved or compared whole is the same.
  EXPECT_TRUE(PxCompareBitmaps(file.get(), mem.get())) << "whole rows";
}

namespace {
std::string CaseName(const ::testing::TestParamInfo<FileBacked::ParamType>& I) {
  const TPxPixelFormat pf = std::get<1>(I.param);
  // Gives names such as Blur_24, Blur_48 and Blur_8g. The last branch takes any other format, so a
  // fourth format in a suite needs its own suffix here, or two cases would share a name and
  // GoogleTest would refuse them. Alpha is not in the name; the suite prefix tells those cases
  // apart.
  return std::string(Operations()[std::get<0>(I.param)].Name) + (pf == px24RGB ? "_24" : pf == px48RGB ? "_48" : "_8g");
}
}  // namespace

// Combine pairs every index with every format. Range leaves out its end, so the last index is
// Operations().size() - 1.
INSTANTIATE_TEST_SUITE_P(EveryOperation, FileBacked,
                         ::testing::Combine(::testing::Range<size_t>(0, Operations().size()),
                                            ::testing::Values(px24RGB, px48RGB, px8g), ::testing::Values(false)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(EveryOperationWithAlpha, FileBacked,
                         ::testing::Combine(::testing::Range<size_t>(0, Operations().size()),
                                            ::testing::Values(px24RGB, px8g), ::testing::Values(true)),
                         CaseName);

// A small turn, by each way of turning, of pictures with alpha in files gives what it gives in
// memory every time, with several pictures turned at once on threads (as the batch's worker turns
// pictures beside the editor). Each round uses fresh pictures, so no round finds the heap the
// last one left.
TEST(FileBackedRotation, SmallTurnWithAlphaMatchesMemoryEveryTime) {
  struct TWay {
    const char* Name;
    bool AntiAlias;
    TPxAntialiasMode Mode;
  };
  // The first two rows pass the same mode and differ in the AntiAlias flag alone; the last two
  // keep the flag and vary the mode.
  const TWay ways[] = {{"nearest", false, pxrFast},
                       {"shears", true, pxrFast},
                       {"bilinear", true, pxrBilinear},
                       {"bicubic", true, pxrBicubic}};
  // Four ways, 15 rounds and 4 threads come to 240 turns in files and as many in memory.
  constexpr int kThreads = 4, kRounds = 15;
  for (const TWay& way : ways) {
    for (int round = 0; round < kRounds; ++round) {
      // Both vectors get their full length up front, so each thread stores into its own element
      // and no element moves while threads run.
      std::vector<std::unique_ptr<TPxBitmap>> file(kThreads), mem(kThreads);
      // Makes and turns kThreads pictures at once, one per thread, and returns when all are done.
      // Creating the picture on the thread too lets the allocations of several pictures overlap,
      // as well as the turning.
      auto turnAll = [&](std::vector<std::unique_ptr<TPxBitmap>>& pics, bool inFile) {
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
          threads.emplace_back([&, i] {
            // The loop index is captured by value, since it moves on while the threads run. The
            // seed differs for each picture within a way: round 2, picture 3 gives 2 * 4 + 3 = 11,
            // and its alpha uses 12. Both calls of turnAll repeat these seeds, so file[i] and
            // mem[i] start out equal.
            pics[static_cast<size_t>(i)] = Picture(px24RGB, true, inFile, static_cast<uint32_t>(round * kThreads + i));
            TPixoProc p;
            p.AttachToPxBitmap(pics[static_cast<size_t>(i)].get());
            p.Rotate(7, way.AntiAlias, way.Mode, 0x204060);
          });
        // Joining here keeps the references captured by the threads valid, and lets the caller's
        // guard change the shared setting back when no thread is reading it.
        for (std::thread& t : threads) t.join();
      };
      {
        // Set on the main thread around the whole call, not by each worker: guards on several
        // threads would overwrite each other's saved value.
        TMinFileSizeGuard everythingInFiles(0);
        turnAll(file, true);
      }
      {
        TMinFileSizeGuard everythingInMemory(INT64_MAX);
        turnAll(mem, false);
      }
      for (int i = 0; i < kThreads; ++i) {
        TPxBitmap& f = *file[static_cast<size_t>(i)];
        TPxBitmap& m = *mem[static_cast<size_t>(i)];
        ASSERT_TRUE(SamePixels(f, m)) << way.Name << " round " << round << " picture " << i;
        // Must come before the lines that dereference AlphaChannel(), and also shows that the turn
        // kept the alpha in both pictures.
        ASSERT_TRUE(f.HasAlphaChannel() && m.HasAlphaChannel()) << way.Name;
        // Looks at the location after the turn, so the result itself has to be in a file, not just
        // the picture it was made from. The next check asks the same of the alpha channel.
        ASSERT_EQ(f.Location(), pxFile) << way.Name;
        ASSERT_EQ(f.AlphaChannel()->Location(), pxFile) << way.Name;
        ASSERT_TRUE(SamePixels(*f.AlphaChannel(), *m.AlphaChannel()))
            << way.Name << " alpha, round " << round << " picture " << i;
        ASSERT_TRUE(PxCompareBitmaps(&f, &m)) << way.Name << " whole rows, round " << round << " picture " << i;
      }
    }
  }
}
