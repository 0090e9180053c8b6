/*
 * Checks the container format that holds a thumbnail and a list of pictures, each an info stream
 * and a picture stream. Small helpers build the expected bytes by hand, so the written files are
 * compared with an independent description of the layout and older layouts can be made without a
 * writer for them. Handlers write the current layout and read it and two older ones, recording in
 * CompatibilityMode which one they met. A failed read must leave the handler's contents as they
 * were, which is tested with a long list of damaged files. The derived objects handler is checked
 * against its base at the end.
 */
#include <gtest/gtest.h>

#include "TestFiles.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "editor/core/Zarvo_Editor_MultiPicture.h"
#include "editor/core/Zarvo_Editor_ObjectsFile.h"

using namespace std::string_literals;

namespace {

// Takes the whole stream from its memory, wherever the current position is.
std::string Bytes(TMemoryStream& ms) {
  return std::string(static_cast<const char*>(ms.Memory()), static_cast<size_t>(ms.Size()));
}

// Rewinds after writing, so a reader that starts at the current position sees all the bytes.
void SetBytes(TMemoryStream& ms, const std::string& bytes) {
  ms.Clear();
  ms.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  ms.SetPosition(0);
}

// Lowest byte first whatever the machine's own order: 3 becomes 03 00 00 00.
std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

std::string Le64(uint64_t v) {
  std::string s;
  for (int i = 0; i < 8; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// Tagged class name. A current file has one for each class level, base class first, followed by
// the class versions in the same order.
std::string ClassSig(const std::string& name) {
  return "<<CLASSSIGNATURE_START>>" + name + "<<CLASSSIGNATURE_END>>";
}

std::string ClassVer(uint32_t major, uint32_t minor) {
  return "<<CLASSVERSION_MAJOR_START>>" + Le32(major) + "<<CLASSVERSION_MAJOR_END>>" +
         "<<CLASSVERSION_MINOR_START>>" + Le32(minor) + "<<CLASSVERSION_MINOR_END>>";
}

std::string Sig(const std::string& s) { return "<<SIGNATURE_START>>" + s + "<<SIGNATURE_END>>"; }

std::string Ver(uint32_t major, uint32_t minor) {
  return "<<VERSION_MAJOR_START>>" + Le32(major) + "<<VERSION_MAJOR_END>>" + "<<VERSION_MINOR_START>>" +
         Le32(minor) + "<<VERSION_MINOR_END>>";
}

// A block in the current layout: each stream is preceded by its length in 64 bits, the info stream
// first.
std::string CurrentBlock(const std::string& info, const std::string& pic) {
  return Le64(info.size()) + info + Le64(pic.size()) + pic;
}

// The oldest layout has a 32-bit length and no info stream.
std::string OldestBlock(const std::string& pic) { return Le32(static_cast<uint32_t>(pic.size())) + pic; }

const std::string kMultiSig = "Zarvo Lumigrafter Multi Pictures Format";

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // Shared by all instances, so several folders in one process get different names; the process
    // id separates parallel runs.
    static std::atomic<int> counter{0};
    path = std::filesystem::temp_directory_path() /
           ("zl_multipics_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string File(const std::string& name) const { return (path / name).string(); }
};

std::unique_ptr<TPicBlock> MakeBlock(const std::string& info, const std::string& pic) {
  auto b = std::make_unique<TPicBlock>();
  SetBytes(*b->bmpinfostream, info);
  SetBytes(*b->bmpstream, pic);
  return b;
}

// Every picture gets its own length and letter, such as 10 times 'a' and then 11 times 'b', so
// swapped or shifted blocks show up. The tag tells the contents of different handlers apart.
void FillPictures(TMultiPicsFormatHandler& h, int n, const std::string& tag) {
  h.ClearPictures();
  for (int i = 0; i < n; ++i)
    h.AddPicture(*MakeBlock("info" + tag + std::to_string(i), std::string(10 + i, static_cast<char>('a' + i))));
  SetBytes(*h.FileThumb().bmpstream, "thumb" + tag);
}

// What a handler holds, to compare before and after a read.
std::vector<std::string> Contents(TMultiPicsFormatHandler& h) {
  std::vector<std::string> v{Bytes(*h.FileThumb().bmpstream), Bytes(*h.FileThumb().bmpinfostream)};
  for (int i = 0; i < h.PicCount(); ++i) {
    v.push_back(Bytes(*h.GetPicture(i)->bmpinfostream));
    v.push_back(Bytes(*h.GetPicture(i)->bmpstream));
  }
  return v;
}

}  // namespace

TEST(TPicBlock, CurrentLayoutIsSizesAndBytes) {
  auto b = MakeBlock("", std::string(100, 'p'));
  TMemoryStream ms;
  b->WriteToStream(ms, 0);
  // 8 + 0 for the empty info stream, then 8 + 100 for the picture, makes 116.
  EXPECT_EQ(ms.Size(), 116);
  EXPECT_EQ(Bytes(ms), CurrentBlock("", std::string(100, 'p')));

  TPicBlock copy;
  // Set beforehand to show that assigning a block clears the name. The source block is gone after
  // the next statement, so the streams read below must be the copy's own.
  copy.Name = "n";
  copy.AssignBlock(*MakeBlock("ii", "pp"));
  EXPECT_EQ(copy.Name, "");
  EXPECT_EQ(Bytes(*copy.bmpinfostream), "ii");
  EXPECT_EQ(Bytes(*copy.bmpstream), "pp");
}

TEST(TMultiPicsFormatHandler, EmptyContainerHasTheExpectedBytes) {
  TempDir dir;
  TMultiPicsFormatHandler h;
  h.WritetoFile(dir.File("empty.zmp"));
  // Even an empty container writes a thumbnail block: the 16 zero bytes at the end are its two
  // 64-bit lengths.
  const std::string expected = ClassSig("TIOFormatHandler") + ClassSig("TMultiPicsFormatHandler") +
                               ClassVer(3, 0) + ClassVer(2, 0) + Sig(kMultiSig) + Ver(1, 0) +
                               "<<HEADER_GENERAL_START>>" + Le32(0) + "<<HEADER_GENERAL_END>>" + std::string(16, '\0');
  EXPECT_EQ(ReadFileText(dir.path / "empty.zmp"), expected);
  TMultiPicsFormatHandler r;
  ASSERT_TRUE(r.ReadFromFile(dir.File("empty.zmp"), false));
  EXPECT_EQ(r.PicCount(), 0);
}

TEST(TMultiPicsFormatHandler, RoundTripsPicturesAndReadsTheThumbnailAlone) {
  TempDir dir;
  TMultiPicsFormatHandler w;
  FillPictures(w, 3, "A");
  w.WritetoFile(dir.File("a.zmp"));

  TMultiPicsFormatHandler r;
  ASSERT_TRUE(r.ReadFromFile(dir.File("a.zmp"), false));
  EXPECT_EQ(r.CompatibilityMode(), cm_Current);
  EXPECT_EQ(Contents(r), Contents(w));
  EXPECT_EQ(r.GetPicture(3), nullptr);
  EXPECT_EQ(r.GetPicture(-1), nullptr);

  TMultiPicsFormatHandler t;
  // With true, only the thumbnail is loaded. The picture count is still right, but the blocks are
  // empty and must not be taken for the real pictures.
  ASSERT_TRUE(t.ReadFromFile(dir.File("a.zmp"), true));
  ASSERT_EQ(t.PicCount(), 3);
  EXPECT_EQ(Bytes(*t.FileThumb().bmpstream), "thumbA");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t.GetPicture(i)->bmpstream->Size(), 0);
    EXPECT_EQ(t.GetPicture(i)->bmpinfostream->Size(), 0);
  }

  // What was read is written again in the current layout, byte for byte.
  r.WritetoFile(dir.File("b.zmp"));
  EXPECT_EQ(ReadFileText(dir.path / "b.zmp"), ReadFileText(dir.path / "a.zmp"));
}

TEST(TMultiPicsFormatHandler, ReadsTheOlderLayouts) {
  TempDir dir;
  // Old: bare class name and versions, bare signature, untagged version, the body in the current layout.
  const std::string old = "TMultiPicsFormatHandler"s + Le32(2) + Le32(0) + kMultiSig + Le32(9) + Le32(9) +
                          "<<HEADER_GENERAL_START>>" + Le32(1) + "<<HEADER_GENERAL_END>>" +
                          CurrentBlock("", "T") + CurrentBlock("ii", "ppp");
  // Oldest: class version 1, tagged signature, then everything in the header in the oldest layout.
  const std::string oldest = "TMultiPicsFormatHandler"s + Le32(1) + Le32(0) + Sig(kMultiSig) + Le32(9) +
                             Le32(9) + Le32(77) + Le32(2) + OldestBlock("th") + OldestBlock("one") +
                             OldestBlock("second");
  WriteFileBytes(dir.path / "old.zmp", old);
  WriteFileBytes(dir.path / "oldest.zmp", oldest);

  TMultiPicsFormatHandler h;
  // Five pictures to begin with, so the later reads of two and of one show that old entries are
  // replaced and not added to.
  FillPictures(h, 5, "C");
  h.WritetoFile(dir.File("current.zmp"));
  // A value that none of the files holds, so it is clear whether a read sets the version. The
  // current file was written with 1 before this call, and reading brings that back.
  h.SetMajorVersion(4);
  ASSERT_TRUE(h.ReadFromFile(dir.File("current.zmp"), false));
  EXPECT_EQ(h.PicCount(), 5);
  EXPECT_EQ(h.MajorVersion(), 1);

  h.SetMajorVersion(4);
  ASSERT_TRUE(h.ReadFromFile(dir.File("oldest.zmp"), false));
  EXPECT_EQ(h.CompatibilityMode(), cm_Oldest);
  EXPECT_EQ(h.MajorVersion(), 4);  // older layouts leave the version alone
  ASSERT_EQ(h.PicCount(), 2);
  EXPECT_EQ(Bytes(*h.FileThumb().bmpstream), "th");
  EXPECT_EQ(Bytes(*h.GetPicture(0)->bmpstream), "one");
  EXPECT_EQ(Bytes(*h.GetPicture(1)->bmpstream), "second");

  // The count of 1 leaves out the thumbnail, whose block "T" comes before the only picture.
  ASSERT_TRUE(h.ReadFromFile(dir.File("old.zmp"), false));
  EXPECT_EQ(h.CompatibilityMode(), cm_Old);
  ASSERT_EQ(h.PicCount(), 1);
  EXPECT_EQ(Bytes(*h.FileThumb().bmpstream), "T");
  EXPECT_EQ(Bytes(*h.GetPicture(0)->bmpinfostream), "ii");
  EXPECT_EQ(Bytes(*h.GetPicture(0)->bmpstream), "ppp");

  // Written again by the same handler, it comes back in the current layout.
  h.WritetoFile(dir.File("rewritten.zmp"));
  TMultiPicsFormatHandler fresh;
  ASSERT_TRUE(fresh.ReadFromFile(dir.File("rewritten.zmp"), false));
  EXPECT_EQ(fresh.CompatibilityMode(), cm_Current);
  EXPECT_EQ(Contents(fresh), Contents(h));
}

// A damaged file is refused (not recognised: false; recognised but broken: EReadError) and the
// handler keeps what it held before.
TEST(TMultiPicsFormatHandler, RefusesDamagedFilesAndChangesNothing) {
  TempDir dir;
  TMultiPicsFormatHandler w;
  FillPictures(w, 2, "W");
  w.WritetoFile(dir.File("good.zmp"));
  const std::string good = ReadFileText(dir.path / "good.zmp");
  const std::string head = ClassSig("TIOFormatHandler") + ClassSig("TMultiPicsFormatHandler") + ClassVer(3, 0) +
                           ClassVer(2, 0) + Sig(kMultiSig) + Ver(1, 0) + "<<HEADER_GENERAL_START>>";
  // The signature is bare here, where the oldest file in the previous test had it tagged; the
  // reader must recognise both.
  const std::string oldestHead = "TMultiPicsFormatHandler"s + Le32(1) + Le32(0) + kMultiSig + Le32(1) + Le32(0);
  // The cases below are built on this head, so they would test nothing useful if it differed from
  // what the handler writes.
  ASSERT_EQ(good.substr(0, head.size()), head);

  // A recognised file must raise EReadError. For the others, either false or the exception passes.
  struct Case {
    std::string name;
    std::string bytes;
    bool recognised;
  };
  // The first case cuts at 40, which is the 24-character tag plus the 16 letters of the class
  // name, and puts in a name one letter short. Size 0x100000003 would be 3 if cut to 32 bits and
  // would then match "abc", so it catches a reader that narrows too early. ~0 is -1 when read as
  // signed. The huge counts must fail without room being made for that many pictures.
  std::vector<Case> cases = {
      {"bad class signature", "<<CLASSSIGNATURE_START>>TIOFormatHandlr" + good.substr(40), false},
      {"other format signature",
       ClassSig("TIOFormatHandler") + ClassSig("TMultiPicsFormatHandler") + ClassVer(3, 0) + ClassVer(2, 0) +
           Sig("Zarvo Lumigrafter Objects Multi Pictures Format"),
       false},
      {"huge picture count", head + Le32(0x7FFFFFFF) + "<<HEADER_GENERAL_END>>" + std::string(64, '\0'), true},
      {"count beyond the blocks", head + Le32(3) + "<<HEADER_GENERAL_END>>" + CurrentBlock("", "t") +
                                      CurrentBlock("", "a") + CurrentBlock("", "b"),
       true},
      {"count missing", head, true},
      {"block size above 32 bits",
       head + Le32(1) + "<<HEADER_GENERAL_END>>" + CurrentBlock("", "") + Le64(0) + Le64(0x100000003ULL) + "abc",
       true},
      {"block size huge", head + Le32(1) + "<<HEADER_GENERAL_END>>" + CurrentBlock("", "") + Le64(0x7FFFFFFFFFFFFFFFULL),
       true},
      {"block size negative", head + Le32(1) + "<<HEADER_GENERAL_END>>" + CurrentBlock("", "") + Le64(~0ULL) + Le64(0),
       true},
      {"oldest huge count", oldestHead + Le32(0) + Le32(0x40000000) + OldestBlock("t"), true},
      {"oldest block cut", oldestHead + Le32(0) + Le32(1) + OldestBlock("t") + Le32(10) + "short", true},
      {"oldest negative size", oldestHead + Le32(0) + Le32(1) + OldestBlock("t") + Le32(0xFFFFFFFF), true},
  };
  // Every cut of a good file: before the end of the signature it is not recognised, after it it is
  // broken.
  const size_t sigEnd = head.size() - Ver(1, 0).size() - 24;
  // Stops one byte short of the full file, which is good, and begins with an empty one.
  for (size_t cut = 0; cut < good.size(); ++cut)
    cases.push_back({"cut at " + std::to_string(cut), good.substr(0, cut), cut >= sigEnd});

  TMultiPicsFormatHandler h;
  // The handler needs contents of its own, or a read that wiped it would go unnoticed. The same
  // handler then takes every case, so damage from one would show in the next.
  ASSERT_TRUE(h.ReadFromFile(dir.File("good.zmp"), false));
  const auto before = Contents(h);
  for (const auto& c : cases) {
    WriteFileBytes(dir.path / "bad.zmp", c.bytes);
    // Both start at the values that mean failure, so a case passes only if the read itself refuses
    // the file.
    bool result = true;
    bool raised = false;
    // Only EReadError is accepted; any other exception leaves the loop and fails the test.
    try {
      result = h.ReadFromFile(dir.File("bad.zmp"), false);
    } catch (const EReadError&) {
      raised = true;
    }
    EXPECT_TRUE(raised || !result) << c.name;
    if (c.recognised) {
      EXPECT_TRUE(raised) << c.name;
    }
    EXPECT_EQ(Contents(h), before) << c.name;
    EXPECT_EQ(h.CompatibilityMode(), cm_Current) << c.name;
  }
}

TEST(TZarvoObject_IOFormatHandler, WritesThreeClassLevelsAndReadsOldObjectFiles) {
  TempDir dir;
  TZarvoObject_IOFormatHandler w;
  for (const char* pic : {"first", "second", "third"}) w.AddPicture(*MakeBlock("", pic));
  w.WritetoFile(dir.File("objects.ocv"));
  const std::string bytes = ReadFileText(dir.path / "objects.ocv");
  const std::string expectedHead =
      ClassSig("TIOFormatHandler") + ClassSig("TMultiPicsFormatHandler") + ClassSig("TZarvoObject_IOFormatHandler") +
      ClassVer(3, 0) + ClassVer(2, 0) + ClassVer(2, 0) + Sig("Zarvo Lumigrafter Objects Multi Pictures Format") +
      Ver(1, 0) + "<<HEADER_GENERAL_START>>" + Le32(3) + "<<HEADER_GENERAL_END>>" + std::string(16, '\0');
  // Compares the head only, since the three picture blocks follow. The 16 zeros are the thumbnail,
  // which was never set.
  EXPECT_EQ(bytes.substr(0, expectedHead.size()), expectedHead);

  TZarvoObject_IOFormatHandler r;
  ASSERT_TRUE(r.ReadFromFile(dir.File("objects.ocv"), false));
  ASSERT_EQ(r.PicCount(), 3);
  EXPECT_EQ(Bytes(*r.GetPicture(2)->bmpstream), "third");

  // Objects files of older versions are plain multi-picture files.
  TMultiPicsFormatHandler plain;
  FillPictures(plain, 2, "P");
  plain.WritetoFile(dir.File("old.ocv"));
  TZarvoObject_IOFormatHandler o;
  // The objects handler also accepts files that lack its own class level and signature. The base
  // handler does not accept objects files in return, as checked below.
  ASSERT_TRUE(o.ReadFromFile(dir.File("old.ocv"), false));
  EXPECT_EQ(Contents(o), Contents(plain));

  // Neither reads the other's kind, nor a project file.
  TMultiPicsFormatHandler project("ZARVO_LUMIGRAFTER_PROJECT_FORMAT_ZRV", 7, 1);
  project.WritetoFile(dir.File("p.zlp"));
  EXPECT_FALSE(o.ReadFromFile(dir.File("p.zlp"), false));
  EXPECT_FALSE(plain.ReadFromFile(dir.File("objects.ocv"), false));
  // Still the two pictures from the plain file, so the refused project file changed nothing.
  EXPECT_EQ(o.PicCount(), 2);
}
