// Zarvo Lumigrafter: the program's entry point.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "App_Application.h"
#include "App_Memory.h"
#include "App_Startup.h"
#include "ZLVersion.h"
#include "platform/VectorState.h"

int main(int argc, char* argv[]) {
  App_KeepFreedMemory();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::cout << "Zarvo Lumigrafter v. " << ZL_VERSION << std::endl;
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << "Usage: lumigrafter [FILE]...\n"
                   "Opens each picture or project FILE in Zarvo Lumigrafter v. " ZL_VERSION ".\n"
                   "When the editor already runs, the files are handed to it.\n\n"
                   "  --help     show this text and exit\n"
                   "  --version  show the version and exit\n";
      return 0;
    }
  }
  TZarvo_Application app(argc, argv);
  App_ReturnFreedMemoryWhenIdle(&app);
  // Qt's start-up can leave wide vector registers dirty, which slows all later SSE maths.
  ClearUpperVectorState();
  QApplication::setApplicationName("Zarvo Lumigrafter");
  QApplication::setApplicationVersion(ZL_VERSION);
  std::vector<std::string> args;
  const QStringList qargs = QCoreApplication::arguments();
  for (int i = 1; i < qargs.size(); ++i) args.push_back(qargs[i].toStdString());
  try {
    TZarvo_Startup startup;
    return startup.Run(args);
  } catch (const std::exception& E) {
    // A step of the start-up failed: the platform's plain report.
    std::cerr << "Zarvo Lumigrafter: " << E.what() << std::endl;
    return 1;
  }
}
