// Videos through FFmpeg: AVI files we write are checked with ffprobe and ffmpeg, frames of an MP4
// made by ffmpeg are compared with ffmpeg's own frames, damaged files are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "JpegPngTestUtil.h"
#include "TestData.h"
#include "imaging/io/PixoIO.h"
#include "platform/Graphics.h"

using namespace jptest;

namespace {

constexpr int32_t kW = 64, kH = 48, kFrames = 5;

TScratch& Scratch() {
  static TScratch s("video");
  return s;
}

// Frame k: a gradient with a moving bar, different in every frame.
void FillFrame(TPxBitmap& B, int32_t k) {
  B.Allocate(kW, kH, px24RGB);
  for (int32_t y = 0; y < kH; ++y) {
    uint8_t* p = B.ScanLine(y);
    for (int32_t x = 0; x < kW; ++x) {
      const bool bar = x / 8 == k;
      p[x * 3] = static_cast<uint8_t>(x * 4 + k * 9);
      p[x * 3 + 1] = static_cast<uint8_t>(y * 5 + (bar ? 120 : 0));
      p[x * 3 + 2] = static_cast<uint8_t>((x * y + k * 31) & 0xFF);
    }
  }
}

bool SameRows(TPxBitmap& A, TPxBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height() || A.PixelFormat() != px24RGB || B.PixelFormat() != px24RGB)
    return false;
  for (int32_t y = 0; y < A.Height(); ++y)
    if (std::memcmp(A.ScanLine(y), B.ScanLine(y), size_t(A.Width()) * 3) != 0) return false;
  return true;
}

void WriteAVI(const std::string& Name, const std::string& Codec) {
  TPixoIO io;
  ASSERT_EQ(io.CreateAVIFile(Name, 10, Codec), pxaviOK);
  for (int32_t k = 0; k < kFrames; ++k) {
    FillFrame(*io.PxBitmap(), k);
    io.SaveToAVI();
    ASSERT_FALSE(io.Aborting()) << k;
  }
  io.CloseAVIFile();
  ASSERT_FALSE(io.Aborting());
}

std::string Trimmed(std::string S) {
  while (!S.empty() && (S.back() == '\n' || S.back() == '\r' || S.back() == ' ')) S.pop_back();
  return S;
}

// Frame k of a file as ffmpeg decodes it, in display order (all frames extracted at once).
bool FFmpegFrame(const std::string& File, int32_t K, TPnm& Out) {
  const std::string stem = Scratch()("ff_" + std::filesystem::path(File).filename().string());
  if (!std::filesystem::exists(stem + "_1.ppm")) {
    int rc = 0;
    RunTool("ffmpeg -v error -y -i " + File + " -vsync 0 -pix_fmt rgb24 " + stem + "_%d.ppm", rc);
    if (rc != 0) return false;
  }
  return ReadPnm(stem + "_" + std::to_string(K + 1) + ".ppm", Out);
}

const std::string& TestMP4() {
  static const std::string name = [] {
    const std::string n = Scratch()("testsrc.mp4");
    int rc = 0;
    // libx264 reorders frames (B-frames), which seeking by display time must undo.
    RunTool("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -frames:v 5 -c:v libx264 -pix_fmt yuv420p " + n,
            rc);
    return rc == 0 ? n : std::string();
  }();
  return name;
}

size_t LeftoverFiles(const std::string& Folder) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(Folder)) n += e.path().filename().string().rfind(".", 0) == 0;
  return n;
}

}  // namespace

TEST(Video, AVIWeWriteShowsItsFramesInFfprobeAndReadsBackEqual) {
  if (!ToolAvailable("ffprobe") || !ToolAvailable("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  // Lossless codecs by their FOURCC: FFV1, and uncompressed frames.
  for (const std::string codec : {"FFV1", "DIB "}) {
    SCOPED_TRACE(codec);
    const std::string avi = Scratch()("ours_" + std::to_string(codec[0]) + ".avi");
    WriteAVI(avi, codec);
    int rc = 0;
    const std::string count = RunTool("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                      "stream=nb_read_frames,width,height -of csv=p=0 " + avi, rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(Trimmed(count), "64,48,5");

    TPixoIO io;
    ASSERT_EQ(io.OpenAVIFile(avi), kFrames);
    EXPECT_TRUE(io.IsOpenAVI());
    EXPECT_NEAR(io.Params()->AVI_FrameDelayTime(), 100.0, 1e-6);
    // Out of order, so reading seeks both ways.
    for (int32_t k : {3, 0, 4, 1, 2}) {
      TPxBitmap want;
      FillFrame(want, k);
      io.LoadFromAVI(k);
      ASSERT_FALSE(io.Aborting()) << k;
      EXPECT_TRUE(SameRows(*io.PxBitmap(), want)) << k;
      EXPECT_EQ(io.Params()->Width(), kW);
      // ffmpeg reads the same pixels.
      TPnm ff;
      ASSERT_TRUE(FFmpegFrame(avi, k, ff));
      EXPECT_EQ(MaxDiff(want, ff), 0) << k;
    }
    io.LoadFromAVI(kFrames);
    EXPECT_TRUE(io.Aborting());
    io.CloseAVIFile();
    EXPECT_FALSE(io.IsOpenAVI());

    // LoadFromFile takes frame ImageIndex of an .avi.
    TPixoIO byName;
    byName.Params()->SetImageIndex(2);
    byName.LoadFromFile(avi);
    ASSERT_FALSE(byName.Aborting());
    TPxBitmap want;
    FillFrame(want, 2);
    EXPECT_TRUE(SameRows(*byName.PxBitmap(), want));
    EXPECT_EQ(byName.Params()->FileType(), iofmtAVI);
    EXPECT_EQ(byName.GetFileFramesCount(avi), kFrames);
  }
}

TEST(Video, CreateAVIFileChoosesItsCompressorAndReplacesTheOldFileOnlyAtClose) {
  const std::string folder = Scratch()("replace");
  std::filesystem::create_directories(folder);
  const std::string avi = folder + "/movie.avi";
  std::ofstream(avi) << "the old file";
  auto oldText = [&] {
    std::ifstream f(avi);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };

  struct Case {
    std::string codec;
    double rate;
    TPxCreateAVIFileResult result;
  };
  for (const Case& c : {Case{"ZZZZ", 10, pxaviNOCOMPRESSOR}, Case{"FFV1", 0, pxaviUNSUPPORTED},
                        Case{"FFV1x", 10, pxaviNOCOMPRESSOR}}) {
    TPixoIO io;
    EXPECT_EQ(io.CreateAVIFile(avi, c.rate, c.codec), c.result) << c.codec;
    EXPECT_TRUE(io.Aborting());
  }

  // No codec: the chooser is asked; without one, or cancelled, there is no compressor.
  {
    TPixoIO io;
    PxAVICompressorChooserHook = nullptr;
    EXPECT_EQ(io.CreateAVIFile(avi, 10, ""), pxaviNOCOMPRESSOR);
    EXPECT_TRUE(io.Aborting());
    int asked = 0;
    PxAVICompressorChooserHook = [&](std::string&) { return ++asked, false; };
    EXPECT_EQ(io.CreateAVIFile(avi, 10, ""), pxaviNOCOMPRESSOR);
    PxAVICompressorChooserHook = [&](std::string& C) { return ++asked, C = "FFV1", true; };
    EXPECT_EQ(io.CreateAVIFile(avi, 10, ""), pxaviOK);
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(asked, 2);
    PxAVICompressorChooserHook = nullptr;
    FillFrame(*io.PxBitmap(), 0);
    io.SaveToAVI();
    // While frames are written the old file is untouched.
    EXPECT_EQ(oldText(), "the old file");
    // A recording given up (no close) leaves the old file and no partial file behind.
  }
  EXPECT_EQ(oldText(), "the old file");
  EXPECT_EQ(LeftoverFiles(folder), 0u);
  {
    TPixoIO io;
    ASSERT_EQ(io.CreateAVIFile(avi, 10, "FFV1"), pxaviOK);
    io.CloseAVIFile();  // nothing written: a failure, the old file stays
    EXPECT_TRUE(io.Aborting());
  }
  EXPECT_EQ(oldText(), "the old file");
  WriteAVI(avi, "FFV1");
  TPixoIO check;
  EXPECT_EQ(check.OpenAVIFile(avi), kFrames);
  EXPECT_EQ(LeftoverFiles(folder), 0u);

  TPixoIO io;
  EXPECT_THROW(io.CreateAVIFile(folder + "/no/such/folder.avi", 10, "FFV1"), EInvalidGraphic);
}

TEST(Video, FramesOfAnMP4MatchFfmpegsOwn) {
  if (!ToolAvailable("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string mp4 = TestMP4();
  ASSERT_FALSE(mp4.empty());
  TPixoIO io;
  ASSERT_EQ(io.OpenMediaFile(mp4), kFrames);
  EXPECT_FALSE(io.Aborting());
  EXPECT_TRUE(io.IsOpenMediaFile());
  EXPECT_EQ(io.Params()->Width(), 64);
  EXPECT_EQ(io.Params()->Height(), 48);
  for (int32_t k : {4, 0, 2, 1, 3, 3}) {
    io.LoadFromMediaFile(k);
    ASSERT_FALSE(io.Aborting()) << k;
    EXPECT_EQ(io.Params()->ImageIndex(), k);
    EXPECT_NEAR(io.Params()->MEDIAFILE_FrameDelayTime(), 100.0, 1e-6);
    TPnm ff;
    ASSERT_TRUE(FFmpegFrame(mp4, k, ff));
    // The same decoder; only the colour conversion may differ by a step or two.
    EXPECT_LE(MaxDiff(*io.PxBitmap(), ff), 4) << k;
    // And not a neighbouring frame: testsrc moves between frames.
    if (k > 0) {
      TPnm other;
      ASSERT_TRUE(FFmpegFrame(mp4, k - 1, other));
      EXPECT_GT(MaxDiff(*io.PxBitmap(), other), 20) << k;
    }
  }
  io.LoadFromMediaFile(kFrames);
  EXPECT_TRUE(io.Aborting());
  io.CloseMediaFile();
  EXPECT_FALSE(io.IsOpenMediaFile());
  EXPECT_EQ(io.GetFileFramesCount(mp4), kFrames);
}

TEST(Video, MediaExtensionsLoadThroughLoadFromFile) {
  if (!ToolAvailable("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string mpg = Scratch()("clip.mpg");
  int rc = 0;
  RunTool("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 5 -c:v mpeg1video -q:v 2 " + mpg, rc);
  ASSERT_EQ(rc, 0);
  TPixoIO io;
  io.Params()->SetImageIndex(3);
  io.LoadFromFile(mpg);
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(io.Params()->FileType(), iofmtMPEG);
  TPnm ff;
  ASSERT_TRUE(FFmpegFrame(mpg, 3, ff));
  EXPECT_LE(MaxDiff(*io.PxBitmap(), ff), 4);
}

TEST(Video, DamagedAndForeignFilesAreRefused) {
  if (!ToolAvailable("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string mp4 = TestMP4();
  ASSERT_FALSE(mp4.empty());
  std::ifstream in(mp4, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::mt19937 rnd(7);
  std::vector<char> noise(4096);
  for (char& c : noise) c = static_cast<char>(rnd());
  std::vector<char> damaged = bytes;
  for (size_t i = damaged.size() / 3; i < damaged.size(); i += 7) damaged[i] = static_cast<char>(rnd());
  const std::vector<std::pair<std::string, std::vector<char>>> files = {
      {"noise.mp4", noise},
      {"empty.mp4", {}},
      {"header.mp4", std::vector<char>(bytes.begin(), bytes.begin() + 40)},
      {"half.mp4", std::vector<char>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2))},
      {"damaged.mp4", damaged},
      {"mp4named.avi", bytes},  // an AVI open reads AVI only
      {"list.m3u8", std::vector<char>{'#', 'E', 'X', 'T', 'M', '3', 'U', '\n', '/', 'e', 't', 'c', '/', 'p', 'a', 's', 's', 'w', 'd', '\n'}},
  };
  for (const auto& [name, data] : files) {
    SCOPED_TRACE(name);
    const std::string file = Scratch()(name);
    std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    TPixoIO io;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".avi") {
      EXPECT_EQ(io.OpenAVIFile(file), 0);
      EXPECT_TRUE(io.Aborting());
      io.LoadFromFile(file);
      EXPECT_TRUE(io.Aborting());
      continue;
    }
    const int32_t n = io.OpenMediaFile(file);
    if (n == 0) {
      EXPECT_TRUE(io.Aborting());
      EXPECT_FALSE(io.IsOpenMediaFile());
      continue;
    }
    // A file that still opens gives each frame or refuses it, never garbage sizes or a crash.
    for (int32_t k = 0; k < n; ++k) {
      io.LoadFromMediaFile(k);
      if (!io.Aborting()) {
        EXPECT_EQ(io.PxBitmap()->Width(), 64);
      }
    }
  }
  TPixoIO io;
  EXPECT_EQ(io.OpenMediaFile(Scratch()("missing.mp4")), 0);
  EXPECT_TRUE(io.Aborting());
}

TEST(Video, SeekMovesBetweenFramesAndStaysOnTheLast) {
  const std::string avi = Scratch()("seek.avi");
  WriteAVI(avi, "FFV1");
  TPixoIO io;
  int finished = 0;
  io.OnFinishWork = [&](TObject*) { ++finished; };
  io.LoadFromFile(avi);
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(io.Params()->ImageCount(), kFrames);
  auto shows = [&](int32_t k) {
    TPxBitmap want;
    FillFrame(want, k);
    return SameRows(*io.PxBitmap(), want);
  };
  EXPECT_TRUE(shows(0));
  EXPECT_EQ(io.Seek(pxioSeekNext), 1);
  EXPECT_TRUE(shows(1));
  EXPECT_EQ(io.Seek(pxioSeekLast), 4);
  EXPECT_TRUE(shows(4));
  const int before = finished;
  EXPECT_EQ(io.Seek(pxioSeekNext), 4);  // on the last frame: no reload
  EXPECT_EQ(finished, before);
  EXPECT_EQ(io.Seek(pxioSeekPrior), 3);
  EXPECT_TRUE(shows(3));
  EXPECT_EQ(io.Seek(pxioSeekFirst, avi), 0);  // a name given: loaded again
  EXPECT_TRUE(shows(0));
}

TEST(Video, FileFramesCountOfPicturesAndVideos) {
  const std::string dir = TestDataDir().string();
  struct Case {
    std::string file;
    int32_t frames;
  };
  // A PNG is one picture; GIF frames and TIFF pages are counted; an unreadable name has none.
  for (const Case& c : {Case{dir + "/pillow/hopper.png", 1}, Case{dir + "/pillow/dispose_bgnd.gif", 5},
                        Case{dir + "/pillow/multipage.tiff", 3}, Case{Scratch()("none.xyz"), 0}}) {
    TPixoIO io;
    EXPECT_EQ(io.GetFileFramesCount(c.file), c.frames) << c.file;
  }
}

TEST(Video, AVIFrameLoadsInTheBackground) {
  const std::string avi = Scratch()("background.avi");
  WriteAVI(avi, "FFV1");
  TPxBitmap bmp;
  auto io = TPixoIO::CreateFromBitmap(&bmp);
  ASSERT_EQ(io->OpenAVIFile(avi), kFrames);
  io->SetAsyncMode(true);
  io->LoadFromAVI(2);
  io->WaitThreads(false);
  EXPECT_FALSE(io->Aborting());
  TPxBitmap want;
  FillFrame(want, 2);
  EXPECT_TRUE(SameRows(bmp, want));
  io->SetAsyncMode(false);
  io->CloseAVIFile();
}
