// What a photo's metadata says of its own geometry and bytes after it is opened and saved: the data
// a maker note points at outside itself (a preview after the picture, past the end of the file, a
// value at a stray offset) goes along with the note or is cleanly left out, and a photo turned
// upright on opening states the resolution of its turned axes.
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "AppTestEnv.h"
#include "MakerNoteFields.h"
#include "OutsideTool.h"
#include "TestData.h"
#include "TestFiles.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_IO.h"
#include "editor/core/Zarvo_Editor_Output.h"

namespace fs = std::filesystem;

// A namespace of its own: the test programs are compiled several sources to one unit.
namespace notedata {

namespace {

class MakerNotePreviewSaveTest : public AppTestEnv {
protected:
  // Opens each photo with File > Open and saves it with File > Save as JPEG, PNG and TIFF in the
  // documents folder; the saved files, three for each photo in its order.
  std::vector<std::string> SavedAsEveryType(const std::vector<std::string>& Photos) {
    std::vector<std::string> saved;
    RunProgram([&](TFormMain_Zarvo& W) {
      GlobalOptions->Opt_IO_SaveDlgStyle = sd_WindowsStyle;
      std::string open, save;
      AnswerFileDialogs(W, open, save);
      for (const std::string& photo : Photos) {
        SCOPED_TRACE(photo);
        open = photo;
        TriggerAction(W, "MenuItem_File_OpenFile");
        ASSERT_TRUE(CurOutput);
        for (const char* type : {".jpg", ".png", ".tif"}) {
          save = root_ + "documents/" + fs::path(photo).stem().string() + type;
          TriggerAction(W, "MenuItem_File_SaveFile");
          ASSERT_TRUE(fs::exists(save)) << save;
          saved.push_back(save);
        }
        TriggerAction(W, "MenuItem_File_CloseAll");
      }
    });
    return saved;
  }
};

using notefields::Fields;
using notefields::HeldPreview;
using notefields::KeptNoteFields;
using notefields::Quoted;
using notefields::Shell;
using notefields::Warnings;

double Number(const std::map<std::string, std::string>& F, const std::string& Key) {
  const auto it = F.find(Key);
  return it == F.end() ? -1 : std::atof(it->second.c_str());
}

}  // namespace

// ------------------------------------------------------------------ resolution of a turned photo

// A camera photo stating 300 dpi across and 150 dpi down (in EXIF and JFIF), tagged with every
// orientation that turns it a quarter (and one that does not), opened with File > Open (it opens
// upright) and saved as JPEG, PNG and TIFF with File > Save: the saved picture's axes are the turned
// ones, and each states its own resolution (the source's down is the saved across).
TEST_F(MakerNotePreviewSaveTest, APhotoTurnedUprightOnOpeningStatesTheResolutionOfItsOwnAxes) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "exiftool missing";
  struct TSaved {
    int Orientation;
    std::string File;
  };
  std::vector<TSaved> saved;
  std::vector<std::string> sources;
  for (const int o : {3, 5, 6, 7, 8}) {
    const std::string photo = root_ + "pictures/turned-" + std::to_string(o) + ".jpg";
    fs::copy_file(TestDataPath("exif-samples/jpg/orientation/landscape_" + std::to_string(o) + ".jpg"), photo,
                  fs::copy_options::overwrite_existing);
    fs::permissions(photo, fs::perms::owner_write, fs::perm_options::add);
    Shell("exiftool -q -overwrite_original -n -IFD0:XResolution=300 -IFD0:YResolution=150 -IFD0:ResolutionUnit=2 "
          "-JFIF:XResolution=300 -JFIF:YResolution=150 -JFIF:ResolutionUnit=1 -Orientation=" + std::to_string(o) + " " +
          Quoted(photo));
    const auto f = Fields(photo, "-IFD0:XResolution -IFD0:YResolution -JFIF:XResolution -JFIF:YResolution -Orientation");
    ASSERT_EQ(Number(f, "IFD0:XResolution"), 300) << photo;
    ASSERT_EQ(Number(f, "JFIF:YResolution"), 150) << photo;
    ASSERT_EQ(Number(f, "IFD0:Orientation"), o) << photo;
    sources.push_back(photo);
  }
  const std::vector<std::string> files = SavedAsEveryType(sources);
  ASSERT_EQ(files.size(), 15u);
  for (size_t i = 0; i < files.size(); ++i)
    saved.push_back({std::stoi(fs::path(sources[i / 3]).stem().string().substr(7)), files[i]});
  for (const TSaved& s : saved) {
    SCOPED_TRACE(s.File);
    const bool quarter = s.Orientation >= 5;
    const double across = quarter ? 150 : 300, down = quarter ? 300 : 150;
    const auto f = Fields(s.File, "-IFD0:all -JFIF:all -PNG-pHYs:all -ImageWidth -ImageHeight");
    // The picture stands upright as the orientation showed it: 600 x 450.
    const std::string group = fs::path(s.File).extension() == ".tif" ? "IFD0:" : fs::path(s.File).extension() == ".png" ? "PNG:" : "File:";
    EXPECT_EQ(Number(f, group + "ImageWidth"), 600);
    EXPECT_EQ(Number(f, group + "ImageHeight"), 450);
    if (fs::path(s.File).extension() == ".png") {
      EXPECT_EQ(Number(f, "PNG-pHYs:PixelUnits"), 1);
      EXPECT_NEAR(Number(f, "PNG-pHYs:PixelsPerUnitX"), across / 0.0254, 1);
      EXPECT_NEAR(Number(f, "PNG-pHYs:PixelsPerUnitY"), down / 0.0254, 1);
      continue;
    }
    EXPECT_EQ(Number(f, "IFD0:ResolutionUnit"), 2);
    EXPECT_EQ(Number(f, "IFD0:XResolution"), across);
    EXPECT_EQ(Number(f, "IFD0:YResolution"), down);
    if (fs::path(s.File).extension() == ".jpg" && f.count("JFIF:XResolution") && Number(f, "JFIF:ResolutionUnit") != 0) {
      EXPECT_EQ(Number(f, "JFIF:XResolution"), across);
      EXPECT_EQ(Number(f, "JFIF:YResolution"), down);
    }
  }
}

}  // namespace notedata

// ------------------------------------------------------------------ what a maker note points at outside itself

namespace notedata {

namespace {

}  // namespace

// Camera photos whose maker note points at data outside their EXIF segment, each opened as the
// program opens it and saved through the shared save as JPEG, PNG and TIFF: an Olympus preview after
// the image data (59 KB, more than a JPEG's EXIF segment holds beside the rest), a Minolta's and a
// Nikon's 640 x 480 preview moved there, a Nikon preview whose length runs past the end of the file,
// a Konica Minolta preview lying wholly past it, and a Minolta's camera settings moved after the
// image data or pointed at past the end of the file (exiftool finds a bad offset either way). Each output holds the preview the source file
// holds exactly where its note points (a note pointing past the file's end still does so; where a
// JPEG's 64 KB cannot take the preview, the note names none), keeps every maker-note field of the
// photo, and gains no validation warning.
TEST_F(MakerNotePreviewSaveTest, DataAMakerNotePointsAtOutsideItsSegmentTravelsWithItOrIsLeftOutCleanly) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  if (!ToolAvailable("exiftool") || !ToolAvailable("convert") || !ToolAvailable("python3"))
    GTEST_SKIP() << "exiftool, ImageMagick or python3 missing";
  const std::string pictures = root_ + "pictures/";
  const std::string mover = notefields::NoteMover();
  const std::string preview = notefields::MadePreview(pictures);
  ASSERT_GT(fs::file_size(preview), 10000u);
  auto copy = [&](const std::string& Rel, const std::string& Name) {
    const std::string to = pictures + Name;
    fs::copy_file(TestDataPath(Rel), to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
    return to;
  };
  struct TSource {
    std::string File;
    std::string Fields;  // the photo whose maker-note fields the outputs keep
    bool FitsJpeg;       // its preview fits a JPEG's EXIF segment beside the rest
  };
  std::vector<TSource> sources;
  const std::string olympus = copy("exif-samples/jpg/corrupted.jpg", "olympus-u1020.jpg");
  sources.push_back({olympus, olympus, false});
  for (const char* photo : {"Minolta", "NikonD70"}) {
    const std::string f = copy(std::string("exiftool/") + photo + ".jpg", std::string(photo) + "-after.jpg");
    Shell(mover + " preview " + Quoted(f) + " " + Quoted(preview));
    sources.push_back({f, f, true});
  }
  const std::string cut = copy("exiftool/NikonD70.jpg", "NikonD70-cut.jpg");
  Shell(mover + " cut " + Quoted(cut) + " " + Quoted(preview));
  sources.push_back({cut, cut, true});
  const std::string z3 = copy("exif-samples/jpg/Konica_Minolta_DiMAGE_Z3.jpg", "z3.jpg");
  sources.push_back({z3, z3, true});
  const std::string value = copy("exiftool/Minolta.jpg", "Minolta-value.jpg");
  Shell(mover + " value " + Quoted(value) + " 0003");
  sources.push_back({value, TestDataPath("exiftool/Minolta.jpg").string(), true});
  const std::string stray = copy("exiftool/Minolta.jpg", "Minolta-stray.jpg");
  Shell(mover + " stray " + Quoted(stray) + " 0003");
  sources.push_back({stray, stray, true});
  // The sources are as meant: each preview but the Olympus's lies after the image data, past the
  // EXIF segment; the cut one's file ends inside it, the Konica Minolta's before it.
  for (size_t i = 1; i <= 2; ++i) ASSERT_EQ(HeldPreview(sources[i].File), ReadFileText(preview)) << sources[i].File;
  ASSERT_EQ(HeldPreview(cut), ReadFileText(preview).substr(0, fs::file_size(preview) / 2));
  ASSERT_EQ(HeldPreview(z3), "past the end");
  ASSERT_EQ(HeldPreview(olympus).size(), 59071u);
  ASSERT_NE(Warnings(value).size(), 0u);
  ASSERT_NE(Warnings(stray).size(), 0u);

  for (const TSource& s : sources) {
    SCOPED_TRACE(s.File);
    TBitmap picture;
    ASSERT_TRUE(IO_LoadPicture(picture, s.File, std::string()));
    std::shared_ptr<TPixoIO> metadata = IO_ReadMetadata(s.File);
    ASSERT_TRUE(metadata);
    const std::string held = HeldPreview(s.File);
    const std::set<std::string> before = Warnings(s.File);
    for (const std::string type : {".jpg", ".png", ".tif"}) {
      const std::string out = root_ + "documents/" + fs::path(s.File).filename().string() + type;
      SCOPED_TRACE(out);
      std::unique_ptr<TPixoIO> io = IO_PhotoSaveParams(picture, *metadata, 90);
      ASSERT_TRUE(IO_SavePhotoWithMetadata(picture, out, *io, metadata.get()));
      const bool leftOut = type == ".jpg" && !s.FitsJpeg;
      const std::string want = leftOut ? std::string() : held;
      EXPECT_TRUE(HeldPreview(out) == want) << "the preview holds " << HeldPreview(out).size() << " bytes, not " << want.size();
      const size_t bytes = want == "past the end" ? 0 : want.size();
      const auto kept = KeptNoteFields(out, bytes);
      auto wanted = KeptNoteFields(s.Fields, bytes);
      if (leftOut) std::erase_if(wanted, [](const auto& F) { return F.first.ends_with(":PreviewImageLength"); });
      for (const auto& [key, v] : wanted)
        EXPECT_EQ(kept.count(key) ? kept.at(key) : "(none)", v) << key;
      for (const auto& [key, v] : kept)
        EXPECT_TRUE(wanted.count(key)) << key << " = " << v << " is new";
      for (const std::string& w : Warnings(out))
        if (!before.count(w) && !(type == ".tif" && (w.find("is not allowed in TIFF") != std::string::npos ||
                                                       MissingFieldNoSaveMakesUp(w))))
          ADD_FAILURE() << "new validation warning: " << w;
    }
  }
}

}  // namespace notedata

// ------------------------------------------------------------------ a maker note's sub-directories

namespace notedata {

// Camera photos whose maker note has sub-directories, opened with File > Open and saved with File >
// Save as JPEG, PNG and TIFF: Olympus E-1 notes whose Equipment directory (a block of the note, or
// pointed at by an IFD or LONG entry as later Olympus cameras write it) has a value elsewhere in
// the EXIF segment, or lies there itself; the E-1 as it came (its sub-directories count from the TIFF header); Canon
// notes whose footer states a place other than theirs (moved before without their values), and one
// pointing at its original decision data from the start of the file, as a JPEG's does (the data
// inside the note, or after it in the EXIF segment). Each
// output keeps every maker-note field exiftool reads in the source, and gains no validation warning.
TEST_F(MakerNotePreviewSaveTest, ValuesOfAMakerNotesSubDirectoriesTravelWithIt) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  if (!ToolAvailable("exiftool") || !ToolAvailable("python3")) GTEST_SKIP() << "exiftool or python3 missing";
  const std::string mover = "python3 " + Quoted(TestFixturePath("metadata/move_note_data.py").string());
  auto copy = [&](const std::string& Rel, const std::string& Name) {
    const std::string to = root_ + "pictures/" + Name;
    fs::copy_file(TestDataPath(Rel), to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
    return to;
  };
  std::vector<std::string> sources;
  sources.push_back(copy("exiftool/OlympusE1.jpg", "e1-block-value.jpg"));
  Shell(mover + " inside " + Quoted(sources.back()) + " 0101 Equipment");
  sources.push_back(copy("exiftool/OlympusE1.jpg", "e1-ifd-value.jpg"));
  Shell(mover + " ifd " + Quoted(sources.back()) + " 2010");
  Shell(mover + " inside " + Quoted(sources.back()) + " 0101 Equipment");
  sources.push_back(copy("exiftool/OlympusE1.jpg", "e1-long-value.jpg"));
  Shell(mover + " ifd " + Quoted(sources.back()) + " 2010 long");
  Shell(mover + " inside " + Quoted(sources.back()) + " 0101 Equipment");
  sources.push_back(copy("exiftool/OlympusE1.jpg", "e1-ifd-moved.jpg"));
  Shell(mover + " ifd " + Quoted(sources.back()) + " 2010 moved");
  sources.push_back(copy("exiftool/OlympusE1.jpg", "e1.jpg"));
  sources.push_back(copy("exif-samples/jpg/tests/28-hex_value.jpg", "canon-ixus40.jpg"));
  sources.push_back(copy("exif-samples/jpg/hdr/canon_hdr_NO.jpg", "canon-sx60.jpg"));
  // A Canon note whose original decision data (inside the note) is pointed at from the file's start.
  sources.push_back(copy("exiftool/Canon1DmkIII.jpg", "canon-1dmk3.jpg"));
  // The same with that data outside the note, at the end of the EXIF segment.
  sources.push_back(copy("exiftool/Canon1DmkIII.jpg", "canon-1dmk3-decision-outside.jpg"));
  Shell(mover + " decision " + Quoted(sources.back()));
  const std::string decision = "exiftool -q -q -b -OriginalDecisionData ";
  ASSERT_EQ(Shell(decision + Quoted(sources.back())).size(), 512u);
  ASSERT_TRUE(Shell(decision + Quoted(sources.back())) == Shell(decision + Quoted(sources[sources.size() - 2])));
  // The fixtures are as meant: exiftool reads the moved serial number in each, and finds nothing
  // amiss but what the real photo shows.
  const auto serial = Fields(TestDataPath("exiftool/OlympusE1.jpg").string(), "-Olympus:SerialNumber");
  ASSERT_EQ(serial.size(), 1u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Fields(sources[i], "-Olympus:SerialNumber"), serial) << sources[i];
    EXPECT_EQ(Warnings(sources[i]), Warnings(sources[4])) << sources[i];
  }

  const std::vector<std::string> saved = SavedAsEveryType(sources);
  ASSERT_EQ(saved.size(), 3 * sources.size());
  for (size_t i = 0; i < saved.size(); ++i) {
    const std::string &source = sources[i / 3], &out = saved[i];
    SCOPED_TRACE(out);
    // Where a preview or the decision data starts is a place in the file, which the save moves;
    // the decision data itself is compared by its bytes.
    auto noteFields = [](const std::string& File) {
      auto f = Fields(File, "-MakerNotes:all");
      std::erase_if(f, [](const auto& F) {
        return F.first.ends_with(":PreviewImageStart") || F.first.ends_with(":OriginalDecisionDataOffset");
      });
      return f;
    };
    const auto wanted = noteFields(source), kept = noteFields(out);
    ASSERT_GT(wanted.size(), 50u);
    for (const auto& [key, v] : wanted)
      EXPECT_EQ(kept.count(key) ? kept.at(key) : "(none)", v) << key;
    for (const auto& [key, v] : kept)
      EXPECT_TRUE(wanted.count(key)) << key << " = " << v << " is new";
    EXPECT_TRUE(Shell(decision + Quoted(out)) == Shell(decision + Quoted(source))) << "the original decision data differs";
    const std::set<std::string> before = Warnings(source);
    const bool tiff = fs::path(out).extension() == ".tif";
    for (const std::string& w : Warnings(out))
      if (!before.count(w) && !(tiff && (w.find("is not allowed in TIFF") != std::string::npos ||
                                         MissingFieldNoSaveMakesUp(w))))
        ADD_FAILURE() << "new validation warning: " << w;
  }
}

}  // namespace notedata

// ------------------------------------------------------------------ a Canon CIFF heap in a JPEG

namespace notedata {

namespace {

// The APP0 segments of a JPEG that hold a CIFF heap ("HEAPJPGM"), their bytes after the length.
std::vector<std::string> CiffSegments(const std::string& File) {
  const std::vector<uint8_t> d = ReadFileBytes(File);
  std::vector<std::string> r;
  for (size_t p = 2; p + 4 <= d.size() && d[p] == 0xFF && d[p + 1] != 0xDA;) {
    const size_t n = static_cast<size_t>(d[p + 2] << 8 | d[p + 3]);
    if (n < 2 || p + 2 + n > d.size()) break;
    const std::string body(d.begin() + long(p + 4), d.begin() + long(p + 2 + n));
    if (d[p + 1] == 0xE0 && body.size() >= 14 && body.compare(6, 8, "HEAPJPGM") == 0) r.push_back(body);
    p += 2 + n;
  }
  return r;
}

}  // namespace

// Old Canon PowerShot photos keep their metadata in a CIFF heap (an APP0 segment) and have no EXIF,
// or EXIF of their own beside it: each, opened with File > Open and saved with File > Save as JPEG,
// PNG and TIFF, carries the camera, the capture time, the owner and the firmware in its EXIF as
// exiftool reads them in the source (the photo's own EXIF where it has one). The JPEG keeps its
// CIFF segment byte for byte, and no output gains a validation warning.
TEST_F(MakerNotePreviewSaveTest, ACanonCiffHeapInAJpegReachesTheEXIFOfEverySave) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "exiftool missing";
  std::vector<std::string> sources;
  for (const char* rel : {"exif-samples/jpg/exif-org/sony-powershota5.jpg", "exiftool/ExifTool.jpg"}) {
    const std::string to = root_ + "pictures/" + fs::path(rel).filename().string();
    fs::copy_file(TestDataPath(rel), to, fs::copy_options::overwrite_existing);
    sources.push_back(to);
  }
  // The EXIF field a save writes, and where exiftool reads the same in a CIFF heap.
  const std::pair<const char*, const char*> fields[] = {{"IFD0:Make", "CIFF:Make"},
                                                        {"IFD0:Model", "CIFF:Model"},
                                                        {"ExifIFD:DateTimeOriginal", "CIFF:DateTimeOriginal"},
                                                        {"ExifIFD:OwnerName", "CIFF:OwnerName"},
                                                        {"IFD0:Software", "CIFF:CanonFirmwareVersion"}};
  const std::string args = "-IFD0:all -ExifIFD:all -CIFF:all";
  for (const std::string& s : sources) ASSERT_EQ(CiffSegments(s).size(), 1u) << s;
  const std::vector<std::string> saved = SavedAsEveryType(sources);
  ASSERT_EQ(saved.size(), 3 * sources.size());
  for (size_t i = 0; i < saved.size(); ++i) {
    const std::string &source = sources[i / 3], &out = saved[i];
    SCOPED_TRACE(out);
    const auto src = Fields(source, args), got = Fields(out, args);
    const bool ownExif = src.count("IFD0:Make") > 0;
    ASSERT_TRUE(ownExif || src.count("CIFF:Make")) << "the source has neither EXIF nor CIFF";
    for (const auto& [exif, ciff] : fields) {
      const std::string from = ownExif ? exif : ciff;
      const std::string want = src.count(from) ? src.at(from) : "(none)";
      EXPECT_EQ(got.count(exif) ? got.at(exif) : "(none)", want) << exif << " from " << from;
    }
    if (!ownExif) EXPECT_EQ(got.at("ExifIFD:OwnerName"), "Chris Smith");
    const bool jpeg = fs::path(out).extension() == ".jpg", tiff = fs::path(out).extension() == ".tif";
    if (jpeg) EXPECT_EQ(CiffSegments(out), CiffSegments(source));
    const std::set<std::string> before = Warnings(source);
    for (const std::string& w : Warnings(out))
      if (!before.count(w) && !(tiff && (w.find("is not allowed in TIFF") != std::string::npos ||
                                         MissingFieldNoSaveMakesUp(w))))
        ADD_FAILURE() << "new validation warning: " << w;
  }
}

}  // namespace notedata
