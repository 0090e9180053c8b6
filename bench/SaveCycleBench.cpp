// Saving a large picture as a user does it, three times over, through the main window: Save Project
// (Ctrl+Alt+S, a name given to the project dialog), Save Picture to File (Ctrl+S) opening the
// program's own dialog, its type changed to JPEG (the preview is written and read again), Save
// (the JPEG written), the dialog closed, and the project file opened again (then closed). For each
// step: the longest time the window's event loop went without running (a timer of 5 ms, ticking
// only while events are processed) and whether the progress window showed; after each cycle the
// program's resident memory. A picture of ZL_BENCH_SAVE_MP megapixels (100 by default).
//
// Counters: stall_<step>_ms (the longest of the three cycles), took_<step>_ms, progress_<step>
// (1 when the progress window showed in every cycle whose step lasted over a second, else 0),
// rss_cycle1..3_mib, rss_growth (third cycle over the first), each read after two seconds of an
// idle window (a user looking at the result). No stall may pass a second, the progress must show
// for a step that lasts more than one, and rss_growth stays within 1.15. ZL_BENCH_HEAP (see
// BenchAllocator.cpp) runs it with another heap setting, to compare.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include "BenchAllocator.h"
#include "BenchMainWindow.h"
#include "app/App_Memory.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_types.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "ui/dialogs/FrmProgress.h"
#include "ui/dialogs/FrmSave.h"
#include "ui/main/FormMain_Zarvo.h"

namespace save_cycle_bench {

int64_t ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

// What one step did to the window's event loop.
struct TStep {
  double LongestStallMs = 0;
  double TookMs = 0;
  bool Progress = false;
};

// Runs Step (which returns when the command has ended) and watches the event loop meanwhile.
TStep Watch(const std::function<void()>& Step) {
  TStep r;
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0;
  QTimer tick;
  tick.setInterval(5);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    r.LongestStallMs = std::max(r.LongestStallMs, double(now - last));
    last = now;
    if (FormProgress && FormProgress->isVisible()) r.Progress = true;
  });
  tick.start();
  Step();
  const qint64 end = clock.elapsed();
  r.LongestStallMs = std::max(r.LongestStallMs, double(end - last));
  r.TookMs = double(end);
  tick.stop();
  return r;
}

// The program's own save dialog the command opened, its questions answered Yes; null when none shows.
TForm_Save* ShownSaveDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = dynamic_cast<TForm_Save*>(w); d && d->isVisible()) {
      d->OnAsk = [](const std::string&, TMsgDlgType, TMsgDlgButtons) { return int32_t(mrYes); };
      return d;
    }
  return nullptr;
}

// A photo-like picture: every pixel differs from its neighbours, so the JPEG has work to do.
// With Alpha, 32-bit with an alpha that runs across the picture.
void MakePicture(TBitmap& B, int32_t W, int32_t H, bool Alpha = false) {
  const int32_t n = Alpha ? 4 : 3;
  B.AllocateForOverwrite(W, H, Alpha ? pf32bit : pf24bit);
  for (int32_t y = 0; y < H; ++y) {
    auto* p = static_cast<uint8_t*>(B.ScanLine(y));
    for (int32_t x = 0; x < W; ++x, p += n) {
      p[0] = uint8_t(x * 255 / W);
      p[1] = uint8_t(y * 255 / H);
      p[2] = uint8_t((x * 7 + y * 3) & 255);
      if (Alpha) p[3] = uint8_t(x * 255 / W);
    }
  }
}

// The window left alone for a while, its events processed as they come.
void Idle(int Ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < Ms) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The side of the square picture of ZL_BENCH_SAVE_MP megapixels (100 by default).
int32_t PictureSide() {
  const char* mpText = std::getenv("ZL_BENCH_SAVE_MP");
  const int64_t mp = mpText ? std::max(1L, std::atol(mpText)) : 100;
  return int32_t(std::lround(std::sqrt(double(mp) * 1e6)));
}

// Save of the open dialog as the PNG named, watched; the dialog closed and the saves awaited.
TStep SaveAndClose(TForm_Save* F, const std::string& Png) {
  F->Edit_Name->setText(QString::fromStdString(std::filesystem::path(Png).stem().string()));
  const TStep s = Watch([&] { F->DoSave(); });
  F->close();
  QApplication::processEvents();
  WaitForBackgroundSaves();
  return s;
}

// Where the benchmarks write their files: the program's documents folder.
std::string Folder() {
  return DocumentsFolder.empty() ? std::string("/tmp/") : AddTrailingBackslash(DocumentsFolder);
}

// A new project of the photo-like picture, Side x Side, as File (with Alpha, the transparent
// picture as a layer over nothing), its working files written.
void NewPictureProject(TFormMain_Zarvo* W, int32_t Side, const std::string& File, bool Alpha = false) {
  if (Alpha) {
    auto layer = std::make_shared<TBitmap>();
    MakePicture(*layer, Side, Side, true);
    W->Project_NewFromAlphaPicture(layer, File, 96, 0);
  } else {
    TBitmap picture;
    MakePicture(picture, Side, Side);
    W->Project_NewFromBMP(&picture, File, 300, 300, false, 0, false);
  }
  QApplication::processEvents();
  WaitForBackgroundSaves();
}

// Each watched step's longest stall and time as the counters stall_<step>_ms and took_<step>_ms.
void ReportSteps(benchmark::State& State, const std::map<std::string, TStep>& Steps) {
  for (const auto& [name, s] : Steps) {
    State.counters["stall_" + name + "_ms"] = s.LongestStallMs;
    State.counters["took_" + name + "_ms"] = s.TookMs;
  }
}

void BM_SaveCycles(benchmark::State& State) {
  const int32_t side = PictureSide();
  TFormMain_Zarvo* w = bench::MainWindow();
  bench::CloseAll(w);
  static const bool settling = [] {
    if (BenchHeap() == "program") App_ReturnFreedMemoryWhenIdle(qApp);
    return true;
  }();
  (void)settling;
  if (GlobalOptions) GlobalOptions->Opt_IO_SaveDlgStyle = sd_ZarvoStyle;
  const std::string folder = Folder();
  const std::string project = folder + "bench-save.zlp";
  const std::string jpeg = folder + "bench-save.jpg";
  const std::string png = folder + "bench-alpha.png";
  w->OnChooseSaveFile = [&](const std::string&, const std::string&, const std::string&, const std::string&) {
    return project;
  };
  std::map<std::string, TStep> worst;
  std::map<std::string, bool> progressOk;
  auto note = [&](const std::string& Name, const TStep& S) {
    TStep& m = worst[Name];
    m.LongestStallMs = std::max(m.LongestStallMs, S.LongestStallMs);
    m.TookMs = std::max(m.TookMs, S.TookMs);
    if (!progressOk.count(Name)) progressOk[Name] = true;
    if (S.TookMs > 1000 && !S.Progress) progressOk[Name] = false;
  };
  int64_t rss[3] = {0, 0, 0};
  for (auto _ : State) {
    NewPictureProject(w, side, folder + "bench-photo.jpg");
    for (int cycle = 0; cycle < 3; ++cycle) {
      note("save_project", Watch([&] { w->MenuItem_File_SaveZarvoClick(); }));
      note("dialog_open", Watch([&] { w->MenuItem_File_SaveFileClick(); }));
      TForm_Save* f = ShownSaveDialog();
      if (!f) {
        State.SkipWithError("the save dialog did not open");
        return;
      }
      // A type change, as a pick in the type box gives it: to PNG, then to JPEG for the save.
      note("dialog_type_change", Watch([&] {
             f->ComboBox_FileExtensions->setCurrentIndex(SaveDlg_EntryOfFormat(5));
             f->ComboBox_FileExtensionsClick();
           }));
      f->ComboBox_FileExtensions->setCurrentIndex(SaveDlg_EntryOfFormat(2));
      f->ComboBox_FileExtensionsClick();
      f->Edit_Name->setText(QString::fromStdString(std::filesystem::path(jpeg).stem().string()));
      note("jpeg_save", Watch([&] { f->DoSave(); }));
      f->close();
      QApplication::processEvents();
      QApplication::processEvents();
      note("project_reopen", Watch([&] {
             TStringList names;
             names.Add(project);
             w->processparameters(names, false, true);
           }));
      QApplication::processEvents();
      WaitForBackgroundSaves();
      if (ProjectsShell->Numproj() != 2 || !CurOutput || CurOutput->Back_BMP()->Width() != side) {
        State.SkipWithError("the project did not open again whole");
        return;
      }
      // The reopened project goes; the picture stays for the next cycle.
      if (ProjectsShell->Numproj() > 1) w->MenuItem_File_CloseClick();
      QApplication::processEvents();
      WaitForBackgroundSaves();
      Idle(2000);
      rss[cycle] = ResidentMiB();
    }
    bench::CloseAll(w);
    NewPictureProject(w, side, png, true);
    note("alpha_dialog_open", Watch([&] { w->MenuItem_File_SaveFileClick(); }));
    TForm_Save* f = ShownSaveDialog();
    if (!f) {
      State.SkipWithError("the save dialog did not open on the transparent picture");
      return;
    }
    note("alpha_save", SaveAndClose(f, png));
    bench::CloseAll(w);
  }
  ReportSteps(State, worst);
  for (const auto& [name, s] : worst) State.counters["progress_" + name] = progressOk[name] ? 1 : 0;
  for (int i = 0; i < 3; ++i) State.counters["rss_cycle" + std::to_string(i + 1) + "_mib"] = double(rss[i]);
  State.counters["rss_growth"] = rss[0] > 0 ? double(rss[2]) / double(rss[0]) : 0;
  std::error_code ec;
  std::filesystem::remove(project, ec);
  std::filesystem::remove(jpeg, ec);
  std::filesystem::remove(png, ec);
}
BENCHMARK(BM_SaveCycles)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A project of the older format (a ".zrv" of bitmaps and its ".dat") opened while a picture of the
// same size is open: the background of ZL_BENCH_SAVE_MP megapixels and one 32-bit layer of a
// quarter of it. Counters: stall_old_reopen_ms and took_old_reopen_ms through the window's open
// road; read_on_window_ms, the read and decode of the pair called straight on the window's thread
// (what the window stood still for while the pair was read there).
void BM_OldProjectReopen(benchmark::State& State) {
  const int32_t side = PictureSide();
  TFormMain_Zarvo* w = bench::MainWindow();
  bench::CloseAll(w);
  const std::string folder = Folder();
  const std::string base = folder + "bench-old";
  {
    TBitmap bg, layer;
    MakePicture(bg, side, side);
    MakePicture(layer, side / 2, side / 2, true);
    TFileStream zrv(base + ".zrv", fmCreate);
    const int64_t before = zrv.Position();
    bg.SaveToStream(zrv);
    const int64_t bgLength = zrv.Position() - before;
    layer.SaveToStream(zrv);
    const int64_t layerLength = zrv.Position() - before - bgLength;
    std::ofstream dat(base + ".dat", std::ios::binary | std::ios::trunc);
    for (const std::string& l : {std::string("5"), std::string("x"), std::string("y"), std::string("300"),
                                 std::string("300"), std::string("20"), std::string("10"), std::string("10"),
                                 std::string("_s"), std::string("true"), std::string("Layer"), std::string("true"),
                                 std::string("Background"), std::string("true"), std::string("Copy"), std::string("true"),
                                 std::to_string(bgLength), std::string("1"), std::string("0"), std::string("layer"),
                                 std::string("a"), std::string("b"), std::to_string(layerLength), std::string("0"),
                                 std::string("0"), std::string("0"), std::string("0"), std::string("true")})
      dat << l << "\r\n";
  }
  std::map<std::string, TStep> worst;
  double readOnWindow = 0;
  for (auto _ : State) {
    NewPictureProject(w, side, folder + "bench-photo.jpg");
    {
      QElapsedTimer t;
      t.start();
      auto read = Project_ReadOldFormat(base + ".zrv");
      readOnWindow = std::max(readOnWindow, double(t.elapsed()));
    }
    const TStep s = Watch([&] {
      TStringList names;
      names.Add(base + ".zrv");
      w->processparameters(names, false, true);
    });
    worst["old_reopen"] = s;
    QApplication::processEvents();
    WaitForBackgroundSaves();
    if (ProjectsShell->Numproj() != 2 || !CurOutput || CurOutput->Back_BMP()->Width() != side) {
      State.SkipWithError("the older project did not open whole");
      return;
    }
    bench::CloseAll(w);
  }
  ReportSteps(State, worst);
  State.counters["read_on_window_ms"] = readOnWindow;
  std::error_code ec;
  std::filesystem::remove(base + ".zrv", ec);
  std::filesystem::remove(base + ".dat", ec);
}
BENCHMARK(BM_OldProjectReopen)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The program's own save dialog opened (Ctrl+S) on a transparent picture of ZL_BENCH_SAVE_MP
// megapixels and its PNG saved with the alpha, as in the cycles above but alone. Counters:
// stall_alpha_dialog_open_ms, took_alpha_dialog_open_ms (the command's return), ready_alpha_dialog_ms
// (until its colour count and views are filled in), stall_alpha_save_ms.
void BM_AlphaDialogOpen(benchmark::State& State) {
  const int32_t side = PictureSide();
  TFormMain_Zarvo* w = bench::MainWindow();
  bench::CloseAll(w);
  if (GlobalOptions) GlobalOptions->Opt_IO_SaveDlgStyle = sd_ZarvoStyle;
  const std::string folder = Folder();
  const std::string png = folder + "bench-alpha.png";
  std::map<std::string, TStep> worst;
  double ready = 0;
  for (auto _ : State) {
    NewPictureProject(w, side, png, true);
    QElapsedTimer clock;
    clock.start();
    worst["alpha_dialog_open"] = Watch([&] { w->MenuItem_File_SaveFileClick(); });
    TForm_Save* f = ShownSaveDialog();
    if (!f) {
      State.SkipWithError("the save dialog did not open on the transparent picture");
      return;
    }
    const TStep waited = Watch([&] {
      while (!f->ViewsReady()) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    worst["alpha_dialog_open"].LongestStallMs = std::max(worst["alpha_dialog_open"].LongestStallMs, waited.LongestStallMs);
    ready = double(clock.elapsed());
    worst["alpha_save"] = SaveAndClose(f, png);
    bench::CloseAll(w);
  }
  ReportSteps(State, worst);
  State.counters["ready_alpha_dialog_ms"] = ready;
  std::error_code ec;
  std::filesystem::remove(png, ec);
}
BENCHMARK(BM_AlphaDialogOpen)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace save_cycle_bench
