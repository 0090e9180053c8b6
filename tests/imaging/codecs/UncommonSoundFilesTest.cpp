// Sound files of uncommon but legal layouts (uncommon_sound_files.py: GIFs of LZW minimum code
// size 1 with extension blocks in unusual places, 32-bit icons whose AND mask is cut short or
// missing, a grey Targa carrying a colour map) open as File > Open opens a file, without a word of
// damage, showing the picture Pillow shows. A part of a file its reader does not need is no reason
// to refuse the file.
#include <gtest/gtest.h>

#include <fstream>

#include "CodecTestSupport.h"
#include "OpenAsUser.h"
#include "OutsideTool.h"
#include "PilOracle.h"
#include "TestData.h"

namespace fs = std::filesystem;

TEST(UncommonSoundFiles, OpenWithoutAWordAsPillowShowsThem) {
  if (!PilAvailable() || !ToolAvailable("convert")) GTEST_SKIP() << "needs Pillow and ImageMagick";
  const fs::path dir = TestFolder("uncommon-sound");
  int rc = 0;
  const std::string made = RunTool(
      "/usr/bin/python3 '" + (TestsDir() / "imaging/codecs/uncommon_sound_files.py").string() + "' '" + dir.string() + "'",
      rc);
  ASSERT_EQ(rc, 0) << made;
  std::vector<fs::path> files;
  std::ifstream list(dir / "files");
  for (std::string name; std::getline(list, name);)
    if (!name.empty()) files.push_back(dir / name);
  ASSERT_EQ(files.size(), 5u);
  const fs::path pil = dir / "pil";
  fs::create_directories(pil);
  PilDump(files, pil);
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.filename().string());
    const TOpened o = OpenAsUser(f);
    EXPECT_TRUE(o.Read) << o.Why;
    EXPECT_EQ(o.Why, "");
    EXPECT_EQ(PxCodecLastNote().Damage, "");
    EXPECT_FALSE(PxCodecLastNote().Truncated);
    // Icons are dumped per size.
    const std::string name = f.filename().string() + (f.extension() == ".ico" ? ".16x16" : "");
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> ref = PilPixels(pil, name, w, h);
    ASSERT_FALSE(ref.empty()) << "Pillow gave no picture";
    EXPECT_EQ(PilDifference(o.Pixels, ref, false), 0);
  }
}
