// A tiny CFA DNG written field by field, for the RAW decoder tests: 16-bit Bayer (RGGB) samples
// of 12 significant bits, uncompressed, one strip.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rawtest {

// Value gives the sample at (x, y) (12 bits); none: smooth gradients per colour site.
inline std::vector<uint8_t> MakeDng(int W, int H, const std::string& Make = "ZLTest", int Orientation = 1,
                                    const std::function<uint32_t(int, int)>& Value = {}) {
  // The data vector already holds the value as little-endian bytes, while count is in elements of
  // the type: nine fractions give count 9 but 72 bytes.
  struct TTag {
    uint16_t tag, type;
    uint32_t count;
    std::vector<uint8_t> data;
  };
  const auto le16 = [](std::vector<uint8_t>& v, uint32_t x) { v.push_back(x & 255); v.push_back((x >> 8) & 255); };
  const auto le32 = [&](std::vector<uint8_t>& v, uint32_t x) { le16(v, x & 0xFFFF); le16(v, x >> 16); };
  std::vector<TTag> tags;
  const auto shorts = [&](uint16_t t, std::vector<uint32_t> vals) {
    TTag g{t, 3, static_cast<uint32_t>(vals.size()), {}};
    for (uint32_t v : vals) le16(g.data, v);
    tags.push_back(g);
  };
  const auto longs = [&](uint16_t t, std::vector<uint32_t> vals) {
    TTag g{t, 4, static_cast<uint32_t>(vals.size()), {}};
    for (uint32_t v : vals) le32(g.data, v);
    tags.push_back(g);
  };
  const auto bytes = [&](uint16_t t, std::vector<uint8_t> vals) { tags.push_back({t, 1, static_cast<uint32_t>(vals.size()), vals}); };
  const auto ascii = [&](uint16_t t, const std::string& s) {
    // The closing zero byte is part of the value and is counted, so "Bayer" is stored with count
    // 6.
    std::vector<uint8_t> d(s.begin(), s.end());
    d.push_back(0);
    tags.push_back({t, 2, static_cast<uint32_t>(d.size()), d});
  };
  const auto rationals = [&](uint16_t t, uint16_t type, std::vector<int32_t> num, int32_t den) {
    TTag g{t, type, static_cast<uint32_t>(num.size()), {}};
    for (int32_t n : num) {
      le32(g.data, static_cast<uint32_t>(n));
      le32(g.data, static_cast<uint32_t>(den));
    }
    tags.push_back(g);
  };
  const uint32_t pixelBytes = static_cast<uint32_t>(W * H * 2);
  // Tags are added in ascending number, as TIFF requires of a directory. Nothing sorts them later,
  // so a new tag has to go in at its numeric place.
  longs(254, {0});
  longs(256, {static_cast<uint32_t>(W)});
  longs(257, {static_cast<uint32_t>(H)});
  shorts(258, {16});
  shorts(259, {1});
  shorts(262, {32803});
  ascii(271, Make);
  ascii(272, "Bayer");
  // The placeholder has the size of the final value, four bytes, so the layout pass can run before
  // the pixel offset is known.
  longs(273, {0});  // filled below
  shorts(274, {static_cast<uint32_t>(Orientation)});
  shorts(277, {1});
  longs(278, {static_cast<uint32_t>(H)});
  longs(279, {pixelBytes});
  shorts(284, {1});
  shorts(33421, {2, 2});
  bytes(33422, {0, 1, 1, 2});
  bytes(50706, {1, 4, 0, 0});
  ascii(50708, Make + " Bayer");
  shorts(50717, {4095});
  // Nine signed fractions of 10000/10000 or 0/10000, which is the 3 x 3 identity matrix.
  rationals(50721, 10, {10000, 0, 0, 0, 10000, 0, 0, 0, 10000}, 10000);
  rationals(50728, 5, {10000, 10000, 10000}, 10000);
  shorts(50778, {21});

  std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  // Entry count, 12 bytes per entry, then the offset of the next directory. The 22 tags here take
  // 2 + 264 + 4 = 270 bytes, so the first long value lies at 278.
  const uint32_t ifdSize = 2 + 12 * static_cast<uint32_t>(tags.size()) + 4;
  uint32_t extra = 8 + ifdSize;
  std::vector<uint32_t> where(tags.size());
  for (size_t i = 0; i < tags.size(); ++i)
    if (tags[i].data.size() > 4) {
      where[i] = extra;
      // Values longer than four bytes are rounded up to an even length to keep offsets even: the 7
      // bytes of "ZLTest" with its zero take 8, so the next value starts at 286.
      extra += static_cast<uint32_t>((tags[i].data.size() + 1) & ~size_t{1});
    }
  const uint32_t pixelsAt = extra;
  for (size_t i = 0; i < tags.size(); ++i)
    if (tags[i].tag == 273) {
      tags[i].data.clear();
      le32(tags[i].data, pixelsAt);
    }
  le16(f, static_cast<uint32_t>(tags.size()));
  for (size_t i = 0; i < tags.size(); ++i) {
    le16(f, tags[i].tag);
    le16(f, tags[i].type);
    le32(f, tags[i].count);
    if (tags[i].data.size() > 4) {
      le32(f, where[i]);
    } else {
      std::vector<uint8_t> d = tags[i].data;
      // Short values sit in the entry itself, at the front of the four-byte field with zeros after
      // them.
      d.resize(4, 0);
      f.insert(f.end(), d.begin(), d.end());
    }
  }
  // No further directory follows. AppendRgbThumbnail overwrites these four bytes to link its page.
  le32(f, 0);
  // Order, size test and padding must match the layout pass above, or the offsets already written
  // would miss their values.
  for (const TTag& t : tags)
    if (t.data.size() > 4) {
      f.insert(f.end(), t.data.begin(), t.data.end());
      if (t.data.size() & 1) f.push_back(0);
    }
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Smooth gradients per colour site, so interpolation has something to do.
      const bool red = (y % 2 == 0) && (x % 2 == 0), blue = (y % 2 == 1) && (x % 2 == 1);
      const uint32_t v = Value ? Value(x, y) : red ? 400 + x * 60 : blue ? 300 + y * 70 : 600 + (x + y) * 30;
      // Samples are capped at the white level given in tag 50717, those from Value too. A red site
      // at x = 62 would be 400 + 3720 = 4120 and is stored as 4095.
      le16(f, std::min<uint32_t>(v, 4095));
    }
  return f;
}

// Chains an uncompressed 8-bit RGB page (the camera's thumbnail) after the first directory of a
// DNG made by MakeDng; Rgb holds W x H pixels, red first.
inline void AppendRgbThumbnail(std::vector<uint8_t>& Dng, int W, int H, const std::vector<uint8_t>& Rgb) {
  const auto le16 = [](std::vector<uint8_t>& v, uint32_t x) { v.push_back(x & 255); v.push_back((x >> 8) & 255); };
  const auto le32 = [&](std::vector<uint8_t>& v, uint32_t x) { le16(v, x & 0xFFFF); le16(v, x >> 16); };
  const uint32_t n0 = static_cast<uint32_t>(Dng[8] | (Dng[9] << 8));
  // Relies on the first directory starting at byte 8, as MakeDng puts it. With 22 entries the link
  // is at 8 + 2 + 264 = 274.
  const size_t nextAt = 8 + 2 + 12 * size_t{n0};
  if (Dng.size() & 1) Dng.push_back(0);
  const uint32_t pixelsAt = static_cast<uint32_t>(Dng.size());
  Dng.insert(Dng.end(), Rgb.begin(), Rgb.end());
  if (Dng.size() & 1) Dng.push_back(0);
  const uint32_t bpsAt = static_cast<uint32_t>(Dng.size());
  // Three 16-bit values take six bytes, too many for an entry, so they are stored apart and
  // reached by offset.
  for (int i = 0; i < 3; ++i) le16(Dng, 8);
  const uint32_t ifdAt = static_cast<uint32_t>(Dng.size());
  // The link is patched in place, since inserting bytes would shift every offset already stored. A
  // second call would replace this link, not lengthen the chain.
  for (int i = 0; i < 4; ++i) Dng[nextAt + i] = static_cast<uint8_t>(ifdAt >> (8 * i));
  // Here value is either the number itself or, for tags 258 and 273, a file offset.
  struct E {
    uint16_t tag, type;
    uint32_t count, value;
  } e[] = {{254, 4, 1, 1},
           {256, 4, 1, static_cast<uint32_t>(W)},
           {257, 4, 1, static_cast<uint32_t>(H)},
           {258, 3, 3, bpsAt},
           {259, 3, 1, 1},
           {262, 3, 1, 2},
           {273, 4, 1, pixelsAt},
           {277, 3, 1, 3},
           {278, 4, 1, static_cast<uint32_t>(H)},
           {279, 4, 1, static_cast<uint32_t>(Rgb.size())},
           {284, 3, 1, 1}};
  le16(Dng, sizeof e / sizeof e[0]);
  for (const E& x : e) {
    le16(Dng, x.tag);
    le16(Dng, x.type);
    le32(Dng, x.count);
    if (x.type == 3 && x.count == 1) {
      le16(Dng, x.value);
      le16(Dng, 0);
    } else {
      le32(Dng, x.value);
    }
  }
  le32(Dng, 0);
}

}  // namespace rawtest
