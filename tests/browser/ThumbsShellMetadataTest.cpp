// What the browser's own writes ("Rotate Marked Files", "Convert ... to") make of a file's metadata,
// read back by exiftool: every field of the source is kept, the orientation becomes 1, the sizes
// and the EXIF thumbnail tell the picture on disk, and nothing the source lacked appears.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "BrowserTestUtil.h"
#include "browser/ThumbsBrowser.h"
#include "browser/ThumbsBrowserUtils.h"
#include "browser/ThumbsShellProcessor.h"
#include "imaging/core/PxEXIF.h"

namespace fs = std::filesystem;
using namespace brtest;

namespace {

using TTags = std::multimap<std::string, std::string>;

// exiftool -a -G1 -n of a file as group:tag -> value; what describes the file rather than its
// content (File, System, ExifTool, Composite) is left out.
TTags ReadTags(const std::string& File) {
  int rc = 0;
  std::istringstream in(RunTool("exiftool -a -G1 -n -args '" + File + "'", rc));
  TTags t;
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 2 || line[0] != '-') continue;
    const size_t eq = line.find('=');
    const std::string key = line.substr(1, eq - 1);
    if (key.rfind("File:", 0) == 0 || key.rfind("System:", 0) == 0 || key.rfind("ExifTool:", 0) == 0 ||
        key.rfind("Composite:", 0) == 0)
      continue;
    t.emplace(key, eq == std::string::npos ? std::string() : line.substr(eq + 1));
  }
  return t;
}

std::string Tool(const std::string& Cmd) {
  int rc = 0;
  std::string s = RunTool(Cmd, rc);
  EXPECT_EQ(rc, 0) << Cmd << "\n" << s;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

enum TKind { kJpeg, kPng, kTiff8, kTiff16 };

struct TSource {
  const char* name;
  TKind kind;
  bool exifSubIfd;  // TIFF: an Exif sub-IFD besides IFD0
};

// A 48 x 32 picture of four quadrants written by ImageMagick with nothing else in it, then tagged by
// exiftool as a camera or a scanner program does: orientation, IFD0 texts and (where asked) an Exif
// sub-IFD with the EXIF size; JPEG and PNG also get a 24 x 16 EXIF thumbnail.
void MakeSource(const TSource& S, int Orientation, const std::string& Dir, std::string& File) {
  const std::string ppm = Dir + "q.ppm", thumb = Dir + "thumb.jpg";
  if (!fs::exists(ppm)) {
    Tool("convert -size 48x32 xc:red \\( -size 24x16 xc:lime -geometry +24+0 \\) -composite \\( -size 24x16 "
         "xc:blue -geometry +0+16 \\) -composite \\( -size 24x16 xc:white -geometry +24+16 \\) -composite -depth 8 '" +
         ppm + "'");
    Tool("convert '" + ppm + "' -resize 24x16 -strip '" + thumb + "'");
  }
  File = Dir + S.name + "_o" + std::to_string(Orientation);
  std::string exif = " -n -EXIF:Orientation=" + std::to_string(Orientation) +
                     " -EXIF:Artist='Ann Artist' -EXIF:Make=Canon -EXIF:Copyright='(c) Ann'";
  const std::string sub =
      " -ExifIFD:DateTimeOriginal='2020:01:02 03:04:05' -ExifIFD:ExifImageWidth=48 -ExifIFD:ExifImageHeight=32";
  switch (S.kind) {
    case kJpeg:
      File += ".jpg";
      Tool("convert '" + ppm + "' -strip -quality 95 -sampling-factor 1x1 '" + File + "'");
      exif += sub + " '-ThumbnailImage<=" + thumb + "'";
      break;
    case kPng:
      File += ".png";
      Tool("convert '" + ppm + "' -strip -define png:exclude-chunk=bKGD,cHRM,gAMA,tIME,date,zTXt,tEXt PNG24:'" +
           File + "'");
      exif += sub + " '-ThumbnailImage<=" + thumb + "'";
      break;
    case kTiff8:
    case kTiff16:
      File += ".tif";
      Tool("convert '" + ppm + "' -strip -compress none " +
           std::string(S.kind == kTiff16 ? "-colorspace gray -depth 16" : "-depth 8") + " '" + File + "'");
      // What ImageMagick adds of its own goes: the source holds only what the test gives it.
      exif += " -FillOrder= -PageNumber= -WhitePoint= -PrimaryChromaticities=";
      if (S.exifSubIfd) exif += sub;
      break;
  }
  Tool("exiftool -q -overwrite_original" + exif + " '" + File + "'");
  ASSERT_EQ(Tool("exiftool -n -s3 -EXIF:Orientation '" + File + "'"), std::to_string(Orientation));
}

// The stored picture as ImageMagick reads it, shown by the orientation (the operation each tag asks for),
// then turned by Angle degrees clockwise, as 8-bit RGB.
bool ShownPicture(const std::string& File, int Orientation, int Angle, const std::string& Ppm, TPxBitmap& Out) {
  static const char* const kShow[9] = {"", "", "-flop", "-rotate 180", "-flip", "-transpose", "-rotate 90",
                                       "-transverse", "-rotate 270"};
  int rc = 0;
  RunTool("convert '" + File + "' " + kShow[Orientation] + " -rotate " + std::to_string(Angle) +
              " -type TrueColor -depth 8 '" + Ppm + "'",
          rc);
  return rc == 0 && ReadPpm(Ppm, Out);
}

// The output against its source: every field kept but the orientation (1 now), the sizes (the
// picture's on disk) and the data and thumbnail layout; nothing added.
void CompareWithSource(const TTags& Src, const std::string& Out, int W, int H, const std::string& Label) {
  SCOPED_TRACE(Label);
  const TTags got = ReadTags(Out);
  static const std::map<std::string, int> kSize = {
      {"IFD0:ImageWidth", 0},       {"IFD0:ImageHeight", 1},       {"PNG:ImageWidth", 0},
      {"PNG:ImageHeight", 1},       {"ExifIFD:ExifImageWidth", 0}, {"ExifIFD:ExifImageHeight", 1}};
  // Where the data lies: the writer places it anew.
  static const std::set<std::string> kLayout = {"IFD0:StripOffsets", "IFD0:StripByteCounts", "IFD0:RowsPerStrip",
                                                "IFD1:ThumbnailOffset", "IFD1:ThumbnailLength",
                                                "IFD1:ThumbnailImage"};
  for (const auto& [key, value] : got) {
    if (kLayout.count(key)) continue;
    if (auto s = kSize.find(key); s != kSize.end()) {
      EXPECT_EQ(value, std::to_string(s->second == 0 ? W : H)) << key;
      continue;
    }
    if (key == "IFD0:Orientation") {
      EXPECT_EQ(value, "1") << key;
      continue;
    }
    auto r = Src.equal_range(key);
    // A TIFF must name a resolution: for a source without one, "no unit" at 1:1 says it has none.
    if (r.first == r.second && !Src.count("IFD0:XResolution") && got.count("IFD0:ResolutionUnit") &&
        got.find("IFD0:ResolutionUnit")->second == "1" &&
        (key == "IFD0:XResolution" || key == "IFD0:YResolution" || key == "IFD0:ResolutionUnit")) {
      EXPECT_EQ(value, "1") << key;
      continue;
    }
    if (r.first == r.second) {
      ADD_FAILURE() << key << "=" << value << " is new";
      continue;
    }
    bool same = false;
    for (auto i = r.first; i != r.second; ++i) same = same || i->second == value;
    EXPECT_TRUE(same) << key << " was " << r.first->second << ", is " << value;
  }
  for (const auto& [key, value] : Src)
    if (!got.count(key) && key != "IFD1:ThumbnailImage") ADD_FAILURE() << key << "=" << value << " is lost";
  EXPECT_EQ(Tool("exiftool -n -s3 -ImageSize '" + Out + "'"), std::to_string(W) + " " + std::to_string(H));
  // A thumbnail there was stands as the picture does and is never larger.
  if (Src.count("IFD1:ThumbnailLength")) {
    const std::string t = Out + ".thumb.jpg";
    Tool("exiftool -b -ThumbnailImage '" + Out + "' > '" + t + "'");
    const std::string size = Tool("identify -format '%w %h' '" + t + "'");
    int tw = 0, th = 0;
    std::istringstream(size) >> tw >> th;
    EXPECT_TRUE(tw > 0 && tw <= W && th <= H && (tw > th) == (W > H)) << "thumbnail " << size;
  }
}

void RunTable(const std::vector<TSource>& Sources) {
  for (const char* tool : {"exiftool", "convert", "identify"})
    if (!ToolAvailable(tool)) GTEST_SKIP() << "needs " << tool;
  TScratch s;
  const std::string dir = s.Path(""), out = s.Path("out");
  fs::create_directories(out);
  for (const TSource& src : Sources)
    for (int o = 1; o <= 8; ++o) {
      std::string f;
      MakeSource(src, o, dir, f);
      const std::string label = std::string(src.name) + " orientation " + std::to_string(o);
      const TTags before = ReadTags(f);
      // Convert: a copy in the same format, standing upright.
      TThumbsBrowser b;
      TThumbEx* t = b.NewThumbAt(true, true, -1);
      t->SetSourceFileName(f);
      t->SetSourceFileDate(PxEncodeDate(2020, 1, 1));
      t->SetSourceExifFileDate(-1);
      TThumbsBrowserShellProcessor p;
      p.SetAttachedBrowser(&b);
      std::vector<std::string> errors;
      p.OnError = [&](const std::string& f, const std::string& why) { errors.push_back(f + ": " + why); };
      const std::string ext = TB_ExtractFileExt(f);
      const auto written = p.SH_OP_SaveTo(out, ext, omPickAll, IfNo_condition);
      ASSERT_EQ(written.size(), 1u) << label;
      // The turn: alternately left and right, as the user marked it.
      const bool left = o % 2 == 1;
      TPxBitmap want, wantTurned, got;
      ASSERT_TRUE(ShownPicture(f, o, 0, s.Path("want.ppm"), want)) << label;
      ASSERT_TRUE(ShownPicture(f, o, left ? -90 : 90, s.Path("want_t.ppm"), wantTurned)) << label;
      t->SetRotated(left ? tRmLeft : tRmRight);
      ASSERT_EQ(p.SH_OP_Rotate(omPickRotated, IfNo_condition), 1) << label;
      EXPECT_TRUE(errors.empty()) << errors.front();

      for (const bool turned : {false, true}) {
        const std::string o2 = turned ? f : written[0];
        const std::string what = label + (turned ? ", turned" : ", converted");
        TPxBitmap& w = turned ? wantTurned : want;
        ASSERT_TRUE(ShownPicture(o2, 1, 0, s.Path("got.ppm"), got)) << what;
        ASSERT_EQ(got.Width(), w.Width()) << what;
        ASSERT_EQ(got.Height(), w.Height()) << what;
        // Turned without loss, or (a JPEG written again) within its coding error.
        const double d = MeanAbsDiff(got, w);
        if (src.kind == kJpeg)
          EXPECT_LT(d, turned ? 1.0 : 6.0) << what;
        else
          EXPECT_EQ(d, 0.0) << what;
        CompareWithSource(before, o2, got.Width(), got.Height(), what);
      }
      fs::remove(written[0]);
    }
}

}  // namespace

TEST(ThumbsShellMetadata, RotateAndConvertKeepEveryFieldAndTellTheTrueSize) {
  RunTable({{"photo", kJpeg, true}, {"phone", kPng, true}});
}

// TIFF pages, with their fields in IFD0 alone or with an Exif sub-IFD besides, 8 and 16 bits.
TEST(ThumbsShellMetadata, RotateAndConvertKeepTiffIfd0OnlyFieldsAndExifSubIfd) {
  RunTable({{"scan8", kTiff8, false}, {"scan16", kTiff16, false}, {"scan8exif", kTiff8, true},
            {"scan16exif", kTiff16, true}});
}

// A camera's tiny JPEG whose thumbnail cannot be read gets a new one when it is turned: never larger than the
// picture itself.
TEST(ThumbsShellMetadata, ANewThumbnailIsNeverLargerThanThePicture) {
  for (const char* tool : {"exiftool", "convert", "identify"})
    if (!ToolAvailable(tool)) GTEST_SKIP() << "needs " << tool;
  TScratch s;
  const std::string f = s.Path("tiny.jpg"), junk = s.Path("junk.bin");
  Tool("convert -size 8x8 xc:orange -strip -sampling-factor 1x1 '" + f + "'");
  // A JPEG's first markers and no more: 28 bytes no decoder reads.
  WriteFileBytes(junk, std::string("\xff\xd8\xff\xdb\x00\x43", 6) + std::string(22, 'Z'));
  Tool("exiftool -q -overwrite_original -n -Orientation=1 -Make=Canon '-ThumbnailImage<=" + junk + "' '" + f + "'");
  ASSERT_EQ(Tool("exiftool -n -s3 -ThumbnailLength '" + f + "'"), "28");
  TThumbsBrowser b;
  TThumbEx* t = b.NewThumbAt(true, true, -1);
  t->SetSourceFileName(f);
  t->SetRotated(tRmRight);
  TThumbsBrowserShellProcessor p;
  p.SetAttachedBrowser(&b);
  ASSERT_EQ(p.SH_OP_Rotate(omPickRotated, IfNo_condition), 1);
  Tool("exiftool -b -ThumbnailImage '" + f + "' > '" + s.Path("t.jpg") + "'");
  const std::string size = Tool("identify -format '%w %h' '" + s.Path("t.jpg") + "'");
  int tw = 0, th = 0;
  std::istringstream(size) >> tw >> th;
  EXPECT_TRUE(tw >= 1 && th >= 1 && tw <= 8 && th <= 8) << size;
}
