#include "imaging/core/PxStaticInit.h"

#include <cmath>
#include <mutex>

#include "imaging/core/PxSettings.h"

namespace {
std::mutex& InitLock() {
  static std::mutex m;
  return m;
}
int32_t gInitCount = 0;

TPxEXIFMakerNoteDeviceInfo Row(std::string sig, TPxMakerNoteBase b, TPxMakerNoteHeaderType h, TPxMakerNoteByteOrder o) {
  TPxEXIFMakerNoteDeviceInfo r;
  r.signature = std::move(sig);
  r.base = b;
  r.headerType = h;
  r.byteOrder = o;
  return r;
}
}  // namespace

const std::array<TPxEXIFMakerNoteDeviceInfo, 10>& PxMakerNoteDevices() {
  using namespace std::string_literals;
  static const std::array<TPxEXIFMakerNoteDeviceInfo, 10> table = {
      Row(""s, pxmnAbsolute, pxmnNONE, pxboFromEXIF),
      Row("SONY CAM \0\0\0"s, pxmnAbsolute, pxmnNONE, pxboFromEXIF),
      Row("SONY DSC \0\0\0"s, pxmnAbsolute, pxmnNONE, pxboFromEXIF),
      Row("Nikon\0\x02\x10\0\0"s, pxmnTIFFHeader, pxmnTIFF, pxboFromTIFFHeader),
      Row("QVC\0\0\0"s, pxmnAbsolute, pxmnNONE, pxboBigEndian),
      Row("EPSON\0\x01\0"s, pxmnAbsolute, pxmnNONE, pxboFromEXIF),
      Row("Nikon\0\x01\0"s, pxmnAbsolute, pxmnNONE, pxboFromEXIF),
      Row("Panasonic\0\0\0"s, pxmnAbsolute, pxmnNONE, pxboFromEXIF),
      Row("FUJIFILM"s, pxmnTIFFHeader, pxmnIFDOFFSET, pxboLittleEndian),
      Row("LEICA\0\0\0"s, pxmnTIFFHeader, pxmnNONE, pxboFromEXIF)};
  return table;
}

const std::array<int32_t, 256>& PxCosineTable() {
  static const std::array<int32_t, 256> table = [] {
    std::array<int32_t, 256> t{};
    for (int i = 0; i < 256; ++i)
      t[static_cast<size_t>(i)] = static_cast<int32_t>(std::nearbyint(64 - 64 * std::cos(i * 3.14159265358979323846 / 255)));
    return t;
  }();
  return table;
}

void PxStaticInitialize() {
  std::lock_guard<std::mutex> lock(InitLock());
  if (gInitCount == 0) {
    PxGetGlobalSettings();
    PxMakerNoteDevices();
    PxCosineTable();
  }
  ++gInitCount;
}

void PxStaticFinalize() {
  std::lock_guard<std::mutex> lock(InitLock());
  if (gInitCount <= 0) return;
  if (--gInitCount == 0) TPxGlobalSettings::DestroySingletonInstance();
}

int32_t PxStaticInitCount() {
  std::lock_guard<std::mutex> lock(InitLock());
  return gInitCount;
}
