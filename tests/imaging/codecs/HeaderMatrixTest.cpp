// What a header can say, in combination: TIFF and BMP files written here for every cell of their
// fields (TIFF: photometric x bits a sample x samples x extra-sample kind x planar x sample format x
// predictor; BMP: header size x compression x depth), each opened as File > Open opens a file (the
// front end, by content) and compared with ImageMagick and Pillow, or refused with a message that
// names the variant. Where the two peers disagree, the picture the file's own rules give (known
// here, since the test wrote the samples) decides which of them is the reference. Also: DICOM
// files that hold no picture, and a bitmap without its file header.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <map>
#include <optional>
#include <sstream>

#include "CodecTestSupport.h"
#include "OpenAsUser.h"
#include "PilOracle.h"
#include "imaging/codecs/CodecCommon.h"
#include "imaging/codecs/CodecRoutes.h"
#include "imaging/io/PixoIO.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kW = 12, kH = 6;

// ---------------------------------------------------------------- the picture every file holds

// Straight colour and alpha of pixel (x, y), 0..1; grey is its own channel.
struct TSource {
  double R, G, B, A, Grey, Extra;
};
TSource SourceAt(int32_t x, int32_t y) {
  static const int kAlpha[kW] = {0, 255, 128, 64, 200, 255, 30, 255, 160, 100, 255, 220};
  TSource s;
  s.R = ((x * 37 + y * 53) % 256) / 255.0;
  s.G = ((x * 71 + y * 29 + 90) % 256) / 255.0;
  s.B = ((x * 13 + y * 97 + 200) % 256) / 255.0;
  s.A = kAlpha[x] / 255.0;
  s.Grey = ((x * 21 + y * 40 + 10) % 256) / 255.0;
  s.Extra = ((x * 5 + y * 3) % 16) / 15.0;
  return s;
}

// A picture as 0xAARRGGBB values.
using TArgb = std::vector<uint32_t>;

uint32_t Argb(int a, int r, int g, int b) {
  auto c = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
  return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}
int Level(double V) { return static_cast<int>(std::lround(std::clamp(V, 0.0, 1.0) * 255)); }

// Mean difference of two pictures as they show over white, plus their alpha; -1 when the sizes
// differ.
double MeanDifference(const TArgb& A, const TArgb& B) {
  if (A.size() != B.size() || A.empty()) return -1;
  double sum = 0;
  for (size_t i = 0; i < A.size(); ++i) {
    const int aa = A[i] >> 24, ba = B[i] >> 24;
    sum += std::abs(aa - ba);
    for (int sh = 0; sh < 24; sh += 8) {
      const double ac = ((A[i] >> sh) & 0xFF) * aa / 255.0 + 255 - aa;
      const double bc = ((B[i] >> sh) & 0xFF) * ba / 255.0 + 255 - ba;
      sum += std::abs(ac - bc);
    }
  }
  return sum / (4.0 * A.size());
}

// ---------------------------------------------------------------- opening as File > Open does

TOpened Open(const fs::path& File) { return OpenAsUser(File, true); }

// ImageMagick's first picture of each file as 8-bit RGBA beside it, two files at a time.
void MagickDump(const std::vector<fs::path>& Files, const fs::path& Dir) {
  if (Files.empty()) return;
  const fs::path list = Dir / "magick.list";
  {
    std::ofstream l(list);
    for (const auto& f : Files) l << f.string() << "\n";
  }
  int rc = 0;
  RunTool("xargs -P 2 -n 1 sh -c 'convert \"$0[0]\" -depth 8 \"rgba:$0.im.rgba\" 2>/dev/null' < '" + list.string() + "'", rc);
}

// The dump of one file (empty when ImageMagick could not read it).
TArgb MagickPixels(const fs::path& File) {
  const fs::path raw = File.string() + ".im.rgba";
  if (!fs::exists(raw)) return {};
  const auto bytes = ReadFileBytes(raw);
  if (bytes.size() != 4u * kW * kH) return {};
  TArgb out;
  for (size_t i = 0; i < bytes.size(); i += 4) out.push_back(Argb(bytes[i + 3], bytes[i], bytes[i + 1], bytes[i + 2]));
  return out;
}

// Checks one opened file against its references: the peer that agrees with the file's own rules
// (Expected, when the cell has such rules), else the first peer that read it.
void CheckCell(const std::string& Name, const TOpened& Ours, const TArgb& Magick, const TArgb& Pil,
               const std::optional<TArgb>& Expected, const std::string& MustName, bool MustRead,
               std::vector<std::string>& Problems) {
  const auto agrees = [&](const TArgb& P) { return !P.empty() && Expected && MeanDifference(P, *Expected) <= 3; };
  const TArgb* ref = nullptr;
  std::string refName;
  if (agrees(Magick)) ref = &Magick, refName = "ImageMagick";
  else if (agrees(Pil)) ref = &Pil, refName = "Pillow";
  else if (Expected) {
    // Two peers that agree with each other but not with the rules mean the rules here are wrong.
    if (!Magick.empty() && !Pil.empty() && MeanDifference(Magick, Pil) <= 3) {
      Problems.push_back(Name + ": ImageMagick and Pillow agree on another picture than the file's rules");
      return;
    }
    ref = &*Expected, refName = "the file's rules";
  } else if (!Magick.empty()) ref = &Magick, refName = "ImageMagick";
  else if (!Pil.empty()) ref = &Pil, refName = "Pillow";
  if (!Ours.Read) {
    if (MustRead && ref) {
      Problems.push_back(Name + ": refused (" + Ours.Why + ") though " + refName + " reads it");
    } else if (Ours.Why.find(MustName) == std::string::npos) {
      Problems.push_back(Name + ": refused without naming it: \"" + Ours.Why + "\"");
    }
    return;
  }
  if (!ref) return;  // no peer reads it and no rule says what it shows
  const double d = MeanDifference(Ours.Pixels, *ref);
  if (d < 0 || d > 3) {
    std::ostringstream s;
    s << Name << ": differs from " << refName << " by " << d << " levels on average";
    Problems.push_back(s.str());
  }
}

// The peers' pictures of files that show the given pictures: Pillow's of all (one run), and
// ImageMagick's of those Pillow does not read, or not as the file's rules say, or (with
// MagickFirst) whose showing no rule gives.
struct TPeers {
  TArgb Magick, Pil;
};
std::vector<TPeers> PeerPictures(const std::vector<fs::path>& Files, const std::vector<std::optional<TArgb>>& Expected,
                                 const fs::path& Dir, bool MagickFirst) {
  const fs::path pil = Dir / "pil";
  fs::create_directories(pil);
  PilDump(Files, pil);
  std::vector<TPeers> out(Files.size());
  std::vector<fs::path> magick;
  for (size_t i = 0; i < Files.size(); ++i) {
    int32_t w = 0, h = 0;
    out[i].Pil = PilPixels(pil, Files[i].filename().string(), w, h);
    if (w != kW || h != kH) out[i].Pil.clear();
    if (out[i].Pil.empty() || (Expected[i] ? MeanDifference(out[i].Pil, *Expected[i]) > 3 : MagickFirst))
      magick.push_back(Files[i]);
  }
  MagickDump(magick, Dir);
  for (size_t i = 0; i < Files.size(); ++i) out[i].Magick = MagickPixels(Files[i]);
  return out;
}

// ---------------------------------------------------------------- TIFF cells

struct TTiffCell {
  int Photometric;  // 0 MinIsWhite, 1 MinIsBlack, 2 RGB, 3 palette, 5 CMYK
  int Bits;
  std::vector<int> Extras;  // ExtraSamples values
  int Planar;
  int Format;  // 1 unsigned, 2 signed, 3 float
  int Predictor;

  int Colours() const { return Photometric == 2 ? 3 : Photometric == 5 ? 4 : 1; }
  int Samples() const { return Colours() + static_cast<int>(Extras.size()); }
  std::string Name() const {
    static const std::map<int, std::string> kPi = {{0, "MinIsWhite"}, {1, "MinIsBlack"}, {2, "RGB"}, {3, "palette"}, {5, "CMYK"}};
    std::string n = kPi.at(Photometric) + " " + std::to_string(Bits) + "-bit " +
                    (Format == 1 ? "uint" : Format == 2 ? "int" : "float") + " x" + std::to_string(Samples());
    if (!Extras.empty()) {
      n += " extra";
      for (int e : Extras) n += " " + std::to_string(e);
    }
    n += Planar == 2 ? " planar" : " chunky";
    if (Predictor > 1) n += " predictor " + std::to_string(Predictor);
    return n;
  }
  // Alpha as the format defines it: the first extra sample when it is associated or unassociated.
  int AlphaKind() const { return !Extras.empty() && (Extras[0] == 1 || Extras[0] == 2) ? Extras[0] : 0; }
};

uint16_t Half(float F) {
  uint32_t x;
  std::memcpy(&x, &F, 4);
  const uint32_t sign = (x >> 16) & 0x8000;
  const int32_t e = static_cast<int32_t>((x >> 23) & 0xFF) - 127 + 15;
  if (F == 0) return static_cast<uint16_t>(sign);
  if (e <= 0) return static_cast<uint16_t>(sign);  // below the half range: zero (our samples never are)
  return static_cast<uint16_t>(sign | (e << 10) | ((x >> 13) & 0x3FF));
}

// The sample bytes (little-endian) of a value 0..1 at the cell's depth and format.
uint64_t IntSample(const TTiffCell& C, double V) {
  if (C.Format == 2) {  // signed: the non-negative half of the range
    const double max = std::ldexp(1.0, C.Bits - 1) - 1;
    return static_cast<uint64_t>(std::llround(V * max));
  }
  const double max = std::ldexp(1.0, C.Bits) - 1;
  return static_cast<uint64_t>(std::llround(V * max));
}
void PutFloat(std::vector<uint8_t>& Out, const TTiffCell& C, double V) {
  if (C.Bits == 16) {
    const uint16_t h = Half(static_cast<float>(V));
    Out.push_back(static_cast<uint8_t>(h));
    Out.push_back(static_cast<uint8_t>(h >> 8));
  } else if (C.Bits == 24) {  // sign, 7-bit exponent (bias 63), 16-bit fraction
    uint32_t v = 0;
    if (V > 0) {
      int e = 0;
      const double f = std::frexp(V, &e);  // V = f * 2^e, f in [0.5, 1)
      const uint32_t frac = static_cast<uint32_t>(std::lround((f * 2 - 1) * 65536)) & 0xFFFF;
      v = (static_cast<uint32_t>(e - 1 + 63) << 16) | frac;
    }
    for (int i = 0; i < 3; ++i) Out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  } else if (C.Bits == 32) {
    const float f = static_cast<float>(V);
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    Out.insert(Out.end(), b, b + 4);
  } else {
    uint8_t b[8];
    std::memcpy(b, &V, 8);
    Out.insert(Out.end(), b, b + 8);
  }
}

// The palette entry of index I of a palette of N entries.
TSource PaletteColour(int I, int N) {
  TSource s{};
  s.R = (I * 97 % N) / double(N - 1 > 0 ? N - 1 : 1);
  s.G = (I * 31 % N) / double(N - 1 > 0 ? N - 1 : 1);
  s.B = (N - 1 - I) / double(N - 1 > 0 ? N - 1 : 1);
  return s;
}
int PaletteIndex(int32_t x, int32_t y, int Bits) { return (x * 5 + y * 3) % (1 << std::min(Bits, 8)); }

// The samples of each pixel as values 0..1 (palette: the index), in file order.
std::vector<double> PixelSamples(const TTiffCell& C, int32_t x, int32_t y) {
  const TSource s = SourceAt(x, y);
  std::vector<double> v;
  const double a = C.AlphaKind() == 1 ? s.A : 1.0;  // associated alpha multiplies the colours
  switch (C.Photometric) {
    case 0: v = {1 - s.Grey * a}; break;
    case 1: v = {s.Grey * a}; break;
    case 2: v = {s.R * a, s.G * a, s.B * a}; break;
    case 3: v = {static_cast<double>(PaletteIndex(x, y, C.Bits))}; break;
    case 5: v = {1 - s.R, 1 - s.G, 1 - s.B, s.Extra / 3}; break;
    default: break;
  }
  for (size_t e = 0; e < C.Extras.size(); ++e) v.push_back(e == 0 && C.AlphaKind() ? s.A : s.Extra);
  return v;
}

// The picture the file's rules give, or none. Signed samples have no rule for their display but
// the one the README states of 8-bit grey and RGB without associated alpha, shown by their stored
// byte (ImageMagick's showing, except where an extra sample makes it take the channels for others).
std::optional<TArgb> TiffExpected(const TTiffCell& C) {
  if (C.Format == 2 && (C.Bits != 8 || C.Photometric > 2 || C.AlphaKind() == 1)) return std::nullopt;
  TArgb out;
  // Stored levels as the reader sees them: integers at their depth, floats as they are.
  const auto q = [&](double V) {
    if (C.Format == 3) return V;
    if (C.Format == 2) return static_cast<double>(IntSample(C, V)) / 255;
    const double max = std::ldexp(1.0, C.Bits) - 1;
    return std::llround(V * max) / max;
  };
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const TSource s = SourceAt(x, y);
      const int alpha = C.AlphaKind() ? Level(q(s.A)) : 255;
      const double a = C.AlphaKind() == 1 ? q(s.A) : 1.0;
      // Premultiplied levels divided by their alpha (nothing to divide where it is 0).
      const auto un = [&](double V) { return a > 0 ? std::min(1.0, V / a) : 0.0; };
      switch (C.Photometric) {
        case 0: {
          const int g = Level(un(1 - q(1 - s.Grey * a)));
          out.push_back(Argb(alpha, g, g, g));
          break;
        }
        case 1: {
          const int g = Level(un(q(s.Grey * a)));
          out.push_back(Argb(alpha, g, g, g));
          break;
        }
        case 2:
          out.push_back(Argb(alpha, Level(un(q(s.R * a))), Level(un(q(s.G * a))), Level(un(q(s.B * a)))));
          break;
        case 3: {
          const TSource p = PaletteColour(PaletteIndex(x, y, C.Bits), 1 << C.Bits);
          // The colour map holds 16-bit levels.
          const auto m = [](double V) { return Level(std::lround(V * 65535) / 65535.0); };
          out.push_back(Argb(alpha, m(p.R), m(p.G), m(p.B)));
          break;
        }
        case 5: {
          const double k = q(s.Extra / 3);
          out.push_back(Argb(alpha, Level(q(s.R) * (1 - k)), Level(q(s.G) * (1 - k)), Level(q(s.B) * (1 - k))));
          break;
        }
        default: break;
      }
    }
  return out;
}

void PutLE(std::vector<uint8_t>& F, uint64_t V, int Bytes) {
  for (int i = 0; i < Bytes; ++i) F.push_back(static_cast<uint8_t>(V >> (8 * i)));
}

// One row of samples (Stride a pixel; of plane Plane, -1 for chunky rows) packed at the cell's depth.
std::vector<uint8_t> PackRow(const TTiffCell& C, const std::vector<double>& V, int Stride, int Plane) {
  std::vector<uint8_t> out;
  // A palette index is the first sample of its pixel as it stands.
  const auto Sample = [&](size_t I) {
    const bool index = C.Photometric == 3 && (Plane < 0 ? I % Stride == 0 : Plane == 0);
    return index ? static_cast<uint64_t>(V[I]) : IntSample(C, V[I]);
  };
  if (C.Format == 3) {
    for (double v : V) PutFloat(out, C, v);
  } else if (C.Bits >= 8) {
    for (size_t i = 0; i < V.size(); ++i) PutLE(out, Sample(i), C.Bits / 8);
  } else {
    out.assign((V.size() * C.Bits + 7) / 8, 0);
    for (size_t i = 0; i < V.size(); ++i) {
      const uint64_t s = Sample(i);
      for (int k = 0; k < C.Bits; ++k)
        if ((s >> (C.Bits - 1 - k)) & 1) {
          const size_t bit = i * C.Bits + k;
          out[bit >> 3] |= static_cast<uint8_t>(0x80 >> (bit & 7));
        }
    }
  }
  const int bytes = C.Bits / 8;
  if (C.Predictor == 2) {  // differences of the samples, at their width, from the right
    for (size_t i = V.size(); i-- > static_cast<size_t>(Stride);) {
      uint64_t a = 0, b = 0;
      std::memcpy(&a, &out[i * bytes], bytes);
      std::memcpy(&b, &out[(i - Stride) * bytes], bytes);
      const uint64_t d = a - b;
      std::memcpy(&out[i * bytes], &d, bytes);
    }
  } else if (C.Predictor == 3) {  // bytes as planes, most significant first, then differenced
    const size_t n = V.size();
    std::vector<uint8_t> planes(out.size());
    for (size_t i = 0; i < n; ++i)
      for (int b = 0; b < bytes; ++b) planes[b * n + i] = out[i * bytes + (bytes - 1 - b)];
    for (size_t i = planes.size(); i-- > static_cast<size_t>(Stride);)
      planes[i] = static_cast<uint8_t>(planes[i] - planes[i - Stride]);
    out = planes;
  }
  return out;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& In) {
  uLongf n = compressBound(static_cast<uLong>(In.size()));
  std::vector<uint8_t> out(n);
  compress(out.data(), &n, In.data(), static_cast<uLong>(In.size()));
  out.resize(n);
  return out;
}

// A little-endian TIFF of the cell: one strip a plane, deflated when a predictor is used.
std::vector<uint8_t> TiffFile(const TTiffCell& C) {
  const int spp = C.Samples();
  const int planes = C.Planar == 2 ? spp : 1;
  std::vector<std::vector<uint8_t>> strips(static_cast<size_t>(planes));
  for (int32_t y = 0; y < kH; ++y) {
    std::vector<std::vector<double>> rows(static_cast<size_t>(planes));
    for (int32_t x = 0; x < kW; ++x) {
      const auto v = PixelSamples(C, x, y);
      for (int j = 0; j < spp; ++j) rows[C.Planar == 2 ? j : 0].push_back(v[static_cast<size_t>(j)]);
    }
    for (int p = 0; p < planes; ++p) {
      const auto row = PackRow(C, rows[static_cast<size_t>(p)], C.Planar == 2 ? 1 : spp, C.Planar == 2 ? p : -1);
      strips[static_cast<size_t>(p)].insert(strips[static_cast<size_t>(p)].end(), row.begin(), row.end());
    }
  }
  if (C.Predictor > 1)
    for (auto& s : strips) s = Deflate(s);

  struct TTag {
    uint16_t Tag, Type;
    std::vector<uint32_t> Values;
  };
  std::vector<TTag> tags = {{256, 4, {kW}}, {257, 4, {kH}}, {258, 3, std::vector<uint32_t>(spp, C.Bits)},
                            {259, 3, {C.Predictor > 1 ? 8u : 1u}}, {262, 3, {static_cast<uint32_t>(C.Photometric)}},
                            {273, 4, {}}, {277, 3, {static_cast<uint32_t>(spp)}}, {278, 4, {kH}}, {279, 4, {}},
                            {284, 3, {static_cast<uint32_t>(C.Planar)}}};
  if (C.Predictor > 1) tags.push_back({317, 3, {static_cast<uint32_t>(C.Predictor)}});
  if (C.Photometric == 3) {
    const int n = 1 << C.Bits;
    std::vector<uint32_t> map(3 * n);
    for (int i = 0; i < n; ++i) {
      const TSource p = PaletteColour(i, n);
      map[i] = static_cast<uint32_t>(std::lround(p.R * 65535));
      map[n + i] = static_cast<uint32_t>(std::lround(p.G * 65535));
      map[2 * n + i] = static_cast<uint32_t>(std::lround(p.B * 65535));
    }
    tags.push_back({320, 3, map});
  }
  if (!C.Extras.empty()) tags.push_back({338, 3, std::vector<uint32_t>(C.Extras.begin(), C.Extras.end())});
  tags.push_back({339, 3, std::vector<uint32_t>(spp, C.Format)});
  std::sort(tags.begin(), tags.end(), [](const TTag& a, const TTag& b) { return a.Tag < b.Tag; });

  std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  // The directory first, then the values that do not fit in it, then the strips.
  const uint32_t dirSize = 2 + 12 * static_cast<uint32_t>(tags.size()) + 4;
  uint32_t extra = 8 + dirSize;
  const auto size = [](const TTag& t) { return static_cast<uint32_t>(t.Values.size()) * (t.Type == 3 ? 2u : 4u); };
  for (auto& t : tags)
    if (t.Tag == 273 || t.Tag == 279) t.Values.assign(static_cast<size_t>(planes), 0);
  for (const auto& t : tags)
    if (size(t) > 4) extra += size(t) + (size(t) & 1);
  uint32_t at = extra;
  for (auto& t : tags) {
    if (t.Tag == 273)
      for (int p = 0; p < planes; ++p) {
        t.Values[static_cast<size_t>(p)] = at;
        at += static_cast<uint32_t>(strips[static_cast<size_t>(p)].size());
      }
    if (t.Tag == 279)
      for (int p = 0; p < planes; ++p) t.Values[static_cast<size_t>(p)] = static_cast<uint32_t>(strips[static_cast<size_t>(p)].size());
  }
  PutLE(f, tags.size(), 2);
  std::vector<uint8_t> values;
  for (const auto& t : tags) {
    PutLE(f, t.Tag, 2);
    PutLE(f, t.Type, 2);
    PutLE(f, t.Values.size(), 4);
    std::vector<uint8_t> bytes;
    for (uint32_t v : t.Values) PutLE(bytes, v, t.Type == 3 ? 2 : 4);
    if (bytes.size() <= 4) {
      bytes.resize(4, 0);
      f.insert(f.end(), bytes.begin(), bytes.end());
    } else {
      PutLE(f, 8 + dirSize + values.size(), 4);
      values.insert(values.end(), bytes.begin(), bytes.end());
      if (values.size() & 1) values.push_back(0);
    }
  }
  PutLE(f, 0, 4);
  f.insert(f.end(), values.begin(), values.end());
  for (const auto& s : strips) f.insert(f.end(), s.begin(), s.end());
  return f;
}

std::vector<TTiffCell> TiffCells() {
  std::vector<TTiffCell> cells;
  const std::vector<std::vector<int>> extras = {{}, {0}, {1}, {2}, {1, 0}};
  for (int pi : {0, 1, 2, 3, 5})
    for (int format : {1, 2, 3})
      for (int bits : {1, 2, 4, 8, 16, 24, 32, 64}) {
        if (format == 1 && bits == 64) continue;
        if (format == 2 && bits != 8 && bits != 16 && bits != 32) continue;
        if (format == 3 && bits < 16) continue;
        if (pi == 3 && (format != 1 || bits > 8)) continue;  // colour maps index unsigned samples
        if (pi == 5 && bits < 8) continue;
        for (const auto& e : extras) {
          // Premultiplying means colours that grow with their value: grey and RGB.
          if (!e.empty() && e[0] == 1 && pi != 1 && pi != 2) continue;
          if (!e.empty() && bits < 8 && !(pi == 1 && bits == 4)) continue;
          for (int planar : {1, 2}) {
            if (planar == 2 && e.empty() && pi != 2 && pi != 5) continue;  // one sample: no planes
            for (int predictor : {1, 2, 3}) {
              if (predictor == 2 && (format == 3 || bits < 8)) continue;
              if (predictor == 3 && format != 3) continue;
              cells.push_back({pi, bits, e, planar, format, predictor});
            }
          }
        }
      }
  return cells;
}

// ---------------------------------------------------------------- BMP cells

struct TBmpCell {
  int HeaderSize;  // 12, 40, 64 (OS/2 2.x), 108, 124
  int Compression;
  int Depth;
  // 16-bit layouts of their own (red, green, blue, alpha), else none: 5-6-5 with bit fields.
  std::array<uint32_t, 4> Masks{};
  std::string Name() const {
    std::string n = "BMP header " + std::to_string(HeaderSize) + " compression " + std::to_string(Compression) + " " +
                    std::to_string(Depth) + "-bit";
    if (Masks[0]) {
      char m[64];
      std::snprintf(m, sizeof(m), " masks %04X %04X %04X %04X", Masks[0], Masks[1], Masks[2], Masks[3]);
      n += m;
    }
    return n;
  }
  // The cell's 16-bit masks: its own, or those of the common layouts.
  std::array<uint32_t, 4> Masks16() const {
    if (Masks[0]) return Masks;
    return Compression == 3 ? std::array<uint32_t, 4>{0xF800, 0x07E0, 0x001F, 0} : std::array<uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0};
  }
  bool Overlapping() const {
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j)
        if (Masks[i] & Masks[j]) return true;
    return false;
  }
};

// The stored value of a level 0..1 in a field of Mask (its bits from the lowest set one), and the
// level 0..255 a reader gives it (v x 255 / max, rounded).
int FieldMax(uint32_t Mask) { return Mask ? static_cast<int>(Mask >> std::countr_zero(Mask)) : 0; }
uint32_t FieldValue(uint32_t Mask, double V) {
  return Mask ? static_cast<uint32_t>(std::lround(V * FieldMax(Mask))) << std::countr_zero(Mask) : 0;
}
int FieldLevel(uint32_t Mask, double V) {
  const int m = FieldMax(Mask);
  return static_cast<int>(std::lround(std::lround(V * m) * 255.0 / m));
}

TSource BmpPalette(int I, int N) { return PaletteColour(I, N); }

// The picture the cell's file holds (straight colours; opaque unless alpha has a bit field).
TArgb BmpExpected(const TBmpCell& C) {
  TArgb out;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const TSource s = SourceAt(x, y);
      if (C.Depth <= 8) {
        const TSource p = BmpPalette(PaletteIndex(x, y, C.Depth), 1 << C.Depth);
        out.push_back(Argb(255, Level(p.R), Level(p.G), Level(p.B)));
      } else if (C.Depth == 16) {
        // 5-6-5 with bit fields, else 5-5-5, or the cell's own fields: the levels the file keeps,
        // widened to the full range; alpha where a field holds it.
        const auto m = C.Masks16();
        out.push_back(Argb(m[3] ? FieldLevel(m[3], s.A) : 255, FieldLevel(m[0], s.R), FieldLevel(m[1], s.G),
                           FieldLevel(m[2], s.B)));
      } else {
        const bool alpha = C.Depth == 32 && C.HeaderSize >= 108 && C.Compression == 3;
        out.push_back(Argb(alpha ? Level(s.A) : 255, Level(s.R), Level(s.G), Level(s.B)));
      }
    }
  return out;
}

// A BMP of the cell, bottom-up; compressions this writer does not code (JPEG, PNG, the OS/2
// Huffman and RLE24) get filler data, for their refusals.
std::vector<uint8_t> BmpFile(const TBmpCell& C, bool FileHeader = true) {
  std::vector<uint8_t> info;
  if (C.HeaderSize == 12) {
    PutLE(info, 12, 4);
    PutLE(info, kW, 2);
    PutLE(info, kH, 2);
    PutLE(info, 1, 2);
    PutLE(info, C.Depth, 2);
  } else {
    PutLE(info, C.HeaderSize, 4);
    PutLE(info, kW, 4);
    PutLE(info, kH, 4);
    PutLE(info, 1, 2);
    PutLE(info, C.Depth, 2);
    PutLE(info, C.Compression, 4);
    PutLE(info, 0, 4);  // image size: filled in below
    PutLE(info, 2835, 4);
    PutLE(info, 2835, 4);
    PutLE(info, C.Depth <= 8 ? 1u << C.Depth : 0u, 4);
    PutLE(info, 0, 4);
    if (C.HeaderSize == 56 || C.HeaderSize >= 108) {
      const bool fields = C.Compression == 3;
      const uint32_t m32[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
      for (int i = 0; i < 4; ++i) PutLE(info, !fields ? 0 : C.Depth == 16 ? C.Masks16()[i] : m32[i], 4);
      if (C.HeaderSize >= 108) PutLE(info, 0x73524742, 4);  // sRGB
      info.resize(C.HeaderSize, 0);
    }
    info.resize(C.HeaderSize, 0);
    if (C.HeaderSize == 40 && C.Compression == 3) {
      const uint32_t m32[3] = {0xFF0000, 0xFF00, 0xFF};
      for (int i = 0; i < 3; ++i) PutLE(info, C.Depth == 16 ? C.Masks16()[i] : m32[i], 4);
    }
    // Alpha bit fields after a 40-byte header: four masks.
    if (C.HeaderSize == 40 && C.Compression == 6 && (C.Depth == 16 || C.Depth == 32)) {
      const uint32_t m32[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
      for (int i = 0; i < 4; ++i) PutLE(info, C.Depth == 16 ? C.Masks16()[i] : m32[i], 4);
    }
  }
  if (C.Depth <= 8) {
    const int n = 1 << C.Depth;
    for (int i = 0; i < n; ++i) {
      const TSource p = BmpPalette(i, n);
      info.push_back(static_cast<uint8_t>(Level(p.B)));
      info.push_back(static_cast<uint8_t>(Level(p.G)));
      info.push_back(static_cast<uint8_t>(Level(p.R)));
      if (C.HeaderSize != 12) info.push_back(0);
    }
  }
  std::vector<uint8_t> px;
  const bool rle8 = C.Compression == 1 && C.HeaderSize != 12, rle4 = C.Compression == 2 && C.HeaderSize != 12;
  const bool coded = C.Compression == 0 || C.HeaderSize == 12 || (C.Compression == 3 && C.HeaderSize != 64) || rle8 ||
                     rle4 || (C.Masks[0] && C.HeaderSize != 64);
  for (int32_t y = kH - 1; y >= 0; --y) {
    std::vector<uint8_t> row;
    if (rle8 || rle4) {
      for (int32_t x = 0; x < kW; x += rle4 ? 2 : 1) {
        const int i0 = PaletteIndex(x, y, C.Depth);
        if (rle4) {
          const int i1 = x + 1 < kW ? PaletteIndex(x + 1, y, C.Depth) : 0;
          px.push_back(static_cast<uint8_t>(x + 1 < kW ? 2 : 1));
          px.push_back(static_cast<uint8_t>(i0 << 4 | i1));
        } else {
          px.push_back(1);
          px.push_back(static_cast<uint8_t>(i0));
        }
      }
      px.push_back(0);
      px.push_back(0);
      continue;
    }
    for (int32_t x = 0; x < kW; ++x) {
      const TSource s = SourceAt(x, y);
      switch (C.Depth) {
        case 1: case 2: case 4: case 8: {
          const int i = PaletteIndex(x, y, C.Depth);
          const size_t bit = static_cast<size_t>(x) * C.Depth;
          if (row.size() <= bit / 8) row.resize(bit / 8 + 1, 0);
          row[bit / 8] |= static_cast<uint8_t>(i << (8 - C.Depth - bit % 8));
          break;
        }
        case 16: {
          // Overlapping fields keep the bits of the later ones where they meet.
          const auto m = C.Masks16();
          uint32_t v = 0;
          const double level[4] = {s.R, s.G, s.B, s.A};
          for (int i = 0; i < 4; ++i) v = (v & ~m[i]) | FieldValue(m[i], level[i]);
          PutLE(row, v, 2);
          break;
        }
        default:
          row.push_back(static_cast<uint8_t>(Level(s.B)));
          row.push_back(static_cast<uint8_t>(Level(s.G)));
          row.push_back(static_cast<uint8_t>(Level(s.R)));
          if (C.Depth == 32) row.push_back(static_cast<uint8_t>(C.HeaderSize >= 108 && C.Compression == 3 ? Level(s.A) : 255));
      }
    }
    row.resize((row.size() + 3) / 4 * 4, 0);
    px.insert(px.end(), row.begin(), row.end());
  }
  if (rle8 || rle4) {
    px.push_back(0);
    px.push_back(1);
  }
  if (!coded) px.assign(px.size(), 0x5A);
  if (C.HeaderSize != 12) {
    const uint32_t n = static_cast<uint32_t>(px.size());
    for (int i = 0; i < 4; ++i) info[20 + i] = static_cast<uint8_t>(n >> (8 * i));
  }
  std::vector<uint8_t> f;
  if (FileHeader) {
    f = {'B', 'M'};
    PutLE(f, 14 + info.size() + px.size(), 4);
    PutLE(f, 0, 4);
    PutLE(f, 14 + info.size(), 4);
  }
  f.insert(f.end(), info.begin(), info.end());
  f.insert(f.end(), px.begin(), px.end());
  return f;
}

std::vector<TBmpCell> BmpCells() {
  std::vector<TBmpCell> cells;
  for (int header : {12, 40, 64, 108, 124})
    for (int compression = 0; compression <= 6; ++compression)
      for (int depth : {1, 2, 4, 8, 16, 24, 32}) {
        if (header == 12 && (compression > 0 || depth == 2 || depth == 16 || depth == 32)) continue;
        cells.push_back({header, compression, depth});
      }
  // 16-bit layouts with alpha (A1R5G5B5, A4R4G4B4, A1R5G5B5 after a 40-byte header with alpha bit
  // fields), without (X1R5G5B5, B5G6R5 in another order), and fields that overlap.
  const std::array<uint32_t, 4> a1555{0x7C00, 0x03E0, 0x001F, 0x8000}, a4444{0x0F00, 0x00F0, 0x000F, 0xF000},
      x1555{0x7C00, 0x03E0, 0x001F, 0}, b565{0x001F, 0x07E0, 0xF800, 0}, over{0xF800, 0x0FE0, 0x001F, 0},
      overAlpha{0x7C00, 0x03E0, 0x001F, 0x8001};
  for (int header : {56, 108, 124})
    for (const auto& m : {a1555, a4444, x1555, b565, over, overAlpha}) cells.push_back({header, 3, 16, m});
  for (const auto& m : {a1555, a4444, over}) cells.push_back({40, 6, 16, m});
  return cells;
}

// What a refusal of a BMP cell must name: its compression (by the OS/2 meaning in a 64-byte header).
std::string BmpCompressionName(const TBmpCell& C) {
  if (C.HeaderSize == 64) {
    static const char* const kOS2[] = {"none (0)", "RLE8 (1)", "RLE4 (2)", "Huffman 1D (3)", "RLE24 (4)"};
    return C.Compression < 5 ? kOS2[C.Compression] : std::to_string(C.Compression);  // no OS/2 meaning
  }
  static const char* const kWin[] = {"none (0)", "RLE8 (1)", "RLE4 (2)", "bit fields (3)", "JPEG (4)", "PNG (5)",
                                     "alpha bit fields (6)"};
  return kWin[C.Compression];
}

// The cells a reader must read, not refuse: the common layouts.
bool BmpMustRead(const TBmpCell& C) {
  const int c = C.Compression, d = C.Depth;
  if (C.Masks[0]) return !C.Overlapping();
  if (C.HeaderSize == 64 && c >= 3) return false;
  return (c == 0 && d != 2) || (c == 1 && d == 8) || (c == 2 && d == 4) || (c == 3 && (d == 16 || d == 32));
}

// ---------------------------------------------------------------- PCX cells

struct TPcxCell {
  int Bits, Planes;
  int Version;  // 0, 2, 3 or 5
  bool RLE;
  std::string Name() const {
    return "PCX version " + std::to_string(Version) + " " + std::to_string(Bits) + " bit x " + std::to_string(Planes) +
           (Planes == 1 ? " plane" : " planes") + (RLE ? " RLE" : " raw");
  }
  // Indexes of up to 16 colours (through the header's palette), 256 through the palette at the
  // end, or three planes of true colour; 1 bit in one plane is black and white.
  bool Readable() const {
    return (Planes == 1 && (Bits == 1 || Bits == 2 || Bits == 4 || Bits == 8)) || (Bits == 1 && Planes <= 4) ||
           (Bits == 8 && Planes == 3);
  }
};

int PcxIndex(const TPcxCell& C, int32_t x, int32_t y) {
  const int bits = C.Bits * C.Planes;
  return bits >= 24 ? 0 : (x * 5 + y * 3) % (1 << std::min(bits, 8));
}

TArgb PcxExpected(const TPcxCell& C) {
  TArgb out;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const TSource s = SourceAt(x, y);
      const int i = PcxIndex(C, x, y);
      if (C.Bits == 8 && C.Planes == 3) {
        out.push_back(Argb(255, Level(s.R), Level(s.G), Level(s.B)));
      } else if (C.Bits == 1 && C.Planes == 1) {
        out.push_back(i ? 0xFFFFFFFFu : 0xFF000000u);
      } else {
        const TSource p = PaletteColour(i, C.Bits * C.Planes == 8 ? 256 : 16);
        out.push_back(Argb(255, Level(p.R), Level(p.G), Level(p.B)));
      }
    }
  return out;
}

std::vector<uint8_t> PcxFile(const TPcxCell& C) {
  const int32_t bpl = ((kW * C.Bits + 7) / 8 + 1) / 2 * 2;
  std::vector<uint8_t> f(128, 0);
  f[0] = 10;
  f[1] = static_cast<uint8_t>(C.Version);
  f[2] = C.RLE ? 1 : 0;
  f[3] = static_cast<uint8_t>(C.Bits);
  PxPutLE16(&f[8], kW - 1);
  PxPutLE16(&f[10], kH - 1);
  PxPutLE16(&f[12], 72);
  PxPutLE16(&f[14], 72);
  for (int i = 0; i < 16; ++i) {
    const TSource p = PaletteColour(i, 16);
    f[16 + 3 * i] = static_cast<uint8_t>(Level(p.R));
    f[17 + 3 * i] = static_cast<uint8_t>(Level(p.G));
    f[18 + 3 * i] = static_cast<uint8_t>(Level(p.B));
  }
  f[65] = static_cast<uint8_t>(C.Planes);
  PxPutLE16(&f[66], static_cast<uint16_t>(bpl));
  PxPutLE16(&f[68], 1);
  for (int32_t y = 0; y < kH; ++y)
    for (int p = 0; p < C.Planes; ++p) {
      std::vector<uint8_t> line(static_cast<size_t>(bpl), 0);
      for (int32_t x = 0; x < kW; ++x) {
        const TSource s = SourceAt(x, y);
        // True colour planes hold red, green and blue; index planes the index's bits, lowest first.
        const int v = C.Bits == 8 && C.Planes == 3 ? Level(p == 0 ? s.R : p == 1 ? s.G : s.B)
                                                   : (PcxIndex(C, x, y) >> (p * C.Bits)) & ((1 << C.Bits) - 1);
        const int bit = x * C.Bits;
        line[static_cast<size_t>(bit / 8)] |= static_cast<uint8_t>(v << (8 - C.Bits - bit % 8));
      }
      for (uint8_t b : line) {
        if (C.RLE && b >= 192) f.push_back(193);
        f.push_back(b);
      }
    }
  if (C.Bits == 8 && C.Planes == 1) {
    f.push_back(12);
    for (int i = 0; i < 256; ++i) {
      const TSource p = PaletteColour(i, 256);
      for (double v : {p.R, p.G, p.B}) f.push_back(static_cast<uint8_t>(Level(v)));
    }
  }
  return f;
}

// ---------------------------------------------------------------- PNM cells

struct TPnmCell {
  std::string Magic;  // P1 .. P7, PF, Pf
  int MaxVal;         // 1 for the bitmaps; for PAM its depth is Depth
  int Depth = 0;      // PAM: samples a pixel
  std::string Name() const {
    return "PNM " + Magic + " maxval " + std::to_string(MaxVal) + (Depth ? " depth " + std::to_string(Depth) : "");
  }
  bool Readable() const { return Magic.size() == 2 && Magic[1] >= '1' && Magic[1] <= '6'; }
  bool Colour() const { return Magic == "P3" || Magic == "P6" || Magic == "PF"; }
  bool Bitmap() const { return Magic == "P1" || Magic == "P4"; }
};

// The grey or the colour of a pixel at the cell's maximum (bitmaps: 1 is black).
std::vector<int> PnmSamples(const TPnmCell& C, int32_t x, int32_t y) {
  const TSource s = SourceAt(x, y);
  const auto q = [&](double V) { return static_cast<int>(std::lround(V * C.MaxVal)); };
  if (C.Bitmap()) return {s.Grey < 0.5 ? 1 : 0};
  if (C.Magic == "P7") {
    const std::vector<double> all = {s.R, s.G, s.B, s.A};
    std::vector<int> v;
    for (int i = 0; i < C.Depth; ++i) v.push_back(q(all[static_cast<size_t>(i)]));
    return v;
  }
  return C.Colour() ? std::vector<int>{q(s.R), q(s.G), q(s.B)} : std::vector<int>{q(s.Grey)};
}

TArgb PnmExpected(const TPnmCell& C) {
  TArgb out;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const auto v = PnmSamples(C, x, y);
      const auto l = [&](int V) { return Level(static_cast<double>(V) / C.MaxVal); };
      if (C.Bitmap()) out.push_back(v[0] ? 0xFF000000u : 0xFFFFFFFFu);
      else if (v.size() == 3) out.push_back(Argb(255, l(v[0]), l(v[1]), l(v[2])));
      else out.push_back(Argb(255, l(v[0]), l(v[0]), l(v[0])));
    }
  return out;
}

std::vector<uint8_t> PnmFile(const TPnmCell& C) {
  std::string head = C.Magic + "\n# a comment\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n";
  if (C.Magic == "P7") {
    static const char* const kTypes[] = {"", "GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
    head = "P7\nWIDTH " + std::to_string(kW) + "\nHEIGHT " + std::to_string(kH) + "\nDEPTH " + std::to_string(C.Depth) +
           "\nMAXVAL " + std::to_string(C.MaxVal) + "\nTUPLTYPE " + kTypes[C.Depth] + "\nENDHDR\n";
  } else if (C.Magic == "PF" || C.Magic == "Pf") {
    head += "-1.0\n";
  } else if (!C.Bitmap()) {
    head += std::to_string(C.MaxVal) + "\n";
  }
  std::vector<uint8_t> f(head.begin(), head.end());
  const bool plain = C.Magic == "P1" || C.Magic == "P2" || C.Magic == "P3";
  for (int32_t y = 0; y < kH; ++y) {
    // Floats run bottom row first.
    const int32_t row = C.Magic[1] == 'F' || C.Magic[1] == 'f' ? kH - 1 - y : y;
    uint8_t bits = 0;
    for (int32_t x = 0; x < kW; ++x) {
      const auto v = PnmSamples(C, x, row);
      if (C.Magic == "P4") {
        bits = static_cast<uint8_t>(bits | v[0] << (7 - x % 8));
        if (x % 8 == 7 || x == kW - 1) f.push_back(std::exchange(bits, 0));
      } else if (plain) {
        std::string t;
        for (int s : v) t += std::to_string(s) + (C.Magic == "P1" ? "" : " ");
        f.insert(f.end(), t.begin(), t.end());
      } else if (C.Magic[1] == 'F' || C.Magic[1] == 'f') {
        for (int s : v) {
          const float fl = static_cast<float>(s) / C.MaxVal;
          uint8_t b[4];
          std::memcpy(b, &fl, 4);
          f.insert(f.end(), b, b + 4);
        }
      } else {
        for (int s : v) {
          if (C.MaxVal > 255) f.push_back(static_cast<uint8_t>(s >> 8));
          f.push_back(static_cast<uint8_t>(s));
        }
      }
    }
    if (plain) f.push_back('\n');
  }
  return f;
}

std::vector<TPnmCell> PnmCells() {
  std::vector<TPnmCell> cells = {{"P1", 1}, {"P4", 1}};
  for (const char* magic : {"P2", "P3", "P5", "P6"})
    for (int maxval : {1, 3, 15, 100, 255, 256, 1000, 4095, 65535}) cells.push_back({magic, maxval});
  for (int depth = 1; depth <= 4; ++depth)
    for (int maxval : {255, 65535}) cells.push_back({"P7", maxval, depth});
  cells.push_back({"PF", 255});
  cells.push_back({"Pf", 255});
  return cells;
}

// Runs the cells of one format: each written, read by the peers and opened here.
template <class TCell>
void CheckCells(const std::vector<TCell>& Cells, const std::string& Ext, const fs::path& Dir,
                const std::function<std::vector<uint8_t>(const TCell&)>& File,
                const std::function<TArgb(const TCell&)>& Expected, const std::function<std::string(const TCell&)>& MustName) {
  std::vector<fs::path> files;
  std::vector<std::optional<TArgb>> expected;
  for (size_t i = 0; i < Cells.size(); ++i) {
    files.push_back(Dir / ("cell" + std::to_string(i) + Ext));
    WriteFileBytes(files.back(), File(Cells[i]));
    expected.push_back(Cells[i].Readable() ? std::optional<TArgb>(Expected(Cells[i])) : std::nullopt);
  }
  const auto peers = PeerPictures(files, expected, Dir, false);
  std::vector<std::string> problems;
  for (size_t i = 0; i < Cells.size(); ++i)
    CheckCell(Cells[i].Name() + " (" + files[i].filename().string() + ")", Open(files[i]), peers[i].Magick,
              peers[i].Pil, expected[i], MustName(Cells[i]), Cells[i].Readable(), problems);
  std::string all;
  for (const auto& p : problems) all += p + "\n";
  EXPECT_TRUE(problems.empty()) << problems.size() << " of " << Cells.size() << " cells:\n" << all;
}

}  // namespace

// PCX of every bit depth in every number of planes, in each version and coding: the layouts that
// hold indexes (up to four planes of 1 bit, the CGA and EGA kinds among them, one plane of 2, 4 or 8
// bits) or true colour read as ImageMagick and Pillow show them, the others are refused by their
// layout.
TEST(HeaderMatrix, EveryPCXCellReadsAsItsPeersOrIsRefusedByName) {
  if (!ToolAvailable("convert") || !PilAvailable()) GTEST_SKIP() << "needs ImageMagick and Pillow";
  std::vector<TPcxCell> cells;
  for (int bits : {1, 2, 4, 8})
    for (int planes = 1; planes <= 4; ++planes)
      for (int version : {0, 2, 3, 5})
        for (bool rle : {true, false}) cells.push_back({bits, planes, version, rle});
  CheckCells<TPcxCell>(cells, ".pcx", TestFolder("pcx-matrix"), PcxFile, PcxExpected, [](const TPcxCell& C) {
    return "pictures of " + std::to_string(C.Bits) + (C.Bits == 1 ? " bit" : " bits") + " a pixel in " +
           std::to_string(C.Planes) + (C.Planes == 1 ? " plane" : " planes") + " cannot be read";
  });
}

// Netpbm files of every magic number, plain and binary, at maximum values of one and two bytes a
// sample: the bitmaps, grey and colour maps read as their samples over their maximum (ImageMagick
// and Pillow where they agree with it); PAM and PFM files are refused by their kind, also when
// their name says nothing of it.
TEST(HeaderMatrix, EveryPNMCellReadsAsItsPeersOrIsRefusedByName) {
  if (!ToolAvailable("convert") || !PilAvailable()) GTEST_SKIP() << "needs ImageMagick and Pillow";
  CheckCells<TPnmCell>(PnmCells(), ".pnm", TestFolder("pnm-matrix"), PnmFile, PnmExpected, [](const TPnmCell& C) {
    return C.Magic == "P7" ? std::string("PAM files (P7) cannot be read")
                           : "floating-point PFM files (" + C.Magic + ") cannot be read";
  });
}

TEST(HeaderMatrix, EveryTIFFCellReadsAsItsPeersOrIsRefusedByName) {
  if (!ToolAvailable("convert") || !PilAvailable()) GTEST_SKIP() << "needs ImageMagick and Pillow";
  const fs::path dir = TestFolder("tiff-matrix");
  const auto cells = TiffCells();
  // Cells that differ only in planar configuration and predictor hold one picture: the peers
  // read the plain (chunky, unpredicted) file of each.
  std::map<std::string, size_t> plainOf;
  std::vector<fs::path> files, plainFiles;
  std::vector<std::optional<TArgb>> expected;
  for (size_t i = 0; i < cells.size(); ++i) {
    files.push_back(dir / ("cell" + std::to_string(i) + ".tif"));
    WriteFileBytes(files.back(), TiffFile(cells[i]));
    TTiffCell plain = cells[i];
    plain.Planar = plain.Predictor = 1;
    if (plainOf.emplace(plain.Name(), plainFiles.size()).second) {
      plainFiles.push_back(dir / ("plain" + std::to_string(plainFiles.size()) + ".tif"));
      WriteFileBytes(plainFiles.back(), TiffFile(plain));
      expected.push_back(TiffExpected(plain));
    }
  }
  // Signed samples have no rule for their showing: ImageMagick's is the one this reader follows.
  const auto peers = PeerPictures(plainFiles, expected, dir, true);
  std::vector<std::string> problems;
  for (size_t i = 0; i < cells.size(); ++i) {
    const TTiffCell& c = cells[i];
    TTiffCell plain = c;
    plain.Planar = plain.Predictor = 1;
    const size_t k = plainOf.at(plain.Name());
    // Unsigned samples of 8 and 16 bits in every photometric and layout are read, never refused.
    const bool mustRead = c.Format == 1 && (c.Bits == 8 || c.Bits == 16);
    CheckCell(c.Name() + " (" + files[i].filename().string() + ")", Open(files[i]), peers[k].Magick, peers[k].Pil,
              expected[k], "of " + std::to_string(c.Bits) + " bit", mustRead, problems);
  }
  std::string all;
  for (const auto& p : problems) all += p + "\n";
  EXPECT_TRUE(problems.empty()) << problems.size() << " of " << cells.size() << " cells:\n" << all;
}

TEST(HeaderMatrix, EveryBMPCellReadsAsItsPeersOrIsRefusedByName) {
  if (!ToolAvailable("convert") || !PilAvailable()) GTEST_SKIP() << "needs ImageMagick and Pillow";
  const fs::path dir = TestFolder("bmp-matrix");
  const auto cells = BmpCells();
  std::vector<fs::path> files;
  std::vector<std::optional<TArgb>> expected;
  for (size_t i = 0; i < cells.size(); ++i) {
    files.push_back(dir / ("cell" + std::to_string(i) + ".bmp"));
    WriteFileBytes(files.back(), BmpFile(cells[i]));
    expected.push_back(BmpMustRead(cells[i]) ? std::optional<TArgb>(BmpExpected(cells[i])) : std::nullopt);
  }
  const auto peers = PeerPictures(files, expected, dir, false);
  std::vector<std::string> problems;
  for (size_t i = 0; i < cells.size(); ++i) {
    const TOpened ours = Open(files[i]);
    // Fields that share bits have no one reading (Pillow: "Unsupported BMP bitfields layout").
    if (cells[i].Overlapping() && ours.Read) problems.push_back(cells[i].Name() + ": read though its bit fields overlap");
    CheckCell(cells[i].Name() + " (" + files[i].filename().string() + ")", ours, peers[i].Magick,
              peers[i].Pil, expected[i],
              cells[i].Overlapping() ? "this kind of BMP file is not supported: bit fields whose masks overlap"
                                     : "compression " + BmpCompressionName(cells[i]),
              BmpMustRead(cells[i]),
              problems);
  }
  std::string all;
  for (const auto& p : problems) all += p + "\n";
  EXPECT_TRUE(problems.empty()) << problems.size() << " of " << cells.size() << " cells:\n" << all;
}

// A bitmap without its file header (the clipboard's form: the info header, the colour table, the
// pixels) opens as Pillow reads it, under its own extension and under any other name.
TEST(HeaderMatrix, BitmapWithoutFileHeaderOpens) {
  if (!PilAvailable()) GTEST_SKIP() << "needs Pillow";
  const fs::path dir = TestFolder("headerless-dib");
  const std::vector<TBmpCell> cells = {{40, 0, 24}, {40, 0, 8}, {40, 3, 16}, {124, 3, 32}, {40, 1, 8}, {12, 0, 4}};
  std::vector<fs::path> files;
  for (size_t i = 0; i < cells.size(); ++i)
    for (const char* ext : {".dib", ".dat"}) {
      files.push_back(dir / ("cell" + std::to_string(i) + ext));
      WriteFileBytes(files.back(), BmpFile(cells[i], false));
    }
  const fs::path pil = dir / "pil";
  fs::create_directories(pil);
  PilDump(files, pil);
  std::vector<std::string> problems;
  for (size_t i = 0; i < files.size(); ++i) {
    int32_t w = 0, h = 0;
    const TArgb pilPixels = PilPixels(pil, files[i].filename().string(), w, h);
    ASSERT_EQ(w, kW) << files[i] << ": Pillow reads the bitmap";
    CheckCell(cells[i / 2].Name() + " without file header (" + files[i].filename().string() + ")", Open(files[i]), {},
              pilPixels, BmpExpected(cells[i / 2]), "", true, problems);
  }
  std::string all;
  for (const auto& p : problems) all += p + "\n";
  EXPECT_TRUE(problems.empty()) << all;
}

// Sound DICOM files without pixel data (a report, a plan, a presentation state), as pydicom
// writes them, are refused as files that hold no picture, not as damaged ones.
TEST(HeaderMatrix, DICOMWithoutPixelDataHoldsNoPicture) {
  if (std::system("/usr/bin/python3 -c 'import pydicom' >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs pydicom";
  const fs::path dir = TestFolder("dicom-no-pixels");
  const std::string script =
      "import os, sys\n"
      "from pydicom.dataset import Dataset, FileMetaDataset\n"
      "from pydicom.uid import ExplicitVRLittleEndian, ImplicitVRLittleEndian\n"
      "import pydicom\n"
      "for name, sop, modality, ts in [('sr.dcm', '1.2.840.10008.5.1.4.1.1.88.11', 'SR', ExplicitVRLittleEndian),\n"
      "    ('rtplan.dcm', '1.2.840.10008.5.1.4.1.1.481.5', 'RTPLAN', ImplicitVRLittleEndian),\n"
      "    ('pr.dcm', '1.2.840.10008.5.1.4.1.1.11.1', 'PR', ExplicitVRLittleEndian)]:\n"
      "  meta = FileMetaDataset()\n"
      "  meta.MediaStorageSOPClassUID = sop\n"
      "  meta.MediaStorageSOPInstanceUID = '1.2.826.0.1.3680043.8.498.1'\n"
      "  meta.TransferSyntaxUID = ts\n"
      "  ds = Dataset()\n"
      "  ds.file_meta = meta\n"
      "  ds.preamble = b'\\0' * 128\n"
      "  ds.is_little_endian = True\n"
      "  ds.is_implicit_VR = ts == ImplicitVRLittleEndian\n"
      "  ds.SOPClassUID = sop\n"
      "  ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID\n"
      "  ds.Modality = modality\n"
      "  ds.PatientName = 'Test^Person'\n"
      "  ds.StudyDate = '20240101'\n"
      "  path = os.path.join(sys.argv[1], name)\n"
      "  ds.save_as(path, write_like_original=False)\n"
      "  back = pydicom.dcmread(path)\n"
      "  assert 'PixelData' not in back and back.Modality == modality\n";
  std::ofstream(dir / "make.py") << script;
  int rc = 0;
  const std::string out = RunTool("/usr/bin/python3 '" + (dir / "make.py").string() + "' '" + dir.string() + "'", rc);
  ASSERT_EQ(rc, 0) << out;
  for (const char* name : {"sr.dcm", "rtplan.dcm", "pr.dcm"}) {
    SCOPED_TRACE(name);
    const TOpened o = Open(dir / name);
    EXPECT_FALSE(o.Read);
    const std::string modality = std::string(name) == "sr.dcm" ? "SR" : std::string(name) == "pr.dcm" ? "PR" : "RTPLAN";
    EXPECT_EQ(o.Why, "the file holds no picture: it is a DICOM dataset without pixel data (modality " + modality + ")");
  }
}
