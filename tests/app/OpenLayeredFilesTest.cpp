// Files that open as more than one picture or not at all: a PSD document opens as a project of its
// layers; metafiles, which this build cannot draw, are refused with a message that names them.
#include <QAction>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include <zlib.h>

#include "AppTestEnv.h"
#include "../ui/main/UITestHelpers.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "imaging/codecs/PxPSD.h"
#include "OutsideTool.h"
#include "TestData.h"
#include "ui/main/FormLayers.h"

namespace {

using OpenLayeredFilesTest = AppTestEnv;

void Trigger(TFormMain_Zarvo& W, const char* Name) {
  QAction* a = W.findChild<QAction*>(QString::fromLatin1(Name));
  ASSERT_NE(a, nullptr) << Name;
  a->trigger();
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
    // The editor's Heat is not Vivid Light: the document's merged picture shows on top.
    EXPECT_NE(message->find("\"PSD Merged (Added Importing)\""), std::string::npos) << *message;
    EXPECT_TRUE(CurOutput->Img_Layer(3)->Visible());
    // The background: the first layer at 60 % over the editor's background level.
    const TColor c = CurOutput->Back_BMP()->PixelColor(20, 20);
    EXPECT_NEAR(GetRValue(c), (50 * 153 + BackgroundGrayLevel * 102) / 255, 1);
    EXPECT_NEAR(GetBValue(c), (200 * 153 + BackgroundGrayLevel * 102) / 255, 1);
  });
}

// A layer of a document built record by record as Photoshop lays it out (8-bit RGB, raw
// channels), with its clipping byte.
struct RecordLayer {
  std::string Name;
  int32_t X, Y, W, H;
  bool Clipped;
  std::function<std::array<uint8_t, 4>(int32_t, int32_t)> Pixel;  // R, G, B, alpha at the layer's (x, y)
};

std::string BE16(int32_t V) { return {static_cast<char>((V >> 8) & 255), static_cast<char>(V & 255)}; }
std::string BE32(int64_t V) { return BE16(static_cast<int32_t>((V >> 16) & 0xFFFF)) + BE16(static_cast<int32_t>(V & 0xFFFF)); }

// The document's merged picture is what Photoshop shows for a clipping group over a base whose
// transparency is all or nothing: each clipped layer mixed in where its base is opaque.
std::vector<std::array<uint8_t, 3>> MergeLayers(int32_t Width, int32_t Height, const std::vector<RecordLayer>& Layers) {
  std::vector<std::array<double, 3>> out(static_cast<size_t>(Width * Height), {255, 255, 255});
  std::vector<double> baseAlpha(out.size(), 0);
  for (const RecordLayer& l : Layers) {
    std::vector<double> alpha(out.size(), 0);
    for (int32_t y = 0; y < l.H; ++y)
      for (int32_t x = 0; x < l.W; ++x) {
        const int32_t cx = l.X + x, cy = l.Y + y;
        if (cx < 0 || cy < 0 || cx >= Width || cy >= Height) continue;
        const size_t at = static_cast<size_t>(cy * Width + cx);
        const auto p = l.Pixel(x, y);
        alpha[at] = p[3] / 255.0;
        const double a = alpha[at] * (l.Clipped ? baseAlpha[at] : 1.0);
        for (int c = 0; c < 3; ++c) out[at][static_cast<size_t>(c)] = p[static_cast<size_t>(c)] * a + out[at][static_cast<size_t>(c)] * (1 - a);
      }
    if (!l.Clipped) baseAlpha = alpha;
  }
  std::vector<std::array<uint8_t, 3>> merged(out.size());
  for (size_t i = 0; i < out.size(); ++i)
    for (size_t c = 0; c < 3; ++c) merged[i][c] = static_cast<uint8_t>(std::lround(out[i][c]));
  return merged;
}

// Zip stores the channels in ZIP compression; the layer named Broken gets channels whose
// checksums fail.
void WriteRecordPSD(const std::string& File, int32_t Width, int32_t Height, const std::vector<RecordLayer>& Layers,
                    bool Zip = false, const std::string& Broken = "") {
  std::string records, channels;
  for (const RecordLayer& l : Layers) {
    std::vector<std::string> planes;
    for (int32_t channel : {3, 0, 1, 2}) {
      std::string plane;
      for (int32_t y = 0; y < l.H; ++y)
        for (int32_t x = 0; x < l.W; ++x) plane += static_cast<char>(l.Pixel(x, y)[static_cast<size_t>(channel)]);
      if (Zip) {
        uLongf n = compressBound(plane.size());
        std::string z(n, '\0');
        compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(plane.data()), plane.size());
        z.resize(n);
        if (l.Name == Broken) z.back() = static_cast<char>(z.back() ^ 0x5A);
        plane = z;
      }
      planes.push_back(BE16(Zip ? 2 : 0) + plane);
    }
    records += BE32(l.Y) + BE32(l.X) + BE32(l.Y + l.H) + BE32(l.X + l.W) + BE16(4);
    for (size_t c = 0; c < 4; ++c) records += BE16((static_cast<int32_t>(c) - 1) & 0xFFFF) + BE32(static_cast<int64_t>(planes[c].size()));
    std::string name(1, static_cast<char>(l.Name.size()));
    name += l.Name;
    while (name.size() % 4) name += '\0';
    const std::string extra = BE32(0) + BE32(0) + name;
    records += std::string("8BIMnorm") + static_cast<char>(255) + static_cast<char>(l.Clipped ? 1 : 0) +
               std::string(2, '\0') + BE32(static_cast<int64_t>(extra.size())) + extra;
    for (const std::string& plane : planes) channels += plane;
  }
  std::string info = BE16(static_cast<int32_t>(Layers.size())) + records + channels;
  if (info.size() % 2) info += '\0';
  const std::string section = BE32(static_cast<int64_t>(info.size())) + info + BE32(0);
  std::string doc = std::string("8BPS\0\1", 6) + std::string(6, '\0') + BE16(3) + BE32(Height) + BE32(Width) + BE16(8) +
                    BE16(3) + BE32(0) + BE32(0) + BE32(static_cast<int64_t>(section.size())) + section + BE16(0);
  const auto merged = MergeLayers(Width, Height, Layers);
  for (size_t c = 0; c < 3; ++c)
    for (const auto& p : merged) doc += static_cast<char>(p[c]);
  std::ofstream(File, std::ios::binary) << doc;
}

// Every message box shown while it lives: its text kept, the box closed with OK.
struct MessageLog {
  std::vector<std::string> Texts;
  QTimer Poll;
  MessageLog() {
    Poll.setInterval(0);
    QObject::connect(&Poll, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      Texts.push_back(box->text().toStdString());
      box->accept();
    });
    Poll.start();
  }
};

// Clipped layers show only where the layer they are clipped to does: they open cut to its shape,
// as layers the user can still edit, and the picture is the document's own. Where a base is
// partly transparent the editor cannot show the group exactly, and a message names the layers.
TEST_F(OpenLayeredFilesTest, APSDsClippedLayersShowOnlyOverTheirBase) {
  const int32_t w = 40, h = 30;
  const RecordLayer background{"Background", 0, 0, w, h, false, [](int32_t x, int32_t y) {
                                 return std::array<uint8_t, 4>{static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 8), 100, 255};
                               }};
  // A disc, opaque inside, transparent outside; and the same disc with a soft rim.
  auto disc = [](bool Soft) {
    return [Soft](int32_t x, int32_t y) {
      const double d = std::hypot(x - 15.0, y - 12.0);
      const uint8_t a = d < 9 ? 255 : !Soft || d >= 12 ? 0 : static_cast<uint8_t>(255 * (12 - d) / 3);
      return std::array<uint8_t, 4>{200, 60, 30, a};
    };
  };
  const RecordLayer stripes{"Clipped stripes", 0, 4, w, 20, true, [](int32_t x, int32_t y) {
                              return std::array<uint8_t, 4>{20, static_cast<uint8_t>(120 + y * 5), 240,
                                                            static_cast<uint8_t>(x % 8 < 4 ? 230 : 90)};
                            }};
  const RecordLayer glow{"Clipped glow", 12, -3, 20, 36, true, [](int32_t x, int32_t) {
                           return std::array<uint8_t, 4>{250, 250, static_cast<uint8_t>(x * 10), 128};
                         }};
  const std::string one = root_ + "pictures/clip-one.psd", two = root_ + "pictures/clip-two.psd",
                    soft = root_ + "pictures/clip-soft.psd";
  WriteRecordPSD(one, w, h, {background, {"Shape", 5, 3, 30, 24, false, disc(false)}, stripes});
  WriteRecordPSD(two, w, h, {background, {"Shape", 5, 3, 30, 24, false, disc(false)}, stripes, glow});
  WriteRecordPSD(soft, w, h, {background, {"Soft shape", 5, 3, 30, 24, false, disc(true)}, glow});
  // An outside reader composes the groups as the merged pictures have them.
  if (std::system("/usr/bin/python3 -c 'import psd_tools' >/dev/null 2>&1") == 0)
    for (const std::string& f : {one, two}) {
      int rc = 0;
      const std::string diff = RunTool("/usr/bin/python3 -c \"from psd_tools import PSDImage\n"
                                       "from PIL import ImageChops\n"
                                       "p = PSDImage.open('" + f + "')\n"
                                       "d = ImageChops.difference(p.composite(force=True).convert('RGB'), p.topil().convert('RGB'))\n"
                                       "print(max(b[1] for b in d.getextrema()))\"",
                                       rc);
      ASSERT_EQ(rc, 0) << diff;
      EXPECT_LE(std::stoi(diff), 2) << f;
    }
  auto storedMerged = [&](const std::string& File) {
    std::ifstream in(File, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.substr(bytes.size() - static_cast<size_t>(3 * w * h));
  };
  RunProgram([&](TFormMain_Zarvo& W) {
    std::vector<std::string> answer;
    W.OnChooseOpenFiles = [&](const std::string&, const std::string&, const std::string&) { return answer; };
    MessageLog messages;
    for (const std::string& f : {one, two}) {
      SCOPED_TRACE(f);
      answer = {f};
      Trigger(W, "MenuItem_File_OpenFile");
      EXPECT_TRUE(messages.Texts.empty()) << messages.Texts.front();
      // The layers window lists the document's layers, the merged picture on top.
      std::vector<std::string> listed;
      for (int i = 0; i < W.FormLayers->ListBox_LayersImg->count(); ++i)
        listed.push_back(W.FormLayers->ListBox_LayersImg->item(i)->text().toStdString());
      std::vector<std::string> expected = {"PSD Merged (Added Importing)", "Clipped stripes", "Shape"};
      if (f == two) expected.insert(expected.begin() + 1, "Clipped glow");
      ASSERT_GE(listed.size(), expected.size() + 1);
      EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
      // The picture the editor composes is the document's merged one.
      W.Display_Update(false, false);
      WaitForBackgroundSaves();
      const std::string merged = storedMerged(f);
      const TBitmap& shown = *CurOutput->Proj_BMP();
      ASSERT_EQ(shown.Width(), w);
      ASSERT_EQ(shown.Height(), h);
      int worst = 0;
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
          const TColor c = shown.PixelColor(x, y);
          const uint8_t rgb[3] = {GetRValue(c), GetGValue(c), GetBValue(c)};
          for (int k = 0; k < 3; ++k)
            worst = std::max(worst, std::abs(rgb[k] - static_cast<uint8_t>(merged[static_cast<size_t>(k * w * h + y * w + x)])));
        }
      EXPECT_LE(worst, 2);
      // The clipped stripes stay a layer of their own: their own colour, cut to the disc.
      const TZarvo_Output_Img_Layer* clipped = CurOutput->Img_Layer(2);
      ASSERT_EQ(clipped->Name(), "Clipped stripes");
      TBitmap bmp;
      Layer_GetBitmap(false, 2, bmp);
      const auto* inside = static_cast<const uint8_t*>(bmp.ScanLine(12 - 4)) + 17 * 4;  // canvas (17, 12)
      EXPECT_EQ(inside[0], 240);
      EXPECT_EQ(Alpha_SwapConvention(inside[3]), 230);
      const auto* outside = static_cast<const uint8_t*>(bmp.ScanLine(12 - 4)) + 1 * 4;  // canvas (1, 12)
      EXPECT_EQ(Alpha_SwapConvention(outside[3]), 0);
    }
    // Over a soft-rimmed base the group cannot be shown exactly: the message names the layer.
    answer = {soft};
    Trigger(W, "MenuItem_File_OpenFile");
    ASSERT_EQ(messages.Texts.size(), 1u);
    const std::string& message = messages.Texts.front();
    EXPECT_NE(message.find("clipped to the layer or group below them"), std::string::npos) << message;
    EXPECT_NE(message.find("\nClipped glow"), std::string::npos) << message;
    EXPECT_EQ(message.find("Soft shape"), std::string::npos) << message;
    // Nor a group clipped to a layer (psd-tools' sample): the group's layers are named.
    if (TestDataAvailable()) {
      answer = {root_ + "pictures/group-clipping.psd"};
      std::filesystem::copy_file(TestDataPath("psd-tools/group-clipping/group-clipping.psd"), answer.front());
      Trigger(W, "MenuItem_File_OpenFile");
      ASSERT_EQ(messages.Texts.size(), 2u);
      EXPECT_NE(messages.Texts.back().find("\nred\nblue"), std::string::npos) << messages.Texts.back();
      EXPECT_EQ(messages.Texts.back().find("base"), std::string::npos) << messages.Texts.back();
    }
  });
}

// Layer effects and damaged layers: the layers cannot give the document's picture, so its merged
// picture shows on top, the layers beneath it, and the message names each layer and what it lacks.
TEST_F(OpenLayeredFilesTest, APSDWhoseLayersCannotGiveItsPictureShowsItsMergedPicture) {
  const int32_t w = 24, h = 16;
  const RecordLayer background{"Background", 0, 0, w, h, false, [](int32_t x, int32_t y) {
                                 return std::array<uint8_t, 4>{static_cast<uint8_t>(x * 9), static_cast<uint8_t>(y * 13), 90, 255};
                               }};
  const RecordLayer patch{"Patch", 4, 3, 10, 8, false, [](int32_t x, int32_t) {
                            return std::array<uint8_t, 4>{230, 40, static_cast<uint8_t>(x * 20), 255};
                          }};
  const std::string broken = root_ + "pictures/broken-layer.psd", whole = root_ + "pictures/zip-layers.psd";
  WriteRecordPSD(broken, w, h, {background, patch}, true, "Patch");
  WriteRecordPSD(whole, w, h, {background, patch}, true);
  const std::string effects = root_ + "pictures/fill-opacity.psd";
  if (TestDataAvailable()) std::filesystem::copy_file(TestDataPath("psd-tools/transparency/fill-opacity.psd"), effects);

  // The picture the editor shows against the file's merged picture as psd-tools gives it (over
  // white where it is transparent, as the editor's merged layer has it).
  auto worstDifference = [&](TFormMain_Zarvo& W, const std::string& File) {
    int rc = 0;
    const std::string hex = RunTool("/usr/bin/python3 -c \"import sys\nfrom psd_tools import PSDImage\nfrom PIL import Image\n"
                                    "m = PSDImage.open(sys.argv[1]).topil().convert('RGBA')\n"
                                    "w = Image.new('RGBA', m.size, (255, 255, 255, 255))\n"
                                    "print(Image.alpha_composite(w, m).convert('RGB').tobytes().hex())\" '" + File + "'",
                                    rc);
    EXPECT_EQ(rc, 0) << hex;
    W.Display_Update(false, false);
    WaitForBackgroundSaves();
    // A transparent document: its layers over white.
    TBitmap overWhite;
    if (CurProject->LastSavedDepth == depth_32bits) {
      TBitmap c;
      Project_ComposeLayersWithAlpha(c);
      overWhite.SetPixelFormat(pf24bit);
      overWhite.SetSize(c.Width(), c.Height());
      for (int32_t y = 0; y < c.Height(); ++y) {
        const auto* s = static_cast<const uint8_t*>(c.ScanLine(y));
        auto* d = static_cast<uint8_t*>(overWhite.ScanLine(y));
        for (int32_t x = 0; x < 3 * c.Width(); ++x) {
          const int a = Alpha_SwapConvention(s[4 * (x / 3) + 3]);
          d[x] = static_cast<uint8_t>((s[4 * (x / 3) + x % 3] * a + 255 * (255 - a) + 127) / 255);
        }
      }
    }
    const TBitmap& shown = CurProject->LastSavedDepth == depth_32bits ? overWhite : *CurOutput->Proj_BMP();
    int worst = 0;
    for (int32_t y = 0; y < shown.Height(); ++y)
      for (int32_t x = 0; x < shown.Width(); ++x) {
        const TColor c = shown.PixelColor(x, y);
        const size_t at = 6 * static_cast<size_t>(y * shown.Width() + x);
        if (at + 6 > hex.size()) return 999;
        const int rgb[3] = {GetRValue(c), GetGValue(c), GetBValue(c)};
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(rgb[k] - std::stoi(hex.substr(at + 2 * k, 2), nullptr, 16)));
      }
    return worst;
  };
  RunProgram([&](TFormMain_Zarvo& W) {
    std::vector<std::string> answer;
    W.OnChooseOpenFiles = [&](const std::string&, const std::string&, const std::string&) { return answer; };
    MessageLog messages;
    auto top = [] { return CurOutput->Img_Layer(CurProject->numlayers()); };

    // Intact ZIP layers: no word, the merged picture hidden.
    answer = {whole};
    Trigger(W, "MenuItem_File_OpenFile");
    EXPECT_TRUE(messages.Texts.empty()) << messages.Texts.front();
    ASSERT_EQ(top()->Name(), "PSD Merged (Added Importing)");
    EXPECT_FALSE(top()->Visible());
    EXPECT_LE(worstDifference(W, whole), 2);

    // A layer whose channels fail their check: named, and the merged picture shows.
    answer = {broken};
    Trigger(W, "MenuItem_File_OpenFile");
    ASSERT_EQ(messages.Texts.size(), 1u);
    EXPECT_NE(messages.Texts.back().find("damaged"), std::string::npos) << messages.Texts.back();
    EXPECT_NE(messages.Texts.back().find("\nPatch"), std::string::npos) << messages.Texts.back();
    EXPECT_EQ(messages.Texts.back().find("Background"), std::string::npos) << messages.Texts.back();
    ASSERT_EQ(top()->Name(), "PSD Merged (Added Importing)");
    EXPECT_TRUE(top()->Visible());
    EXPECT_EQ(CurProject->numlayers(), 2);  // the patch, then the merged picture
    EXPECT_LE(worstDifference(W, broken), 2);

    // psd-tools' document whose type layer carries a pattern overlay.
    if (!TestDataAvailable()) return;
    answer = {effects};
    Trigger(W, "MenuItem_File_OpenFile");
    ASSERT_EQ(messages.Texts.size(), 2u);
    EXPECT_NE(messages.Texts.back().find("\nA: Pattern Overlay"), std::string::npos) << messages.Texts.back();
    ASSERT_EQ(top()->Name(), "PSD Merged (Added Importing)");
    EXPECT_TRUE(top()->Visible());
    EXPECT_LE(worstDifference(W, effects), 2);
  });
}

// Every PSD document of the public test images opens as the picture its file holds: the
// composition the window shows equals the picture expected beside the file (kimageformats'
// orientation files share orientation_all.png), or else the file's merged picture as psd-tools
// (or Pillow) reads it. Colours are compared as they show over white, transparency apart. The
// library's own load gives a picture of the same size.
TEST_F(OpenLayeredFilesTest, EveryPSDOpensAsThePictureItsFileHolds) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(TestDataDir())) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (e.is_regular_file() && ext == ".psd") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 80u);
  const std::filesystem::path dir = root_ + "references";
  std::filesystem::create_directories(dir);
  {
    std::ofstream list(dir / "files.txt");
    for (size_t i = 0; i < files.size(); ++i) {
      // Pillow's hopper.png is the picture its test files were made from, not what they hold.
      std::filesystem::path expected = files[i];
      expected.replace_extension(".png");
      if (files[i].parent_path().filename() == "pillow") expected.clear();
      if (!expected.empty() && !std::filesystem::exists(expected) && files[i].stem().string().rfind("orientation", 0) == 0)
        expected = files[i].parent_path() / "orientation_all.png";
      list << i << "\t" << files[i].string() << "\t" << (!expected.empty() && std::filesystem::exists(expected) ? expected.string() : "")
           << "\n";
    }
  }
  // "<n>.rgba" with "<n>.txt" ("width height reader merged"): straight RGBA in sRGB, the file's
  // colour profile applied; merged 0 where the file holds no merged picture of its own and psd-tools
  // composes its layers.
  int rc = 0;
  const std::string out = RunTool(
      "/usr/bin/python3 -W ignore -c \"import sys, os, io, logging\nlogging.disable(logging.CRITICAL)\n"
      "from PIL import Image, ImageCms\n"
      "from psd_tools import PSDImage\nfrom psd_tools.constants import Resource\n"
      "srgb = ImageCms.createProfile('sRGB')\n"
      "def managed(im, icc):\n"
      "  alpha = im.getchannel('A') if im.mode in ('RGBA', 'LA') else None\n"
      "  base = {'RGBA': 'RGB', 'LA': 'L'}.get(im.mode, im.mode)\n"
      "  im = im.convert(base) if base != im.mode else im\n"
      "  if base == 'LAB': im = ImageCms.applyTransform(im, ImageCms.buildTransform(ImageCms.createProfile('LAB'), srgb, 'LAB', 'RGB'))\n"
      "  elif icc and base in ('L', 'RGB', 'CMYK'): im = ImageCms.profileToProfile(im, ImageCms.ImageCmsProfile(io.BytesIO(icc)), srgb, outputMode='RGB')\n"
      "  im = im.convert('RGBA')\n"
      "  if alpha is not None: im.putalpha(alpha)\n"
      "  return im\n"
      "d = sys.argv[1]\n"
      "for line in open(os.path.join(d, 'files.txt')):\n"
      "  n, f, png = line.rstrip('\\n').split('\\t')\n"
      "  im, who, real = None, '', 1\n"
      "  try:\n"
      "    p = PSDImage.open(f)\n"
      "    real = 1 if p.has_preview() else 0\n"
      "    icc = p.image_resources.get_data(Resource.ICC_PROFILE)\n"
      "    if png: im, who = Image.open(png).convert('RGBA'), 'expected'\n"
      "    else: im, who = managed(p.topil() if real else p.composite(), icc), 'psd-tools'\n"
      "  except Exception: im = Image.open(png).convert('RGBA') if png else None\n"
      "  if im is None:\n"
      "    try: im, who = Image.open(f), 'Pillow'; im.load(); im = im.convert('RGBA')\n"
      "    except Exception: im = None\n"
      "  if im is None: continue\n"
      "  open(os.path.join(d, n + '.rgba'), 'wb').write(im.tobytes())\n"
      "  open(os.path.join(d, n + '.txt'), 'w').write('%d %d %s %d' % (im.size[0], im.size[1], who, real))\" '" +
          dir.string() + "' >/dev/null",
      rc);
  ASSERT_EQ(rc, 0) << out;
  std::vector<std::string> problems;
  int32_t compared = 0;
  RunProgram([&](TFormMain_Zarvo& W) {
    std::vector<std::string> answer;
    W.OnChooseOpenFiles = [&](const std::string&, const std::string&, const std::string&) { return answer; };
    W.OnAsk = [](const std::string&, TMsgDlgType, TMsgDlgButtons) { return mrNo; };
    MessageLog messages;
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string n = std::to_string(i);
      std::ifstream info(dir / (n + ".txt"));
      int32_t w = 0, h = 0, real = 1;
      std::string reader;
      if (!(info >> w >> h >> reader >> real)) continue;  // no outside reader reads it: nothing to compare with
      std::ifstream in(dir / (n + ".rgba"), std::ios::binary);
      const std::string ref((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const std::string name = files[i].lexically_relative(TestDataDir()).string();
      const int32_t before = ProjectsShell->Numproj();
      const size_t told = messages.Texts.size();
      answer = {files[i].string()};
      Trigger(W, "MenuItem_File_OpenFile");
      QApplication::processEvents();
      const std::string message = messages.Texts.size() > told ? messages.Texts.back() : "";
      if (ProjectsShell->Numproj() == before) {
        // A kind the README names as not read (32 bits a channel) is refused with its reason.
        if (message.find("this kind of PSD file is not supported: pictures of 32 bits a channel") == std::string::npos)
          problems.push_back(name + ": does not open, though " + reader + " reads it: " + message);
        continue;
      }
      ++compared;
      W.Display_Update(false, false);
      WaitForBackgroundSaves();
      // The composition: with transparency, the layers over nothing; else the picture shown.
      std::vector<std::array<int32_t, 4>> shown;  // R, G, B, alpha
      int32_t sw = 0, sh = 0;
      if (CurProject->LastSavedDepth == depth_32bits) {
        TBitmap c;
        Project_ComposeLayersWithAlpha(c);
        sw = c.Width(), sh = c.Height();
        for (int32_t y = 0; y < sh; ++y) {
          const auto* p = static_cast<const uint8_t*>(c.ScanLine(y));
          for (int32_t x = 0; x < sw; ++x, p += 4) shown.push_back({p[2], p[1], p[0], Alpha_SwapConvention(p[3])});
        }
      } else {
        const TBitmap& c = *CurOutput->Proj_BMP();
        sw = c.Width(), sh = c.Height();
        for (int32_t y = 0; y < sh; ++y)
          for (int32_t x = 0; x < sw; ++x) {
            const TColor v = c.PixelColor(x, y);
            shown.push_back({GetRValue(v), GetGValue(v), GetBValue(v), 255});
          }
      }
      TBitmap library;
      if (!IO_LoadPicture(library, files[i].string(), "") || library.Width() != sw || library.Height() != sh)
        problems.push_back(name + ": the library's load gives " + std::to_string(library.Width()) + " x " +
                           std::to_string(library.Height()) + ", the window " + std::to_string(sw) + " x " + std::to_string(sh));
      // Without a merged picture of its own the file's picture is what its layers give, on the
      // library's road (its transparency too) as in the window.
      bool opaque = false;
      TBitmap withAlpha;
      if (!real && (IO_LoadPictureIndex(withAlpha, files[i].string(), 0, &opaque) || opaque)) {
        const TBitmap& got = opaque ? library : withAlpha;
        double colour = 0;
        int64_t off = 0;
        for (int32_t y = 0; y < sh && got.Width() == sw && got.Height() == sh; ++y)
          for (int32_t x = 0; x < sw; ++x) {
            const auto& v = shown[static_cast<size_t>(y) * sw + x];
            const TColor g = got.PixelColor(x, y);
            const int32_t a = opaque ? 255 : Alpha_SwapConvention(static_cast<const uint8_t*>(got.ScanLine(y))[4 * x + 3]);
            const int32_t mine[3] = {GetRValue(g), GetGValue(g), GetBValue(g)};
            bool far = std::abs(a - v[3]) > 16;
            for (int c = 0; c < 3; ++c) {
              const int32_t m = (mine[c] * a + 255 * (255 - a) + 127) / 255;
              const int32_t n = (v[static_cast<size_t>(c)] * v[3] + 255 * (255 - v[3]) + 127) / 255;
              colour += std::abs(m - n);
              far = far || std::abs(m - n) > 16;
            }
            off += far ? 1 : 0;
          }
        colour /= 3.0 * sw * sh;
        if (colour > 2 || static_cast<double>(off) > 0.001 * sw * sh)
          problems.push_back(name + ": the library's load differs from the window's picture by " + std::to_string(colour) +
                             " levels on average, " + std::to_string(off) + " pixels more than 16 off");
      }
      if (sw != w || sh != h || ref.size() != static_cast<size_t>(4 * w * h)) {
        problems.push_back(name + ": shown at " + std::to_string(sw) + " x " + std::to_string(sh) + ", " + reader +
                           " gives " + std::to_string(w) + " x " + std::to_string(h));
      } else {
        double colour = 0, alpha = 0;
        int64_t off = 0;
        for (size_t k = 0; k < shown.size(); ++k) {
          const auto* r = reinterpret_cast<const uint8_t*>(ref.data()) + 4 * k;
          bool far = false;
          for (int c = 0; c < 3; ++c) {
            const int32_t a = (shown[k][static_cast<size_t>(c)] * shown[k][3] + 255 * (255 - shown[k][3]) + 127) / 255;
            const int32_t b = (r[c] * r[3] + 255 * (255 - r[3]) + 127) / 255;
            colour += std::abs(a - b);
            far = far || std::abs(a - b) > 16;
          }
          alpha += std::abs(shown[k][3] - r[3]);
          far = far || std::abs(shown[k][3] - r[3]) > 16;
          off += far ? 1 : 0;
        }
        const double pixels = static_cast<double>(shown.size());
        colour /= 3 * pixels;
        alpha /= pixels;
        // A file without a merged picture of its own whose layers the editor cannot draw says which.
        const bool said = !real && message.find("cannot reproduce") != std::string::npos;
        // Lab goes through the editor's own Lab conversion, not Little CMS's: close, not equal.
        const bool lab = name.find("_lab") != std::string::npos;
        if ((lab ? colour > 8 : colour > 2 || alpha > 2 || static_cast<double>(off) > 0.001 * pixels) && !said) {
          std::ostringstream s;
          s << name << ": differs from " << reader << " by " << colour << " levels on average, transparency by " << alpha
            << ", " << 100.0 * static_cast<double>(off) / pixels << " % of pixels more than 16 off";
          problems.push_back(s.str());
        }
      }
      TriggerAction(W, "MenuItem_File_Close");
      WaitForBackgroundSaves();
    }
  });
  std::string all;
  for (const auto& p : problems) all += p + "\n";
  EXPECT_TRUE(problems.empty()) << problems.size() << " of " << compared << " files:\n" << all;
  EXPECT_GE(compared, 60);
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
