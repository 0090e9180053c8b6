// Scrambling of pixel data with the Tiny Encryption Algorithm: every row's pixel bytes in blocks
// of 8 (a shorter last block XORed with the key), so the picture keeps its size and format.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "imaging/core/PxBitmap.h"

using TPxCipherKey = std::array<uint8_t, 16>;

// The 16 key bytes: a shorter key padded with zeros, a longer one cut.
TPxCipherKey PxCipherKey(std::span<const uint8_t> Key);
// The key derived from a pass key (the all-zero key for an empty one).
TPxCipherKey PxPasskeyToKey(const std::string& Passkey);
// The four little-endian key words.
std::array<uint32_t, 4> PxCipherKeyWords(const TPxCipherKey& Key);
// Enciphers (or deciphers) the rows of the picture and then of its alpha channel in place.
void PxCipherPicture(TPxBitmap* Bitmap, const TPxCipherKey& Key, bool Decipher, const TPxProgressEvent& OnProgress = {},
                     TObject* Sender = nullptr);
