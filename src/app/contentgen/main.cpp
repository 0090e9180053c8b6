// Writes the program's starter set (StarterContent.h) into the folder given as the argument; the
// build runs it so the program's data folder holds the set.
#include <QCoreApplication>
#include <exception>
#include <iostream>

#include "StarterContent.h"
#include "imaging/codecs/CodecRoutes.h"
#include "imaging/core/PxStaticInit.h"
#include "imaging/io/PxFormatEntries.h"
#include "imaging/processing/PixoProc.h"

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::cerr << "Usage: zl-contentgen FOLDER\nWrites the starter set of Zarvo Lumigrafter into FOLDER.\n";
    return 2;
  }
  QCoreApplication app(argc, argv);
  PxStaticInitialize();
  PxInstallDefaultCodecHooks();
  PxIOModuleStartup();
  PixoProcInitialize();
  int rc = 0;
  try {
    const int32_t n = StarterContent_Write(argv[1]);
    std::cout << "zl-contentgen: " << n << " files in " << argv[1] << std::endl;
  } catch (const std::exception& E) {
    std::cerr << "zl-contentgen: " << E.what() << std::endl;
    rc = 1;
  }
  PixoProcFinalize();
  PxIOModuleShutdown();
  PxStaticFinalize();
  return rc;
}
