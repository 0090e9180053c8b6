// Camera files whose metadata lies where a plain TIFF structure does not hold it (a raw's own
// header, ISO boxes, a CIFF heap, the JPEG inside a raw) and files whose resolution nobody states:
// each opened as a user opens it, saved through the program's own dialog as JPEG, PNG and TIFF and by
// the batch (a raw the program refuses for want of sensor data: its metadata as opening reads it,
// through the save every road ends in), and judged by exiftool's whole list (the shared metadata
// judge): nothing lost, changed, invented or newly warned of but what the README's "What it does not
// do" names.
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "AppTestEnv.h"
#include "BatchSaveRun.h"
#include "OutsideTool.h"
#include "TestData.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_IO.h"
#include "editor/core/Zarvo_Editor_Metadata.h"
#include "imaging/io/PxIOPlugins.h"
#include "platform/SystemFolders.h"

namespace fs = std::filesystem;

// A namespace of its own: the test programs are compiled several sources to one unit.
namespace judgedcamera {

namespace {

struct TCameraFile {
  const char* Rel;  // in the test pictures
  const char* What;
  // False for a raw file whose sensor data the test pictures strip: the program refuses to open it,
  // so its metadata (as opening it reads it) goes with a picture of its own size made here through
  // the save every road ends in.
  bool Opens;
};

const TCameraFile kFiles[] = {
    {"exiftool/Panasonic.rw2", "an RW2: a TIFF structure of its own version, the EXIF in the JPEG it holds", false},
    {"exiv2/test/data/Canon-R6-pruned.CR3", "a CR3: EXIF in CMT boxes, XMP in a uuid box", false},
    {"exiv2/test/data/exiv2-canon-powershot-s40.crw", "a CRW: a CIFF heap", false},
    {"exiftool/DNG.dng", "a DNG stating no resolution, an image number and GPS without a version", false},
    {"exiftool/ICO.ico", "an icon stating no resolution", true},
};

std::string Quoted(const std::string& F) { return "'" + F + "'"; }

// The EXIF fields of a file as exiftool reads them, by name (numbers as numbers).
std::map<std::string, std::string> ExifFields(const std::string& File) {
  int rc = 0;
  std::map<std::string, std::string> r;
  std::istringstream lines(RunTool("exiftool -a -n -s -G0 -EXIF:all " + Quoted(File), rc));
  static const std::regex field(R"(^\[EXIF\] +(\w+) +: (.*)$)");
  std::smatch m;
  for (std::string l; std::getline(lines, l);)
    if (std::regex_match(l, m, field)) r.emplace(m[1], m[2]);
  return r;
}

// exiftool's validation warnings on a file, each as the judge words it.
std::set<std::string> ValidationWarnings(const std::string& File) {
  int rc = 0;
  std::set<std::string> r;
  std::istringstream lines(RunTool("exiftool -a -s -G1 -validate -warning " + Quoted(File), rc));
  static const std::regex warning(R"(^\[[^\]]*\] +Warning +: (.*)$)");
  std::smatch m;
  for (std::string l; std::getline(lines, l);)
    if (std::regex_match(l, m, warning)) r.insert(m[1]);
  return r;
}

// What the README's "What it does not do" names, by the judge's line: a CR3's boxes beside its EXIF
// (its compressor, its tables and its tracks); a CIFF heap's fields that have no place in an EXIF
// (the heap's fields that have one, which the judge looks for in the heap's own group and so reads
// lost, must stand in the EXIF with their values); a raw's image number, which EXIF keeps in no
// standard place; and what exiftool's validation says of the EXIF a raw's JPEG holds (Panasonic's
// own tags in its main directory), carried as the camera wrote it.
bool NamedByTheReadme(const std::string& Source, const std::string& Line, const std::map<std::string, std::string>& Exif,
                      const std::set<std::string>& EmbeddedWarnings) {
  const std::string ext = fs::path(Source).extension().string();
  if (Line.rfind("warning  ", 0) == 0 &&
      (EmbeddedWarnings.count(Line.substr(9)) || Line.find("Non-standard ExifIFD tag 0x9211 ImageNumber") != std::string::npos))
    return true;
  static const std::regex cr3Boxes(R"(^lost +(Canon:(CompressorVersion|Unknown_\w+)|Track\d+:\w+) )");
  if (ext == ".CR3") return std::regex_search(Line, cr3Boxes);
  static const std::regex ciff(R"(^lost +CanonRaw:(\w+) = (.*)$)");
  std::smatch m;
  if (ext != ".crw" || !std::regex_match(Line, m, ciff)) return false;
  static const std::map<std::string, std::vector<std::string>> inExif{
      {"Make", {"Make"}}, {"Model", {"Model"}}, {"DateTimeOriginal", {"DateTimeOriginal"}},
      {"OwnerName", {"OwnerName", "CameraOwnerName"}}, {"CanonFirmwareVersion", {"Software"}}};
  const auto it = inExif.find(m[1]);
  if (it == inExif.end()) return true;
  // The judge gives the source's values as a list: ['text'] or [number].
  for (const std::string& name : it->second)
    if (Exif.count(name) && (m[2].str() == "['" + Exif.at(name) + "']" || m[2].str() == "[" + Exif.at(name) + "]")) return true;
  return false;
}

class SavedCameraFilesJudgedTest : public AppTestEnv, public ::testing::WithParamInterface<int> {};

TEST_P(SavedCameraFilesJudgedTest, EveryFieldReachesEveryTypeAndTheBatch) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  // The shared tools stand beside the test pictures.
  const std::string judge = (TestDataDir().parent_path() / "tools" / "metadata_judge.py").string();
  // The judge needs numpy and Pillow, which the system's Python has.
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  int rc = 0;
  RunTool(python + " -c 'import numpy, PIL'", rc);
  if (!ToolAvailable("exiftool") || !fs::exists(judge) || rc != 0) GTEST_SKIP() << "exiftool or the metadata judge missing";
  const TCameraFile& file = kFiles[GetParam()];
  SCOPED_TRACE(std::string(file.Rel) + ": " + file.What);
  const std::string source = root_ + "pictures/" + fs::path(file.Rel).filename().string();
  fs::copy_file(TestDataPath(file.Rel), source);
  const bool raw = fs::path(source).extension() != ".ico" && fs::path(source).extension() != ".jpg";

  std::vector<std::string> saved;
  if (!file.Opens) {
    std::shared_ptr<TPixoIO> metadata = IO_ReadMetadata(source);
    ASSERT_TRUE(metadata);
    TBitmap picture;
    picture.SetPixelFormat(pf24bit);
    picture.SetSize(64, 48);
    for (const std::string type : {".jpg", ".png", ".tif"}) {
      const std::string out = root_ + "documents/saved" + type;
      std::unique_ptr<TPixoIO> io = IO_PhotoSaveParams(picture, *metadata, 90);
      ASSERT_TRUE(IO_SavePhotoWithMetadata(picture, out, *io, metadata.get())) << out;
      saved.push_back(out);
    }
  }
  const std::string plugins =
      fs::weakly_canonical(fs::path(SystemFolders_ProgramFolder()) / ".." / "src" / "app" / "plugins").string();
  SetPxIOPluginFolder(plugins);
  if (file.Opens)
    RunProgram([&](TFormMain_Zarvo& W) {
      std::vector<std::string> asked;
      W.OnAsk = [&asked](const std::string& M, TMsgDlgType, TMsgDlgButtons) {
        asked.push_back(M);
        return mrYes;
      };
      GlobalOptions->Opt_IO_SaveDlgStyle = sd_ZarvoStyle;
      GlobalOptions->Opt_IO_RawKeepLAstSettings = false;
      // A raw file asks how to develop it; the options stand as they open.
      if (raw) AnswerRawOptionsWithOk();
      const std::string said = OpenThroughTheMenu(W, {source});
      ASSERT_TRUE(CurProject) << said;
      for (const std::string type : {".jpg", ".png", ".tif"}) {
        const std::string out = root_ + "documents/dialog" + type;
        TriggerAction(W, "MenuItem_File_SaveFile");
        SaveThroughOwnDialog(out);
        ASSERT_TRUE(fs::exists(out)) << out;
        saved.push_back(out);
        W.activateWindow();
        QApplication::processEvents();
      }
      for (const std::string type : {".jpg", ".png", ".tif"}) {
        const std::string folder = root_ + "documents/batch-" + type.substr(1) + "/";
        ASSERT_NO_FATAL_FAILURE(RunBatchSaveTo(W, folder, type));
        // The batch names the file by the picture's own name.
        std::vector<std::string> written;
        for (const auto& e : fs::directory_iterator(folder)) written.push_back(e.path().string());
        ASSERT_EQ(written.size(), 1u) << folder << (asked.empty() ? "" : ": " + asked.back());
        saved.push_back(written.front());
      }
    });
  SetPxIOPluginFolder((fs::path(SystemFolders_ProgramFolder()) / "plugins").string());

  // The warnings on the EXIF of the JPEG a raw holds.
  std::set<std::string> embedded;
  if (raw) {
    const std::string jpeg = root_ + "pictures/embedded.jpg";
    RunTool("exiftool -b -JpgFromRaw " + Quoted(source) + " > " + Quoted(jpeg), rc);
    if (fs::exists(jpeg) && fs::file_size(jpeg) > 0) embedded = ValidationWarnings(jpeg);
  }
  for (const std::string& out : saved) {
    SCOPED_TRACE(out);
    std::istringstream said(RunTool(python + " " + judge + " " + Quoted(source) + " " + Quoted(out) + (raw ? " --raw" : ""), rc));
    const std::map<std::string, std::string> exif = ExifFields(out);
    std::string faults;
    for (std::string line; std::getline(said, line);)
      if (line.find(" difference(s)") == std::string::npos && !NamedByTheReadme(source, line, exif, embedded)) faults += "\n  " + line;
    EXPECT_TRUE(faults.empty()) << faults;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, SavedCameraFilesJudgedTest, ::testing::Range(0, static_cast<int>(std::size(kFiles))));

}  // namespace

}  // namespace judgedcamera
