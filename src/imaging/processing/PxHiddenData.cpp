// Data hidden in the lowest bit of each colour byte of a 24-bit picture, behind an 8-byte header
// (four marker bytes, the count little-endian). Bytes are taken row by row from the top, in
// memory order within a row; row padding is skipped. Each stream byte is spread bit 0 first.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/processing/PixoProc.h"

namespace {
constexpr TPxPixelFormatSet k24 = PxFormatSet({px24RGB});

// Writes the stream into the lowest bits; the number of stream bytes that fit whole.
int64_t WriteStream(TPxBitmap* bmp, const std::vector<uint8_t>& stream) {
  const int32_t W = bmp->Width(), H = bmp->Height();
  const int64_t bits = static_cast<int64_t>(stream.size()) * 8;
  int64_t k = 0;
  for (int32_t y = 0; y < H && k < bits; ++y) {
    auto* p = static_cast<uint8_t*>(bmp->GetScanLine(y));
    for (int32_t i = 0; i < W * 3 && k < bits; ++i, ++k) {
      const int bit = (stream[static_cast<size_t>(k >> 3)] >> (k & 7)) & 1;
      if ((p[i] & 1) == bit) continue;
      // Every byte moves by one at most and never wraps.
      p[i] = p[i] == 255 ? 254 : static_cast<uint8_t>(p[i] + 1);
    }
  }
  bmp->UnMapAllRows();
  return k / 8;
}

std::vector<uint8_t> MakeStream(const uint8_t* data, int32_t count) {
  if (count == -1) return std::vector<uint8_t>(7, 0xFF);  // an invalid header, no data
  std::vector<uint8_t> s(static_cast<size_t>(count) + 8, 0);
  for (int i = 0; i < 4; ++i) s[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(count) >> (8 * i));
  if (count > 0) std::memcpy(s.data() + 8, data, static_cast<size_t>(count));
  return s;
}

// The data bytes written (0 for the header-only form).
int32_t WriteBlock(TPxBitmap* bmp, const uint8_t* data, int32_t count) {
  const int64_t written = WriteStream(bmp, MakeStream(data, count));
  return count <= 0 ? 0 : static_cast<int32_t>(std::clamp<int64_t>(written - 8, 0, count));
}
}  // namespace

int32_t TPixoProc::GetHiddenDataSpace() {
  if (!PrepareBitmap(k24) || fPxBitmap->PixelFormat() != px24RGB) return 0;
  return static_cast<int32_t>(int64_t{fPxBitmap->Width()} * fPxBitmap->Height() * 3 / 8 - 8);
}

int32_t TPixoProc::WriteHiddenData(const uint8_t* data, int32_t count) {
  if (count < -1 || (count > 0 && data == nullptr)) return 0;
  if (!PrepareBitmap(k24) || fPxBitmap->PixelFormat() != px24RGB) return 0;
  AutoSaveUndo("WriteHiddenData");
  const int32_t written = WriteBlock(fPxBitmap, data, count);
  Update();
  DoFinishWork();
  return written;
}

int32_t TPixoProc::WriteHiddenText(const std::string& text) {
  const auto n = static_cast<int32_t>(std::min<size_t>(text.size(), 0x7FFFFFF7));
  return WriteHiddenData(reinterpret_cast<const uint8_t*>(text.data()), n);
}

int32_t TPixoProc::ReadHiddenData(uint8_t* data, int32_t maxlen) {
  if (!PrepareBitmap(k24) || fPxBitmap->PixelFormat() != px24RGB) return 0;
  if (data == nullptr) maxlen = 0;
  maxlen = std::max(maxlen, 0);
  TPxBitmap* bmp = fPxBitmap;
  const int32_t W = bmp->Width(), H = bmp->Height();
  const int64_t capacity = int64_t{W} * H * 3;
  uint8_t header[8] = {};
  int64_t k = 0;  // stream bits read
  bool valid = false;
  int32_t count = 0;
  uint8_t cur = 0;
  bool done = false;
  for (int32_t y = 0; y < H && !done; ++y) {
    const auto* p = static_cast<const uint8_t*>(bmp->GetScanLine(y));
    for (int32_t i = 0; i < W * 3; ++i) {
      cur = static_cast<uint8_t>(cur | ((p[i] & 1) << (k & 7)));
      ++k;
      if ((k & 7) != 0) continue;
      const int64_t byteNo = k / 8 - 1;
      if (byteNo < 8) {
        header[byteNo] = cur;
        if (byteNo == 7) {
          count = static_cast<int32_t>(uint32_t{header[4]} | (uint32_t{header[5]} << 8) | (uint32_t{header[6]} << 16) |
                                       (uint32_t{header[7]} << 24));
          valid = header[0] == 0 && header[1] == 0 && header[2] == 0 && header[3] == 0 && count >= 0 &&
                  count < capacity;
          if (!valid || std::min(count, maxlen) == 0) {
            done = true;
            break;
          }
        }
      } else {
        const int64_t j = byteNo - 8;
        data[j] = cur;
        if (j + 1 >= std::min(count, maxlen)) {
          done = true;
          break;
        }
      }
      cur = 0;
    }
  }
  bmp->UnMapAllRows();
  DoFinishWork();
  return valid ? count : 0;
}

std::string TPixoProc::ReadHiddenText() {
  const int32_t n = ReadHiddenData(nullptr, 0);
  if (n <= 0) return {};
  // The header's count is the picture's word: the buffer never exceeds what the picture holds.
  const int32_t len = std::min(n, std::max(GetHiddenDataSpace(), 0));
  if (len <= 0) return {};
  std::string s(static_cast<size_t>(len), '\0');
  ReadHiddenData(reinterpret_cast<uint8_t*>(s.data()), len);
  return s;
}

void TPixoProc::ClearHiddenText() {
  const int32_t space = GetHiddenDataSpace();
  // Fewer than 22 pixels hold no header: nothing to clear.
  if (space < 0 || fPxBitmap->PixelFormat() != px24RGB) return;
  AutoSaveUndo("ClearHiddenText");
  const std::vector<uint8_t> zeros(static_cast<size_t>(space), 0);
  WriteBlock(fPxBitmap, zeros.data(), space);
  WriteBlock(fPxBitmap, nullptr, 0);
  Update();
  DoFinishWork();
}
