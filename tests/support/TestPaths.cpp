#include "TestData.h"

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
