// Fax-coded strips come from outside: every decoder, on any bytes, in both fill orders and with
// and without end-of-line handling, must stay inside its buffers and return.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/codecs/TifCCITT.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 3) return 0;
  // The first two bytes choose the row width and the mode; the rest is the coded data, copied to a
  // heap block of its exact size so that any over-read is caught.
  const int32_t width = 1 + ((Data[0] << 8 | Data[1]) % 5000);
  const int mode = Data[0] & 7;
  std::vector<uint8_t> in(Data + 2, Data + Size);
  const int32_t len = static_cast<int32_t>(in.size());
  const size_t rowBytes = static_cast<size_t>((width + 7) / 8);
  auto row = std::make_unique<uint8_t[]>(rowBytes);
  auto ref = std::make_unique<uint8_t[]>(static_cast<size_t>((width + 31) / 32) * 4);
  std::fill(ref.get(), ref.get() + (width + 31) / 32 * 4, 0xFF);
  const int32_t fillOrder = 1 + (mode & 1);
  int64_t bit = 0;
  int32_t offset = 0;
  for (int32_t y = 0; y < 64 && bit < static_cast<int64_t>(len) * 8 && offset < len; ++y) {
    switch (mode >> 1) {
      case 0: offset += CCITTDecodeMHRow(row.get(), in.data() + offset, len - offset, fillOrder, width) + 1; break;
      case 1: bit = CCITTDecode1DRow(row.get(), in.data(), len, fillOrder, bit, width) + 1; break;
      case 2: bit = CCITTDecode2DRow(row.get(), in.data(), len, true, fillOrder, bit, ref.get(), width) + 1; break;
      default: bit = CCITTDecode2DRow(row.get(), in.data(), len, false, fillOrder, bit, ref.get(), width) + 1; break;
    }
  }
  return 0;
}
