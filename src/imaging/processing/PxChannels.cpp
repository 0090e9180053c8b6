/*
 * Turns a three-letter component map into source indexes once, then permutes the samples of each
 * pixel in place, one template serving both bytes and words.
 */
#include "imaging/processing/PxChannels.h"

#include <cctype>
#include <cstdint>

namespace {

template <class T>
void ReorderRows(TPxBitmap* Bitmap, const int32_t (&Src)[3], TObject* Sender, const TPxProgressEvent& OnProgress) {
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  for (int32_t y = 0; y < h; ++y) {
    T* p = reinterpret_cast<T*>(Bitmap->ScanLine(y));
    for (int32_t x = 0; x < w; ++x, p += 3) {
      // All three old values are copied before any is written: with "RGB", component 2 needs the
      // old component 0, which is overwritten first.
      const T old[3] = {p[0], p[1], p[2]};
      for (int32_t c = 0; c < 3; ++c) p[c] = Src[c] < 0 ? T(0) : old[Src[c]];
    }
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(static_cast<int64_t>(y + 1) * 100 / h));
  }
}

}  // namespace

void ReorderChannels(TPxBitmap* Bitmap, const std::string& Dispo, TObject* Sender, const TPxProgressEvent& OnProgress) {
  if (!Bitmap || Dispo.size() < 3) return;
  int32_t src[3];
  for (int32_t i = 0; i < 3; ++i) {
    // The cast matters because toupper is undefined for negative values, which a plain char can
    // hold.
    switch (std::toupper(static_cast<unsigned char>(Dispo[i]))) {
      case 'B': src[i] = 0; break;
      case 'G': src[i] = 1; break;
      case 'R': src[i] = 2; break;
      case '0': src[i] = -1; break;
      default: return;
    }
  }
  if (Bitmap->PixelFormat() == px24RGB)
    ReorderRows<uint8_t>(Bitmap, src, Sender, OnProgress);
  else if (Bitmap->PixelFormat() == px48RGB)
    ReorderRows<uint16_t>(Bitmap, src, Sender, OnProgress);
}
