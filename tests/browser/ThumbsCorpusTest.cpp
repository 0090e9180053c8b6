// Browsing folders of the public test images: every thumb against vips on the same file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "BrowserTestUtil.h"
#include "TestData.h"
#include "browser/ThumbsBrowser.h"
#include "browser/ThumbsBrowserUtils.h"
#include "browser/ThumbsLoader.h"
#include "imaging/codecs/CodecCommon.h"
#include "imaging/io/PixoIO.h"

using namespace brtest;

namespace {

struct TVipsInfo {
  int w = 0, h = 0, bands = 0;
};

// vipsheader's answer for each name, in one run ("name: WxH uchar, N bands, ...").
std::map<std::string, TVipsInfo> VipsHeaders(const std::string& Dir, const std::vector<std::string>& Names) {
  std::string cmd = "cd '" + Dir + "' && vipsheader";
  for (const std::string& n : Names) cmd += " '" + n + "'";
  int rc = 0;
  const std::string out = RunTool(cmd, rc);
  std::map<std::string, TVipsInfo> m;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t e = out.find('\n', pos);
    if (e == std::string::npos) e = out.size();
    const std::string line = out.substr(pos, e - pos);
    pos = e + 1;
    const size_t colon = line.find(": ");
    TVipsInfo v;
    if (colon == std::string::npos) continue;
    if (std::sscanf(line.c_str() + colon + 2, "%dx%d %*s %d bands", &v.w, &v.h, &v.bands) == 3)
      m[line.substr(0, colon)] = v;
  }
  return m;
}

// The front end's own full load of the file: false when it refuses it.
bool PlainLoad(const std::string& File, int& W, int& H) {
  TPxBitmap b;
  auto io = TPixoIO::CreateFromBitmap(&b);
  try {
    io->LoadFromFile(File);
  } catch (...) {
    return false;
  }
  W = b.Width();
  H = b.Height();
  return !io->Aborting() && !b.IsEmpty();
}

void Fit(int& w, int& h, int S) {
  if (w <= S && h <= S) return;
  if (h >= w) {
    w = static_cast<int>(std::nearbyint(double(w) * S / h));
    h = S;
  } else {
    h = static_cast<int>(std::nearbyint(double(h) * S / w));
    w = S;
  }
}

}  // namespace

TEST(ThumbsCorpus, BrowsingTheTestImagesAgainstVips) {
  if (!TestDataAvailable() || !ToolAvailable("vipsthumbnail")) GTEST_SKIP() << "needs the test images and vips";
  for (const char* folder : {"pillow", "libpng/pngsuite"}) {
    TScratch s;
    TThumbsBrowser b;
    bool initialized = false, allLoaded = false;
    b.OnInitialized = [&](TObject*, TTB_Browser_Mode) { initialized = true; };
    b.OnfinishedLoading = [&](TObject*) { allLoaded = true; };
    b.StartBrowsing(TestDataPath(folder).string());
    ASSERT_TRUE(initialized);
    ASSERT_NE(b.Loader(), nullptr);
    bool loaderSaidAll = false;
    b.Loader()->OnAllThumbsLoaded = [&, prev = b.Loader()->OnAllThumbsLoaded](TObject* sender) {
      loaderSaidAll = true;
      if (prev) prev(sender);
    };
    ASSERT_TRUE(WaitUntil([&] { return allLoaded; }, 300000)) << folder;
    EXPECT_TRUE(loaderSaidAll);

    // vips on the same files, through numbered links so that equal stems do not collide.
    std::vector<std::string> names;
    for (size_t i = 0; i < b.VisibleThumbs().size(); ++i) {
      const std::string src = b.VisibleThumbs()[i]->SourceFileName();
      names.push_back(std::to_string(i) + TB_ExtractFileExt(src));
      std::filesystem::create_symlink(src, s.Path(names.back()));
    }
    const auto headers = VipsHeaders(s.Path(), names);
    // The thumbnails get names of their own: "%s.ppm" of a link named "3.ppm" would be the link
    // itself, and vips would write through it into the test image.
    std::string cmd = "cd '" + s.Path() + "' && vipsthumbnail -s '100x100>' -o '" + s.Path() + "%s.thumb.ppm'";
    for (const std::string& n : names) cmd += " '" + n + "'";
    int rc = 0;
    RunTool(cmd, rc);

    int compared = 0, close = 0, sized = 0, readByBoth = 0;
    std::string far;
    for (size_t i = 0; i < names.size(); ++i) {
      TThumbEx* t = b.VisibleThumbs()[i];
      const std::string f = t->SourceFileName();
      auto it = headers.find(names[i]);
      if (it == headers.end()) {
        // vips cannot read it: a thumb of ours is at most the small icon of a failed file or a
        // picture of a format vips does not know.
        continue;
      }
      // A file the front end itself refuses gives the "not a picture" mark, and one it reads only in part
      // the part with the mark; neither is cached.
      int pw = 0, ph = 0;
      if (t->IsEmpty() || !t->CanSaveToDB()) {
        PxCodecNoteClear();
        const bool plainOk = PlainLoad(f, pw, ph) && !PxCodecLastNote().Truncated;
        if (plainOk) far += "\n  empty " + f;
        EXPECT_FALSE(plainOk) << f;
        continue;
      }
      ++readByBoth;
      int w = it->second.w, h = it->second.h;
      Fit(w, h, 100);
      // vipsthumbnail turns a picture by its orientation tag (vipsheader gives the size as stored).
      TPxBitmap vt;
      if (ReadPpm(s.Path(std::to_string(i) + ".thumb.ppm"), vt) && vt.Width() == h && vt.Height() == w) std::swap(w, h);
      const int ow = t->PxBitmap()->Width(), oh = t->PxBitmap()->Height();
      // Where the front end's picture is not vips' size (a frame smaller than a GIF's screen),
      // the thumb follows the front end.
      if ((std::abs(ow - w) > 1 || std::abs(oh - h) > 1) && PlainLoad(f, pw, ph) &&
          (pw != it->second.w || ph != it->second.h)) {
        w = pw, h = ph;
        Fit(w, h, 100);
      }
      if (std::abs(ow - w) <= 1 && std::abs(oh - h) <= 1)
        ++sized;
      else
        far += "\n  size " + f + " " + std::to_string(ow) + "x" + std::to_string(oh) + " vs " + std::to_string(w) +
               "x" + std::to_string(h);
      TPxBitmap want;
      if (t->DrawMode() == dm_withAlpha || it->second.bands != 3 ||
          !ReadPpm(s.Path(std::to_string(i) + ".thumb.ppm"), want) || want.Width() != ow || want.Height() != oh)
        continue;
      ++compared;
      const double d = MeanAbsDiff(*t->PxBitmap(), want);
      if (d >= 0 && d < 12)
        ++close;
      else
        far += "\n  pixels " + f + " mean difference " + std::to_string(d);
    }
    std::printf("%s: %zu thumbs, %d read by both, %d sized as vips, %d of %d close to vipsthumbnail%s\n", folder,
                b.VisibleThumbs().size(), readByBoth, sized, close, compared, far.c_str());
    EXPECT_GT(readByBoth, 20) << folder;
    EXPECT_EQ(sized, readByBoth) << far;
    EXPECT_GE(close * 10, compared * 9) << far;
  }
}
