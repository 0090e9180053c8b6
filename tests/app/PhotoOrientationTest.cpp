// Photos tagged with every EXIF orientation, opened as a user opens them (File > Open, the browse
// window's Load, a DNG through the RAW import options) and saved: the editor shows what vips shows
// of the original, and the saved file shows it too, with orientation 1 and its thumbnail alike.
#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <map>

#include "AppTestEnv.h"
#include "BrowseWindow.h"
#include "../imaging/io/RawTestUtil.h"
#include "../support/OrientedPhotos.h"
#include "../ui/main/UITestHelpers.h"
#include "browser/ThumbsLoader.h"
#include "browserui/ThumbsBrowserControl.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "imaging/io/PxIOPlugins.h"
#include "platform/Messages.h"
#include "platform/SystemFolders.h"
#include "ui/dialogs/FrmBrowsePictures.h"
#include "ui/dialogs/FrmRawImportOptions.h"

namespace fs = std::filesystem;
using namespace oriented;

namespace {

using PhotoOrientationTest = AppTestEnv;

bool WaitWithMessages(const std::function<bool()>& Done, int Ms = 20000) {
  return QTest::qWaitFor(
      [&] {
        ProcessMessages();
        return Done();
      },
      Ms);
}

TRgb ShownBackground() { return FromBitmap(*CurOutput->Back_BMP()); }

// The editor's picture against what vips shows of the original: the same size and, decoded by the
// same kind of JPEG decoder, the same pixels within rounding.
std::string CheckOpened(const TRgb& Ours, const TRgb& Expected) {
  if (Ours.W != Expected.W || Ours.H != Expected.H)
    return "opens " + std::to_string(Ours.W) + "x" + std::to_string(Ours.H) + " instead of " +
           std::to_string(Expected.W) + "x" + std::to_string(Expected.H);
  if (const double d = MeanDifference(Ours, Expected); d > 1.5) return "opens another picture (" + std::to_string(d) + ")";
  return {};
}

// One orientation tag at a time, each in a program of its own (all of them in one run take minutes
// under the sanitizers): its JPEG without and with an EXIF thumbnail; for 3, 6 and 8 also a TIFF
// and a PNG; for 6 also a project.
class PhotoOrientationTagTest : public AppTestEnv, public ::testing::WithParamInterface<int> {};

TEST_P(PhotoOrientationTagTest, EveryOrientationOpensUprightAndSavesAsShown) {
  if (!ToolsAvailable()) GTEST_SKIP() << "vips or exiftool missing";
  const int tag = GetParam();
  const fs::path folder = fs::path(root_) / "pictures";
  std::vector<TPhoto> photos;
  for (bool thumb : {false, true}) photos.push_back(MakePhoto(folder, tag, thumb));
  // TIFF files and PNG files (their eXIf chunk) tagged alike, each saved back in its own format.
  if (tag == 3 || tag == 6 || tag == 8) {
    fs::create_directories(folder / "upright");
    const TPhoto upright = MakePhoto(folder / "upright", 1, false);
    for (const char* ext : {".tif", ".png"}) {
      const fs::path file = folder / ("t" + std::to_string(tag) + ext);
      // The PNG is written bare: vips's own PNG would carry the JPEG's EXIF block twice.
      const std::string target = ext == std::string(".png") ? "'" + file.string() + "[strip]'" : Q(file);
      oriented::Run("vips copy " + Q(upright.File) + " " + target);
      oriented::Run("exiftool -q -overwrite_original -n -Orientation=" + std::to_string(tag) + " " + Q(file));
      photos.push_back(TPhoto{file, tag, false});
    }
  }
  RunProgram([&](TFormMain_Zarvo& W) {
    GlobalOptions->Opt_IO_SaveDlgStyle = sd_WindowsStyle;
    std::string open, save;
    AnswerFileDialogs(W, open, save);
    for (const TPhoto& ph : photos) {
      SCOPED_TRACE(ph.File.filename().string());
      const TRgb shown = Shown(ph.File);
      ASSERT_EQ(shown.W, ph.Orientation >= 5 ? 64 : 96);
      open = ph.File.string();
      TriggerAction(W, "MenuItem_File_OpenFile");
      ASSERT_TRUE(CurOutput);
      EXPECT_EQ(CheckOpened(ShownBackground(), shown), "");
      save = root_ + "documents/" + ph.File.stem().string() + "_saved" + ph.File.extension().string();
      TriggerAction(W, "MenuItem_File_SaveFile");
      ASSERT_TRUE(fs::exists(save));
      EXPECT_EQ(CheckSaved(save, ph, shown, 3), "");
      TriggerAction(W, "MenuItem_File_CloseAll");
      ASSERT_EQ(ProjectsShell->Numproj(), 0);
    }

    // A project written from a turned photo opens upright again and saves as it shows.
    if (tag != 6) return;
    const TPhoto turned = photos[1];  // orientation 6, with a thumbnail
    ASSERT_TRUE(turned.Thumbnail);
    const TRgb shown = Shown(turned.File);
    open = turned.File.string();
    TriggerAction(W, "MenuItem_File_OpenFile");
    save = root_ + "documents/turned.zlp";
    TriggerAction(W, "MenuItem_File_SaveZarvo");
    ASSERT_TRUE(fs::exists(save));
    TriggerAction(W, "MenuItem_File_CloseAll");
    open = save;
    TriggerAction(W, "MenuItem_File_OpenFile");
    ASSERT_TRUE(CurOutput);
    EXPECT_EQ(CheckOpened(ShownBackground(), shown), "");
    save = root_ + "documents/from_project.jpg";
    TriggerAction(W, "MenuItem_File_SaveFile");
    EXPECT_EQ(CheckSaved(save, turned, shown, 3), "");
  });
}

INSTANTIATE_TEST_SUITE_P(EachTag, PhotoOrientationTagTest, ::testing::Range(1, 9),
                         [](const ::testing::TestParamInfo<int>& Info) { return "Orientation" + std::to_string(Info.param); });

// The picture's first undo copy is the picture as it opened (upright, as vips shows the file), also
// when an edit comes at once, while the copy is still being written: Restore Original Background
// after a Negative brings back the opened picture, for a turned JPEG, a PNG and a TIFF alike.
TEST_F(PhotoOrientationTest, RestoringTheOriginalAfterAnEditAtOnceBringsBackThePictureAsOpened) {
  if (!ToolsAvailable()) GTEST_SKIP() << "vips or exiftool missing";
  const fs::path folder = fs::path(root_) / "pictures";
  fs::create_directories(folder / "upright");
  // Large enough that the copy is on its way when the edit comes.
  std::vector<fs::path> files{MakePhoto(folder, 6, false, 3000, 2000).File};
  const TPhoto upright = MakePhoto(folder / "upright", 1, false, 3000, 2000);
  for (const char* ext : {".png", ".tif"}) {
    files.push_back(folder / (std::string("upright") + ext));
    oriented::Run("vips copy " + Q(upright.File) + " " + Q(files.back()));
  }
  RunProgram([&](TFormMain_Zarvo& W) {
    std::string open;
    W.OnChooseOpenFiles = [&](const std::string&, const std::string&, const std::string&) {
      return std::vector<std::string>{open};
    };
    for (const fs::path& file : files) {
      SCOPED_TRACE(file.filename().string());
      const TRgb shown = Shown(file);
      ASSERT_EQ(shown.W, file.extension() == ".jpg" ? 2000 : 3000);
      TRgb negative = shown;
      for (uint8_t& v : negative.Px) v = static_cast<uint8_t>(255 - v);
      open = file.string();
      TriggerAction(W, "MenuItem_File_OpenFile");
      ASSERT_TRUE(CurOutput);
      EXPECT_EQ(CheckOpened(ShownBackground(), shown), "");
      TriggerAction(W, "InvertColors1");
      EXPECT_EQ(CheckOpened(ShownBackground(), negative), "");
      TriggerAction(W, "Revert1");
      EXPECT_EQ(CheckOpened(ShownBackground(), shown), "");
      // The edited picture is not saved: closing asks first, and the user closes without saving.
      std::vector<std::string> asked;
      W.OnAsk = [&](const std::string& Msg, TMsgDlgType, TMsgDlgButtons) {
        asked.push_back(Msg);
        return mrYes;
      };
      TriggerAction(W, "MenuItem_File_CloseAll");
      W.OnAsk = nullptr;
      EXPECT_EQ(asked, std::vector<std::string>{"File was not saved!: Close without saving ?"});
      ASSERT_EQ(ProjectsShell->Numproj(), 0);
    }
  });
}

// The browse window's Load opens each selected photo as it shows it, and a thumb marked to be turned
// turned so on top.
TEST_F(PhotoOrientationTest, TheBrowseWindowsLoadOpensEveryOrientationUpright) {
  if (!ToolsAvailable()) GTEST_SKIP() << "vips or exiftool missing";
  const fs::path folder = fs::path(root_) / "pictures" / "camera";
  fs::create_directories(folder);
  const std::vector<TPhoto> photos = MakeAllPhotos(folder);
  RunProgram([&](TFormMain_Zarvo& W) {
    TFormBrowsePictures* f = OpenBrowseWindow(W, folder.string() + "/");
    ASSERT_NE(f, nullptr);
    TThumbsBrowserControl* b = f->ThumbsBrowser1;
    ASSERT_TRUE(WaitForThumbs(b, 16));
    // Two thumbs marked to be turned (relative to what the browser shows): they open turned so.
    const std::map<std::string, int> marks{{(folder / "o1.jpg").string(), 6}, {(folder / "o6_thumb.jpg").string(), 8}};
    for (const auto& [file, turn] : marks) {
      const int32_t idx = b->GetThumbIdxbyFileName(file);
      ASSERT_GE(idx, 0) << file;
      b->MarkRotatedThumb(idx, turn == 6 ? tRmRight : tRmLeft);
    }
    f->Menu_SelectAll->trigger();
    ASSERT_EQ(b->SelectedCount(), 16);
    QTest::mouseClick(f->Button_Load, Qt::LeftButton);
    ASSERT_TRUE(WaitWithMessages([&] { return ProjectsShell->Numproj() == 16; }));
    std::map<std::string, const TPhoto*> byName;
    for (const TPhoto& ph : photos) byName[ph.File.string()] = &ph;
    for (int32_t i = 0; i < ProjectsShell->Numproj(); ++i) {
      W.Project_Deactivate();
      W.Project_Activate(i);
      ASSERT_TRUE(CurOutput);
      const std::string name = ProjectsShell->CurProj()->FileName_Current();
      SCOPED_TRACE(name);
      ASSERT_TRUE(byName.count(name));
      const auto mark = marks.find(name);
      EXPECT_EQ(CheckOpened(ShownBackground(), Turned(Shown(name), mark == marks.end() ? 1 : mark->second)), "");
    }
  });
}

// A DNG made by the RAW test helper, tagged 1, 3, 6 or 8, opened through File > Open and the RAW
// import options: the picture is the orientation-1 DNG's picture turned by the plain formula, and
// of every turn of it the one dcraw_emu gives is the nearest.
TEST_F(PhotoOrientationTest, DngsOpenTurnedAsDcrawEmuShowsThem) {
  if (!ToolAvailable("dcraw_emu")) GTEST_SKIP() << "dcraw_emu missing";
  const std::string plugins =
      fs::weakly_canonical(fs::path(SystemFolders_ProgramFolder()) / ".." / "src" / "app" / "plugins").string();
  SetPxIOPluginFolder(plugins);
  // A picture without symmetry: bright in the top-left corner, dark in the others, ramps across.
  const auto value = [](int x, int y) {
    return static_cast<uint32_t>((x < 20 && y < 12 ? 3000 : 600) + x * 25 + y * 5);
  };
  std::map<int, fs::path> dngs;
  for (int o : {1, 3, 6, 8}) {
    dngs[o] = fs::path(root_) / "pictures" / ("raw" + std::to_string(o) + ".dng");
    const std::vector<uint8_t> d = rawtest::MakeDng(64, 40, "ZLTest", o, value);
    std::ofstream(dngs[o], std::ios::binary).write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
  }
  std::map<int, TRgb> ours;
  RunProgram([&](TFormMain_Zarvo& W) {
    GlobalOptions->Opt_IO_RawKeepLAstSettings = false;
    std::string open;
    W.OnChooseOpenFiles = [&](const std::string&, const std::string&, const std::string&) {
      return std::vector<std::string>{open};
    };
    for (const auto& [o, file] : dngs) {
      open = file.string();
      AnswerRawOptionsWithOk();
      TriggerAction(W, "MenuItem_File_OpenFile");
      ASSERT_TRUE(CurOutput);
      ours[o] = ShownBackground();
    }
  });
  SetPxIOPluginFolder((fs::path(SystemFolders_ProgramFolder()) / "plugins").string());
  ASSERT_EQ(ours.size(), 4u);
  // Luminance with mean 0 and spread 1, so two decoders' brightness and colours do not matter.
  const auto normalised = [](const TRgb& P) {
    std::vector<double> v;
    for (size_t i = 0; i < P.Px.size(); i += 3) v.push_back(P.Px[i] * 0.299 + P.Px[i + 1] * 0.587 + P.Px[i + 2] * 0.114);
    double m = 0, s = 0;
    for (double x : v) m += x;
    m /= static_cast<double>(v.size());
    for (double x : v) s += (x - m) * (x - m);
    s = std::sqrt(s / static_cast<double>(v.size())) + 1e-9;
    for (double& x : v) x = (x - m) / s;
    return v;
  };
  for (int o : {3, 6, 8}) {
    SCOPED_TRACE("orientation " + std::to_string(o));
    EXPECT_EQ(MeanDifference(ours[o], Turned(ours[1], o)), 0);
    const fs::path ppm = dngs[o].string() + ".ppm";
    oriented::Run("dcraw_emu -w " + Q(dngs[o]));
    TRgb theirs = ReadPpm(ppm);
    ASSERT_FALSE(theirs.Px.empty());
    // Our picture leaves out the one-pixel border that Bayer interpolation cannot fill.
    TRgb inner;
    inner.W = theirs.W - 2;
    inner.H = theirs.H - 2;
    for (int y = 1; y <= inner.H; ++y) inner.Px.insert(inner.Px.end(), theirs.At(1, y), theirs.At(1, y) + inner.W * 3);
    ASSERT_EQ(ours[o].W, inner.W);
    ASSERT_EQ(ours[o].H, inner.H);
    const std::vector<double> ref = normalised(inner);
    int best = 0;
    double bestScore = 1e300;
    for (int k = 1; k <= 8; ++k) {
      const TRgb cand = Turned(ours[1], k);
      if (cand.W != inner.W || cand.H != inner.H) continue;
      const std::vector<double> c = normalised(cand);
      double score = 0;
      for (size_t i = 0; i < c.size(); ++i) score += (c[i] - ref[i]) * (c[i] - ref[i]);
      if (score < bestScore) {
        bestScore = score;
        best = k;
      }
    }
    EXPECT_EQ(best, o);
  }
}

}  // namespace
