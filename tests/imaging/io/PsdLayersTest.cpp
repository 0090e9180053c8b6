// PSD documents as their makers saw them, each compared with psd-tools on a document the test
// writes byte by byte: layers with blend modes and masks composed as psd-tools composes them,
// 16-bit layered documents, the merged picture of a document with transparency without its white
// matte, pictures with alpha saved with their transparency, 1-bit documents that psd-tools and
// ImageMagick read alike.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "OutsideTool.h"
#include "TestFiles.h"
#include "imaging/codecs/PxPSD.h"
#include "imaging/core/BlendingEngine.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxPSDLayers.h"

namespace fs = std::filesystem;

namespace {

fs::path PsdFolder(const std::string& Name) {
  auto p = fs::temp_directory_path() / ("psd-layers-" + Name);
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

bool HavePsdTools() {
  return std::system("/usr/bin/python3 -c 'import psd_tools, numpy' >/dev/null 2>&1") == 0;
}

struct TDocPixel {
  uint8_t r, g, b, a;
};

// One layer record of a document the test writes: its rectangle, blend key, opacity, visibility,
// pixels and an optional mask.
struct TDocLayer {
  int32_t Top = 0, Left = 0, W = 0, H = 0;
  std::string Key = "norm";
  uint8_t Opacity = 255;
  bool Visible = true;
  std::function<TDocPixel(int32_t, int32_t)> Pixel;
  bool Mask = false;
  int32_t MTop = 0, MLeft = 0, MW = 0, MH = 0;
  uint8_t MDefault = 0;
  std::function<uint8_t(int32_t, int32_t)> MaskPixel;
};

void PsdBE16(std::vector<uint8_t>& B, uint32_t V) { B.insert(B.end(), {static_cast<uint8_t>(V >> 8), static_cast<uint8_t>(V)}); }
void PsdBE32(std::vector<uint8_t>& B, uint32_t V) {
  B.insert(B.end(), {static_cast<uint8_t>(V >> 24), static_cast<uint8_t>(V >> 16), static_cast<uint8_t>(V >> 8), static_cast<uint8_t>(V)});
}
void PsdPatchBE32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) B[At + i] = static_cast<uint8_t>(V >> (24 - 8 * i));
}

// Raw channel data (compression 0) of W x H samples at Depth bits.
void PutChannel(std::vector<uint8_t>& B, int32_t W, int32_t H, int32_t Depth, const std::function<uint8_t(int32_t, int32_t)>& V) {
  PsdBE16(B, 0);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const uint8_t v = V(x, y);
      if (Depth == 16)
        PsdBE16(B, v * 257u);
      else
        B.push_back(v);
    }
}

// An RGB document of W x H at Depth 8 or 16; at 16 bits the layers go in an "Lr16" block as
// Photoshop writes them. The merged image is the first layer's colours.
std::vector<uint8_t> BuildPSD(int32_t W, int32_t H, int32_t Depth, const std::vector<TDocLayer>& Layers) {
  std::vector<uint8_t> b = {'8', 'B', 'P', 'S'};
  PsdBE16(b, 1);
  b.insert(b.end(), 6, 0);
  PsdBE16(b, 3);
  PsdBE32(b, static_cast<uint32_t>(H));
  PsdBE32(b, static_cast<uint32_t>(W));
  PsdBE16(b, static_cast<uint16_t>(Depth));
  PsdBE16(b, 3);
  PsdBE32(b, 0);  // colour mode data
  PsdBE32(b, 0);  // resources
  std::vector<uint8_t> li;  // layer info without its length
  PsdBE16(li, static_cast<uint16_t>(Layers.size()));
  for (const TDocLayer& l : Layers) {
    PsdBE32(li, static_cast<uint32_t>(l.Top));
    PsdBE32(li, static_cast<uint32_t>(l.Left));
    PsdBE32(li, static_cast<uint32_t>(l.Top + l.H));
    PsdBE32(li, static_cast<uint32_t>(l.Left + l.W));
    const uint32_t len = 2 + static_cast<uint32_t>(l.W * l.H * Depth / 8);
    const uint32_t mlen = 2 + static_cast<uint32_t>(l.MW * l.MH * Depth / 8);
    PsdBE16(li, l.Mask ? 5 : 4);
    for (int id : {-1, 0, 1, 2}) {
      PsdBE16(li, static_cast<uint16_t>(id));
      PsdBE32(li, len);
    }
    if (l.Mask) {
      PsdBE16(li, static_cast<uint16_t>(-2));
      PsdBE32(li, mlen);
    }
    li.insert(li.end(), {'8', 'B', 'I', 'M'});
    li.insert(li.end(), l.Key.begin(), l.Key.end());
    li.insert(li.end(), {l.Opacity, 0, static_cast<uint8_t>(l.Visible ? 0 : 2), 0});
    std::vector<uint8_t> extra;
    if (l.Mask) {
      PsdBE32(extra, 20);
      PsdBE32(extra, static_cast<uint32_t>(l.MTop));
      PsdBE32(extra, static_cast<uint32_t>(l.MLeft));
      PsdBE32(extra, static_cast<uint32_t>(l.MTop + l.MH));
      PsdBE32(extra, static_cast<uint32_t>(l.MLeft + l.MW));
      extra.insert(extra.end(), {l.MDefault, 0, 0, 0});
    } else {
      PsdBE32(extra, 0);
    }
    PsdBE32(extra, 0);  // blending ranges
    extra.insert(extra.end(), {3, 'L', 'y', 'r'});
    PsdBE32(li, static_cast<uint32_t>(extra.size()));
    li.insert(li.end(), extra.begin(), extra.end());
  }
  for (const TDocLayer& l : Layers) {
    PutChannel(li, l.W, l.H, Depth, [&](int32_t x, int32_t y) { return l.Pixel(x, y).a; });
    PutChannel(li, l.W, l.H, Depth, [&](int32_t x, int32_t y) { return l.Pixel(x, y).r; });
    PutChannel(li, l.W, l.H, Depth, [&](int32_t x, int32_t y) { return l.Pixel(x, y).g; });
    PutChannel(li, l.W, l.H, Depth, [&](int32_t x, int32_t y) { return l.Pixel(x, y).b; });
    if (l.Mask) PutChannel(li, l.MW, l.MH, Depth, l.MaskPixel);
  }
  if (li.size() & 1) li.push_back(0);
  const size_t lmAt = b.size();
  PsdBE32(b, 0);
  if (Depth == 8) {
    PsdBE32(b, static_cast<uint32_t>(li.size()));
    b.insert(b.end(), li.begin(), li.end());
    PsdBE32(b, 0);  // global layer mask info
  } else {
    PsdBE32(b, 0);  // empty layer info
    PsdBE32(b, 0);  // global layer mask info
    b.insert(b.end(), {'8', 'B', 'I', 'M', 'L', 'r', '1', '6'});
    while (li.size() % 4) li.push_back(0);
    PsdBE32(b, static_cast<uint32_t>(li.size()));
    b.insert(b.end(), li.begin(), li.end());
  }
  PsdPatchBE32(b, lmAt, static_cast<uint32_t>(b.size() - lmAt - 4));
  PsdBE16(b, 0);
  const TDocLayer& first = Layers.front();
  for (int c = 0; c < 3; ++c)
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const TDocPixel p = x < first.W && y < first.H ? first.Pixel(x, y) : TDocPixel{255, 255, 255, 255};
        const uint8_t v = c == 0 ? p.r : c == 1 ? p.g : p.b;
        if (Depth == 16)
          PsdBE16(b, v * 257u);
        else
          b.push_back(v);
      }
  return b;
}

// psd-tools' picture of each file as RGBA bytes in "<file>.rgba": composed from the layers
// (Composite) or the stored merged image (topil).
void PsdToolsDump(const std::vector<fs::path>& Files, bool Composite) {
  std::string list;
  for (const auto& f : Files) list += "'" + f.string() + "',";
  const std::string py = "from psd_tools import PSDImage\n"
                         "for f in [" + list + "]:\n"
                         "  p = PSDImage.open(f)\n"
                         "  im = p.composite(force=True) if " + (Composite ? "True" : "False") + " else p.topil()\n"
                         "  open(f + '.rgba', 'wb').write(im.convert('RGBA').tobytes())\n"
                         "  open(f + '.layers', 'w').write(str(len(list(p.descendants()))))\n";
  const fs::path script = Files.front().parent_path() / "dump.py";
  WriteFileBytes(script, py);
  int rc = 0;
  const std::string out = RunTool("/usr/bin/python3 '" + script.string() + "'", rc);
  ASSERT_EQ(rc, 0) << out;
}

std::vector<TDocPixel> DumpRGBA(const fs::path& P) {
  const auto b = ReadFileBytes(P);
  std::vector<TDocPixel> out;
  for (size_t i = 0; i + 3 < b.size(); i += 4) out.push_back({b[i], b[i + 1], b[i + 2], b[i + 3]});
  return out;
}

// The view's layers composed on an opaque first layer by the editor's blend engine as the editor
// composes its layers: each layer's mode at the strength of its alpha times its opacity. Mode
// overrides the modes the import gives (-1: the import's).
std::vector<TDocPixel> ComposeView(TPxLayersView& View, int32_t Mode = -1) {
  static TBlendingEngine engine(255, -2);
  std::vector<TDocPixel> out(static_cast<size_t>(View.Width) * View.Height, TDocPixel{0, 0, 0, 255});
  for (size_t i = 0; i < View.Layers.size(); ++i) {
    TPxLayer& l = *View.Layers[i];
    if (!l.Visible) continue;
    TPxBitmap* b = l.Bitmap.get();
    const int32_t mode = i == 0 ? 0 : Mode >= 0 ? Mode : PxPSDBlendMode(l.BlendKey).Mode;
    for (int32_t y = 0; y < b->Height(); ++y)
      for (int32_t x = 0; x < b->Width(); ++x) {
        const int32_t dx = x + l.PosX, dy = y + l.PosY;
        if (dx < 0 || dy < 0 || dx >= View.Width || dy >= View.Height) continue;
        TDocPixel& d = out[static_cast<size_t>(dy) * View.Width + dx];
        const TRGB c = b->GetPixels(x, y);
        const int32_t a = static_cast<int32_t>(std::lround(b->GetAlpha(x, y) * l.Transparency));
        engine.BlendPixels(mode, a, c.r, c.g, c.b, d.r, d.g, d.b, d.r, d.g, d.b, 127);
      }
  }
  return out;
}

int32_t WorstChannel(const std::vector<TDocPixel>& A, const std::vector<TDocPixel>& B) {
  if (A.size() != B.size()) return 1000;
  int32_t w = 0;
  for (size_t i = 0; i < A.size(); ++i)
    w = std::max({w, std::abs(A[i].r - B[i].r), std::abs(A[i].g - B[i].g), std::abs(A[i].b - B[i].b)});
  return w;
}

TDocPixel DocRamp(int32_t x, int32_t y) {
  return {static_cast<uint8_t>(20 + x * 23), static_cast<uint8_t>(240 - y * 29), static_cast<uint8_t>(60 + (x + y) * 13), 255};
}

}  // namespace

TEST(PSDLayers, BlendModesMasksPositionsAndSixteenBitsComposeAsPsdTools) {
  ASSERT_TRUE(HavePsdTools()) << "python3-psd-tools is needed (scripts/install-deps.sh installs it)";
  const fs::path dir = PsdFolder("compose");
  const int32_t W = 9, H = 7;
  TDocLayer back;
  back.W = W, back.H = H, back.Pixel = DocRamp;
  auto top = [](const std::string& Key) {
    TDocLayer l;
    l.Top = 1, l.Left = 2, l.W = 6, l.H = 5, l.Key = Key, l.Opacity = 200;
    l.Pixel = [](int32_t x, int32_t y) {
      return TDocPixel{static_cast<uint8_t>(200 - x * 30), static_cast<uint8_t>(40 + y * 40), static_cast<uint8_t>(x * y * 9),
                   static_cast<uint8_t>(x == 0 ? 0 : 255 - y * 30)};
    };
    return l;
  };
  struct TCase {
    std::string Name;
    int32_t Depth;
    std::vector<TDocLayer> Layers;
  };
  std::vector<TCase> cases;
  // Modes the editor has with the same formula (Linear Light is the editor's Stamp).
  for (const char* key : {"norm", "mul ", "scrn", "dark", "lite", "diff", "lddg", "div ", "idiv", "lLit"})
    cases.push_back({key, 8, {back, top(key)}});
  // A mask smaller than the layer, white outside, a ramp inside; a second layer hidden.
  TDocLayer masked = top("mul ");
  masked.Mask = true, masked.MTop = 2, masked.MLeft = 3, masked.MW = 3, masked.MH = 3, masked.MDefault = 255;
  masked.MaskPixel = [](int32_t x, int32_t y) { return static_cast<uint8_t>(x * 100 + y * 20); };
  TDocLayer hidden = top("norm");
  hidden.Visible = false;
  cases.push_back({"mask", 8, {back, masked, hidden}});
  // A layer reaching past the canvas on the left and top keeps its place.
  TDocLayer outside = top("norm");
  outside.Top = -2, outside.Left = -3;
  cases.push_back({"outside", 8, {back, outside}});
  // 16 bits per channel with its layers in the tagged block.
  cases.push_back({"sixteen", 16, {back, top("scrn"), masked}});
  std::vector<fs::path> files;
  for (size_t i = 0; i < cases.size(); ++i) {
    files.push_back(dir / ("doc" + std::to_string(i) + ".psd"));
    WriteFileBytes(files.back(), BuildPSD(W, H, cases[i].Depth, cases[i].Layers));
  }
  PsdToolsDump(files, true);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    TPxLayersView view;
    TIOParamsVals params(nullptr);
    ASSERT_TRUE(PxLoadPSDLayersIntoView(view, files[i].string(), params));
    EXPECT_EQ(std::to_string(view.Layers.size()), ReadFileText(files[i].string() + ".layers"));
    ASSERT_EQ(view.Width, W);
    EXPECT_LE(WorstChannel(ComposeView(view), DumpRGBA(files[i].string() + ".rgba")), 2);
  }
}

int32_t SumOfDifferences(const std::vector<TDocPixel>& A, const std::vector<TDocPixel>& B) {
  int32_t s = 0;
  for (size_t i = 0; i < std::min(A.size(), B.size()); ++i) s += std::abs(A[i].r - B[i].r) + std::abs(A[i].g - B[i].g) + std::abs(A[i].b - B[i].b);
  return s;
}

// Photoshop's modes that the editor has no formula for (its Overlay, HardLight, SoftLight and Hue
// are modes of their own) import with the editor's mode whose picture comes nearest psd-tools'
// over colours of every kind: no other of the editor's 25 layer modes is clearly nearer.
TEST(PSDLayers, ModesWithoutTheSameFormulaTakeTheNearestPicture) {
  ASSERT_TRUE(HavePsdTools()) << "python3-psd-tools is needed (scripts/install-deps.sh installs it)";
  const fs::path dir = PsdFolder("nearest");
  const int32_t W = 32, H = 32;
  auto noise = [](int32_t x, int32_t y, uint32_t k) {
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^ k * 83492791u;
    h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
    return static_cast<uint8_t>(h);
  };
  TDocLayer back, top;
  back.W = top.W = W, back.H = top.H = H;
  back.Pixel = [&](int32_t x, int32_t y) { return TDocPixel{noise(x, y, 1), noise(x, y, 2), noise(x, y, 3), 255}; };
  top.Pixel = [&](int32_t x, int32_t y) { return TDocPixel{noise(x, y, 4), noise(x, y, 5), noise(x, y, 6), 255}; };
  const std::vector<std::string> keys = {"over", "sLit", "hLit", "hue ", "sat ", "colr", "lum ", "smud",
                                         "vLit", "pLit", "hMix", "lbrn", "fsub", "fdiv", "dkCl", "lgCl"};
  std::vector<fs::path> files;
  for (const std::string& key : keys) {
    top.Key = key;
    files.push_back(dir / ("doc" + std::to_string(files.size()) + ".psd"));
    WriteFileBytes(files.back(), BuildPSD(W, H, 8, {back, top}));
  }
  PsdToolsDump(files, true);
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i]);
    EXPECT_FALSE(PxPSDBlendMode(keys[i]).Exact);
    TPxLayersView view;
    TIOParamsVals params(nullptr);
    ASSERT_TRUE(PxLoadPSDLayersIntoView(view, files[i].string(), params));
    const auto ref = DumpRGBA(files[i].string() + ".rgba");
    const int32_t chosen = SumOfDifferences(ComposeView(view), ref);
    int32_t best = chosen, bestMode = PxPSDBlendMode(keys[i]).Mode;
    for (int32_t mode = 0; mode < 25; ++mode) {
      const int32_t d = SumOfDifferences(ComposeView(view, mode), ref);
      if (d < best) best = d, bestMode = mode;
    }
    // Within a tenth of the best, or half a level a channel on average.
    EXPECT_LE(chosen, best + std::max(best / 10, W * H * 3 / 2)) << "mode " << bestMode << " is nearer";
  }
}

TEST(PSDLayers, EveryBlendKeyHasAnEditorModeAndTheNearestOnesSaySo) {
  EXPECT_EQ(PxPSDBlendMode("mul ").Mode, 3);
  EXPECT_TRUE(PxPSDBlendMode("mul ").Exact);
  EXPECT_EQ(PxPSDBlendMode("lddg").Mode, 19);
  EXPECT_FALSE(PxPSDBlendMode("vLit").Exact);
  EXPECT_EQ(PxPSDBlendMode("vLit").Name, "Vivid Light");
  EXPECT_FALSE(PxPSDBlendMode("smud").Exact);
  EXPECT_FALSE(PxPSDBlendMode("lum ").Exact);
  EXPECT_EQ(PxPSDBlendMode("lLit").Mode, 18);
  EXPECT_TRUE(PxPSDBlendMode("lLit").Exact);
  EXPECT_FALSE(PxPSDBlendMode("zzzz").Exact);
  EXPECT_EQ(PxPSDBlendMode("zzzz").Mode, 0);
}

TEST(PSDLayers, TransparencyIsSavedAndTheWhiteMatteRemovedOnReading) {
  ASSERT_TRUE(HavePsdTools()) << "python3-psd-tools is needed (scripts/install-deps.sh installs it)";
  const fs::path dir = PsdFolder("alpha");
  TPxBitmap pic(11, 6, px24RGB);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 11; ++x) {
      pic.SetPixels(x, y, TRGB{static_cast<uint8_t>(x * 20), static_cast<uint8_t>(200 - y * 30), static_cast<uint8_t>(90)});
      pic.AlphaChannel()->ScanLine(y)[x] = static_cast<uint8_t>(x == 0 ? 0 : 40 + x * 20);
    }
  const fs::path file = dir / "alpha.psd";
  {
    TPxBitmap copy;
    copy.Assign(&pic);
    auto io = TPixoIO::CreateFromBitmap(&copy);
    io->SaveToFile(file.string());
    ASSERT_FALSE(io->Aborting());
  }
  PsdToolsDump({file}, false);
  const auto ref = DumpRGBA(file.string() + ".rgba");
  ASSERT_EQ(ref.size(), 66u);
  // psd-tools takes the matte out of the stored merged image: the colours come back within a
  // rounding step of the alpha, the alpha exactly.
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 11; ++x) {
      const TDocPixel r = ref[static_cast<size_t>(y) * 11 + x];
      const uint8_t a = pic.AlphaChannel()->ScanLine(y)[x];
      ASSERT_EQ(r.a, a) << x << "," << y;
      if (a == 0) continue;
      const TRGB c = pic.GetPixels(x, y);
      const int32_t tol = 1 + 255 / a;
      EXPECT_LE(std::abs(r.r - c.r), tol) << x << "," << y;
      EXPECT_LE(std::abs(r.g - c.g), tol) << x << "," << y;
      EXPECT_LE(std::abs(r.b - c.b), tol) << x << "," << y;
    }
  // Our own reader, through the front end: the same colours and alpha as psd-tools'.
  TPxBitmap back;
  auto in = TPixoIO::CreateFromBitmap(&back);
  in->LoadFromFile(file.string());
  ASSERT_FALSE(in->Aborting());
  ASSERT_TRUE(back.HasAlphaChannel());
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 11; ++x) {
      const TDocPixel r = ref[static_cast<size_t>(y) * 11 + x];
      EXPECT_EQ(back.GetAlpha(x, y), r.a);
      if (r.a == 0) continue;
      const TRGB c = back.GetPixels(x, y);
      EXPECT_LE(std::max({std::abs(c.r - r.r), std::abs(c.g - r.g), std::abs(c.b - r.b)}), 1) << x << "," << y;
    }
}

TEST(PSDLayers, OneBitDocumentsReadAlikeInPsdToolsAndImageMagick) {
  ASSERT_TRUE(HavePsdTools()) << "python3-psd-tools is needed (scripts/install-deps.sh installs it)";
  ASSERT_TRUE(ToolAvailable("convert")) << "ImageMagick is needed (scripts/install-deps.sh installs it)";
  const fs::path dir = PsdFolder("one-bit");
  TPxBitmap pic(13, 5, px1g);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 13; ++x) pic.SetPixels_px1g(x, y, (x + 2 * y) % 3 == 0);
  const fs::path file = dir / "bits.psd";
  {
    TIOParamsVals params(nullptr);
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.Aborting = &abort;
    TMemoryStream m;
    TPxLayerList none;
    PSDWriteStream(m, params, progress, &pic, none);
    ASSERT_FALSE(abort);
    m.SaveToFile(file.string());
  }
  PsdToolsDump({file}, false);
  const auto tools = DumpRGBA(file.string() + ".rgba");
  int rc = 0;
  const std::string out = RunTool("convert '" + file.string() + "[0]' -depth 8 'gray:" + (dir / "im.gray").string() + "'", rc);
  ASSERT_EQ(rc, 0) << out;
  const auto magick = ReadFileBytes(dir / "im.gray");
  ASSERT_EQ(tools.size(), 65u);
  ASSERT_EQ(magick.size(), 65u);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 13; ++x) {
      const uint8_t want = (x + 2 * y) % 3 == 0 ? 255 : 0;
      EXPECT_EQ(tools[static_cast<size_t>(y) * 13 + x].r, want) << x << "," << y;
      EXPECT_EQ(magick[static_cast<size_t>(y) * 13 + x], want) << x << "," << y;
    }
}

