#include "TestData.h"

#include <dlfcn.h>

const std::filesystem::path& TestDataDir() {
  static const std::filesystem::path dir(ZL_TESTDATA_DIR);
  return dir;
}

const std::filesystem::path& TestsDir() {
  static const std::filesystem::path dir(ZL_TESTS_DIR);
  return dir;
}

const std::filesystem::path& TestPluginsDir() {
  static const std::filesystem::path dir(ZL_TEST_PLUGINS_DIR);
  return dir;
}

// The sanitizers set a leak report of SANE's test backend aside by the backend's name (its leak is
// not ours), and the name is known only while the backend is loaded: it is opened here for good,
// before SANE opens it and after sane_exit closes it.
void KeepSaneTestBackendLoaded() {
  dlopen(ZL_SANE_BACKEND_DIR "/libsane-test.so.1", RTLD_LAZY | RTLD_NODELETE);
}
