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

// A JPEG's bytes from its first SOS marker to the end (the picture data and all that follows),
// found by walking the segments before it; empty when the walk does not reach one.
inline std::vector<uint8_t> JpegFromPictureData(const std::vector<uint8_t>& D) {
  for (size_t i = 2; D.size() >= 2 && D[0] == 0xFF && D[1] == 0xD8 && i + 4 <= D.size() && D[i] == 0xFF;) {
    if (D[i + 1] == 0xDA) return std::vector<uint8_t>(D.begin() + static_cast<long>(i), D.end());
    i += 2 + (static_cast<size_t>(D[i + 2]) << 8 | D[i + 3]);
  }
  return {};
}
