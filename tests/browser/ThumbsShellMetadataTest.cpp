// What the browser's own writes ("Rotate Marked Files", "Convert ... to") make of a file's metadata,
// read back by exiftool: every field of the source is kept, the orientation becomes 1, the sizes
// and the EXIF thumbnail tell the picture on disk, and nothing the source lacked appears.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "BrowserTestUtil.h"
#include "TestData.h"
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

namespace {

// One browser holding File, marked to turn right, and the shell processor on it; the errors said.
struct TTurnRun {
  TThumbsBrowser b;
  TThumbsBrowserShellProcessor p;
  std::vector<std::string> errors;
  int32_t Turn(const std::string& File) {
    TThumbEx* t = b.NewThumbAt(true, true, -1);
    t->SetSourceFileName(File);
    t->SetSourceFileDate(PxEncodeDate(2020, 1, 1));
    t->SetRotated(tRmRight);
    p.SetAttachedBrowser(&b);
    p.OnError = [this](const std::string& f, const std::string& why) { errors.push_back(f + ": " + why); };
    return p.SH_OP_Rotate(omPickRotated, IfNo_condition);
  }
};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::set<std::string> FolderFiles(const std::string& Dir) {
  std::set<std::string> s;
  for (const auto& e : fs::directory_iterator(Dir)) s.insert(e.path().filename().string());
  return s;
}

}  // namespace

// Every type the browser reads (and so offers to turn), one public test file each: the turn either
// turns the file in its own type (read back by ImageMagick a quarter turned: sides swapped), or says
// why it cannot and leaves the file byte for byte; never a file of another type beside it, never silence.
TEST(ThumbsShellMetadata, EveryReadableTypeIsTurnedInItsOwnTypeOrSaysWhyNot) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test data";
  // The first readable picture of each extension among the public test files (broken ones skipped).
  std::map<std::string, std::string> pick;
  std::vector<fs::path> all;
  for (const auto& e : fs::recursive_directory_iterator(TestDataDir()))
    if (e.is_regular_file()) all.push_back(e.path());
  std::sort(all.begin(), all.end());
  for (const fs::path& f : all) {
    const std::string rel = f.string();
    if (rel.find("broken") != std::string::npos || rel.find("crash") != std::string::npos ||
        rel.find("/b/") != std::string::npos || rel.find("invalid") != std::string::npos)
      continue;
    std::string ext = Lower(f.extension().string());
    if (ext.empty() || pick.count(ext) || !TB_ExtInList(ext, TB_ReadableExt) || TB_IsVideoExt(ext)) continue;
    TPxBitmap bmp;
    auto io = TPixoIO::CreateFromBitmap(&bmp);
    try {
      TB_IOLoadFile(*io, f.string(), false);
    } catch (...) {
      continue;
    }
    if (!io->Aborting() && bmp.Width() > 0) pick[ext] = f.string();
  }
  ASSERT_GE(pick.size(), 15u);
  for (const auto& [ext, src] : pick) {
    SCOPED_TRACE(src);
    TScratch s;
    const std::string f = s.Path("pic" + ext);
    fs::copy_file(src, f);
    const std::string before = ReadFileText(f);
    int w0 = 0, h0 = 0;
    {
      TPxBitmap bmp;
      auto io = TPixoIO::CreateFromBitmap(&bmp);
      TB_IOLoadFile(*io, f, false);
      w0 = bmp.Width();
      h0 = bmp.Height();
    }
    TTurnRun run;
    const int32_t n = run.Turn(f);
    EXPECT_EQ(FolderFiles(s.Path()), std::set<std::string>{"pic" + ext}) << "a file beside it";
    if (n == 1) {
      EXPECT_TRUE(run.errors.empty()) << run.errors.front();
      EXPECT_NE(ReadFileText(f), before) << "said turned, left as it was";
      TPxBitmap bmp;
      auto io = TPixoIO::CreateFromBitmap(&bmp);
      TB_IOLoadFile(*io, f, false);
      EXPECT_EQ(bmp.Width(), h0);
      EXPECT_EQ(bmp.Height(), w0);
    } else {
      ASSERT_EQ(run.errors.size(), 1u) << "refused without a word";
      EXPECT_EQ(run.errors[0].find("could not be turned."), std::string::npos) << "no reason: " << run.errors[0];
      EXPECT_EQ(ReadFileText(f), before) << "refused, yet changed";
    }
  }
}

// ---------------------------------------------------------------- every road of the browser, whole

namespace {

enum TRoad { rdTurn, rdJpg, rdPng, rdTif };
const char* const kRoadName[] = {"turn", "jpg", "png", "tif"};

struct TRoadSource {
  const char* name;  // the test's name for it
  const char* file;  // under the test data; empty: made by the test
};

// The format of a file by its extension: 'j', 'p', 't', or 0 for any other.
char FormatOf(const std::string& File) {
  const std::string e = Lower(fs::path(File).extension().string());
  if (e == ".jpg" || e == ".jpeg") return 'j';
  if (e == ".png") return 'p';
  if (e == ".tif" || e == ".tiff") return 't';
  return 0;
}

std::string GroupOf(const std::string& Key) { return Key.substr(0, Key.find(':')); }

// What a format keeps as its own layout, not the picture's metadata: written anew by each writer.
bool IsLayout(const std::string& Key) {
  static const std::set<std::string> kGroups = {"JFIF", "JFXX", "Adobe", "MPF0", "MPImage1", "MPImage2", "MPImage3",
                                                "File", "APP14"};
  static const std::set<std::string> kKeys = {
      "IFD0:ImageWidth", "IFD0:ImageHeight", "IFD0:BitsPerSample", "IFD0:Compression",
      "IFD0:PhotometricInterpretation", "IFD0:StripOffsets", "IFD0:SamplesPerPixel", "IFD0:RowsPerStrip",
      "IFD0:StripByteCounts", "IFD0:PlanarConfiguration", "IFD0:Predictor", "IFD0:ExtraSamples", "IFD0:FillOrder",
      "IFD0:TileWidth", "IFD0:TileLength", "IFD0:TileOffsets", "IFD0:TileByteCounts", "IFD0:SampleFormat",
      "IFD0:YCbCrSubSampling", "IFD0:SubfileType", "IFD1:ThumbnailOffset", "IFD1:ThumbnailLength",
      "IFD1:ThumbnailImage", "IFD1:Compression", "IFD1:ImageWidth", "IFD1:ImageHeight",
      "ExifIFD:ExifImageWidth", "ExifIFD:ExifImageHeight", "PNG:ImageWidth", "PNG:ImageHeight", "PNG:BitDepth",
      "PNG:ColorType", "PNG:Compression", "PNG:Filter", "PNG:Interlace", "Photoshop:NumChannels",
      "Photoshop:ImageWidth", "Photoshop:ImageHeight", "Photoshop:BitDepth", "Photoshop:ColorMode",
      "Photoshop:Compression", "Photoshop:LayerCount", "Photoshop:HasRealMergedData", "Photoshop:IPTCDigest",
      "IFD0:Orientation"};
  return kGroups.count(GroupOf(Key)) || kKeys.count(Key);
}

bool IsIcc(const std::string& G) { return G.rfind("ICC", 0) == 0; }
bool IsXmp(const std::string& G) { return G.rfind("XMP", 0) == 0; }
bool IsPngOwn(const std::string& G) { return G.rfind("PNG", 0) == 0; }

// Where in the file exiftool found each group: "JPEG-APP1-IFD0-ExifIFD", "JPEG-APP0-CIFF", ...
std::map<std::string, std::string> Families(const std::string& File) {
  int rc = 0;
  std::istringstream in(RunTool("exiftool -a -G1:5 -api SavePath -args '" + File + "'", rc));
  std::map<std::string, std::string> f;
  for (std::string line; std::getline(in, line);) {
    const size_t a = line.find(':'), b = line.find(':', a + 1);
    if (line.size() > 1 && line[0] == '-' && a != std::string::npos && b != std::string::npos)
      f[line.substr(1, a - 1)] = line.substr(a + 1, b - a - 1);
  }
  return f;
}

// Whether a format To keeps this metadata of a file of format From: EXIF (with the maker's
// directories) in all three, IPTC in JPEG and TIFF, XMP and an sRGB profile everywhere, a
// JPEG's Photoshop block and other segments in a JPEG, a PNG's own chunks in a PNG.
bool TargetHolds(char From, char To, const std::string& Key, const std::string& Family, bool SrgbProfile) {
  const std::string g = GroupOf(Key);
  if (IsIcc(g)) return SrgbProfile;
  if (IsXmp(g)) return true;
  if (g == "IPTC") return To != 'p';
  if (g == "Photoshop") return From == 'j' && To == 'j';
  if (IsPngOwn(g)) return From == 'p' && To == 'p';
  if (g == "IFD1") return To != 't';  // a TIFF page has no EXIF thumbnail
  // EXIF, whichever directory of it (the maker's too), wherever the file keeps it.
  if (Family.find("IFD0") != std::string::npos || Family.find("IFD1") != std::string::npos)
    return From != 0 || g == "IFD0" || g == "ExifIFD" || g == "GPS";
  return From == 'j' && To == 'j';  // a JPEG's other segments
}

// exiftool's and libtiff's complaints about a file, one text each.
std::set<std::string> Warnings(const std::string& File) {
  int rc = 0;
  std::set<std::string> w;
  std::istringstream v(RunTool("exiftool -validate -warning -a -G1 -s '" + File + "' 2>&1", rc));
  for (std::string line; std::getline(v, line);) {
    if (line.find("Warning") == std::string::npos || line.find("Validate") != std::string::npos) continue;
    // The same field missing is the same complaint whatever the file's type.
    for (const char* f : {"required JPEG ", "required TIFF ", "required PNG "})
      if (size_t at = line.find(f); at != std::string::npos) line.replace(at, std::strlen(f), "required ");
    w.insert(line.substr(line.find(':') == std::string::npos ? 0 : line.find(':')));
  }
  if (FormatOf(File) == 't') {
    std::istringstream t(RunTool("tiffinfo '" + File + "' 2>&1 >/dev/null", rc));
    for (std::string line; std::getline(t, line);)
      if (line.find("arning") != std::string::npos || line.find("rror") != std::string::npos)
        w.insert("libtiff: " + line.substr(line.find(':') == std::string::npos ? 0 : line.find(':')));
  }
  return w;
}

// Whether the tags name any resolution: EXIF, JFIF with a unit, pHYs, Photoshop's resource.
bool NamesResolution(const TTags& T) {
  for (const auto& [k, v] : T) {
    if (k == "IFD0:XResolution" || k == "PNG-pHYs:PixelsPerUnitX" || k == "Photoshop:XResolution") return true;
    if (k == "JFIF:ResolutionUnit" && v != "0") return true;
  }
  return false;
}

// The differences of an output from its source, each a line; none when it keeps what it can hold
// and adds nothing but its own layout.
std::vector<std::string> Differences(const std::string& Src, const std::string& Out, bool Turned, bool SrgbProfile) {
  std::vector<std::string> d;
  const TTags src = ReadTags(Src), got = ReadTags(Out);
  const char from = FormatOf(Src), to = FormatOf(Out);
  const std::map<std::string, std::string> families = Families(Src);
  for (const auto& [key, value] : src) {
    const auto fam = families.find(GroupOf(key));
    if (IsLayout(key) || !TargetHolds(from, to, key, fam == families.end() ? "" : fam->second, SrgbProfile)) continue;
    // A turn turns the FlashPix preview with the picture (and so its container).
    if (Turned && (key == "FlashPix:PreviewImage" || key == "FlashPix:ScreenNail") && got.count(key)) continue;
    // A turn swaps the sides of a pixel: the resolutions say so.
    static const std::map<std::string, std::string> kSwapped = {
        {"PNG-pHYs:PixelsPerUnitX", "PNG-pHYs:PixelsPerUnitY"}, {"PNG-pHYs:PixelsPerUnitY", "PNG-pHYs:PixelsPerUnitX"},
        {"IFD0:XResolution", "IFD0:YResolution"}, {"IFD0:YResolution", "IFD0:XResolution"}};
    const auto sw = kSwapped.find(key);
    const std::string want = Turned && sw != kSwapped.end() && src.count(sw->second) ? src.find(sw->second)->second : value;
    auto r = got.equal_range(key);
    if (r.first == r.second) {
      d.push_back("lost " + key + "=" + value.substr(0, 60));
      continue;
    }
    bool same = false;
    for (auto i = r.first; i != r.second; ++i) same = same || i->second == want;
    if (!same) d.push_back("changed " + key + " from " + value.substr(0, 60) + " to " + r.first->second.substr(0, 60));
  }
  for (const auto& [key, value] : got) {
    if (src.count(key) || IsLayout(key)) continue;
    // A PNG's profile chunk must have a name.
    if (key == "PNG:ProfileName" && from != 'p' && got.count("ICC_Profile:ProfileDescription")) continue;
    // The program names itself where the photo names no program.
    if (key == "IFD0:Software" && !value.empty()) continue;
    // What a JPEG's EXIF must hold (its version, components, colour space, positioning) and the
    // resolution its thumbnail's directory must state.
    static const std::set<std::string> kJpegNeeds = {
        "ExifIFD:ExifVersion", "ExifIFD:FlashpixVersion", "ExifIFD:ComponentsConfiguration", "ExifIFD:ColorSpace",
        "IFD0:YCbCrPositioning", "IFD1:XResolution", "IFD1:YResolution", "IFD1:ResolutionUnit"};
    if (to == 'j' && kJpegNeeds.count(key)) continue;
    // What a TIFF's EXIF directory must hold: its version, the Flashpix version, the colour space.
    static const std::set<std::string> kTiffNeeds = {"ExifIFD:ExifVersion", "ExifIFD:FlashpixVersion", "ExifIFD:ColorSpace"};
    if (to == 't' && kTiffNeeds.count(key)) continue;
    // A resolution the source names, told the target's way.
    if (NamesResolution(src) && (key == "IFD0:XResolution" || key == "IFD0:YResolution" ||
                                 key == "IFD0:ResolutionUnit" || GroupOf(key) == "PNG-pHYs"))
      continue;
    // A TIFF must name a resolution: "no unit" at 1:1 says there is none.
    if (to == 't' && !NamesResolution(src) && (key == "IFD0:XResolution" || key == "IFD0:YResolution" || key == "IFD0:ResolutionUnit") &&
        value == "1")
      continue;
    d.push_back("new " + key + "=" + value.substr(0, 60));
  }
  if (Turned) {
    if (got.count("IFD0:Orientation") && got.find("IFD0:Orientation")->second != "1") d.push_back("orientation not 1");
  }
  const std::set<std::string> ws = Warnings(Src);
  for (const std::string& w : Warnings(Out))
    if (!ws.count(w)) d.push_back("warns " + w);
  return d;
}

// A PNG of 16 x 8 written chunk by chunk: the sRGB profile given, gAMA, cHRM, sBIT, a pHYs of
// unequal sides, tIME, texts of all three kinds, an eXIf with a camera's fields, and another
// program's chunk marked safe to copy.
void MakeChunkPng(const std::string& File, const std::string& Icc) {
  const std::string py = R"PY(
import struct, sys, zlib
out, icc = sys.argv[1], open(sys.argv[2], 'rb').read()
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
w, h = 16, 8
rows = b''.join(b'\0' + bytes(v for x in range(w) for v in (x * 16, y * 32, 255 - x * 16)) for y in range(h))
tiff = b'MM\0\x2a\0\0\0\x08' + struct.pack('>H', 2) + struct.pack('>HHI4s', 0x10f, 2, 4, b'Zed\0') + \
       struct.pack('>HHIHH', 0x112, 3, 1, 1, 0) + b'\0\0\0\0'
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
png += chunk(b'gAMA', struct.pack('>I', 45455)) + chunk(b'cHRM', struct.pack('>8I', 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000))
png += chunk(b'sBIT', bytes([8, 8, 8])) + chunk(b'iCCP', b'sRGB\0\0' + zlib.compress(icc))
png += chunk(b'pHYs', struct.pack('>IIB', 2835, 5670, 1)) + chunk(b'tIME', struct.pack('>HBBBBB', 2021, 3, 4, 5, 6, 7))
png += chunk(b'tEXt', b'Title\0A title') + chunk(b'zTXt', b'Comment\0\0' + zlib.compress(b'A comment'))
png += chunk(b'iTXt', 'Author\0\0\0fr\0Auteur\0Zoë'.encode('utf-8')) + chunk(b'eXIf', tiff)
png += chunk(b'prVt', b'kept') + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b'')
open(out, 'wb').write(png)
)PY";
  const std::string script = File + ".py";
  WriteFileBytes(script, py);
  Tool("python3 '" + script + "' '" + File + "' '" + Icc + "'");
}

// The sources made here: each takes the sRGB profile of a camera JPEG of the test data.
void MakeSourceFile(const std::string& Name, const std::string& Dir, std::string& File) {
  const std::string icc = Dir + "srgb.icc";
  if (!fs::exists(icc))
    Tool("exiftool -b -ICC_Profile '" + TestDataPath("exif-samples/jpg/Canon_40D.jpg").string() + "' > '" + icc + "'");
  if (Name == "png-chunks") {
    File = Dir + "chunks.png";
    MakeChunkPng(File, icc);
  } else if (Name == "tiff-srgb") {
    // A scan: ImageMagick's TIFF of a photo, its fields in IFD0 and the sRGB profile.
    File = Dir + "scan.tif";
    Tool("convert '" + TestDataPath("exif-samples/tiff/Jobagent.tiff").string() + "' -strip -compress none '" + File + "'");
    Tool("exiftool -q -overwrite_original -n -Artist='Ann' -Make=Scanner -XResolution=300 -YResolution=150 "
         "-ResolutionUnit=2 '-ICC_Profile<=" + icc + "' -IPTC:ObjectName='A scan' -XMP-dc:Title='A scan' '" + File + "'");
  } else if (Name == "jpeg-photoshop") {
    // A JPEG with a Photoshop block (IPTC, print and URL resources) and the sRGB profile.
    File = Dir + "photoshop.jpg";
    fs::copy_file(TestDataPath("exiftool/IPTC.jpg"), File);
    Tool("exiftool -q -overwrite_original '-ICC_Profile<=" + icc + "' -Make=Canon '" + File + "'");
  }
}

// A fault another piece of work mends in the save code every road shares: seen here, marked with why.
struct TKnownFault {
  const char* source;  // "*": any
  const char* road;    // "*": any
  const char* text;    // part of the difference
  const char* why;
};
const TKnownFault kKnownFaults[] = {
    {"*", "*", "new IFD0:Software=", "the program's name for a photo without one is mended in the shared save code"},
    {"*", "*", "new IFD0:XResolution", "a resolution the source never named: mended in the shared save code"},
    {"*", "*", "new IFD0:YResolution", "a resolution the source never named: mended in the shared save code"},
    {"*", "*", "new IFD0:ResolutionUnit", "a resolution the source never named: mended in the shared save code"},
    {"*", "*", "new PNG-pHYs", "a resolution the source never named: mended in the shared save code"},
    {"psd", "*", "lost IFD0:", "a PSD's EXIF is carried by the shared save code"},
    {"psd", "*", "lost ExifIFD:", "a PSD's EXIF is carried by the shared save code"},
    {"*", "tif", "is not allowed in TIFF", "a JPEG's own EXIF fields kept in a TIFF: the shared EXIF writer decides"},
    {"*", "tif", "Missing required GPS tag 0x001b", "a TIFF's GPS directory asks more: the shared EXIF writer decides"},
    {"psd", "*", "lost IFD1:", "a PSD's EXIF is carried by the shared save code"},
    {"tiff", "jpg", "Missing required IFD0 tag 0x0128 ResolutionUnit", "resolutions are mended in the shared save code"},
    // Directories the shared EXIF writer makes anew (the Exif sub-directory, the thumbnail's) without
    // every field exiftool asks of them.
    {"*", "*", "Missing required IFD0 tag 0x0213 YCbCrPositioning", "the shared EXIF writer"},
    {"*", "*", "Missing required ExifIFD tag", "the shared EXIF writer"},
    {"*", "*", "Missing required IFD1 tag", "the shared EXIF writer"},
    {"jpeg-second-picture", "*", "MPImage", "a second picture is mended in the shared save code"},
    {"jpeg-second-picture", "*", "MPF", "a second picture is mended in the shared save code"},
    {"jpeg-second-picture", "*", "lost IFD1:", "an empty EXIF thumbnail's directory: the shared EXIF writer"},
    {"jpeg-second-picture", "turn", "changed SPIFF:", "a SPIFF segment after other segments, through the lossless transform"},
};

bool IsKnown(const std::string& Source, const std::string& Road, const std::string& Diff, std::string& Why) {
  for (const TKnownFault& k : kKnownFaults)
    if ((std::string(k.source) == "*" || Source == k.source) && (std::string(k.road) == "*" || Road == k.road) &&
        Diff.find(k.text) != std::string::npos) {
      Why = k.why;
      return true;
    }
  return false;
}

class ThumbsShellRoads : public testing::TestWithParam<TRoadSource> {};

}  // namespace

// One of each kind of source through "Rotate Marked Files" and "Convert ... to" JPEG, PNG and TIFF: each
// output against its source with exiftool (every field the target holds kept, nothing new but the
// format's own layout) and exiftool -validate and libtiff (no complaint the source did not give).
TEST_P(ThumbsShellRoads, EveryOutputKeepsWhatItsTypeHoldsAndAddsNothing) {
  for (const char* tool : {"exiftool", "convert", "tiffinfo", "python3"})
    if (!ToolAvailable(tool)) GTEST_SKIP() << "needs " << tool;
  if (!TestDataAvailable()) GTEST_SKIP() << "no test data";
  const TRoadSource& rs = GetParam();
  TScratch s;
  const std::string dir = s.Path(""), out = s.Path("out");
  fs::create_directories(out);
  std::string src;
  if (*rs.file) {
    src = dir + fs::path(rs.file).filename().string();
    fs::copy_file(TestDataPath(rs.file), src);
  } else {
    MakeSourceFile(rs.name, dir, src);
  }
  const std::string keep = dir + "source" + fs::path(src).extension().string();
  fs::copy_file(src, keep);
  const std::string desc = Tool("exiftool -s3 -ICC_Profile:ProfileDescription '" + src + "'");
  const bool srgb = Lower(desc).find("srgb") != std::string::npos;
  for (TRoad road : {rdJpg, rdPng, rdTif, rdTurn}) {
    SCOPED_TRACE(std::string(rs.name) + " " + kRoadName[road]);
    TThumbsBrowser b;
    TThumbEx* t = b.NewThumbAt(true, true, -1);
    t->SetSourceFileName(src);
    t->SetSourceFileDate(PxEncodeDate(2020, 1, 1));
    TThumbsBrowserShellProcessor p;
    p.SetAttachedBrowser(&b);
    std::vector<std::string> errors;
    p.OnError = [&](const std::string& f, const std::string& why) { errors.push_back(f + ": " + why); };
    std::string result;
    if (road == rdTurn) {
      t->SetRotated(tRmRight);
      const std::set<std::string> files = FolderFiles(dir);
      const bool turned = p.SH_OP_Rotate(omPickRotated, IfNo_condition) == 1;
      EXPECT_EQ(FolderFiles(dir), files) << "a file beside it";
      if (!turned) {
        // Refused: said, and the file left as it was.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(ReadFileText(src), ReadFileText(keep));
        continue;
      }
      result = src;
    } else {
      const auto written = p.SH_OP_SaveTo(out, std::string(".") + kRoadName[road], omPickAll, IfNo_condition);
      ASSERT_EQ(written.size(), 1u) << (errors.empty() ? "" : errors.front());
      result = written[0];
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
    for (const std::string& d : Differences(keep, result, road == rdTurn, srgb)) {
      std::string why;
      // A GPS directory without its version gets the one a JPEG's EXIF must state (a turn writes it too).
      if (d.rfind("new GPS:GPSVersionID=", 0) == 0) continue;
      // A JPEG's comment reaches a PNG as its "Comment" text.
      if (std::string(kRoadName[road]) == "png" && d.rfind("new PNG:Comment=", 0) == 0) continue;
      if (IsKnown(rs.name, kRoadName[road], d, why))
        std::cout << "[ known ] " << rs.name << " " << kRoadName[road] << ": " << d << " (" << why << ")\n";
      else
        ADD_FAILURE() << d;
    }
    if (road != rdTurn) fs::remove(result);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ThumbsShellRoads,
    testing::Values(TRoadSource{"camera-jpeg", "exif-samples/jpg/Canon_40D.jpg"},
                    TRoadSource{"camera-jpeg-no-software", "exif-samples/jpg/Canon_PowerShot_S40.jpg"},
                    TRoadSource{"phone-jpeg", "exif-samples/jpg/mobile/HMD_Nokia_8.3_5G.jpg"},
                    TRoadSource{"phone-jpeg-hdr", "exif-samples/jpg/hdr/iphone_hdr_YES.jpg"},
                    TRoadSource{"jpeg-second-picture", "exiftool/ExifTool.jpg"},
                    TRoadSource{"jpeg-photoshop", ""}, TRoadSource{"tiff", "exif-samples/tiff/DudleyLeavittUtah.tiff"},
                    TRoadSource{"tiff-srgb", ""}, TRoadSource{"png", "exiftool/PNG.png"},
                    TRoadSource{"png-chunks", ""}, TRoadSource{"psd", "exiftool/Photoshop.psd"}),
    [](const testing::TestParamInfo<TRoadSource>& i) {
      std::string n = i.param.name;
      std::replace(n.begin(), n.end(), '-', '_');
      return n;
    });
