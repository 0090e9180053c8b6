// A camera photo keeps its metadata and its colours through every chain of saves, through the
// program's own save dialog (the default, driven by its type list, name box and Save button) and
// through the system-style one. Every file on the way is read back by exiftool, and its colours by
// ImageMagick converting it through its own profile to sRGB.
#include <functional>
#include <tuple>

#include <QAction>
#include <QTest>
#include <QWindow>

#include "AppTestEnv.h"
#include "OutsideTool.h"
#include "TestData.h"
#include "TestFiles.h"
#include "editor/core/Zarvo_Editor_FileFormats_Defs.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "imaging/core/PxUtils.h"
#include "ui/dialogs/SavePictureLogic.h"

namespace fs = std::filesystem;

namespace {

using SavedPhotoMetadataTest = AppTestEnv;

std::string Shell(const std::string& Cmd) {
  int rc = 0;
  return RunTool(Cmd, rc);
}

std::string Quoted(const std::string& F) { return "'" + F + "'"; }

// What a file tells of the photo: the camera, the time, the resolution with its unit, a hash of
// every maker-note tag with its value, and the profile's description ("-" when it has none).
struct TFacts {
  std::string Camera, MakerNotes, Profile;
};

TFacts FactsOf(const std::string& F) {
  // exiftool's complaints about types it does not read (TGA) go away: the tags then read as "-".
  auto tags = [&F](const std::string& Args) { return Shell("exiftool " + Args + " " + Quoted(F) + " 2>/dev/null | cat"); };
  TFacts r;
  r.Camera = tags("-s -f -Make -Model -DateTimeOriginal -IFD0:XResolution -IFD0:YResolution -IFD0:ResolutionUnit");
  r.MakerNotes = Shell("exiftool -s -Canon:all " + Quoted(F) + " 2>/dev/null | md5sum");
  r.Profile = tags("-s3 -f -ICC_Profile:ProfileDescription");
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

TForm_Save* ShownSaveDialog() {
  TForm_Save* f = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = dynamic_cast<TForm_Save*>(w); d && d->isVisible()) f = d;
  return f;
}

void Click(QWidget* Form, QWidget* Control) {
  QTest::mouseClick(Form->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                    Control->mapTo(Form, Control->rect().center()));
}

// The program's own dialog, as a user works it: the type picked in the type list by keyboard,
// then the type's own choices (Choose), the whole path typed into the name box, Save clicked;
// every key and click through the window.
void SaveThroughOwnDialog(const std::string& Path, std::vector<std::string>& Messages,
                          const std::function<void(TForm_Save*, QWindow*)>& Choose = {}) {
  TForm_Save* f = ShownSaveDialog();
  ASSERT_NE(f, nullptr) << "the save dialog did not open";
  f->OnAsk = [&Messages](const std::string& M, TMsgDlgType, TMsgDlgButtons) {
    Messages.push_back(M);
    return mrOk;
  };
  QWindow* win = f->windowHandle();
  ASSERT_NE(win, nullptr);
  // The entry whose type gives the path's extension.
  int entry = -1;
  for (int i = 0; i < kSaveDlg_TypeCount && entry < 0; ++i)
    if (PxAnsiUpperCase(FileFormat_GetDefaultExtension(SaveDlg_Type(i).FormatId)) ==
        PxAnsiUpperCase(fs::path(Path).extension().string()))
      entry = i;
  ASSERT_GE(entry, 0) << Path;
  f->ComboBox_FileExtensions->setFocus();
  QTest::keyClick(win, Qt::Key_Home);
  for (int i = 0; i < entry; ++i) QTest::keyClick(win, Qt::Key_Down);
  ASSERT_EQ(f->ComboBox_FileExtensions->currentIndex(), entry);
  if (Choose) Choose(f, win);
  Click(f, f->Edit_Name);
  QTest::keyClick(win, Qt::Key_A, Qt::ControlModifier);
  const std::string base = Path.substr(0, Path.rfind('.'));
  for (char c : base) QTest::keyClick(win, c);
  ASSERT_EQ(f->AttachedFileName_Complete, Path);
  Click(f, f->Button_Save);
  Click(f, f->Button_Close);
  QApplication::processEvents();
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
        EXPECT_TRUE(messages.empty()) << next << ": " << (messages.empty() ? "" : messages.front());
        ASSERT_TRUE(fs::exists(next)) << next;
        last = next;
        if (step == ".zlp") continue;
        const TFacts got = FactsOf(next);
        // The other types hold none of it; the later save from the open picture has it all.
        const bool holds = step == ".jpg" || step == ".png" || step == ".tif";
        EXPECT_EQ(got.Camera, holds ? want.Camera : none.Camera) << next;
        EXPECT_EQ(got.MakerNotes, holds ? want.MakerNotes : none.MakerNotes) << next;
        // The profile written describes the pixels: the sRGB one is kept, pixels converted
        // from another profile are sRGB and carry none.
        EXPECT_EQ(got.Profile, p.Profile == adobe || !holds ? "-" : want.Profile) << next;
        // Colours where the type keeps them as they are (not 256 colours, a smaller icon or a rate).
        if (holds || step == ".bmp" || step == ".pcx" || step == ".ppm")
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
