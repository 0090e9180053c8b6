// A 6000 x 4000 picture inverted through the main window's menus, as a user does it: the test
// plug-in "Invert" from Filters > PS Compatible Plugins (the Linux plug-in in the native runner)
// beside the built-in "Negative", each with its undo entry and the display's update. The two rows
// print one under the other; the menu's plug-in path is meant to stay within twice the Negative.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <filesystem>

#include "BenchMainWindow.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "ui/main/FormMain_Zarvo.h"

namespace {

constexpr int32_t kW = 6000, kH = 4000;

// The main window with one open picture for the whole run.
TFormMain_Zarvo* MainWindow() {
  static TFormMain_Zarvo* w = nullptr;
  if (w) return w;
  w = bench::MainWindow();
  TBitmap pic;
  pic.SetPixelFormat(pf24bit);
  pic.SetSize(kW, kH);
  for (int32_t y = 0; y < kH; ++y) {
    auto* p = static_cast<uint8_t*>(pic.ScanLine(y));
    for (int32_t x = 0; x < kW; ++x, p += 3) {
      p[0] = uint8_t(x);
      p[1] = uint8_t(y);
      p[2] = uint8_t(x ^ y);
    }
  }
  w->Project_NewFromBMP(&pic, "", 72, 72, false, 0, true);
  QApplication::processEvents();
  const auto plugins = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "plugins";
  w->PSPlugins_LoadFromFolder(plugins.string(), true);
  return w;
}

QAction* PluginItem(TFormMain_Zarvo* W, const QString& Name) {
  for (QAction* a : W->Photoshopplugins1->actions())
    if (a->menu())
      for (QAction* b : a->menu()->actions())
        if (b->text() == Name) return b;
  return nullptr;
}

void ThroughTheMenu(benchmark::State& State, QAction* Item, const char* Missing) {
  if (!Item) {
    State.SkipWithError(Missing);
    return;
  }
  for (auto _ : State) {
    Item->trigger();
    WaitForBackgroundSaves();
    QApplication::processEvents();
  }
  State.SetItemsProcessed(State.iterations() * int64_t{kW} * kH);
}

void BM_Menu_PluginInvert(benchmark::State& State) {
  TFormMain_Zarvo* w = MainWindow();
  ThroughTheMenu(State, PluginItem(w, QStringLiteral("Invert")), "the test plug-in Invert is not built");
}
BENCHMARK(BM_Menu_PluginInvert)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_Menu_BuiltInNegative(benchmark::State& State) {
  TFormMain_Zarvo* w = MainWindow();
  ThroughTheMenu(State, w->findChild<QAction*>(QStringLiteral("InvertColors1")), "no Negative command");
}
BENCHMARK(BM_Menu_BuiltInNegative)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
