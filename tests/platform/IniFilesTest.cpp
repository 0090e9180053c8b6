#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "IniFiles.h"

namespace fs = std::filesystem;

namespace {

class IniFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = std::string(std::getenv("TMPDIR")) + "/ini-XXXXXX";
    root_ = std::string(::mkdtemp(tmpl.data())) + "/";
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string Text(const std::string& f) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string root_;
};

TEST_F(IniFilesTest, TypedValuesRoundTripAndHandEditsSurvive) {
  const std::string f = root_ + "zl.ini";
  std::ofstream(f) << "; my notes\r\n[RawImport_General]\r\nGamma = 2.2\r\nHex=$1F\r\nBad=12a\r\n\r\n[Other]\r\nx=1\r\n";
  TIniFile ini(f);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("rawimport_general", "gamma", 0), 2.2);
  EXPECT_EQ(ini.ReadInteger("RawImport_General", "Hex", 0), 31);
  EXPECT_EQ(ini.ReadInteger("RawImport_General", "Bad", -1), -1);
  EXPECT_EQ(ini.ReadString("RawImport_General", "Missing", "d"), "d");
  EXPECT_TRUE(ini.SectionExists("Other"));

  ini.WriteInteger("RawImport_General", "Hex", -7);
  ini.WriteBool("RawImport_General", "On", true);
  ini.WriteFloat("New", "F", 0.1);
  ini.WriteString("Current_File", "Name", "/p/a b.raw");
  TIniFile again(f);
  EXPECT_EQ(again.ReadInteger("RawImport_General", "Hex", 0), -7);
  EXPECT_TRUE(again.ReadBool("RawImport_General", "On", false));
  EXPECT_EQ(again.ReadFloat("New", "F", 0), 0.1);
  EXPECT_EQ(again.ReadString("Current_File", "Name", ""), "/p/a b.raw");
  EXPECT_EQ(again.ReadInteger("Other", "x", 0), 1);
  const std::string text = Text(f);
  EXPECT_EQ(text.rfind("; my notes\n[RawImport_General]\nGamma = 2.2\nHex=-7\nBad=12a\nOn=1\n", 0), 0u);
}

TEST_F(IniFilesTest, WriteIntoAMissingFolderFailsCleanly) {
  TIniFile ini(root_ + "missing/zl.ini");
  EXPECT_EQ(ini.ReadString("S", "k", "d"), "d");
  EXPECT_THROW(ini.WriteString("S", "k", "v"), EIniFileException);
}

}  // namespace
