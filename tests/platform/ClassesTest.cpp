#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <algorithm>
#include <filesystem>
#include <numeric>

#include "platform/Classes.h"
#include "platform/StreamedSave.h"

namespace {

std::string TempFile(const char* name) { return (QDir::tempPath() + "/" + name).toStdString(); }

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 131) ^ (i >> 8));
  return v;
}

}  // namespace

TEST(Streams, MemoryStreamRoundTripAndShortReads) {
  TMemoryStream m;
  const auto data = Pattern(3 * 1024 * 1024 + 17);
  m.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(m.Size(), static_cast<int64_t>(data.size()));
  m.SetPosition(0);
  std::vector<uint8_t> back(data.size());
  m.ReadBuffer(back.data(), static_cast<int64_t>(back.size()));
  EXPECT_EQ(back, data);
  // Past the end: Read is short, ReadBuffer raises.
  uint8_t b[4];
  EXPECT_EQ(m.Read(b, 4), 0);
  m.Seek(-2, soEnd);
  EXPECT_EQ(m.Read(b, 4), 2);
  m.Seek(-2, soEnd);
  EXPECT_THROW(m.ReadBuffer(b, 4), EReadError);
}

TEST(Streams, FileStreamRoundTripAndErrors) {
  const std::string name = TempFile("classes-file.bin");
  const auto data = Pattern(2 * 1024 * 1024 + 5);
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  }
  {
    TFileStream f(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(f.Size(), static_cast<int64_t>(data.size()));
    std::vector<uint8_t> back(data.size());
    f.ReadBuffer(back.data(), static_cast<int64_t>(back.size()));
    EXPECT_EQ(back, data);
    uint8_t x;
    EXPECT_THROW(f.ReadBuffer(&x, 1), EReadError);
  }
  EXPECT_THROW(TFileStream("/nonexistent-folder/x.bin", fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream("/nonexistent-folder/x.bin", fmCreate), EFCreateError);
  std::filesystem::remove(name);
}

TEST(Streams, AtomicSaveKeepsOldFileOnFailure) {
  const std::string name = TempFile("atomic.txt");
  SaveFileAtomically(name, "old", 3);
  EXPECT_THROW(SaveFileAtomically("/nonexistent-folder/atomic.txt", "new", 3), EFCreateError);
  TMemoryStream m;
  m.LoadFromFile(name);
  EXPECT_EQ(std::string(static_cast<char*>(m.Memory()), static_cast<size_t>(m.Size())), "old");
  // No temporary files left behind in the folder.
  int leftovers = 0;
  for (auto& e : std::filesystem::directory_iterator(QDir::tempPath().toStdString()))
    if (e.path().filename().string().rfind(".~atomic.txt", 0) == 0) ++leftovers;
  EXPECT_EQ(leftovers, 0);
}

// A save replaces the file through a temporary one: the saved file keeps the permissions the
// user gave the old one (a private picture stays private), whichever way it was written.
TEST(Streams, AtomicSavesKeepTheReplacedFilesPermissions) {
  namespace fs = std::filesystem;
  const std::string name = TempFile("atomic-mode.txt");
  fs::remove(name);
  SaveFileAtomically(name, "one", 3);
  const auto fresh = fs::status(name).permissions();
  for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                               fs::perms::owner_all | fs::perms::group_read}) {
    fs::permissions(name, mode);
    SaveFileAtomically(name, "two", 3);
    EXPECT_EQ(fs::status(name).permissions(), mode) << "whole-buffer save";
    SaveStreamAtomically(name, [](TStream& s) {
      s.WriteBuffer("three", 5);
      return true;
    });
    EXPECT_EQ(fs::status(name).permissions(), mode) << "streamed save";
  }
  fs::remove(name);
  SaveFileAtomically(name, "new", 3);
  EXPECT_EQ(fs::status(name).permissions(), fresh);
  fs::remove(name);
}

// Small writes, a write larger than the buffer, a position query, a seek back to patch a header
// and a read in the middle: the file holds what the plain file stream would have written.
TEST(Streams, BufferedFileStreamWritesWhatThePlainStreamWould) {
  const std::string name = TempFile("classes-buffered.bin");
  const auto big = Pattern(100000);
  std::vector<uint8_t> want;
  {
    TBufferedFileStream f(name, fmCreate, 4096);
    const uint8_t header[8] = {};
    f.WriteBuffer(header, 8);
    want.insert(want.end(), header, header + 8);
    for (int i = 0; i < 3000; ++i) {
      const uint8_t b[3] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 7};
      f.WriteBuffer(b, 3);
      want.insert(want.end(), b, b + 3);
    }
    EXPECT_EQ(f.Position(), static_cast<int64_t>(want.size()));
    f.WriteBuffer(big.data(), static_cast<int64_t>(big.size()));
    want.insert(want.end(), big.begin(), big.end());
    EXPECT_EQ(f.Size(), static_cast<int64_t>(want.size()));
    f.SetPosition(2);
    const uint8_t patch[4] = {1, 2, 3, 4};
    f.WriteBuffer(patch, 4);
    std::copy(patch, patch + 4, want.begin() + 2);
    uint8_t back[5];
    f.ReadBuffer(back, 5);  // bytes 6..10, the header's end and the first small write
    EXPECT_TRUE(std::equal(back, back + 5, want.begin() + 6));
    f.Seek(0, soEnd);
    f.WriteBuffer("end", 3);
    want.insert(want.end(), {'e', 'n', 'd'});
  }
  TMemoryStream m;
  m.LoadFromFile(name);
  const auto* p = static_cast<const uint8_t*>(m.Memory());
  EXPECT_EQ(std::vector<uint8_t>(p, p + m.Size()), want);
  std::filesystem::remove(name);
}

// A streamed save puts its file in place only when the writer finishes and says so.
TEST(Streams, StreamedAtomicSaveKeepsOldFileWhenAbortedOrFailing) {
  const std::string name = TempFile("atomic-stream.txt");
  auto content = [&] {
    TMemoryStream m;
    m.LoadFromFile(name);
    return std::string(static_cast<char*>(m.Memory()), static_cast<size_t>(m.Size()));
  };
  SaveFileAtomically(name, "old", 3);
  SaveStreamAtomically(name, [](TStream& s) {
    s.WriteBuffer("half", 4);
    return false;  // aborted
  });
  EXPECT_EQ(content(), "old");
  EXPECT_THROW(SaveStreamAtomically(name,
                                    [](TStream& s) -> bool {
                                      s.WriteBuffer("half", 4);
                                      throw EWriteError("disk full");
                                    }),
               EWriteError);
  EXPECT_EQ(content(), "old");
  const auto data = Pattern(3 * 1024 * 1024 + 3);  // more than the buffer
  SaveStreamAtomically(name, [&](TStream& s) {
    s.WriteBuffer("new", 3);
    s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    return true;
  });
  EXPECT_EQ(content(), "new" + std::string(data.begin(), data.end()));
  int leftovers = 0;
  for (auto& e : std::filesystem::directory_iterator(QDir::tempPath().toStdString()))
    if (e.path().filename().string().rfind(".~atomic-stream.txt", 0) == 0) ++leftovers;
  EXPECT_EQ(leftovers, 0);
  std::filesystem::remove(name);
}

// A save over a file that a reader holds open, over a named pipe, and of tens of MiB with a header
// patched at the end (the disk writes of a synced save start while it is written): the reader keeps
// the old content, the pipe is replaced without waiting for a writer, the large file is exact.
TEST(Streams, StreamedSaveOverHeldFilesPipesAndLargeOnes) {
  namespace fs = std::filesystem;
  const std::string name = TempFile("atomic-held.bin");
  auto content = [](const std::string& f) {
    TMemoryStream m;
    m.LoadFromFile(f);
    return std::string(static_cast<char*>(m.Memory()), static_cast<size_t>(m.Size()));
  };
  SaveFileAtomically(name, "old", 3);
  TFileStream held(name, fmOpenRead);
  const auto data = Pattern(20 * 1024 * 1024 + 5);
  SaveStreamAtomically(name, [&](TStream& s) {
    s.WriteBuffer("....", 4);
    for (size_t at = 0; at < data.size(); at += 3 * 1024 * 1024 + 1)
      s.WriteBuffer(data.data() + at, static_cast<int64_t>(std::min<size_t>(3 * 1024 * 1024 + 1, data.size() - at)));
    s.SetPosition(0);
    s.WriteBuffer("head", 4);
    s.Seek(0, soEnd);
    s.WriteBuffer("tail", 4);
    return true;
  });
  EXPECT_EQ(content(name), "head" + std::string(data.begin(), data.end()) + "tail");
  char old[3];
  EXPECT_EQ(held.Read(old, 3), 3);
  EXPECT_EQ(std::string(old, 3), "old");
  fs::remove(name);

  const std::string pipe = TempFile("atomic-pipe");
  fs::remove(pipe);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  SaveStreamAtomically(pipe, [](TStream& s) {
    s.WriteBuffer("data", 4);
    return true;
  });
  EXPECT_TRUE(fs::is_regular_file(pipe));
  EXPECT_EQ(content(pipe), "data");
  fs::remove(pipe);
}

TEST(StringList, NamesValuesSortingAndText) {
  TStringList l;
  l.Add("b=2");
  l.Add("A=1");
  EXPECT_EQ(l.Values("a"), "1");  // names compare without case by default
  l.SetValues("c", "3");
  l.SetValues("b", "");
  EXPECT_EQ(l.Count(), 2);
  l.SetSorted(true);
  EXPECT_EQ(l.Strings(0), "A=1");
  EXPECT_EQ(l.Add("A=1"), 0);  // duplicates ignored in a sorted list
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l.Text(), "A=1\r\nc=3\r\n");
  EXPECT_THROW(l.Strings(5), EListError);

  TStringList t;
  t.SetText("one\r\ntwo\nthree\rfour");
  ASSERT_EQ(t.Count(), 4);
  EXPECT_EQ(t.Strings(3), "four");
  t.SetCommaText("a, \"b c\",\"d\"\"e\"");
  ASSERT_EQ(t.Count(), 3);
  EXPECT_EQ(t.Strings(1), "b c");
  EXPECT_EQ(t.Strings(2), "d\"e");
  EXPECT_EQ(t.CommaText(), "a,\"b c\",\"d\"\"e\"");
}
