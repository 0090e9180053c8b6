// TIFF files whose directories claim more data than the files hold (counts, offsets and strip
// lengths past the end), rewritten through every road that rewrites a TIFF's directories: each is
// refused with the file left as it was, or written no larger than the source plus what the road
// itself adds, and never past a bound in memory or on disk.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>

#include "JpegPngTestUtil.h"
#include "TestData.h"
#include "imaging/core/PxTIFFHandler.h"
#include "imaging/io/PxFormatEntries.h"
#include "imaging/io/PxMetaInject.h"

using namespace jptest;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kCap = 64 << 20;  // far above any honest result here

// A memory stream that takes nothing past kCap and says so.
class TCappedStream : public TMemoryStream {
public:
  bool Overflowed = false;
  int32_t Write(const void* Buffer, int32_t Count) override {
    if (Position() + Count > kCap) {
      Overflowed = true;
      return 0;
    }
    return TMemoryStream::Write(Buffer, Count);
  }
};

// Files grow no larger than kCap while it lives; every attempt past it is counted.
volatile sig_atomic_t gFileCapHits = 0;
class TFileCap {
public:
  TFileCap() {
    getrlimit(RLIMIT_FSIZE, &fOld);
    struct sigaction sa = {};
    sa.sa_handler = [](int) { gFileCapHits = gFileCapHits + 1; };
    sigaction(SIGXFSZ, &sa, &fOldAction);
    rlimit r = fOld;
    r.rlim_cur = kCap;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~TFileCap() {
    setrlimit(RLIMIT_FSIZE, &fOld);
    sigaction(SIGXFSZ, &fOldAction, nullptr);
  }

private:
  rlimit fOld{};
  struct sigaction fOldAction = {};
};

class DamagedTiff : public ::testing::Test {
protected:
  void SetUp() override { PxIOModuleStartup(); }
  void TearDown() override { PxIOModuleShutdown(); }
};

std::unique_ptr<TPixoIO> Picture() {
  auto io = std::make_unique<TPixoIO>();
  io->PxBitmap()->Allocate(6, 4, px24RGB);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x)
      io->PxBitmap()->SetPixels_px24RGB(x, y, TRGB{uint8_t(x * 40), uint8_t(y * 60), 90});
  return io;
}

// The place of the first-directory entry with Tag, in a little-endian one-directory file.
size_t EntryAt(const std::vector<uint8_t>& B, uint16_t Tag) {
  const uint32_t ifd = B[4] | B[5] << 8 | B[6] << 16 | uint32_t(B[7]) << 24;
  const uint16_t n = uint16_t(B[ifd] | B[ifd + 1] << 8);
  for (size_t k = 0; k < n; ++k) {
    const size_t e = ifd + 2 + 12 * k;
    if ((B[e] | B[e + 1] << 8) == Tag) return e;
  }
  ADD_FAILURE() << "no tag " << Tag;
  return 0;
}
uint32_t Get32(const std::vector<uint8_t>& B, size_t At) {
  return B[At] | B[At + 1] << 8 | B[At + 2] << 16 | uint32_t(B[At + 3]) << 24;
}
void Put16(std::vector<uint8_t>& B, size_t At, uint16_t V) {
  B[At] = uint8_t(V);
  B[At + 1] = uint8_t(V >> 8);
}
void Put32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) B[At + i] = uint8_t(V >> (8 * i));
}

// What a road did with a file: refused it (Message, or false with the file kept), or wrote Bytes.
struct TOutcome {
  bool Written = false;
  std::vector<uint8_t> Bytes;
  std::string Message;
};

// A road rewrites the file in place (or from it into memory) and tells what came of it.
using TRoad = std::function<TOutcome(const std::string& File)>;

TOutcome FromHandler(const std::string& File, bool InsertPage) {
  TMemoryStream in;
  in.LoadFromFile(File);
  in.SetPosition(0);
  TPxTIFFHandler h;
  TCappedStream out;
  TOutcome o;
  try {
    if (!h.ReadStream(in)) return o;
    if (InsertPage) {
      auto pic = Picture();
      EXPECT_TRUE(h.InsertPageAsImage(pic.get(), h.GetPagesCount()));
    }
    h.WriteStream(out, -1);
    o.Written = true;
    o.Bytes = StreamBytes(out);
  } catch (const Exception& E) {
    o.Message = E.what();
  }
  EXPECT_FALSE(out.Overflowed) << File;
  return o;
}

// Runs a road that works on the file itself: a refusal must leave the file as it was.
TOutcome InPlace(const std::string& File, const std::function<bool()>& Run) {
  const std::vector<uint8_t> before = ReadFileBytes(File);
  TOutcome o;
  try {
    o.Written = Run();
  } catch (const Exception& E) {
    o.Message = E.what();
  }
  if (o.Written) o.Bytes = ReadFileBytes(File);
  else EXPECT_EQ(ReadFileBytes(File), before) << File << ": refused, yet changed";
  return o;
}

}  // namespace

TEST_F(DamagedTiff, DirectoriesClaimingMoreThanTheFileHoldsAreNeverPadded) {
  if (!ToolAvailable("tiffinfo") || !ToolAvailable("convert")) GTEST_SKIP() << "tiffinfo or ImageMagick missing";
  TScratch tmp("damaged_tiff");
  // The undamaged picture: four strips (their offsets and byte counts out of the directory), a
  // description and rational values stored out of the directory too.
  const std::string base = tmp("base.tif");
  int rc = 0;
  RunTool("convert -size 16x8 gradient: -depth 8 -compress none -define tiff:rows-per-strip=2 "
          "-set comment 'a made-up picture for damaged rewrites' '" + base + "'", rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(RunTool("tiffinfo -D '" + base + "' 2>&1 >/dev/null | cat", rc), "");
  // The same with a page of ours after it, for replacing that page: the damage is made after.
  const std::string base2 = tmp("base2.tif");
  fs::copy_file(base, base2);
  auto second = Picture();
  second->Params()->SetTIFF_ImageIndex(1);
  ASSERT_EQ(InsertToFileTIFF(*second, base2), 2);

  const std::string text = "a made-up picture for damaged rewrites";
  struct TCase {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Damage;
    bool KeepsText;  // the file still holds the description whole
  };
  const TCase cases[] = {
      {"strip length past the end",
       [](std::vector<uint8_t>& b) { Put16(b, Get32(b, EntryAt(b, 279) + 8), 60000); }, true},
      {"strip offset past the end",
       [](std::vector<uint8_t>& b) { Put32(b, Get32(b, EntryAt(b, 273) + 8) + 4, 100000); }, true},
      {"strip offsets past the end",
       [](std::vector<uint8_t>& b) { Put32(b, EntryAt(b, 273) + 8, uint32_t(b.size() - 4)); }, true},
      {"strip lengths of negative signed bytes",
       [](std::vector<uint8_t>& b) {
         const size_t e = EntryAt(b, 279);
         Put16(b, e + 2, 6);
         Put32(b, e + 8, 0xC8C8C8C8);
       },
       true},
      {"text count past the end",
       [](std::vector<uint8_t>& b) { Put32(b, EntryAt(b, 270) + 4, uint32_t(b.size() + 100 - Get32(b, EntryAt(b, 270) + 8))); },
       true},
      {"text offset past the end", [](std::vector<uint8_t>& b) { Put32(b, EntryAt(b, 270) + 8, 5000); }, false},
      {"rational count past the end", [](std::vector<uint8_t>& b) { Put32(b, EntryAt(b, 319) + 4, 60); }, true},
  };
  struct TFile {
    std::string Name, Path;
    bool KeepsText;
  };
  // The damaged files made from one of the two, the fuzz find among them.
  auto damaged = [&](const std::string& From, const std::string& Tag) {
    std::vector<TFile> files;
    for (const TCase& c : cases) {
      std::vector<uint8_t> b = ReadFileBytes(From);
      c.Damage(b);
      const std::string f = tmp(Tag + c.Name + ".tif");
      WriteFileBytes(f, b);
      // libtiff finds each damaged.
      const std::string said = RunTool("tiffinfo -D '" + f + "' 2>&1 >/dev/null | cat", rc);
      EXPECT_TRUE(said.find("rror") != std::string::npos || said.find("arning") != std::string::npos)
          << c.Name << ": " << said;
      files.push_back({c.Name, f, c.KeepsText});
    }
    // The file a deep fuzz run found: 962 bytes whose strip length, a negative signed byte, once
    // made gigabytes of zeros.
    const fs::path find = TestsDir().parent_path() / "fuzz/crashes/tiff_tags_fuzz/oom-e229c72b92c91a7828263da6a9ef138d72eeff0f";
    EXPECT_EQ(fs::file_size(find), 962u);
    const std::string f = tmp(Tag + "fuzz find.tif");
    fs::copy_file(find, f);
    if (From == base2) EXPECT_EQ(InsertToFileTIFF(*second, f), 2);
    files.push_back({"fuzz find", f, false});
    return files;
  };
  const std::vector<TFile> onePage = damaged(base, ""), twoPages = damaged(base2, "2 ");

  struct TRoadCase {
    const char* Name;
    TRoad Run;
    bool TwoPages = false;  // works on the files with our page after the damaged one
  };
  const TRoadCase roads[] = {
      {"tags rewritten", [](const std::string& f) { return FromHandler(f, false); }},
      {"page added to the tags", [](const std::string& f) { return FromHandler(f, true); }},
      {"EXIF saved into the file (metadata saves, information form)",
       [](const std::string& f) {
         return InPlace(f, [&] {
           TPixoIO io;
           io.Params()->SetEXIF_HasEXIFData(true);
           io.Params()->SetEXIF_Make("Damaged Test");
           io.Params()->SetEXIF_XPAuthor("Author");
           return InjectTIFFEXIF(io, f, 0);
         });
       }},
      {"page deleted (none named: all rewritten)",
       [](const std::string& f) { return InPlace(f, [&] { return DeleteTIFFPageOfFile(f, 5) > 0; }); }},
      {"page after the damaged one replaced (the damaged page rewritten)",
       [](const std::string& f) {
         auto pic = Picture();
         pic->Params()->SetTIFF_ImageIndex(1);
         return InPlace(f, [&] { return ReplaceFileTIFF(*pic, f) > 0; });
       },
       true},
  };

  TFileCap cap;
  for (const TRoadCase& road : roads) {
    SCOPED_TRACE(road.Name);
    // What the road itself adds, from the undamaged file.
    const std::string twin = tmp("twin.tif");
    fs::copy_file(road.TwoPages ? base2 : base, twin, fs::copy_options::overwrite_existing);
    const int64_t twinSize = static_cast<int64_t>(fs::file_size(twin));
    const TOutcome clean = road.Run(twin);
    ASSERT_TRUE(clean.Written) << clean.Message;
    const int64_t adds = static_cast<int64_t>(clean.Bytes.size()) - twinSize;
    for (const auto& [name, path, keepsText] : road.TwoPages ? twoPages : onePage) {
      const std::string work = tmp("work.tif");
      fs::copy_file(path, work, fs::copy_options::overwrite_existing);
      const int64_t source = static_cast<int64_t>(fs::file_size(work));
      gFileCapHits = 0;
      const TOutcome o = road.Run(work);
      EXPECT_EQ(gFileCapHits, 0) << name << ": wrote past " << kCap << " bytes";
      if (o.Written) {
        // Nothing made up, nothing the file held whole lost: its description comes through.
        EXPECT_LE(static_cast<int64_t>(o.Bytes.size()), source + std::max<int64_t>(adds, 0) + 64) << name;
        const std::string out = tmp("out.tif");
        WriteFileBytes(out, o.Bytes);
        const std::string info = RunTool("tiffinfo '" + out + "'", rc);
        EXPECT_EQ(info.find("ImageDescription: " + text) != std::string::npos, keepsText) << name << "\n" << info;
      } else if (!o.Message.empty()) {
        EXPECT_NE(o.Message.find("damaged"), std::string::npos) << name << ": " << o.Message;
      }
    }
  }
}
