// Small pictures of known samples carrying a colour profile that is far from sRGB, in the layouts
// and file types the readers take, and LittleCMS's own sRGB conversion of their samples to check
// what the program shows against.
#pragma once

#include <lcms2.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace profiled {

constexpr int kW = 16, kH = 8;

// The stored 8-bit levels of pixel (X, Y): channel C of the colours (grey pictures use channel 1),
// and the alpha (0 and 255 among them, and every softness between).
inline uint8_t Level(int X, int Y, int C) {
  switch (C) {
    case 0: return static_cast<uint8_t>(X * 17);
    case 1: return static_cast<uint8_t>((Y * 36 + X * 5) % 256);
    case 2: return static_cast<uint8_t>((X * Y * 7 + 40) % 256);
    default: return static_cast<uint8_t>((X * 17 + Y * 61) % 256);
  }
}

// A 16-bit sample whose high byte is the 8-bit level and whose low byte is not: a reader that took
// the wrong byte shows 64 everywhere.
inline uint16_t Deep(uint8_t V) { return static_cast<uint16_t>(V << 8 | 0x40); }

struct TLayout {
  bool Grey, Alpha;
  int Bits;
  int Channels() const { return (Grey ? 1 : 3) + (Alpha ? 1 : 0); }
  std::string Name() const {
    return std::string(Grey ? "grey" : "rgb") + (Alpha ? "a" : "") + std::to_string(Bits);
  }
};

// The samples of the picture, row after row, as the file stores them (big-endian for PNG).
inline std::vector<uint8_t> Samples(const TLayout& L, bool BigEndian) {
  std::vector<uint8_t> s;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      std::vector<int> channels = L.Grey ? std::vector<int>{1} : std::vector<int>{0, 1, 2};
      if (L.Alpha) channels.push_back(3);
      for (int c : channels) {
        const uint8_t v = Level(x, y, c);
        if (L.Bits == 8) {
          s.push_back(v);
        } else {
          const uint16_t d = Deep(v);
          s.push_back(static_cast<uint8_t>(BigEndian ? d >> 8 : d));
          s.push_back(static_cast<uint8_t>(BigEndian ? d : d >> 8));
        }
      }
    }
  return s;
}

inline void Put32BE(std::string& S, uint32_t V) {
  for (int i = 3; i >= 0; --i) S.push_back(static_cast<char>(V >> (8 * i)));
}

inline std::string PngFile(const TLayout& L, const std::vector<uint8_t>& Profile) {
  const auto chunk = [](const std::string& Type, const std::string& Data) {
    std::string c;
    Put32BE(c, static_cast<uint32_t>(Data.size()));
    const std::string body = Type + Data;
    c += body;
    Put32BE(c, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    return c;
  };
  const auto deflated = [](const std::string& Raw) {
    uLongf n = compressBound(static_cast<uLong>(Raw.size()));
    std::string out(n, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(Raw.data()), static_cast<uLong>(Raw.size()));
    out.resize(n);
    return out;
  };
  std::string ihdr;
  Put32BE(ihdr, kW);
  Put32BE(ihdr, kH);
  ihdr += static_cast<char>(L.Bits);
  ihdr += static_cast<char>(L.Grey ? (L.Alpha ? 4 : 0) : (L.Alpha ? 6 : 2));
  ihdr += std::string(3, '\0');
  const std::vector<uint8_t> s = Samples(L, true);
  const size_t rowBytes = s.size() / kH;
  std::string raw;
  for (int y = 0; y < kH; ++y) {
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(s.data()) + y * rowBytes, rowBytes);
  }
  const std::string iccp =
      Profile.empty()
          ? std::string()
          : chunk("iCCP", std::string("test profile\0\0", 14) + deflated(std::string(Profile.begin(), Profile.end())));
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + iccp + chunk("IDAT", deflated(raw)) +
         chunk("IEND", "");
}

// A JP2 file (Method 2: a restricted ICC profile) or a JPX file (Method 3: any ICC profile) of the
// samples, its boxes written here around a lossless code stream that opj_compress makes of the
// plain PNG; empty when opj_compress fails. Alpha is named as such in a channel definition box.
inline std::string Jp2File(const TLayout& L, const std::vector<uint8_t>& Profile, int Method, const std::string& Dir) {
  const std::string png = Dir + L.Name() + "_plain.png", j2k = Dir + L.Name() + "_plain.j2k";
  std::ofstream(png, std::ios::binary) << PngFile(L, {});
  if (std::system(("opj_compress -n 3 -i '" + png + "' -o '" + j2k + "' >/dev/null 2>&1").c_str()) != 0) return {};
  std::ifstream in(j2k, std::ios::binary);
  const std::string codestream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto box = [](const std::string& Type, const std::string& Data) {
    std::string b;
    Put32BE(b, static_cast<uint32_t>(8 + Data.size()));
    return b + Type + Data;
  };
  const auto be16 = [](std::string& S, uint32_t V) {
    S.push_back(static_cast<char>(V >> 8));
    S.push_back(static_cast<char>(V));
  };
  const bool jpx = Method == 3;
  std::string ftyp = jpx ? "jpx " : "jp2 ";
  Put32BE(ftyp, 0);
  ftyp += jpx ? "jp2 jpx " : "jp2 ";
  std::string ihdr;
  Put32BE(ihdr, kH);
  Put32BE(ihdr, kW);
  be16(ihdr, static_cast<uint32_t>(L.Channels()));
  ihdr += static_cast<char>(L.Bits - 1);
  ihdr += std::string("\x07\0\0", 3);  // wavelet coded, colour space known, no rights data
  std::string colr{static_cast<char>(Method), '\0', static_cast<char>(jpx ? 1 : 0)};
  colr.append(Profile.begin(), Profile.end());
  std::string cdef;
  if (L.Alpha) {
    const int colours = L.Grey ? 1 : 3;
    be16(cdef, static_cast<uint32_t>(colours + 1));
    for (int c = 0; c <= colours; ++c) {
      be16(cdef, static_cast<uint32_t>(c));
      be16(cdef, c < colours ? 0 : 1);                            // a colour, or opacity
      be16(cdef, c < colours ? static_cast<uint32_t>(c + 1) : 0);  // its colour, or the whole pixel
    }
  }
  const std::string header = box("ihdr", ihdr) + box("colr", colr) + (cdef.empty() ? "" : box("cdef", cdef));
  return box("jP  ", "\r\n\x87\n") + box("ftyp", ftyp) + box("jp2h", header) + box("jp2c", codestream);
}

// A 24-bit BMP (a version 5 header) of an RGB layout of 8 bits, its profile embedded after the rows.
inline std::string BmpFile(const TLayout& L, const std::vector<uint8_t>& Profile) {
  std::string f;
  const auto le = [&f](uint32_t V, int Bytes) {
    for (int i = 0; i < Bytes; ++i) f.push_back(static_cast<char>(V >> (8 * i)));
  };
  const uint32_t stride = (kW * 3 + 3) & ~3u, rows = stride * kH, pixelsAt = 14 + 124;
  f += "BM";
  le(pixelsAt + rows + static_cast<uint32_t>(Profile.size()), 4);
  le(0, 4);
  le(pixelsAt, 4);
  le(124, 4);
  le(kW, 4);
  le(kH, 4);  // bottom-up
  le(1, 2);
  le(24, 2);
  le(0, 4);  // no compression
  le(rows, 4);
  le(2835, 4);
  le(2835, 4);
  le(0, 4);
  le(0, 4);
  f.append(16, '\0');  // no masks
  le(0x4D424544, 4);   // an embedded profile
  f.append(48, '\0');  // no end points, no gamma
  le(4, 4);            // meant for pictures
  le(124 + rows, 4);   // the profile, from the start of this header
  le(static_cast<uint32_t>(Profile.size()), 4);
  le(0, 4);
  const std::vector<uint8_t> s = Samples(L, false);
  for (int y = kH - 1; y >= 0; --y) {
    for (int x = 0; x < kW; ++x)
      for (int c = 2; c >= 0; --c) f.push_back(static_cast<char>(s[static_cast<size_t>(3 * (y * kW + x) + c)]));
    f.append(stride - kW * 3, '\0');
  }
  f.append(Profile.begin(), Profile.end());
  return f;
}

// A JPEG of an 8-bit layout without alpha, written by Pillow with the profile; empty when Pillow
// fails.
inline std::string JpegFile(const TLayout& L, const std::vector<uint8_t>& Profile, const std::string& Dir) {
  const std::string png = Dir + L.Name() + "_plain.png", icc = Dir + L.Name() + ".icc", jpg = Dir + L.Name() + "_made.jpg";
  std::ofstream(png, std::ios::binary) << PngFile(L, {});
  std::ofstream(icc, std::ios::binary).write(reinterpret_cast<const char*>(Profile.data()),
                                             static_cast<std::streamsize>(Profile.size()));
  const std::string cmd = "/usr/bin/python3 -c \"from PIL import Image; Image.open('" + png + "').save('" + jpg +
                          "', quality=95, icc_profile=open('" + icc + "', 'rb').read())\"";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream in(jpg, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string TiffFile(const TLayout& L, const std::vector<uint8_t>& Profile) {
  const std::vector<uint8_t> s = Samples(L, false);
  const int spp = L.Channels();
  struct TEntry {
    uint16_t Tag, Type;
    uint32_t Count, Value;
  };
  const uint32_t entries = L.Alpha ? 12 : 11;
  const uint32_t ifdEnd = 8 + 2 + entries * 12 + 4;
  const uint32_t bitsAt = ifdEnd, profileAt = bitsAt + 2 * spp, dataAt = profileAt + static_cast<uint32_t>(Profile.size());
  std::vector<TEntry> e = {{256, 3, 1, kW},
                           {257, 3, 1, kH},
                           {258, 3, static_cast<uint32_t>(spp), spp <= 2 ? 0u : bitsAt},
                           {259, 3, 1, 1},
                           {262, 3, 1, L.Grey ? 1u : 2u},
                           {273, 4, 1, dataAt},
                           {277, 3, 1, static_cast<uint32_t>(spp)},
                           {278, 3, 1, kH},
                           {279, 4, 1, static_cast<uint32_t>(s.size())},
                           {284, 3, 1, 1}};
  if (L.Alpha) e.push_back({338, 3, 1, 2});  // unassociated alpha
  e.push_back({34675, 7, static_cast<uint32_t>(Profile.size()), profileAt});
  std::string f = "II*";
  f += '\0';
  const auto le = [&f](uint32_t V, int Bytes) {
    for (int i = 0; i < Bytes; ++i) f.push_back(static_cast<char>(V >> (8 * i)));
  };
  le(8, 4);
  le(entries, 2);
  for (const TEntry& t : e) {
    le(t.Tag, 2);
    le(t.Type, 2);
    le(t.Count, 4);
    if (t.Tag == 258 && spp <= 2) {
      for (int i = 0; i < 2; ++i) le(i < spp ? L.Bits : 0, 2);
    } else {
      le(t.Value, 4);
    }
  }
  le(0, 4);
  for (int i = 0; i < spp; ++i) le(L.Bits, 2);
  f.append(Profile.begin(), Profile.end());
  f.append(s.begin(), s.end());
  return f;
}

// A document without layers: its merged picture in planes, uncompressed, the profile among its
// resources.
inline std::string PsdFile(const TLayout& L, const std::vector<uint8_t>& Profile) {
  std::string f = "8BPS";
  const auto be = [&f](uint32_t V, int Bytes) {
    for (int i = Bytes - 1; i >= 0; --i) f.push_back(static_cast<char>(V >> (8 * i)));
  };
  const int channels = L.Channels();
  be(1, 2);
  f += std::string(6, '\0');
  be(channels, 2);
  be(kH, 4);
  be(kW, 4);
  be(L.Bits, 2);
  be(L.Grey ? 1 : 3, 2);  // grey or RGB
  be(0, 4);               // no colour-mode data
  const uint32_t padded = static_cast<uint32_t>(Profile.size() + Profile.size() % 2);
  be(4 + 2 + 2 + 4 + padded, 4);
  f += "8BIM";
  be(1039, 2);  // the ICC profile
  be(0, 2);     // an empty name, padded
  be(static_cast<uint32_t>(Profile.size()), 4);
  f.append(Profile.begin(), Profile.end());
  if (Profile.size() % 2) f += '\0';
  be(0, 4);  // no layers
  be(0, 2);  // raw planes
  const std::vector<uint8_t> s = Samples(L, true);
  const int bytes = L.Bits / 8;
  for (int c = 0; c < channels; ++c)
    for (int i = 0; i < kW * kH; ++i)
      f.append(reinterpret_cast<const char*>(s.data()) + (static_cast<size_t>(i) * channels + c) * bytes, bytes);
  return f;
}

inline std::vector<uint8_t> Saved(cmsHPROFILE P) {
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(P, nullptr, &n);
  std::vector<uint8_t> b(n);
  cmsSaveProfileToMem(P, b.data(), &n);
  cmsCloseProfile(P);
  return b;
}

// A wide-gamut RGB profile and a grey one, both of a gamma of 1.8: neither is near sRGB.
inline std::vector<uint8_t> RGBProfile() {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* g = cmsBuildGamma(nullptr, 1.8);
  cmsToneCurve* curves[3] = {g, g, g};
  std::vector<uint8_t> b = Saved(cmsCreateRGBProfile(&white, &primaries, curves));
  cmsFreeToneCurve(g);
  return b;
}

inline std::vector<uint8_t> GreyProfile() {
  cmsToneCurve* g = cmsBuildGamma(nullptr, 1.8);
  std::vector<uint8_t> b = Saved(cmsCreateGrayProfile(cmsD50_xyY(), g));
  cmsFreeToneCurve(g);
  return b;
}

// LittleCMS's sRGB colours of every pixel (R, G, B rounded to 8 bits), from the stored samples.
inline std::vector<uint8_t> Expected(const TLayout& L, const std::vector<uint8_t>& Profile) {
  cmsHPROFILE in = cmsOpenProfileFromMem(Profile.data(), static_cast<cmsUInt32Number>(Profile.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(in, L.Grey ? TYPE_GRAY_FLT : TYPE_RGB_FLT, srgb, TYPE_RGB_FLT,
                                       INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
  std::vector<uint8_t> out;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      float src[3], dst[3];
      for (int c = 0; c < 3; ++c) {
        const uint8_t v = Level(x, y, L.Grey ? 1 : c);
        src[c] = L.Bits == 8 ? v / 255.0f : Deep(v) / 65535.0f;
      }
      cmsDoTransform(t, src, dst, 1);
      for (float d : dst) out.push_back(static_cast<uint8_t>(std::lround(std::clamp(d, 0.0f, 1.0f) * 255)));
    }
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(in);
  return out;
}

}  // namespace profiled
