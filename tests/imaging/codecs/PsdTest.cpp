// PSD: every document of the public test images loads or is refused (PSB and 32-bit documents, with
// the reader's reason); merged pictures equal psd-tools' and Pillow's; layer records (names, positions,
// opacity, visibility, mask rectangles) equal psd-tools'; every document we write opens in
// psd-tools with the same layers and pixels; the damaged files stay harmless.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <unistd.h>

#include "CodecTestSupport.h"
#include "TestData.h"
#include "imaging/codecs/CodecCommon.h"
#include "imaging/codecs/CodecRoutes.h"
#include "imaging/codecs/PxPSD.h"

namespace fs = std::filesystem;

namespace {

bool HavePsdTools() { return std::system("/usr/bin/python3 -c 'import psd_tools' >/dev/null 2>&1") == 0; }

std::vector<fs::path> CorpusFiles() {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(TestDataPath("psd-tools")))
    if (e.path().extension() == ".psd" || e.path().extension() == ".psb") files.push_back(e.path());
  for (const auto& e : fs::directory_iterator(TestDataPath("pillow")))
    if (e.path().extension() == ".psd") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// For each file: "<n>.rgb" (psd-tools' merged picture as RGBA), "<n>.pil.rgb" (Pillow's) and
// "<n>.layers" (one line per layer record: ascii-name-or-?, top, left, bottom, right, opacity,
// visible, mask top, left, bottom, right).
void DumpReferences(const std::vector<fs::path>& Files, const fs::path& Dir) {
  std::ofstream list(Dir / "files.txt");
  for (size_t i = 0; i < Files.size(); ++i) list << i << " " << Files[i].string() << "\n";
  list.close();
  int rc = 0;
  RunTool("/usr/bin/python3 -c \"import sys, os\nfrom psd_tools import PSDImage\nfrom PIL import Image\n"
          "d = sys.argv[1]\n"
          "for line in open(os.path.join(d, 'files.txt')):\n"
          "  n, f = line.rstrip('\\n').split(' ', 1)\n"
          "  try:\n"
          "    p = PSDImage.open(f)\n"
          "    im = p.topil()\n"
          "    if im is not None: open(os.path.join(d, n + '.rgb'), 'wb').write(im.convert('RGBA').tobytes())\n"
          "    li = p._record._get_layer_info()\n"
          "    recs = li.layer_records if li is not None and li.layer_records is not None else []\n"
          "    out = []\n"
          "    for r in recs:\n"
          "      nm = r.name if r.name.isascii() and r.name and ' ' not in r.name else '?'\n"
          "      m = r.mask_data\n"
          "      mr = (m.top, m.left, m.bottom, m.right) if m is not None else (0, 0, 0, 0)\n"
          "      out.append('%s %d %d %d %d %d %d %d %d %d %d' % ((nm, r.top, r.left, r.bottom, r.right, r.opacity, int(r.flags.visible)) + mr))\n"
          "    open(os.path.join(d, n + '.layers'), 'w').write('\\n'.join(out))\n"
          "    fx = sorted(l.name + ':' + ','.join(type(e).__name__ for e in l.effects if e.enabled) for l in p.descendants()\n"
          "                if l.has_effects() and l.effects.enabled and l.visible and any(e.enabled for e in l.effects))\n"
          "    open(os.path.join(d, n + '.effects'), 'w').write(''.join(x + '\\n' for x in fx))\n"
          "  except Exception as e: pass\n"
          "  try:\n"
          "    im = Image.open(f); im.load()\n"
          "    open(os.path.join(d, n + '.pil.rgb'), 'wb').write(im.convert('RGBA').tobytes())\n"
          "  except Exception: pass\" '" +
              Dir.string() + "' 2>&1",
          rc);
}

std::vector<uint32_t> RGBFile(const fs::path& P) {
  std::vector<uint32_t> px;
  if (!fs::exists(P)) return px;
  const auto b = ReadFileBytes(P);
  for (size_t i = 0; i + 2 < b.size(); i += 3) px.push_back(0xFF000000u | b[i] << 16 | b[i + 1] << 8 | b[i + 2]);
  return px;
}

std::vector<uint32_t> RGBAFile(const fs::path& P) {
  std::vector<uint32_t> px;
  if (!fs::exists(P)) return px;
  const auto b = ReadFileBytes(P);
  for (size_t i = 0; i + 3 < b.size(); i += 4) px.push_back(static_cast<uint32_t>(b[i + 3]) << 24 | b[i] << 16 | b[i + 1] << 8 | b[i + 2]);
  return px;
}

std::vector<uint32_t> Opaque(TPxBitmap* B) {
  auto p = Pixels(B);
  for (auto& v : p) v |= 0xFF000000u;
  return p;
}

bool ReadPSD(const std::vector<uint8_t>& Bytes, TPxBitmap& B, TIOParamsVals& P, bool LoadLayers, TPxLayerList* L) {
  TMemoryStream m;
  LoadBytes(m, Bytes);
  TTestProgress prog;
  PSDReadStream(m, &B, P, prog.Rec, LoadLayers, L);
  return !prog.Failed();
}

}  // namespace

TEST(PSDCorpus, DocumentsLoadAndMatchPsdToolsAndPillow) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  const auto files = CorpusFiles();
  const fs::path dir = TestFolder("psd-corpus");
  const bool tools = HavePsdTools();
  if (tools) DumpReferences(files, dir);
  // The documents refused (PSB and 32-bit ones, by the reader, which says why); any other refusal
  // fails.
  const std::set<std::string> expectRefused = {
      "16bit5x5.psb", "1layer.psb", "2layers.psb", "32bit5x5.psb", "32bit5x5.psd", "4x4_32bit_rgb.psd",
      // Damaged: psd-tools and Pillow refuse them too.
      "combined_larger_than_size.psd", "timeout-1ee28a249896e05b83840ae8140622de8e648ba9.psd"};
  // Ends inside its merged picture (Pillow: "image file is truncated"): the rows it holds load,
  // and it says it was cut.
  const std::string cutShort = "group-divider-blend-mode.psd";
  std::set<std::string> refused;
  int32_t loaded = 0, merged = 0, pillow = 0, layered = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const fs::path& f = files[i];
    SCOPED_TRACE(f.string());
    const auto bytes = ReadFileBytes(f);
    TMemoryStream m;
    LoadBytes(m, bytes);
    const bool header = PSDTryStream(m);
    const bool deep = f.filename().string().find("32bit") != std::string::npos;
    const bool large = f.extension() == ".psb";
    EXPECT_TRUE(header);
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    PxCodecNoteClear();
    const bool read = ReadPSD(bytes, b, p, false, nullptr) && !b.IsEmpty();
    if (deep || large) {
      EXPECT_TRUE(PxCodecLastNote().Unsupported);
      EXPECT_EQ(PxCodecLastNote().Kind, "PSD");
      EXPECT_EQ(PxCodecLastNote().Why, large ? "the large-document format" : "pictures of 32 bits a channel cannot be read");
    }
    if (!read) {
      refused.insert(f.filename().string());
      continue;
    }
    EXPECT_EQ(PxCodecLastNote().Truncated, f.filename() == cutShort);
    ++loaded;
    const auto ours = Opaque(&b);
    const std::string n = std::to_string(i);
    // Colours are compared where the reference is opaque (under transparency both tools take the
    // white matte out of the stored colours); Lab goes through PIL's own Lab conversion, which is
    // not ours, so only its closeness is checked.
    const int32_t tolerance = p.BitsPerSample() == 16 ? 1 : 0;
    const bool lab = f.filename().string().find("lab") != std::string::npos;
    const auto ref = RGBAFile(dir / (n + ".rgb"));
    if (!ref.empty() && ref.size() == ours.size()) {
      ++merged;
      EXPECT_LE(MaxDifference(ours, ref, false), lab ? 24 : tolerance);
    }
    const auto pil = RGBAFile(dir / (n + ".pil.rgb"));
    if (!pil.empty() && pil.size() == ours.size() && f.string().find("pillow") != std::string::npos) {
      ++pillow;
      EXPECT_LE(MaxDifference(ours, pil, false), tolerance);
    }
    // The layer records with their pixels.
    std::ifstream lf(dir / (n + ".layers"));
    if (!lf) continue;
    TPxBitmap lb;
    TIOParamsVals lp(nullptr);
    lp.IsNativePixelFormat = true;
    TPxLayerList layers;
    ASSERT_TRUE(ReadPSD(bytes, lb, lp, true, &layers));
    std::vector<const TPxLayer*> plain;
    std::map<const TPxLayer*, const TPxLayer*> maskOf;
    for (size_t k = 0; k < layers.size(); ++k) {
      if (layers[k]->IsMask) continue;
      plain.push_back(layers[k].get());
      if (k + 1 < layers.size() && layers[k + 1]->IsMask) maskOf[layers[k].get()] = layers[k + 1].get();
    }
    std::string line;
    size_t at = 0;
    ++layered;
    while (std::getline(lf, line)) {
      std::istringstream ls(line);
      std::string name;
      int top, left, bottom, right, opacity, visible, mt, ml, mb, mr;
      ls >> name >> top >> left >> bottom >> right >> opacity >> visible >> mt >> ml >> mb >> mr;
      if (bottom <= top || right <= left) continue;  // layers without pixels are dropped
      ASSERT_LT(at, plain.size());
      const TPxLayer* l = plain[at++];
      if (name != "?") {
        EXPECT_EQ(l->Name, name);
      }
      EXPECT_EQ(l->PosX, left);
      EXPECT_EQ(l->PosY, top);
      EXPECT_EQ(l->Bitmap->Width(), right - left);
      EXPECT_EQ(l->Bitmap->Height(), bottom - top);
      EXPECT_EQ(static_cast<int>(std::lround(l->Transparency * 255)), opacity);
      EXPECT_EQ(l->Visible, visible != 0);
      if (maskOf.count(l)) {
        const TPxLayer* mk = maskOf[l];
        EXPECT_EQ(mk->PosX, ml);
        EXPECT_EQ(mk->PosY, mt);
        EXPECT_EQ(mk->Bitmap->Width(), mr - ml);
        EXPECT_EQ(mk->Bitmap->Height(), mb - mt);
      }
    }
    EXPECT_EQ(at, plain.size());
    // Sound files have no damaged layer, and each visible layer names the effects psd-tools finds
    // switched on.
    std::string fx;
    {
      std::vector<std::string> lines;
      // Pillow's deliberately broken files have a damaged layer; sound ones none.
      const bool broken = f.filename().string().find("oob") != std::string::npos;
      bool damaged = false;
      for (const TPxLayer* l : plain) damaged = damaged || l->Damaged;
      EXPECT_EQ(damaged, broken);
      for (const TPxLayer* l : plain) {
        if (l->Effects.empty() || !l->Visible) continue;
        std::string line = l->Name + ":";
        for (size_t k = 0; k < l->Effects.size(); ++k) {
          std::string e = l->Effects[k] == "Bevel and Emboss" ? "BevelEmboss" : l->Effects[k];
          e.erase(std::remove(e.begin(), e.end(), ' '), e.end());
          line += (k ? "," : "") + e;
        }
        lines.push_back(line);
      }
      std::sort(lines.begin(), lines.end());
      for (const auto& l : lines) fx += l + "\n";
    }
    std::ifstream ef(dir / (n + ".effects"));
    const std::string want((std::istreambuf_iterator<char>(ef)), std::istreambuf_iterator<char>());
    EXPECT_EQ(fx, want);
  }
  EXPECT_GE(loaded, 60);
  EXPECT_EQ(refused, expectRefused);
  if (tools) {
    EXPECT_GE(merged, 40);
    EXPECT_GE(layered, 40);
    EXPECT_GE(pillow, 3);
  }
}

TEST(PSDCorpus, DamagedFilesAreHarmless) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  for (const auto& f : CorpusFiles()) {
    const std::string name = f.filename().string();
    const bool broken = name.rfind("psd-oob", 0) == 0 || name.rfind("timeout-", 0) == 0 ||
                        name == "combined_larger_than_size.psd" || name == "negative_layer_count.psd";
    if (!broken && name != "mask.psd" && name != "2layers.psd") continue;
    SCOPED_TRACE(name);
    const auto bytes = ReadFileBytes(f);
    for (size_t cut : {bytes.size(), bytes.size() * 2 / 3, bytes.size() / 3, size_t{40}}) {
      for (bool layersOn : {false, true}) {
        TPxBitmap b;
        TIOParamsVals p(nullptr);
        TPxLayerList l;
        ReadPSD(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)), b, p, layersOn, &l);
      }
    }
  }
}

TEST(PSD, WrittenDocumentsOpenInPsdToolsWithTheSameLayers) {
  const fs::path dir = TestFolder("psd-write");
  const bool tools = HavePsdTools();
  auto colour = [](int32_t x, int32_t y) {
    return TRGB{static_cast<uint8_t>(x * 9), static_cast<uint8_t>(y * 17), static_cast<uint8_t>((x * y) & 255)};
  };
  struct TCase {
    TPxPixelFormat Format;
    const char* Mode;  // psd-tools' PIL mode of the merged picture
  } cases[] = {{px24RGB, "RGB"}, {px8g, "L"}, {px16g, "L"}, {px48RGB, "RGB"}, {px1g, "1"}, {px8p, "P"}, {pxCMYK, "CMYK"}, {pxCIELab, "LAB"}, {px32RGB, "RGBA"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mode + std::string(" ") + std::to_string(c.Format));
    // psd-tools sizes 1-bit rows by whole bytes of the width: 1-bit widths stay multiples of 8.
    const bool bits1 = c.Format == px1g;
    const int32_t W = bits1 ? 16 : 13, w1 = bits1 ? 8 : 5, w2 = bits1 ? 8 : 4;
    auto base = MakePicture(W, 7, px24RGB, colour);
    TPxBitmap pic(W, 7, c.Format);
    pic.CopyAndConvertFormat(base.get());
    TIOParamsVals params(nullptr);
    params.SetDpiX(150);
    params.SetDpiY(150);
    // Two layers: one with alpha and a mask behind it, one hidden and half opaque.
    TPxLayerList layers;
    auto l1 = std::make_unique<TPxLayer>();
    l1->Bitmap = std::make_unique<TPxBitmap>(w1, 4, c.Format);
    l1->Bitmap->CopyAndConvertFormat(MakePicture(w1, 4, px24RGB, colour).get());
    if (!bits1) {
      for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < w1; ++x) l1->Bitmap->SetAlpha(x, y, static_cast<uint8_t>(x * 60));
    }
    l1->PosX = 2, l1->PosY = 1, l1->Name = "first layer";
    auto mk = std::make_unique<TPxLayer>();
    mk->IsMask = true, mk->Visible = false;
    mk->Bitmap = std::make_unique<TPxBitmap>(3, 2, px8g);
    mk->Bitmap->Fill(200);
    mk->PosX = 3, mk->PosY = 2;
    auto l2 = std::make_unique<TPxLayer>();
    l2->Bitmap = std::make_unique<TPxBitmap>(w2, 3, c.Format);
    l2->Bitmap->CopyAndConvertFormat(MakePicture(w2, 3, px24RGB, [](int32_t, int32_t) { return TRGB{1, 2, 3}; }).get());
    l2->PosX = 8, l2->PosY = 3, l2->Transparency = 0.5, l2->Visible = false, l2->Name = std::string(300, 'n');
    layers.push_back(std::move(l1));
    layers.push_back(std::move(mk));
    layers.push_back(std::move(l2));
    TMemoryStream m;
    TTestProgress prog;
    PSDWriteStream(m, params, prog.Rec, &pic, layers);
    ASSERT_FALSE(prog.Failed());
    const auto bytes = StreamBytes(m);
    // Our reader: the merged picture and the layers come back as written.
    TPxBitmap back;
    TIOParamsVals rp(nullptr);
    rp.IsNativePixelFormat = true;
    ASSERT_TRUE(ReadPSD(bytes, back, rp, false, nullptr));
    const TPxPixelFormat expect = c.Format == px32RGB ? px24RGB : c.Format;
    EXPECT_EQ(back.PixelFormat(), expect);  // a 4-channel RGB document reads as RGB with alpha
    EXPECT_EQ(rp.DpiX(), 150);
    EXPECT_EQ(Opaque(&back), Opaque(&pic));
    TPxLayerList rl;
    TPxBitmap ignored;
    ASSERT_TRUE(ReadPSD(bytes, ignored, rp, true, &rl));
    ASSERT_EQ(rl.size(), 3u);
    EXPECT_EQ(rl[0]->Name, "first layer");
    EXPECT_TRUE(rl[1]->IsMask);
    EXPECT_EQ(rl[1]->PosX, 3);
    EXPECT_EQ(rl[2]->Name, std::string(255, 'n'));
    EXPECT_FALSE(rl[2]->Visible);
    EXPECT_EQ(Pixels(rl[0]->Bitmap.get()), Pixels(layers[0]->Bitmap.get()));
    if (!tools) continue;
    const fs::path file = dir / (std::string(c.Mode) + ".psd");
    WriteFileBytes(file, bytes);
    int rc = 0;
    const std::string out = RunTool(
        "/usr/bin/python3 -c \"import sys\nfrom psd_tools import PSDImage\np = PSDImage.open(sys.argv[1])\n"
        "print(p.topil().mode)\nfor l in p: print(l.name[:4], l.left, l.top, l.width, l.height, l.opacity, int(l.visible), "
        "l.mask.left if l.mask else -1, l.mask.top if l.mask else -1)\nsys.stdout.flush()\n"
        "open(sys.argv[2], 'wb').write(p.topil().convert('RGB').tobytes())\" '" +
            file.string() + "' '" + file.string() + ".rgb' 2>&1",
        rc);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_EQ(out, std::string(c.Mode) + "\nfirs 2 1 " + std::to_string(w1) + " 4 255 1 3 2\nnnnn 8 3 " +
                       std::to_string(w2) + " 3 127 0 -1 -1\n");
    if (c.Format == px24RGB || c.Format == px8g || c.Format == px8p || c.Format == px1g) {
      TPxBitmap rgb(W, 7, px24RGB);
      rgb.CopyAndConvertFormat(&pic);
      EXPECT_EQ(MaxDifference(RGBFile(file.string() + ".rgb"), Opaque(&rgb), false), 0);
    }
  }
}

TEST(PSD, IndexedTransparencyOnlyWhenThePictureHasIt) {
  TPxBitmap pic(4, 2, px8p);
  for (int32_t i = 0; i < 256; ++i) pic.SetPalette(i, TRGB{static_cast<uint8_t>(i), 0, 0});
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) pic.SetPixels_px8(x, y, static_cast<uint8_t>(x == 3 ? 255 : x));
  TPxLayerList none;
  for (bool transparent : {false, true}) {
    SCOPED_TRACE(transparent);
    if (transparent)
      for (int32_t y = 0; y < 2; ++y) pic.SetAlpha(3, y, 0);
    TIOParamsVals p(nullptr);
    TMemoryStream m;
    TTestProgress prog;
    PSDWriteStream(m, p, prog.Rec, &pic, none);
    TPxBitmap back;
    TIOParamsVals rp(nullptr);
    rp.IsNativePixelFormat = true;
    ASSERT_TRUE(ReadPSD(StreamBytes(m), back, rp, false, nullptr));
    // Index 255 is a real colour unless the picture made it transparent.
    EXPECT_EQ(back.HasAlphaChannel() && back.GetAlpha(3, 0) == 0, transparent);
    EXPECT_EQ(back.GetAlpha(0, 0), 255);
  }
}

namespace {

void PutBE(std::vector<uint8_t>& F, uint32_t V, int Bytes) {
  for (int i = Bytes - 1; i >= 0; --i) F.push_back(static_cast<uint8_t>(V >> (8 * i)));
}

// An RGB document of one 2 x 2 layer named Name, its three channels in compression Comp (0 raw,
// 1 PackBits, 2 ZIP, 3 ZIP with prediction), each channel's stored bytes passed through Spoil,
// with the tagged blocks Blocks behind its name; the merged picture is plain.
std::vector<uint8_t> LayerDocument(const uint8_t (&Planes)[3][4], int Comp = 3, const std::vector<uint8_t>& Blocks = {},
                                   const std::function<void(std::vector<uint8_t>&)>& Spoil = nullptr,
                                   const std::string& Name = "") {
  std::vector<uint8_t> f = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
  PutBE(f, 3, 2);
  PutBE(f, 2, 4);
  PutBE(f, 2, 4);
  PutBE(f, 8, 2);
  PutBE(f, 3, 2);
  PutBE(f, 0, 4);  // colour mode data
  PutBE(f, 0, 4);  // resources
  std::vector<std::vector<uint8_t>> stored;
  for (const auto& p : Planes) {
    std::vector<uint8_t> z;
    if (Comp == 0) {
      z.assign(p, p + 4);
    } else if (Comp == 1) {
      // Two row counts, each row one literal run of two bytes.
      z = {0, 3, 0, 3, 1, p[0], p[1], 1, p[2], p[3]};
    } else {
      // With prediction each sample is its difference from the one before it in its row.
      const uint8_t d[4] = {p[0], static_cast<uint8_t>(Comp == 3 ? p[1] - p[0] : p[1]), p[2],
                            static_cast<uint8_t>(Comp == 3 ? p[3] - p[2] : p[3])};
      uLongf n = compressBound(4);
      z.resize(n);
      compress(z.data(), &n, d, 4);
      z.resize(n);
    }
    if (Spoil) Spoil(z);
    stored.push_back(z);
  }
  std::vector<uint8_t> name = {static_cast<uint8_t>(Name.size())};
  name.insert(name.end(), Name.begin(), Name.end());
  while (name.size() % 4) name.push_back(0);
  std::vector<uint8_t> info;
  PutBE(info, 1, 2);  // one layer
  for (uint32_t v : {0u, 0u, 2u, 2u}) PutBE(info, v, 4);
  PutBE(info, 3, 2);
  for (int c = 0; c < 3; ++c) {
    PutBE(info, static_cast<uint32_t>(c), 2);
    PutBE(info, static_cast<uint32_t>(2 + stored[c].size()), 4);
  }
  for (char ch : std::string("8BIMnorm")) info.push_back(static_cast<uint8_t>(ch));
  info.insert(info.end(), {255, 0, 0, 0});
  // Extra data: no mask, no blending ranges, the name padded to 4, the tagged blocks.
  PutBE(info, static_cast<uint32_t>(8 + name.size() + Blocks.size()), 4);
  PutBE(info, 0, 4);
  PutBE(info, 0, 4);
  info.insert(info.end(), name.begin(), name.end());
  info.insert(info.end(), Blocks.begin(), Blocks.end());
  for (const auto& z : stored) {
    PutBE(info, static_cast<uint32_t>(Comp), 2);
    info.insert(info.end(), z.begin(), z.end());
  }
  if (info.size() & 1) info.push_back(0);
  PutBE(f, static_cast<uint32_t>(4 + info.size() + 4), 4);
  PutBE(f, static_cast<uint32_t>(info.size()), 4);
  f.insert(f.end(), info.begin(), info.end());
  PutBE(f, 0, 4);  // global mask information
  PutBE(f, 0, 2);  // merged picture, raw
  for (const auto& p : Planes) f.insert(f.end(), p, p + 4);
  return f;
}
std::vector<uint8_t> PredictedZipDocument(const uint8_t (&Planes)[3][4]) { return LayerDocument(Planes); }

// Pieces of an effects descriptor: keys, typed values, nested descriptors.
struct TDesc {
  std::vector<uint8_t> B;
  TDesc& Key(const std::string& K) {
    PutBE(B, K.size() == 4 ? 0 : static_cast<uint32_t>(K.size()), 4);
    B.insert(B.end(), K.begin(), K.end());
    return *this;
  }
  TDesc& Head(const std::string& Class, uint32_t Items) {
    PutBE(B, 1, 4);  // a name of one UTF-16 character
    PutBE(B, 0, 2);
    Key(Class);
    PutBE(B, Items, 4);
    return *this;
  }
  TDesc& Type(const char* T) {
    B.insert(B.end(), T, T + 4);
    return *this;
  }
  TDesc& Bool(const std::string& K, bool V) {
    Key(K).Type("bool");
    B.push_back(V ? 1 : 0);
    return *this;
  }
  TDesc& Unit(const std::string& K, double V) {
    Key(K).Type("UntF").Type("#Prc");
    uint64_t bits;
    std::memcpy(&bits, &V, 8);
    PutBE(B, static_cast<uint32_t>(bits >> 32), 4);
    PutBE(B, static_cast<uint32_t>(bits), 4);
    return *this;
  }
  TDesc& Enum(const std::string& K, const std::string& T, const std::string& V) {
    Key(K).Type("enum").Key(T).Key(V);
    return *this;
  }
  // An effect: its switch, a blend mode, an opacity and a colour descriptor.
  TDesc& Effect(const std::string& K, bool On) {
    Key(K).Type("Objc").Head(K, 4).Bool("enab", On).Enum("Md  ", "BlnM", "Nrml").Unit("Opct", 75);
    Key("Clr ").Type("Objc").Head("RGBC", 1).Key("Rd  ").Type("doub");
    PutBE(B, 0x406FE000, 4);  // 255.0
    PutBE(B, 0, 4);
    return *this;
  }
};

// A tagged block around Data, padded to an even length.
std::vector<uint8_t> Block(const char* Key, std::vector<uint8_t> Data) {
  if (Data.size() & 1) Data.push_back(0);
  std::vector<uint8_t> b = {'8', 'B', 'I', 'M'};
  b.insert(b.end(), Key, Key + 4);
  PutBE(b, static_cast<uint32_t>(Data.size()), 4);
  b.insert(b.end(), Data.begin(), Data.end());
  return b;
}

// "lfx2": versions 0 and 16, then the descriptor of the effects.
std::vector<uint8_t> ObjectEffects(bool Master, const std::vector<std::pair<std::string, bool>>& Effects) {
  TDesc d;
  PutBE(d.B, 0, 4);
  PutBE(d.B, 16, 4);
  d.Head("null", static_cast<uint32_t>(Effects.size() + 2)).Unit("Scl ", 100).Bool("masterFXSwitch", Master);
  for (const auto& [k, on] : Effects) d.Effect(k, on);
  return Block("lfx2", d.B);
}

}  // namespace

// Layer channels in ZIP compression read as psd-tools reads them (Pillow's rgba.psd), and ZIP with
// prediction gives back the samples the differences were taken from.
TEST(PSD, ZipCompressedLayersRead) {
  const uint8_t planes[3][4] = {{10, 30, 50, 20}, {200, 100, 0, 255}, {7, 7, 9, 250}};
  TPxBitmap b;
  TIOParamsVals p(nullptr);
  TPxLayerList layers;
  ASSERT_TRUE(ReadPSD(PredictedZipDocument(planes), b, p, true, &layers));
  ASSERT_EQ(layers.size(), 1u);
  TPxBitmap& l = *layers[0]->Bitmap;
  ASSERT_EQ(l.Width(), 2);
  for (int32_t i = 0; i < 4; ++i) {
    const TRGB c = l.GetPixels(i % 2, i / 2);
    EXPECT_EQ((std::vector<int>{c.r, c.g, c.b}), (std::vector<int>{planes[0][i], planes[1][i], planes[2][i]})) << i;
  }

  if (!TestDataAvailable() || !HavePsdTools()) GTEST_SKIP() << "psd-tools is not installed (./test.sh installs it)";
  const fs::path rgba = TestDataPath("pillow/rgba.psd");
  int rc = 0;
  const std::string hex = RunTool(
      "/usr/bin/python3 -c \"import sys\nfrom psd_tools import PSDImage\nl = PSDImage.open(sys.argv[1])[0]\n"
      "print(l.topil().convert('RGBA').tobytes().hex())\" '" + rgba.string() + "'",
      rc);
  ASSERT_EQ(rc, 0) << hex;
  layers.clear();
  TPxBitmap b2;
  TIOParamsVals p2(nullptr);
  ASSERT_TRUE(ReadPSD(ReadFileBytes(rgba), b2, p2, true, &layers));
  ASSERT_FALSE(layers.empty());
  TPxBitmap& top = *layers[0]->Bitmap;
  std::string ours;
  char buf[9];
  for (int32_t y = 0; y < top.Height(); ++y)
    for (int32_t x = 0; x < top.Width(); ++x) {
      const TRGB c = top.GetPixels(x, y);
      std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x", c.r, c.g, c.b, top.GetAlpha(x, y));
      ours += buf;
    }
  EXPECT_EQ(ours + "\n", hex);
}

// Layer effects are drawn into the document's merged picture, never into the layer's pixels: each
// switched-on effect is named on its layer, as psd-tools names it, so the one who opens the layers
// learns what they lack.
TEST(PSD, LayerEffectsAreNamedOnTheirLayers) {
  const uint8_t planes[3][4] = {{10, 30, 50, 20}, {200, 100, 0, 255}, {7, 7, 9, 250}};
  // The older block: a version, a count, the common state, then a drop shadow (switch at 38, on)
  // and an outer glow (switch at 30, off).
  std::vector<uint8_t> old = {0, 0, 0, 3};
  auto oldRecord = [&](const char* Key, size_t Len, size_t Switch, bool On) {
    for (char c : std::string("8BIM")) old.push_back(static_cast<uint8_t>(c));
    old.insert(old.end(), Key, Key + 4);
    PutBE(old, static_cast<uint32_t>(Len), 4);
    std::vector<uint8_t> d(Len, 0);
    if (Switch < Len) d[Switch] = On ? 1 : 0;
    old.insert(old.end(), d.begin(), d.end());
  };
  oldRecord("cmnS", 7, 4, true);
  oldRecord("dsdw", 51, 38, true);
  oldRecord("oglw", 42, 30, false);
  struct Case {
    const char* What;
    std::vector<uint8_t> Blocks;
    std::vector<std::string> Named;
  };
  const std::vector<Case> cases = {
      {"none", {}, {}},
      {"two on, one off", ObjectEffects(true, {{"DrSh", false}, {"FrFX", true}, {"GrFl", true}}), {"Stroke", "Gradient Overlay"}},
      {"all off by the master switch", ObjectEffects(false, {{"FrFX", true}, {"SoFi", true}}), {}},
      {"older block alone", Block("lrFX", old), {"Drop Shadow"}},
      {"older block behind the object one", [&] {
         auto b = ObjectEffects(true, {{"IrGl", true}});
         auto o = Block("lrFX", old);
         b.insert(b.end(), o.begin(), o.end());
         return b;
       }(), {"Inner Glow"}},
  };
  const fs::path dir = fs::temp_directory_path() / ("psd-effects-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const auto bytes = LayerDocument(planes, 0, c.Blocks, nullptr, "fx");
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    TPxLayerList layers;
    ASSERT_TRUE(ReadPSD(bytes, b, p, true, &layers));
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0]->Effects, c.Named);
    EXPECT_FALSE(layers[0]->Damaged);
    // psd-tools reads the object-based blocks to the same effects (its reader of the older block
    // wants every record's fields, which these leave empty).
    const std::string blocks(c.Blocks.begin(), c.Blocks.end());
    if (HavePsdTools() && blocks.find("lfx2") != std::string::npos && blocks.find("lrFX") == std::string::npos) {
      const fs::path f = dir / "fx.psd";
      std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      int rc = 0;
      const std::string names = RunTool(
          "/usr/bin/python3 -c \"import sys\nfrom psd_tools import PSDImage\nl = PSDImage.open(sys.argv[1])[0]\n"
          "print(','.join(type(e).__name__ for e in l.effects if e.enabled and l.effects.enabled))\" '" + f.string() + "'",
          rc);
      ASSERT_EQ(rc, 0) << names;
      std::string ours;
      for (const std::string& n : c.Named) {
        std::string k;
        for (char ch : n == "Bevel and Emboss" ? std::string("BevelEmboss") : n)
          if (ch != ' ') k += ch;
        ours += (ours.empty() ? "" : ",") + k;
      }
      EXPECT_EQ(ours + "\n", names);
    }
  }
  fs::remove_all(dir);
  // psd-tools' document with a pattern overlay on its type layer.
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  TPxBitmap b;
  TIOParamsVals p(nullptr);
  TPxLayerList layers;
  ASSERT_TRUE(ReadPSD(ReadFileBytes(TestDataPath("psd-tools/transparency/fill-opacity.psd")), b, p, true, &layers));
  ASSERT_EQ(layers.size(), 2u);  // the layer and its mask
  EXPECT_TRUE(layers[1]->IsMask);
  EXPECT_EQ(layers[0]->Name, "A");
  EXPECT_EQ(layers[0]->Effects, std::vector<std::string>{"Pattern Overlay"});
}

// A layer channel that fails to decode marks its layer damaged (the pixels that did decode are
// kept); an intact one in every compression does not, nor does a file cut short (that is reported
// as incomplete).
TEST(PSD, ALayerChannelThatFailsToDecodeMarksItsLayerDamaged) {
  const uint8_t planes[3][4] = {{10, 30, 50, 20}, {200, 100, 0, 255}, {7, 7, 9, 250}};
  struct Case {
    const char* What;
    int Comp;
    std::function<void(std::vector<uint8_t>&)> Spoil;
    bool Damaged;
  };
  const std::vector<Case> cases = {
      {"raw", 0, nullptr, false},
      {"PackBits", 1, nullptr, false},
      {"ZIP", 2, nullptr, false},
      {"ZIP with prediction", 3, nullptr, false},
      {"ZIP failing its check", 2, [](std::vector<uint8_t>& z) { z.back() ^= 0x5A; }, true},
      {"ZIP with prediction failing its check", 3, [](std::vector<uint8_t>& z) { z.back() ^= 1; }, true},
      {"ZIP stream ending early", 2, [](std::vector<uint8_t>& z) { z.resize(z.size() - 6); }, true},
      {"not a ZIP stream", 2, [](std::vector<uint8_t>& z) { std::fill(z.begin(), z.end(), 0xFF); }, true},
      // The second row's run is one byte for two: the row cannot fill.
      {"PackBits row too short", 1, [](std::vector<uint8_t>& z) { z[7] = 0; z.pop_back(); z[3] = 2; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    TPxLayerList layers;
    ASSERT_TRUE(ReadPSD(LayerDocument(planes, c.Comp, {}, c.Spoil), b, p, true, &layers));
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0]->Damaged, c.Damaged);
    if (!c.Damaged) {
      const TRGB px = layers[0]->Bitmap->GetPixels(1, 1);
      EXPECT_EQ((std::vector<int>{px.r, px.g, px.b}), (std::vector<int>{planes[0][3], planes[1][3], planes[2][3]}));
    }
  }
  // Cut inside the last channel: incomplete, not damaged.
  auto cut = LayerDocument(planes, 2);
  cut.resize(cut.size() - 12 - 8);
  TPxBitmap b;
  TIOParamsVals p(nullptr);
  TPxLayerList layers;
  ReadPSD(cut, b, p, true, &layers);
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_FALSE(layers[0]->Damaged);
}

namespace {

// A tagged block of a layer's extra data: "8BIM", the key, the length, the data (padded to 4).
std::vector<uint8_t> TaggedBlock(const char* Key, std::vector<uint8_t> Data) {
  while (Data.size() % 4) Data.push_back(0);
  std::vector<uint8_t> b = {'8', 'B', 'I', 'M'};
  b.insert(b.end(), Key, Key + 4);
  PutBE(b, static_cast<uint32_t>(Data.size()), 4);
  b.insert(b.end(), Data.begin(), Data.end());
  return b;
}

}  // namespace

// A layer whose part of the picture its pixels do not hold is named with what it is; a layer of
// pixels, also a fill or smart object with its pixels, is not.
TEST(PSD, LayersWhosePixelsDoNotHoldTheirPartAreNamed) {
  const uint8_t planes[3][4] = {{10, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 120}};
  struct TCase {
    const char* Key;
    std::vector<std::string> Named;
  };
  const TCase cases[] = {
      {"", {}},
      {"levl", {"adj: Levels adjustment"}},
      {"nvrt", {"adj: Invert adjustment"}},
      {"SoCo", {}},  // a fill that holds its pixels
      {"SoLd", {}},
      {"vmsk", {"adj: a vector mask"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Key);
    const auto blocks = *c.Key ? TaggedBlock(c.Key, {0, 0, 0, 1}) : std::vector<uint8_t>{};
    TMemoryStream m;
    LoadBytes(m, LayerDocument(planes, 0, blocks, nullptr, "adj"));
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    TPxLayerList layers;
    TPxPSDDocument doc;
    TTestProgress prog;
    PSDReadStream(m, &b, p, prog.Rec, true, &layers, &doc);
    ASSERT_FALSE(prog.Failed());
    EXPECT_EQ(doc.NotReproduced, c.Named);
  }
}

// The header's channel count: 1 to 56 and the merged picture's transparency open; outside that the
// file is refused, and the reason says what lies outside the format, not that it is damaged.
TEST(PSD, ChannelCountsTheFormatAllowsOpen) {
  const fs::path dir = TestFolder("psd-channels");
  for (int32_t n : {1, 3, 4, 24, 25, 56, 57, 58, 200}) {
    SCOPED_TRACE(n);
    // A 3 x 2 merged picture, raw: grey for one channel, RGB with extra channels for more.
    std::vector<uint8_t> f = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    PutBE(f, static_cast<uint32_t>(n), 2);
    PutBE(f, 2, 4);
    PutBE(f, 3, 4);
    PutBE(f, 8, 2);
    PutBE(f, n == 1 ? 1 : 3, 2);
    PutBE(f, 0, 4);
    PutBE(f, 0, 4);
    PutBE(f, 0, 4);
    PutBE(f, 0, 2);
    for (int32_t c = 0; c < n; ++c)
      for (int32_t i = 0; i < 6; ++i) f.push_back(static_cast<uint8_t>(c < 3 ? 40 * c + 10 * i : 255));
    TMemoryStream m;
    LoadBytes(m, f);
    EXPECT_TRUE(PSDTryStream(m));
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    PxCodecNoteClear();
    const bool read = ReadPSD(f, b, p, false, nullptr);
    if (n > 57) {
      EXPECT_FALSE(read);
      EXPECT_EQ(PxCodecNoteText(), "this kind of PSD file is not supported: it declares " + std::to_string(n) +
                                       " channels, and a PSD file holds 1 to 56 and a transparency channel");
      continue;
    }
    ASSERT_TRUE(read);
    // Pillow reads the same picture.
    const fs::path file = dir / (std::to_string(n) + ".psd");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    int rc = 0;
    const std::string hex = RunTool("/usr/bin/python3 -c \"import sys\nfrom PIL import Image\n"
                                    "print(Image.open(sys.argv[1]).convert('RGB').tobytes().hex())\" '" + file.string() + "'",
                                    rc);
    ASSERT_EQ(rc, 0) << hex;
    std::string ours;
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x) {
        const uint8_t* px = b.ScanLine(y) + 3 * x;
        char s[7];
        std::snprintf(s, sizeof s, "%02x%02x%02x", px[2], px[1], px[0]);
        ours += s;
      }
    EXPECT_EQ(ours, hex.substr(0, ours.size()));
  }
}

// The layers composed as the document shows them give the file's own merged picture (as psd-tools
// reads it) in each blend mode, with masks, vector masks, clipping, opacity and fill opacity, hidden
// layers and groups: within a mean of 2 levels, matted against white, and 0.1 % of pixels more than
// 16 off.
TEST(PSD, LayersComposeAsTheFilesMergedPicture) {
  if (!TestDataAvailable() || !HavePsdTools()) GTEST_SKIP() << "needs the test images and psd-tools";
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(TestDataPath("psd-tools/blend-modes")))
    // Dissolve scatters its pixels by chance; the divider file is cut short inside its merged picture.
    if (e.path().stem() != "dissolve" && e.path().stem() != "group-divider-blend-mode") files.push_back(e.path());
  for (const char* f : {"clipping-mask.psd", "mask.psd", "mask-disabled.psd", "hidden-layer.psd", "hidden-groups.psd",
                        "opacity-fill.psd", "semi-transparent-layers.psd", "group.psd", "empty-layer.psd"})
    files.push_back(TestDataPath(std::string("psd-tools/") + f));
  std::sort(files.begin(), files.end());
  const fs::path dir = TestFolder("psd-compose");
  std::string list;
  for (size_t i = 0; i < files.size(); ++i) list += "'" + files[i].string() + "',";
  int rc = 0;
  RunTool("/usr/bin/python3 -c \"from psd_tools import PSDImage\nfor n, f in enumerate([" + list +
              "]): open('" + dir.string() + "/%d.rgba' % n, 'wb').write(PSDImage.open(f).topil().convert('RGBA').tobytes())\"",
          rc);
  ASSERT_EQ(rc, 0);
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].string());
    TPxBitmap merged;
    TIOParamsVals p(nullptr);
    TPxLayerList layers;
    ASSERT_TRUE(ReadPSD(ReadFileBytes(files[i]), merged, p, true, &layers));
    PxApplyPSDLayerMasks(layers);
    TPxLayerList shown;
    for (auto& l : layers)
      if (!l->IsMask) shown.push_back(std::move(l));
    PxApplyPSDClipping(shown);
    TPxBitmap composed;
    ASSERT_TRUE(PSDComposeLayers(shown, p.Width(), p.Height(), &composed));
    const auto mine = Pixels(&composed);
    const auto ref = RGBAFile(dir / (std::to_string(i) + ".rgba"));
    ASSERT_EQ(mine.size(), ref.size());
    double sum = 0;
    size_t off = 0;
    for (size_t k = 0; k < mine.size(); ++k) {
      const int32_t am = static_cast<int32_t>(mine[k] >> 24), ar = static_cast<int32_t>(ref[k] >> 24);
      bool far = std::abs(am - ar) > 16;
      for (int sh = 0; sh < 24; sh += 8) {
        const int32_t m = ((static_cast<int32_t>(mine[k] >> sh) & 0xFF) * am + 255 * (255 - am) + 127) / 255;
        const int32_t r = ((static_cast<int32_t>(ref[k] >> sh) & 0xFF) * ar + 255 * (255 - ar) + 127) / 255;
        sum += std::abs(m - r);
        far = far || std::abs(m - r) > 16;
      }
      off += far ? 1 : 0;
    }
    EXPECT_LE(sum / (3.0 * static_cast<double>(mine.size())), 2.0);
    EXPECT_LE(static_cast<double>(off), 0.001 * static_cast<double>(mine.size()));
  }
}

// A vector mask that is one closed outline cuts its layer's pixels as a mask does and is not named;
// inverted it keeps the other side, disabled it keeps all. One the layer cannot take (two outlines
// combined, one starting from everything) leaves the pixels as they are and is named.
TEST(PSD, ASimpleVectorMaskCutsItsLayer) {
  const uint8_t planes[3][4] = {{10, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 120}};
  // Records of 26 bytes: a closed subpath's length record, its knots (before, anchor and after
  // points, each vertical then horizontal, a fraction of the document in 8.24 fixed point).
  auto subpath = [](std::vector<uint8_t>& D, const std::vector<std::pair<double, double>>& Corners, uint16_t Op) {
    PutBE(D, 0, 2);
    PutBE(D, static_cast<uint32_t>(Corners.size()), 2);
    PutBE(D, Op, 2);
    D.insert(D.end(), 20, 0);
    for (const auto& [v, h] : Corners) {
      PutBE(D, 1, 2);
      for (int k = 0; k < 3; ++k) {
        PutBE(D, static_cast<uint32_t>(static_cast<int32_t>(v * 16777216)), 4);
        PutBE(D, static_cast<uint32_t>(static_cast<int32_t>(h * 16777216)), 4);
      }
    }
  };
  const std::vector<std::pair<double, double>> left = {{0, 0}, {0, 0.5}, {1, 0.5}, {1, 0}};
  const std::vector<std::pair<double, double>> top = {{0, 0}, {0, 1}, {0.5, 1}, {0.5, 0}};
  struct TCase {
    const char* Name;
    uint32_t Flags;
    bool FullStart, Second;
    std::vector<uint8_t> Alpha;  // row by row; empty: no alpha, the pixels as they are
    std::vector<std::string> Named;
  };
  const TCase cases[] = {
      {"left", 0, false, false, {255, 0, 255, 0}, {}},
      {"inverted", 1, false, false, {0, 255, 0, 255}, {}},
      {"disabled", 4, false, false, {}, {}},
      {"two outlines", 0, false, true, {}, {"v: a vector mask"}},
      {"from everything", 0, true, false, {}, {"v: a vector mask"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> d;
    PutBE(d, 3, 4);
    PutBE(d, c.Flags, 4);
    if (c.FullStart) {
      PutBE(d, 8, 2);
      PutBE(d, 1, 2);
      d.insert(d.end(), 22, 0);
    }
    subpath(d, left, 1);
    if (c.Second) subpath(d, top, 1);
    TMemoryStream m;
    LoadBytes(m, LayerDocument(planes, 0, TaggedBlock("vmsk", d), nullptr, "v"));
    TPxBitmap b;
    TIOParamsVals p(nullptr);
    TPxLayerList layers;
    TPxPSDDocument doc;
    TTestProgress prog;
    PSDReadStream(m, &b, p, prog.Rec, true, &layers, &doc);
    ASSERT_FALSE(prog.Failed());
    EXPECT_EQ(doc.NotReproduced, c.Named);
    ASSERT_EQ(layers.size(), 1u);
    TPxBitmap* l = layers[0]->Bitmap.get();
    std::vector<uint8_t> alpha;
    if (l->HasAlphaChannel())
      for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x) alpha.push_back(l->AlphaChannel()->ScanLine(y)[x]);
    EXPECT_EQ(alpha, c.Alpha);
    EXPECT_EQ(Pixels(l)[3] & 0xFFFFFF, 40u << 16 | 80u << 8 | 120u);  // the colours stay
  }
}
