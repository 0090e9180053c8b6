#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "imaging/codecs/TifCCITT.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint8_t Reverse(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
  return r;
}

Bytes FromBits(const std::string& bits) {
  Bytes out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return out;
}

std::string ToBits(const Bytes& b, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && i / 8 < b.size(); ++i) s += (b[i / 8] & (0x80 >> (i % 8))) ? '1' : '0';
  return s;
}

Bytes StreamBytes(TMemoryStream& m) {
  Bytes out(static_cast<size_t>(m.Size()));
  m.SetPosition(0);
  if (!out.empty()) m.ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
  return out;
}

// Encoder rows: 1 = black. A few runs of random length with random colour changes.
std::vector<Bytes> RandomRows(int32_t width, int32_t rows, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Bytes> out;
  const size_t rb = static_cast<size_t>((width + 7) / 8);
  for (int32_t y = 0; y < rows; ++y) {
    Bytes r(rb, 0);
    int32_t x = 0;
    bool black = rng() % 2;
    while (x < width) {
      const int32_t run = 1 + static_cast<int32_t>(rng() % (y % 3 == 0 ? 4u : 200u));
      for (int32_t i = x; i < std::min(width, x + run); ++i)
        if (black) r[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
      x += run;
      black = !black;
    }
    if (y > 0 && y % 4 == 1) r = out.back();  // identical rows exercise the vertical mode
    out.push_back(r);
  }
  return out;
}

// Decoder output (1 = white) against encoder input (1 = black), over the row's pixels.
void ExpectInverse(const Bytes& decoded, const Bytes& encoded, int32_t width, int32_t row) {
  for (int32_t x = 0; x < width; ++x) {
    const bool white = decoded[x / 8] & (0x80 >> (x % 8));
    const bool black = encoded[x / 8] & (0x80 >> (x % 8));
    ASSERT_NE(white, black) << "row " << row << " pixel " << x;
  }
}

enum class Kind { MH, G31D, G32D, G4 };

Bytes Encode(Kind k, const std::vector<Bytes>& rows, int32_t width, int32_t fillOrder) {
  TMemoryStream m;
  std::atomic<bool> abort{false};
  int32_t bits = 0;
  uint8_t pending = 0;
  std::vector<uint8_t> ref;
  for (const Bytes& r : rows) {
    switch (k) {
      case Kind::MH: CCITTEncodeMHRow(r.data(), width, m, fillOrder, &abort); break;
      case Kind::G31D: CCITTEncode1DRow(r.data(), width, m, fillOrder, &abort, bits, pending); break;
      case Kind::G32D: CCITTEncode2DRow(r.data(), width, m, fillOrder, &abort, ref, bits, pending); break;
      case Kind::G4: CCITTEncodeG4Row(r.data(), width, m, fillOrder, &abort, ref, bits, pending); break;
    }
  }
  if (k == Kind::G31D) CCITTEncode1DRow(nullptr, width, m, fillOrder, &abort, bits, pending);
  if (k == Kind::G32D) CCITTEncode2DRow(nullptr, width, m, fillOrder, &abort, ref, bits, pending);
  if (k == Kind::G4) CCITTEncodeG4Row(nullptr, width, m, fillOrder, &abort, ref, bits, pending);
  EXPECT_FALSE(abort.load());
  return StreamBytes(m);
}

void DecodeAndCompare(Kind k, const Bytes& data, const std::vector<Bytes>& rows, int32_t width, int32_t fillOrder) {
  const size_t rb = static_cast<size_t>((width + 7) / 8);
  Bytes row(rb), ref(static_cast<size_t>((width + 31) / 32) * 4, 0xFF);
  int64_t bit = 0;
  int32_t offset = 0;
  for (size_t y = 0; y < rows.size(); ++y) {
    const int32_t len = static_cast<int32_t>(data.size());
    switch (k) {
      case Kind::MH:
        offset += CCITTDecodeMHRow(row.data(), data.data() + offset, len - offset, fillOrder, width);
        break;
      case Kind::G31D: bit = CCITTDecode1DRow(row.data(), data.data(), len, fillOrder, bit, width); break;
      case Kind::G32D: bit = CCITTDecode2DRow(row.data(), data.data(), len, true, fillOrder, bit, ref.data(), width); break;
      case Kind::G4: bit = CCITTDecode2DRow(row.data(), data.data(), len, false, fillOrder, bit, ref.data(), width); break;
    }
    ExpectInverse(row, rows[y], width, static_cast<int32_t>(y));
  }
}

}  // namespace

TEST(CCITT, EveryCodingRoundTripsNarrowAndWideRowsInBothFillOrders) {
  for (Kind k : {Kind::MH, Kind::G31D, Kind::G32D, Kind::G4})
    for (int32_t width : {1, 5, 7, 8, 13, 64, 1729, 3000, 6000})
      for (int32_t fo : {1, 2}) {
        SCOPED_TRACE("kind " + std::to_string(static_cast<int>(k)) + " width " + std::to_string(width) +
                     " fill order " + std::to_string(fo));
        const auto rows = RandomRows(width, 12, static_cast<uint32_t>(width * 7 + fo));
        const Bytes data = Encode(k, rows, width, fo);
        DecodeAndCompare(k, data, rows, width, fo);
        if (fo == 2) {
          // The same rows in fill order 1 are the bit-reversed bytes.
          const Bytes fo1 = Encode(k, rows, width, 1);
          ASSERT_EQ(fo1.size(), data.size());
          for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(Reverse(data[i]), fo1[i]);
        }
      }
}

TEST(CCITT, RunCodesOfLongRowsAndRowsStartingBlack) {
  // 3000 white: make-up 2560, make-up 384, terminating 56, padded to a byte.
  std::vector<Bytes> white{Bytes(375, 0)};
  EXPECT_EQ(ToBits(Encode(Kind::MH, white, 3000, 1), 29), "000000011111" "00110111" "01011001" "0");
  // A black first pixel: white run 0 first, then black run 1, then white run 7.
  std::vector<Bytes> black{Bytes{0x80}};
  EXPECT_EQ(ToBits(Encode(Kind::MH, black, 8, 1), 16), "00110101" "010" "1111" "0");
}

TEST(CCITT, Group4StripEndsWithTwoEndsOfLineAndPadding) {
  std::vector<Bytes> rows{Bytes(2, 0)};  // 16 white pixels: one V0 code
  const Bytes data = Encode(Kind::G4, rows, 16, 1);
  EXPECT_EQ(ToBits(data, data.size() * 8), "1" "000000000001" "000000000001" "0000000");
}

TEST(CCITT, EndsOfLineAndShortData) {
  Bytes row(1);
  // 20 fill zeros and the end of line ahead of a row are stepped over: 8 white.
  Bytes d = FromBits(std::string(31, '0') + "1" + "10011");
  EXPECT_EQ(CCITTDecode1DRow(row.data(), d.data(), static_cast<int32_t>(d.size()), 1, 0, 8), 32 + 5);
  EXPECT_EQ(row[0], 0xFF);
  // White 2, then black meets an end of line: the rest of the row is black.
  d = FromBits(std::string("0111") + "000000000001");
  CCITTDecode1DRow(row.data(), d.data(), static_cast<int32_t>(d.size()), 1, 0, 8);
  EXPECT_EQ(row[0], 0xC0);
  // Data ending inside the row: the rest stays white.
  d = FromBits("0111" "10");  // white 2, black 3, then nothing
  CCITTDecode1DRow(row.data(), d.data(), 1, 1, 0, 8);
  EXPECT_EQ(row[0], 0xC7);
}

TEST(CCITT, Group3TwoDimensionalTagBitOneDecodesOneDimensionally) {
  Bytes row(1), ref(4, 0xFF);
  // End of line, tag 1, then white 2 / black 3 / white 3 as one-dimensional codes.
  const Bytes d = FromBits(std::string("000000000001") + "1" + "0111" "10" "1000");
  CCITTDecode2DRow(row.data(), d.data(), static_cast<int32_t>(d.size()), true, 1, 0, ref.data(), 8);
  EXPECT_EQ(row[0], 0xC7);
  EXPECT_EQ(ref[0], 0xC7);
}

TEST(CCITT, DamagedDataStaysInsideItsBuffers) {
  // Vertical codes that point before a0 or past the row, and random bytes: every read stays inside
  // the exact-size heap buffers (the sanitiser watches) and every call returns.
  std::mt19937 rng(5);
  for (int32_t trial = 0; trial < 300; ++trial) {
    const int32_t width = 1 + static_cast<int32_t>(rng() % 40);
    Bytes data(1 + rng() % 24);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    if (trial % 3 == 0) std::fill(data.begin(), data.end(), 0x02);  // runs of VL3 codes
    auto row = std::make_unique<uint8_t[]>(static_cast<size_t>((width + 7) / 8));
    auto ref = std::make_unique<uint8_t[]>(static_cast<size_t>((width + 31) / 32) * 4);
    std::fill(ref.get(), ref.get() + (width + 31) / 32 * 4, static_cast<uint8_t>(rng()));
    int64_t bit = 0;
    for (int32_t y = 0; y < 4; ++y) {
      const int64_t b2 = CCITTDecode2DRow(row.get(), data.data(), static_cast<int32_t>(data.size()), trial % 2, 1,
                                          bit, ref.get(), width);
      EXPECT_LE(b2, static_cast<int64_t>(data.size()) * 8);
      bit = CCITTDecode1DRow(row.get(), data.data(), static_cast<int32_t>(data.size()), 2, b2, width);
    }
    EXPECT_LE(CCITTDecodeMHRow(row.get(), data.data(), static_cast<int32_t>(data.size()), 1, width),
              static_cast<int32_t>(data.size()));
  }
}
