// A 6000 x 4000 picture inverted through the main window's menus, as a user does it: the test
// plug-in "Invert" from Filters > PS Compatible Plugins (the Linux plug-in in the native runner)
// beside the built-in "Negative", each with its undo entry and the display's update. The two rows
// print one under the other; the menu's plug-in path is meant to stay within twice the Negative.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "MainWindowEngines.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "ui/main/FormMain_Zarvo.h"

namespace {

constexpr int32_t kW = 6000, kH = 4000;

// One main window with one open picture for the whole run, in private folders (kept to the end of
// the process, as the application object must be).
TFormMain_Zarvo* MainWindow() {
  static TFormMain_Zarvo* w = nullptr;
  if (w) return w;
  static int argc = 1;
  static char name[] = "zl_bench";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp ? tmp : "/tmp") + "/zl-menu-bench-XXXXXX";
  static const std::string root = std::string(::mkdtemp(tmpl.data())) + "/";
  // The working files (undo entries of a 24 MP picture) go with the process.
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  });
  for (const char* d : {"config", "data", "documents", "runtime"}) std::filesystem::create_directories(root + d);
  std::filesystem::permissions(root + "runtime", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  setenv("XDG_CONFIG_HOME", (root + "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "data").c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (root + "documents").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "runtime").c_str(), 1);
  new QApplication(argc, argv);
  MainWindowEngines_Start();
  w = new TFormMain_Zarvo;
  w->InitializeInstance();
  MainWindowEngines_WireProjects(w);
  w->OnAsk = [](const std::string&, TMsgDlgType, TMsgDlgButtons) { return int32_t(mrOk); };
  w->resize(1200, 800);
  w->show();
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
