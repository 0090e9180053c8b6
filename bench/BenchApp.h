// The run's one application object, made by the first benchmark that needs Qt's event loop (the
// main window, the thumbnail loader, the batch run) and ended by bench::End after what uses it.
#pragma once

#include <QApplication>

#include <cstdlib>

namespace bench {

inline QApplication* App() {
  // A second application object made over a first would leave Qt's globals to the wrong one.
  if (QCoreApplication* a = QCoreApplication::instance()) return static_cast<QApplication*>(a);
  static int argc = 1;
  static char name[] = "zl_bench";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return new QApplication(argc, argv);
}

}  // namespace bench
