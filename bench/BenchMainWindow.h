// One main window for the whole run, started as the program starts it, in private folders (kept
// to the end of the run): for the benchmarks that go through the window as a user does.
#pragma once

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "MainWindowEngines.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "ui/main/FormMain_Zarvo.h"

namespace bench {

inline TFormMain_Zarvo*& RunWindow() {
  static TFormMain_Zarvo* w = nullptr;
  return w;
}

inline TFormMain_Zarvo* MainWindow() {
  TFormMain_Zarvo*& w = RunWindow();
  if (w) return w;
  static int argc = 1;
  static char name[] = "zl_bench";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp ? tmp : "/tmp") + "/zl-window-bench-XXXXXX";
  static const std::string root = std::string(::mkdtemp(tmpl.data())) + "/";
  // The working files (undo entries of large pictures) go with the process.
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
  QApplication::processEvents();
  return w;
}

// Ends the run's window, its engines and the application object, in the program's order, before
// the static destructors at exit: the settings store and Qt's font cache are gone by then.
inline void MainWindow_End() {
  TFormMain_Zarvo*& w = RunWindow();
  if (!w) return;
  if (CurProject && CurOutput) WaitForBackgroundSaves();
  delete w;
  w = nullptr;
  QApplication::processEvents();
  MainWindowEngines_Stop();
  delete qApp;
}

}  // namespace bench
