#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "EditorOpsEnv.h"
#include "OutsideTool.h"
#include "TestFiles.h"
#include "Zarvo_Editor_Clipboard.h"
#include "Zarvo_Editor_ObjectRepository.h"
#include "Zarvo_Editor_OpenSave.h"

// Copy, cut and paste through the (offscreen) system clipboard.
class Clipboard : public EditorOpsEnv {
protected:
  void SetUp() override {
    EditorOpsEnv::SetUp();
    ObjectContainer_Initialization();
    QGuiApplication::clipboard()->clear();
    OnEditor_ShowMessage = [this](const std::string& t) { messages_.push_back(t); };
  }
  void TearDown() override {
    Clipboard_StopWatching();
    OnClipboard_Changed = nullptr;
    QGuiApplication::clipboard()->clear();
    EditorOpsEnv::TearDown();
    ObjectContainer_Finalization();
  }
  // A project whose background pixel (x, y) has a colour of its own.
  void PatternProject(int32_t w, int32_t h) {
    NewProject(w, h, clWhite);
    TBitmap* bg = CurOutput->Back_BMP();
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) SetPixel(*bg, x, y, RGB(x * 20, y * 30, 77));
    WorkArea = TRect{0, 0, w, h};
  }
  static TZarvo_Output_Img_Layer* Layer(int32_t i) { return CurOutput->Img_Layer(i); }
  static TColor Colour(const TBitmap& b, int32_t x, int32_t y) { return b.PixelColor(x, y) & 0xFFFFFF; }
  static uint8_t Alpha(const TBitmap& b, int32_t x, int32_t y) {
    return static_cast<const uint8_t*>(b.ScanLine(y))[4 * x + 3];
  }
  static TBitmap& Picture(int32_t i, TBitmap& b) {
    Layer_GetBitmap(false, i, b);
    return b;
  }
  // A mask selecting every pixel fully but (x, y), which gets the given level.
  static void MaskWithLevelAt(int32_t x, int32_t y, uint8_t level) {
    const TBitmap* bg = CurOutput->Back_BMP();
    TBitmap m;
    Bitmap_MakeGray8(m, bg->Width(), bg->Height());
    for (int32_t r = 0; r < m.Height(); ++r)
      for (int32_t c = 0; c < m.Width(); ++c) static_cast<uint8_t*>(m.ScanLine(r))[c] = AlphaConst;
    static_cast<uint8_t*>(m.ScanLine(y))[x] = level;
    SelectionMask->SetMaskBMP(&m, false, true);
    SelectionMask->Active = true;
  }
  std::vector<std::string> messages_;
};

TEST_F(Clipboard, CopyPasteRoundTripsThroughOwnFormatAndAsImage) {
  PatternProject(8, 6);
  Clipboard_CopySelection(*CurOutput->Back_BMP(), -1, false);
  const QMimeData* md = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(md, nullptr);
  EXPECT_TRUE(md->hasFormat(Clipboard_PrivateFormat));
  EXPECT_TRUE(md->hasImage());  // other programs get an ordinary image
  EXPECT_EQ(Clipboard_ContentKind(), 1);

  // The whole picture, opaque, at 0,0.
  Clipboard_PasteAsLayer();
  ASSERT_EQ(CurOutput->ImgLayers_Count(), 1);
  TBitmap b;
  Picture(1, b);
  EXPECT_EQ(b.Width(), 8);
  EXPECT_EQ(b.Height(), 6);
  EXPECT_EQ(Colour(b, 7, 5), RGB(140, 150, 77));
  EXPECT_EQ(Alpha(b, 3, 3), AlphaConst);
  EXPECT_EQ(Layer(1)->Name(), "Clipboard");
  EXPECT_EQ(CurProject->activelayer(), 1);

  // A smaller work area: the piece keeps its place through the own format, lands at 0,0 as an image.
  WorkArea = TRect{2, 1, 6, 4};
  Clipboard_CopySelection(*CurOutput->Back_BMP(), -1, false);
  Clipboard_PasteAsLayer();
  EXPECT_EQ(Layer(2)->x(), 2);
  EXPECT_EQ(Layer(2)->y(), 1);
  EXPECT_EQ(Layer(2)->w(), 4);
  EXPECT_EQ(Colour(Picture(2, b), 0, 0), RGB(40, 30, 77));

  Clipboard_CopySelection(*CurOutput->Back_BMP(), -1, true);
  EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasFormat(Clipboard_PrivateFormat));
  Clipboard_PasteAsLayer();
  EXPECT_EQ(Layer(3)->x(), 0);
  EXPECT_EQ(Layer(3)->w(), 4);
  EXPECT_EQ(Colour(Picture(3, b), 3, 2), RGB(100, 90, 77));
  EXPECT_EQ(Alpha(b, 3, 2), AlphaConst);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(Clipboard, MaskGivesThePieceItsCoverage) {
  PatternProject(6, 6);
  MaskWithLevelAt(2, 2, 128);
  Clipboard_CopySelection(*CurOutput->Back_BMP(), -2, false);
  TZarvoObject o;
  ASSERT_TRUE(Clipboard_GetObject(o));
  EXPECT_EQ(o.Bmp->Width(), 6);
  EXPECT_EQ(Alpha(*o.Bmp, 2, 2), 128);
  EXPECT_EQ(Alpha(*o.Bmp, 1, 2), AlphaConst);
}

TEST_F(Clipboard, CutTakesCoverageFromLayerOrWhitensBackgroundAndUndoes) {
  PatternProject(6, 6);
  auto pic = Pattern32(6, 6, 1);
  Fill(*pic, RGB(10, 20, 30));
  AddLayer("layer", pic, {0, 0});
  Layer_SetActive(1);
  MaskWithLevelAt(2, 2, 128);  // half selected; everything else fully
  SelectionMask->Active = true;

  // Only pixel (2, 2) is partly selected: the cut keeps half of its coverage.
  WorkArea = TRect{2, 2, 4, 4};
  Clipboard_CutSelection(*CurOutput->Proj_BMP(), -1);
  TBitmap b;
  Picture(1, b);
  EXPECT_EQ(Alpha(b, 2, 2), 255 - 128);  // coverage 255 * 128 / 255
  EXPECT_EQ(Alpha(b, 3, 3), AlphaNotConst);
  EXPECT_EQ(Alpha(b, 1, 1), AlphaConst);
  EXPECT_EQ(Alpha(b, 4, 4), AlphaConst);
  EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(Clipboard_PrivateFormat));
  Project_Undo(CurProject->Undo_Idx);
  EXPECT_EQ(Alpha(Picture(1, b), 2, 2), AlphaConst);
  EXPECT_EQ(Alpha(b, 3, 3), AlphaConst);

  // On the background the half-cut pixel goes halfway to white, the others all the way.
  Layer_SetActive(0);
  const TColor before = Colour(*CurOutput->Back_BMP(), 2, 2);  // (40, 60, 77)
  Clipboard_CutSelection(*CurOutput->Back_BMP(), -1);
  const TBitmap& bg = *CurOutput->Back_BMP();
  EXPECT_EQ(GetRValue(Colour(bg, 2, 2)), (40 * 128 + 255 * 127) / 255);
  EXPECT_EQ(GetBValue(Colour(bg, 2, 2)), (77 * 128 + 255 * 127) / 255);
  EXPECT_EQ(Colour(bg, 3, 3), clWhite);
  EXPECT_EQ(Colour(bg, 1, 1), RGB(20, 30, 77));
  Project_Undo(CurProject->Undo_Idx);
  EXPECT_EQ(Colour(*CurOutput->Back_BMP(), 2, 2), before);
}

TEST_F(Clipboard, PastesOfOtherPicturesAndEdges) {
  PatternProject(10, 10);
  // A piece larger than the picture becomes a whole layer at the top-left corner.
  auto big = Pattern32(30, 20, 4);
  ObjectContainer->SetObject(-2, "big", *big, TPoint{5, 5});
  Clipboard_PutObject(-2, false);
  Clipboard_PasteAsLayer();
  ASSERT_EQ(CurOutput->ImgLayers_Count(), 1);
  EXPECT_EQ(Layer(1)->w(), 30);
  EXPECT_EQ(Layer(1)->h(), 20);
  EXPECT_EQ(Layer(1)->x(), 0);
  TBitmap b;
  EXPECT_EQ(Bytes(Picture(1, b)), Bytes(*big));

  // A 24-bit image from another program becomes a fully covered layer.
  QImage rgb(3, 2, QImage::Format_RGB32);
  rgb.fill(qRgb(200, 100, 50));
  QGuiApplication::clipboard()->setImage(rgb);
  EXPECT_EQ(Clipboard_ContentKind(), 1);
  Clipboard_PasteAsLayer();
  Picture(2, b);
  EXPECT_EQ(Colour(b, 2, 1), RGB(200, 100, 50));
  EXPECT_EQ(Alpha(b, 2, 1), AlphaConst);

  // Nothing usable, a damaged block and a block without its position: clear errors, no layer.
  QGuiApplication::clipboard()->clear();
  EXPECT_EQ(Clipboard_ContentKind(), 0);
  TZarvoObject o;
  EXPECT_FALSE(Clipboard_GetObject(o));
  EXPECT_THROW(Clipboard_PasteAsLayer(), EInvalidGraphic);
  auto put = [](const QByteArray& bytes) {
    auto* md = new QMimeData;
    md->setData(Clipboard_PrivateFormat, bytes);
    QGuiApplication::clipboard()->setMimeData(md);
  };
  put(QByteArray("BM not really a bitmap at all, not at all, not at all, really not"));
  EXPECT_EQ(Clipboard_ContentKind(), 2);
  EXPECT_THROW(Clipboard_PasteAsLayer(), EInvalidGraphic);
  TMemoryStream ms;
  big->SaveToStream(ms);
  put(QByteArray(static_cast<const char*>(ms.Memory()), qsizetype(ms.Size())));
  EXPECT_THROW(Clipboard_PasteAsLayer(), EReadError);
  EXPECT_EQ(CurOutput->ImgLayers_Count(), 2);

  TMemoryStream* none = nullptr;
  EXPECT_THROW(CopyStreamToClipboard(Clipboard_PrivateFormat, none), EAssertionFailed);
  EXPECT_THROW(CopyStreamFromClipboard(Clipboard_PrivateFormat, none), EAssertionFailed);
}

TEST_F(Clipboard, LayerSelectionsAndWholeLayers) {
  PatternProject(12, 12);
  auto pic = Pattern32(4, 4, 2);
  AddLayer("lay", pic, {3, 3});

  // The rectangle reaches left of and above the layer: the piece starts at the layer's edge.
  WorkArea = TRect{1, 1, 6, 6};
  Clipboard_CopyLayerSelection(1, -2);
  EXPECT_EQ(ObjectContainer->GetObjectName(-2), "Copied Op");
  EXPECT_EQ(ObjectContainer->GetObjectPosition(-2).X, 3);
  TZarvoObject o;
  ASSERT_TRUE(Clipboard_GetObject(o));
  EXPECT_EQ(o.Position.X, 3);
  EXPECT_EQ(o.Position.Y, 3);
  EXPECT_EQ(o.Bmp->Width(), 3);
  EXPECT_EQ(Colour(*o.Bmp, 0, 0), Colour(*pic, 0, 0));

  // Outside the layer: nothing to copy.
  WorkArea = TRect{8, 8, 12, 12};
  Clipboard_CopyLayerSelection(1, -2);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "One dimension of the selection to be copied is zero");
  WorkArea = TRect{4, 4, 4, 9};
  Clipboard_CopySelection(*CurOutput->Back_BMP(), -2, false);
  EXPECT_EQ(messages_.size(), 2u);

  // The background as a whole: an opaque copy at 0,0.
  Layer_CopyToObject(0, -2, true);
  EXPECT_EQ(ObjectContainer->GetObjectName(-2), CurProject->Opt_NamingConventions_BackgroundLAyer() + "_Copy");
  ASSERT_TRUE(Clipboard_GetObject(o));
  EXPECT_EQ(o.Bmp->Width(), 12);
  EXPECT_EQ(o.Position.X, 0);
  EXPECT_EQ(Alpha(*o.Bmp, 11, 11), AlphaConst);
  // An image layer with its name, place and alpha.
  Layer_CopyToObject(1, -1, false);
  EXPECT_EQ(ObjectContainer->GetObjectName(-1), "lay");
  EXPECT_EQ(ObjectContainer->GetObjectPosition(-1).X, 3);
  TZarvoObject cur = ObjectContainer->GetObject(-1, false);
  EXPECT_EQ(Bytes(*cur.Bmp), Bytes(*pic));
}

TEST_F(Clipboard, WatchingFollowsTheClipboard) {
  int32_t changes = 0;
  OnClipboard_Changed = [&](TObject*) { ++changes; };
  Clipboard_StartWatching();
  EXPECT_EQ(ClipboardContentKind, 0);
  QImage img(2, 2, QImage::Format_RGB32);
  img.fill(Qt::red);
  QGuiApplication::clipboard()->setImage(img);
  EXPECT_EQ(ClipboardContentKind, 1);
  EXPECT_GE(changes, 1);
  Clipboard_StopWatching();
  QGuiApplication::clipboard()->clear();
  EXPECT_EQ(ClipboardContentKind, 1);
}

// Other programs get a PNG with the piece's coverage as alpha, read here by Pillow; a clipboard
// whose only picture is a PNG pastes with that alpha, and a PNG comes before any other image.
TEST_F(Clipboard, CopyOffersPngWithAlphaAndPastePrefersIt) {
  if (!ToolAvailable("/usr/bin/python3")) GTEST_SKIP() << "no Python";
  PatternProject(6, 5);
  MaskWithLevelAt(2, 2, 128);
  for (const bool plain : {false, true}) {
    SCOPED_TRACE(plain);
    Clipboard_CopySelection(*CurOutput->Back_BMP(), -1, plain);
    const QMimeData* md = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(md && md->hasFormat("image/png"));
    const QByteArray png = md->data("image/png");
    const auto file = std::filesystem::temp_directory_path() / ("zl_clip_" + std::to_string(::getpid()) + ".png");
    WriteFileBytes(file, png.constData(), static_cast<size_t>(png.size()));
    int rc = 0;
    const std::string got = RunTool("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + file.string() +
                                        "'); print(im.mode, im.size, im.getpixel((2, 2)), im.getpixel((5, 4)))\"",
                                    rc);
    std::filesystem::remove(file);
    ASSERT_EQ(rc, 0) << got;
    // Pixel (2, 2) is half covered: alpha 255 - 128; (5, 4) fully.
    EXPECT_EQ(got, "RGBA (6, 5) (40, 60, 77, 127) (100, 120, 77, 255)\n");
  }

  // Another program's PNG with alpha, beside an image of another colour: the PNG is pasted.
  QImage img(3, 2, QImage::Format_ARGB32);
  img.fill(qRgba(10, 200, 30, 64));
  QByteArray png;
  {
    QBuffer buf(&png);
    ASSERT_TRUE(buf.open(QIODevice::WriteOnly));
    ASSERT_TRUE(img.save(&buf, "PNG"));
  }
  auto data = new QMimeData;
  data->setData("image/png", png);
  QImage other(3, 2, QImage::Format_RGB32);
  other.fill(qRgb(1, 2, 3));
  data->setImageData(other);
  QGuiApplication::clipboard()->setMimeData(data);
  EXPECT_EQ(Clipboard_ContentKind(), 1);
  const int32_t n = CurOutput->ImgLayers_Count();
  Clipboard_PasteAsLayer();
  ASSERT_EQ(CurOutput->ImgLayers_Count(), n + 1);
  TBitmap b;
  Picture(n + 1, b);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(Colour(b, 1, 1), RGB(10, 200, 30));
  EXPECT_EQ(Alpha(b, 1, 1), Alpha_SwapConvention(64));

  // Only a PNG, as programs that offer nothing else put it.
  data = new QMimeData;
  data->setData("image/png", png);
  QGuiApplication::clipboard()->setMimeData(data);
  EXPECT_EQ(Clipboard_ContentKind(), 1);
  Clipboard_PasteAsLayer();
  ASSERT_EQ(CurOutput->ImgLayers_Count(), n + 2);
  EXPECT_EQ(Colour(Picture(n + 2, b), 2, 0), RGB(10, 200, 30));
  EXPECT_EQ(Alpha(b, 2, 0), Alpha_SwapConvention(64));
}
