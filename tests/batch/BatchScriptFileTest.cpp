// Batch script files: writing, reading back, version 1 files, markers and headers.
#include <gtest/gtest.h>

#include <filesystem>

#include "../support/TestFiles.h"
#include "batch/BatchScriptFile.h"

namespace fs = std::filesystem;

TEST(BatchScriptFile, SaveAndReadBack) {
  const fs::path f = fs::temp_directory_path() / "zl-batch-script.zlb";
  const std::vector<std::string> steps{"Negative", "Remove Lum. Noise (Normal)", "SAVE TO FILE"};
  Batch_SaveScriptFileTo(f.string(), steps);
  const std::string bytes = ReadFileText(f);
  EXPECT_EQ(Batch_SplitScriptText(bytes).size(), 11u);
  EXPECT_EQ(bytes.rfind("Zarvo Lumigrafter Batch Script File\r\n2\r\n[START_SCRIPTS]\r\nNegative\r\n", 0), 0u);
  EXPECT_NE(bytes.find((fs::temp_directory_path() / "zl-batch-script").string() + "\r\n"), std::string::npos);
  EXPECT_EQ(Batch_LoadScriptFileFrom(f.string()), steps);
  // A script of no steps reads as one; a file cut before its list ends is refused by name.
  Batch_SaveScriptFileTo(f.string(), {});
  EXPECT_EQ(Batch_LoadScriptFileFrom(f.string()), std::vector<std::string>{});
  Batch_SaveScriptFileTo(f.string(), steps);
  fs::resize_file(f, bytes.find("[END_SCRIPTS]"));
  try {
    Batch_LoadScriptFileFrom(f.string());
    ADD_FAILURE() << "a cut script was read";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(f.string()), std::string::npos) << e.what();
  }
  fs::remove(f);
  EXPECT_THROW(Batch_LoadScriptFileFrom(f.string()), std::exception);
}

TEST(BatchScriptFile, ReadingRules) {
  using L = std::vector<std::string>;
  struct Case {
    L lines;
    L want;
  };
  const Case cases[] = {
      // Version 1 by position: six lines hold no step, seven one.
      {{"Zarvo Lumigrafter Batch Script File", "1", "x", "[START_REG_FILE]", "p", "k"}, {}},
      {{"Zarvo Lumigrafter Batch Script File", "1", "Negative", "x", "[START_REG_FILE]", "p", "k"}, {"Negative"}},
      // Markers in lower case are read; empty lines are names as they stand.
      {{"Zarvo Lumigrafter Batch Script File", "2", "[start_scripts]", "Crop", "", "[end_scripts]"}, {"Crop", ""}},
      // A header differing in case is refused, so is a single line.
      {{"zarvo lumigrafter batch script file", "2", "[START_SCRIPTS]", "Crop", "[END_SCRIPTS]"}, {}},
      {{"Zarvo Lumigrafter Batch Script File"}, {}},
      // Missing end marker.
      {{"Zarvo Lumigrafter Batch Script File", "2", "[START_SCRIPTS]", "Crop"}, {}},
      // Two start markers: names after the last one before the end marker.
      {{"Zarvo Lumigrafter Batch Script File", "2", "[START_SCRIPTS]", "A", "[START_SCRIPTS]", "B", "[END_SCRIPTS]"},
       {"B"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Batch_ReadScriptLines(c.lines), c.want) << c.lines[0];
  EXPECT_EQ(Batch_SplitScriptText("a\r\nb\nc\rd"), (L{"a", "b", "c", "d"}));
  EXPECT_EQ(Batch_SplitScriptText("\xE9"), (L{"\xC3\xA9"}));
}
