// A camera photo, and the same photo with soft transparency, saved through both save dialogs as
// every type they offer, with the dialogs' defaults untouched, after an edit. ImageMagick reads each
// file back: the colours are kept wherever the type holds them (within its compression's loss), the
// alpha wherever the type holds it, and wherever something is lost (colours, alpha, the picture's
// size) the dialog says so in words true of the file. A file that does not hold the picture at its
// size is no save of it: closing the picture afterwards asks. The own dialog's size figure is the
// file's.
#include <QImage>
#include <QLabel>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <tuple>

#include "AppTestEnv.h"
#include "OutsideTool.h"
#include "TestData.h"
#include "editor/core/Zarvo_Editor_FileFormats_Defs.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "ui/dialogs/SavePictureLogic.h"

namespace fs = std::filesystem;

// Named, not anonymous: the test files of a program are built together.
namespace every_type_save_test {

struct TRgba {
  int W = 0, H = 0;
  std::vector<uint8_t> Px;  // R, G, B, A
};

std::string Quoted(const std::string& S) { return "'" + S + "'"; }

// A file as ImageMagick reads it, 8 bits a channel (an icon at its largest image).
TRgba Read(const std::string& File, const std::string& Scratch) {
  TRgba r;
  int rc = 0;
  std::string frame = File;
  if (PxAnsiUpperCase(fs::path(File).extension().string()) == ".ICO") {
    const std::string widths = RunTool("/usr/bin/identify -format '%w\\n' " + Quoted(File), rc);
    std::istringstream in(widths);
    int w = 0, best = -1, i = 0;
    for (int v; in >> v; ++i)
      if (v > w) w = v, best = i;
    if (best >= 0) frame = File + "[" + std::to_string(best) + "]";
  }
  const std::string size = RunTool("/usr/bin/identify -format '%w %h' " + Quoted(frame), rc);
  if (rc != 0 || std::sscanf(size.c_str(), "%d %d", &r.W, &r.H) != 2) {
    ADD_FAILURE() << File << ": " << size;
    return {};
  }
  const std::string raw = Scratch + ".rgba";
  const std::string out = RunTool("/usr/bin/convert " + Quoted(frame) + " -depth 8 rgba:" + Quoted(raw), rc);
  std::ifstream f(raw, std::ios::binary);
  r.Px.assign(std::istreambuf_iterator<char>(f), {});
  if (rc != 0 || r.Px.size() != size_t(r.W) * r.H * 4) {
    ADD_FAILURE() << File << ": " << out;
    return {};
  }
  return r;
}

// The picture resized by ImageMagick, for the icons, whose images have sizes of their own.
TRgba Resized(const std::string& File, int W, int H, const std::string& Scratch) {
  int rc = 0;
  const std::string png = Scratch + "-resized.png";
  RunTool("/usr/bin/convert " + Quoted(File) + " -resize " + std::to_string(W) + "x" + std::to_string(H) + "! " +
              Quoted(png),
          rc);
  return Read(png, Scratch);
}

// What a file kept of the source: colour differences (against the source over black where the
// file has no alpha but the source has), alpha differences, and its number of colours.
struct TKept {
  double ColourMean = 1e9, AlphaMean = 1e9;
  int ColourMax = 1 << 30, AlphaMax = 1 << 30;
  bool HasAlpha = false;
  int Colours = 0;
};

TKept Compare(const TRgba& Src, const TRgba& File) {
  TKept k;
  if (Src.W != File.W || Src.H != File.H || Src.Px.empty()) return k;
  const size_t n = size_t(Src.W) * Src.H;
  for (size_t i = 0; i < n; ++i) k.HasAlpha |= File.Px[4 * i + 3] != 255;
  double cs = 0, as = 0;
  size_t cn = 0;
  k.ColourMax = k.AlphaMax = 0;
  std::set<uint32_t> colours;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* s = &Src.Px[4 * i];
    const uint8_t* f = &File.Px[4 * i];
    if (colours.size() <= 256) colours.insert(uint32_t(f[0]) | uint32_t(f[1]) << 8 | uint32_t(f[2]) << 16);
    const int ad = std::abs(int(s[3]) - int(f[3]));
    as += ad;
    k.AlphaMax = std::max(k.AlphaMax, ad);
    if (s[3] == 0 && k.HasAlpha) continue;  // no colour to keep where nothing shows
    for (int c = 0; c < 3; ++c) {
      const int want = k.HasAlpha ? s[c] : static_cast<int>(std::nearbyint(s[c] * s[3] / 255.0));
      const int d = std::abs(want - int(f[c]));
      cs += d;
      ++cn;
      k.ColourMax = std::max(k.ColourMax, d);
    }
  }
  k.ColourMean = cn ? cs / double(cn) : 0;
  k.AlphaMean = as / double(n);
  k.Colours = static_cast<int>(colours.size());
  return k;
}

// What a type holds, by extension: true colour, alpha, and the mean colour difference its
// compression may leave (0: lossless).
struct TTypeHolds {
  bool Colours = true, Alpha = false;
  double Loss = 0;
};

TTypeHolds Holds(const std::string& Ext) {
  const std::string e = PxAnsiUpperCase(Ext);
  if (e == ".GIF" || e == ".PGM" || e == ".PBM") return {false, false, 0};
  if (e == ".PNG" || e == ".TIF" || e == ".TGA" || e == ".ICO") return {true, true, 0};
  if (e == ".JPG") return {true, false, 4};
  // JPEG 2000 at the rate the picture's parameters carry (the system-style dialog's: 0.07); its
  // alpha is a fourth component, as lossy as the colours.
  if (e == ".J2C" || e == ".JP2" || e == ".J2K") return {true, true, 12};
  return {true, false, 0};  // BMP, PCX, PXM, PPM
}

class EveryTypeSaveTest : public AppTestEnv, public ::testing::WithParamInterface<std::tuple<bool, bool>> {
protected:
  void SetUp() override {
    AppTestEnv::SetUp();
    if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
    if (!fs::exists("/usr/bin/convert") || !fs::exists("/usr/bin/identify")) GTEST_SKIP() << "ImageMagick reads the files";
    photo_ = root_ + "pictures/photo.jpg";
    fs::copy_file(TestDataPath("exif-samples/jpg/Nikon_D70.jpg"), photo_);
    // The photo with soft transparency: alpha rising from 0 on the left to 255 on the right.
    const TRgba p = Read(photo_, root_ + "scratch");
    ASSERT_FALSE(p.Px.empty());
    QImage img(p.W, p.H, QImage::Format_ARGB32);
    for (int y = 0; y < p.H; ++y)
      for (int x = 0; x < p.W; ++x) {
        const uint8_t* s = &p.Px[4 * (size_t(y) * p.W + x)];
        img.setPixel(x, y, qRgba(s[0], s[1], s[2], int(std::nearbyint(x * 255.0 / (p.W - 1)))));
      }
    alpha_ = root_ + "pictures/photo-alpha.png";
    ASSERT_TRUE(img.save(QString::fromStdString(alpha_)));
  }

  std::string photo_, alpha_;
};

TEST_P(EveryTypeSaveTest, KeepsWhatTheTypeHoldsAndSaysWhatItLoses) {
  const bool withAlpha = std::get<0>(GetParam()), own = std::get<1>(GetParam());
  const std::string source = withAlpha ? alpha_ : photo_;
  std::vector<std::string> exts;
  if (own) {
    // JPEG 2000 as it comes, a JP2 file, and as the code stream its page offers.
    for (int i = 0; i < kSaveDlg_TypeCount; ++i) exts.push_back(SaveDlg_Extension(SaveDlg_Type(i).FormatId, 0));
    exts.push_back(".J2C");
  } else {
    // Every type of the system-style dialog's filter list.
    exts = {".bmp", ".jpg", ".gif", ".png", ".tif", ".pcx", ".tga", ".pbm", ".pgm", ".ppm", ".jp2", ".j2c", ".j2k", ".ico"};
  }
  const TRgba src = Read(source, root_ + "scratch");
  ASSERT_FALSE(src.Px.empty());
  struct TSaved {
    std::string Ext, File;
    bool ColourWord = false, FlattenWord = false, CutWord = false;
    std::string Words;
    std::string Said;            // every message of the save, both dialogs
    std::string SizeFigure;      // the own dialog's "Saved: N KB"
    bool AskedOnClose = false;   // closing the edited picture afterwards asked whether to lose it
  };
  std::vector<TSaved> saved;
  RunProgram([&](TFormMain_Zarvo& W) {
    std::vector<std::string> messages;
    bool askedOnClose = false;
    W.OnAsk = [&messages, &askedOnClose](const std::string& M, TMsgDlgType, TMsgDlgButtons) {
      // A picture with layers is asked about its layers first, saved to a file or not.
      if (M.find("Close without saving") != std::string::npos) {
        askedOnClose |= M.find("File was not saved") != std::string::npos;
        return mrYes;
      }
      messages.push_back(M);
      return mrNo;
    };
    GlobalOptions->Opt_IO_SaveDlgStyle = own ? sd_ZarvoStyle : sd_WindowsStyle;
    for (const std::string& ext : exts) {
      SCOPED_TRACE(ext);
      W.findChild<QAction*>(QStringLiteral("MenuItem_File_CloseAll"))->trigger();
      Open(W, {source});
      ASSERT_TRUE(CurProject);
      // An edit that leaves the pixels as they were: the picture counts as not saved.
      for (int i = 0; i < 2; ++i) {
        W.findChild<QAction*>(QStringLiteral("InvertColors1"))->trigger();
        WaitForBackgroundSaves();
      }
      TSaved s;
      s.Ext = ext;
      s.File = root_ + "documents/saved-" + ext.substr(1) + ext;
      messages.clear();
      W.OnChooseSaveFile = [&s](const std::string&, const std::string&, const std::string&, const std::string&) {
        return s.File;
      };
      TriggerAction(W, "MenuItem_File_SaveFile");
      if (own) {
        SaveThroughOwnDialog(s.File, messages, [&s](TForm_Save* f, QWindow*) {
          // The words the page shows once the type is chosen, before Save.
          s.ColourWord = f->Label_ColourLoss->isVisibleTo(f);
          // A GIF's words say where partial transparency is cut, not a flattening.
          s.CutWord = f->Label_Flatten->isVisibleTo(f) &&
                      f->Label_Flatten->text().toStdString().find("less than half opaque") != std::string::npos;
          s.FlattenWord = f->Label_Flatten->isVisibleTo(f) && !s.CutWord;
          s.Words = f->Label_ColourLoss->text().toStdString() + " | " + f->Label_Flatten->text().toStdString();
          s.SizeFigure = f->lab_filesize_after->text().toStdString();
        });
      } else {
        for (const std::string& m : messages) {
          s.ColourWord |= m.find("its colours") != std::string::npos;
          s.FlattenWord |= m.find("flattened onto") != std::string::npos;
          s.CutWord |= m.find("less than half opaque") != std::string::npos;
          s.Words += m + " | ";
        }
      }
      ASSERT_TRUE(fs::exists(s.File)) << s.File;
      for (const std::string& m : messages) s.Said += m + " | ";
      askedOnClose = false;
      TriggerAction(W, "MenuItem_File_Close");
      s.AskedOnClose = askedOnClose;
      saved.push_back(s);
    }
    W.OnAsk = nullptr;
  });

  for (const TSaved& s : saved) {
    SCOPED_TRACE(std::string(own ? "own dialog, " : "system-style dialog, ") + (withAlpha ? "with alpha, " : "photo, ") +
                 s.Ext + ": " + s.Words);
    const TTypeHolds holds = Holds(s.Ext);
    TRgba file = Read(s.File, root_ + "scratch");
    ASSERT_FALSE(file.Px.empty());
    const bool icon = PxAnsiUpperCase(s.Ext) == ".ICO";
    // An icon's image has a size of its own: against the source resized to it, loosely.
    const TKept k = Compare(icon ? Resized(source, file.W, file.H, root_ + "scratch") : src, file);
    // The size: a file holding the picture at another size says so with both sizes, and the picture
    // stays unsaved.
    const bool resized = file.W != src.W || file.H != src.H;
    const std::string fileSize = std::to_string(file.W) + " x " + std::to_string(file.H);
    if (resized) {
      EXPECT_NE(s.Said.find("its size"), std::string::npos) << "the size changed without a word";
      EXPECT_NE(s.Said.find(fileSize), std::string::npos) << "the size said is not the file's " << fileSize;
    } else {
      EXPECT_EQ(s.Said.find("its size"), std::string::npos) << "a size change said where none is";
    }
    EXPECT_EQ(s.AskedOnClose, resized) << "closing after the save";
    // The words against the file: a grey file is said to hold grey levels, not a number of colours.
    bool fileGrey = true;
    for (size_t i = 0; i + 3 < file.Px.size() && fileGrey; i += 4)
      fileGrey = file.Px[i] == file.Px[i + 1] && file.Px[i + 1] == file.Px[i + 2];
    const std::string words = s.Words + " | " + s.Said;
    if (fileGrey) {
      EXPECT_TRUE(words.find("grey levels only") != std::string::npos ||
                  words.find("black and white only") != std::string::npos)
          << "a grey file not said to be grey";
      EXPECT_EQ(words.find("at most"), std::string::npos) << "a grey file said to hold a number of colours";
    }
    for (const int n : {2, 16, 256}) {
      if (words.find("at most " + std::to_string(n) + " colours") != std::string::npos) {
        EXPECT_LE(k.Colours, n);
      }
    }
    // The own dialog's figure is the file's, within 10 %.
    if (own) {
      double kb = 0;
      ASSERT_EQ(std::sscanf(s.SizeFigure.c_str(), "Saved: %lf KB", &kb), 1) << s.SizeFigure;
      const double fileKb = double(fs::file_size(s.File)) / 1024.0;
      EXPECT_NEAR(kb, fileKb, std::max(1.0, fileKb * 0.1)) << s.SizeFigure;
    }
    const double colourTol = icon ? 16 : std::max(0.5, holds.Loss);
    if (holds.Colours) {
      EXPECT_LE(k.ColourMean, colourTol) << "colours not kept";
      if (!icon && holds.Loss == 0) EXPECT_LE(k.ColourMax, 3) << "colours not kept";
      EXPECT_GT(k.Colours, 256) << "reduced to a palette";
      EXPECT_FALSE(s.ColourWord) << "a loss said where none is";
    } else {
      EXPECT_LE(k.Colours, 256);
      EXPECT_TRUE(s.ColourWord) << "colours lost without a word";
    }
    if (withAlpha && PxAnsiUpperCase(s.Ext) == ".GIF") {
      // Its transparent colour holds the pixels less than half opaque; the words say so.
      EXPECT_TRUE(k.HasAlpha) << "the transparent colour lost";
      EXPECT_TRUE(s.CutWord) << "the cut of partial transparency not said";
      EXPECT_FALSE(s.FlattenWord);
    } else if (withAlpha && holds.Alpha) {
      EXPECT_TRUE(k.HasAlpha) << "alpha lost";
      EXPECT_LE(k.AlphaMean, icon ? 8 : std::max(0.5, holds.Loss));
      if (!icon && holds.Loss == 0) EXPECT_LE(k.AlphaMax, 1);
      EXPECT_FALSE(s.FlattenWord);
    } else {
      EXPECT_FALSE(k.HasAlpha);
      EXPECT_EQ(s.FlattenWord, withAlpha) << "flattening said wrongly";
      EXPECT_FALSE(s.CutWord);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PhotoAndAlphaThroughBothDialogs, EveryTypeSaveTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& Info) {
                           return std::string(std::get<0>(Info.param) ? "WithAlpha" : "Photo") +
                                  (std::get<1>(Info.param) ? "OwnDialog" : "SystemStyleDialog");
                         });

}  // namespace every_type_save_test
