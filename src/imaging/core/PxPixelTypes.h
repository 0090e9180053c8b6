// Pixel formats and pixel records of the image library.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/Classes.h"

// In this order; bits per pixel and channel count are fixed per format (PxPixelFormatBits,
// PxPixelFormatChannels).
enum TPxPixelFormat : uint8_t {
  pxnull,    // no image
  px1g,      // 1 bit, 1 = white; the leftmost pixel is the byte's most significant bit
  px8p,      // index into the palette
  px8g,      // grey 0..255; also the format of alpha channels (255 = opaque)
  px16g,     // grey 0..65535, little-endian word
  px24RGB,   // TRGB: blue, green, red
  px32f,     // grey as a float, 0.0 black .. 1.0 white
  pxCMYK,    // TCMYK, stored inverted (255 = no ink)
  px48RGB,   // TRGB48: words red, green, blue
  pxCIELab,  // TCIELab
  px32RGB    // TRGBA: blue, green, red, alpha
};
constexpr int kPxPixelFormatCount = 11;

constexpr int32_t PxPixelFormatBits(TPxPixelFormat f) {
  constexpr int32_t bits[kPxPixelFormatCount] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
  return f < kPxPixelFormatCount ? bits[f] : 0;
}
constexpr int32_t PxPixelFormatChannels(TPxPixelFormat f) {
  constexpr int32_t ch[kPxPixelFormatCount] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};
  return f < kPxPixelFormatCount ? ch[f] : 0;
}

struct TRGB {
  uint8_t b = 0, g = 0, r = 0;
  friend bool operator==(const TRGB&, const TRGB&) = default;
};
struct TRGBA {
  uint8_t b = 0, g = 0, r = 0, a = 0;
  friend bool operator==(const TRGBA&, const TRGBA&) = default;
};
struct TRGB48 {
  uint16_t r = 0, g = 0, b = 0;
  friend bool operator==(const TRGB48&, const TRGB48&) = default;
};
struct TCMYK {
  uint8_t c = 0, m = 0, y = 0, k = 0;
  friend bool operator==(const TCMYK&, const TCMYK&) = default;
};
struct TCIELab {
  uint8_t l = 0;
  int8_t a = 0, b = 0;
  friend bool operator==(const TCIELab&, const TCIELab&) = default;
};
static_assert(sizeof(TRGB) == 3 && sizeof(TRGBA) == 4 && sizeof(TRGB48) == 6 && sizeof(TCMYK) == 4 &&
              sizeof(TCIELab) == 3);

using PRGB = TRGB*;
using PRGBA = TRGBA*;
using PRGB48 = TRGB48*;

// Progress of a running operation in percent.
using TPxProgressEvent = std::function<void(TObject* Sender, int32_t per)>;
