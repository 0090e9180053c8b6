/*
 * Checks how TPixoIO picks a format, runs its codec and reports the end of the work, using a toy
 * codec whose file bytes decide size, colour, failure and pausing. Toy builds such a file, ToyRead
 * and ToyWrite are registered as the BMP route before each test, and Watch counts the finish
 * notifications that the tests compare with the Aborting flag. The later tests run jobs on worker
 * threads, whose notifications arrive on the main thread through ProcessMessages, so those tests
 * must pump it. Codec routes, format registry and progress flags are shared by the whole process,
 * so each test sets them up anew.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "KeepCodecRoutes.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxFileFormats.h"
#include "platform/Messages.h"

namespace {

namespace fs = std::filesystem;

// A toy picture format standing in for a codec: "BM", width, height, red, green, blue, DPI x and
// y (16-bit), padding to 16 bytes. A red of 0xEE makes the reader raise, 0xDD makes it report
// progress at two pauses.
std::vector<uint8_t> Toy(int w, int h, uint8_t r, int dpiX = 0, int dpiY = 0) {
  // Each resolution is stored low byte first: 300 becomes 44, 1, and ToyRead gives 44 | (1 << 8) =
  // 300 again. Width and height have one byte each, so pictures must stay below 256 pixels a side.
  std::vector<uint8_t> b = {'B', 'M', uint8_t(w), uint8_t(h), r, 2, 3, uint8_t(dpiX & 0xFF), uint8_t(dpiX >> 8),
                            uint8_t(dpiY & 0xFF), uint8_t(dpiY >> 8)};
  b.resize(16, 0);
  return b;
}

// Set by ToyRead just before and just after its progress call, on the job's thread, while the test
// polls them from its own; hence atomic. Reached 1 with passed 0 means the job is held inside the
// call.
std::atomic<int> gProgressReached{0};
std::atomic<int> gProgressPassed{0};

// The parameters are filled in before the preview check, so a read of the parameters alone still
// gets size and resolution while the bitmap stays untouched. Too few bytes or a wrong signature
// set the abort flag; only the 0xEE red raises, so both ways of failing can be tested.
void ToyRead(TStream& S, TPxBitmap* Bitmap, TIOParamsVals& P, bool Preview, TProgressRec& Progress) {
  uint8_t b[16];
  if (S.Read(b, 16) != 16 || b[0] != 'B' || b[1] != 'M') {
    *Progress.Aborting = true;
    return;
  }
  if (b[4] == 0xEE) throw EReadError("toy codec failure");
  if (b[4] == 0xDD) {
    gProgressReached = 1;
    Progress.fOnProgress(Progress.Sender, 50);
    gProgressPassed = 1;
  }
  P.SetWidth(b[2]);
  P.SetHeight(b[3]);
  P.SetDpiX(b[7] | (b[8] << 8));
  P.SetDpiY(b[9] | (b[10] << 8));
  if (Preview || !Bitmap) return;
  Bitmap->Allocate(b[2], b[3], px24RGB);
  Bitmap->Fill(RGB(b[4], b[5], b[6]));
}

// Only the top left pixel is looked at, so just pictures of one flat colour survive a round trip,
// and green and blue come back as the fixed 2 and 3 of Toy.
void ToyWrite(TStream& S, TPxBitmap* Bitmap, TIOParamsVals& P, TProgressRec& Progress) {
  const TRGB c = Bitmap->GetPixels_px24RGB(0, 0);
  if (c.r == 0xEE) {  // refuses, after writing half a file
    S.WriteBuffer("BM", 2);
    *Progress.Aborting = true;
    return;
  }
  const auto b = Toy(Bitmap->Width(), Bitmap->Height(), c.r, P.DpiX(), P.DpiY());
  S.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
}

class PixoIOTest : public ::testing::Test {
protected:
  void SetUp() override {
    BuildFormatRegistry();
    // Made before the toy codec is registered, so that it is in place before the tests begin to
    // change the routes of these four formats. TearDown releases it first.
    keep = std::make_unique<TKeepCodecRoutes>(std::initializer_list<int32_t>{iofmtBMP, iofmtJPEG, iofmtGIF, iofmtPNG});
    PxRegisterCodec(iofmtBMP, ToyRead, ToyWrite);
    dir = fs::temp_directory_path() / ("zl-pixoio-" + std::to_string(counter++));
    fs::create_directories(dir);
  }
  void TearDown() override {
    keep.reset();
    // Built again because PluginFormatsThroughTheRegistry adds an entry whose reader holds a
    // reference to a local of that test.
    BuildFormatRegistry();
    fs::remove_all(dir);
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& b) {
    const std::string p = (dir / name).string();
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test loads it.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return p;
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  // Counts the finish-work notifications of a component.
  void Watch(TPixoIO& io) {
    // The handler uses the fixture's counters, which are atomic because finishedOnMain exists to
    // catch a call from another thread.
    io.OnFinishWork = [this](TObject*) {
      ++finished;
      finishedOnMain = IsMainThread();
    };
  }

  std::unique_ptr<TKeepCodecRoutes> keep;
  fs::path dir;
  std::atomic<int> finished{0};
  std::atomic<bool> finishedOnMain{false};
  // Static because GoogleTest makes a new fixture object for each test; a plain member would start
  // at 0 each time and give every test the same folder.
  static inline int counter = 0;
};

}  // namespace

TEST_F(PixoIOTest, LoadAndSaveThroughACodecRoute) {
  TPixoIO io;
  Watch(io);
  io.LoadFromFile(Write("a.bmp", Toy(7, 5, 200)));
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(io.PxBitmap()->Width(), 7);
  // The last pixel of the 7 x 5 picture, so the whole area has been filled.
  EXPECT_EQ(io.PxBitmap()->GetPixels_px24RGB(6, 4).r, 200);
  EXPECT_EQ(io.Params()->FileType(), iofmtBMP);
  EXPECT_EQ(io.Params()->FileName(), Path("a.bmp"));
  EXPECT_EQ(io.Params()->DpiX(), 300);  // below 2: the default resolution

  io.SaveToFile(Path("b.dib"));
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(fs::file_size(Path("b.dib")), 16u);
  EXPECT_EQ(io.Params()->FileName(), Path("b.dib"));

  TMemoryStream ms;
  io.SaveToStream(ms, iofmtBMP);
  // Writing leaves the position behind the data. The load below gets neither name nor id, so the
  // format must be found from the bytes at the start.
  ms.SetPosition(0);
  TPixoIO other;
  other.LoadFromStream(ms);
  EXPECT_FALSE(other.Aborting());
  EXPECT_EQ(other.PxBitmap()->Height(), 5);
  EXPECT_EQ(other.Params()->FileName(), "");
  EXPECT_EQ(other.Params()->FileType(), iofmtBMP);
}

TEST_F(PixoIOTest, EveryFailureSetsAbortingAndFinishes) {
  const std::string toy = Write("toy.bmp", Toy(2, 2, 1));
  const std::string png = Write("pic.png", {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0});
  // The contents are a valid toy BMP, so this load can fail only because the extension, not the
  // contents, picks the format.
  const std::string ps = Write("doc.ps", Toy(2, 2, 1));
  const std::string bad = Write("bad.bmp", {'B', 'M', 1});
  std::vector<uint8_t> junk(40, 'z');
  TMemoryStream junkStream;
  junkStream.WriteBuffer(junk.data(), 40);
  struct Case {
    const char* Name;
    std::function<void(TPixoIO&)> Run;
  };
  const std::vector<Case> cases = {
      {"empty file name", [](TPixoIO& io) { io.LoadFromFile(""); }},
      {"unknown extension", [&](TPixoIO& io) { io.LoadFromFile(Path("a.xyz")); }},
      {"web address", [](TPixoIO& io) { io.LoadFromFile("http://example.org/a.png"); }},
      {"codec not available", [&](TPixoIO& io) { io.LoadFromFile(png); }},
      {"format without a reader", [&](TPixoIO& io) { io.LoadFromFile(ps); }},
      {"damaged file", [&](TPixoIO& io) { io.LoadFromFile(bad); }},
      {"id without an entry", [&](TPixoIO& io) { io.LoadFromFileFormat(toy, 77); }},
      {"undetectable stream", [&](TPixoIO& io) {
         junkStream.SetPosition(0);
         io.LoadFromStream(junkStream);
       }},
      {"stream id without an entry", [&](TPixoIO& io) { io.LoadFromStreamFormat(junkStream, 77); }},
      {"PostScript stream", [&](TPixoIO& io) { io.LoadFromStreamFormat(junkStream, iofmtPS); }},
      {"writer that is only a marker", [&](TPixoIO& io) { io.SaveToFile(Path("x.xif")); }},
      {"Targa marker by extension", [&](TPixoIO& io) { io.SaveToFile(Path("x.pix")); }},
      {"raw bitmap with an alignment of no whole bytes", [&](TPixoIO& io) {
         TMemoryStream out;
         // Four bits are half a byte. The refusal has to come before the first write, hence the
         // size of 0 below.
         io.Params()->SetBMPRAW_RowAlign(4);
         io.SaveToStream(out, iofmtBMPRAW);
         EXPECT_EQ(out.Size(), 0);
       }},
      {"save to an unknown extension", [&](TPixoIO& io) { io.SaveToFile(Path("x.xyz")); }},
      {"save without codec",
       [&](TPixoIO& io) {
         // PCX with its codec taken away for the while.
         const TPxCodecRoute keep = PxCodecRoute(iofmtPCX);
         // PCX is not among the routes held by keep, so this case must put its codec back itself,
         // or later tests would run without it.
         PxUnregisterCodec(iofmtPCX);
         io.SaveToFile(Path("x.pcx"));
         PxRegisterCodec(iofmtPCX, keep.ReadStream, keep.WriteStream, keep.TryStream);
       }},
      {"layers without a view", [&](TPixoIO& io) { io.SaveToFile(Path("x.lyr")); }},
  };
  for (const Case& c : cases) {
    // A new component for each case, so an Aborting flag set by one cannot pass for the failure of
    // the next. The picture is filled so that no save fails merely for lack of pixels.
    TPixoIO io;
    io.PxBitmap()->Allocate(2, 2, px24RGB);
    io.PxBitmap()->Fill(0);
    finished = 0;
    Watch(io);
    c.Run(io);
    EXPECT_TRUE(io.Aborting()) << c.Name;
    EXPECT_EQ(finished, 1) << c.Name;
  }
  for (const char* name : {"x.xif", "x.pix", "x.xyz", "x.pcx", "x.lyr"}) EXPECT_FALSE(fs::exists(Path(name))) << name;
}

TEST_F(PixoIOTest, QuietCasesAndRaisedErrors) {
  TPixoIO io;
  Watch(io);
  io.LoadFromBuffer(nullptr, 10, 0);
  EXPECT_TRUE(io.Aborting());
  // Cleared by hand, so that the next check proves the zero length fails by itself. Neither call
  // sends a finish notification, as the count of 0 below shows.
  io.SetAborting(false);
  const uint8_t one = 1;
  io.LoadFromBuffer(&one, 0, 0);
  EXPECT_TRUE(io.Aborting());
  io.SetAborting(false);
  io.SaveToFile("");  // nothing at all
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(finished, 0);
  // A BMP file that cannot be opened raises before anything else happens.
  EXPECT_THROW(io.LoadFromFile(Path("missing.bmp")), EFOpenError);
  EXPECT_EQ(finished, 0);
  // A codec error that the codec does not catch reaches the caller after the notification.
  EXPECT_THROW(io.LoadFromFile(Write("raise.bmp", Toy(2, 2, 0xEE))), EReadError);
  EXPECT_EQ(finished, 1);
}

TEST_F(PixoIOTest, AFailedSaveKeepsTheOldFile) {
  const std::string name = Write("keep.bmp", Toy(3, 3, 9));
  TPixoIO io;
  io.PxBitmap()->Allocate(4, 4, px24RGB);
  io.PxBitmap()->Fill(RGB(0xEE, 0, 0));
  io.SaveToFile(name);
  EXPECT_TRUE(io.Aborting());
  // The failing writer leaves 2 bytes, so a size of 16 shows they never reached this name. A
  // finished 4 x 4 file would also have 16 bytes; the width of 3 below rules that out.
  EXPECT_EQ(fs::file_size(name), 16u);
  TPixoIO check;
  check.LoadFromFile(name);
  EXPECT_EQ(check.PxBitmap()->Width(), 3);
}

TEST_F(PixoIOTest, FormatChosenByExtensionOrContents) {
  std::vector<int32_t> calls;
  // The reader and writer made here note their id before handing over to the toy, so calls shows
  // which route was taken, in order, even when the read itself fails.
  auto reader = [&calls](int32_t id) {
    return [&calls, id](TStream& S, TPxBitmap* B, TIOParamsVals& P, bool Pv, TProgressRec& Pr) {
      calls.push_back(id);
      ToyRead(S, B, P, Pv, Pr);
    };
  };
  auto writer = [&calls](int32_t id) {
    return [&calls, id](TStream& S, TPxBitmap* B, TIOParamsVals& P, TProgressRec& Pr) {
      calls.push_back(id);
      ToyWrite(S, B, P, Pr);
    };
  };
  for (int32_t id : {iofmtJPEG, iofmtGIF, iofmtPNG}) PxRegisterCodec(id, reader(id), writer(id));
  TPixoIO io;
  io.PxBitmap()->Allocate(2, 2, px24RGB);
  io.PxBitmap()->Fill(0);
  io.SaveToFile(Path("a.jpg"), iofmtGIF);  // the JPEG row comes first and matches by extension
  // No format has this extension, so the id passed in decides.
  io.SaveToFile(Path("a.xyz"), iofmtGIF);
  EXPECT_EQ(calls, (std::vector<int32_t>{iofmtJPEG, iofmtGIF}));

  calls.clear();
  const std::string pngAsJpg =
      Write("png.jpg", {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0, 0, 0, 0, 0});
  // By name this goes to the JPEG reader, by contents to the PNG one. ToyRead refuses both times
  // for want of "BM"; only the recorded ids matter here.
  io.LoadFromFile(pngAsJpg);
  io.LoadFromFileAuto(pngAsJpg);
  EXPECT_EQ(calls, (std::vector<int32_t>{iofmtJPEG, iofmtPNG}));
  // These routes hold a reference to the local calls, so they must be gone before the test
  // returns.
  for (int32_t id : {iofmtJPEG, iofmtGIF, iofmtPNG}) PxUnregisterCodec(id);
}

TEST_F(PixoIOTest, ResolutionEqualisation) {
  struct Case {
    int w, h, dx, dy, W, H, D;
  };
  // 200 x 150 at 200 x 100 dpi keeps its width, and the height grows to 150 * 200 / 100 = 300 at
  // 200 dpi. 150 x 200 at the same resolutions keeps its height, and the width shrinks to 150 *
  // 100 / 200 = 75 at 100 dpi.
  for (const Case& c : {Case{200, 150, 200, 100, 200, 300, 200}, Case{150, 200, 200, 100, 75, 200, 100}}) {
    for (bool filtered : {false, true}) {
      TPixoIO io;
      io.SetAutoAdjustDPI(true);
      io.SetFilteredAdjustDPI(filtered);
      io.LoadFromFile(Write("dpi.bmp", Toy(c.w, c.h, 5, c.dx, c.dy)));
      EXPECT_EQ(io.PxBitmap()->Width(), c.W);
      EXPECT_EQ(io.PxBitmap()->Height(), c.H);
      EXPECT_EQ(io.Params()->DpiX(), c.D);
      EXPECT_EQ(io.Params()->DpiY(), c.D);
      // The picture has one flat colour, so even the filtered resize must leave the last corner
      // pixel at exactly 5.
      EXPECT_EQ(io.PxBitmap()->GetPixels_px24RGB(c.W - 1, c.H - 1).r, 5);
    }
  }
}

TEST_F(PixoIOTest, PluginFormatsThroughTheRegistry) {
  int32_t seenType = 0;
  auto info = std::make_unique<TPxFileFormatInfo>();
  info->FileType = 4096;
  info->Extensions = "TST";
  info->ReadFunction = [&](TStream& S, TPxBitmap* B, TIOParamsVals& P, bool Pv, TProgressRec& Pr) {
    // Noted before anything is read: the file type must already be in the parameters when a
    // plug-in's reader is called.
    seenType = P.FileType();
    uint8_t b[16];
    if (S.Read(b, 16) == 16 && b[4] == 0xEE) throw EReadError("plug-in failure");
    // The check above has used up the 16 bytes that ToyRead needs to read again.
    S.SetPosition(0);
    ToyRead(S, B, P, Pv, Pr);
  };
  info->WriteFunction = ToyWrite;
  RegisterFormat(std::move(info));

  TPixoIO io;
  io.LoadFromFile(Write("a.tst", Toy(3, 2, 4)));
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(seenType, 4096);
  EXPECT_EQ(io.PxBitmap()->Width(), 3);
  EXPECT_EQ(io.Params()->FileType(), 4096);
  io.SaveToFile(Path("b.tst"));
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(fs::file_size(Path("b.tst")), 16u);

  const std::string raising = Write("r.tst", Toy(3, 2, 0xEE));
  io.LoadFromFile(raising);  // caught here
  EXPECT_TRUE(io.Aborting());
  EXPECT_THROW(io.LoadFromFileFormat(raising, 4096), EReadError);  // passed on here
}

TEST_F(PixoIOTest, ParametersOnly) {
  TPixoIO io;
  io.ParamsFromFile(Write("p.bmp", Toy(9, 8, 1, 72, 72)));
  EXPECT_EQ(io.Params()->FileType(), iofmtBMP);
  EXPECT_EQ(io.Params()->Width(), 9);
  EXPECT_TRUE(io.PxBitmap()->IsEmpty());
  io.ParamsFromFile(Path("missing.bmp"));
  // Unlike LoadFromFile, which raises for a missing BMP, reading the parameters reports it as type
  // 0.
  EXPECT_EQ(io.Params()->FileType(), 0);
  const auto b = Toy(4, 4, 1);
  // With 0 as the format, the "BM" at the start of the buffer has to identify it.
  io.ParamsFromBuffer(b.data(), static_cast<int32_t>(b.size()), 0);
  EXPECT_EQ(io.Params()->Height(), 4);
}

TEST_F(PixoIOTest, BitmapReadAndWriteContracts) {
  TPxBitmap bmp;
  TIOParamsVals params(nullptr);
  EXPECT_FALSE(bmp.Read(Write("c.bmp", Toy(6, 2, 3)), &params));  // false: success
  EXPECT_EQ(bmp.Width(), 6);
  EXPECT_EQ(params.FileType(), iofmtBMP);
  EXPECT_TRUE(bmp.Read(Path("c.png")));  // true: failure
  EXPECT_TRUE(bmp.Write(Path("d.bmp")));  // true: success
  EXPECT_FALSE(bmp.Write(Path("d.xif")));
  EXPECT_FALSE(bmp.Write(""));
  // Read accepts this object at compile time although it holds no parameters, so the mismatch can
  // only be reported by raising.
  TPixoIO notParams;
  EXPECT_THROW(bmp.Read(Path("c.bmp"), &notParams), EConvertError);
  TPxBitmap fromFile(Path("c.bmp"), nullptr);
  EXPECT_EQ(fromFile.Height(), 2);
}

TEST_F(PixoIOTest, BackgroundLoadReportsOnTheMainThread) {
  TPxBitmap bmp;
  // A job runs in the background only for a picture the component does not own. bmp is declared
  // before io, so it is destroyed after it.
  auto io = TPixoIO::CreateFromBitmap(&bmp);
  io->SetAsyncMode(true);
  Watch(*io);
  std::atomic<bool> progressOnMain{false};
  io->OnProgress = [&](TObject*, int32_t) { progressOnMain = IsMainThread(); };
  io->LoadFromFile(Write("bg.bmp", Toy(5, 4, 77)));
  while (finished == 0) ProcessMessages();
  // The loop above had to pump messages: the handler runs from ProcessMessages, so a plain wait
  // for the counter would never end.
  EXPECT_TRUE(finishedOnMain);
  EXPECT_TRUE(progressOnMain);
  io->WaitThreads(false);
  EXPECT_EQ(io->AsyncRunning(), 0);
  EXPECT_FALSE(io->Aborting());
  EXPECT_EQ(bmp.Width(), 5);
  EXPECT_EQ(io->Params()->FileType(), iofmtBMP);
}

TEST_F(PixoIOTest, BackgroundJobsWaitAndFail) {
  TPxBitmap bmp;
  auto io = TPixoIO::CreateFromBitmap(&bmp);
  io->SetAsyncMode(true);
  io->WaitThreads(false);  // no job: returns at once and leaves Aborting alone
  EXPECT_FALSE(io->Aborting());
  Watch(*io);
  // Two jobs back to back (saves that fail without touching the shared picture).
  io->SaveToFile(Path("one.png"));
  // Started without waiting for the first; WaitThreads below has to see both jobs off the list.
  // The notifications are separate and are pumped afterwards until two have come.
  io->SaveToFile(Path("two.png"));
  io->WaitThreads(false);
  EXPECT_EQ(io->ThreadsCount(), 0);
  EXPECT_TRUE(io->Aborting());
  while (finished < 2) ProcessMessages();
  // Cleared so that the flag checked below can come only from the raising job. Its exception
  // cannot reach this thread, so Aborting is its only trace here.
  io->SetAborting(false);
  // An entry that raises inside its job leaves Aborting set; the job still leaves the list.
  io->LoadFromFile(Write("raise.bmp", Toy(2, 2, 0xEE)));
  io->WaitThreads(false);
  EXPECT_TRUE(io->Aborting());
  EXPECT_EQ(io->AsyncRunning(), 0);
  io->WaitThreads(true);
  EXPECT_TRUE(io->Aborting());
  ProcessMessages();  // drop the queued notifications while the component still exists
}

TEST_F(PixoIOTest, OwnPictureOrAsyncModeOffRunsAtOnce) {
  TPixoIO own;
  own.SetAsyncMode(true);
  Watch(own);
  own.LoadFromFile(Write("own.bmp", Toy(3, 3, 1)));
  EXPECT_EQ(finished, 1);  // delivered directly, no job
  EXPECT_EQ(own.PxBitmap()->Width(), 3);
  EXPECT_EQ(own.AsyncRunning(), 0);
}

TEST_F(PixoIOTest, PausingIsCooperative) {
  TPxBitmap bmp;
  auto io = TPixoIO::CreateFromBitmap(&bmp);
  io->SetAsyncMode(true);
  // Suspended before any job exists, so the job started below is held at its first progress call.
  io->SuspendThreads();
  gProgressReached = 0;
  gProgressPassed = 0;
  io->LoadFromFile(Write("pause.bmp", Toy(2, 2, 0xDD)));
  while (gProgressReached == 0) std::this_thread::yield();
  // Reached is already 1, so the job is waiting inside the progress call and still counts as
  // running.
  EXPECT_EQ(gProgressPassed, 0);
  EXPECT_EQ(io->AsyncRunning(), 1);
  // Must come before WaitThreads(false), which does not wake a paused job and would otherwise wait
  // for ever.
  io->ResumeThreads();
  io->WaitThreads(false);
  EXPECT_EQ(gProgressPassed, 1);
  EXPECT_FALSE(io->Aborting());

  // Waiting with abort wakes a paused job.
  io->SuspendThreads();
  gProgressReached = 0;
  // Uses the file written above again; its red of 0xDD makes this job stop at the progress call as
  // well.
  io->LoadFromFile(Path("pause.bmp"));
  while (gProgressReached == 0) std::this_thread::yield();
  io->WaitThreads(true);
  EXPECT_EQ(io->AsyncRunning(), 0);
  ProcessMessages();
}
