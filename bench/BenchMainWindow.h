// One main window for the whole run, started as the program starts it, in private folders (kept
// to the end of the run): for the benchmarks that go through the window as a user does.
#pragma once

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchApp.h"
#include "MainWindowEngines.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "platform/Messages.h"
#include "ui/main/FormMain_Zarvo.h"

namespace bench {

inline TFormMain_Zarvo*& RunWindow() {
  static TFormMain_Zarvo* w = nullptr;
  return w;
}

inline TFormMain_Zarvo* MainWindow() {
  TFormMain_Zarvo*& w = RunWindow();
  if (w) return w;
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
  App();
  MainWindowEngines_Start();
  w = new TFormMain_Zarvo;
  w->InitializeInstance();
  MainWindowEngines_WireProjects(w);
  // The layers and tools windows, as the program starts them: an open makes the layer's icon.
  w->ToolWindows_Create();
  w->OnAsk = [](const std::string&, TMsgDlgType, TMsgDlgButtons) { return int32_t(mrOk); };
  w->resize(1200, 800);
  w->show();
  QApplication::processEvents();
  return w;
}

// Closes every open picture, without saving what an earlier benchmark changed (the window's
// question answered Yes); stops when one does not close, rather than asking again for ever.
inline void CloseAll(TFormMain_Zarvo* W) {
  const auto ask = W->OnAsk;
  W->OnAsk = [](const std::string&, TMsgDlgType, TMsgDlgButtons) { return int32_t(mrYes); };
  for (int32_t n = ProjectsShell->Numproj(); n > 0; n = ProjectsShell->Numproj()) {
    W->MenuItem_File_CloseClick();
    if (ProjectsShell->Numproj() >= n) break;
  }
  W->OnAsk = ask;
  QApplication::processEvents();
}

// Ends what the run started, in the program's order, before the static destructors at exit (the
// settings store and Qt's font cache are gone by then): the window, whose painting thread ends
// with it while the application still delivers the calls it waits for; what is still posted; the
// engines; and last the application object.
inline void End() {
  if (TFormMain_Zarvo*& w = RunWindow()) {
    if (CurProject && CurOutput) WaitForBackgroundSaves();
    delete w;
    w = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ProcessMessages();
    MainWindowEngines_Stop();
  }
  if (QCoreApplication::instance()) {
    ProcessMessages();
    delete QCoreApplication::instance();
  }
}

}  // namespace bench
