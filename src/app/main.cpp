// Zarvo Lumigrafter: the program's entry point.
#include <QApplication>
#include <cstring>
#include <iostream>

#include "ZLVersion.h"
#include "platform/VectorState.h"

int main(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::cout << "Zarvo Lumigrafter " << ZL_VERSION << std::endl;
      return 0;
    }
  }
  QApplication app(argc, argv);
  // Qt's start-up can leave wide vector registers dirty, which slows all later SSE maths.
  ClearUpperVectorState();
  QApplication::setApplicationName("Zarvo Lumigrafter");
  QApplication::setApplicationVersion(ZL_VERSION);
  // The main window arrives with the start-up work; until then the program sets up and ends.
  return 0;
}
