// Every GIF of the public test images loads or is refused without faults, hangs or outsized
// allocations; the first image of each one that Pillow can read matches Pillow's pixels.
#include <gtest/gtest.h>

#include "CodecTestSupport.h"
#include "TestData.h"
#include "imaging/codecs/CodecRoutes.h"
#include "imaging/codecs/GifFilter.h"

namespace fs = std::filesystem;

TEST(GIFCorpus, EveryFileLoadsOrIsRefusedAndMatchesPillow) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  PxInstallDefaultCodecHooks();
  const fs::path root = TestDataPath("pillow");
  const bool pil = std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
  const fs::path dump = TestFolder("gif-corpus");
  if (pil) {
    // Pillow writes the first image of each file as raw RGBA with a line giving its size.
    int rc = 0;
    const std::string out = RunTool(
        "cd " + root.string() +
            " && /usr/bin/python3 -c \"import glob, os\nfrom PIL import Image\n"
            "for f in sorted(glob.glob('*.gif')):\n"
            "  try:\n"
            "    im = Image.open(f); im.load(); rgba = im.convert('RGBA')\n"
            "    open(os.path.join('" + dump.string() + "', f + '.rgba'), 'wb').write(rgba.tobytes())\n"
            "    open(os.path.join('" + dump.string() + "', f + '.size'), 'w').write('%d %d' % rgba.size)\n"
            "  except Exception: pass\"",
        rc);
    ASSERT_EQ(rc, 0) << out;
  }
  int32_t loaded = 0, refused = 0, compared = 0;
  for (const auto& e : fs::directory_iterator(root)) {
    if (e.path().extension() != ".gif") continue;
    const std::string name = e.path().filename().string();
    SCOPED_TRACE(name);
    TPxBitmap b;
    std::unique_ptr<TPxMask> mask;
    TIOParamsVals params(nullptr);
    TTestProgress prog;
    TMemoryStream m;
    LoadBytes(m, ReadFileBytes(e.path()));
    int32_t n = 0;
    GIFReadStream(m, &b, n, params, prog.Rec, false, mask, false);
    if (prog.Failed() || b.IsEmpty()) {
      ++refused;
      continue;
    }
    ++loaded;
    EXPECT_GE(n, 1);
    std::ifstream sz(dump / (name + ".size"));
    int32_t w = 0, h = 0;
    if (!(sz >> w >> h)) continue;
    const auto rgba = ReadFileBytes(dump / (name + ".rgba"));
    const int32_t ox = params.GIF_XPos(), oy = params.GIF_YPos();
    if (ox + b.Width() > w || oy + b.Height() > h) continue;
    std::vector<uint32_t> ref;
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x) {
        const uint8_t* p = &rgba[4 * (static_cast<size_t>(y + oy) * w + (x + ox))];
        ref.push_back(static_cast<uint32_t>(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2]);
      }
    ++compared;
    // Pillow composes the first image on the logical screen: where it left a pixel transparent
    // that our image marks opaque, the colours still have to agree.
    EXPECT_EQ(MaxDifference(Pixels(&b, mask.get()), ref, mask != nullptr), 0);
  }
  EXPECT_GT(loaded, 15);
  EXPECT_GT(refused, 0);
  if (pil) {
    EXPECT_GT(compared, 10);
  }
}
