// Paths of the public test images and of the small fixtures kept under tests/data/.
#pragma once
#include <filesystem>
#include <string>

inline std::filesystem::path TestDataPath(const std::string& rel) {
  return std::filesystem::path(ZL_TESTDATA_DIR) / rel;
}

inline std::filesystem::path TestFixturePath(const std::string& rel) {
  return std::filesystem::path(ZL_TESTS_DIR) / "data" / rel;
}

inline bool TestDataAvailable() { return std::filesystem::is_directory(ZL_TESTDATA_DIR); }
