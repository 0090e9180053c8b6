// The picture formats of the clipboard: the private raw container, PNG and the packed DIB (as a
// BMP file, which is how DIBs travel between programs here). The decoders take bytes that other
// programs put there: each checks its sizes against the block and refuses what does not fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/PxBitmap.h"

// Format names on the clipboard (MIME types; the raw one is its registered name).
inline constexpr const char* kPxClipboardRawMime = "PIXO RAW FORMAT";
inline constexpr const char* kPxClipboardPngMime = "image/png";
inline constexpr const char* kPxClipboardDibMime = "image/bmp";

// A packed DIB with the 14-byte file header in front.
std::vector<uint8_t> PxDIBToBMPFile(const std::vector<uint8_t>& DIB);

// Each fills Bitmap and returns true, or returns false with Bitmap unchanged.
bool PxDecodeClipboardRaw(const uint8_t* Data, size_t Size, TPxBitmap* Bitmap);
// A PNG file: 24-bit, with an alpha channel when the file has transparency.
bool PxDecodeClipboardPNG(const uint8_t* Data, size_t Size, TPxBitmap* Bitmap);
// A BMP file whose pixels are a DIB (the file header is skipped; its offset is not trusted).
bool PxDecodeClipboardDIB(const uint8_t* Data, size_t Size, TPxBitmap* Bitmap);
