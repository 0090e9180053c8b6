/*
 * Exercises the INI file class on real files: values go out through one object and come back
 * through that one or a fresh one, and the raw text is compared as well. Each test gets its own
 * temporary folder, so the same file name can be used again. The batch tests compare the file
 * while a TIniFileBatch is alive and after it has ended, which is why their final checks stand
 * outside its scope. Replacements are counted from inotify events, and a process dying in a batch
 * is staged with fork.
 */
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "IniFiles.h"

namespace fs = std::filesystem;

namespace {

class IniFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    // TMPDIR has to be set, because a std::string cannot be built from a null pointer. mkdtemp
    // overwrites the X characters in place, so the template must be a writable string.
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
  // The unnamed stream closes at the end of the statement, so the whole text is on disk before the
  // TIniFile is built.
  std::ofstream(f) << "; my notes\r\n[RawImport_General]\r\nGamma = 2.2\r\nHex=$1F\r\nBad=12a\r\n\r\n[Other]\r\nx=1\r\n";
  TIniFile ini(f);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("rawimport_general", "gamma", 0), 2.2);
  // The dollar sign marks hexadecimal: $1F is 1 * 16 + 15 = 31.
  EXPECT_EQ(ini.ReadInteger("RawImport_General", "Hex", 0), 31);
  // "12a" gives the default, not the 12 it begins with.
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
  // Compared exactly, so 0.1 must be written with enough digits to give back the same double.
  EXPECT_EQ(again.ReadFloat("New", "F", 0), 0.1);
  EXPECT_EQ(again.ReadString("Current_File", "Name", ""), "/p/a b.raw");
  EXPECT_EQ(again.ReadInteger("Other", "x", 0), 1);
  const std::string text = Text(f);
  // rfind from position 0 can match only at the start, so 0 means "begins with". The prefix shows
  // that CRLF became LF, that the note and the spacing around Gamma's equals sign stayed, that Hex
  // changed in its place and that On went straight after the section's last value.
  EXPECT_EQ(text.rfind("; my notes\n[RawImport_General]\nGamma = 2.2\nHex=-7\nBad=12a\nOn=1\n", 0), 0u);
}

TEST_F(IniFilesTest, WriteIntoAMissingFolderFailsCleanly) {
  TIniFile ini(root_ + "missing/zl.ini");
  EXPECT_EQ(ini.ReadString("S", "k", "d"), "d");
  EXPECT_THROW(ini.WriteString("S", "k", "v"), EIniFileException);
  // Inside a batch the failure comes at its end.
  TIniFileBatch batch;
  ini.WriteString("S", "k", "v");
  EXPECT_FALSE(batch.End());
  EXPECT_FALSE(fs::exists(root_ + "missing"));
}

// Counts the files put in place under one name in a folder (a temporary file renamed over it, or
// one written there), as inotify reports them.
class TReplacements {
public:
  TReplacements(const std::string& Folder, std::string Name) : fName(std::move(Name)) {
    // Non-blocking, so that the read in Count fails on an empty queue instead of hanging the test.
    fFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fFd >= 0) ::inotify_add_watch(fFd, Folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~TReplacements() {
    if (fFd >= 0) ::close(fFd);
  }
  bool Ok() const { return fFd >= 0; }
  // Drains the events queued since the last call and adds them to fCount, so the result is a total
  // since construction.
  int Count() {
    alignas(inotify_event) char buf[8192];
    for (ssize_t n; (n = ::read(fFd, buf, sizeof buf)) > 0;)
      for (char* p = buf; p < buf + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if (e->len > 0 && fName == e->name) ++fCount;
        // Records differ in size: len bytes of padded name follow the fixed header, and the step
        // must cover both.
        p += sizeof(inotify_event) + e->len;
      }
    return fCount;
  }

private:
  int fFd = -1;
  int fCount = 0;
  std::string fName;
};

TEST_F(IniFilesTest, ABatchReplacesTheFileOnceAndItsWritesReadBackMeanwhile) {
  const std::string f = root_ + "zl.ini";
  std::ofstream(f) << "; my notes\n[Keep]\nOld=1\n";
  // The watch starts after the file was created, otherwise closing that first stream would count
  // as a replacement.
  TReplacements replaced(root_, "zl.ini");
  ASSERT_TRUE(replaced.Ok());
  TIniFile ini(f);
  ini.WriteInteger("Keep", "Before", 5);  // outside a batch: written at once
  EXPECT_EQ(replaced.Count(), 1);
  const std::string before = Text(f);
  {
    TIniFileBatch batch;
    for (int i = 0; i < 40; ++i) ini.WriteInteger("Many", "V" + std::to_string(i), i);
    ini.WriteString("Keep", "Old", "changed");
    ini.ReplaceSection("Whole", {{"a", "1"}, {"b", "2"}});
    {
      TIniFileBatch inner;  // nested: only the outermost one writes
      ini.WriteFloat("Many", "F", 0.25);
    }
    EXPECT_EQ(replaced.Count(), 1);
    EXPECT_EQ(Text(f), before);
    // Reads see what was written, through this object and another one on the file.
    const TIniFile other(f);
    EXPECT_EQ(other.ReadInteger("Many", "V39", -1), 39);
    EXPECT_EQ(ini.ReadString("Keep", "Old", ""), "changed");
    EXPECT_EQ(other.ReadSectionValues("Whole"), (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_DOUBLE_EQ(other.ReadFloat("Many", "F", 0), 0.25);
    // Someone edits the file meanwhile: the edit stays, the batch's writes go on top.
    std::ofstream(f, std::ios::app) << "[Theirs]\nT=7\n";
    EXPECT_EQ(other.ReadInteger("Theirs", "T", 0), 7);
    EXPECT_EQ(other.ReadInteger("Many", "V0", -1), 0);
    EXPECT_EQ(replaced.Count(), 2);  // the edit's own write
  }
  // One for Before, one for the hand edit and one for the whole batch make 3.
  EXPECT_EQ(replaced.Count(), 3) << "the file was not replaced exactly once for the batch";
  const TIniFile after(f);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(after.ReadInteger("Many", "V" + std::to_string(i), -1), i);
  EXPECT_EQ(after.ReadInteger("Keep", "Before", 0), 5);
  EXPECT_EQ(after.ReadString("Keep", "Old", ""), "changed");
  EXPECT_EQ(after.ReadInteger("Theirs", "T", 0), 7);
  EXPECT_EQ(Text(f).rfind("; my notes\n[Keep]\nOld=changed\nBefore=5\n", 0), 0u) << Text(f);
}

TEST_F(IniFilesTest, AProcessEndingInsideABatchKeepsWhatWasWrittenBeforeIt) {
  const std::string f = root_ + "zl.ini";
  TIniFile ini(f);
  ini.WriteInteger("Keep", "A", 1);
  ini.WriteString("Keep", "B", "two");
  const std::string before = Text(f);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TIniFileBatch batch;
    TIniFile mine(f);
    mine.WriteInteger("Keep", "A", 100);
    for (int i = 0; i < 20; ++i) mine.WriteInteger("Lost", "V" + std::to_string(i), i);
    // abort runs no destructors, so the batch never reaches its end, and the child cannot go on
    // into the parent's checks.
    std::abort();
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(Text(f), before);
  const TIniFile again(f);
  EXPECT_EQ(again.ReadInteger("Keep", "A", 0), 1);
  EXPECT_EQ(again.ReadString("Keep", "B", ""), "two");
  int files = 0;
  for (const auto& e : fs::directory_iterator(root_)) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1) << "a temporary file was left beside the settings";
}

}  // namespace
