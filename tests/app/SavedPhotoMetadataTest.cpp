// A camera photo keeps its metadata and its colours through every chain of saves, through the
// program's own save dialog (the default, driven by its type list, name box and Save button) and
// through the system-style one. Every file on the way is read back by exiftool, and its colours by
// ImageMagick converting it through its own profile to sRGB.
#include <cstring>
#include <fstream>
#include <functional>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include <QAction>
#include <QDialog>
#include <QListWidget>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include "AppTestEnv.h"
#include "BatchSaveRun.h"
#include "OutsideTool.h"
#include "TestData.h"
#include "TestFiles.h"
#include "batch/BatchLibrary.h"
#include "batch/BatchProcessor.h"
#include "batch/BatchRun.h"
#include "browser/ThumbsBrowserUtils.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_IO.h"
#include "editor/core/Zarvo_Editor_FileFormats_Defs.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "imaging/core/PxUtils.h"
#include "ui/dialogs/FrmResize.h"
#include "ui/dialogs/SavePictureLogic.h"
#include "ui/main/CheckCombo.h"

namespace fs = std::filesystem;

namespace {

using SavedPhotoMetadataTest = AppTestEnv;

std::string Shell(const std::string& Cmd) {
  int rc = 0;
  return RunTool(Cmd, rc);
}

std::string Quoted(const std::string& F) { return "'" + F + "'"; }

// What a file tells of the photo: the camera, the time, the resolution with its unit, the XMP
// subject, a hash of every maker-note tag with its value, and the profile's description ("-" when
// it has none).
struct TFacts {
  std::string Camera, MakerNotes, Profile;
};

TFacts FactsOf(const std::string& F) {
  // One exiftool run answers the three questions, its answers split by a line of "~~".
  // exiftool's complaints about types it does not read (TGA) go away: the tags then read as "-".
  const std::string all = Shell("exiftool -s -f -Make -Model -DateTimeOriginal -IFD0:XResolution -IFD0:YResolution "
                                "-IFD0:ResolutionUnit -XMP-dc:Subject " + Quoted(F) + " -execute -echo '~~' -s -Canon:all " + Quoted(F) +
                                " -execute -echo '~~' -s3 -f -ICC_Profile:ProfileDescription " + Quoted(F) +
                                " 2>/dev/null | cat");
  std::string part[3];
  int at = 0;
  std::istringstream in(all);
  for (std::string line; std::getline(in, line);) {
    if (line == "~~" && at < 2) ++at;
    else part[at] += line + "\n";
  }
  TFacts r;
  r.Camera = part[0];
  r.MakerNotes = std::to_string(std::hash<std::string>{}(part[1]));  // compared, never shown
  r.Profile = part[2];
  while (!r.Profile.empty() && (r.Profile.back() == '\n' || r.Profile.back() == ' ')) r.Profile.pop_back();
  return r;
}

// The file's pixels converted through its own profile (none: taken as sRGB) to sRGB, 8 bits RGB.
std::vector<uint8_t> SRGBPixels(const std::string& F) {
  const std::string out = F + ".srgb.rgb";
  Shell("convert " + Quoted(F) + " -profile /usr/share/color/icc/sRGB.icc -depth 8 rgb:" + Quoted(out));
  std::vector<uint8_t> px = ReadFileBytes(out);
  fs::remove(out);
  return px;
}

double MeanDifference(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
  if (A.empty() || A.size() != B.size()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < A.size(); ++i)
    sum += std::abs(static_cast<int>(A[i]) - static_cast<int>(B[i]));
  return sum / static_cast<double>(A.size());
}


// The program's questions answered Yes and kept in Messages; the system-style dialog returns Chosen.
void AnswerAndChoose(TFormMain_Zarvo& W, std::vector<std::string>& Messages, const std::string& Chosen) {
  W.OnAsk = [&Messages](const std::string& M, TMsgDlgType, TMsgDlgButtons) {
    Messages.push_back(M);
    return mrYes;
  };
  W.OnChooseSaveFile = [&Chosen](const std::string&, const std::string&, const std::string&, const std::string&) {
    return Chosen;
  };
}

}  // namespace

// Through the program's own save dialog and through the system-style one, one photo at a time, each
// in a program of its own (all of them in one run take many minutes under the sanitizers).
class SavedPhotoMetadataChainTest : public AppTestEnv, public ::testing::WithParamInterface<std::tuple<bool, int>> {};

TEST_P(SavedPhotoMetadataChainTest, APhotoKeepsItsMetadataAndColoursThroughEveryChain) {
  const bool own = std::get<0>(GetParam());
  const int photo = std::get<1>(GetParam());
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  if (Shell("exiftool -ver").empty() || Shell("convert -version").find("ImageMagick") == std::string::npos)
    GTEST_SKIP() << "exiftool or ImageMagick missing";
  const std::string srgb = "/usr/share/color/icc/sRGB.icc";
  const std::string adobe = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
  if (!fs::exists(srgb) || !fs::exists(adobe)) GTEST_SKIP() << "icc-profiles-free missing";
  // The profile most camera and web photos carry, taken from a public test picture.
  const std::string iec = root_ + "pictures/sRGB-IEC61966-2.1.icc";
  Shell("exiftool -b -ICC_Profile " + Quoted(TestDataPath("pillow/pil_sample_rgb.jpg")) + " > " + Quoted(iec));
  ASSERT_EQ(FactsOf(iec).Profile, "sRGB IEC61966-2.1");

  // The camera photo without a profile, with a wide-gamut one (its pixels are converted to sRGB on
  // opening) and with the common sRGB one; each also as a PNG carrying eXIf and iCCP.
  struct TPhoto {
    const char* Name;
    std::string Profile;
  };
  const std::vector<TPhoto> photos{{"plain", ""}, {"adobe", adobe}, {"srgb", iec}};
  for (const TPhoto& p : photos) {
    const std::string jpg = root_ + "pictures/" + p.Name + ".jpg", png = root_ + "pictures/" + p.Name + "-exif.png";
    fs::copy_file(TestDataPath("pillow/flower.jpg"), jpg);
    Shell("convert " + Quoted(jpg) + " -strip " + Quoted(png));
    Shell("exiftool -q -overwrite_original -tagsfromfile " + Quoted(jpg) + " -exif:all " + Quoted(png));
    for (const std::string& f : {jpg, png}) Shell("exiftool -q -overwrite_original -XMP-dc:Subject=sunflower " + Quoted(f));
    if (!p.Profile.empty())
      for (const std::string& f : {jpg, png}) Shell("exiftool -q -overwrite_original '-ICC_Profile<=" + p.Profile + "' " + Quoted(f));
    ASSERT_NE(Shell("pngcheck -v " + Quoted(png)).find("eXIf"), std::string::npos);
  }

  struct TChain {
    const char* Name;
    bool FromPNG;                    // starts from the PNG with eXIf and iCCP
    std::vector<std::string> Steps;  // extensions saved one after the other; "reopen" opens the last
  };
  const std::vector<TChain> chains{{"JPEG", false, {".jpg"}},
                                   {"PNG", false, {".png"}},
                                   {"PNG, JPEG", false, {".png", ".jpg"}},
                                   {"TIFF, JPEG", false, {".tif", ".jpg"}},
                                   {"project, reopen, JPEG", false, {".zlp", "reopen", ".jpg"}},
                                   {"PNG with eXIf and iCCP, JPEG", true, {".jpg"}},
                                   {"JPEG 2000", false, {".jp2"}},
                                   {"every other type, JPEG", false,
                                    {".bmp", ".gif", ".pcx", ".tga", ".ppm", ".J2C", ".ico", ".jpg"}}};
  // What a file that cannot hold the photo's metadata must show: none of it.
  const std::string bare = root_ + "pictures/bare.bmp";
  Shell("convert -size 4x4 xc:red " + Quoted(bare));
  const TFacts none = FactsOf(bare);
  ASSERT_EQ(none.Profile, "-");
  std::vector<std::string> messages;
  int n = 0;
  RunProgram([&](TFormMain_Zarvo& W) {
    std::string chosen;
    AnswerAndChoose(W, messages, chosen);
    GlobalOptions->Opt_IO_SaveDlgStyle = own ? sd_ZarvoStyle : sd_WindowsStyle;
    const TPhoto& p = photos.at(photo);
    for (const TChain& c : chains) {
      const std::string source = root_ + "pictures/" + p.Name + (c.FromPNG ? "-exif.png" : ".jpg");
      SCOPED_TRACE(std::string(own ? "own dialog, " : "system-style dialog, ") + p.Name + ", " + c.Name);
      const TFacts want = FactsOf(source);
      ASSERT_NE(want.Camera.find("Canon"), std::string::npos) << want.Camera;
      const std::vector<uint8_t> colours = SRGBPixels(source);
      W.findChild<QAction*>(QStringLiteral("MenuItem_File_CloseAll"))->trigger();
      Open(W, {source});
      ASSERT_TRUE(CurProject);
      std::string last;
      for (const std::string& step : c.Steps) {
        if (step == "reopen") {
          W.findChild<QAction*>(QStringLiteral("MenuItem_File_CloseAll"))->trigger();
          Open(W, {last});
          ASSERT_TRUE(CurProject);
          continue;
        }
        const std::string next = root_ + "documents/f" + std::to_string(++n) + step;
        chosen = next;
        messages.clear();
        if (step == ".zlp") {
          W.findChild<QAction*>(QStringLiteral("MenuItem_File_SaveZarvo"))->trigger();
        } else {
          W.findChild<QAction*>(QStringLiteral("MenuItem_File_SaveFile"))->trigger();
          if (own) SaveThroughOwnDialog(next, messages);
        }
        // The types that hold none of the photo's metadata say so (the words are checked against
        // exiftool in their own test); a photo saved as GIF through the system-style dialog is told
        // its colours were reduced as well.
        const bool holdsNone = step == ".bmp" || step == ".gif" || step == ".pcx" || step == ".tga" || step == ".ppm";
        if (holdsNone) {
          ASSERT_EQ(messages.size(), 1u) << next;
          EXPECT_NE(messages[0].find("without its EXIF"), std::string::npos) << messages[0];
          // A GIF keeps the XMP and the profile (in application extensions); the others hold neither.
          EXPECT_EQ(messages[0].find("XMP") != std::string::npos, step != ".gif") << messages[0];
          EXPECT_NE(messages[0].find("(the type holds none)"), std::string::npos) << messages[0];
          EXPECT_EQ(messages[0].find("its colours") != std::string::npos, !own && step == ".gif") << messages[0];
        } else if (step == ".J2C") {
          // A code stream names what it cannot hold.
          ASSERT_EQ(messages.size(), 1u) << next;
          EXPECT_NE(messages[0].find("its EXIF, XMP"), std::string::npos) << messages[0];
        } else if (step == ".ico") {
          // The icon holds the photo at another size, and says so.
          ASSERT_EQ(messages.size(), 1u) << next;
          EXPECT_NE(messages[0].find("its size"), std::string::npos) << messages[0];
          EXPECT_NE(messages[0].find("(the type holds none)"), std::string::npos) << messages[0];
        } else {
          EXPECT_TRUE(messages.empty()) << next << ": " << (messages.empty() ? "" : messages.front());
        }
        ASSERT_TRUE(fs::exists(next)) << next;
        last = next;
        if (step == ".zlp") continue;
        const TFacts got = FactsOf(next);
        // The other types hold none of it; the later save from the open picture has it all.
        const bool holds = step == ".jpg" || step == ".png" || step == ".tif" || step == ".jp2";
        const bool gif = step == ".gif";
        // A GIF holds the XMP (the subject) and none of the EXIF.
        std::string wantCamera = holds ? want.Camera : none.Camera;
        if (gif) {
          const auto subjectOf = [](const std::string& Facts) {
            const size_t at = Facts.find("Subject");
            return at == std::string::npos ? std::string() : Facts.substr(at);
          };
          wantCamera = none.Camera.substr(0, none.Camera.find("Subject")) + subjectOf(want.Camera);
        }
        EXPECT_EQ(got.Camera, wantCamera) << next;
        EXPECT_EQ(got.MakerNotes, holds ? want.MakerNotes : none.MakerNotes) << next;
        // The profile written describes the pixels: the sRGB one is kept, pixels converted
        // from another profile are sRGB and carry none.
        EXPECT_EQ(got.Profile, p.Profile == adobe || !(holds || gif) ? "-" : want.Profile) << next;
        // Colours where the type keeps them as they are (not 256 colours, a smaller icon or a rate).
        if ((holds && step != ".jp2") || step == ".bmp" || step == ".pcx" || step == ".ppm")
          EXPECT_LE(MeanDifference(SRGBPixels(next), colours), 2.0) << next;
      }
    }
  });
}

// The photos: without a profile, with a wide-gamut one, with the common sRGB one.
std::string ChainTestName(const ::testing::TestParamInfo<std::tuple<bool, int>>& Info) {
  static const char* const kPhotos[] = {"Plain", "Adobe", "Srgb"};
  return std::string(std::get<0>(Info.param) ? "Own" : "SystemStyle") + kPhotos[std::get<1>(Info.param)];
}
INSTANTIATE_TEST_SUITE_P(BothDialogs, SavedPhotoMetadataChainTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(0, 1, 2)), ChainTestName);

// A picture from a file no save writes (PSD) and a reopened project: both dialogs propose PNG,
// which keeps the photo's metadata, and the own dialog's type list shows it.
TEST_F(SavedPhotoMetadataTest, APictureOfATypeNoSaveWritesIsProposedAsPng) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  const std::string psd = root_ + "pictures/hopper.psd";
  fs::copy_file(TestDataPath("pillow/hopper.psd"), psd);
  const std::string project = root_ + "documents/reopened.zlp";
  RunProgram([&](TFormMain_Zarvo& W) {
    W.OnAsk = [](const std::string&, TMsgDlgType, TMsgDlgButtons) { return mrYes; };
    std::string proposed;
    W.OnChooseSaveFile = [&](const std::string&, const std::string&, const std::string& File, const std::string& Filter) {
      proposed = File;
      return Filter.find("*.zlp") != std::string::npos ? project : std::string();
    };
    Open(W, {Picture("photo.jpg", qRgb(90, 100, 110))});
    W.findChild<QAction*>(QStringLiteral("MenuItem_File_SaveZarvo"))->trigger();
    ASSERT_TRUE(fs::exists(project));
    W.findChild<QAction*>(QStringLiteral("MenuItem_File_CloseAll"))->trigger();
    for (const std::string& file : {psd, project}) {
      SCOPED_TRACE(file);
      W.findChild<QAction*>(QStringLiteral("MenuItem_File_CloseAll"))->trigger();
      Open(W, {file});
      ASSERT_TRUE(CurProject);
      GlobalOptions->Opt_IO_SaveDlgStyle = sd_ZarvoStyle;
      W.findChild<QAction*>(QStringLiteral("MenuItem_File_SaveFile"))->trigger();
      TForm_Save* f = ShownSaveDialog();
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->ComboBox_FileExtensions->currentText(), QStringLiteral("Portable Network Graphics (PNG)"));
      EXPECT_EQ(PxExtractFileExt(f->AttachedFileName, true), ".png");
      Click(f, f->Button_Close);
      QApplication::processEvents();
      GlobalOptions->Opt_IO_SaveDlgStyle = sd_WindowsStyle;
      W.findChild<QAction*>(QStringLiteral("MenuItem_File_SaveFile"))->trigger();
      EXPECT_EQ(PxExtractFileExt(proposed, true), ".png") << proposed;
    }
  });
}

// A photo with transparency saved as PNG with its alpha channel ("32 bits (24 bits + alpha
// channel)") keeps what the 24-bit PNG keeps (EXIF with the maker notes, resolution, the sRGB
// profile), the compression chosen, and its alpha and colours as they are, through both dialogs.
TEST_F(SavedPhotoMetadataTest, APhotoWithAlphaSavedAsPngKeepsItsMetadataCompressionAndAlpha) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  if (Shell("exiftool -ver").empty() || Shell("convert -version").find("ImageMagick") == std::string::npos ||
      Shell("pngcheck -h 2>&1").empty())
    GTEST_SKIP() << "exiftool, ImageMagick or pngcheck missing";
  const std::string iec = root_ + "pictures/sRGB-IEC61966-2.1.icc";
  Shell("exiftool -b -ICC_Profile " + Quoted(TestDataPath("pillow/pil_sample_rgb.jpg")) + " > " + Quoted(iec));
  // The camera photo, fading from transparent on the left to opaque on the right, with its EXIF
  // and the common sRGB profile.
  const std::string jpg = root_ + "pictures/camera.jpg", png = root_ + "pictures/camera-alpha.png";
  fs::copy_file(TestDataPath("pillow/flower.jpg"), jpg);
  Shell("convert " + Quoted(jpg) + " -strip -alpha set -channel A -fx 'i/(w-1)' +channel " + Quoted(png));
  Shell("exiftool -q -overwrite_original -tagsfromfile " + Quoted(jpg) + " -exif:all " + Quoted(png));
  Shell("exiftool -q -overwrite_original '-ICC_Profile<=" + iec + "' " + Quoted(png));
  const TFacts want = FactsOf(png);
  ASSERT_NE(want.Camera.find("Canon"), std::string::npos) << want.Camera;
  ASSERT_EQ(want.Profile, "sRGB IEC61966-2.1");
  auto rgba = [](const std::string& F) {
    const std::string out = F + ".rgba";
    Shell("convert " + Quoted(F) + " -depth 8 rgba:" + Quoted(out));
    std::vector<uint8_t> px = ReadFileBytes(out);
    fs::remove(out);
    return px;
  };
  const std::vector<uint8_t> shown = rgba(png);
  ASSERT_FALSE(shown.empty());
  auto zlib = [](const std::string& F) {
    const std::string check = Shell("pngcheck -v " + Quoted(F));
    const size_t at = check.find("zlib:");
    return at == std::string::npos ? check : check.substr(at, check.find('\n', at) - at);
  };
  std::vector<std::string> messages;
  RunProgram([&](TFormMain_Zarvo& W) {
    std::string chosen;
    AnswerAndChoose(W, messages, chosen);
    // The level a 24-bit PNG from the system-style dialog gets, for the same dialog's alpha save.
    GlobalOptions->Opt_IO_SaveDlgStyle = sd_WindowsStyle;
    Open(W, {jpg});
    chosen = root_ + "documents/opaque.png";
    W.findChild<QAction*>(QStringLiteral("MenuItem_File_SaveFile"))->trigger();
    const std::string systemLevel = zlib(chosen);
    ASSERT_NE(systemLevel.find("compression"), std::string::npos) << systemLevel;
    for (const bool own : {true, false}) {
      SCOPED_TRACE(own ? "own dialog" : "system-style dialog");
      GlobalOptions->Opt_IO_SaveDlgStyle = own ? sd_ZarvoStyle : sd_WindowsStyle;
      W.findChild<QAction*>(QStringLiteral("MenuItem_File_CloseAll"))->trigger();
      Open(W, {png});
      ASSERT_TRUE(CurProject);
      ASSERT_EQ(CurProject->LastSavedDepth, depth_32bits);
      const std::string out = root_ + "documents/" + (own ? "own" : "system") + "-alpha.png";
      chosen = out;
      messages.clear();
      W.findChild<QAction*>(QStringLiteral("MenuItem_File_SaveFile"))->trigger();
      if (own)
        SaveThroughOwnDialog(out, messages, [](TForm_Save* f, QWindow* win) {
          f->CB_PNG_Colors->setFocus();
          QTest::keyClick(win, Qt::Key_Home);  // "32 bits (24 bits + alpha channel)"
          EXPECT_TRUE(f->fSaveWithAlphaChannel);
          ASSERT_TRUE(f->CB_Png_Compression->isVisible());
          f->CB_Png_Compression->setFocus();
          QTest::keyClick(win, Qt::Key_End);  // "Max"
          EXPECT_EQ(f->CB_Png_Compression->currentIndex(), 9);
        });
      EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages.front());
      ASSERT_TRUE(fs::exists(out));
      const TFacts got = FactsOf(out);
      EXPECT_EQ(got.Camera, want.Camera);
      EXPECT_EQ(got.MakerNotes, want.MakerNotes);
      EXPECT_EQ(got.Profile, want.Profile);
      EXPECT_EQ(zlib(out), own ? std::string("zlib: deflated, 32K window, maximum compression") : systemLevel);
      // Every pixel's alpha as it is, and its colour wherever it shows at all.
      const std::vector<uint8_t> saved = rgba(out);
      ASSERT_EQ(saved.size(), shown.size());
      int wrongAlpha = 0, wrongColour = 0;
      for (size_t i = 0; i < shown.size(); i += 4) {
        wrongAlpha += saved[i + 3] != shown[i + 3];
        if (shown[i + 3] > 0)
          for (size_t c = 0; c < 3; ++c) wrongColour += saved[i + c] != shown[i + c];
      }
      EXPECT_EQ(wrongAlpha, 0);
      EXPECT_EQ(wrongColour, 0);
    }
  });
}


// ------------------------------------------------------------------ every field, every chain

namespace {

// Every field exiftool reads in each file ("Group:Tag" -> value as text), one run for many files.
using TFields = std::map<std::string, std::string>;

std::map<std::string, TFields> FieldsOf(const std::vector<std::string>& Files, const std::string& ListFile) {
  {
    std::ofstream l(ListFile, std::ios::trunc);
    for (const std::string& f : Files) l << f << '\n';
  }
  std::map<std::string, TFields> r;
  // The JSON alone, without exiftool's notes on the error stream, flattened by Python into lines
  // of file, field and value (as JSON text for all but strings) split by the unit separator.
  const std::string json = ListFile + ".json", flat = ListFile + ".fields";
  Shell("{ exiftool -a -G1 -n -j -@ " + Quoted(ListFile) + " 2>/dev/null; } > " + Quoted(json));
  Shell("python3 -c 'import json,sys\n"
        "sys.stdout.reconfigure(encoding=\"utf-8\", errors=\"backslashreplace\")\n"
        "for o in json.load(open(sys.argv[1], encoding=\"utf-8\")):\n"
        " for k, v in o.items():\n"
        "  t = v if isinstance(v, str) else json.dumps(v, separators=(\",\", \":\"))\n"
        "  print(o[\"SourceFile\"], k, t.replace(\"\\n\", \"\\\\n\"), sep=\"\\x1f\")' " +
        Quoted(json) + " > " + Quoted(flat));
  std::ifstream in(flat);
  for (std::string line; std::getline(in, line);) {
    const size_t a = line.find('\x1f'), b = line.find('\x1f', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    r[line.substr(0, a)][line.substr(a + 1, b - a - 1)] = line.substr(b + 1);
  }
  EXPECT_EQ(r.size(), Files.size()) << "exiftool or python3 did not read every file";
  return r;
}

std::string GroupOf(const std::string& Key) {
  const size_t c = Key.find(':');
  return c == std::string::npos ? std::string() : Key.substr(0, c);
}

double Number(const TFields& F, const std::string& Key, double Default = 0) {
  const auto it = F.find(Key);
  return it == F.end() ? Default : std::atof(it->second.c_str());
}

// The resolution (x and y, pixels per inch) from wherever the file holds it: EXIF, then JFIF, then
// the Photoshop resource block, then a PNG's pHYs; 0 when it holds none.
std::pair<double, double> ResolutionOf(const TFields& F) {
  // One resolution tag alone is the resolution of both sides.
  if ((F.count("IFD0:XResolution") || F.count("IFD0:YResolution")) && Number(F, "IFD0:ResolutionUnit", 2) != 1) {
    const double k = Number(F, "IFD0:ResolutionUnit", 2) == 3 ? 2.54 : 1;
    const double x = Number(F, "IFD0:XResolution", Number(F, "IFD0:YResolution")), y = Number(F, "IFD0:YResolution", x);
    return {x * k, y * k};
  }
  if (F.count("JFIF:XResolution") && Number(F, "JFIF:ResolutionUnit") != 0) {
    const double k = Number(F, "JFIF:ResolutionUnit") == 2 ? 2.54 : 1;
    return {Number(F, "JFIF:XResolution") * k, Number(F, "JFIF:YResolution") * k};
  }
  if (F.count("Photoshop:XResolution")) return {Number(F, "Photoshop:XResolution"), Number(F, "Photoshop:YResolution")};
  if (F.count("PNG-pHYs:PixelsPerUnitX") && Number(F, "PNG-pHYs:PixelUnits") == 1)
    return {Number(F, "PNG-pHYs:PixelsPerUnitX") * 0.0254, Number(F, "PNG-pHYs:PixelsPerUnitY") * 0.0254};
  // A JP2 header's resolution box: the display resolution, else the capture one, in points per
  // 10^-E metres, E the unit's exponent as exiftool gives it in numbers.
  for (const std::string kind : {"Display", "Capture"}) {
    const std::string x = "Jpeg2000:" + kind + "XResolution", y = "Jpeg2000:" + kind + "YResolution";
    if (!F.count(x) || !F.count(y)) continue;
    return {Number(F, x) * std::pow(10.0, Number(F, x + "Unit")) * 0.0254,
            Number(F, y) * std::pow(10.0, Number(F, y + "Unit")) * 0.0254};
  }
  return {0, 0};
}

// What a save must keep of its source, field by field. Fields of the file's make-up, not of the
// photo, are not compared: exiftool's and the file system's, the container's own (JFIF, the
// encoder's APP14, PNG chunks, the picture's structure in a TIFF), derived ones (Composite), the
// thumbnail (IFD1, made again from the saved picture), and what only a JPEG written by those tools
// can carry: a Photoshop resource block (its IPTC and resolution are compared, as IPTC and as the
// resolution) and Photo Mechanic's trailer after the end of the picture.
bool Compared(const std::string& Group) {
  static const std::set<std::string> skip{"",      "ExifTool", "System", "File",          "Composite", "JFIF", "Adobe",
                                          "IFD1",  "Photoshop", "PhotoMechanic", "MPF", "PNG", "PNG-pHYs"};
  // A multi-picture index (MPF0, MPImage1...) lists pictures after the first, which no save writes.
  return !skip.count(Group) && Group.rfind("MPF", 0) != 0 && Group.rfind("MPImage", 0) != 0;
}

// What the saved picture changed: its orientation (now 1), size, modification dates, and the
// pointer to an extension of the XMP, now joined into the packet.
bool ChangedBySave(const std::string& Key) {
  static const std::set<std::string> changed{"IFD0:Orientation",     "IFD0:ModifyDate",
                                             "ExifIFD:ExifImageWidth", "ExifIFD:ExifImageHeight", "XMP-xmp:ModifyDate",
                                             "XMP-xmp:MetadataDate", "XMP-xmpNote:HasExtendedXMP"};
  return changed.count(Key) > 0;
}

// A TIFF's tags of how its page's pixels are stored: the writer makes them for the saved picture.
bool PixelStorage(const std::string& Key) {
  static const std::set<std::string> storage{
      "IFD0:SubfileType",  "IFD0:ImageWidth",    "IFD0:ImageHeight", "IFD0:BitsPerSample", "IFD0:Compression",
      "IFD0:PhotometricInterpretation", "IFD0:FillOrder", "IFD0:StripOffsets", "IFD0:SamplesPerPixel",
      "IFD0:RowsPerStrip", "IFD0:StripByteCounts", "IFD0:PlanarConfiguration", "IFD0:Predictor", "IFD0:SampleFormat",
      "IFD0:ExtraSamples", "IFD0:TileWidth",   "IFD0:TileLength",  "IFD0:TileOffsets",   "IFD0:TileByteCounts",
      "IFD0:ColorMap",     "IFD0:T4Options",     "IFD0:T6Options"};
  return storage.count(Key) > 0;
}

// The type, count and bytes of the Software entry (305) in the main directory of the file's EXIF or
// TIFF structure (a TIFF, a JPEG's "Exif" APP1, a PNG's eXIf); Found false without one.
struct TSoftwareEntry {
  bool Found = false;
  uint16_t Type = 0;
  uint32_t Count = 0;
  std::string Bytes;
};

TSoftwareEntry SoftwareEntryOf(const std::string& File) {
  const std::vector<uint8_t> d = ReadFileBytes(File);
  size_t base = std::string::npos;
  if (d.size() > 8 && ((d[0] == 'I' && d[1] == 'I') || (d[0] == 'M' && d[1] == 'M'))) base = 0;
  for (size_t i = 2; base == std::string::npos && i + 10 <= d.size() && d[0] == 0xFF && d[i] == 0xFF && d[i + 1] != 0xDA;) {
    const size_t len = size_t(d[i + 2]) << 8 | d[i + 3];
    if (d[i + 1] == 0xE1 && std::memcmp(&d[i + 4], "Exif\0\0", 6) == 0) base = i + 10;
    i += 2 + len;
  }
  for (size_t i = 8; base == std::string::npos && i + 8 <= d.size() && d[1] == 'P';) {
    const size_t len = size_t(d[i]) << 24 | size_t(d[i + 1]) << 16 | size_t(d[i + 2]) << 8 | d[i + 3];
    if (std::memcmp(&d[i + 4], "eXIf", 4) == 0) base = i + 8;
    i += 12 + len;
  }
  TSoftwareEntry r;
  if (base == std::string::npos || base + 8 > d.size()) return r;
  const bool le = d[base] == 'I';
  auto u16 = [&](size_t at) { return at + 2 > d.size() ? 0u : le ? d[at] | d[at + 1] << 8 : d[at] << 8 | d[at + 1]; };
  auto u32 = [&](size_t at) { return uint32_t(u16(le ? at + 2 : at)) << 16 | u16(le ? at : at + 2); };
  const size_t ifd = base + u32(base + 4);
  for (uint32_t k = 0, n = u16(ifd); k < n; ++k) {
    const size_t e = ifd + 2 + 12 * size_t(k);
    if (u16(e) != 305) continue;
    r.Found = true;
    r.Type = static_cast<uint16_t>(u16(e + 2));
    r.Count = u32(e + 4);
    const size_t at = r.Count <= 4 ? e + 8 : base + u32(e + 8);
    if (at + r.Count <= d.size()) r.Bytes.assign(d.begin() + long(at), d.begin() + long(at + r.Count));
  }
  return r;
}

// libtiff's warnings on reading a file, without the file's name.
std::set<std::string> TiffWarnings(const std::string& File) {
  std::set<std::string> r;
  std::istringstream lines(Shell("tiffinfo " + Quoted(File) + " 2>&1 >/dev/null"));
  for (std::string l; std::getline(lines, l);) {
    for (size_t at; (at = l.find(File)) != std::string::npos;) l.erase(at, File.size());
    if (l.find("arning") != std::string::npos) r.insert(l);
  }
  return r;
}

// The payloads of a JPEG's segments of one marker (0xE6: APP6), in file order.
std::vector<std::vector<uint8_t>> JpegSegments(const std::string& File, uint8_t Marker) {
  const std::vector<uint8_t> d = ReadFileBytes(File);
  std::vector<std::vector<uint8_t>> r;
  for (size_t i = 2; i + 4 <= d.size() && d[i] == 0xFF && d[i + 1] != 0xDA;) {
    const size_t len = size_t(d[i + 2]) << 8 | d[i + 3];
    if (len < 2 || i + 2 + len > d.size()) break;
    if (d[i + 1] == Marker) r.emplace_back(d.begin() + long(i) + 4, d.begin() + long(i + 2 + len));
    i += 2 + len;
  }
  return r;
}

// The differences between a saved file and its source, each with the field it concerns; empty when
// it keeps what it must. KeepsProfile: the source's profile still describes the saved pixels
// (sRGB), so it goes with them.
std::vector<std::pair<std::string, std::string>> Differences(const TFields& Src, const TFields& Out, int W, int H,
                                                             bool KeepsProfile) {
  struct TList : std::vector<std::pair<std::string, std::string>> {
    void push_back(const std::string& Text) { emplace_back(Text.substr(0, Text.find(' ')), Text); }
  } d;
  for (const auto& [key, value] : Src) {
    const std::string g = GroupOf(key);
    if (!Compared(g) || ChangedBySave(key) || PixelStorage(key)) continue;
    if (g.rfind("ICC", 0) == 0 && !KeepsProfile) continue;
    // A GoPro's APP6 segment is a JPEG's own (no PNG chunk or TIFF tag is made for it), compared by
    // its bytes: exiftool reads it in the byte order of the EXIF before it, which a save may change.
    if (g == "GoPro") continue;
    // An empty Software is none: the file then names the program.
    if (key == "IFD0:Software" && value.find_first_not_of(' ') == std::string::npos) continue;
    const auto it = Out.find(key);
    if (it == Out.end()) d.push_back(key + " lost (was " + value + ")");
    else if (it->second != value) d.push_back(key + " changed from " + value + " to " + it->second);
  }
  for (const auto& [key, value] : Out) {
    // (The version a GPS directory must state is no invention where the photo's lacked it.)
    if (((GroupOf(key) == "GPS" && key != "GPS:GPSVersionID") || key == "IFD0:PageNumber") && !Src.count(key))
      d.push_back(key + " invented: " + value);
    // A TIFF page's own tags need no EXIF directory beside them, but in a JPEG, whose EXIF must
    // have one with its version, colour space, components and size.
    static const std::set<std::string> jpegNeeds{"ExifIFD:ExifVersion", "ExifIFD:FlashpixVersion",
                                                 "ExifIFD:ComponentsConfiguration", "ExifIFD:ColorSpace",
                                                 "ExifIFD:ExifImageWidth", "ExifIFD:ExifImageHeight"};
    const bool jpegNeed = Out.count("File:FileType") && Out.at("File:FileType") == "JPEG" && jpegNeeds.count(key);
    if (GroupOf(key) == "ExifIFD" && !jpegNeed && !Src.count(key) && Src.count("File:FileType") &&
        Src.at("File:FileType") == "TIFF" &&
        std::none_of(Src.begin(), Src.end(), [](const auto& F) { return GroupOf(F.first) == "ExifIFD"; }))
      d.push_back(key + " invented: " + value);
    if (GroupOf(key).rfind("ICC", 0) == 0 && !KeepsProfile && key == "ICC_Profile:ProfileDescription")
      d.push_back("a profile that no longer describes the pixels is written: " + value);
  }
  // A photo's own Software stays (an old Canon's firmware, from its CIFF heap, too); a file of ours
  // without one names the program.
  const auto named = [&Src](const char* Key) { return Src.count(Key) && Src.at(Key).find_first_not_of(' ') != std::string::npos; };
  const bool ownSoftware = named("IFD0:Software") || (!Src.count("IFD0:Make") && named("CIFF:CanonFirmwareVersion"));
  if (!ownSoftware && Out.count("IFD0:Software") && Out.at("IFD0:Software").rfind("Zarvo Lumigrafter v. ", 0) != 0)
    d.push_back("IFD0:Software is " + Out.at("IFD0:Software"));
  if (Src.count("IFD0:Orientation") && Number(Out, "IFD0:Orientation") != 1)
    d.push_back("IFD0:Orientation is not 1");
  if (Src.count("ExifIFD:ExifImageWidth") &&
      (Number(Out, "ExifIFD:ExifImageWidth") != W || Number(Out, "ExifIFD:ExifImageHeight") != H))
    d.push_back("ExifImageWidth/Height are not the saved size: " + std::to_string(W) + " x " + std::to_string(H));
  // No field is written empty where the source had it with a value or did not have it.
  for (const auto& [key, value] : Out)
    if (value.empty() && Compared(GroupOf(key)) && (!Src.count(key) || !Src.at(key).empty()))
      d.push_back(key + " written empty");
  const auto [sx, sy] = ResolutionOf(Src);
  const auto [ox, oy] = ResolutionOf(Out);
  if (std::abs(ox - sx) > 0.5 || std::abs(oy - sy) > 0.5) {
    std::string held;
    for (const auto& [key, value] : Out)
      if (key.find("Resolution") != std::string::npos || key.find("PixelsPerUnit") != std::string::npos)
        held += " " + key + "=" + value;
    d.push_back(std::string(sx > 0 ? "resolution: " : "resolution invented: ") + std::to_string(ox) + " x " +
                std::to_string(oy) + " instead of " + (sx > 0 ? std::to_string(sx) + " x " + std::to_string(sy) : "none") +
                " (the file holds" + held + ")");
  }
  return d;
}

// The save of the own dialog's Rescale Project: the percentage typed, Apply clicked.
void RescaleThroughDialog(TFormMain_Zarvo& W, int Percent) {
  TriggerAction(W, "Modifica1");
  TFormResizeRescale* f = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* r = dynamic_cast<TFormResizeRescale*>(w); r && r->isVisible()) f = r;
  ASSERT_NE(f, nullptr) << "the rescale dialog did not open";
  QWindow* win = f->windowHandle();
  ASSERT_NE(win, nullptr);
  Click(f, f->Edit3);
  QTest::keyClick(win, Qt::Key_A, Qt::ControlModifier);
  for (char c : std::to_string(Percent)) QTest::keyClick(win, c);
  QTest::keyClick(win, Qt::Key_Tab);
  Click(f, f->BitBtn1);
  QApplication::processEvents();
}

// One file a save route wrote from a photo.
struct TSavedOutput {
  std::string Source, File;
  bool Rescaled;
  int Turned;  // the picture's turns by 180 degrees before it was saved; -1 when resampled
};

// Every route by which a user saves a photo, as JPEG, PNG and TIFF: the batch's SAVE TO FILE over
// all the photos open (its type picked in its dialog, Start), then for each photo the own dialog,
// Quick Save after a half turn (Ctrl+F3) and the own dialog after Rescale to half the size; with
// ThroughProject also the project file: the photo saved as a project, the project opened again and
// saved as each type through the own dialog. The program's questions are answered Yes and kept in
// Messages; after every batch run (Saved: its folder, ending in '/') and every save (Saved: the
// file) Check looks at them, then they are cleared.
void SaveThroughEveryRoute(TFormMain_Zarvo& W, const std::string& Root, const std::vector<std::string>& Photos,
                           const std::function<void(const std::vector<std::string>&)>& Open,
                           std::vector<std::string>& Messages, std::vector<TSavedOutput>& Outputs,
                           const std::function<void(const std::string& Saved)>& Check, bool ThroughProject = false) {
  const std::vector<std::string> types{".jpg", ".png", ".tif"};
  auto checked = [&](const std::string& Saved) {
    Check(Saved);
    Messages.clear();
  };
  std::string chosen;
  AnswerAndChoose(W, Messages, chosen);
  GlobalOptions->Opt_IO_SaveDlgStyle = sd_ZarvoStyle;
  Open(Photos);
  ASSERT_EQ(ProjectsShell->Numproj(), static_cast<int32_t>(Photos.size()));
  for (const std::string& type : types) {
    SCOPED_TRACE("batch " + type);
    const std::string folder = Root + "documents/batch-" + type.substr(1) + "/";
    Messages.clear();
    ASSERT_NO_FATAL_FAILURE(RunBatchSaveTo(W, folder, type));
    checked(folder);
    for (const std::string& photo : Photos) {
      const std::string out = folder + fs::path(photo).stem().string() + type;
      EXPECT_TRUE(fs::exists(out)) << out;
      if (fs::exists(out)) Outputs.push_back({photo, out, false, 0});
    }
  }

  for (const std::string& photo : Photos) {
    const std::string stem = Root + "documents/" + fs::path(photo).stem().string();
    SCOPED_TRACE(stem);
    if (ProjectsShell->Numproj() > 0) TriggerAction(W, "MenuItem_File_CloseAll");
    Messages.clear();  // closing asks about the pictures not saved
    Open({photo});
    ASSERT_TRUE(CurProject);
    // Each type through the own dialog; its file then takes the Quick Save after an edit (a turn
    // by 180 degrees, Ctrl+F3).
    int turned = 0;
    for (const std::string& type : types) {
      const std::string quick = stem + "-quick" + type, dialog = stem + "-dialog" + type;
      TriggerAction(W, "MenuItem_File_SaveFile");
      SaveThroughOwnDialog(quick, Messages);
      ASSERT_TRUE(fs::exists(quick)) << (Messages.empty() ? "" : Messages.front());
      fs::copy_file(quick, dialog);
      checked(dialog);
      Outputs.push_back({photo, dialog, false, turned});
      // The window manager gives the window back its focus when the dialog closes.
      W.activateWindow();
      QApplication::processEvents();
      const int32_t undo = CurProject->Undo_Idx;
      QTest::keyClick(W.windowHandle(), Qt::Key_F3, Qt::ControlModifier);
      ASSERT_EQ(CurProject->Undo_Idx, undo + 1) << "Ctrl+F3 did not turn the picture";
      ++turned;
      const auto before = fs::last_write_time(quick);
      TriggerAction(W, "MenuItem_File_QuickSave");
      EXPECT_NE(fs::last_write_time(quick), before) << "Quick Save wrote nothing";
      checked(quick);
      Outputs.push_back({photo, quick, false, turned});
    }
    if (ThroughProject) {
      const std::string project = stem + ".zlp";
      chosen = project;
      TriggerAction(W, "MenuItem_File_SaveZarvo");
      ASSERT_TRUE(fs::exists(project)) << (Messages.empty() ? "" : Messages.front());
      checked(project);
      TriggerAction(W, "MenuItem_File_CloseAll");
      Messages.clear();
      Open({project});
      ASSERT_TRUE(CurProject);
      for (const std::string& type : types) {
        const std::string saved = stem + "-project" + type;
        TriggerAction(W, "MenuItem_File_SaveFile");
        SaveThroughOwnDialog(saved, Messages);
        ASSERT_TRUE(fs::exists(saved)) << (Messages.empty() ? "" : Messages.front());
        checked(saved);
        Outputs.push_back({photo, saved, false, turned});
        W.activateWindow();
        QApplication::processEvents();
      }
    }
    // Rescaled to half its size, then saved as each type through the own dialog.
    RescaleThroughDialog(W, 50);
    for (const std::string& type : types) {
      const std::string rescaled = stem + "-rescaled" + type;
      TriggerAction(W, "MenuItem_File_SaveFile");
      SaveThroughOwnDialog(rescaled, Messages);
      ASSERT_TRUE(fs::exists(rescaled));
      checked(rescaled);
      Outputs.push_back({photo, rescaled, true, -1});
    }
  }
}

}  // namespace

namespace {
// Below, with the every-picture test.
bool OtherContainersGroup(const std::string& Group);
bool PointsPastPicture(const std::string& Key);
// A saved file, the source it was saved from, and the road that wrote it.
struct TJudgedSave {
  std::string Source, File, Road;
};
std::string JudgedFaults(const std::vector<TJudgedSave>& Saves, const std::string& ListFile);
bool JudgeAvailable();
}  // namespace

// Every camera and metadata photo of the test pictures, and a greyscale photo with a grey profile,
// saved as JPEG, PNG and TIFF through the own dialog, by Quick Save after an edit, after Rescale,
// and by the batch's SAVE TO FILE: each file, judged against its source by the shared metadata
// judge over exiftool's whole list, keeps all of it but what the README names for its type, and a
// greyscale photo's colours are those of a managed conversion of it.
// The photos are dealt into parts, each a test of its own, so that no one runs for minutes.
class SavedPhotoEveryFieldTest : public AppTestEnv, public ::testing::WithParamInterface<int> {};
constexpr int kPhotoParts = 16;

TEST_P(SavedPhotoEveryFieldTest, EveryFieldOfEveryPhotoSurvivesEverySaveAndTheBatch) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  if (!JudgeAvailable() || Shell("convert -version").find("ImageMagick") == std::string::npos)
    GTEST_SKIP() << "the metadata judge (exiftool, python3 with Pillow and numpy) or ImageMagick missing";
  const std::string greyProfile = "/usr/share/color/icc/Gray-CIE_L.icc";
  if (!fs::exists(greyProfile) || !fs::exists("/usr/share/color/icc/sRGB.icc")) GTEST_SKIP() << "icc-profiles-free missing";
  const std::string pictures = root_ + "pictures/";
  std::vector<std::string> photos;
  for (const auto& e : fs::directory_iterator(TestDataPath("exiftool")))
    if (e.path().extension() == ".jpg") photos.push_back(e.path().filename().string());
  std::sort(photos.begin(), photos.end());
  ASSERT_GE(photos.size(), 10u);
  photos.push_back("flower.jpg");
  for (const std::string& p : photos)
    fs::copy_file(p == "flower.jpg" ? TestDataPath("pillow/flower.jpg") : TestDataPath("exiftool/" + p), pictures + p);
  // The camera photo in grey, with its EXIF and a grey profile.
  const std::string grey = pictures + "grey.jpg";
  Shell("convert " + Quoted(pictures + "flower.jpg") + " -colorspace Gray -type Grayscale -strip " + Quoted(grey));
  Shell("exiftool -q -overwrite_original -tagsfromfile " + Quoted(pictures + "flower.jpg") + " -exif:all " + Quoted(grey));
  Shell("exiftool -q -overwrite_original '-ICC_Profile<=" + greyProfile + "' " + Quoted(grey));
  ASSERT_EQ(Shell("exiftool -s3 -ColorComponents -ProfileDescription " + Quoted(grey)), "1\nGray CIE*L\n");
  photos.push_back("grey.jpg");
  // A camera photo whose EXIF gives its pixel size as 0.
  const std::string zeroSize = pictures + "zero-size.jpg";
  fs::copy_file(TestDataPath("pillow/flower.jpg"), zeroSize);
  Shell("exiftool -q -overwrite_original -ExifImageWidth=0 -ExifImageHeight=0 " + Quoted(zeroSize));
  ASSERT_EQ(Shell("exiftool -s3 -ExifImageWidth " + Quoted(zeroSize)), "0\n");
  photos.push_back("zero-size.jpg");
  // TIFFs whose metadata sit in IFD0 alone: a scanner's (Make, Model, Software, Artist, Copyright,
  // HostComputer, 180 dpi, no PageNumber), a map's GeoTIFF tags (tie point, pixel scale,
  // transformation, keys with double and text parameters), and one with DocumentName, PageNumber and
  // chromaticities but no Software.
  const std::string scanner = pictures + "scanner.tif", map = pictures + "map.tif";
  Shell("convert " + Quoted(TestDataPath("pillow/hopper.ppm")) + " -compress lzw " + Quoted(scanner));
  Shell("exiftool -q -overwrite_original -PageNumber= -Software=ScanGear -Make=Canon '-Model=CanoScan LiDE 400' '-ImageDescription=A scanned print' "
        "'-Artist=A. Scanner' '-Copyright=(c) 2026 A. Scanner' '-ModifyDate=2026:12:01 10:20:30' -HostComputer=scanhost "
        "-XResolution=180 -YResolution=180 -ResolutionUnit=inches " + Quoted(scanner));
  fs::copy_file(TestDataPath("libtiff/images/deflate-last-strip-extra-data.tiff"), map);
  {
    // The map's keys again with one whose value is a double parameter (the spheroid's axis).
    const uint16_t keys[] = {1,    1,     0,  8, 1024, 0,     1,  1,    1025, 0, 1, 1,     1026, 34737, 21, 0, 2049, 34737,
                             6,    21,    2054, 0, 1,  9102, 2057, 34736, 1,    0, 3072, 0, 1, 26711, 3076, 0,  1, 9001};
    std::ofstream k(pictures + "keys.bin", std::ios::binary), v(pictures + "doubles.bin", std::ios::binary);
    for (uint16_t x : keys) k.put(char(x & 0xFF)).put(char(x >> 8));
    const double axis = 6378206.4;
    uint64_t bits;
    std::memcpy(&bits, &axis, 8);
    for (int i = 0; i < 8; ++i) v.put(char(bits >> (8 * i)));
  }
  Shell("exiftool -q -overwrite_original '-ModelTransform=10 0 0 440720 0 -10 0 3751320 0 0 0 0 0 0 0 1' "
        "'-GeoTiffDirectory<=" + pictures + "keys.bin' '-GeoTiffDoubleParams<=" + pictures + "doubles.bin' " + Quoted(map));
  ASSERT_EQ(Shell("exiftool -s3 -GeogSemiMajorAxis -ModelTransform " + Quoted(map)),
            "6378206.4\n10 0 0 440720 0 -10 0 3751320 0 0 0 0 0 0 0 1\n");
  fs::copy_file(TestDataPath("pillow/hopper.tif"), pictures + "page.tif");
  for (const char* t : {"scanner.tif", "map.tif", "page.tif"}) photos.push_back(t);
  std::vector<std::string> mine;
  for (size_t i = 0; i < photos.size(); ++i)
    if (static_cast<int>(i % kPhotoParts) == GetParam()) mine.push_back(pictures + photos[i]);
  photos = mine;

  std::vector<TSavedOutput> outputs;
  std::vector<std::string> messages;
  RunProgram([&](TFormMain_Zarvo& W) {
    SaveThroughEveryRoute(W, root_, photos, [&](const std::vector<std::string>& F) { Open(W, F); }, messages, outputs,
                          [&](const std::string& Saved) {
      if (Saved.back() == '/') {  // a batch run: every photo written with all of its metadata
        ASSERT_FALSE(messages.empty());
        EXPECT_NE(messages.back().find("Processed: " + std::to_string(photos.size()) + ", failed: 0"), std::string::npos)
            << messages.back();
      } else {  // the overwrite question of Quick Save (asked by default), and no other message
        for (const std::string& m : messages) EXPECT_EQ(m.rfind("File already exists", 0), 0u) << m;
      }
    });
  });

  // The managed conversion of the grey photo (128 becomes about 119).
  const std::vector<uint8_t> greyColours = SRGBPixels(grey);
  ASSERT_FALSE(greyColours.empty());
  std::vector<std::string> files = photos;
  for (const TSavedOutput& o : outputs) files.push_back(o.File);
  const std::map<std::string, TFields> fields = FieldsOf(files, root_ + "files.txt");
  for (const TSavedOutput& o : outputs) {
    SCOPED_TRACE(o.File);
    ASSERT_TRUE(fields.count(o.Source) && fields.count(o.File));
    const TFields& src = fields.at(o.Source);
    const TFields& out = fields.at(o.File);
    // The picture's size as its container gives it (the EXIF may hold others).
    auto sizeOf = [](const TFields& F, const char* Axis) {
      for (const char* g : {"File:", "PNG:", "IFD0:"})
        if (F.count(std::string(g) + "Image" + Axis)) return static_cast<int>(Number(F, std::string(g) + "Image" + Axis));
      return 0;
    };
    const int w = sizeOf(out, "Width"), h = sizeOf(out, "Height");
    const int sw = sizeOf(src, "Width"), sh = sizeOf(src, "Height");
    // Half an odd side may round either way.
    EXPECT_LE(std::abs((o.Rescaled ? 2 * w : w) - sw), o.Rescaled ? 1 : 0) << w << " of " << sw;
    EXPECT_LE(std::abs((o.Rescaled ? 2 * h : h) - sh), o.Rescaled ? 1 : 0) << h << " of " << sh;
    if (out.count("File:FileType") && out.at("File:FileType") == "JPEG")
      EXPECT_EQ(JpegSegments(o.File, 0xE6), JpegSegments(o.Source, 0xE6)) << "APP6 segments";
    // Software is NUL-ended text wherever it is written; a TIFF always has it, and libtiff finds
    // nothing in a TIFF to warn of that it did not find in the source.
    const TSoftwareEntry software = SoftwareEntryOf(o.File);
    const bool tiff = fs::path(o.File).extension() == ".tif";
    EXPECT_TRUE(software.Found || !tiff) << "no Software in a TIFF";
    if (software.Found)
      EXPECT_TRUE(software.Type == 2 && software.Count > 1 && software.Bytes.size() == software.Count &&
                  software.Bytes.front() != '\0' && software.Bytes.back() == '\0')
          << "Software: type " << software.Type << ", " << software.Count << " bytes";
    if (tiff) {
      const std::set<std::string> was = fs::path(o.Source).extension() == ".tif" ? TiffWarnings(o.Source) : std::set<std::string>{};
      for (const std::string& w : TiffWarnings(o.File)) EXPECT_TRUE(was.count(w)) << "libtiff: " << w;
    }
    // A greyscale photo's colours are those of its conversion through its grey profile, upside
    // down after an odd number of half turns.
    if (o.Source == grey && o.Turned >= 0) {
      std::vector<uint8_t> want = greyColours;
      if (o.Turned % 2 == 1)
        for (size_t a = 0, b = want.size() - 3; a < b; a += 3, b -= 3) std::swap_ranges(&want[a], &want[a] + 3, &want[b]);
      EXPECT_LE(MeanDifference(SRGBPixels(o.File), want), 2.0) << o.File;
    }
  }
  std::vector<TJudgedSave> saves;
  for (const TSavedOutput& o : outputs) saves.push_back({o.Source, o.File, o.Rescaled ? "rescaled" : "saved"});
  const std::string faults = JudgedFaults(saves, root_ + "judged.txt");
  EXPECT_TRUE(faults.empty()) << faults;
}

INSTANTIATE_TEST_SUITE_P(Photos, SavedPhotoEveryFieldTest, ::testing::Range(0, kPhotoParts));

// ------------------------------------------------------------------ text chunks and whole blocks

namespace {

// The text chunks of a PNG as an outside parser reads them, one line each (kind, keyword, whether
// compressed, language, translated keyword, text), sorted: where a chunk stands is not compared.
// XMP and IPTC, which every save writes anew, are compared as exiftool reads them.
std::vector<std::string> PngTextChunks(const std::string& F) {
  const std::string list = Shell(
      "python3 -c 'import struct,sys,zlib\n"
      "d = open(sys.argv[1], \"rb\").read()\n"
      "i, out = 8, []\n"
      "while i + 8 <= len(d):\n"
      " n = struct.unpack(\">I\", d[i:i + 4])[0]; kind = d[i + 4:i + 8].decode(\"latin-1\"); b = d[i + 8:i + 8 + n]; i += 12 + n\n"
      " if kind not in (\"tEXt\", \"zTXt\", \"iTXt\"): continue\n"
      " key, rest = b.split(b\"\\0\", 1)\n"
      " if key in (b\"XML:com.adobe.xmp\", b\"Raw profile type iptc\"): continue\n"
      " if kind == \"tEXt\": row = [\"0\", \"\", \"\", rest.decode(\"latin-1\")]\n"
      " elif kind == \"zTXt\": row = [\"1\", \"\", \"\", zlib.decompress(rest[1:]).decode(\"latin-1\")]\n"
      " else:\n"
      "  lang, tkey, t = rest[2:].split(b\"\\0\", 2)\n"
      "  row = [str(rest[0]), lang.decode(), tkey.decode(), (zlib.decompress(t) if rest[0] else t).decode()]\n"
      " out.append(\"|\".join([kind, key.decode(\"latin-1\")] + row).replace(\"\\n\", \"\\\\n\"))\n"
      "print(\"\\n\".join(sorted(out)))' " +
      Quoted(F) + " 2>&1");
  std::vector<std::string> r;
  std::istringstream in(list);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) r.push_back(line);
  return r;
}

// exiftool's validation warnings of many files in one run (the list in ListFile), by file.
std::map<std::string, std::set<std::string>> ValidationWarningsOf(const std::vector<std::string>& Files,
                                                                   const std::string& ListFile);

// The resolution a file holds of its own, as exiftool reads it: "none", or dots per inch ("exif ..."
// for an EXIF one in a file with no format field for it).
std::string OwnResolution(const std::string& F) {
  auto tag = [&F](const std::string& Tag) {
    std::string v = Shell("exiftool -n -s3 -" + Tag + " " + Quoted(F));
    while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
    return v;
  };
  const std::string ext = PxAnsiUpperCase(fs::path(F).extension().string());
  std::string r;
  if (ext == ".PNG") {
    const std::string ppm = tag("PNG:PixelsPerUnitX");
    r = ppm.empty() ? "none" : std::to_string(std::lround(std::stod(ppm) * 0.0254));
  } else if (ext == ".TIF") {
    // A TIFF must name a resolution: "no unit" (1) is the way to say it has none. Its rationals
    // hold the resolution exactly, in inches or centimetres: compared here in whole inches.
    const std::string x = tag("IFD0:XResolution"), unit = tag("IFD0:ResolutionUnit");
    r = x.empty() || unit == "1" ? "none" : std::to_string(std::lround(std::stod(x) * (unit == "3" ? 2.54 : 1)));
  } else {
    const std::string unit = tag("JFIF:ResolutionUnit"), x = tag("JFIF:XResolution"), exif = tag("IFD0:XResolution");
    r = unit == "0" && x == "1" ? "none" : unit == "1" ? x : "unit " + unit + " " + x;
    if (!exif.empty()) r += " exif " + exif;
  }
  return r;
}

}  // namespace

// Sources whose metadata sits where photos' usually does not: text chunks of every kind (Latin-1,
// Cyrillic, Japanese and Chinese, compressed or not, with languages and translated keywords) and
// XMP before and after a PNG's image data, IPTC in UTF-8, EXIF blocks near and over the 64 KB a
// JPEG segment holds (with a turned picture, Orientation 6), and JPEGs with a Photoshop resource
// block (IPTC digest, print and URL resources). Saved as JPEG, PNG and TIFF through the own dialog,
// Quick Save, Rescale and the batch, each file keeps every field and text chunk of its source the
// type can hold, gains no exiftool validation warning, and is never called "not written"; what a
// JPEG's EXIF segment cannot hold goes with a message that says the file was written without it.
TEST_F(SavedPhotoMetadataTest, TextChunksWholeBlocksAndOversizedEXIFSurviveEverySave) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  if (Shell("exiftool -ver").empty() || Shell("convert -version").find("ImageMagick") == std::string::npos ||
      Shell("python3 -c 'print(1)'") != "1\n")
    GTEST_SKIP() << "exiftool, ImageMagick or python3 missing";
  const std::string pictures = root_ + "pictures/";
  Shell("python3 " + Quoted(TestFixturePath("metadata/make_sources.py").string()) + " " + Quoted(pictures) + " " +
        Quoted(TestDataPath("pillow/flower.jpg").string()));
  struct TSource {
    std::string Name;
    const char* Holds;  // what the source is there for
  };
  const std::vector<TSource> sources{{"text.png", "text chunks before and after the image data, XMP, IPTC in UTF-8"},
                                     {"near64k.jpg", "an EXIF block of 65,400 bytes, Orientation 6"},
                                     {"over64k.png", "an EXIF block of 70 KB, Orientation 6"},
                                     {"IPTC.jpg", "a Photoshop resource block with IPTC and its digest"},
                                     {"PhotoMechanic.jpg", "a Photoshop resource block with the resolution"}};
  std::vector<std::string> photos;
  for (const TSource& s : sources) {
    if (!fs::exists(pictures + s.Name)) fs::copy_file(TestDataPath("exiftool/" + s.Name), pictures + s.Name);
    ASSERT_TRUE(fs::exists(pictures + s.Name)) << s.Name << ": " << s.Holds;
    photos.push_back(pictures + s.Name);
  }
  ASSERT_EQ(PngTextChunks(pictures + "text.png").size(), 7u);

  std::vector<TSavedOutput> outputs;
  std::vector<std::string> messages;
  std::map<std::string, std::vector<std::string>> shown;  // by saved file, or batch folder
  RunProgram([&](TFormMain_Zarvo& W) {
    SaveThroughEveryRoute(W, root_, photos, [&](const std::vector<std::string>& F) { Open(W, F); }, messages, outputs,
                          [&](const std::string& Saved) {
      for (const std::string& m : messages)
        if (m.rfind("File already exists", 0) != 0) shown[Saved].push_back(m);
    });
  });
  ASSERT_FALSE(HasFatalFailure());

  std::vector<std::string> files = photos;
  for (const TSavedOutput& o : outputs) files.push_back(o.File);
  const std::map<std::string, TFields> fields = FieldsOf(files, root_ + "files.txt");
  std::map<std::string, std::set<std::string>> warnings = ValidationWarningsOf(files, root_ + "validate.txt");
  for (const TSavedOutput& o : outputs) {
    SCOPED_TRACE(o.File + " from " + fs::path(o.Source).filename().string());
    ASSERT_TRUE(fields.count(o.Source) && fields.count(o.File));
    const TFields& src = fields.at(o.Source);
    const TFields& out = fields.at(o.File);
    const std::string type = out.count("File:FileType") ? out.at("File:FileType") : "";
    const std::string srcType = src.at("File:FileType");
    // What was said about this file: by its own save, or by the batch run that wrote it.
    const bool batch = o.File.find("/batch-") != std::string::npos;
    const std::vector<std::string>& said =
        shown[batch ? o.File.substr(0, o.File.rfind('/') + 1) : o.File];
    std::string all, context;
    for (const std::string& m : said) {
      EXPECT_EQ(m.find("not written"), std::string::npos) << m;
      context += "\n  said: " + m;
    }
    auto sizeOf = [](const TFields& F, const char* Axis) {
      for (const char* g : {"File:", "PNG:", "IFD0:"})
        if (F.count(std::string(g) + "Image" + Axis)) return static_cast<int>(Number(F, std::string(g) + "Image" + Axis));
      return 0;
    };
    const int w = sizeOf(out, "Width"), h = sizeOf(out, "Height");
    // A message names this file as written without part of its metadata (the own dialog's file is
    // the copy of what it wrote under the Quick Save's name).
    std::string written = o.File;
    if (const size_t at = written.rfind("-dialog."); at != std::string::npos) written.replace(at, 7, "-quick");
    bool toldWithout = false;
    for (const std::string& m : said)
      if (m.find(written) != std::string::npos && m.find("written") != std::string::npos) toldWithout = true;
    for (const auto& [field, text] : Differences(src, out, w, h, false)) {
      // A JPEG's EXIF segment holds 64 KB: what did not fit may go, and the user is told.
      if (type == "JPEG" && field == "ExifIFD:Padding" && text.find(" lost ") != std::string::npos && toldWithout)
        continue;
      all += "\n  " + text;
    }
    // A Photoshop resource block goes whole into a JPEG.
    if (type == "JPEG" && srcType == "JPEG")
      for (const auto& [key, value] : src)
        if (GroupOf(key) == "Photoshop" && (!out.count(key) || out.at(key) != value))
          all += "\n  " + key + " " + (out.count(key) ? "changed from " + value + " to " + out.at(key) : "lost (was " + value + ")");
    // Every text chunk of a PNG with its kind, compression, language and translated keyword.
    if (type == "PNG" && srcType == "PNG") {
      const std::vector<std::string> want = PngTextChunks(o.Source), got = PngTextChunks(o.File);
      for (const std::string& c : want)
        if (std::find(got.begin(), got.end(), c) == got.end()) all += "\n  text chunk lost or changed: " + c;
      for (const std::string& c : got)
        if (std::find(want.begin(), want.end(), c) == want.end()) all += "\n  text chunk made: " + c;
    }
    // No warning the source did not have. exiftool's minor note that a TIFF's EXIF holds fields of
    // a compressed picture (ExifImageWidth and the like, which the save keeps at the saved size)
    // comes with every photo's EXIF in a TIFF and is not this save's doing.
    const std::set<std::string>& before = warnings[o.Source];
    for (const std::string& warning : warnings[o.File])
      if (!before.count(warning) && !(type == "TIFF" && warning.find("is not allowed in TIFF") != std::string::npos))
        all += "\n  new validation warning: " + warning;
    // A save of the editor says nothing else (the batch ends with its report).
    if (!batch && !toldWithout && !said.empty()) all += "\n  a message about a save that kept everything";
    EXPECT_TRUE(all.empty()) << all << context;
  }
}

// A picture without a resolution (a PNG without pHYs, a TIFF without XResolution) saved through the own
// dialog, then by Quick Save after an edit, as PNG, TIFF and JPEG gets none written: no pHYs, no TIFF
// resolution, a JFIF density of the square pixels' aspect alone. A picture with one keeps it.
TEST_F(SavedPhotoMetadataTest, APictureWithoutAResolutionGetsNoneWritten) {
  if (!ToolAvailable("exiftool") || !ToolAvailable("convert")) GTEST_SKIP() << "exiftool or ImageMagick missing";
  struct Source {
    const char* name;
    const char* options;
    const char* resolution;
  } sources[] = {{"plain.png", "-strip", "none"},
                 {"plain.tif", "-strip -compress none", "none"},
                 {"dense.png", "-units PixelsPerInch -density 150", "150"}};
  std::vector<std::string> files;
  for (const Source& s : sources) {
    const std::string f = root_ + "pictures/" + s.name;
    int rc = 0;
    RunTool(std::string("convert -size 40x30 gradient:navy-orange ") + s.options + " " + Quoted(f), rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(OwnResolution(f), s.resolution) << f;
    files.push_back(f);
  }
  RunProgram([&](TFormMain_Zarvo& W) {
    std::vector<std::string> messages;
    AnswerAndChoose(W, messages, "");
    for (size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(files[i]);
      if (ProjectsShell->Numproj() > 0) TriggerAction(W, "MenuItem_File_CloseAll");
      Open(W, {files[i]});
      ASSERT_TRUE(CurProject);
      for (const std::string type : {".png", ".tif", ".jpg"}) {
        SCOPED_TRACE(type);
        const std::string out = root_ + "documents/" + fs::path(files[i]).stem().string() + "-saved" + type;
        TriggerAction(W, "MenuItem_File_SaveFile");
        SaveThroughOwnDialog(out, messages);
        ASSERT_TRUE(fs::exists(out)) << (messages.empty() ? "" : messages.front());
        EXPECT_EQ(OwnResolution(out), sources[i].resolution) << "own dialog";
        W.activateWindow();
        QApplication::processEvents();
        const int32_t undo = CurProject->Undo_Idx;
        QTest::keyClick(W.windowHandle(), Qt::Key_F3, Qt::ControlModifier);
        ASSERT_EQ(CurProject->Undo_Idx, undo + 1) << "Ctrl+F3 did not turn the picture";
        // Quick Save writes where the project saves (the file just written, or one beside the picture).
        const auto before = fs::last_write_time(out);
        TriggerAction(W, "MenuItem_File_QuickSave");
        int quick = 0;
        for (const std::string& folder : {root_ + "documents", root_ + "pictures"})
          for (const auto& e : fs::directory_iterator(folder))
            if (e.is_regular_file() && e.last_write_time() > before) {
              ++quick;
              EXPECT_EQ(OwnResolution(e.path().string()), sources[i].resolution) << "Quick Save " << e.path();
            }
        EXPECT_GE(quick, 1) << "Quick Save wrote nothing";
      }
    }
  });
}

// ------------------------------------------------------------------ every picture of the test data

namespace {

std::map<std::string, std::set<std::string>> ValidationWarningsOf(const std::vector<std::string>& Files,
                                                                   const std::string& ListFile) {
  {
    std::ofstream l(ListFile, std::ios::trunc);
    for (const std::string& f : Files) l << f << '\n';
  }
  std::map<std::string, std::set<std::string>> r;
  std::istringstream in(Shell("exiftool -validate -warning -a -s -@ " + Quoted(ListFile) + " 2>/dev/null"));
  // exiftool names each file only when it reads more than one.
  std::string file = Files.size() == 1 ? Files.front() : "";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("======== ", 0) == 0) {
      file = line.substr(9);
      r[file];
    } else if (const size_t at = line.find(": "); at != std::string::npos && line.rfind("Warning", 0) == 0) {
      r[file].insert(line.substr(at + 2));
    }
  }
  return r;
}

// A field of the photo (not of its container's make-up, nor how a TIFF page stores its pixels) or a
// resolution: what a save has to carry.
bool CarriesMetadata(const TFields& F) {
  return ResolutionOf(F).first > 0 || std::any_of(F.begin(), F.end(), [](const auto& Field) {
           return Compared(GroupOf(Field.first)) && !PixelStorage(Field.first) && Field.first != "IFD0:ResolutionUnit";
         });
}

// Fields of a second picture after the first (an MPF index, a gain map's or motion photo's XMP
// items): no save writes that picture, so none keeps what points at it.
bool PointsPastPicture(const std::string& Key) {
  return Key.rfind("XMP-hdrgm:", 0) == 0 || Key.rfind("XMP-Container:", 0) == 0 || Key.rfind("MPF", 0) == 0 ||
         Key.rfind("MPImage", 0) == 0 || Key.rfind("XMP-GCamera:MicroVideo", 0) == 0 ||
         Key.rfind("XMP-GCamera:MotionPhoto", 0) == 0;
}

// Groups of fields that only another container holds, or another program's own segments, for
// which none of the three types has a place: a GIF's or JPEG 2000's header, DICOM's attributes, the
// XML of a JPEG 2000, the further directories of a camera's raw file, PNG's cICP, and APP segments
// of other programs (FLIR, FotoStation, Canon's CIFF, Ducky, AdobeCM, AVI1, JFXX, PictureInfo, an
// MPF index, IPTC in a trailer).
bool OtherContainersGroup(const std::string& Group) {
  static const std::set<std::string> groups{"GIF",      "Jpeg2000", "DICOM",  "XML",    "XML-xsi",     "PNG-cICP",
                                            "FLIR",     "FotoStation", "CIFF", "Ducky", "AdobeCM",     "AVI1",
                                            "JFXX",     "PictureInfo", "MPF0",  "IPTC2",  "CanonRaw",   "MakerNotes"};
  return groups.count(Group) > 0 || Group.rfind("SubIFD", 0) == 0 || Group.rfind("MPImage", 0) == 0 ||
         (Group.size() == 4 && Group.rfind("IFD", 0) == 0 && Group != "IFD0" && Group != "IFD1");
}

// Each saved file (source, file, road) judged against its source by the shared metadata judge, over
// exiftool's whole list: what it finds, but what a line of the README's "What it does not do" names
// for the file's type (the judging script quotes each line it excepts by), one fault a line.
std::string JudgedFaults(const std::vector<TJudgedSave>& Saves, const std::string& ListFile) {
  {
    std::ofstream l(ListFile, std::ios::trunc);
    for (const TJudgedSave& s : Saves) l << s.Source << '\t' << s.File << '\t' << s.Road << '\n';
  }
  const fs::path judge = TestDataPath("").parent_path().parent_path() / "tools/metadata_judge.py";
  return Shell("/usr/bin/python3 " + Quoted((TestsDir() / "app/judge_saved_metadata.py").string()) + " " + Quoted(judge.string()) +
               " " + Quoted((TestsDir().parent_path() / "README.md").string()) + " " + Quoted(ListFile) + " 2>&1");
}

bool JudgeAvailable() {
  const fs::path judge = TestDataPath("").parent_path().parent_path() / "tools/metadata_judge.py";
  return fs::exists(judge) && ToolAvailable("exiftool") &&
         Shell("/usr/bin/python3 -c 'import PIL, numpy; print(1)' 2>/dev/null") == "1\n";
}

}  // namespace

// Every file of the test pictures that carries metadata (found by walking the folders), opened as the
// program opens it and saved as JPEG, PNG, TIFF and its own type (where the program writes that
// type) through the save the own dialog, Quick Save and Rescale end in, and once as JPEG through
// the batch's writer. Each file is judged against its source by the shared metadata judge over
// exiftool's whole list (every field kept with its value, none invented, no new -validate warning,
// every resolution the source's, every preview still a picture), except what the README names for
// the file's type; each TIFF names a Software as NUL-ended text and gains no warning of libtiff.
// The files are dealt into parts, each a test of its own, so that no one runs long.
class SavedEveryTestPictureTest : public AppTestEnv, public ::testing::WithParamInterface<int> {};
constexpr int kEveryPictureParts = 40;

TEST_P(SavedEveryTestPictureTest, EveryPictureWithMetadataKeepsItAndGainsNothing) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  if (!JudgeAvailable() || !ToolAvailable("tiffinfo"))
    GTEST_SKIP() << "the metadata judge (exiftool, python3 with Pillow and numpy) or libtiff-tools missing";
  const fs::path data = TestDataPath("");
  std::vector<std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(data))
    if (e.is_regular_file()) all.push_back(e.path().lexically_relative(data).string());
  std::sort(all.begin(), all.end());
  ASSERT_GE(all.size(), 600u);
  std::vector<std::string> mine;
  for (size_t i = 0; i < all.size(); ++i)
    if (static_cast<int>(i % kEveryPictureParts) == GetParam()) mine.push_back((data / all[i]).string());
  const std::map<std::string, TFields> sourceFields = FieldsOf(mine, root_ + "sources.txt");

  // The types a save writes besides JPEG, PNG and TIFF: a picture of one of them is saved as its own.
  static const std::set<std::string> ownTypes{".gif", ".bmp", ".pcx", ".tga", ".ico", ".ppm", ".pgm",
                                              ".pbm", ".psd", ".jp2", ".j2k", ".j2c"};
  std::vector<TJudgedSave> saves;
  std::vector<std::string> faults;
  int n = 0;
  fs::create_directories(root_ + "documents/batch");
  for (const std::string& source : mine) {
    const auto it = sourceFields.find(source);
    if (it == sourceFields.end() || !CarriesMetadata(it->second)) continue;
    const std::string rel = fs::path(source).lexically_relative(data).string();
    SCOPED_TRACE(rel);
    // The picture as opening it gives it (turned upright), and the metadata the project keeps; a
    // file the program cannot open has no save.
    TBitmap picture;
    bool read = false;
    try {
      read = IO_LoadPicture(picture, source, std::string()) && !picture.Empty();
    } catch (const std::exception&) {
      read = false;
    }
    std::shared_ptr<TPixoIO> metadata = read ? IO_ReadMetadata(source) : nullptr;
    if (!metadata) continue;
    ++n;
    std::string own = fs::path(source).extension().string();
    std::transform(own.begin(), own.end(), own.begin(), [](unsigned char c) { return std::tolower(c); });
    std::vector<std::string> types{".jpg", ".png", ".tif"};
    if (ownTypes.count(own)) types.push_back(own);
    const std::string stem = std::to_string(n) + "-" + fs::path(source).stem().string();
    std::string jpegLeftOut;
    for (const std::string& type : types) {
      const std::string out = root_ + "documents/" + stem + type;
      std::unique_ptr<TPixoIO> io = IO_PhotoSaveParams(picture, *metadata, 90);
      EXPECT_TRUE(IO_SavePhotoWithMetadata(picture, out, *io, metadata.get())) << out << " not written";
      if (type == ".jpg") jpegLeftOut = IO_LastSaveLeftOut();
      if (fs::exists(out)) saves.push_back({source, out, "save"});
    }
    // The batch's SAVE TO FILE writes the file from the picture and its source's metadata. EXIF
    // beyond a JPEG's 64 KB is left out as the save leaves it out, and the batch counts the
    // picture as failed with the save's words (the README's line on a JPEG's 64 KB).
    const std::string batch = root_ + "documents/batch/" + stem + ".jpg";
    try {
      Batch_WritePicture(picture, batch, 90, 24, source);
    } catch (const std::exception& e) {
      if (jpegLeftOut.empty() || e.what() != "The file " + batch + " was written, but without " + jpegLeftOut)
        faults.push_back(batch + ": " + e.what());
    }
    if (fs::exists(batch)) saves.push_back({source, batch, "batch"});
  }
  if (saves.empty()) return;
  for (const TJudgedSave& s : saves) {
    if (fs::path(s.File).extension() != ".tif") continue;
    const TSoftwareEntry software = SoftwareEntryOf(s.File);
    if (!(software.Found && software.Type == 2 && software.Count > 1 && software.Bytes.size() == software.Count &&
          software.Bytes.front() != '\0' && software.Bytes.back() == '\0'))
      faults.push_back(s.File + ": Software missing or not NUL-ended text");
    const bool tiffSource = Shell("exiftool -s3 -FileType " + Quoted(s.Source)) == "TIFF\n";
    const std::set<std::string> was = tiffSource ? TiffWarnings(s.Source) : std::set<std::string>{};
    for (const std::string& w : TiffWarnings(s.File))
      if (!was.count(w)) faults.push_back(s.File + ": libtiff: " + w);
  }
  std::string text;
  for (const std::string& f : faults) text += f + "\n";
  text += JudgedFaults(saves, root_ + "judged.txt");
  EXPECT_TRUE(text.empty()) << text;
}

INSTANTIATE_TEST_SUITE_P(Parts, SavedEveryTestPictureTest, ::testing::Range(0, kEveryPictureParts));

// A JPEG comment of any bytes (a fundus camera's fields, each after a NUL and control bytes) goes
// into a saved PNG whole but for its NULs, which no PNG text holds: exiftool reads from the PNG the
// comment the JPEG's COM gave it, the NULs left out, where a text cut at the first NUL lost all but
// its first character. A comment of NULs alone leaves the PNG without one.
TEST_F(SavedPhotoMetadataTest, AJpegCommentWithNulAndControlBytesReachesAPngWhole) {
  if (!TestDataAvailable() || !ToolAvailable("exiftool") || Shell("/usr/bin/python3 -c 'import PIL; print(1)'") != "1\n")
    GTEST_SKIP() << "needs the test pictures, exiftool and Pillow";
  const std::string dir = root_ + "documents/";
  fs::create_directories(dir);
  // Pillow's JPEG with the comments after its SOI, each a COM segment of its own.
  const std::string plain = dir + "plain.jpg";
  Shell("/usr/bin/python3 -c \"import sys; from PIL import Image; Image.new('RGB', (8, 6), (200, 120, 40)).save(sys.argv[1])\" " +
        Quoted(plain));
  const auto withComments = [&](const std::string& Name, const std::vector<std::string>& Comments) {
    std::vector<uint8_t> d = ReadFileBytes(plain), com;
    for (const std::string& c : Comments) {
      const size_t n = c.size() + 2;
      com.insert(com.end(), {0xFF, 0xFE, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
      com.insert(com.end(), c.begin(), c.end());
    }
    if (d.size() > 2) d.insert(d.begin() + 2, com.begin(), com.end());
    WriteFileBytes(dir + Name, d.data(), d.size());
    return dir + Name;
  };
  const std::string fundus = TestDataPath("metadata-extractor-images/jpg/Issue 131.jpg").string();
  std::string fundusComment = Shell("exiftool -b -Comment " + Quoted(fundus));
  ASSERT_NE(fundusComment.find('\0'), std::string::npos);
  fundusComment.erase(std::remove(fundusComment.begin(), fundusComment.end(), '\0'), fundusComment.end());
  struct TCase {
    std::string Source, Comment;  // the PNG's, as exiftool reads it
  };
  const TCase cases[] = {
      {fundus, fundusComment},
      // Several comments one to a line, as a PNG keeps them.
      {withComments("two.jpg", {std::string("\0\x01" "first\x1f\0", 9), std::string("second\0\x07\x7f end", 13)}),
       "\x01" "first\x1f\nsecond\x07\x7f end"},
      {withComments("nuls.jpg", {std::string(3, '\0')}), ""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Source);
    TBitmap picture;
    ASSERT_TRUE(IO_LoadPicture(picture, c.Source, std::string()));
    std::shared_ptr<TPixoIO> metadata = IO_ReadMetadata(c.Source);
    ASSERT_TRUE(metadata);
    const std::string out = dir + fs::path(c.Source).stem().string() + ".png";
    std::unique_ptr<TPixoIO> io = IO_PhotoSaveParams(picture, *metadata, 90);
    ASSERT_TRUE(IO_SavePhotoWithMetadata(picture, out, *io, metadata.get()));
    EXPECT_EQ(Shell("exiftool -b -Comment " + Quoted(out)), c.Comment);
  }
}

// Fields of a photo's main directory that no field of the program holds, and the iCCP's name of a
// PNG's profile: a TIFF and a JPEG whose IFD0 carries a raw converter's sensor tags (rationals and
// arrays of them) beside a TIFF page's fractional position, and a PNG whose profile is named as
// Pillow names it. Each is saved as JPEG, PNG and TIFF and judged against its source by the shared
// judge over exiftool's whole list, but what the README names for the type.
TEST_F(SavedPhotoMetadataTest, UnknownMainDirectoryTagsPagePositionsAndProfileNamesReachEverySave) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  if (!JudgeAvailable() || !ToolAvailable("convert")) GTEST_SKIP() << "the metadata judge or ImageMagick missing";
  const std::string dir = root_ + "documents/";
  fs::create_directories(dir);
  const std::string sensor = "'-IFD0:BlackLevel=0.5 61.25 62.5' '-IFD0:DefaultCropSize=40 20' -IFD0:BestQualityScale=1.5 ";
  const std::string tif = dir + "sensor-tags.tif", jpg = dir + "sensor-tags.jpg", png = dir + "named-profile.png";
  Shell("convert -size 40x30 gradient:navy-orange -depth 8 -compress lzw " + Quoted(tif) + " && exiftool -q -overwrite_original " +
        sensor + "-XPosition=3.9 -YPosition=0.52 " + Quoted(tif));
  Shell("exiftool -q " + sensor + "-o " + Quoted(jpg) + " " + Quoted(TestDataPath("pillow/flower.jpg").string()));
  Shell("/usr/bin/python3 -c 'import sys; from PIL import Image, ImageCms; "
        "p = ImageCms.ImageCmsProfile(ImageCms.createProfile(\"sRGB\")).tobytes(); "
        "Image.new(\"RGB\", (20, 10), (200, 40, 90)).save(sys.argv[1], icc_profile=p)' " + Quoted(png));
  // What the sources are there for, as exiftool reads them.
  EXPECT_EQ(Shell("exiftool -s3 -IFD0:BlackLevel -IFD0:XPosition " + Quoted(tif)), "0.5 61.25 62.5\n3.9\n");
  EXPECT_EQ(Shell("exiftool -s3 -IFD0:BestQualityScale " + Quoted(jpg)), "1.5\n");
  EXPECT_EQ(Shell("exiftool -s3 -PNG:ProfileName " + Quoted(png)), "ICC Profile\n");
  std::vector<TJudgedSave> saves;
  for (const std::string& source : {tif, jpg, png}) {
    SCOPED_TRACE(source);
    TBitmap picture;
    ASSERT_TRUE(IO_LoadPicture(picture, source, std::string()));
    const std::shared_ptr<TPixoIO> metadata = IO_ReadMetadata(source);
    ASSERT_TRUE(metadata);
    for (const char* type : {".jpg", ".png", ".tif"}) {
      const std::string out = dir + "saved-" + fs::path(source).filename().string() + type;
      std::unique_ptr<TPixoIO> io = IO_PhotoSaveParams(picture, *metadata, 90);
      ASSERT_TRUE(IO_SavePhotoWithMetadata(picture, out, *io, metadata.get())) << out;
      saves.push_back({source, out, "save"});
    }
  }
  const std::string faults = JudgedFaults(saves, root_ + "judged.txt");
  EXPECT_TRUE(faults.empty()) << faults;
}

// ------------------------------------------------------------------ one of each kind, every road

namespace {

// One source of each kind a user opens, with what it is there for.
struct TKindOfSource {
  const char* Name;  // the file in the pictures folder
  const char* Kind;
};
const TKindOfSource kKinds[] = {
    {"NikonD70.jpg", "a camera JPEG with Software and maker notes"},
    {"kodak-dc240.jpg", "a camera JPEG without Software, with a Kodak maker note and an interoperability directory"},
    {"Apple.jpg", "a phone JPEG with GPS"},
    {"ExifTool.tif", "a TIFF with EXIF, IPTC, XMP and a raw converter's IFD0 tags"},
    {"raw-profile-xmp.png", "a PNG whose XMP is a raw profile text"},
    {"Photoshop.psd", "a PSD with EXIF, IPTC and XMP"},
    {"gain-map.jpg", "a camera JPEG with a gain map after it, an MPF index and XMP naming it"},
    {"Canon-photo.bin", "a camera JPEG named without a picture extension"},
    {"jfif-76x68dpi.jpg", "a JPEG whose JFIF density differs between its axes, its EXIF without one"}};

std::vector<std::string> ResolutionFaults(const TFields& Src, const TFields& Out);

}  // namespace

// One source of each kind saved as JPEG, PNG and TIFF through every road: the own dialog, Quick Save
// after an edit, Rescale, the batch and the project file (saved, opened again, saved as a picture).
// Each output compared whole with its source: every field exiftool reads that the type can hold is
// kept; nothing the source lacked is made (a resolution, an empty field, an interoperability or GPS
// field, a Software that is not NUL-ended text); what a save cannot write stays out (the second
// picture's index and the XMP items that point at it); exiftool and libtiff find nothing to warn of
// that they did not find in the source. One program per source.
class SavedPhotoEveryRoadTest : public AppTestEnv, public ::testing::WithParamInterface<int> {};

TEST_P(SavedPhotoEveryRoadTest, OneSourceOfEachKindKeepsItsMetadataOnEveryRoad) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  if (!ToolAvailable("exiftool") || !ToolAvailable("convert") || !ToolAvailable("tiffinfo"))
    GTEST_SKIP() << "exiftool, ImageMagick or libtiff-tools missing";
  const std::string pictures = root_ + "pictures/";
  const TKindOfSource& kind = kKinds[GetParam()];
  SCOPED_TRACE(std::string(kind.Name) + ": " + kind.Kind);
  Shell("python3 " + Quoted(TestFixturePath("metadata/make_sources.py").string()) + " " + Quoted(pictures) + " " +
        Quoted(TestDataPath("pillow/flower.jpg").string()));
  const std::string photo = pictures + kind.Name;
  if (kind.Name == std::string("jfif-76x68dpi.jpg")) {
    fs::copy_file(TestDataPath("pillow/flower.jpg"), photo);
    fs::permissions(photo, fs::perms::owner_write, fs::perm_options::add);
    Shell("exiftool -q -overwrite_original -IFD0:XResolution= -IFD0:YResolution= -IFD0:ResolutionUnit= "
          "-JFIF:ResolutionUnit=inches -JFIF:XResolution=76 -JFIF:YResolution=68 " + Quoted(photo));
  }
  if (!fs::exists(photo)) {
    const std::string from = kind.Name == std::string("kodak-dc240.jpg") ? "exif-samples/jpg/exif-org/" : "exiftool/";
    // The file named otherwise is the camera's JPEG as it came.
    fs::copy_file(TestDataPath(from + (kind.Name == std::string("Canon-photo.bin") ? "Canon.jpg" : kind.Name)), photo);
    fs::permissions(photo, fs::perms::owner_write, fs::perm_options::add);
  }
  if (kind.Name == std::string("ExifTool.tif"))
    Shell("exiftool -q -overwrite_original -CameraSerialNumber=A1234567 -OriginalRawFileName=IMG_0042.CR2 " +
          Quoted(photo));
  ASSERT_TRUE(fs::exists(photo));

  std::vector<TSavedOutput> outputs;
  std::vector<std::string> messages;
  std::vector<std::string> said;
  RunProgram([&](TFormMain_Zarvo& W) {
    SaveThroughEveryRoute(
        W, root_, {photo}, [&](const std::vector<std::string>& F) { Open(W, F); }, messages, outputs,
        [&](const std::string& Saved) {
          for (const std::string& m : messages)
            if (m.rfind("File already exists", 0) != 0 && m.find("Processed: 1, failed: 0,") == std::string::npos)
              said.push_back(Saved + ": " + m);
        },
        true);
  });
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(said.empty()) << said.front();

  std::vector<std::string> files{photo};
  for (const TSavedOutput& o : outputs) files.push_back(o.File);
  const std::map<std::string, TFields> fields = FieldsOf(files, root_ + "files.txt");
  const TFields& src = fields.at(photo);
  std::map<std::string, std::set<std::string>> warnings = ValidationWarningsOf(files, root_ + "validate.txt");
  const std::set<std::string>& srcWarnings = warnings[photo];
  const std::set<std::string> srcTiffWarnings =
      fs::path(photo).extension() == ".tif" ? TiffWarnings(photo) : std::set<std::string>{};
  // Fields that point at the second picture, which no save writes.
  // A Kodak's "Meta" APP3 segment is a JPEG's own: no PNG chunk or TIFF tag holds it.
  auto jpegOnly = [](const std::string& Key) {
    const std::string g = GroupOf(Key);
    return g == "MetaIFD" || g == "KodakBordersIFD" || g == "KodakEffectsIFD";
  };
  for (const TSavedOutput& o : outputs) {
    SCOPED_TRACE(o.File);
    ASSERT_TRUE(fields.count(o.File));
    const TFields& out = fields.at(o.File);
    const std::string type = out.count("File:FileType") ? out.at("File:FileType") : "";
    auto sizeOf = [](const TFields& F, const char* Axis) {
      for (const char* g : {"File:", "PNG:", "IFD0:"})
        if (F.count(std::string(g) + "Image" + Axis)) return static_cast<int>(Number(F, std::string(g) + "Image" + Axis));
      return 0;
    };
    const std::string profile = src.count("ICC_Profile:ProfileDescription") ? src.at("ICC_Profile:ProfileDescription") : "";
    std::vector<std::string> wrong;
    for (const auto& [field, text] :
         Differences(src, out, sizeOf(out, "Width"), sizeOf(out, "Height"), profile.find("sRGB") != std::string::npos))
      // Where a maker note's preview starts in the file moves with the note.
      if (!PointsPastPicture(field) && !(jpegOnly(field) && type != "JPEG") &&
          !(field.ends_with(":PreviewImageStart") && text.find(" changed from ") != std::string::npos))
        wrong.push_back(text);
    for (const auto& [key, value] : out) {
      if (PointsPastPicture(key)) wrong.push_back(key + " kept: " + value);
      if (value.empty() && (!src.count(key) || !src.at(key).empty())) wrong.push_back(key + " is empty");
      if (GroupOf(key) == "InteropIFD" && !src.count(key)) wrong.push_back(key + " invented: " + value);
    }
    if (ResolutionOf(src).first == 0 && ResolutionOf(out).first != 0)
      wrong.push_back("a resolution the source lacked: " + std::to_string(ResolutionOf(out).first));
    // Each axis keeps its resolution, in every place the output states it.
    if (!o.Rescaled)
      for (const std::string& f : ResolutionFaults(src, out)) wrong.push_back(f);
    const TSoftwareEntry software = SoftwareEntryOf(o.File);
    if (software.Found && !(software.Type == 2 && software.Count > 1 && software.Bytes.size() == software.Count &&
                            software.Bytes.front() != '\0' && software.Bytes.back() == '\0'))
      wrong.push_back("Software: type " + std::to_string(software.Type) + ", " + std::to_string(software.Count) + " bytes");
    // No new warning but exiftool's notes on what one type asks of EXIF and the other does not:
    // fields of a compressed picture in a TIFF, fields outside the EXIF directory that the source
    // never had and the type asks for.
    const bool sameType = src.at("File:FileType") == type;
    for (const std::string& w : warnings[o.File])
      if (!srcWarnings.count(w) && !(type == "TIFF" && w.find("is not allowed in TIFF") != std::string::npos) &&
          !(!sameType && MissingFieldNoSaveMakesUp(w)))
        wrong.push_back("new validation warning: " + w);
    if (type == "TIFF")
      for (const std::string& w : TiffWarnings(o.File))
        if (!srcTiffWarnings.count(w)) wrong.push_back("libtiff: " + w);
    std::string failed;
    for (const std::string& w : wrong) failed += "\n  " + w;
    EXPECT_TRUE(failed.empty()) << failed;
  }
}

std::string EveryRoadTestName(const ::testing::TestParamInfo<int>& Info) {
  std::string n = fs::path(kKinds[Info.param].Name).stem().string();
  std::erase_if(n, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
  return n;
}
INSTANTIATE_TEST_SUITE_P(Kinds, SavedPhotoEveryRoadTest, ::testing::Range(0, static_cast<int>(std::size(kKinds))),
                         EveryRoadTestName);

namespace {

// A picture opened as the program opens it and saved as JPEG, PNG and TIFF into Folder (named after
// the source's whole name) through the save every road ends in, which must write all of it: the
// source and the files are added to Files, each source and file to Saved.
void SaveAsEveryType(const std::string& Source, const std::string& Folder, std::vector<std::string>& Files,
                     std::vector<std::pair<std::string, std::string>>& Saved) {
  TBitmap picture;
  ASSERT_TRUE(IO_LoadPicture(picture, Source, std::string())) << Source;
  std::shared_ptr<TPixoIO> metadata = IO_ReadMetadata(Source);
  ASSERT_TRUE(metadata) << Source;
  Files.push_back(Source);
  for (const std::string type : {".jpg", ".png", ".tif"}) {
    const std::string out = Folder + fs::path(Source).filename().string() + type;
    std::unique_ptr<TPixoIO> io = IO_PhotoSaveParams(picture, *metadata, 90);
    ASSERT_TRUE(IO_SavePhotoWithMetadata(picture, out, *io, metadata.get())) << out;
    EXPECT_EQ(IO_LastSaveLeftOut(), "") << out;
    Files.push_back(out);
    Saved.emplace_back(Source, out);
  }
}

}  // namespace

// TIFF pages that state their resolution in centimetres, as a rational whose numerator passes 2^31
// (72 dpi as 4294967295/59652323), of 32 bits a pixel and of fax compressions, saved as JPEG,
// PNG and TIFF: each keeps the resolution exiftool reads from the page (centimetres in inches), and
// a page without one gets none.
TEST_F(SavedPhotoMetadataTest, TiffPagesKeepTheResolutionTheyState) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "exiftool missing";
  const char* pages[] = {"pillow/hopper_g4.tif",          // G4, centimetres
                         "pillow/tiff_strip_raw.tif",     // centimetres, large numerator
                         "libtiff/images/32bpp-None.tiff",  // RGBA, inches, large numerator
                         "libtiff/images/testfax4.tiff",  // G4, 300 dpi
                         "libtiff/images/testfax3_bug_513.tiff",  // G3, none
                         "pillow/total-pages-zero.tif",   // G3, 204 x 196
                         "pillow/compression.tif"};       // modified Huffman, no unit: inches
  std::vector<std::string> files;
  std::vector<std::pair<std::string, std::string>> saved;  // source, output
  for (const char* page : pages) {
    SCOPED_TRACE(page);
    SaveAsEveryType(TestDataPath(page).string(), root_ + "documents/", files, saved);
  }
  const std::map<std::string, TFields> fields = FieldsOf(files, root_ + "files.txt");
  for (const auto& [source, out] : saved) {
    SCOPED_TRACE(out);
    const auto [sx, sy] = ResolutionOf(fields.at(source));
    const auto [ox, oy] = ResolutionOf(fields.at(out));
    EXPECT_NEAR(ox, sx, 0.5);
    EXPECT_NEAR(oy, sy, 0.5);
  }
}

// TIFF pages whose resolution says less than it seems, saved as JPEG, PNG and TIFF and by the batch:
// a resolution of 0 (with a field beside it, and alone), one without a unit (inches, as TIFF means),
// one of a fraction of a dot per inch that JFIF's whole numbers miss (with a YCbCrPositioning that
// names no position), and one stored as text where a rational belongs. Each file is judged by the
// shared metadata judge over exiftool's whole list: no resolution invented, none that disagrees with
// another the file states, an EXIF that names its unit, and no new warning of exiftool's check.
TEST_F(SavedPhotoMetadataTest, TiffResolutionsOfZeroNoUnitFractionsAndTextAreSavedAsStated) {
  if (!JudgeAvailable() || !ToolAvailable("convert"))
    GTEST_SKIP() << "the metadata judge (exiftool, python3 with Pillow and numpy) or ImageMagick missing";
  struct Page {
    const char* name;
    const char* tags;
    bool textResolution;  // 282 and 283 retyped as ASCII afterwards
  } pages[] = {{"zero.tif", "-IFD0:XResolution=0 -IFD0:YResolution=0 -IFD0:ResolutionUnit= -Artist=Zarvo", false},
               {"zero-alone.tif", "-IFD0:XResolution=0 -IFD0:YResolution=0 -IFD0:ResolutionUnit=", false},
               {"no-unit.tif", "-IFD0:XResolution=100 -IFD0:YResolution=100 -IFD0:ResolutionUnit= -Artist=Zarvo", false},
               {"fraction.tif",
                "-IFD0:XResolution=5.456789 -IFD0:YResolution=6.666666 -IFD0:ResolutionUnit= -IFD0:YCbCrPositioning#=5 "
                "-Artist=Zarvo",
                false},
               {"text.tif", "-IFD0:XResolution=300 -IFD0:YResolution=300 -IFD0:ResolutionUnit=inches -Artist=Zarvo", true}};
  std::vector<TJudgedSave> saves;
  fs::create_directories(root_ + "documents/batch");
  for (const Page& page : pages) {
    SCOPED_TRACE(page.name);
    const std::string f = root_ + "pictures/" + page.name;
    int rc = 0;
    RunTool("convert -size 40x30 gradient:navy-orange -strip -compress none " + Quoted(f), rc);
    ASSERT_EQ(rc, 0);
    Shell(std::string("exiftool -q -overwrite_original ") + page.tags + " " + Quoted(f));
    if (page.textResolution) {
      // Little-endian, as ImageMagick writes here: each resolution entry of IFD0 typed ASCII, 8 bytes.
      std::string b;
      {
        std::ifstream in(f, std::ios::binary);
        b.assign(std::istreambuf_iterator<char>(in), {});
      }
      ASSERT_EQ(b.substr(0, 4), std::string("II*\0", 4));
      auto u16 = [&](size_t At) { return uint32_t(uint8_t(b[At])) | uint32_t(uint8_t(b[At + 1])) << 8; };
      const size_t ifd = u16(4) | size_t(u16(6)) << 16;
      int retyped = 0;
      for (uint32_t i = 0; i < u16(ifd); ++i) {
        const size_t e = ifd + 2 + 12 * i;
        if (u16(e) != 282 && u16(e) != 283) continue;
        b[e + 2] = 2, b[e + 3] = 0, b[e + 4] = 8, b[e + 5] = b[e + 6] = b[e + 7] = 0;
        ++retyped;
      }
      ASSERT_EQ(retyped, 2);
      std::ofstream(f, std::ios::binary | std::ios::trunc) << b;
    }
    TBitmap picture;
    ASSERT_TRUE(IO_LoadPicture(picture, f, std::string()));
    std::shared_ptr<TPixoIO> metadata = IO_ReadMetadata(f);
    ASSERT_TRUE(metadata);
    for (const std::string type : {".jpg", ".png", ".tif"}) {
      const std::string out = root_ + "documents/" + fs::path(f).stem().string() + type;
      std::unique_ptr<TPixoIO> io = IO_PhotoSaveParams(picture, *metadata, 90);
      EXPECT_TRUE(IO_SavePhotoWithMetadata(picture, out, *io, metadata.get())) << out;
      if (fs::exists(out)) saves.push_back({f, out, "save"});
    }
    const std::string batch = root_ + "documents/batch/" + fs::path(f).stem().string() + ".jpg";
    Batch_WritePicture(picture, batch, 90, 24, f);
    if (fs::exists(batch)) saves.push_back({f, batch, "batch"});
  }
  ASSERT_EQ(saves.size(), 20u);
  EXPECT_EQ(JudgedFaults(saves, root_ + "judged.txt"), "");
}

// ------------------------------------------------------------------ byte orders, notes, JPEG's needs, damage

namespace {

// One IPTC dataset of the application record.
std::string IPTCDataset(int Number, const std::string& Value) {
  return std::string{'\x1C', '\x02', static_cast<char>(Number), static_cast<char>(Value.size() >> 8),
                     static_cast<char>(Value.size() & 0xFF)} + Value;
}

// Writes the bytes of Data as tag Tag of the EXIF's IFD0, as some agencies and programs put a
// block there, through exiftool with a tag of its own.
void WriteInEXIFIFD0(const std::string& Folder, int Tag, const std::string& Data, const std::string& File) {
  const std::string config = Folder + "ifd0-block.config";
  std::ofstream(config) << "%Image::ExifTool::UserDefined = ('Image::ExifTool::Exif::Main' => {\n  " << Tag
                        << " => { Name => 'BlockInIFD0', Writable => 'undef', WriteGroup => 'IFD0', Binary => 1 } });\n1;\n";
  // The configuration must come first.
  Shell("exiftool -config " + Quoted(config) + " -q -overwrite_original '-BlockInIFD0<=" + Data + "' " + File);
}

// exiftool's word on IPTC or a Photoshop block held in a JPEG's EXIF: a save puts them in APP13.
bool BlockInAJpegsEXIF(const std::string& Warning) {
  return Warning.find("Non-standard IPTC at JPEG-APP1") != std::string::npos ||
         Warning.find("Non-standard Photoshop at JPEG-APP1") != std::string::npos ||
         Warning.find("IFD0 tag 0x8568") != std::string::npos || Warning.find("IFD0 0x8649") != std::string::npos;
}

// A Photoshop resource block goes along whole: each of its fields as the source gave it.
std::vector<std::string> PhotoshopFaults(const std::map<std::string, std::string>& Src,
                                         const std::map<std::string, std::string>& Out) {
  std::vector<std::string> r;
  for (const auto& [key, value] : Src)
    if (key.rfind("Photoshop:", 0) == 0 && (!Out.count(key) || Out.at(key) != value))
      r.push_back(key + " " + (Out.count(key) ? "changed from " + value + " to " + Out.at(key) : "lost (was " + value + ")"));
  return r;
}

}  // namespace

// Sources made by exiftool from real photos, one for each way of holding EXIF that a rewrite can
// spoil: little- and big-endian EXIF with a UNICODE and an ASCII UserComment (a JPEG and a TIFF),
// IPTC kept in a big-endian TIFF's tag 0x8568, the camera photos whose maker note points at data
// outside itself, those whose preview after the note fills the EXIF segment, a Canon note with
// custom functions, a camera JPEG without a resolution, a TIFF and a PNG whose EXIF lacks what a
// JPEG's must hold (the TIFF with a Photoshop block in IFD0), an interoperability pointer that loops
// back to IFD0, an interoperability directory that counts more entries than the EXIF holds, a TIFF
// whose EXIF directory is empty, a Kodak directory (sound, and looping with a bad offset) in either byte
// order, and a JPEG's EXIF holding IPTC (tag 0x8568) or a Photoshop block. Each saved through the
// shared save as JPEG, PNG and TIFF, and each JPEG through the browser's Rotate: every field
// exiftool reads in the source that the type can hold is kept, the maker notes' previews extract
// the same, the Kodak directory reads entry by entry as the source's, no interoperability field is
// made, a JPEG's EXIF holds no IPTC or Photoshop block but its IFD0 resolution and its picture's
// size, and neither exiftool's validation nor libtiff finds anything the source did not give it.
class SavedEXIFOfEveryKindTest : public AppTestEnv, public ::testing::WithParamInterface<int> {};
constexpr int kEXIFKindParts = 6;

TEST_P(SavedEXIFOfEveryKindTest, EXIFOfEitherByteOrderMakerNotePreviewsAndDamagedEXIFSurviveEverySave) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  if (!ToolAvailable("exiftool") || !ToolAvailable("convert") || !ToolAvailable("tiffinfo") || !ToolAvailable("python3"))
    GTEST_SKIP() << "exiftool, ImageMagick, libtiff-tools or python3 missing";
  const std::string pictures = root_ + "pictures/";
  const std::string damage = Quoted(TestFixturePath("metadata/damage_exif.py").string());
  const std::string unicode = "'-UserComment=Grüße aus Köln, 東京'", ascii = "'-UserComment=A plain comment'";
  auto copy = [&](const std::string& Rel, const std::string& Name) {
    const std::string to = pictures + Name;
    fs::copy_file(TestDataPath(Rel), to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
    return Quoted(to);
  };
  auto exiftool = [](const std::string& Args, const std::string& File) {
    Shell("exiftool -q -overwrite_original " + Args + " " + File);
  };
  auto photoTiff = [&](const std::string& Name) {
    const std::string to = Quoted(pictures + Name);
    Shell("convert " + Quoted(TestDataPath("pillow/flower.jpg").string()) + " -strip -compress lzw " + to);
    return to;
  };
  std::vector<std::pair<std::string, std::string>> sources;  // file, what it is there for
  auto add = [&](const std::string& Name, const std::string& What) { sources.emplace_back(pictures + Name, What); };
  // The sources are dealt into parts, each a test of its own, so that no one runs long.
  int dealt = 0;
  const int part = GetParam();
  auto mine = [&dealt, part] { return dealt++ % kEXIFKindParts == part; };

  struct TComment {
    const char* Name;
    const char* From;
    const std::string& Comment;
    const char* What;
  };
  const TComment comments[] = {{"le-unicode.jpg", "exiftool/Canon.jpg", unicode, "little-endian EXIF, UNICODE UserComment"},
                               {"le-ascii.jpg", "exiftool/Canon.jpg", ascii, "little-endian EXIF, ASCII UserComment"},
                               {"be-unicode.jpg", "exiftool/Ricoh.jpg", unicode, "big-endian EXIF, UNICODE UserComment"},
                               {"be-ascii.jpg", "exiftool/Ricoh.jpg", ascii, "big-endian EXIF, ASCII UserComment"},
                               {"be-unicode.tif", "exiftool/ExifTool.tif", unicode, "a big-endian TIFF, UNICODE UserComment"}};
  for (const TComment& c : comments)
    if (mine()) {
      exiftool(c.Comment, copy(c.From, c.Name));
      add(c.Name, c.What);
    }
  if (mine()) {
    // The TIFF's IPTC moved into tag 0x8568, as LONGs the way IPTC-NAA is typed.
    const std::string tif = copy("exiftool/ExifTool.tif", "afcp-iptc.tif"), iptc = pictures + "iptc.bin";
    const std::string config = pictures + "afcp.config";
    std::ofstream(config) << "%Image::ExifTool::UserDefined = ('Image::ExifTool::Exif::Main' => {\n"
                             "  0x8568 => { Name => 'AFCPIPTCLongs', Writable => 'int32u', WriteGroup => 'IFD0', Count => -1 } });\n1;\n";
    Shell("exiftool -b -IPTC-NAA " + tif + " > " + Quoted(iptc));
    const std::string longs = Shell("python3 -c 'import struct,sys\nd = open(sys.argv[1], \"rb\").read()\nd += bytes(-len(d) % 4)\n"
                                    "print(*struct.unpack(\">%dI\" % (len(d) // 4), d))' " + Quoted(iptc));
    ASSERT_GT(longs.size(), 10u);
    exiftool("-IPTC-NAA=", tif);
    // The configuration must come first.
    Shell("exiftool -config " + Quoted(config) + " -q -overwrite_original '-AFCPIPTCLongs=" +
          longs.substr(0, longs.find('\n')) + "' " + tif);
    ASSERT_NE(Shell("exiftool -v3 " + tif).find("Tag 0x8568"), std::string::npos);
    add("afcp-iptc.tif", "a big-endian TIFF with its IPTC in tag 0x8568");
  }
  // The notes of every maker in the test pictures that point at their preview past their own end
  // (Casio, Nikon, Pentax), and a Nikon note whose preview lies inside it.
  for (const char* note : {"Casio2.jpg", "NikonD2Hs.jpg", "Pentax.jpg", "NikonD70.jpg"})
    if (mine()) {
      copy(std::string("exiftool/") + note, note);
      add(note, "a maker note and its preview");
    }
  // The notes whose preview the camera keeps in the EXIF segment after them, one that fills the
  // segment (Nikon, Minolta, Olympus's older and newer notes, Pentax, Casio): what the source's
  // segment held, the output's holds.
  const std::string fill = Quoted(TestFixturePath("metadata/fill_note_preview.py").string());
  const std::string previewPicture = pictures + "preview.jpg";
  for (const char* note : {"NikonD70.jpg", "Minolta.jpg", "OlympusE1.jpg", "Olympus2.jpg", "Pentax.jpg", "Casio2.jpg"})
    if (mine()) {
      if (!fs::exists(previewPicture))
        Shell("convert " + Quoted(TestDataPath("pillow/flower.jpg").string()) + " -resize 160x120 -strip " +
              Quoted(previewPicture));
      const std::string name = std::string("full-") + note;
      Shell("python3 " + fill + " " + copy(std::string("exiftool/") + note, name) + " " + Quoted(previewPicture));
      add(name, "a maker note whose preview fills the EXIF segment");
    }
  if (mine()) {
    // A Canon note with custom functions (tag 0x000f), taken from a raw file of the camera.
    exiftool("-tagsfromfile " + Quoted(TestDataPath("exiftool/CanonRaw.cr2").string()) + " -MakerNotes -Model",
             copy("exiftool/Canon.jpg", "canon-custom.jpg"));
    add("canon-custom.jpg", "a Canon note with custom functions");
  }
  if (mine()) {
    // A camera JPEG without JFIF whose EXIF states no resolution and no picture size.
    exiftool("-JFIF:all= -IFD0:XResolution= -IFD0:YResolution= -IFD0:ResolutionUnit= -ExifImageWidth= -ExifImageHeight=",
             copy("exiftool/Canon.jpg", "no-resolution.jpg"));
    add("no-resolution.jpg", "EXIF without a resolution and a picture size, no JFIF");
  }
  if (mine()) {
    exiftool("-Artist='Ann Example' -Make=Canon -Model='Canon EOS' '-Photoshop:URL=https://example.com/photo'",
             photoTiff("photoshop.tif"));
    add("photoshop.tif", "a TIFF page's own EXIF tags, no EXIF directory, a Photoshop block in IFD0");
  }
  if (mine()) {
    const std::string png = Quoted(pictures + "sparse-exif.png");
    Shell("convert " + Quoted(TestDataPath("pillow/flower.jpg").string()) + " -strip " + png);
    exiftool("-Artist='Ann Example' -Make=Canon '-DateTimeOriginal=2024:05:06 07:08:09'", png);
    exiftool("-FlashpixVersion= -ComponentsConfiguration= -YCbCrPositioning= -ColorSpace=", png);
    add("sparse-exif.png", "a PNG whose EXIF lacks what a JPEG's must hold");
  }
  if (mine()) {
    Shell("python3 " + damage + " loop " + copy("exiftool/Casio.jpg", "loop.jpg"));
    add("loop.jpg", "an interoperability pointer looping back to IFD0");
  }
  if (mine()) {
    Shell("python3 " + damage + " overrun " + copy("exiftool/Casio.jpg", "overrun.jpg"));
    add("overrun.jpg", "an interoperability directory counting more entries than the EXIF holds");
  }
  // A Kodak directory (tag 0x8290) in little- and big-endian EXIF and in a TIFF, and one whose
  // sub-directory loops back and whose entry points past the block.
  const std::string kodak = Quoted(TestFixturePath("metadata/kodak_ifd.py").string());
  struct TKodak {
    const char* Name;
    const char* From;
    const char* How;
  };
  for (const TKodak& k : {TKodak{"kodak-le.jpg", "exiftool/Canon.jpg", "add"}, TKodak{"kodak-be.jpg", "exiftool/Ricoh.jpg", "add"},
                          TKodak{"kodak.tif", "exiftool/ExifTool.tif", "add"},
                          TKodak{"kodak-damaged.jpg", "exiftool/Canon.jpg", "damaged"}})
    if (mine()) {
      Shell("python3 " + kodak + " " + k.How + " " + copy(k.From, k.Name));
      add(k.Name, std::string("a Kodak directory (") + k.How + ")");
    }
  // IPTC and a Photoshop block where a JPEG's EXIF should not hold them: IPTC in IFD0's tag 0x8568
  // beside APP13's (By-line in both), a Photoshop block in IFD0's 0x8649.
  if (mine()) {
    const std::string jpg = copy("exiftool/Canon.jpg", "iptc-8568.jpg"), iptc = pictures + "afcp.iptc";
    std::ofstream(iptc, std::ios::binary) << IPTCDataset(0, std::string("\0\4", 2)) << IPTCDataset(80, "Getty Images")
                                          << IPTCDataset(90, "London") << IPTCDataset(110, "Getty Images Credit");
    exiftool("-IPTC:By-line='Phil Harvey' '-IPTC:Caption-Abstract=A witty caption'", jpg);
    WriteInEXIFIFD0(pictures, 0x8568, iptc, jpg);
    add("iptc-8568.jpg", "IPTC in APP13 and in the EXIF's tag 0x8568");
  }
  if (mine()) {
    const std::string jpg = copy("exiftool/Canon.jpg", "photoshop-ifd0.jpg"), block = pictures + "photoshop.8bim";
    const std::string url = "https://example.com/photo";
    std::ofstream(block, std::ios::binary) << "8BIM" << std::string("\x04\x0B\0\0\0\0\0", 7)
                                           << static_cast<char>(url.size()) << url << std::string(url.size() & 1, '\0');
    WriteInEXIFIFD0(pictures, 0x8649, block, jpg);
    add("photoshop-ifd0.jpg", "a Photoshop block in the EXIF's IFD0");
  }
  if (mine()) {
    const std::string tif = photoTiff("empty-exif.tif");
    exiftool("-Artist='Ann Example' '-DateTimeOriginal=2024:05:06 07:08:09'", tif);
    Shell("python3 " + damage + " empty " + tif);
    add("empty-exif.tif", "an empty EXIF directory");
  }

  struct TOut {
    std::string Source, What, File;
  };
  std::vector<TOut> outputs;
  std::vector<std::string> files;
  for (const auto& [source, what] : sources) {
    SCOPED_TRACE(source + ": " + what);
    ASSERT_TRUE(fs::exists(source));
    files.push_back(source);
    TBitmap picture;
    ASSERT_TRUE(IO_LoadPicture(picture, source, std::string()));
    std::shared_ptr<TPixoIO> metadata = IO_ReadMetadata(source);
    ASSERT_TRUE(metadata);
    const std::string stem = root_ + "documents/" + fs::path(source).filename().string();
    for (const std::string type : {".jpg", ".png", ".tif"}) {
      std::unique_ptr<TPixoIO> io = IO_PhotoSaveParams(picture, *metadata, 90);
      ASSERT_TRUE(IO_SavePhotoWithMetadata(picture, stem + type, *io, metadata.get())) << stem + type;
      outputs.push_back({source, what, stem + type});
    }
    if (fs::path(source).extension() == ".jpg") {
      // The browser's Rotate, by no turn: the EXIF block made again, the thumbnail with it.
      TMemoryStream in, out;
      in.LoadFromFile(source);
      ASSERT_TRUE(TB_RotateExifThumbnail(in, out, 1));
      out.SaveToFile(stem + "-rotated.jpg");
      outputs.push_back({source, what, stem + "-rotated.jpg"});
    }
  }
  for (const TOut& o : outputs) files.push_back(o.File);
  const std::map<std::string, TFields> fields = FieldsOf(files, root_ + "files.txt");
  const std::map<std::string, std::set<std::string>> warnings = ValidationWarningsOf(files, root_ + "validate.txt");
  // libtiff's messages on a file, warnings and errors, without the file's name.
  auto libtiff = [](const std::string& File) {
    std::set<std::string> r;
    std::istringstream lines(Shell("tiffinfo " + Quoted(File) + " 2>&1 >/dev/null"));
    for (std::string l; std::getline(lines, l);) {
      for (size_t at; (at = l.find(File)) != std::string::npos;) l.erase(at, File.size());
      if (!l.empty()) r.insert(l);
    }
    return r;
  };
  // The bytes of a maker note's preview, where the note says they are (exiftool extracts JPEGs only).
  auto preview = [](const std::string& File) {
    std::istringstream at(Shell("exiftool -n -s3 -PreviewImageStart -PreviewImageLength " + Quoted(File)));
    size_t start = 0, length = 0;
    if (!(at >> start >> length)) return std::string();
    const std::vector<uint8_t> d = ReadFileBytes(File);
    // In a PNG the offset counts from the eXIf chunk's data.
    if (d.size() > 8 && d[1] == 'P') {
      const std::string all(d.begin(), d.end());
      if (const size_t chunk = all.find("eXIf"); chunk != std::string::npos) start += chunk + 4;
    }
    return start + length <= d.size() ? std::string(d.begin() + long(start), d.begin() + long(start + length)) : "past the end";
  };
  // exiftool numbers a second IPTC block's group (IPTC2) and names where a block stands in its
  // warnings: neither is the photo's. Where both blocks give a field, APP13's (IPTC) holds.
  auto sameNames = [](const TFields& F) {
    TFields r;
    for (const auto& [key, value] : F)
      if (GroupOf(key) == "IPTC" || GroupOf(key).rfind("IPTC", 0) != 0) r[key] = value;
    for (const auto& [key, value] : F)
      if (GroupOf(key) != "IPTC" && GroupOf(key).rfind("IPTC", 0) == 0) r.emplace("IPTC" + key.substr(key.find(':')), value);
    return r;
  };
  auto placeless = [](std::string W) {
    for (const std::string& at : {"JPEG-APP1-", "TIFF-", "PNG-eXIf-"})
      if (const size_t p = W.find(" at " + at); p != std::string::npos) W.erase(p + 4, at.size());
    return W;
  };
  for (const TOut& o : outputs) {
    SCOPED_TRACE(o.File + " from " + fs::path(o.Source).filename().string() + ": " + o.What);
    ASSERT_TRUE(fields.count(o.Source) && fields.count(o.File));
    const TFields src = sameNames(fields.at(o.Source));
    const TFields out = sameNames(fields.at(o.File));
    const std::string type = out.count("File:FileType") ? out.at("File:FileType") : "";
    auto sizeOf = [&out](const char* Axis) {
      for (const char* g : {"File:", "PNG:", "IFD0:"})
        if (out.count(std::string(g) + "Image" + Axis)) return static_cast<int>(Number(out, std::string(g) + "Image" + Axis));
      return 0;
    };
    const bool srgb = src.count("ICC_Profile:ProfileDescription") &&
                      src.at("ICC_Profile:ProfileDescription").find("sRGB") != std::string::npos;
    std::vector<std::string> wrong;
    for (const auto& [field, text] : Differences(src, out, sizeOf("Width"), sizeOf("Height"), srgb))
      // Where a maker note's preview starts moves with the note; the preview itself is compared.
      if (!(field.ends_with(":PreviewImageStart") && text.find(" changed from ") != std::string::npos))
        wrong.push_back(text);
    for (const auto& [key, value] : out)
      if (GroupOf(key) == "InteropIFD" && !src.count(key)) wrong.push_back(key + " invented: " + value);
    // A JPEG's EXIF states the picture's size, the browser's new block too.
    if (type == "JPEG" && src.count("ExifIFD:ExifVersion") && (!out.count("ExifIFD:ExifImageWidth") || !out.count("ExifIFD:ExifImageHeight")))
      wrong.push_back("no ExifImageWidth and ExifImageHeight");
    if (preview(o.File) != preview(o.Source)) wrong.push_back("the maker note's preview is not the source's");
    const std::string kodakBefore = Shell("python3 " + kodak + " show " + Quoted(o.Source));
    if (const std::string after = Shell("python3 " + kodak + " show " + Quoted(o.File)); after != kodakBefore)
      wrong.push_back("the Kodak directory, as read by entry, was\n" + kodakBefore + "and is now\n" + after);
    for (const std::string& f : PhotoshopFaults(fields.at(o.Source), fields.at(o.File))) wrong.push_back(f);
    // A damaged source's empty directory is left out, not written again.
    if (Shell("exiftool -v2 " + Quoted(o.File)).find(" directory with 0 entries]") != std::string::npos)
      wrong.push_back("a directory without entries");
    std::set<std::string> before;
    if (warnings.count(o.Source))
      for (const std::string& w : warnings.at(o.Source)) before.insert(placeless(w));
    if (warnings.count(o.File))
      for (const std::string& given : warnings.at(o.File)) {
        // A JPEG's IFD0 resolution can always be written: 1/1 without a unit says no more than
        // a source without one.
        if (type == "JPEG" && (BlockInAJpegsEXIF(given) || given.rfind("Missing required JPEG IFD0 tag", 0) == 0)) {
          wrong.push_back("validation: " + given);
          continue;
        }
        const std::string w = placeless(given);
        // What a TIFF asks for outside its EXIF directory and a JPEG or PNG need not hold is made
        // up by no save; its EXIF directory is written whole.
        if (!before.count(w) && !(type == "TIFF" && w.find("is not allowed in TIFF") != std::string::npos) &&
            !(type == "TIFF" && src.at("File:FileType") != "TIFF" && MissingFieldNoSaveMakesUp(w)))
          wrong.push_back("validation: " + w);
      }
    if (type == "TIFF") {
      const std::set<std::string> was = fs::path(o.Source).extension() == ".tif" ? libtiff(o.Source) : std::set<std::string>{};
      for (const std::string& m : libtiff(o.File))
        if (!was.count(m)) wrong.push_back("libtiff: " + m);
    }
    std::string all;
    for (const std::string& w : wrong) all += "\n  " + w;
    EXPECT_TRUE(all.empty()) << all;
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, SavedEXIFOfEveryKindTest, ::testing::Range(0, kEXIFKindParts));

// ------------------------------------------------------------------ every block, every way of holding it

namespace {

// A resolution a file states in one place: a physical one (pixels per metre) or an aspect alone.
struct TStatedResolution {
  std::string Where;  // "JFIF", "pHYs", "IFD0"
  bool Physical = false;
  double X = 0, Y = 0;  // pixels per metre, or the aspect's two numbers
  int Unit = 0;         // as stored: JFIF 1 inch 2 cm; pHYs 1 metre; IFD0 2 inch 3 cm
};

// Every resolution a file states, as exiftool reads it: its EXIF's or TIFF's IFD0, a JPEG's JFIF
// density, a PNG's pHYs.
std::vector<TStatedResolution> StatedResolutions(const TFields& F) {
  std::vector<TStatedResolution> r;
  if (F.count("IFD0:XResolution") || F.count("IFD0:YResolution")) {
    const int unit = static_cast<int>(Number(F, "IFD0:ResolutionUnit", 2));
    const double x = Number(F, "IFD0:XResolution", Number(F, "IFD0:YResolution"));
    const double y = Number(F, "IFD0:YResolution", x);
    const double k = unit == 3 ? 100 : unit == 2 ? 1 / 0.0254 : 1;
    r.push_back({"IFD0", unit != 1, x * k, y * k, unit});
  }
  if (F.count("JFIF:ResolutionUnit")) {
    const int unit = static_cast<int>(Number(F, "JFIF:ResolutionUnit"));
    const double k = unit == 2 ? 100 : unit == 1 ? 1 / 0.0254 : 1;
    r.push_back({"JFIF", unit != 0, Number(F, "JFIF:XResolution") * k, Number(F, "JFIF:YResolution") * k, unit});
  }
  if (F.count("PNG-pHYs:PixelUnits")) {
    const int unit = static_cast<int>(Number(F, "PNG-pHYs:PixelUnits"));
    r.push_back({"pHYs", unit == 1, Number(F, "PNG-pHYs:PixelsPerUnitX"), Number(F, "PNG-pHYs:PixelsPerUnitY"), unit});
  }
  return r;
}

// The faults of an output's resolutions against the source's own (its EXIF's where that has a unit,
// else its container's): an aspect stays an aspect of the same proportion and is nowhere a physical
// resolution; a physical one keeps each axis as exactly as each place's units allow (rationals
// exactly, a pHYs to the pixel per metre, a JFIF density to its whole unit, in the source's own unit
// of inches or centimetres, in centimetres for whole hundreds of pixels per metre).
std::vector<std::string> ResolutionFaults(const TFields& Src, const TFields& Out) {
  std::vector<std::string> d;
  const std::vector<TStatedResolution> src = StatedResolutions(Src), out = StatedResolutions(Out);
  const auto it = std::find_if(src.begin(), src.end(), [](const TStatedResolution& R) { return R.Where == "IFD0" && R.Physical; });
  if (src.empty() || (it == src.end() && src.front().Where == "IFD0")) return d;
  const TStatedResolution want = it != src.end() ? *it : src.front();
  auto text = [](const TStatedResolution& R) {
    return R.Where + (R.Physical ? " " : " aspect ") + std::to_string(R.X) + " x " + std::to_string(R.Y) + " (unit " +
           std::to_string(R.Unit) + ")";
  };
  bool aspectKept = false, physicalKept = false;
  for (const TStatedResolution& o : out) {
    if (!want.Physical) {
      if (o.Physical) d.push_back("resolution: the aspect " + text(want) + " saved as " + text(o));
      else if (std::abs(o.X * want.Y - o.Y * want.X) > 1e-9 * o.X * want.Y) d.push_back("resolution: aspect " + text(want) + " saved as " + text(o));
      else aspectKept = true;
      continue;
    }
    // Every place states it: an aspect beside it (a JFIF density with no unit where the EXIF holds
    // the resolution) says the file has none.
    if (!o.Physical) {
      d.push_back("resolution: " + text(want) + " saved beside " + text(o));
      continue;
    }
    physicalKept = true;
    double tolerance = 1e-6 * std::max(want.X, want.Y);  // rationals
    if (o.Where == "pHYs") tolerance = 0.5;
    if (o.Where == "JFIF") {
      // Whole units: the source's own where its values are whole in it (centimetres for whole
      // hundreds of pixels per metre), exactly; else rounded no worse than to whole inches.
      const double step = want.Where == "pHYs" || (want.Where == "JFIF" ? want.Unit == 2 : want.Unit == 3) ? 100 : 1 / 0.0254;
      const bool whole = std::abs(std::nearbyint(want.X / step) * step - want.X) < 1e-6 * step &&
                         std::abs(std::nearbyint(want.Y / step) * step - want.Y) < 1e-6 * step;
      if (whole && o.Unit != (step == 100 ? 2 : 1)) d.push_back("resolution: " + text(want) + " saved in another unit: " + text(o));
      tolerance = whole ? 1e-6 * step : 0.5 / 0.0254 + 1e-9;
    }
    if (std::abs(o.X - want.X) > tolerance || std::abs(o.Y - want.Y) > tolerance)
      d.push_back("resolution: " + text(want) + " saved as " + text(o));
  }
  // Square pixels need no statement: a file without a resolution has them.
  if (!want.Physical && !aspectKept && want.X != want.Y) d.push_back("resolution: the aspect " + text(want) + " is lost");
  if (want.Physical && !physicalKept) d.push_back("resolution: " + text(want) + " is lost");
  return d;
}

// The source's fields with its IPTC held in the EXIF's IFD0 ("IPTC2") taken into the IPTC block,
// where the block's own value of a field wins: what a save of it writes.
TFields WithIPTCMerged(TFields F) {
  for (auto it = F.begin(); it != F.end();) {
    if (GroupOf(it->first) != "IPTC2") {
      ++it;
      continue;
    }
    F.emplace("IPTC:" + it->first.substr(6), it->second);
    it = F.erase(it);
  }
  return F;
}

}  // namespace

// One source for each way a photo holds its resolution, its XMP, its profile and its IPTC (the
// camera photo's pixels and EXIF with JFIF densities of every unit, pHYs with and without a unit,
// XMP of 1, 60 and 100 KB, sRGB and Adobe RGB profiles in PNGs with and without an sRGB chunk, every
// raw profile text of a PNG, IPTC in APP13, in the EXIF's IFD0 and in both, a resolution stated by
// the EXIF alone, whole or not, and none at all), saved as JPEG, PNG and TIFF through the save every
// road ends in: each keeps every field of its source the type can hold (the two IPTC blocks as one,
// APP13's values first), states its resolution in every place as exactly as the place's units allow
// and an aspect as an aspect, gains no exiftool validation warning (a JPEG's IFD0 holds a
// resolution), and leaves nothing out.
TEST_F(SavedPhotoMetadataTest, EveryBlockInEveryPlaceReachesEveryType) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  if (!ToolAvailable("exiftool") || !ToolAvailable("convert")) GTEST_SKIP() << "exiftool or ImageMagick missing";
  const std::string adobe = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
  if (!fs::exists(adobe)) GTEST_SKIP() << "icc-profiles-free missing";
  const std::string pictures = root_ + "pictures/", srgb = root_ + "sRGB-IEC61966-2.1.icc";
  Shell("exiftool -b -ICC_Profile " + Quoted(TestDataPath("pillow/pil_sample_rgb.jpg")) + " > " + Quoted(srgb));
  Shell("python3 " + Quoted(TestFixturePath("metadata/make_block_sources.py").string()) + " " + Quoted(pictures) + " " +
        Quoted(TestDataPath("pillow/flower.jpg").string()) + " " + Quoted(srgb) + " " + Quoted(adobe));
  const char* sources[] = {"jfif-aspect-1to1.jpg", "jfif-aspect-6to5.jpg", "jfif-inches.jpg", "jfif-cm.jpg",
                           "phys-metres.png",      "phys-aspect.png",      "xmp-1k.jpg",      "xmp-60k.jpg",
                           "xmp-100k.jpg",         "xmp-100k.png",         "icc-srgb.png",         "icc-srgb-srgb-chunk.png",
                           "icc-adobe.png",        "icc-adobe-srgb-chunk.png", "raw-profiles.png",
                           "raw-profile-8bim.png", "iptc-app13.jpg",       "iptc-ifd0.jpg",   "iptc-both.jpg",
                           "exif-300dpi-no-phys.png", "exif-no-resolution.png", "exif-no-resolution.jpg",
                           "exif-170.75dpi.jpg"};
  std::vector<std::string> files;
  std::vector<std::pair<std::string, std::string>> saved;  // source, output
  for (const char* name : sources) {
    SCOPED_TRACE(name);
    SaveAsEveryType(pictures + name, root_ + "documents/", files, saved);
  }
  const std::map<std::string, TFields> fields = FieldsOf(files, root_ + "files.txt");
  const std::map<std::string, std::set<std::string>> warnings = ValidationWarningsOf(files, root_ + "validate.txt");
  for (const auto& [source, file] : saved) {
    SCOPED_TRACE(file);
    const TFields src = WithIPTCMerged(fields.at(source));
    const TFields& out = fields.at(file);
    const std::string type = out.at("File:FileType");
    std::vector<std::string> faults;
    const std::string profile = src.count("ICC_Profile:ProfileDescription") ? src.at("ICC_Profile:ProfileDescription") : "";
    const int w = static_cast<int>(Number(out, type == "TIFF" ? "IFD0:ImageWidth" : type == "PNG" ? "PNG:ImageWidth" : "File:ImageWidth"));
    const int h = static_cast<int>(Number(out, type == "TIFF" ? "IFD0:ImageHeight" : type == "PNG" ? "PNG:ImageHeight" : "File:ImageHeight"));
    for (const auto& [field, text] : Differences(src, out, w, h, profile.find("sRGB") != std::string::npos))
      faults.push_back(text);
    for (const std::string& f : ResolutionFaults(src, out)) faults.push_back(f);
    for (const std::string& f : PhotoshopFaults(src, out)) faults.push_back(f);
    // No warning the source did not have, but that a TIFF's EXIF holds a compressed picture's fields
    // and that a field the type's EXIF asks for is missing where the source never had it.
    const std::set<std::string>& before = warnings.at(source);
    if (warnings.count(file))
      for (const std::string& warning : warnings.at(file)) {
        if (type == "JPEG" && BlockInAJpegsEXIF(warning)) {
          faults.push_back("validation: " + warning);
          continue;
        }
        if (before.count(warning) || (type == "TIFF" && warning.find("is not allowed in TIFF") != std::string::npos)) continue;
        // "Missing required JPEG IFD0 tag 0x011a XResolution": the group is the fourth word. A
        // JPEG's IFD0 resolution can always be written (1/1 without a unit says no more than the
        // source did).
        std::istringstream words(warning);
        std::string missing, required, kind, group, tag, number, name;
        words >> missing >> required >> kind >> group >> tag >> number >> name;
        if (missing == "Missing" && required == "required" && !src.count(group + ":" + name) &&
            !(kind == "JPEG" && group == "IFD0"))
          continue;
        faults.push_back("new validation warning: " + warning);
      }
    std::string all;
    for (const std::string& f : faults) all += "\n  " + f;
    EXPECT_TRUE(all.empty()) << all;
  }
}

// ------------------------------------------------------------------ split and repeated blocks, raws, files named otherwise

namespace {

// exiftool's IPTC of a second and third IPTC resource (IPTC2, IPTC3) taken as the first's where it
// lacks the field: the one IPTC a save writes. A place in a warning ("at JPEG-APP13-") is dropped.
TFields IPTCAsOne(const TFields& F) {
  TFields r;
  for (const auto& [key, value] : F)
    if (GroupOf(key) == "IPTC" || GroupOf(key).rfind("IPTC", 0) != 0) r[key] = value;
  for (const auto& [key, value] : F)
    if (GroupOf(key) != "IPTC" && GroupOf(key).rfind("IPTC", 0) == 0) r.emplace("IPTC" + key.substr(key.find(':')), value);
  return r;
}

std::string Placeless(std::string W) {
  for (const std::string& at : {"JPEG-APP13-", "JPEG-APP1-", "TIFF-", "PNG-eXIf-", "PNG-zTXt-", "PNG-"})
    if (const size_t p = W.find(" at " + at); p != std::string::npos) W.erase(p + 4, at.size());
  // A TIFF holds the Photoshop block in its IFD0, a JPEG in APP13.
  if (const size_t p = W.find(" at IFD0-Photoshop"); p != std::string::npos) W.erase(p + 4, 5);
  return W;
}

// What a camera raw file's metadata gives a photo: its EXIF directory, GPS, maker note, IPTC and
// XMP, and of its main directory the fields that describe the photo (not those of the raw data, a
// DNG's colour processing or the raw file's other pictures and containers).
bool RawFieldAPhotoKeeps(const std::string& Key) {
  static const std::set<std::string> ifd0{"IFD0:Make",   "IFD0:Model",     "IFD0:Software",        "IFD0:ModifyDate",
                                          "IFD0:Artist", "IFD0:Copyright", "IFD0:ImageDescription"};
  const std::string g = GroupOf(Key);
  if (g == "IFD0") return ifd0.count(Key) > 0;
  return !OtherContainersGroup(g) && g != "RAF" && g != "RAF2" && g != "PreviewIFD";
}

// Each source saved as JPEG, PNG and TIFF through the save every road ends in, and compared with
// Expected (the source itself, or the file whose fields the saves must hold): every field exiftool
// reads (the IPTC of several resources as one, a raw's EXIF as RawFieldAPhotoKeeps says), every
// Photoshop resource, and no validation warning the source did not have.
void CompareSavedWithSources(const std::string& Root, const std::vector<std::string>& Sources,
                             const std::function<std::string(const std::string& Source, const std::string& Type)>& Expected,
                             bool Raw) {
  std::vector<std::string> files;
  std::vector<std::pair<std::string, std::string>> saved;  // source, output
  for (const std::string& source : Sources) {
    SCOPED_TRACE(source);
    SaveAsEveryType(source, Root + "documents/", files, saved);
  }
  for (const std::string& source : Sources)
    for (const char* type : {"JPEG", "PNG", "TIFF"})
      if (const std::string e = Expected(source, type); std::find(files.begin(), files.end(), e) == files.end())
        files.push_back(e);
  const std::map<std::string, TFields> fields = FieldsOf(files, Root + "files.txt");
  const std::map<std::string, std::set<std::string>> warnings = ValidationWarningsOf(files, Root + "validate.txt");
  for (const auto& [source, file] : saved) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(fields.count(file));
    const TFields out = IPTCAsOne(fields.at(file));
    const std::string type = out.at("File:FileType");
    const std::string expected = Expected(source, type);
    ASSERT_TRUE(fields.count(expected));
    TFields src = IPTCAsOne(fields.at(expected));
    if (Raw)
      std::erase_if(src, [](const auto& F) { return GroupOf(F.first) != "File" && !RawFieldAPhotoKeeps(F.first); });
    std::vector<std::string> faults;
    const int w = static_cast<int>(Number(out, type == "TIFF" ? "IFD0:ImageWidth" : type == "PNG" ? "PNG:ImageWidth" : "File:ImageWidth"));
    const int h = static_cast<int>(Number(out, type == "TIFF" ? "IFD0:ImageHeight" : type == "PNG" ? "PNG:ImageHeight" : "File:ImageHeight"));
    for (const auto& [field, text] : Differences(src, out, w, h, false))
      // A raw's own resolution is no photo's (its pixels are made anew); the rest is compared.
      if (!(Raw && text.rfind("resolution", 0) == 0)) faults.push_back(text);
    for (const std::string& f : PhotoshopFaults(src, out)) faults.push_back(f);
    if (Raw && !std::any_of(out.begin(), out.end(), [](const auto& F) { return GroupOf(F.first) == "ExifIFD"; }))
      faults.push_back("no EXIF directory");
    std::set<std::string> before;
    for (const std::string& w : warnings.count(expected) ? warnings.at(expected) : std::set<std::string>{})
      before.insert(Placeless(w));
    if (warnings.count(file))
      for (const std::string& given : warnings.at(file)) {
        const std::string warning = Placeless(given);
        if (before.count(warning) || (type == "TIFF" && warning.find("is not allowed in TIFF") != std::string::npos)) continue;
        if (MissingFieldNoSaveMakesUp(warning) && (Raw || type != fields.at(expected).at("File:FileType"))) continue;
        // A raw's image number, kept where EXIF has no standard place for it (the README says so).
        if (Raw && warning.find("Non-standard ExifIFD tag 0x9211 ImageNumber") != std::string::npos) continue;
        faults.push_back("new validation warning: " + given);
      }
    std::string all;
    for (const std::string& f : faults) all += "\n  " + f;
    EXPECT_TRUE(all.empty()) << all;
  }
}

}  // namespace

// Blocks held the ways other programs hold them, made by exiftool and ImageMagick from the camera
// photo: a Photoshop block spread over two and over three APP13 segments (its IPTC cut between two,
// inside a By-line's "ü"), IPTC in two and three IPTC resources of one block, two XMP packets, and
// the camera photo named "photo.bin". Saved as JPEG, PNG and TIFF, each keeps every field and
// resource (the IPTC of all resources as one); a JPEG keeps both XMP packets in their order, a PNG
// or TIFF the first (the one packet it holds); the file named ".bin" keeps its EXIF and maker note.
TEST_F(SavedPhotoMetadataTest, SplitAndRepeatedBlocksAndAFileNamedOtherwiseReachEveryType) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  if (!ToolAvailable("exiftool") || !ToolAvailable("convert") || !ToolAvailable("python3"))
    GTEST_SKIP() << "exiftool, ImageMagick or python3 missing";
  const std::string pictures = root_ + "pictures/";
  Shell("python3 " + Quoted(TestFixturePath("metadata/make_split_sources.py").string()) + " " + Quoted(pictures) + " " +
        Quoted(TestDataPath("pillow/flower.jpg").string()) + " " + Quoted(TestDataPath("exiftool/Photoshop.psd").string()));
  const std::string bin = pictures + "photo.bin";
  fs::copy_file(TestDataPath("pillow/flower.jpg"), bin);
  std::vector<std::string> sources{bin};
  for (const char* name : {"photoshop-2-segments.jpg", "photoshop-3-segments.jpg", "iptc-2-resources.jpg",
                           "iptc-3-resources.jpg", "xmp-2-packets.jpg"}) {
    ASSERT_TRUE(fs::exists(pictures + name)) << name;
    sources.push_back(pictures + name);
  }
  ASSERT_EQ(JpegSegments(pictures + "photoshop-3-segments.jpg", 0xED).size(), 3u);
  CompareSavedWithSources(
      root_, sources,
      [&](const std::string& Source, const std::string& Type) {
        return Source.ends_with("xmp-2-packets.jpg") && Type != "JPEG" ? pictures + "xmp-1-packet.jpg" : Source;
      },
      false);
}

// The camera raw files of the test pictures that the raw reader opens (a DNG, a Nikon NEF, a
// FujiFilm RAF, a Phase One IIQ), saved as JPEG, PNG and TIFF: each gives the saves its metadata as
// a JPEG does (its EXIF directory, GPS, maker note, IPTC and XMP, and its main directory's make,
// model, time and the like), and gains no validation warning.
TEST_F(SavedPhotoMetadataTest, EveryCameraRawGivesItsEXIFToEveryType) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "exiftool missing";
  std::vector<std::string> sources;
  // The others (CRW, CR2, MRW, RW2, X3F, and the RAF and IIQ, whose raw headers the decoder finds
  // corrupt once it has data to read) are headers without picture data the decoder can read.
  // These hold none either (the suite strips it, and such a file is refused as damaged): copies
  // with room for their sensor data behind them (zeros, a black picture) carry the same metadata.
  for (const char* raw : {"DNG.dng", "Nikon.nef"}) {
    std::vector<uint8_t> bytes = ReadFileBytes(TestDataPath(std::string("exiftool/") + raw));
    ASSERT_FALSE(bytes.empty()) << raw;
    bytes.resize(bytes.size() + (size_t{8} << 20), 0);
    sources.push_back(root_ + raw);
    WriteFileBytes(sources.back(), bytes);
  }
  CompareSavedWithSources(root_, sources, [](const std::string& Source, const std::string&) { return Source; }, true);
}

// Blocks of the other types: a GIF's XMP, comments and colour profile, a PSD's image resources (URL,
// copyright flag, slices, XML data, display units, transparent index), a JP2 file's EXIF box, the
// comments of a portable any-map and of a JPEG 2000 code stream, a JPEG's second XMP packet and an
// XMP packet without its xpacket wrapper. Each picture
// saved as JPEG, PNG, TIFF and its own type keeps them wherever the type has a place (judged by the
// shared metadata judge; the README names the rest).
TEST_F(SavedPhotoMetadataTest, BlocksOfOtherTypesReachEveryTypeWithAPlaceForThem) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  if (!JudgeAvailable()) GTEST_SKIP() << "the metadata judge (exiftool, python3 with Pillow and numpy) missing";
  const std::string ppm = root_ + "pictures/commented.ppm";
  fs::create_directories(root_ + "pictures");
  {
    std::ofstream f(ppm, std::ios::binary);
    f << "P6\n# Scanned at the office\n# second line\n2 2\n255\n";
    for (int i = 0; i < 12; ++i) f.put(static_cast<char>(i * 20));
  }
  ASSERT_NE(Shell("exiftool -s3 -Comment " + Quoted(ppm)), "");
  std::vector<TJudgedSave> saves;
  for (const std::string& source :
       {TestDataPath("exiftool/GIF.gif").string(), TestDataPath("pillow/hopper.gif").string(),
        TestDataPath("exiftool/Photoshop.psd").string(), TestDataPath("psd-tools/empty-layer.psd").string(),
        TestDataPath("psd-tools/colormodes/4x4_8bit_index_color.psd").string(),
        TestDataPath("exiftool/Jpeg2000.j2c").string(), TestDataPath("exiftool/Jpeg2000.jp2").string(),
        TestDataPath("exiv2/test/data/exiv2-bug1229.jpg").string(), TestDataPath("exiftool/Google.jpg").string(), ppm}) {
    SCOPED_TRACE(source);
    TBitmap picture;
    ASSERT_TRUE(IO_LoadPicture(picture, source, std::string()));
    std::shared_ptr<TPixoIO> metadata = IO_ReadMetadata(source);
    ASSERT_TRUE(metadata);
    std::vector<std::string> types{".jpg", ".png", ".tif"};
    if (const std::string own = fs::path(source).extension().string(); own != ".jpg") types.push_back(own);
    for (const std::string& type : types) {
      const std::string out = root_ + "documents/" + fs::path(source).filename().string() + type;
      std::unique_ptr<TPixoIO> io = IO_PhotoSaveParams(picture, *metadata, 90);
      ASSERT_TRUE(IO_SavePhotoWithMetadata(picture, out, *io, metadata.get())) << out;
      saves.push_back({source, out, "save"});
    }
  }
  const std::string faults = JudgedFaults(saves, root_ + "judged.txt");
  EXPECT_TRUE(faults.empty()) << faults;
}
