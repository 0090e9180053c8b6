/*
 * Pins the picture cipher from key to pixels. Pass phrases and raw keys are first checked to give
 * the expected 16-byte keys, then known rows are enciphered in place and compared byte by byte,
 * and last Encrypt and Decrypt run as pairs over many formats, widths and alpha channels. Decrypt
 * must get the key that Encrypt got, and must run on the same picture, because both change the
 * attached bitmap itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ProcTestUtil.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxEncrypt.h"

namespace {
// Joins four bytes lowest first, whatever the machine's byte order: 1, 2, 3, 4 give 0x04030201.
// The casts come before the shifts so that a high byte of 128 or more does not run into the sign
// bit of an int.
uint32_t Word(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
}  // namespace

TEST(Encrypt, KeysFromPassKeys) {
  struct Case {
    std::string pass;
    std::array<uint32_t, 4> words;
  };
  // Each word is a running value multiplied by its own factor before the next character is added.
  // For "ab" the first word is 97 * 8199 + 98 = 795401.
  for (const Case& c : {Case{"a", {97, 97, 97, 97}}, Case{"", {0, 0, 0, 0}},
                        Case{"ab", {97 * 8199 + 98, 97 * 16399 + 98, 97 * 32799 + 98, 97 * 65599 + 98}}})
    EXPECT_EQ(PxCipherKeyWords(PxPasskeyToKey(c.pass)), c.words) << c.pass;
  // Short keys are padded with zeros, long ones cut to 16 bytes.
  const std::vector<uint8_t> shortKey = {1, 2, 3};
  TPxCipherKey padded{};
  padded[0] = 1, padded[1] = 2, padded[2] = 3;
  EXPECT_EQ(PxCipherKey(shortKey), padded);
  std::vector<uint8_t> longKey(20);
  for (size_t i = 0; i < 20; ++i) longKey[i] = uint8_t(i + 1);
  const TPxCipherKey cut = PxCipherKey(longKey);
  EXPECT_EQ(std::vector<uint8_t>(cut.begin(), cut.end()), std::vector<uint8_t>(longKey.begin(), longKey.begin() + 16));
}

TEST(Encrypt, BlocksAndShortTails) {
  // Known answers of the block rounds (worked out apart from this code): a zero block under the
  // zero key, and bytes 1..8 under the key of "a". The 11-byte rows end in a 3-byte XOR tail.
  struct Case {
    TPxCipherKey key;
    uint8_t first;
    uint32_t y, z;
  };
  for (const Case& c : {Case{TPxCipherKey{}, 0, 0x649108b1u, 0x647214d4u}, Case{PxPasskeyToKey("a"), 1, 0xcfda8c56u, 0x205ba390u}}) {
    TPxBitmap b(11, 2, px8g);
    for (int32_t y = 0; y < 2; ++y) {
      auto* r = static_cast<uint8_t*>(b.GetScanLine(y));
      for (int i = 0; i < 11; ++i) r[i] = c.first == 0 ? uint8_t(i < 8 ? 0 : 40 + i) : uint8_t(i + 1);
    }
    auto p = TPixoProc::CreateFromBitmap(&b);
    p->Encrypt(c.key);
    // Row 1 holds the same plain bytes as row 0, so it meets the known answer only if nothing
    // carries over from the row above.
    const auto* r = static_cast<uint8_t*>(b.GetScanLine(1));
    EXPECT_EQ(Word(r), c.y);
    EXPECT_EQ(Word(r + 4), c.z);
    for (int i = 8; i < 11; ++i) EXPECT_EQ(r[i], uint8_t((c.first == 0 ? 40 + i : i + 1) ^ c.key[size_t(i - 8)])) << i;
  }
  // A row shorter than 8 bytes (1 bit x 40) is only XORed.
  auto one = RandomPicture(40, 3, px1g, 4);
  TPxBitmap before(one.get());
  const TPxCipherKey k = PxPasskeyToKey("secret");
  TPixoProc::CreateFromBitmap(one.get())->Encrypt(k);
  for (int32_t y = 0; y < 3; ++y)
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(static_cast<uint8_t*>(one->GetScanLine(y))[i], static_cast<uint8_t*>(before.GetScanLine(y))[i] ^ k[size_t(i)]);
}

TEST(Encrypt, DecryptRestoresEveryFormatAndWidth) {
  const std::vector<TPxPixelFormat> formats = {px1g, px8p, px8g, px16g, px24RGB, px32f, pxCMYK, px48RGB, pxCIELab, px32RGB};
  for (TPxPixelFormat pf : formats)
    for (int32_t w : {1, 3, 5, 8, 13, 64, 67})
      for (bool alpha : {false, true}) {
        auto b = RandomPicture(w, 4, pf, uint32_t(w * 31 + pf), w == 67);
        if (alpha) {
          auto a = RandomPicture(w, 4, px8g, uint32_t(w));
          a->UnMapAllRows();
          b->AlphaChannel()->Assign(a.get());
        }
        TPxBitmap before(b.get());
        TObject owner;
        TPixoProc p(&owner);
        p.AttachToPxBitmap(b.get());
        p.Encrypt(std::string("pass key"));
        if (w > 1) {  // one-pixel-wide pictures store no undo entry
          EXPECT_EQ(p.UndoCaptions(0), "Encrypt");
        }
        // Narrow pictures are left out: a 1-bit row one pixel wide shows a single bit, and XOR
        // with a zero key bit leaves that bit as it was.
        if (w >= 64) {
          EXPECT_FALSE(SamePixels(*b, before)) << int(pf);
          if (alpha) {
            EXPECT_FALSE(SamePixels(*b->AlphaChannel(), *before.AlphaChannel())) << int(pf);
          }
        }
        p.Decrypt(std::string("pass key"));
        if (w > 1) {
          EXPECT_EQ(p.UndoCaptions(0), "Decrypt");
        }
        ASSERT_TRUE(SamePixels(*b, before)) << int(pf) << " width " << w << " alpha " << alpha;
        if (alpha) {
          ASSERT_TRUE(SamePixels(*b->AlphaChannel(), *before.AlphaChannel())) << int(pf) << " width " << w;
        }
      }
  // Twice each way.
  auto b = RandomPicture(29, 5, px24RGB, 8);
  TPxBitmap before(b.get());
  auto p = TPixoProc::CreateFromBitmap(b.get());
  const std::vector<uint8_t> key = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16};
  p->Encrypt(key);
  p->Encrypt(key);
  p->Decrypt(key);
  p->Decrypt(key);
  EXPECT_TRUE(SamePixels(*b, before));
}
