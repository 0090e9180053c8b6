// The stored view and tool state of a project: "environment.dat".
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "FormMain_Environment.h"

namespace {

// Binary mode keeps each "\r\n" as it is on disk, so a comparison with the result also checks the
// line ends.
std::string ReadAll(const std::string& F) {
  std::ifstream in(F, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(EnvironmentFile, WritesSixteenLinesAndReadsThemBack) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();  // no trailing "/": one is added
  TZarvo_EnvironmentData d;
  d.MaskActive = true;
  d.ZoomFactor = 0.125f;  // 12.5 hundredths: halves go to the even neighbour
  d.ScrollX = -3;
  d.ScrollY = 40;
  d.WorkArea = {1, 2, 300, 200};
  d.MaskUndoIndex = 7;
  d.TextLayerMode = true;
  d.CurrentToolMode = tmTransformLayer;
  d.CurrentEditMode = emGlobalGradient;
  EnvironmentFile_Write(folder, d);
  const std::string file = folder + "/environment.dat";
  EXPECT_EQ(ReadAll(file),
            "Zarvo Environment Data file v.\r\n7.0.5\r\n705\r\n1\r\n0\r\n12\r\n-3\r\n40\r\n1\r\n2\r\n300\r\n200\r\n7\r\n"
            "1\r\n37\r\n21\r\n");
  TZarvo_EnvironmentData r;
  ASSERT_TRUE(EnvironmentFile_Read(file, r));
  EXPECT_TRUE(r.MaskActive);
  // The zoom loses precision in the file: 0.125 is stored as 12 and comes back as 0.12.
  EXPECT_FLOAT_EQ(r.ZoomFactor, 0.12f);
  EXPECT_EQ(r.ScrollX, -3);
  EXPECT_EQ(r.WorkArea, (TRect{1, 2, 300, 200}));
  EXPECT_EQ(r.MaskUndoIndex, 7);
  EXPECT_TRUE(r.TextLayerMode);
  EXPECT_EQ(r.CurrentToolMode, tmTransformLayer);
  EXPECT_EQ(r.CurrentEditMode, emGlobalGradient);
}

TEST(EnvironmentFile, BadLinesKeepTheDefaults) {
  QTemporaryDir dir;
  const std::string file = dir.path().toStdString() + "/environment.dat";
  TZarvo_EnvironmentData defaults;
  defaults.ZoomFactor = 0.5f;
  defaults.ScrollY = 9;
  defaults.WorkArea = {0, 0, 64, 48};
  defaults.TextLayerMode = true;
  defaults.CurrentToolMode = tmcrop;
  struct Case {
    std::string Text;
    TZarvo_EnvironmentData Expected;
  };
  TZarvo_EnvironmentData shortened = defaults;
  shortened.MaskActive = true;  // line 3 is there and is not "0"
  TZarvo_EnvironmentData junk = defaults;
  junk.MaskActive = false;
  junk.ScrollX = 5;
  const Case cases[] = {
      {"", defaults},
      {"Zarvo Environment Data file v.\r\n7.0.5\r\n705\r\nyes\r\n", shortened},
      // zoom 0, numbers with junk, a layers mode of 2, tool and edit modes out of range
      {"x\nx\nx\n0\n0\n0\n5\n9x\n1e3\n\n\n\n\n2\n38\n-1\n", junk},
  };
  for (const Case& c : cases) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // read.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.Text;
    TZarvo_EnvironmentData r = defaults;
    // Even an empty file gives true: the result doesn't tell whether any line was usable.
    ASSERT_TRUE(EnvironmentFile_Read(file, r));
    EXPECT_EQ(r.MaskActive, c.Expected.MaskActive) << c.Text;
    EXPECT_FLOAT_EQ(r.ZoomFactor, c.Expected.ZoomFactor) << c.Text;
    EXPECT_EQ(r.ScrollX, c.Expected.ScrollX) << c.Text;
    EXPECT_EQ(r.ScrollY, c.Expected.ScrollY) << c.Text;
    EXPECT_EQ(r.WorkArea, c.Expected.WorkArea) << c.Text;
    EXPECT_EQ(r.TextLayerMode, c.Expected.TextLayerMode) << c.Text;
    EXPECT_EQ(r.CurrentToolMode, c.Expected.CurrentToolMode) << c.Text;
    EXPECT_EQ(r.CurrentEditMode, c.Expected.CurrentEditMode) << c.Text;
  }
  TZarvo_EnvironmentData r = defaults;
  // A file that can't be opened gives false and leaves the caller's values alone.
  EXPECT_FALSE(EnvironmentFile_Read(file + ".missing", r));
  EXPECT_FLOAT_EQ(r.ZoomFactor, 0.5f);
}

}  // namespace
