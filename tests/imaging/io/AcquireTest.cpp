/*
 * Acquires pictures through TPixoIO from SANE's virtual test device and compares them with what
 * the scanimage program gets from the same device. UseSaneConfig decides which devices exist and
 * must run before a test looks for sources. Source, device options and resolution stay in the io
 * object from one scan to the next, so the order of the scans in the second test matters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "JpegPngTestUtil.h"
#include "OutsideTool.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxAcquire.h"

using namespace jptest;

namespace {

TScratch& Scratch() {
  static TScratch s("acquire");
  return s;
}

// The test program's private SANE configuration folder (SANE reads it once per process) lists the
// given backends, and SANE restarts to read it. "test" is SANE's virtual frontend-tester backend;
// its test.conf says how many devices it shows.
std::string UseSaneConfig(const std::string& Backends, int32_t Devices) {
  const char* env = std::getenv("SANE_CONFIG_DIR");
  const std::string dir = env ? env : "";
  // Each temporary stream closes at the end of its statement, so both files are complete before
  // the shutdown that makes SANE read them again. Opening them also discards the previous test's
  // content.
  std::ofstream(dir + "/dll.conf") << Backends;
  std::ofstream(dir + "/test.conf") << "number_of_devices " << Devices << "\n";
  PxAcquireModuleShutdown();
  return dir;
}

}  // namespace

TEST(Acquire, WithoutDeviceNothingIsAvailable) {
  UseSaneConfig("", 0);
  TPxBitmap b;
  auto io = TPixoIO::CreateFromBitmap(&b);
  EXPECT_TRUE(io->AcquireParams().Sources(kPxAcquireAllApis).empty());
  EXPECT_FALSE(io->SelectAcquireSource(PxAcquireApiBit(pxaTwain)));
  EXPECT_EQ(io->AcquireParams().LastError, "No scanner or camera was found");
  int finished = 0;
  io->OnFinishWork = [&](TObject*) { ++finished; };
  // A failed acquisition still reports its end: OnFinishWork runs once, Aborting stays true and
  // the bitmap remains empty.
  EXPECT_FALSE(io->Acquire(false));
  EXPECT_TRUE(io->Aborting());
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(b.IsEmpty());
  // Naming the device directly does not help either, as its backend is not listed.
  EXPECT_FALSE(io->SetAcquireSource(pxaTwain, "test:0"));
  // No TWAIN here.
  EXPECT_FALSE(io->TwainAcquireOpen());
  EXPECT_FALSE(io->AcquireOpen());
}

TEST(Acquire, TestBackendPictureEqualsScanimage) {
  const std::string dir = UseSaneConfig("test\n", 2);
  TPxBitmap b;
  auto io = TPixoIO::CreateFromBitmap(&b);
  std::vector<TPxAcquireSource> offered;
  io->AcquireParams().OnChooseSource = [&](const std::vector<TPxAcquireSource>& S) {
    offered = S;
    // The handler answers with an index into the list. Taking the last entry, index 1 of two, lets
    // the test tell the choice from a default to the first.
    return static_cast<int32_t>(S.size()) - 1;
  };
  ASSERT_TRUE(io->SelectAcquireSource(PxAcquireApiBit(pxaWIA)));
  ASSERT_GE(offered.size(), 1u);
  EXPECT_EQ(offered.front().Location, "test:0");
  EXPECT_EQ(io->SelectedAcquireSource().Location, offered.back().Location);
  EXPECT_EQ(io->SelectedAcquireSource().Api, pxaWIA);
  ASSERT_TRUE(io->SetAcquireSource(pxaTwain, "test:0"));
  io->AcquireParams().DeviceOptions = {{"mode", "Color"}, {"test-picture", "Color pattern"}};
  io->AcquireParams().XResolution = io->AcquireParams().YResolution = 75;
  int delivered = 0, closed = 0, last = -1;
  io->OnAcquireBitmap = [&](TObject*, TPxBitmap* Page, bool& Handled) {
    ++delivered;
    EXPECT_FALSE(Page->IsEmpty());
    Handled = false;  // into the component's picture
  };
  io->OnAcquireClose = [&](TObject*) { ++closed; };
  io->OnProgress = [&](TObject*, int32_t per) { last = per; };
  ASSERT_TRUE(io->Acquire(true));
  EXPECT_FALSE(io->Aborting());
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(last, 100);
  EXPECT_EQ(b.PixelFormat(), px24RGB);
  EXPECT_EQ(io->Params()->DpiX(), 75);
  EXPECT_EQ(io->Params()->DpiY(), 75);
  EXPECT_EQ(io->Params()->Width(), b.Width());
  EXPECT_EQ(io->Params()->Height(), b.Height());
  EXPECT_EQ(io->Params()->SamplesPerPixel(), 3);
  EXPECT_GT(b.Width(), 100);

  // GTEST_SKIP returns from the test, so everything below runs only where both tools are
  // installed.
  if (!ToolAvailable("scanimage") || !ToolAvailable("ppmtoppm")) GTEST_SKIP() << "scanimage or ppmtoppm missing";
  const std::string out = Scratch()("scan.pnm");
  int rc = 0;
  // The tool gets the same configuration folder, mode, pattern and resolution as the scan above,
  // so the two pictures must agree exactly, with a difference of 0.
  RunTool("SANE_CONFIG_DIR=" + dir + " scanimage -d test:0 --mode Color --test-picture 'Color pattern' "
          "--resolution 75 --format=pnm | ppmtoppm > " + out, rc);  // without scanimage's comment line
  ASSERT_EQ(rc, 0);
  TPnm ref;
  ASSERT_TRUE(ReadPnm(out, ref));
  EXPECT_EQ(MaxDiff(b, ref), 0);

  // A bilevel scan (SANE: 1 = black) in white and black, as scanimage gives it.
  io->AcquireParams().DeviceOptions = {{"mode", "Gray"}, {"depth", "1"}, {"test-picture", "Grid"}};
  io->AcquireParams().XResolution = io->AcquireParams().YResolution = 50;
  ASSERT_TRUE(io->Acquire(false));
  // pbmtopgm with a 1 by 1 window turns each bit into its own grey sample, and pnmdepth scales
  // these to 0 and 255 to match the scan.
  RunTool("SANE_CONFIG_DIR=" + dir + " scanimage -d test:0 --mode Gray --depth 1 --test-picture Grid "
          "--resolution 50 --format=pnm | pbmtopgm 1 1 | pnmdepth 255 > " + out, rc);
  ASSERT_EQ(rc, 0);
  TPnm bilevel;
  ASSERT_TRUE(ReadPnm(out, bilevel));
  EXPECT_EQ(MaxDiff(b, bilevel), 0);

  // Grey at 16 bits: native keeps the samples, otherwise 24-bit; a refused option fails cleanly.
  io->AcquireParams().DeviceOptions = {{"mode", "Gray"}, {"depth", "16"}, {"test-picture", "Grid"}};
  io->SetNativePixelFormat(true);
  ASSERT_TRUE(io->Acquire(false));
  EXPECT_EQ(b.PixelFormat(), px16g);
  EXPECT_EQ(io->Params()->BitsPerSample(), 16);
  io->SetNativePixelFormat(false);
  ASSERT_TRUE(io->Acquire(false));
  EXPECT_EQ(b.PixelFormat(), px24RGB);
  // The whole option list is replaced by one unknown name; Acquire must return false and LastError
  // must name the option.
  io->AcquireParams().DeviceOptions = {{"no-such-option", "1"}};
  EXPECT_FALSE(io->Acquire(false));
  EXPECT_TRUE(io->Aborting());
  EXPECT_NE(io->AcquireParams().LastError.find("no-such-option"), std::string::npos);
  // A handler that keeps the page leaves the picture alone.
  io->AcquireParams().DeviceOptions.clear();
  TPxBitmap before;
  before.Assign(&b);
  io->OnAcquireBitmap = [&](TObject*, TPxBitmap*, bool& Handled) { Handled = true; };
  ASSERT_TRUE(io->Acquire(false));
  EXPECT_EQ(b.Width(), before.Width());
  // Leaves SANE without a backend, so a later test does not find these devices.
  UseSaneConfig("", 0);
}
