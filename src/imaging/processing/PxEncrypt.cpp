/*
 * Turns a key or pass key into 16 bytes, splits them into four words and runs these over a
 * bitmap's rows in place, block by block. TPixoProc's methods wrap that work in
 * RunWholePictureOperation, and the pass key overloads feed their derived key to the byte
 * overloads. Enciphering and deciphering share one row walk, so both cut a row into the same
 * blocks, which the round trip depends on.
 */
#include "imaging/processing/PxEncrypt.h"

#include <algorithm>
#include <cmath>

#include "imaging/processing/PixoProc.h"

namespace {
constexpr uint32_t kDelta = 2654435769u;

uint32_t Load(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
void Store(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16), p[3] = static_cast<uint8_t>(v >> 24);
}

// Deciphering undoes the rounds backwards: z before y, with sum starting at its final value and
// falling. Unsigned wraparound is what makes each subtraction cancel its addition exactly.
void CipherBlock(uint8_t* p, const std::array<uint32_t, 4>& k, bool Decipher) {
  uint32_t y = Load(p), z = Load(p + 4);
  if (!Decipher) {
    uint32_t sum = 0;
    for (int i = 0; i < 32; ++i) {
      sum += kDelta;
      y += (((((z << 4) + k[0]) ^ z) + sum) ^ (z >> 5)) + k[1];
      z += (((((y << 4) + k[2]) ^ y) + sum) ^ (y >> 5)) + k[3];
    }
  } else {
    uint32_t sum = 3337565984u;  // 32 x delta
    for (int i = 0; i < 32; ++i) {
      z -= (((((y << 4) + k[2]) ^ y) + sum) ^ (y >> 5)) + k[3];
      y -= (((((z << 4) + k[0]) ^ z) + sum) ^ (z >> 5)) + k[1];
      sum -= kDelta;
    }
  }
  Store(p, y);
  Store(p + 4, z);
}

void CipherRows(TPxBitmap* B, const TPxCipherKey& Key, const std::array<uint32_t, 4>& k, bool Decipher,
                const TPxProgressEvent& OnProgress, TObject* Sender) {
  const int32_t H = B->Height();
  // Bits are rounded up to whole bytes and row padding stays out: 5 pixels of 24 bits give 15
  // bytes, one block of 8 and 7 bytes for the XOR.
  const int64_t n = (int64_t{B->Width()} * B->BitCount() + 7) / 8;
  for (int32_t y = 0; y < H; ++y) {
    auto* row = static_cast<uint8_t*>(B->GetScanLine(y));
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) CipherBlock(row + i, k, Decipher);
    // The last short block: XOR is its own inverse.
    for (int64_t j = 0; i + j < n; ++j) row[i + j] ^= Key[static_cast<size_t>(j)];
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(std::trunc(static_cast<double>(y) / H * 100)));
  }
  B->UnMapAllRows();
}
}  // namespace

TPxCipherKey PxCipherKey(std::span<const uint8_t> Key) {
  TPxCipherKey k{};
  std::copy_n(Key.begin(), std::min<size_t>(Key.size(), k.size()), k.begin());
  return k;
}

TPxCipherKey PxPasskeyToKey(const std::string& Passkey) {
  uint32_t h[4] = {0, 0, 0, 0};
  for (const char ch : Passkey) {
    const auto c = static_cast<uint8_t>(ch);
    // The arithmetic wraps at 32 bits. For "ab" the first word goes from 97 to 98 + 776 + 794624 -
    // 97 = 795401.
    for (uint32_t j = 0; j < 4; ++j) h[j] = c + (h[j] << (j + 3)) + (h[j] << (j + 13)) - h[j];
  }
  TPxCipherKey k{};
  for (size_t j = 0; j < 4; ++j) Store(&k[4 * j], h[j]);
  return k;
}

std::array<uint32_t, 4> PxCipherKeyWords(const TPxCipherKey& Key) {
  return {Load(&Key[0]), Load(&Key[4]), Load(&Key[8]), Load(&Key[12])};
}

void PxCipherPicture(TPxBitmap* Bitmap, const TPxCipherKey& Key, bool Decipher, const TPxProgressEvent& OnProgress,
                     TObject* Sender) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return;
  const std::array<uint32_t, 4> k = PxCipherKeyWords(Key);
  CipherRows(Bitmap, Key, k, Decipher, OnProgress, Sender);
  // The alpha channel uses the same key but an empty progress handler, so the percentage does not
  // start again from 0.
  if (Bitmap->HasAlphaChannel()) CipherRows(Bitmap->AlphaChannel(), Key, k, Decipher, {}, nullptr);
}

void TPixoProc::Encrypt(std::span<const uint8_t> Key) {
  const TPxCipherKey k = PxCipherKey(Key);
  RunWholePictureOperation(0, [] { return std::string("Encrypt"); },
                           [&] { PxCipherPicture(fPxBitmap, k, false, OnProgress, this); });
}

void TPixoProc::Decrypt(std::span<const uint8_t> Key) {
  const TPxCipherKey k = PxCipherKey(Key);
  RunWholePictureOperation(0, [] { return std::string("Decrypt"); },
                           [&] { PxCipherPicture(fPxBitmap, k, true, OnProgress, this); });
}

// The derived array converts to a span and so picks the byte overload; at 16 bytes it passes
// through PxCipherKey unchanged.
void TPixoProc::Encrypt(const std::string& Passkey) { Encrypt(PxPasskeyToKey(Passkey)); }
void TPixoProc::Decrypt(const std::string& Passkey) { Decrypt(PxPasskeyToKey(Passkey)); }
