#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "imaging/codecs/GifLZW.h"
#include "imaging/codecs/TifLZW.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes StreamBytes(TMemoryStream& m) {
  Bytes out(static_cast<size_t>(m.Size()));
  m.SetPosition(0);
  if (!out.empty()) m.ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
  return out;
}

Bytes TiffEncode(const std::vector<Bytes>& rows) {
  TMemoryStream m;
  void* id = nullptr;
  for (const Bytes& r : rows) TIFFLZWCompress(r.data(), static_cast<int32_t>(r.size()), &m, id);
  TIFFLZWCompress(nullptr, 0, &m, id);
  EXPECT_EQ(id, nullptr);
  return StreamBytes(m);
}

// Decodes rows of LineSize bytes; an empty result marks a refused code stream.
std::vector<Bytes> TiffDecode(const Bytes& data, int32_t lineSize, int32_t rows, int32_t fillOrder = 1) {
  std::vector<Bytes> out;
  void* id = nullptr;
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* r = TIFFLZWDecompress(data.data(), static_cast<int32_t>(data.size()), lineSize, id, fillOrder);
    if (!r) {
      out.clear();
      break;
    }
    out.emplace_back(r, r + lineSize);
  }
  TIFFLZWDecompress(nullptr, 0, 0, id, fillOrder);
  EXPECT_EQ(id, nullptr);
  return out;
}

uint8_t Reverse(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
  return r;
}

// MSB-first packing of hand-made code streams.
Bytes PackMSB(const std::vector<std::pair<int, int>>& codes) {
  Bytes out;
  uint32_t acc = 0;
  int n = 0;
  for (auto [code, width] : codes) {
    acc = (acc << width) | static_cast<uint32_t>(code);
    n += width;
    while (n >= 8) {
      out.push_back(static_cast<uint8_t>(acc >> (n - 8)));
      n -= 8;
    }
  }
  if (n) out.push_back(static_cast<uint8_t>(acc << (8 - n)));
  return out;
}

// LSB-first packing for GIF code streams, wrapped as sub-blocks after the code size byte.
Bytes GifData(int codeSize, const std::vector<std::pair<int, int>>& codes) {
  Bytes packed;
  uint64_t acc = 0;
  int n = 0;
  for (auto [code, width] : codes) {
    acc |= static_cast<uint64_t>(code) << n;
    n += width;
    while (n >= 8) {
      packed.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      n -= 8;
    }
  }
  if (n) packed.push_back(static_cast<uint8_t>(acc));
  Bytes out{static_cast<uint8_t>(codeSize)};
  for (size_t i = 0; i < packed.size(); i += 255) {
    const size_t len = std::min<size_t>(255, packed.size() - i);
    out.push_back(static_cast<uint8_t>(len));
    out.insert(out.end(), packed.begin() + static_cast<long>(i), packed.begin() + static_cast<long>(i + len));
  }
  out.push_back(0);
  return out;
}

}  // namespace

TEST(TIFFLZW, RowsRoundTripAcrossStringsAndTableClears) {
  std::mt19937 rng(1);
  for (int32_t lineSize : {1, 3, 17, 1000, 40000}) {
    std::vector<Bytes> rows;
    for (int32_t y = 0; y < 9; ++y) {
      Bytes r(static_cast<size_t>(lineSize));
      for (int32_t i = 0; i < lineSize; ++i)
        r[i] = y % 3 == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>((i / 7 + y) % 5);
      rows.push_back(r);
    }
    const Bytes data = TiffEncode(rows);
    EXPECT_EQ(TiffDecode(data, lineSize, 9), rows) << lineSize;
    // Fill order 2: the same data with every byte's bits reversed.
    Bytes rev(data.size());
    for (size_t i = 0; i < data.size(); ++i) rev[i] = Reverse(data[i]);
    EXPECT_EQ(TiffDecode(rev, lineSize, 9, 2), rows) << lineSize;
  }
}

// The encoder's string table is only a look-up structure: the code stream it produces is fixed by
// the input. These are the size and FNV-1a hash of the stream the first encoder wrote for this
// input (several table clears, random and repeating rows), so a faster table must give them too.
TEST(TIFFLZW, EncoderOutputIsByteForByteTheEstablishedOne) {
  std::mt19937 rng(3);
  std::vector<Bytes> rows;
  for (int y = 0; y < 200; ++y) {
    Bytes r(1500);
    for (int i = 0; i < 1500; ++i) r[i] = y % 4 == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(((i / 5 + y) % 11) * 23);
    rows.push_back(r);
  }
  const Bytes data = TiffEncode(rows);
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : data) {
    h ^= b;
    h *= 1099511628211ull;
  }
  EXPECT_EQ(data.size(), 135734u);
  EXPECT_EQ(h, 0x9446eddb351e68a5ull);
  EXPECT_EQ(TiffDecode(data, 1500, 200), rows);
}

TEST(TIFFLZW, RunOfEqualBytesGrowsOneByteACode) {
  const std::vector<Bytes> rows{Bytes(1000, 7)};
  const Bytes data = TiffEncode(rows);
  // Strings of 1, 2, 3 ... bytes: 44 codes cover 990 bytes, a 45th the rest, plus clear and end.
  EXPECT_LE(data.size(), (47u * 9 + 7) / 8);
  EXPECT_GE(data.size(), (46u * 9) / 8);
  EXPECT_EQ(TiffDecode(data, 1000, 1), rows);
}

TEST(TIFFLZW, DamagedAndShortStreams) {
  // The first code after a clear must be defined.
  EXPECT_TRUE(TiffDecode(PackMSB({{256, 9}, {300, 9}}), 4, 1).empty());
  // The code equal to the next free one: "a", then 258 = "aa".
  EXPECT_EQ(TiffDecode(PackMSB({{256, 9}, {'a', 9}, {258, 9}, {257, 9}}), 3, 1), (std::vector<Bytes>{Bytes(3, 'a')}));
  // Data that stop early: the rest of the row and later rows read as zero, nothing beyond the
  // buffer is touched (the sanitiser watches this exact-size copy).
  const Bytes full = TiffEncode({Bytes(300, 9), Bytes(300, 4)});
  const Bytes cut(full.begin(), full.begin() + 6);
  const auto rows = TiffDecode(cut, 300, 2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], 9);
  EXPECT_EQ(rows[1], Bytes(300, 0));
}

// The old coder of early TIFF writers: codes from the low bit up, each wider code one entry later
// than the current coder's, and a full table kept in use (nothing added) until the data end.
Bytes OldStyleEncode(const Bytes& In) {
  Bytes out;
  uint64_t acc = 0;
  int n = 0;
  int32_t nextFree = 258;
  const auto put = [&](int32_t Code) {
    const int width = std::min(12, static_cast<int>(std::bit_width(static_cast<uint32_t>(nextFree - 1))));
    acc |= static_cast<uint64_t>(Code) << n;
    for (n += width; n >= 8; n -= 8, acc >>= 8) out.push_back(static_cast<uint8_t>(acc));
  };
  std::map<std::pair<int32_t, uint8_t>, int32_t> table;
  put(256);
  int32_t prefix = In[0];
  for (size_t i = 1; i < In.size(); ++i) {
    const auto it = table.find({prefix, In[i]});
    if (it != table.end()) {
      prefix = it->second;
      continue;
    }
    put(prefix);
    if (nextFree < 4096) table[{prefix, In[i]}] = nextFree++;
    prefix = In[i];
  }
  put(prefix);
  if (nextFree < 4096) ++nextFree;  // the reader counts the last code's entry before the end code
  put(257);
  if (n > 0) out.push_back(static_cast<uint8_t>(acc));
  return out;
}

// Old-style strips read as written: past the widths' later steps and past a full table, which
// the old coder goes on using without a clear code (libtiff reads such strips; the current
// coder's data must clear a full table, and a code stream that does not is damaged).
TEST(TIFFLZW, OldStyleStripsReadPastAFullTable) {
  std::mt19937 rng(5);
  Bytes in(60000);
  for (auto& b : in) b = static_cast<uint8_t>(rng() % 16);  // fills the table within a few thousand bytes
  const Bytes data = OldStyleEncode(in);
  ASSERT_EQ(data[0], 0);  // the clear code from the low bit up, as the reader tells the old data
  const auto rows = TiffDecode(data, 6000, 10);
  ASSERT_EQ(rows.size(), 10u);
  for (size_t y = 0; y < rows.size(); ++y)
    EXPECT_EQ(rows[y], Bytes(in.begin() + static_cast<long>(y * 6000), in.begin() + static_cast<long>((y + 1) * 6000))) << y;
  // Past 4096 entries without a clear in the current coder's packing: damaged.
  std::vector<std::pair<int, int>> codes{{256, 9}};
  for (int32_t c = 0; c < 4096 - 258 + 2; ++c)
    codes.push_back({c % 256, std::min(12, static_cast<int>(std::bit_width(static_cast<uint32_t>(258 + c))))});
  EXPECT_TRUE(TiffDecode(PackMSB(codes), 4096, 1).empty());
}

TEST(GIFLZW, ImagesRoundTripAtEveryDepthAndInterlaced) {
  std::mt19937 rng(3);
  for (int32_t bits = 1; bits <= 8; ++bits)
    for (bool interlaced : {false, true})
      for (auto [w, h] : {std::pair{1, 1}, std::pair{9, 3}, std::pair{300, 211}}) {
        Bytes px(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < px.size(); ++i)
          px[i] = static_cast<uint8_t>((i % 97 < 40 ? rng() : i / 50) & ((1u << bits) - 1));
        TMemoryStream m;
        GIFLZWCompress(&m, h, w, interlaced, px.data(), bits);
        const int64_t end = m.Position();
        m.SetPosition(0);
        Bytes back(px.size(), 0xEE);
        GIFLZWDecompress(&m, h, w, interlaced, back.data());
        EXPECT_EQ(m.Position(), end);
        EXPECT_EQ(back, px) << bits << " " << interlaced << " " << w;
      }
}

TEST(GIFLZW, OneBitStartsWithCodeSizeTwoAndThreeBitClear) {
  Bytes px{0, 1, 1, 0};
  TMemoryStream m;
  GIFLZWCompress(&m, 1, 4, false, px.data(), 1);
  const Bytes d = StreamBytes(m);
  ASSERT_GE(d.size(), 3u);
  EXPECT_EQ(d[0], 2);
  EXPECT_EQ(d[2] & 7, 4);
  EXPECT_EQ(d.back(), 0);
}

TEST(GIFLZW, RefusedStreamsStayWhereTheyWere) {
  Bytes px(4, 0xEE);
  auto decode = [&](const Bytes& data) {
    TMemoryStream m;
    m.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    m.SetPosition(0);
    GIFLZWDecompress(&m, 1, 4, false, px.data());
    return m.Position();
  };
  // Code sizes 0 and 12 (a first code of 13 bits) are refused.
  for (int cs : {0, 12}) EXPECT_EQ(decode(GifData(cs, {{1 << cs, cs + 1}, {0, cs + 1}})), 0) << cs;
  // Code size 1 (two-colour pictures some encoders write so; Pillow, ImageMagick and vips read
  // them): two-bit codes, the clear code 2 and the end code 3.
  std::fill(px.begin(), px.end(), 0xEE);
  const Bytes one = GifData(1, {{2, 2}, {1, 2}, {2, 2}, {0, 2}, {2, 2}, {1, 2}, {3, 2}});
  EXPECT_EQ(decode(one), static_cast<int64_t>(one.size()));
  EXPECT_EQ(px, (Bytes{1, 0, 1, 0xEE}));
  // A code beyond the next free one.
  EXPECT_EQ(decode(GifData(2, {{4, 3}, {1, 3}, {7, 3}, {5, 3}})), 0);
  // No clear code at the start: decoded as if there were one.
  std::fill(px.begin(), px.end(), 0xEE);
  const Bytes ok = GifData(2, {{1, 3}, {2, 3}, {5, 3}});
  EXPECT_EQ(decode(ok), static_cast<int64_t>(ok.size()));
  EXPECT_EQ(px, (Bytes{1, 2, 0xEE, 0xEE}));
}

// Minimum code sizes past 8, up to the 11 that leaves the first codes 12 bits, read as written
// (Pillow and ImageMagick read them): clear and end codes above every literal, the table's first
// entry after them.
TEST(GIFLZW, CodeSizesUpTo11Read) {
  for (int cs : {8, 9, 10, 11}) {
    SCOPED_TRACE(cs);
    const int clear = 1 << cs, w = cs + 1;
    const Bytes data = GifData(cs, {{clear, w}, {3, w}, {200, w}, {clear + 2, w}, {clear + 3, w}, {clear + 1, w}});
    TMemoryStream m;
    m.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    m.SetPosition(0);
    Bytes px(8, 0xEE);
    GIFLZWDecompress(&m, 1, 6, false, px.data());
    EXPECT_EQ(m.Position(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(px, (Bytes{3, 200, 3, 200, 200, 3, 0xEE, 0xEE}));
  }
}

// An encoder may keep coding with a full table (a deferred clear): the table stays as it is, codes
// of 12 bits go on referring to its entries, and the picture decodes whole. Written by hand: a
// long single-row picture of literal codes well past 4096 entries, then a code of an early entry.
TEST(GIFLZW, FullTableKeepsDecodingWithoutClear) {
  std::vector<std::pair<int, int>> codes{{4, 3}};
  int width = 3, nextFree = 6, limit = 8;
  for (int i = 0; i < 5000; ++i) {
    codes.push_back({i % 4, width});
    if (i > 0 && nextFree < 4096) {
      ++nextFree;
      if (nextFree >= limit && width < 12) {
        ++width;
        limit *= 2;
      }
    }
  }
  ASSERT_EQ(nextFree, 4096);
  codes.push_back({6, 12});  // entry 6: the first two literals, 0 1
  codes.push_back({5, 12});
  const Bytes data = GifData(2, codes);
  TMemoryStream m;
  m.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  m.SetPosition(0);
  Bytes px(5002, 0xEE);
  GIFLZWDecompress(&m, 1, 5002, false, px.data());
  EXPECT_EQ(m.Position(), static_cast<int64_t>(data.size()));
  int32_t wrong = 0;
  for (int i = 0; i < 5000; ++i) wrong += px[static_cast<size_t>(i)] != i % 4;
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(px[5000], 0);
  EXPECT_EQ(px[5001], 1);
}
