// Files that open as more than one picture or not at all: a PSD document opens as a project of its
// layers; metafiles, which this build cannot draw, are refused with a message that names them.
#include <QAction>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <atomic>
#include <fstream>

#include "AppTestEnv.h"
#include "../ui/main/UITestHelpers.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "imaging/codecs/PxPSD.h"

namespace {

using OpenLayeredFilesTest = AppTestEnv;

void Trigger(TFormMain_Zarvo& W, const char* Name) {
  QAction* a = W.findChild<QAction*>(QString::fromLatin1(Name));
  ASSERT_NE(a, nullptr) << Name;
  a->trigger();
}

// A file dropped on the main window, as the desktop drops it.
void Drop(TFormMain_Zarvo& W, const std::string& File) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(File))});
  const QPoint at(W.width() / 2, W.height() / 2);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&W, &enter);
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&W, &drop);
}

struct LayerSpec {
  std::string Name;
  int32_t X, Y, W, H;
  uint8_t B, G, R;
  uint8_t Alpha;  // the image library's: 255 opaque
  double Opacity;
  bool Visible;
};

// A document written by the PSD writer: the merged picture and the given layers, each of one
// colour with its left column half transparent.
void WritePSD(const std::string& File, int32_t Width, int32_t Height, const std::vector<LayerSpec>& Specs,
              const std::vector<std::string>& BlendKeys = {}) {
  TPxBitmap merged(Width, Height, px24RGB);
  merged.Fill(90);
  TPxLayerList layers;
  for (const LayerSpec& s : Specs) {
    auto l = std::make_unique<TPxLayer>();
    l->Bitmap = std::make_unique<TPxBitmap>(s.W, s.H, px24RGB);
    TPxBitmap* alpha = l->Bitmap->AlphaChannel();
    for (int32_t y = 0; y < s.H; ++y) {
      uint8_t* row = l->Bitmap->ScanLine(y);
      uint8_t* a = alpha->ScanLine(y);
      for (int32_t x = 0; x < s.W; ++x) {
        row[x * 3] = s.B;
        row[x * 3 + 1] = s.G;
        row[x * 3 + 2] = s.R;
        a[x] = x == 0 ? 128 : s.Alpha;
      }
    }
    l->Name = s.Name;
    l->PosX = s.X;
    l->PosY = s.Y;
    l->Transparency = s.Opacity;
    l->Visible = s.Visible;
    if (layers.size() < BlendKeys.size()) l->BlendKey = BlendKeys[layers.size()];
    layers.push_back(std::move(l));
  }
  TIOParamsVals params(nullptr);
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  TMemoryStream m;
  PSDWriteStream(m, params, progress, &merged, layers);
  ASSERT_FALSE(abort);
  m.SaveToFile(File);
}

TEST_F(OpenLayeredFilesTest, APSDOpensAsAProjectOfItsLayers) {
  const std::string doc = root_ + "pictures/doc.psd";
  const std::vector<LayerSpec> specs = {
      {"Background", 0, 0, 40, 30, 10, 20, 30, 255, 1.0, true},
      {"red part", 5, 4, 12, 10, 0, 0, 250, 255, 0.5, true},
      {"hidden blue", 20, 12, 8, 6, 240, 0, 0, 200, 1.0, false},
  };
  WritePSD(doc, 40, 30, specs);
  const std::string single = root_ + "pictures/single.psd";
  WritePSD(single, 16, 12, {{"only", 0, 0, 16, 12, 50, 60, 70, 255, 1.0, true}});
  // The document cut short inside its layers.
  const std::string cut = root_ + "pictures/cut.psd";
  std::filesystem::copy_file(doc, cut);
  std::filesystem::resize_file(cut, std::filesystem::file_size(doc) / 2);

  RunProgram([&](TFormMain_Zarvo& W) {
    std::vector<std::string> answer = {doc};
    W.OnChooseOpenFiles = [&](const std::string&, const std::string&, const std::string&) { return answer; };
    Trigger(W, "MenuItem_File_OpenFile");
    ASSERT_EQ(ProjectsShell->Numproj(), 1);
    EXPECT_EQ(CurProject->FileName_Current(), doc);
    EXPECT_TRUE(CurProject->SafeMode);  // even a single PSD file

    // The background is the document's first layer at the document's size; its half-transparent
    // left column shows the white beneath it.
    const TBitmap& back = *CurOutput->Back_BMP();
    ASSERT_EQ(back.Width(), 40);
    ASSERT_EQ(back.Height(), 30);
    EXPECT_EQ(back.PixelColor(10, 10), static_cast<TColor>(RGB(30, 20, 10)));
    const TColor edge = back.PixelColor(0, 10);
    EXPECT_NEAR(GetRValue(edge), (30 * 128 + 255 * 127) / 255, 2);

    // Then the other layers with their names, places, opacity, visibility and alpha, and the
    // document's merged picture on top, hidden.
    ASSERT_EQ(CurProject->numlayers(), 3);  // not counting the background
    for (size_t i = 1; i < specs.size(); ++i) {
      SCOPED_TRACE(specs[i].Name);
      const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(static_cast<int32_t>(i));
      EXPECT_EQ(l->Name(), specs[i].Name);
      EXPECT_EQ(l->x(), specs[i].X);
      EXPECT_EQ(l->y(), specs[i].Y);
      EXPECT_EQ(l->Transp(), specs[i].Opacity == 1.0 ? 0 : 50);
      EXPECT_EQ(l->Visible(), specs[i].Visible);
      TBitmap bmp;
      Layer_GetBitmap(false, static_cast<int32_t>(i), bmp);
      ASSERT_EQ(bmp.PixelFormat(), pf32bit);
      ASSERT_EQ(bmp.Width(), specs[i].W);
      ASSERT_EQ(bmp.Height(), specs[i].H);
      const auto* px = static_cast<const uint8_t*>(bmp.ScanLine(2));
      EXPECT_EQ(px[4], specs[i].B);
      EXPECT_EQ(px[5], specs[i].G);
      EXPECT_EQ(px[6], specs[i].R);
      EXPECT_EQ(Alpha_SwapConvention(px[7]), specs[i].Alpha);
      EXPECT_EQ(Alpha_SwapConvention(px[3]), 128);
    }
    const TZarvo_Output_Img_Layer* top = CurOutput->Img_Layer(3);
    EXPECT_EQ(top->Name(), "PSD Merged (Added Importing)");
    EXPECT_FALSE(top->Visible());
    TBitmap merged;
    Layer_GetBitmap(false, 3, merged);
    ASSERT_EQ(merged.Width(), 40);
    const auto* mp = static_cast<const uint8_t*>(merged.ScanLine(5)) + 5 * 4;
    EXPECT_EQ(TColor(RGB(mp[2], mp[1], mp[0])), static_cast<TColor>(90));  // the writer's merged fill
    EXPECT_EQ(Alpha_SwapConvention(mp[3]), 255);

    // A document of one layer, dropped on the window: a background alone, no merged layer.
    Drop(W, single);
    ASSERT_EQ(ProjectsShell->Numproj(), 2);
    EXPECT_EQ(CurProject->FileName_Current(), single);
    EXPECT_EQ(CurProject->numlayers(), 0);
    EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(8, 6), static_cast<TColor>(RGB(70, 60, 50)));

    // A document cut inside its layers' pixels opens with what it holds and says it is incomplete:
    // the background's red and green planes, which lie before the cut in its blue one.
    auto message = CatchNextMessage();
    answer = {cut};
    Trigger(W, "MenuItem_File_OpenFile");
    ASSERT_EQ(ProjectsShell->Numproj(), 3);
    EXPECT_EQ(CurProject->FileName_Current(), cut);
    EXPECT_NE(message->find("This file is incomplete"), std::string::npos) << *message;
    EXPECT_NE(message->find("\n" + cut), std::string::npos) << *message;
    const TColor held = CurOutput->Back_BMP()->PixelColor(10, 10);
    EXPECT_EQ(GetRValue(held), 30);
    EXPECT_EQ(GetGValue(held), 20);
  });
}

// Blend modes, places past the canvas and the first layer's opacity come as the document has them;
// a mode the editor has no mode of that name for takes the nearest one and a message says so.
TEST_F(OpenLayeredFilesTest, APSDKeepsBlendModesPlacesAndTheFirstLayersOpacity) {
  const std::string doc = root_ + "pictures/modes.psd";
  WritePSD(doc, 40, 30,
           {{"Background", 0, 0, 40, 30, 200, 100, 50, 255, 0.6, true},
            {"multiplied", 5, 4, 12, 10, 0, 0, 250, 255, 1.0, true},
            {"vivid", -3, -2, 8, 6, 240, 0, 0, 255, 1.0, true}},
           {"norm", "mul ", "vLit"});
  RunProgram([&](TFormMain_Zarvo& W) {
    std::vector<std::string> answer = {doc};
    W.OnChooseOpenFiles = [&](const std::string&, const std::string&, const std::string&) { return answer; };
    auto message = CatchNextMessage();
    Trigger(W, "MenuItem_File_OpenFile");
    ASSERT_EQ(ProjectsShell->Numproj(), 1);
    EXPECT_NE(message->find("Vivid Light as Heat"), std::string::npos) << *message;
    EXPECT_EQ(message->find("Multiply"), std::string::npos) << *message;
    const TZarvo_Output_Img_Layer* mul = CurOutput->Img_Layer(1);
    EXPECT_EQ(mul->BlendMode(), 3);
    const TZarvo_Output_Img_Layer* vivid = CurOutput->Img_Layer(2);
    EXPECT_EQ(vivid->BlendMode(), 16);
    EXPECT_EQ(vivid->x(), -3);
    EXPECT_EQ(vivid->y(), -2);
    // The background: the first layer at 60 % over the editor's background level.
    const TColor c = CurOutput->Back_BMP()->PixelColor(20, 20);
    EXPECT_NEAR(GetRValue(c), (50 * 153 + BackgroundGrayLevel * 102) / 255, 1);
    EXPECT_NEAR(GetBValue(c), (200 * 153 + BackgroundGrayLevel * 102) / 255, 1);
  });
}

TEST_F(OpenLayeredFilesTest, AMetafileIsRefusedWithAMessageNamingIt) {
  // The smallest placeable-less WMF: its 18-byte header and the end record.
  const std::string wmf = root_ + "pictures/drawing.wmf";
  {
    const uint8_t bytes[] = {1, 0, 9, 0, 0, 3, 12, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0};
    std::ofstream(wmf, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  // An EMF header record: type 1, the " EMF" signature at 40.
  const std::string emf = root_ + "pictures/drawing.emf";
  {
    std::string bytes(108, '\0');
    bytes[0] = 1;
    bytes[4] = 108;
    bytes.replace(40, 4, " EMF");
    std::ofstream(emf, std::ios::binary) << bytes;
  }
  // The content counts, not the name.
  const std::string named = root_ + "pictures/drawing.png";
  std::filesystem::copy_file(emf, named);
  RunProgram([&](TFormMain_Zarvo& W) {
    std::vector<std::string> answer;
    W.OnChooseOpenFiles = [&](const std::string&, const std::string&, const std::string&) { return answer; };
    for (const std::string& f : {wmf, emf, named}) {
      SCOPED_TRACE(f);
      auto message = CatchNextMessage();
      answer = {f};
      Trigger(W, "MenuItem_File_OpenFile");
      EXPECT_EQ(ProjectsShell->Numproj(), 0);
      EXPECT_NE(message->find(f + ": a Windows metafile"), std::string::npos) << *message;
      EXPECT_NE(message->find("not available in this build"), std::string::npos) << *message;
    }
  });
}

}  // namespace
