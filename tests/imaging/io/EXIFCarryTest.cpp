// Real camera photos saved as JPEG, PNG and TIFF (and the TIFF again as JPEG), each output read by
// exiftool beside its source: no EXIF, GPS or maker-note field is lost or changed beyond what the
// save changes (orientation, pixel size, thumbnail, Software, modification date), no GPS field is
// made up, and the tags the EXIF standard types as signed or undefined keep those types.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "JpegPngTestUtil.h"
#include "TestData.h"
#include "imaging/codecs/CodecRoutes.h"
#include "imaging/io/PxFileFormats.h"
#include "imaging/io/PxFormatEntries.h"
#include "imaging/io/PxJpegTransform.h"
#include "imaging/io/PxMetaInject.h"

using namespace jptest;

// Named: the test sources of a folder are compiled together, and their helpers must not meet.
namespace exifcarry {

class EXIFCarry : public ::testing::Test {
protected:
  void SetUp() override {
    PxIOModuleStartup();
    if (!PxCodecRoute(iofmtTIFF).WriteStream) PxRegisterCodec(iofmtTIFF, TIFFFrontRead, TIFFFrontWrite, TIFFFrontTry);
  }
  void TearDown() override { PxIOModuleShutdown(); }
};

std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::string Join(const std::vector<std::string>& Files) {
  std::string s;
  for (const std::string& f : Files) s += " " + Quote(f);
  return s;
}

// Every field exiftool reads, per file, keyed "family0:family1:Tag" (one exiftool run for all).
using TFields = std::map<std::string, QJsonValue>;
std::map<std::string, TFields> ReadFields(const std::vector<std::string>& Files) {
  int rc = 0;
  const std::string json = RunTool("{ exiftool -a -G0:1 -n -j" + Join(Files) + " 2>/dev/null; }", rc);
  std::map<std::string, TFields> out;
  const QJsonArray all = QJsonDocument::fromJson(QByteArray::fromStdString(json)).array();
  for (const QJsonValue& v : all) {
    const QJsonObject o = v.toObject();
    TFields& f = out[o.value("SourceFile").toString().toStdString()];
    for (auto it = o.begin(); it != o.end(); ++it) f[it.key().toStdString()] = it.value();
  }
  return out;
}

// The type exiftool names for a tag of a directory, per file ("rational64s[1]"); one run.
std::map<std::string, std::map<std::string, std::string>> ReadTypes(const std::vector<std::string>& Files) {
  int rc = 0;
  std::istringstream lines(RunTool("{ exiftool -v2" + Join(Files) + " 2>/dev/null; }", rc));
  std::map<std::string, std::map<std::string, std::string>> out;
  std::string file;
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind("======== ", 0) == 0) file = l.substr(9);
    const size_t t = l.find("- Tag 0x");
    if (t == std::string::npos || file.empty()) continue;
    const std::string tag = l.substr(t + 6, 6);
    const size_t comma = l.find(", ", t), close = l.rfind(')');
    // The first directory holding the tag counts (the thumbnail's IFD1 comes after IFD0).
    if (comma != std::string::npos && close != std::string::npos && !out[file].count(tag))
      out[file][tag] = l.substr(comma + 2, close - comma - 2);
  }
  return out;
}

bool IsMetadata(const std::string& Key) {
  // The thumbnail's directory describes a new thumbnail.
  if (Key.rfind("EXIF:IFD1:", 0) == 0) return false;
  return Key.rfind("EXIF:", 0) == 0 || Key.rfind("MakerNotes:", 0) == 0;
}

std::string Text(const QJsonValue& V) {
  if (V.isString()) return V.toString().toStdString();
  if (V.isDouble()) return QString::number(V.toDouble(), 'g', 15).toStdString();
  return QString::fromUtf8(QJsonDocument(QJsonArray{V}).toJson(QJsonDocument::Compact)).toStdString();
}

bool SameValue(const QJsonValue& A, const QJsonValue& B) {
  bool okA = false, okB = false;
  const double a = QString::fromStdString(Text(A)).toDouble(&okA), b = QString::fromStdString(Text(B)).toDouble(&okB);
  if (okA && okB) return a == b || std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
  return Text(A) == Text(B);
}

// What a save may change: the expected value (nullopt: anything, or leave out).
struct TExpect {
  std::map<std::string, std::string> set;  // fields with the value the save gives them
  std::set<std::string> free;              // fields a save may change at will
};

// Differences of Out against Src, one line each.
std::string Compare(const TFields& Src, const TFields& Out, const TExpect& E) {
  std::string r;
  for (const auto& [key, v] : Src) {
    if (!IsMetadata(key) || E.free.count(key) || E.set.count(key)) continue;
    const auto it = Out.find(key);
    if (it == Out.end()) r += "  lost " + key + " = " + Text(v) + "\n";
    // Where a maker note's preview starts in the file moves with the note; its length is compared.
    else if (key.ends_with(":PreviewImageStart")) continue;
    else if (!SameValue(v, it->second)) r += "  changed " + key + ": " + Text(v) + " -> " + Text(it->second) + "\n";
  }
  for (const auto& [key, want] : E.set) {
    const auto it = Out.find(key);
    if (it == Out.end()) r += "  missing " + key + " (want " + want + ")\n";
    else if (!SameValue(QJsonValue(QString::fromStdString(want)), it->second))
      r += "  " + key + " is " + Text(it->second) + ", want " + want + "\n";
  }
  // The version a GPS directory must state (EXIF's rules) is no invention where the photo's lacked it.
  for (const auto& [key, v] : Out)
    if (key.rfind("EXIF:GPS:", 0) == 0 && !Src.count(key) && key != "EXIF:GPS:GPSVersionID")
      r += "  invented " + key + " = " + Text(v) + "\n";
  return r;
}

constexpr const char* kSoftware = "Zarvo Lumigrafter test";

// Saves the loaded photo the way the editor does: through the writer, then the EXIF injection
// (JPEG and TIFF) that follows every save of a photo with EXIF.
bool SaveAsTheEditorDoes(TPixoIO& IO, const std::string& Out) {
  IO.Params()->SetEXIF_Software(kSoftware);
  IO.SaveToFile(Out);
  if (IO.Aborting()) return false;
  const std::string ext = std::filesystem::path(Out).extension().string();
  if (ext == ".jpg") return InjectJpegEXIF(IO, Out);
  if (ext == ".tif") return InjectTIFFEXIF(IO, Out, 0);
  return true;
}

// exiftool's validation warnings of a file, one each.
std::set<std::string> ValidationWarnings(const std::string& F) {
  int rc = 0;
  std::set<std::string> r;
  std::istringstream in(RunTool("exiftool -q -q -validate -warning -a -s3 " + Quote(F) + " 2>&1", rc));
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line.rfind("OK", 0) != 0 && line.find(" Warning") == std::string::npos) r.insert(line);
  return r;
}

}  // namespace exifcarry

using exifcarry::EXIFCarry;

TEST_F(EXIFCarry, CameraPhotosKeepEveryFieldInEverySave) {
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "no exiftool";
  if (!TestDataAvailable()) GTEST_SKIP() << "no test data";
  TScratch tmp("exifcarry");
  std::vector<std::string> sources;
  // Photos whose fields sit outside their EXIF, in segments only a JPEG holds (a Casio QV-CI
  // note, FLIR's and InfiRay's thermal data, other programs' segments): the every-picture save test
  // checks them with what each type can hold.
  const std::set<std::string> outsideExif{"CasioQVCI.jpg", "ExifTool.jpg", "FLIR.jpg", "InfiRay.jpg"};
  for (const auto& e : std::filesystem::directory_iterator(TestDataPath("exiftool")))
    if (e.path().extension() == ".jpg" && !outsideExif.count(e.path().filename().string()))
      sources.push_back(e.path().string());
  std::sort(sources.begin(), sources.end());
  sources.push_back(TestDataPath("pillow/flower.jpg").string());
  ASSERT_GE(sources.size(), 11u);
  // Two photos as phones write them: an orientation of 0, and an artist in UTF-8.
  int rc = 0;
  const std::string zero = tmp("orientation0.jpg"), utf8 = tmp("utf8artist.jpg");
  RunTool("exiftool -q -n -Orientation=0 -o " + exifcarry::Quote(zero) + " " + exifcarry::Quote(TestDataPath("exiftool/Ricoh.jpg").string()), rc);
  ASSERT_EQ(rc, 0);
  RunTool("exiftool -q -Artist='Ана Петрова' -o " + exifcarry::Quote(utf8) + " " + exifcarry::Quote(TestDataPath("exiftool/GPS.jpg").string()), rc);
  ASSERT_EQ(rc, 0);
  sources.push_back(zero);
  sources.push_back(utf8);

  struct TOut {
    std::string src, file, what;
    int32_t w = 0, h = 0;  // the saved picture's size
  };
  std::vector<TOut> outs;
  const auto save = exifcarry::SaveAsTheEditorDoes;
  for (size_t i = 0; i < sources.size(); ++i) {
    const std::string& src = sources[i];
    const std::string stem = tmp(std::to_string(i));
    for (const char* ext : {".jpg", ".png", ".tif"}) {
      TPixoIO io;
      io.LoadFromFile(src);
      ASSERT_FALSE(io.Aborting()) << src;
      ASSERT_TRUE(save(io, stem + ext)) << src << ext;
      outs.push_back({src, stem + ext, ext, io.PxBitmap()->Width(), io.PxBitmap()->Height()});
    }
    {
      // The TIFF opened again and saved as JPEG.
      TPixoIO io;
      io.LoadFromFile(stem + ".tif");
      ASSERT_FALSE(io.Aborting()) << src;
      ASSERT_TRUE(save(io, stem + "_from_tif.jpg")) << src;
      outs.push_back({src, stem + "_from_tif.jpg", "TIFF then JPEG", io.PxBitmap()->Width(), io.PxBitmap()->Height()});
    }
    {
      // The PNG (EXIF in its eXIf chunk) opened again and saved as JPEG.
      TPixoIO io;
      io.LoadFromFile(stem + ".png");
      ASSERT_FALSE(io.Aborting()) << src;
      ASSERT_TRUE(save(io, stem + "_from_png.jpg")) << src;
      outs.push_back({src, stem + "_from_png.jpg", "PNG then JPEG", io.PxBitmap()->Width(), io.PxBitmap()->Height()});
    }
    {
      // A smaller picture saved with the photo's metadata (as after Rescale).
      TPixoIO io;
      io.LoadFromFile(src);
      ASSERT_FALSE(io.Aborting()) << src;
      const int32_t w = std::max(1, io.PxBitmap()->Width() / 2), h = std::max(1, io.PxBitmap()->Height() / 2);
      FillPattern(*io.PxBitmap(), w, h);
      ASSERT_TRUE(save(io, stem + "_half.jpg")) << src;
      outs.push_back({src, stem + "_half.jpg", "half size as JPEG", w, h});
    }
  }
  std::vector<std::string> all = sources;
  for (const TOut& o : outs) all.push_back(o.file);
  const auto fields = exifcarry::ReadFields(all);
  const auto types = exifcarry::ReadTypes(all);

  for (const TOut& o : outs) {
    SCOPED_TRACE(o.src + " saved as " + o.what);
    const exifcarry::TFields& src = fields.at(o.src);
    ASSERT_TRUE(fields.count(o.file)) << o.file;
    const exifcarry::TFields& out = fields.at(o.file);
    exifcarry::TExpect e;
    // The decision data's offset counts from the file's start: it moves with the EXIF's place.
    e.free = {"EXIF:IFD0:ModifyDate", "MakerNotes:Canon:OriginalDecisionDataOffset"};
    const bool hasExif = std::any_of(src.begin(), src.end(), [](const auto& f) { return f.first.rfind("EXIF:", 0) == 0; });
    if (hasExif) e.set["EXIF:IFD0:Software"] = exifcarry::kSoftware;
    if (src.count("EXIF:IFD0:Orientation")) {
      const int v = src.at("EXIF:IFD0:Orientation").toInt();
      e.set["EXIF:IFD0:Orientation"] = std::to_string(v >= 1 && v <= 8 ? v : 1);
    }
    if (src.count("EXIF:ExifIFD:ExifImageWidth")) e.set["EXIF:ExifIFD:ExifImageWidth"] = std::to_string(o.w);
    if (src.count("EXIF:ExifIFD:ExifImageHeight")) e.set["EXIF:ExifIFD:ExifImageHeight"] = std::to_string(o.h);
    EXPECT_EQ(exifcarry::Compare(src, out, e), "");
    // The maker notes as many tags as before (a damaged note loses some and misreads others).
    size_t notesIn = 0, notesOut = 0;
    for (const auto& [k, v] : src) notesIn += k.rfind("MakerNotes:", 0) == 0;
    for (const auto& [k, v] : out) notesOut += k.rfind("MakerNotes:", 0) == 0;
    EXPECT_EQ(notesOut, notesIn);
    // Types as the EXIF standard gives them, wherever the output has the tag.
    const std::map<std::string, std::set<std::string>> standard = {
        {"0x9201", {"rational64s[1]"}}, {"0x9203", {"rational64s[1]"}}, {"0x9204", {"rational64s[1]"}},
        {"0x9000", {"undef[4]"}},       {"0xa000", {"undef[4]"}},       {"0xa002", {"int16u[1]", "int32u[1]"}},
        {"0xa003", {"int16u[1]", "int32u[1]"}}};
    ASSERT_TRUE(types.count(o.file));
    for (const auto& [tag, allowed] : standard) {
      const auto it = types.at(o.file).find(tag);
      if (it != types.at(o.file).end()) EXPECT_TRUE(allowed.count(it->second)) << tag << " is " << it->second;
    }
  }
  // Sanity of the oracle: Ricoh's maker note has its seven tags, the phone photos their position.
  EXPECT_EQ(fields.at(TestDataPath("exiftool/Ricoh.jpg").string()).count("MakerNotes:Ricoh:FirmwareVersion"), 1u);
  EXPECT_EQ(fields.at(TestDataPath("exiftool/Apple.jpg").string()).count("EXIF:GPS:GPSLatitude"), 1u);
}

// Fields edited after loading are written with their new values, in their standard types (the
// signed ones as SRATIONAL, also when negative), the sub-second texts with their NUL; what was not
// edited stays as the photo held it.
TEST_F(EXIFCarry, EditedFieldsAreWrittenInTheirStandardTypes) {
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "no exiftool";
  if (!TestDataAvailable()) GTEST_SKIP() << "no test data";
  TScratch tmp("exifedit");
  const std::string src = TestDataPath("exiftool/Google.jpg").string();
  std::vector<std::string> files = {src};
  for (const char* ext : {".jpg", ".png", ".tif"}) {
    TPixoIO io;
    io.LoadFromFile(src);
    ASSERT_FALSE(io.Aborting());
    TIOParamsVals& p = *io.Params();
    p.SetEXIF_BrightnessValue(-2.5);
    p.SetEXIF_ExposureBiasValue(-0.75);
    p.SetEXIF_ShutterSpeedValue(-1.25);
    p.SetEXIF_SubsecTimeOriginal("42");
    p.SetEXIF_ExifVersion("0231");
    p.SetEXIF_Artist("Ана Петрова");
    const std::string out = tmp(std::string("edited") + ext);
    io.SaveToFile(out);
    ASSERT_FALSE(io.Aborting()) << ext;
    files.push_back(out);
  }
  const auto fields = exifcarry::ReadFields(files);
  const auto types = exifcarry::ReadTypes(files);
  for (size_t i = 1; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const exifcarry::TFields& out = fields.at(files[i]);
    exifcarry::TExpect e;
    e.set = {{"EXIF:ExifIFD:BrightnessValue", "-2.5"},     {"EXIF:ExifIFD:ExposureCompensation", "-0.75"},
             {"EXIF:ExifIFD:ShutterSpeedValue", "2.37841423000544"},  // 2^1.25 s, as exiftool gives it with -n
             {"EXIF:ExifIFD:SubSecTimeOriginal", "42"},    {"EXIF:ExifIFD:ExifVersion", "0231"},
             {"EXIF:IFD0:Artist", "Ана Петрова"}};
    e.free = {"EXIF:IFD0:Software", "EXIF:IFD0:ModifyDate", "EXIF:ExifIFD:ExifImageWidth", "EXIF:ExifIFD:ExifImageHeight"};
    EXPECT_EQ(exifcarry::Compare(fields.at(src), out, e), "");
    const auto& t = types.at(files[i]);
    EXPECT_EQ(t.at("0x9201"), "rational64s[1]");
    EXPECT_EQ(t.at("0x9203"), "rational64s[1]");
    EXPECT_EQ(t.at("0x9204"), "rational64s[1]");
    EXPECT_EQ(t.at("0x9000"), "undef[4]");
    EXPECT_EQ(t.at("0x9291"), "string[3]");  // "42" and its NUL
  }
}

// A photo turned without loss (as "Rotate Marked Files" does it): its EXIF size is the turned
// picture's, everything else of its EXIF (GPS without a version here) stays as it was.
TEST_F(EXIFCarry, LosslessTurnGivesTheTurnedSize) {
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "no exiftool";
  if (!TestDataAvailable()) GTEST_SKIP() << "no test data";
  TScratch tmp("exifturn");
  const std::string src = tmp("wide.jpg"), turned = tmp("turned.jpg");
  {
    // The phone photo's metadata over a 48 x 32 picture.
    TPixoIO io;
    io.LoadFromFile(TestDataPath("exiftool/Apple.jpg").string());
    ASSERT_FALSE(io.Aborting());
    FillPattern(*io.PxBitmap(), 48, 32);
    io.SaveToFile(src);
    ASSERT_FALSE(io.Aborting());
  }
  std::filesystem::copy_file(src, turned);
  ASSERT_TRUE(JpegLosslessTransformFile(turned, jtRotate90, false, TRect{}, jcopyAll, true));
  const auto fields = exifcarry::ReadFields({src, turned});
  exifcarry::TExpect e;
  e.set = {{"EXIF:ExifIFD:ExifImageWidth", "32"}, {"EXIF:ExifIFD:ExifImageHeight", "48"}, {"EXIF:IFD0:Orientation", "1"}};
  e.free = {"EXIF:IFD0:ModifyDate", "EXIF:IFD0:Software"};
  EXPECT_EQ(exifcarry::Compare(fields.at(src), fields.at(turned), e), "");
  EXPECT_EQ(fields.at(src).at("EXIF:ExifIFD:ExifImageWidth").toInt(), 48);
  EXPECT_EQ(fields.at(turned).count("EXIF:GPS:GPSLatitude"), 1u);
}

// Photos whose metadata sits where a camera's seldom does: a raw converter's IFD0 tags (the camera's
// serial number, the raw file's name, its colour calibration) in a TIFF and in a JPEG that also
// names its DNG version; a PNG whose XMP is kept in hex under "Raw profile type xmp"; a JPEG with a
// gain map stored after it, listed by an MPF index and by its XMP; Kodak photos with maker notes
// and an interoperability directory. Saved as JPEG, PNG and TIFF, each output keeps every EXIF,
// maker-note and XMP field of its source (the JPEG's DNG versions too), except what
// would now be untrue: the DNG versions in a TIFF (a TIFF carrying them opens as a raw file) and the
// index and XMP items of the second picture, which no save writes after its own. It gains no
// interoperability or GPS field and no exiftool warning.
TEST_F(EXIFCarry, RawConverterTagsRawProfileXMPAndSecondPicturesInEverySave) {
  if (!ToolAvailable("exiftool") || !ToolAvailable("convert")) GTEST_SKIP() << "no exiftool or ImageMagick";
  if (!TestDataAvailable()) GTEST_SKIP() << "no test data";
  TScratch tmp("exifplaces");
  int rc = 0;
  RunTool("python3 " + exifcarry::Quote(TestFixturePath("metadata/make_sources.py").string()) + " " +
              exifcarry::Quote(tmp("")) + " " + exifcarry::Quote(TestDataPath("pillow/flower.jpg").string()),
          rc);
  ASSERT_EQ(rc, 0);
  const std::string rawTags =
      "-CameraSerialNumber=A1234567 -OriginalRawFileName=IMG_0042.CR2 '-UniqueCameraModel=Canon EOS 5D' "
      "'-LocalizedCameraModel=Canon EOS 5D' '-ColorMatrix1=0.65 -0.1 -0.06 -0.4 1.2 0.2 -0.06 0.1 0.6' "
      "'-AsShotNeutral=0.5 1 0.7' -BaselineExposure=0.25 -RawDataUniqueID=00112233445566778899AABBCCDDEEFF "
      "'-ProfileName=Adobe Standard' -CalibrationIlluminant1#=17 -MakerNoteSafety#=1";
  const std::string tif = tmp("raw-converter.tif"), jpg = tmp("raw-converter.jpg");
  RunTool("convert -size 40x30 gradient:navy-orange -compress lzw " + exifcarry::Quote(tif), rc);
  ASSERT_EQ(rc, 0);
  RunTool("exiftool -q -overwrite_original " + rawTags + " " + exifcarry::Quote(tif), rc);
  ASSERT_EQ(rc, 0);
  RunTool("exiftool -q " + rawTags + " -DNGVersion=1.4.0.0 -DNGBackwardVersion=1.1.0.0 -o " + exifcarry::Quote(jpg) + " " +
              exifcarry::Quote(TestDataPath("pillow/flower.jpg").string()),
          rc);
  ASSERT_EQ(rc, 0);
  const std::vector<std::string> sources = {tif,
                                            jpg,
                                            tmp("raw-profile-xmp.png"),
                                            tmp("gain-map.jpg"),
                                            TestDataPath("exif-samples/jpg/exif-org/kodak-dc240.jpg").string(),
                                            TestDataPath("exif-samples/jpg/exif-org/kodak-dc210.jpg").string(),
                                            TestDataPath("exif-samples/jpg/Kodak_CX7530.jpg").string()};
  // What no save may keep: the DNG versions in a TIFF, the second picture's index and what its XMP
  // says of it.
  auto gone = [](const std::string& Key, bool ToTIFF) {
    return (ToTIFF && (Key == "EXIF:IFD0:DNGVersion" || Key == "EXIF:IFD0:DNGBackwardVersion")) ||
           Key.rfind("MPF:", 0) == 0 || Key.rfind("XMP:XMP-hdrgm:", 0) == 0 || Key.rfind("XMP:XMP-Container:", 0) == 0;
  };
  std::vector<std::pair<std::string, std::string>> outs;  // source, output
  for (size_t i = 0; i < sources.size(); ++i)
    for (const char* ext : {".jpg", ".png", ".tif"}) {
      TPixoIO io;
      io.LoadFromFile(sources[i]);
      ASSERT_FALSE(io.Aborting()) << sources[i];
      const std::string out = tmp("saved" + std::to_string(i) + ext);
      ASSERT_TRUE(exifcarry::SaveAsTheEditorDoes(io, out)) << sources[i] << ext;
      outs.emplace_back(sources[i], out);
    }
  std::vector<std::string> all = sources;
  for (const auto& o : outs) all.push_back(o.second);
  const auto fields = exifcarry::ReadFields(all);
  // The oracle reads what the sources are there for.
  for (const auto& [file, key] : std::vector<std::pair<std::string, std::string>>{
           {tif, "EXIF:IFD0:CameraSerialNumber"}, {jpg, "EXIF:IFD0:DNGBackwardVersion"}, {sources[2], "XMP:XMP-dc:Creator"},
           {sources[3], "MPF:MPImage2:MPImageLength"}, {sources[3], "XMP:XMP-hdrgm:Version"},
           {sources[4], "EXIF:InteropIFD:InteropIndex"}, {sources[4], "MakerNotes:Kodak:OpticalZoom"}})
    EXPECT_EQ(fields.at(file).count(key), 1u) << file << " " << key;

  for (const auto& [src, file] : outs) {
    SCOPED_TRACE(src + " saved as " + file);
    ASSERT_TRUE(fields.count(file));
    const exifcarry::TFields& in = fields.at(src);
    const exifcarry::TFields& out = fields.at(file);
    const bool toTIFF = std::filesystem::path(file).extension() == ".tif";
    exifcarry::TExpect e;
    e.free = {"EXIF:IFD0:ModifyDate", "EXIF:IFD0:Software", "EXIF:IFD0:Orientation", "EXIF:ExifIFD:ExifImageWidth",
              "EXIF:ExifIFD:ExifImageHeight"};
    if (toTIFF) e.free.insert({"EXIF:IFD0:DNGVersion", "EXIF:IFD0:DNGBackwardVersion"});
    // How a TIFF page's pixels are stored is the writer's own, and a field with no text is none.
    for (const char* t : {"ImageWidth", "ImageHeight", "BitsPerSample", "Compression", "PhotometricInterpretation",
                          "FillOrder", "StripOffsets", "SamplesPerPixel", "RowsPerStrip", "StripByteCounts",
                          "PlanarConfiguration", "Predictor"})
      e.free.insert(std::string("EXIF:IFD0:") + t);
    for (const auto& [key, v] : in)
      if (v.isString() && v.toString().isEmpty()) e.free.insert(key);
    std::string wrong = exifcarry::Compare(in, out, e);
    for (const auto& [key, v] : in)
      if (key.rfind("XMP:", 0) == 0 && !gone(key, toTIFF) && (!out.count(key) || !exifcarry::SameValue(v, out.at(key))))
        wrong += "  lost or changed " + key + " = " + exifcarry::Text(v) + "\n";
    for (const auto& [key, v] : out) {
      if (gone(key, toTIFF)) wrong += "  kept " + key + " = " + exifcarry::Text(v) + "\n";
      if ((key.rfind("EXIF:InteropIFD:", 0) == 0 || key.rfind("MakerNotes:", 0) == 0) && !in.count(key))
        wrong += "  invented " + key + " = " + exifcarry::Text(v) + "\n";
    }
    // No new warning but exiftool's notes on what one type asks of EXIF and the other does not
    // (fields of a compressed picture in a TIFF, fields a JPEG's or a TIFF's EXIF should have
    // that the source never had), and its note that a Canon maker note moved into a TIFF, whose
    // footer gives the offset it had in the JPEG (readers use the note's own offsets).
    const bool sameType = std::filesystem::path(src).extension() == std::filesystem::path(file).extension();
    const std::set<std::string> before = exifcarry::ValidationWarnings(src);
    for (const std::string& w : exifcarry::ValidationWarnings(file))
      if (!before.count(w) && !(toTIFF && w.find("is not allowed in TIFF") != std::string::npos) &&
          !(!sameType && w.find("Missing required") != std::string::npos) &&
          !(toTIFF && w.find("Canon maker note footer") != std::string::npos))
        wrong += "  new warning: " + w + "\n";
    EXPECT_EQ(wrong, "");
  }
}

// A TIFF whose EXIF directory has a value lying past the end of the file (a damaged camera file's
// maker note or user comment): exiftool and Pillow stop reading the directory there, so the entries
// after it are no fields of the photo. A save keeps the entries before it and brings none of those
// after it back as fields.
TEST_F(EXIFCarry, ADirectoryEndsAtAValueOutsideTheFile) {
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "no exiftool";
  TScratch tmp("exifcut");
  // Little-endian: IFD0 of a 2 x 1 RGB picture pointing at an EXIF directory of four entries, the
  // second a 100-byte user comment at offset 5000 of a file of about 200 bytes.
  std::string f = std::string("II*\0", 4);
  auto u16 = [&f](uint32_t V) { f.push_back(char(V & 0xFF)), f.push_back(char(V >> 8 & 0xFF)); };
  auto u32 = [&](uint32_t V) { u16(V & 0xFFFF), u16(V >> 16); };
  auto entry = [&](uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value) { u16(Tag), u16(Type), u32(Count), u32(Value); };
  const uint32_t ifd0 = 8, n0 = 10, exif = ifd0 + 2 + 12 * n0 + 4, n1 = 4, pixels = exif + 2 + 12 * n1 + 4;
  u32(ifd0);
  u16(n0);
  for (const auto& [tag, type, value] : std::vector<std::array<uint32_t, 3>>{
           {256, 3, 2}, {257, 3, 1}, {258, 3, 8}, {259, 3, 1}, {262, 3, 2}, {273, 4, pixels}, {277, 3, 3},
           {278, 3, 1}, {279, 4, 6}, {0x8769, 4, exif}})
    entry(uint16_t(tag), uint16_t(type), 1, value);
  u32(0);
  u16(n1);
  entry(0x8822, 3, 1, 2);          // ExposureProgram, read
  entry(0x9286, 7, 100, 5000);     // UserComment, outside the file
  entry(0xA402, 3, 1, 1);          // ExposureMode, after it
  entry(0xA406, 3, 1, 2);          // SceneCaptureType, after it
  u32(0);
  f += std::string("\x10\x20\x30\x40\x50\x60", 6);
  const std::string src = tmp("cut.tif");
  WriteFileBytes(src, f);
  int rc = 0;
  ASSERT_EQ(RunTool("exiftool -s3 -ExifIFD:ExposureProgram -ExifIFD:ExposureMode -n " + exifcarry::Quote(src), rc), "2\n")
      << "the fixture is not read as meant";
  std::vector<std::string> outs;
  for (const char* type : {".jpg", ".tif", ".png"}) {
    TPixoIO io;
    io.LoadFromFile(src);
    ASSERT_FALSE(io.Aborting());
    outs.push_back(tmp(std::string("saved") + type));
    ASSERT_TRUE(exifcarry::SaveAsTheEditorDoes(io, outs.back())) << outs.back();
  }
  for (const std::string& out : outs) {
    SCOPED_TRACE(out);
    EXPECT_EQ(RunTool("exiftool -s3 -n -ExifIFD:ExposureProgram -ExifIFD:ExposureMode -ExifIFD:SceneCaptureType " +
                      exifcarry::Quote(out), rc), "2\n");
  }
}
