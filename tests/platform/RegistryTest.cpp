/*
 * Exercises a registry-style store of keys and typed values that is kept in a text file, through
 * its calls and through the file's raw text. The fixture points the XDG variables at a fresh
 * folder, and this must happen before a test asks for a settings file name. Tests open a key,
 * write or read values relative to it, and often repeat the reading through a second TRegistry to
 * show that the state lies in the shared file and not in the object. Later tests cover concurrent
 * writers, batches, edits made behind the store's back and a process that ends inside a batch.
 */
#include <gtest/gtest.h>

#include "TestFiles.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Registry.h"

namespace fs = std::filesystem;

namespace {

// The leading backslash makes a path absolute; without it OpenKey works from the open key. The
// trailing one lets a key name be appended directly.
const std::string kBranch = "\\Software\\Dorvane_Software\\Zarvo_7\\";

// Creates the parent folders, then truncates and rewrites the file in place, so an existing file
// keeps its inode, unlike one replaced by a rename.
void WriteAll(const std::string& f, const std::string& text) {
  fs::create_directories(fs::path(f).parent_path());
  std::ofstream(f, std::ios::binary) << text;
}

// Each test gets its own empty user and system configuration folders.
class RegistryTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = std::string(std::getenv("TMPDIR")) + "/reg-XXXXXX";
    root_ = ::mkdtemp(tmpl.data());
    setenv("XDG_CONFIG_HOME", (root_ + "/user").c_str(), 1);
    // The first folder in the list is never created, so the system file is found only if the
    // search goes on to the second.
    setenv("XDG_CONFIG_DIRS", (root_ + "/none:" + root_ + "/sys").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string SystemFile() const { return root_ + "/sys/Dorvane_Software/Zarvo_7.ini"; }
  std::string root_;
};

TEST_F(RegistryTest, ValuesSurviveANewStoreOnTheSameFile) {
  // The sum is not the double nearest to 0.3, so storing it with too few digits would change its
  // bits.
  const double fl = 0.1 + 0.2;
  const uint8_t bin[3] = {0, 0x7F, 0xFF};
  {
    TRegistry r;
    ASSERT_TRUE(r.OpenKey(kBranch + "Textures", true));
    r.WriteInteger("Scale", -5);
    r.WriteBool("On", true);
    r.WriteFloat("Zoom", fl);
    r.WriteFloat("Neg", -0.0);
    // Quotes, a backslash, a line break and a two-byte UTF-8 character: text that would break a
    // line-based file if it were written without escapes.
    r.WriteString("Name", "a \"b\" c:\\d\ne \xC3\xA9");
    r.WriteString("Empty", "");
    r.WriteBinaryData("Bin", bin, 3);
  }
  EXPECT_EQ(Registry_UserSettingsFileName(), root_ + "/user/Dorvane_Software/Zarvo_7.ini");
  const std::string text = ReadFileText(Registry_UserSettingsFileName());
  EXPECT_NE(text.find("[Textures]\n"), std::string::npos);
  // Integers are stored as 32-bit two's complement: -5 is 2^32 - 5, or fffffffb.
  EXPECT_NE(text.find("\"Scale\"=dword:fffffffb\n"), std::string::npos);
  EXPECT_NE(text.find("\"On\"=dword:00000001\n"), std::string::npos);

  TRegistry r;
  ASSERT_TRUE(r.OpenKey(kBranch + "textures", false));  // names ignore case
  EXPECT_EQ(r.ReadInteger("SCALE"), -5);
  EXPECT_TRUE(r.ReadBool("On"));
  const double back = r.ReadFloat("Zoom");
  EXPECT_EQ(std::memcmp(&back, &fl, 8), 0);
  // -0.0 compares equal to 0.0, so only the sign bit shows that it survived.
  EXPECT_TRUE(std::signbit(r.ReadFloat("Neg")));
  EXPECT_EQ(r.ReadString("Name"), "a \"b\" c:\\d\ne \xC3\xA9");
  EXPECT_EQ(r.ReadString("Empty"), "");
  uint8_t got[8] = {};
  // The result is the stored size, 3, not the 8 bytes the buffer offers.
  EXPECT_EQ(r.ReadBinaryData("Bin", got, 8), 3);
  EXPECT_EQ(std::memcmp(got, bin, 3), 0);
  EXPECT_EQ(r.GetDataType("Zoom"), rdBinary);
}

TEST_F(RegistryTest, WrongTypesAndMissingValuesRaise) {
  // Hand-edited text with a byte order mark, a comment, CRLF line ends, names without quotes,
  // spaces around an equals sign and a line that is no value. The section and its values must
  // still be found.
  WriteAll(Registry_UserSettingsFileName(),
           "\xEF\xBB\xBF; edited by hand\r\n"
           "[Opts]\r\n"
           "\"Num\"=\"12\"\r\n"
           "Short=hex:00,00,80,3f\r\n"
           "\"Typo\"=dword:12zz\r\n"
           "Plain = dword:2\r\n"
           "\"Exp\"=expand:\"$HOME/x\"\r\n"
           "not a value line\r\n");
  TRegistry r;
  ASSERT_TRUE(r.OpenKey(kBranch + "Opts", false));
  EXPECT_TRUE(r.ReadBool("Plain"));  // any number but 0 reads as true
  EXPECT_EQ(r.ReadString("Exp"), "$HOME/x");
  // Three values that exist but are not integers: a text, four bytes of binary data and a
  // malformed number. Even the text "12" is not converted.
  for (const char* name : {"Num", "Short", "Typo"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(r.ValueExists(name));
    try {
      r.ReadInteger(name);
      FAIL() << "no error";
    } catch (const ERegistryException& e) {
      EXPECT_EQ(e.Message(), std::string("Invalid data type for '") + name + "'");
    }
  }
  // Short holds four bytes, while a double takes eight.
  EXPECT_THROW(r.ReadFloat("Short"), ERegistryException);
  EXPECT_THROW(r.ReadString("Plain"), ERegistryException);
  try {
    r.ReadString("Missing");
    FAIL() << "no error";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Failed to get data for 'Missing'");
  }
  // A value the store cannot read is kept as written when the file is written again.
  r.WriteInteger("Other", 1);
  EXPECT_NE(ReadFileText(Registry_UserSettingsFileName()).find("\"Typo\"=dword:12zz"), std::string::npos);
}

TEST_F(RegistryTest, KeysAreCreatedOnlyWhenAskedAndOnlyInTheBranch) {
  TRegistry r;
  EXPECT_FALSE(r.OpenKey(kBranch + "Missing", false));
  EXPECT_FALSE(r.KeyExists(kBranch + "Missing"));
  ASSERT_TRUE(r.OpenKey(kBranch + "Missing", true));
  EXPECT_EQ(r.CurrentPath(), "Software\\Dorvane_Software\\Zarvo_7\\Missing");
  EXPECT_TRUE(TRegistry().KeyExists(kBranch + "missing"));
  ASSERT_TRUE(r.OpenKey("Sub\\Deeper", true));  // relative to the open key
  // Creating Sub\Deeper also creates Sub, and a new object sees it although no value was written.
  EXPECT_TRUE(TRegistry().KeyExists(kBranch + "Missing\\Sub"));

  // Outside the branch OpenKey reports failure by its result, even when asked to create, while
  // CreateKey throws.
  EXPECT_FALSE(r.OpenKey("\\Software\\Other", true));
  EXPECT_THROW(r.CreateKey("\\Software\\Other"), ERegistryException);
  r.CloseKey();
  // Values belong to the open key, so writing after CloseKey raises.
  EXPECT_THROW(r.WriteInteger("x", 1), ERegistryException);
}

TEST_F(RegistryTest, MoveRenameAndDeleteKeys) {
  TRegistry r;
  ASSERT_TRUE(r.OpenKey(kBranch + "Old\\Child", true));
  r.WriteString("c", "child");
  // Opened without the create flag: Old already exists because creating Old\Child made it.
  ASSERT_TRUE(r.OpenKey(kBranch + "Old", false));
  r.WriteInteger("a", 1);
  r.WriteInteger("b", 2);
  ASSERT_TRUE(r.OpenKey(kBranch + "Keep", true));
  r.WriteInteger("k", 7);

  r.MoveKey(kBranch + "Old", kBranch + "Keep", true);  // target exists: nothing happens
  EXPECT_TRUE(r.KeyExists(kBranch + "Old"));

  // Moving takes the subkeys and their values along, and with true as the last argument the source
  // is gone afterwards.
  r.MoveKey(kBranch + "Old", kBranch + "New", true);
  EXPECT_FALSE(r.KeyExists(kBranch + "Old"));
  EXPECT_FALSE(r.KeyExists(kBranch + "Old\\Child"));
  ASSERT_TRUE(r.OpenKey(kBranch + "New\\Child", false));
  EXPECT_EQ(r.ReadString("c"), "child");
  ASSERT_TRUE(r.OpenKey(kBranch + "New", false));
  EXPECT_EQ(r.ReadInteger("b"), 2);
  EXPECT_TRUE(r.HasSubKeys());

  r.RenameValue("a", "b");  // the new name exists: nothing happens
  EXPECT_EQ(r.ReadInteger("a"), 1);
  r.RenameValue("a", "z");
  EXPECT_FALSE(r.ValueExists("a"));
  EXPECT_EQ(r.ReadInteger("z"), 1);
  EXPECT_TRUE(r.DeleteValue("z"));
  EXPECT_FALSE(r.DeleteValue("z"));

  r.MoveKey(kBranch + "New", kBranch + "New\\Inside", true);  // into itself: refused
  EXPECT_TRUE(r.KeyExists(kBranch + "New\\Child"));

  EXPECT_TRUE(r.DeleteKey(kBranch + "New"));
  EXPECT_FALSE(r.KeyExists(kBranch + "New\\Child"));
  TStringList names;
  // Registry_BranchPath has no leading backslash, so one is added to make the path absolute.
  ASSERT_TRUE(r.OpenKey("\\" + std::string(Registry_BranchPath), false));
  r.GetKeyNames(names);
  // Only Keep is left directly under the branch: Old was moved, and New was deleted together with
  // its subkeys.
  EXPECT_EQ(names.CommaText(), "Keep");
}

TEST_F(RegistryTest, MachineBranchIsReadOnly) {
  TRegistry r;
  r.SetRootKey(HKEY_LOCAL_MACHINE);
  // The name is empty while no system file exists. It is looked up anew on a later call, so the
  // file written below is found.
  EXPECT_EQ(Registry_SystemSettingsFileName(), "");
  EXPECT_FALSE(r.OpenKey(kBranch + "Setup", true));

  WriteAll(SystemFile(), "[Setup]\n\"App Data Folder\"=\"/opt/zl\"\n");
  EXPECT_EQ(Registry_SystemSettingsFileName(), SystemFile());
  // The create flag does no harm on a key that exists; for the absent key below, the same flag
  // gives false and creates nothing.
  ASSERT_TRUE(r.OpenKey(kBranch + "Setup", true));
  EXPECT_EQ(r.ReadString("App Data Folder"), "/opt/zl");
  EXPECT_THROW(r.WriteString("App Data Folder", "/x"), ERegistryException);
  EXPECT_FALSE(r.OpenKey(kBranch + "Other", true));
  EXPECT_FALSE(r.DeleteKey(kBranch + "Setup"));
  EXPECT_EQ(ReadFileText(SystemFile()), "[Setup]\n\"App Data Folder\"=\"/opt/zl\"\n");
}

TEST_F(RegistryTest, ConcurrentWritersKeepEachOthersValues) {
  // Each thread has its own TRegistry, but both rewrite the same file. If one thread could read
  // the file, let the other write, and then write its older copy back, values would vanish and the
  // count would fall below 2 * 20 = 40. A failed ASSERT_TRUE here leaves only the lambda, not the
  // test.
  auto writer = [](const std::string& prefix) {
    TRegistry r;
    ASSERT_TRUE(r.OpenKey(kBranch + "Shared", true));
    for (int i = 0; i < 20; ++i) r.WriteInteger(prefix + std::to_string(i), i);
  };
  std::thread a(writer, "a"), b(writer, "b");
  a.join();
  b.join();
  TRegistry r;
  ASSERT_TRUE(r.OpenKey(kBranch + "Shared", false));
  TStringList names;
  r.GetValueNames(names);
  EXPECT_EQ(names.Count(), 40);
  // No temporary file is left beside the settings file.
  int files = 0;
  for (const auto& e : fs::directory_iterator(fs::path(Registry_UserSettingsFileName()).parent_path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

// Gives 0 when the file cannot be examined, so a missing file also differs from a real inode.
ino_t InodeOf(const std::string& f) {
  struct stat st {};
  return ::stat(f.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Many writes in a batch replace the file once, whole, at the batch's end (every atomic replace
// gives the file a new inode); reads inside the batch already see them, and a value another hand
// wrote to the file meanwhile is kept.
TEST_F(RegistryTest, ABatchRewritesTheFileOnceAtItsEndKeepingOtherWriters) {
  const std::string file = Registry_UserSettingsFileName();
  {
    TRegistry r;
    ASSERT_TRUE(r.OpenKey(kBranch + "Opts", true));
    r.WriteInteger("Old", 1);
    r.WriteInteger("Gone", 2);
  }
  const std::string before = ReadFileText(file);
  const ino_t inode = InodeOf(file);
  {
    TRegistryBatch batch;
    TRegistry r;
    ASSERT_TRUE(r.OpenKey(kBranch + "Opts", true));
    for (int i = 0; i < 50; ++i) r.WriteInteger("V" + std::to_string(i), i);
    r.WriteString("Old", "now a text");
    EXPECT_TRUE(r.DeleteValue("Gone"));
    ASSERT_TRUE(r.OpenKey(kBranch + "New\\Sub", true));
    r.WriteFloat("F", 0.5);
    {
      TRegistryBatch inner;  // nested: only the outermost one writes
      r.WriteBool("B", true);
    }
    EXPECT_EQ(ReadFileText(file), before);
    EXPECT_EQ(InodeOf(file), inode);
    TRegistry other;
    ASSERT_TRUE(other.OpenKey(kBranch + "Opts", false));
    EXPECT_EQ(other.ReadInteger("V49"), 49);
    EXPECT_EQ(other.ReadString("Old"), "now a text");
    EXPECT_FALSE(other.ValueExists("Gone"));
    // Another process adds a value while the batch is open.
    WriteAll(file, before + "\n[Theirs]\n\"T\"=dword:00000007\n");
    EXPECT_TRUE(TRegistry().KeyExists(kBranch + "Theirs"));
    EXPECT_EQ(other.ReadInteger("V0"), 0);
  }
  // The edit made during the batch truncated the same file and kept its inode, so the new number
  // comes from the replacement at the batch's end.
  EXPECT_NE(InodeOf(file), inode);
  const std::string after = ReadFileText(file);
  EXPECT_EQ(after.find(".tmp"), std::string::npos);
  TRegistry r;
  ASSERT_TRUE(r.OpenKey(kBranch + "Opts", false));
  TStringList names;
  r.GetValueNames(names);
  // 50 numbered values and Old make 51. The text written from outside still contained Gone, so the
  // count also shows that the batch's deletion was applied on top of that text.
  EXPECT_EQ(names.Count(), 51) << after;
  EXPECT_EQ(r.ReadInteger("V17"), 17);
  EXPECT_EQ(r.ReadString("Old"), "now a text");
  ASSERT_TRUE(r.OpenKey(kBranch + "Theirs", false));
  EXPECT_EQ(r.ReadInteger("T"), 7);
  ASSERT_TRUE(r.OpenKey(kBranch + "New\\Sub", false));
  EXPECT_EQ(r.ReadFloat("F"), 0.5);
  EXPECT_TRUE(r.ReadBool("B"));
}

// The store keeps the parsed file between reads: a change by hand, even one that keeps the size
// and comes within the same clock tick, is read, and so is a file that became unreadable text.
TEST_F(RegistryTest, ReadsSeeTheFileAsItIsNow) {
  const std::string file = Registry_UserSettingsFileName();
  WriteAll(file, "[Opts]\n\"N\"=dword:00000001\n");
  TRegistry r;
  ASSERT_TRUE(r.OpenKey(kBranch + "Opts", false));
  EXPECT_EQ(r.ReadInteger("N"), 1);
  // Only one digit differs, so the size is the same and cannot reveal the change.
  WriteAll(file, "[Opts]\n\"N\"=dword:00000002\n");
  EXPECT_EQ(r.ReadInteger("N"), 2);
  WriteAll(file, "[Opts]\n\"N\"=dword:0000000z\n");
  // The earlier 2 must not be served once the text no longer parses.
  EXPECT_THROW(r.ReadInteger("N"), ERegistryException);
  fs::remove(file);
  // With the file gone, the key opened earlier simply has no such value; nothing is thrown.
  EXPECT_FALSE(r.ValueExists("N"));
}

// A process that dies in the middle of a batch leaves the file as it was, whole.
TEST_F(RegistryTest, AProcessEndingInsideABatchLeavesTheFileAsItWas) {
  const std::string file = Registry_UserSettingsFileName();
  {
    TRegistry r;
    ASSERT_TRUE(r.OpenKey(kBranch + "Opts", true));
    r.WriteInteger("Kept", 3);
  }
  const std::string before = ReadFileText(file);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TRegistryBatch batch;
    TRegistry r;
    // A plain if, because a failed ASSERT would return from the test body and let the child carry
    // on as a second test runner. Leaving through _exit skips the destructors, so the batch never
    // ends normally.
    if (r.OpenKey(kBranch + "Opts", true))
      for (int i = 0; i < 20; ++i) r.WriteInteger("Lost" + std::to_string(i), i);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(ReadFileText(file), before);
  int files = 0;
  for (const auto& e : fs::directory_iterator(fs::path(file).parent_path())) {
    (void)e;
    ++files;
  }
  // Just the settings file: the unfinished batch left no temporary file beside it.
  EXPECT_EQ(files, 1);
}

}  // namespace
