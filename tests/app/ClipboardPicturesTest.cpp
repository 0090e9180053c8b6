// Pictures through the clipboard in the running program, as another program on the other side
// of it puts them there and reads them back: with their transparency, soft edges and size.
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QMimeData>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "ProfiledPictures.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"

namespace {

struct Rgba {
  int R, G, B, A;
};

// Colours at full, half, faint and no coverage; the hidden colour of the transparent pixel too.
const Rgba kPixels[2][4] = {{{32, 100, 160, 40}, {200, 10, 90, 255}, {7, 8, 9, 0}, {250, 128, 3, 128}},
                            {{1, 2, 3, 1}, {255, 255, 255, 254}, {90, 80, 70, 12}, {0, 0, 0, 200}}};

class ClipboardPicturesTest : public AppTestEnv {
protected:
  void TearDown() override {
    QGuiApplication::clipboard()->clear();
    AppTestEnv::TearDown();
  }

  // The pixels above as an RGBA PNG file, written by Pillow.
  std::string AlphaPng() {
    const std::string path = root_ + "pictures/alpha.png";
    std::string data;
    for (const auto& row : kPixels)
      for (const Rgba& p : row)
        for (int v : {p.R, p.G, p.B, p.A}) data += std::to_string(v) + ",";
    const std::string cmd = "/usr/bin/python3 -c \"from PIL import Image; Image.frombytes('RGBA', (4, 2), bytes([" +
                            data + "])).save('" + path + "')\"";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return path;
  }

  static QByteArray FileBytes(const std::string& Path) {
    QFile f(QString::fromStdString(Path));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << Path;
    return f.readAll();
  }

  // What a program that offers only PNG puts on the clipboard.
  static void PutPng(const QByteArray& Png) {
    auto* md = new QMimeData;
    md->setData(QStringLiteral("image/png"), Png);
    QGuiApplication::clipboard()->setMimeData(md);
    QApplication::processEvents();
  }

  static std::vector<uint8_t> Bytes(const TBitmap& B) {
    std::vector<uint8_t> out;
    const int32_t bpp = B.PixelFormat() == pf32bit ? 4 : 3;
    for (int32_t y = 0; y < B.Height(); ++y) {
      const auto* r = static_cast<const uint8_t*>(B.ScanLine(y));
      out.insert(out.end(), r, r + bpp * B.Width());
    }
    return out;
  }

  // The messages the program showed, answered OK.
  void Listen(TFormMain_Zarvo& W) {
    W.OnAsk = [this](const std::string& Msg, TMsgDlgType, TMsgDlgButtons) {
      shown_.push_back(Msg);
      return mrOk;
    };
  }
  std::vector<std::string> shown_;
};

bool HavePillow() { return std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0; }

// File > New > From Clipboard of a PNG with alpha gives what opening the file gives: a transparent
// layer over the picture's black background, every colour and alpha as in the file.
TEST_F(ClipboardPicturesTest, NewFromClipboardOfAPngWithAlphaIsWhatOpeningItGives) {
  if (!HavePillow()) GTEST_SKIP() << "PIL missing";
  const std::string file = AlphaPng();
  RunProgram([&](TFormMain_Zarvo& W) {
    Listen(W);
    Open(W, {file});
    ASSERT_EQ(CurProject->numlayers(), 1);
    TBitmap opened;
    Layer_GetBitmap(false, 1, opened);
    ASSERT_EQ(opened.Width(), 4);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) {
        const Rgba& p = kPixels[y][x];
        EXPECT_EQ(opened.PixelColor(x, y) & 0xFFFFFF, RGB(p.R, p.G, p.B)) << x << "," << y;
        EXPECT_EQ(static_cast<const uint8_t*>(opened.ScanLine(y))[4 * x + 3], Alpha_SwapConvention(uint8_t(p.A)));
      }
    const std::vector<uint8_t> background = Bytes(*CurOutput->Back_BMP());
    const int32_t depth = CurProject->LastSavedDepth;

    PutPng(FileBytes(file));
    TriggerAction(W, "MenuItem_File_New_Clipboard");
    EXPECT_TRUE(shown_.empty()) << shown_.front();
    ASSERT_EQ(ProjectsShell->Numproj(), 2);
    ASSERT_EQ(CurProject->numlayers(), 1);
    TBitmap pasted;
    Layer_GetBitmap(false, 1, pasted);
    EXPECT_EQ(pasted.PixelFormat(), pf32bit);
    EXPECT_EQ(Bytes(pasted), Bytes(opened));
    EXPECT_EQ(CurOutput->Img_Layer(1)->x(), 0);
    EXPECT_EQ(CurOutput->Img_Layer(1)->y(), 0);
    EXPECT_EQ(Bytes(*CurOutput->Back_BMP()), background);
    EXPECT_EQ(CurProject->LastSavedDepth, depth);
  });
}

// Edit > Copy of a picture with alpha, whole or through a selection of soft edges (the layer's
// alpha), gives other programs straight colours with the coverage times the selection, as the copy
// from the image layer does; a pixel (32,100,160) at alpha 40 leaves as it is.
TEST_F(ClipboardPicturesTest, CopiesOfSoftEdgesKeepStraightColours) {
  if (!HavePillow()) GTEST_SKIP() << "PIL missing";
  const std::string file = AlphaPng();
  RunProgram([&](TFormMain_Zarvo& W) {
    Listen(W);
    Open(W, {file});
    struct Case {
      const char* Selection;
      bool SelectionIsAlpha;
    };
    for (const Case& c : {Case{"SelectAll1", false}, Case{"SelectCurrentLayerMask1", true}}) {
      TriggerAction(W, c.Selection);
      for (const char* copy : {"Copia1", "CopytoExporttoOtherProgram1", "menu_Edit_CopySpecial_CurrentImageLayer"}) {
        SCOPED_TRACE(std::string(c.Selection) + " " + copy);
        QGuiApplication::clipboard()->clear();
        TriggerAction(W, copy);
        EXPECT_TRUE(shown_.empty()) << shown_.front();
        const QMimeData* md = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(md && md->hasFormat(QStringLiteral("image/png")));
        QImage got;
        ASSERT_TRUE(got.loadFromData(md->data(QStringLiteral("image/png")), "PNG"));
        got = got.convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(got.size(), QSize(4, 2));
        for (int y = 0; y < got.height(); ++y)
          for (int x = 0; x < got.width(); ++x) {
            const Rgba& p = kPixels[y][x];
            const int alpha = c.SelectionIsAlpha ? p.A * p.A / 255 : p.A;
            const QRgb q = got.pixel(x, y);
            EXPECT_EQ(qAlpha(q), alpha) << x << "," << y;
            if (alpha > 0)
              EXPECT_EQ(std::vector<int>({qRed(q), qGreen(q), qBlue(q)}), std::vector<int>({p.R, p.G, p.B}))
                  << x << "," << y;
          }
      }
    }
  });
}

// With damaged PNG data both Paste and From Clipboard say so and change nothing; an 8000 x 6000
// PNG (one colour, a corner of another) makes a new picture as the file opens, however far past the
// platform image reader's default allocation limit.
TEST_F(ClipboardPicturesTest, DamagedAndLargePngs) {
  if (!HavePillow()) GTEST_SKIP() << "PIL missing";
  const std::string large = root_ + "pictures/large.png";
  ASSERT_EQ(std::system(("/usr/bin/python3 -c \"from PIL import Image\nim = Image.new('RGB', (8000, 6000), "
                         "(10, 200, 30))\nim.putpixel((7999, 5999), (1, 2, 3))\nim.save('" +
                         large + "')\"")
                            .c_str()),
            0);
  const std::string small = Picture("small.png", qRgb(255, 255, 255));
  RunProgram([&](TFormMain_Zarvo& W) {
    Listen(W);
    Open(W, {small});
    // A PNG signature followed by no PNG at all.
    PutPng(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray("not a chunk, not a picture, nothing of a PNG at all"));
    for (const char* command : {"PastefromClipboard1", "MenuItem_File_New_Clipboard"}) {
      SCOPED_TRACE(command);
      shown_.clear();
      TriggerAction(W, command);
      ASSERT_EQ(shown_.size(), 1u);
      EXPECT_NE(shown_[0].find("clipboard"), std::string::npos) << shown_[0];
      EXPECT_EQ(ProjectsShell->Numproj(), 1);
      EXPECT_EQ(CurProject->FileName_Current(), small);
      EXPECT_EQ(CurProject->numlayers(), 0);
    }

    shown_.clear();
    PutPng(FileBytes(large));
    TriggerAction(W, "MenuItem_File_New_Clipboard");
    EXPECT_TRUE(shown_.empty()) << shown_.front();
    ASSERT_EQ(ProjectsShell->Numproj(), 2);
    EXPECT_EQ(CurProject->numlayers(), 0);
    const TBitmap& b = *CurOutput->Back_BMP();
    ASSERT_EQ(b.Width(), 8000);
    ASSERT_EQ(b.Height(), 6000);
    EXPECT_EQ(b.PixelColor(0, 0) & 0xFFFFFF, RGB(10, 200, 30));
    EXPECT_EQ(b.PixelColor(7999, 0) & 0xFFFFFF, RGB(10, 200, 30));
    EXPECT_EQ(b.PixelColor(7999, 5999) & 0xFFFFFF, RGB(1, 2, 3));
  });
}

// Picture data with a colour profile far from sRGB, put on the clipboard by another program under
// its type (PNG, TIFF, JPEG, BMP), shows the colours File > Open shows of the same file (for the
// lossless types LittleCMS's conversion): through File > New > From Clipboard and through Ctrl+V
// (Edit > Paste as a new layer when there is no current object).
TEST_F(ClipboardPicturesTest, ProfiledPicturesPasteWithTheColoursTheyOpenWith) {
  if (!HavePillow()) GTEST_SKIP() << "PIL missing";
  using namespace profiled;
  const TLayout rgb{false, false, 8};
  const std::vector<uint8_t> profile = RGBProfile(), want = Expected(rgb, profile);
  const std::string dir = root_ + "pictures/";
  struct Kind {
    const char *Ext, *Mime;
    std::string Data;
  };
  std::vector<Kind> kinds = {{"png", "image/png", PngFile(rgb, profile)},
                             {"tif", "image/tiff", TiffFile(rgb, profile)},
                             {"jpg", "image/jpeg", JpegFile(rgb, profile, dir)},
                             {"bmp", "image/bmp", BmpFile(rgb, profile)}};
  const auto pixels = [](const TBitmap& B) {
    std::vector<uint8_t> rgbs;
    const int bpp = B.PixelFormat() == pf32bit ? 4 : 3;
    for (int y = 0; y < B.Height(); ++y)
      for (int x = 0; x < B.Width(); ++x)
        for (int c = 2; c >= 0; --c) rgbs.push_back(static_cast<const uint8_t*>(B.ScanLine(y))[bpp * x + c]);
    return rgbs;
  };
  RunProgram([&](TFormMain_Zarvo& W) {
    Listen(W);
    for (const Kind& k : kinds) {
      SCOPED_TRACE(k.Ext);
      ASSERT_FALSE(k.Data.empty());
      const std::string file = dir + "profiled." + k.Ext;
      std::ofstream(file, std::ios::binary) << k.Data;
      Open(W, {file});
      ASSERT_TRUE(shown_.empty()) << shown_.front();
      const std::vector<uint8_t> opened = pixels(*CurOutput->Back_BMP());
      ASSERT_EQ(opened.size(), want.size());
      if (std::string(k.Ext) != "jpg") {
        int worst = 0;
        for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(opened[i] - want[i]));
        EXPECT_LE(worst, 2) << "File > Open is off LittleCMS's sRGB conversion";
      }

      auto* md = new QMimeData;
      md->setData(QString::fromLatin1(k.Mime), QByteArray(k.Data.data(), static_cast<int>(k.Data.size())));
      QGuiApplication::clipboard()->setMimeData(md);
      QApplication::processEvents();
      W.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
      QTest::keyClick(W.windowHandle(), Qt::Key_V, Qt::ControlModifier);
      QApplication::processEvents();
      EXPECT_TRUE(shown_.empty()) << shown_.front();
      ASSERT_EQ(CurProject->numlayers(), 1);
      TBitmap layer;
      Layer_GetBitmap(false, 1, layer);
      EXPECT_EQ(pixels(layer), opened) << "Ctrl+V";

      TriggerAction(W, "MenuItem_File_New_Clipboard");
      EXPECT_TRUE(shown_.empty()) << shown_.front();
      ASSERT_EQ(CurProject->numlayers(), 0);
      EXPECT_EQ(pixels(*CurOutput->Back_BMP()), opened) << "File > New > From Clipboard";
      W.OnAsk = [](const std::string&, TMsgDlgType, TMsgDlgButtons) { return mrYes; };
      TriggerAction(W, "MenuItem_File_CloseAll");
      Listen(W);
      ASSERT_EQ(ProjectsShell->Numproj(), 0);
    }
  });
}

}  // namespace
