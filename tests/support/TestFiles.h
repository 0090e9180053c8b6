// Whole-file reads and writes for tests that compare bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string ReadFileText(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void WriteFileBytes(const std::filesystem::path& p, const void* Data, size_t Size) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(Data), static_cast<std::streamsize>(Size));
}

inline void WriteFileBytes(const std::filesystem::path& p, const std::string& bytes) {
  WriteFileBytes(p, bytes.data(), bytes.size());
}

inline void WriteFileBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  WriteFileBytes(p, bytes.data(), bytes.size());
}
