// The picture a filter of the library stand-in works on: interleaved bytes, 1, 3 or 4 per pixel
// (B, G, R, A), rows top-down Stride bytes apart. The bridge (ImgSource_Wrapper.h) describes its
// bitmaps this way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

struct TFilterImage {
  uint8_t* Bits = nullptr;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BytesPerPixel = 0;
  ptrdiff_t Stride = 0;

  uint8_t* Row(int32_t y) const { return Bits + static_cast<ptrdiff_t>(y) * Stride; }
  bool Empty() const { return !Bits || Width < 1 || Height < 1 || BytesPerPixel < 1; }
};

// Channel mask bits: 1 red, 2 green, 4 blue, 8 alpha; an 8-bit picture's one channel is bit 1.
// The result has bit i set when byte i of a pixel is to be filtered.
inline uint32_t FLT_ByteMask(int32_t BytesPerPixel, uint32_t ChannelMask) {
  if (BytesPerPixel == 1) return ChannelMask & 1u;
  uint32_t m = 0;
  if (ChannelMask & 4u) m |= 1u;  // blue is byte 0
  if (ChannelMask & 2u) m |= 2u;
  if (ChannelMask & 1u) m |= 4u;
  if (BytesPerPixel == 4 && (ChannelMask & 8u)) m |= 8u;
  return m;
}

// Out becomes In where they are different pictures of the same size.
void FLT_CopyImage(const TFilterImage& In, const TFilterImage& Out);
// Bytes whose bit is clear in ByteMask are copied from In to Out.
void FLT_RestoreUnmasked(const TFilterImage& In, const TFilterImage& Out, uint32_t ByteMask);

inline uint8_t FLT_Clamp(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
inline uint8_t FLT_ClampRound(double v) {
  return static_cast<uint8_t>(v <= 0.0 ? 0 : v >= 255.0 ? 255 : static_cast<int32_t>(v + 0.5));
}
