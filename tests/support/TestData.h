// Paths of the public test images and of the small fixtures kept under tests/data/.
#pragma once
#include <filesystem>
#include <string>

// The folder of the public test images and the tests' own source folder (tests/).
const std::filesystem::path& TestDataDir();
const std::filesystem::path& TestsDir();
// Keeps SANE's test backend loaded to the end, so a leak report from it carries its name.
void KeepSaneTestBackendLoaded();
// The folder the build puts the test filter plug-ins in.
const std::filesystem::path& TestPluginsDir();

inline std::filesystem::path TestDataPath(const std::string& rel) { return TestDataDir() / rel; }

inline std::filesystem::path TestFixturePath(const std::string& rel) { return TestsDir() / "data" / rel; }

inline bool TestDataAvailable() { return std::filesystem::is_directory(TestDataDir()); }
