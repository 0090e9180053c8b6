// What the maker note of a TIFF or a camera's raw file points at outside itself (a preview after the
// picture, one the file ends inside of, a value at a stray offset) goes along with the note when the
// picture is saved, or is cleanly left out.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "AppTestEnv.h"
#include "MakerNoteFields.h"
#include "OutsideTool.h"
#include "TestData.h"
#include "TestFiles.h"
#include "../ui/main/UITestHelpers.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_IO.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "imaging/io/PxIOPlugins.h"
#include "platform/SystemFolders.h"
#include "ui/dialogs/FrmRawImportOptions.h"

namespace fs = std::filesystem;

// A namespace of its own: the test programs are compiled several sources to one unit.
namespace tiffnote {

namespace {

using TiffRawMakerNoteSaveTest = AppTestEnv;
using notefields::Fields;
using notefields::HeldPreview;
using notefields::KeptNoteFields;
using notefields::Quoted;
using notefields::Shell;
using notefields::Warnings;

}  // namespace

// TIFFs carrying a camera's EXIF and maker note (a Nikon and a Minolta, in both byte orders; the
// Minolta's note big-endian in both)
// and a camera raw file (a Nikon NEF), each with what its note points at moved out of
// it as cameras store it: the preview after the picture, a preview the file ends inside of, a value after the
// picture and one pointed at past the end of the file. Each is opened with File > Open and saved
// with File > Save through the program's own dialog as JPEG, PNG and TIFF: every output keeps each
// maker-note field of its source, holds the preview the source holds where its note points (none
// where the file holds none, or where a JPEG's 64 KB cannot take it, whose note then names none),
// and gains no validation warning.
TEST_F(TiffRawMakerNoteSaveTest, DataATiffOrRawNotePointsAtOutsideItTravelsWithItOnEverySave) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  if (!ToolAvailable("exiftool") || !ToolAvailable("convert") || !ToolAvailable("python3"))
    GTEST_SKIP() << "exiftool, ImageMagick or python3 missing";
  const std::string pictures = root_ + "pictures/";
  const std::string mover = notefields::NoteMover();
  const std::string preview = notefields::MadePreview(pictures);
  ASSERT_GT(fs::file_size(preview), 10000u);
  struct TSource {
    std::string File;
    std::string Fields;  // the file whose maker-note fields the outputs keep
    bool FitsJpeg;       // its preview fits a JPEG's EXIF segment beside the rest
  };
  std::vector<TSource> sources;
  // A TIFF of a camera's photo: the picture, the camera's EXIF and note copied in by exiftool.
  auto tiff = [&](const std::string& Photo, const std::string& Name, bool BigEndian) {
    const std::string to = pictures + Name;
    Shell("convert -size 24x16 gradient:red-blue -depth 8 -compress none " + std::string(BigEndian ? "-define tiff:endian=msb " : "") + Quoted(to));
    Shell("exiftool -q -overwrite_original -tagsfromfile " + Quoted(TestDataPath("exiftool/" + Photo).string()) +
          " -exif:all -makernotes " + Quoted(to));
    return to;
  };
  auto raw = [&](const std::string& Rel, const std::string& Name) {
    const std::string to = pictures + Name;
    fs::copy_file(TestDataPath(Rel), to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
    return to;
  };
  // The suite's raw files hold no sensor data (such a file is refused as damaged): room for it
  // behind the file (zeros, a black picture) lets it open with its metadata as it is, the program
  // saying that its sensor data are damaged.
  auto roomForSensorData = [](const std::string& File) {
    std::ofstream(File, std::ios::binary | std::ios::app) << std::string(size_t{8} << 20, '\0');
  };
  // The Minolta's note is big-endian without a header of its own: in a little-endian TIFF it keeps
  // its order, as other software copies it.
  for (const auto& [photo, bigEndian] :
       std::vector<std::pair<std::string, bool>>{{"NikonD70.jpg", false}, {"Minolta.jpg", true}, {"Minolta.jpg", false}}) {
    const std::string f = tiff(photo, fs::path(photo).stem().string() + (bigEndian ? "-after.tif" : "-le-after.tif"), bigEndian);
    Shell(mover + " preview " + Quoted(f) + " " + Quoted(preview));
    ASSERT_EQ(HeldPreview(f), ReadFileText(preview)) << f;
    sources.push_back({f, f, true});
  }
  const std::string cut = tiff("NikonD70.jpg", "NikonD70-cut.tif", true);
  Shell(mover + " cut " + Quoted(cut) + " " + Quoted(preview));
  ASSERT_EQ(HeldPreview(cut), ReadFileText(preview).substr(0, fs::file_size(preview) / 2));
  sources.push_back({cut, cut, true});
  const std::string value = tiff("Minolta.jpg", "Minolta-value.tif", true), valueRef = tiff("Minolta.jpg", "Minolta.tif", true);
  Shell(mover + " value " + Quoted(value) + " 0003");
  sources.push_back({value, valueRef, true});
  const std::string valueLE = tiff("Minolta.jpg", "Minolta-le-value.tif", false), valueLERef = tiff("Minolta.jpg", "Minolta-le.tif", false);
  Shell(mover + " value " + Quoted(valueLE) + " 0003");
  sources.push_back({valueLE, valueLERef, true});
  const std::string stray = tiff("Minolta.jpg", "Minolta-stray.tif", true);
  Shell(mover + " stray " + Quoted(stray) + " 0003");
  ASSERT_NE(Warnings(stray).size(), 0u);
  sources.push_back({stray, stray, true});
  const std::string nef = raw("exiftool/Nikon.nef", "Nikon-after.nef");
  Shell(mover + " preview " + Quoted(nef) + " " + Quoted(preview));
  ASSERT_EQ(HeldPreview(nef), ReadFileText(preview));
  roomForSensorData(nef);
  sources.push_back({nef, nef, true});
  // A raw file's preview too big for a JPEG's EXIF: only the preview stays out of a JPEG.
  const std::string big = pictures + "preview-big.jpg";
  Shell("convert " + Quoted(TestDataPath("pillow/flower.jpg").string()) + " -resize '800x600!' -quality 97 " + Quoted(big));
  ASSERT_GT(fs::file_size(big), 70000u);
  const std::string bigNef = raw("exiftool/Nikon.nef", "Nikon-big.nef");
  Shell(mover + " preview " + Quoted(bigNef) + " " + Quoted(big));
  ASSERT_EQ(HeldPreview(bigNef), ReadFileText(big));
  roomForSensorData(bigNef);
  sources.push_back({bigNef, bigNef, false});
  struct TSaved {
    const TSource* Source;
    std::string File;
  };
  std::vector<TSaved> saved;
  const std::string plugins = fs::weakly_canonical(fs::path(SystemFolders_ProgramFolder()) / ".." / "src" / "app" / "plugins").string();
  SetPxIOPluginFolder(plugins);
  RunProgram([&](TFormMain_Zarvo& W) {
    std::vector<std::string> asked;
    W.OnAsk = [&asked](const std::string& M, TMsgDlgType, TMsgDlgButtons) {
      asked.push_back(M);
      return mrYes;
    };
    for (const TSource& s : sources) {
      SCOPED_TRACE(s.File);
      // A raw file asks how to develop it; the options stand as they open. Its zeros for sensor
      // data are told as damaged, and the file opens with what could be read.
      const bool rawSource = fs::path(s.File).extension() != ".tif";
      if (rawSource) AnswerRawOptionsWithOk();
      const std::string told = OpenThroughTheMenu(W, {s.File});
      if (rawSource)
        EXPECT_NE(told.find("its sensor data are damaged"), std::string::npos) << told;
      else
        EXPECT_EQ(told, "");
      ASSERT_TRUE(CurOutput);
      for (const std::string type : {".jpg", ".png", ".tif"}) {
        const std::string out = root_ + "documents/" + fs::path(s.File).stem().string() + "-" + fs::path(s.File).extension().string().substr(1) + type;
        std::vector<std::string> messages;
        TriggerAction(W, "MenuItem_File_SaveFile");
        SaveThroughOwnDialog(out, messages);
        ASSERT_TRUE(fs::exists(out)) << out;
        EXPECT_TRUE(messages.empty() && asked.empty()) << (messages.empty() ? "" : messages[0]) << (asked.empty() ? "" : asked[0]);
        saved.push_back({&s, out});
      }
      TriggerAction(W, "MenuItem_File_CloseAll");
    }
  });
  SetPxIOPluginFolder((fs::path(SystemFolders_ProgramFolder()) / "plugins").string());
  ASSERT_EQ(saved.size(), 3 * sources.size());

  for (const TSaved& o : saved) {
    const TSource& s = *o.Source;
    SCOPED_TRACE(o.File);
    std::string held = HeldPreview(s.File);
    if (held == "past the end") held.clear();
    const bool jpeg = fs::path(o.File).extension() == ".jpg";
    const bool leftOut = jpeg && !s.FitsJpeg;
    const std::string want = leftOut ? std::string() : held;
    EXPECT_TRUE(HeldPreview(o.File) == want) << "the preview holds " << HeldPreview(o.File).size() << " bytes, not " << want.size();
    const auto kept = KeptNoteFields(o.File, want.size());
    auto wanted = KeptNoteFields(s.Fields, want.size());
    // A preview a JPEG's EXIF cannot hold is left out: the note then names none.
    if (leftOut) std::erase_if(wanted, [](const auto& F) { return F.first.ends_with(":PreviewImageLength"); });
    ASSERT_FALSE(wanted.empty());
    for (const auto& [key, v] : wanted) EXPECT_EQ(kept.count(key) ? kept.at(key) : "(none)", v) << key;
    for (const auto& [key, v] : kept) EXPECT_TRUE(wanted.count(key)) << key << " = " << v << " is new";
    const std::set<std::string> before = Warnings(s.File);
    const bool raw = fs::path(s.File).extension() != ".tif", tiff = fs::path(o.File).extension() == ".tif";
    for (const std::string& w : Warnings(o.File))
      // A raw file's own TIFF-EP tags of its main directory carried along, and the fields outside
      // its EXIF directory a TIFF asks for and a raw file lacks (a save makes up none), are another
      // matter than its note's. What a TIFF's EXIF directory must hold, the save writes.
      if (!before.count(w) && !(raw && w.find("Non-standard IFD0 tag") != std::string::npos) &&
          !(raw && tiff && MissingFieldNoSaveMakesUp(w)))
        ADD_FAILURE() << "new validation warning: " << w;
  }
}

// A TIFF of three pages whose first carries EXIF, GPS and Interop directories, a Nikon maker note
// and a Kodak directory with a sub-directory of its own; the note's preview lies after the pictures.
// Its second page is opened, turned to its negative and saved back to the file with File > Save,
// which puts it in that page's place: every field of the other two pages reads as it did (but
// where their strips and the note's preview lie), the note's preview is whole where it points,
// and the file gains no validation warning.
TEST_F(TiffRawMakerNoteSaveTest, APageSavedBackLeavesTheDirectoriesOfTheOtherPagesWhole) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  if (!ToolAvailable("exiftool") || !ToolAvailable("convert") || !ToolAvailable("python3"))
    GTEST_SKIP() << "exiftool, ImageMagick or python3 missing";
  const std::string file = root_ + "pictures/pages.tif";
  Shell("convert -size 12x8 xc:red xc:blue xc:lime -compress none " + Quoted(file));
  Shell("exiftool -q -overwrite_original -tagsfromfile " + Quoted(TestDataPath("exiftool/GPS.jpg").string()) +
        " -exif:all -gps:all -tagsfromfile " + Quoted(TestDataPath("exiftool/NikonD70.jpg").string()) +
        " -makernotes -InteropIndex=R98 -InteropVersion=0100 " + Quoted(file));
  Shell("python3 " + Quoted(TestFixturePath("metadata/kodak_ifd.py").string()) + " add " + Quoted(file));
  // The note's preview after the pictures, outside the note, as a camera stores it.
  const std::string preview = notefields::MadePreview(root_ + "pictures/");
  Shell(notefields::NoteMover() + " preview " + Quoted(file) + " " + Quoted(preview));
  ASSERT_EQ(HeldPreview(file), ReadFileText(preview));
  // The fields of the pages that stay: all but the second page's and the file's own.
  auto kept = [&] {
    std::map<std::string, std::string> f = Fields(file, "");
    std::erase_if(f, [](const auto& F) {
      for (const char* g : {"File:", "System:", "ExifTool:", "Composite:", "IFD1:"})
        if (F.first.starts_with(g)) return true;
      return F.first.ends_with(":StripOffsets") || F.first.ends_with(":PreviewImageStart");
    });
    return f;
  };
  const std::map<std::string, std::string> before = kept();
  for (const char* g : {"ExifIFD:", "GPS:", "InteropIFD:", "KodakIFD:", "Nikon:", "IFD2:"})
    ASSERT_TRUE(std::any_of(before.begin(), before.end(), [&](const auto& F) { return F.first.starts_with(g); })) << g;
  const std::string kodak = Shell("python3 " + Quoted(TestFixturePath("metadata/kodak_ifd.py").string()) + " show " + Quoted(file));
  ASSERT_NE(kodak.find("0x8290/0xfc00/0x0002"), std::string::npos) << kodak;
  const std::set<std::string> warnings = Warnings(file);
  RunProgram([&](TFormMain_Zarvo& W) {
    OpenPage(W, file, 2, 3);
    ASSERT_EQ(ProjectsShell->Numproj(), 1);
    W.findChild<QAction*>(QStringLiteral("InvertColors1"))->trigger();
    WaitForBackgroundSaves();
    GlobalOptions->Opt_IO_SaveDlgStyle = sd_WindowsStyle;
    W.OnChooseSaveFile = [&](const std::string&, const std::string&, const std::string&, const std::string&) { return file; };
    W.OnAsk = [](const std::string&, TMsgDlgType, TMsgDlgButtons) { return mrYes; };
    TriggerAction(W, "MenuItem_File_SaveFile");
  });
  const std::map<std::string, std::string> after = kept();
  for (const auto& [key, v] : before) EXPECT_EQ(after.count(key) ? after.at(key) : "(none)", v) << key;
  // The page saved in the second one's place states its own EXIF, read after the first page's.
  for (const auto& [key, v] : after)
    EXPECT_TRUE(before.count(key) || key.find('#') != std::string::npos) << key << " = " << v << " is new";
  EXPECT_EQ(Shell("python3 " + Quoted(TestFixturePath("metadata/kodak_ifd.py").string()) + " show " + Quoted(file)), kodak);
  EXPECT_TRUE(HeldPreview(file) == ReadFileText(preview)) << "the preview holds " << HeldPreview(file).size() << " bytes";
  // The saved page, the second directory, carries the first one's metadata and what exiftool says of it.
  for (std::string w : Warnings(file)) {
    const std::string said = w;
    if (const size_t at = w.find(" IFD1 "); at != std::string::npos) w.replace(at, 6, " IFD0 ");
    EXPECT_TRUE(warnings.count(w)) << "new validation warning: " << said;
  }
}

}  // namespace tiffnote
