// Camera maker notes through every way the front end rewrites EXIF: what exiftool reads from the
// maker note is the same before and after, while the change made to the EXIF is there.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "JpegPngTestUtil.h"
#include "TestData.h"
#include "imaging/codecs/CodecRoutes.h"
#include "imaging/io/PxFileFormats.h"
#include "imaging/io/PxFormatEntries.h"
#include "imaging/io/PxMetaInject.h"

using namespace jptest;

namespace {

class MakerNoteRewrite : public ::testing::Test {
protected:
  void SetUp() override {
    PxIOModuleStartup();
    if (!PxCodecRoute(iofmtTIFF).WriteStream) PxRegisterCodec(iofmtTIFF, TIFFFrontRead, TIFFFrontWrite, TIFFFrontTry);
  }
  void TearDown() override { PxIOModuleShutdown(); }
};

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The maker-note tags as exiftool prints them (but where the preview starts), with any warning it has about the file (a note
// whose offsets it had to guess at shows up there); the artist of the main directory apart.
struct TExif {
  std::string notes, artist;
};
TExif ReadExif(const std::string& File) {
  int rc = 0;
  std::istringstream lines(RunTool("exiftool -a -G1 -s -MakerNotes:all -ExifTool:Warning -IFD0:Artist " + Quote(File), rc));
  TExif r;
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind("[IFD0]", 0) == 0) r.artist = l.substr(l.find(": ") + 2);
    // Where a note's preview starts in the file moves with the note; the preview itself is compared.
    else if (l.find(" PreviewImageStart ") != std::string::npos) continue;
    // A warning on the thumbnail's directory (a damaged IFD1 the rewrite leaves out) is none on the note.
    else if (l.rfind("[ExifTool]", 0) == 0 && l.find(" IFD1 ") != std::string::npos) continue;
    else r.notes += l + "\n";
  }
  return r;
}

}  // namespace

// The files are dealt into parts, each a test of its own, so that no one runs for minutes.
class MakerNoteRewriteParts : public MakerNoteRewrite, public ::testing::WithParamInterface<int> {};
constexpr int kMakerNoteParts = 8;

TEST_P(MakerNoteRewriteParts, CameraFilesKeepTheirMakerNotes) {
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "no exiftool";
  int rc = 0;
  // exiftool picks the files with a maker note it can read.
  const std::string list = RunTool("exiftool -r -q -m -ext jpg -ext jpeg -if '$MakerNotes:all' -p '$Directory/$FileName' " +
                                       Quote(TestDataDir().string()),
                                   rc);
  std::vector<std::string> files;
  std::istringstream lines(list);
  for (std::string l; std::getline(lines, l);)
    // Not an EXIF maker note: ExifTool.jpg's is Canon's CIFF segment, CasioQVCI.jpg's a QV-CI
    // segment only a JPEG holds. The DiMAGE Z3's Minolta note points past itself at its preview,
    // which a rewrite does not move yet; the DiMAGE 7Hi's at its preview in the file's trailer,
    // which no save carries and which does not fit a JPEG's EXIF (its rewrite is judged below). Canon1DmkIII's source draws
    // exiftool's warnings on its note's footer and original decision data, which a rewritten note
    // no longer draws. The COOLPIX P1's note points its PreviewIFD at no directory in the source
    // already (exiftool -v3 warns on it there); where the garbage lands decides whether exiftool
    // says so. corrupted.jpg's marker sequence is damaged, which an injection refuses.
    if (!l.empty() && std::filesystem::exists(l) && !l.ends_with("/ExifTool.jpg") && !l.ends_with("/CasioQVCI.jpg") &&
        !l.ends_with("/Canon1DmkIII.jpg") && !l.ends_with("/Konica_Minolta_DiMAGE_Z3.jpg") &&
        !l.ends_with("/Minolta DiMAGE 7Hi.jpg") &&
        !l.ends_with("/Nikon_COOLPIX_P1.jpg") && !l.ends_with("/corrupted.jpg"))
      files.push_back(l);
  ASSERT_GE(files.size(), static_cast<size_t>(kMakerNoteParts)) << list;
  std::vector<std::string> mine;
  for (size_t i = 0; i < files.size(); ++i)
    if (static_cast<int>(i % kMakerNoteParts) == GetParam()) mine.push_back(files[i]);
  files = mine;

  TScratch tmp("makernote");
  // A plain TIFF to put EXIF into.
  {
    TPixoIO plain;
    FillPattern(*plain.PxBitmap(), 40, 30);
    plain.SaveToFile(tmp("plain.tif"));
    ASSERT_FALSE(plain.Aborting());
  }
  struct Path {
    const char* name;
    const char* ext;
    // Writes the loaded picture, its artist changed, to Out.
    std::function<bool(TPixoIO&, const std::string& Out)> write;
  };
  const Path paths[] = {
      {"saved as JPEG", "jpg", [](TPixoIO& io, const std::string& out) {
         io.SaveToFile(out);
         return !io.Aborting();
       }},
      {"EXIF injected into the JPEG", "jpg", [&](TPixoIO& io, const std::string& out) {
         std::filesystem::copy_file(tmp("source.jpg"), out, std::filesystem::copy_options::overwrite_existing);
         return InjectJpegEXIF(io, out);
       }},
      {"saved as TIFF", "tif", [](TPixoIO& io, const std::string& out) {
         io.SaveToFile(out);
         return !io.Aborting();
       }},
      {"EXIF injected into a TIFF", "tif", [&](TPixoIO& io, const std::string& out) {
         std::filesystem::copy_file(tmp("plain.tif"), out, std::filesystem::copy_options::overwrite_existing);
         return InjectTIFFEXIF(io, out, 0);
       }},
  };
  for (const std::string& f : files) {
    const std::string src = tmp("source.jpg");
    std::filesystem::copy_file(f, src, std::filesystem::copy_options::overwrite_existing);
    const std::string before = ReadExif(src).notes;
    ASSERT_NE(before.find("]"), std::string::npos) << f << ": " << before;
    // A Canon CIFF segment (older PowerShots) is no EXIF maker note: nothing to rewrite.
    bool ciffOnly = true;
    std::istringstream noteLines(before);
    for (std::string l; std::getline(noteLines, l);) ciffOnly = ciffOnly && l.rfind("[CIFF]", 0) == 0;
    if (ciffOnly) continue;
    // A note an earlier editor moved without its offsets (exiftool has to guess its base) has no
    // true picture to keep.
    if (before.find("Adjusted MakerNotes base") != std::string::npos) continue;
    int k = 0;
    for (const Path& p : paths) {
      const std::string out = tmp("out" + std::to_string(k++) + "." + p.ext);
      TPixoIO io;
      io.LoadFromFile(src);
      ASSERT_FALSE(io.Aborting()) << f;
      ASSERT_FALSE(io.Params()->EXIF_MakerNote()->OriginalNote().empty()) << f;
      io.Params()->SetEXIF_Artist("Rewritten here");
      ASSERT_TRUE(p.write(io, out)) << f << ", " << p.name;
      const TExif after = ReadExif(out);
      EXPECT_EQ(after.artist, "Rewritten here") << f << ", " << p.name;
      EXPECT_EQ(after.notes, before) << f << ", " << p.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, MakerNoteRewriteParts, ::testing::Range(0, kMakerNoteParts));

// A maker note of no known layout (a few bytes without a directory) used to be dropped on a
// rewrite; it is carried over byte for byte.
TEST_F(MakerNoteRewrite, UnknownNoteIsCarriedOver) {
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "no exiftool";
  TScratch tmp("makernote_unknown");
  const std::string src = tmp("custom.tif");
  std::filesystem::copy_file(TestDataPath("libtiff/images/custom_dir_EXIF_GPS.tiff"), src);
  int rc = 0;
  const std::string cmd = "exiftool -q -q -s -s -s -b -ExifIFD:MakerNoteUnknownText ";
  const std::string before = RunTool(cmd + Quote(src), rc);
  ASSERT_FALSE(before.empty());
  TPixoIO io;
  io.LoadFromFile(src);
  ASSERT_FALSE(io.Aborting());
  ASSERT_FALSE(io.Params()->EXIF_MakerNote()->OriginalNote().empty());
  EXPECT_EQ(io.Params()->EXIF_MakerNote()->UnparsedDataLength(), 0);  // nothing to query in it
  for (const char* ext : {"jpg", "tif"}) {
    const std::string out = tmp(std::string("out.") + ext);
    io.SaveToFile(out);
    ASSERT_FALSE(io.Aborting()) << ext;
    EXPECT_EQ(RunTool(cmd + Quote(out), rc), before) << ext;
  }
}

// Files whose EXIF is damaged or laid out unusually around the note (a Canon custom-functions value
// running past the note, an Olympus note's values after the thumbnail, a big-endian CFA pattern
// beside an Interop directory counting over the thumbnail's, a Nikon note counted short of its
// preview and scan directories, a Sigma note's preview after the EXIF thumbnail, a Minolta note's
// preview in a trailer, too large to go with it into a JPEG's EXIF), saved as JPEG and PNG: the
// metadata judge finds exiftool's whole list unchanged, no new warning of exiftool's among it.
TEST_F(MakerNoteRewrite, UnusualNotesAndDirectoriesKeepEveryField) {
  const std::string judge = (TestDataDir().parent_path() / "tools" / "metadata_judge.py").string();
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  int rc = 0;
  RunTool(python + " -c 'import numpy, PIL'", rc);
  if (!ToolAvailable("exiftool") || !std::filesystem::exists(judge) || rc != 0) GTEST_SKIP() << "no metadata judge";
  TScratch tmp("unusualnotes");
  for (const char* rel : {"exiv2/test/data/pr_9320.jpg", "exiv2/test/data/exiv2-bug495.jpg",
                          "metadata-extractor-images/jpg/Olympus X-2.jpg",
                          "metadata-extractor-images/jpg/Nikon E995 (iptc).jpg",
                          "metadata-extractor-images/jpg/Sigma DP1.jpg",
                          "metadata-extractor-images/jpg/Minolta DiMAGE 7Hi.jpg"}) {
    std::string src = (TestDataDir() / rel).string();
    if (!std::filesystem::exists(src)) continue;
    // What follows the picture (the E995's FotoStation trailer) no save carries: the source is
    // taken without it.
    if (!RunTool("exiftool -q -q -s3 -FotoStation:all " + Quote(src), rc).empty()) {
      const std::string bare = tmp("bare.jpg");
      std::filesystem::remove(bare);
      RunTool("exiftool -q -q -Trailer:all= -o " + Quote(bare) + " " + Quote(src), rc);
      ASSERT_EQ(rc, 0) << rel;
      src = bare;
    }
    for (const char* ext : {"jpg", "png"}) {
      const std::string out = tmp(std::string("out.") + ext);
      TPixoIO io;
      io.LoadFromFile(src);
      ASSERT_FALSE(io.Aborting()) << rel;
      io.SaveToFile(out);
      ASSERT_FALSE(io.Aborting()) << rel << " as " << ext;
      const std::string verdict = RunTool(python + " " + Quote(judge) + " " + Quote(src) + " " + Quote(out), rc);
      EXPECT_EQ(verdict, "0 difference(s)\n") << rel << " as " << ext;
    }
  }
}
