#include "imaging/codecs/PxPSD.h"

#include <zlib.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <array>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "imaging/codecs/CodecCommon.h"
#include "imaging/core/PxICC.h"
#include "imaging/core/PxIPTC.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/PxEXIFBlock.h"
#include "imaging/io/PxJPEG.h"
#include "imaging/io/PxJpegTransform.h"
#include "imaging/processing/PixoProc.h"

namespace {

// Header, rectangle and count limits; anything larger is damage, not a picture.
constexpr int32_t kMaxSide = 300000;
constexpr int32_t kMaxLayers = 8000;
constexpr int32_t kMaxLayerChannels = 56;
// A document holds up to 56 colour and alpha channels, and its merged picture's transparency
// beside them (Photoshop writes 57 for RGB with 53 alpha channels and transparency).
constexpr int32_t kMaxChannels = 57;

// What a layer whose tagged blocks hold one of these keys puts into the document's picture, by
// the name Photoshop gives it. Adjustment layers change what lies beneath them and never hold
// it in their pixels; the others draw what they hold in their pixels when they have any.
struct TLayerKind {
  const char* Key;
  const char* Name;
  bool Adjustment;
};
constexpr TLayerKind kLayerKinds[] = {
    {"levl", "Levels", true},           {"curv", "Curves", true},          {"brit", "Brightness/Contrast", true},
    {"blnc", "Color Balance", true},    {"hue2", "Hue/Saturation", true},  {"hue ", "Hue/Saturation", true},
    {"selc", "Selective Color", true},  {"mixr", "Channel Mixer", true},   {"grdm", "Gradient Map", true},
    {"phfl", "Photo Filter", true},     {"expA", "Exposure", true},        {"vibA", "Vibrance", true},
    {"nvrt", "Invert", true},           {"post", "Posterize", true},       {"thrs", "Threshold", true},
    {"blwh", "Black & White", true},    {"clrL", "Color Lookup", true},    {"SoCo", "Solid Color fill", false},
    {"GdFl", "Gradient fill", false},   {"PtFl", "Pattern fill", false},   {"SoLd", "Smart Object", false},
    {"PlLd", "Smart Object", false},    {"SoLE", "Smart Object", false},   {"TySh", "Text", false},
};

class EPSDData : public EReadError {
  using EReadError::EReadError;
};
// The file ends before a field it declares: cut short.
class EPSDEnd : public EPSDData {
  using EPSDData::EPSDData;
};

uint8_t RByte(TStream& S) {
  uint8_t b;
  if (S.Read(&b, 1) != 1) throw EPSDEnd("PSD: data ends early");
  return b;
}
uint16_t RBE16(TStream& S) {
  uint8_t b[2];
  if (S.Read(b, 2) != 2) throw EPSDEnd("PSD: data ends early");
  return PxGetBE16(b);
}
uint32_t RBE32(TStream& S) {
  uint8_t b[4];
  if (S.Read(b, 4) != 4) throw EPSDEnd("PSD: data ends early");
  return PxGetBE32(b);
}
void RBytes(TStream& S, void* P, int64_t N) {
  if (N > 0 && S.Read(P, static_cast<int32_t>(N)) != N) throw EPSDEnd("PSD: data ends early");
}

int64_t RowLen(int32_t Width, int32_t Depth) { return (static_cast<int64_t>(Width) * Depth + 7) / 8; }

// Bytes left before End; none once a seek has carried the stream past it (a difference would wrap).
uint64_t Room(TStream& S, int64_t End) {
  const int64_t p = S.Position();
  return p >= End ? 0 : static_cast<uint64_t>(End - p);
}

// The next tagged block before End ("8BIM" or "8B64", a key, a length): its key into Key, the
// stream at its data, BlockEnd where it ends; false at anything else.
bool NextTaggedBlock(TStream& S, int64_t End, char (&Key)[4], int64_t& BlockEnd) {
  if (Room(S, End) < 12) return false;
  uint8_t tag[8];
  RBytes(S, tag, 8);
  if (std::memcmp(tag, "8BIM", 4) != 0 && std::memcmp(tag, "8B64", 4) != 0) return false;
  const uint32_t len = RBE32(S);
  if (len > Room(S, End)) return false;
  std::memcpy(Key, tag + 4, 4);
  BlockEnd = S.Position() + len;
  return true;
}

// Walks a layer's effects descriptor (the body of "lfx2" or "lmfx"): a class, then keyed items
// of typed values, nested descriptors and lists among them. Bad is set at a value of a type it
// does not know or one that runs past the block.
struct TDescriptorWalk {
  const uint8_t* P;
  size_t N, I = 0;
  bool Bad = false;
  int32_t Depth = 0;

  bool Need(size_t K) {
    if (Bad || N - I < K) Bad = true;
    return !Bad;
  }
  uint32_t U32() {
    if (!Need(4)) return 0;
    I += 4;
    return PxGetBE32(P + I - 4);
  }
  void Skip(size_t K) {
    if (Need(K)) I += K;
  }
  // A key or class: a length and that many bytes, or a length of 0 and four bytes.
  std::string Key() {
    const uint32_t n = U32();
    const size_t len = n ? n : 4;
    if (!Need(len)) return {};
    I += len;
    return std::string(reinterpret_cast<const char*>(P + I - len), len);
  }
  void Text() {
    const uint32_t n = U32();
    if (n > (N - I) / 2) Bad = true;
    else I += 2 * static_cast<size_t>(n);
  }
  std::string Type() {
    if (!Need(4)) return {};
    I += 4;
    return std::string(reinterpret_cast<const char*>(P + I - 4), 4);
  }
  bool Bool() { return Need(1) && P[I++] != 0; }

  // A descriptor: Visit(key, type) sees each item with the stream at its value and says whether
  // it read the value; the others are skipped.
  void Descriptor(const std::function<bool(const std::string&, const std::string&)>& Visit) {
    if (++Depth > 32) Bad = true;
    Text();
    Key();
    const uint32_t count = U32();
    if (count > (N - I) / 8) Bad = true;
    for (uint32_t k = 0; k < count && !Bad; ++k) {
      const std::string key = Key();
      const std::string type = Type();
      if (!Bad && !(Visit && Visit(key, type))) Value(type);
    }
    --Depth;
  }
  void Value(const std::string& T) {
    if (T == "Objc" || T == "GlbO") {
      Descriptor(nullptr);
    } else if (T == "VlLs") {
      const uint32_t count = U32();
      if (count > (N - I) / 4) Bad = true;
      for (uint32_t k = 0; k < count && !Bad; ++k) Value(Type());
    } else if (T == "doub" || T == "comp") {
      Skip(8);
    } else if (T == "UntF") {
      Skip(12);
    } else if (T == "UnFl") {
      Skip(4);
      const uint32_t count = U32();
      if (count > (N - I) / 8) Bad = true;
      else Skip(8 * static_cast<size_t>(count));
    } else if (T == "long") {
      Skip(4);
    } else if (T == "bool") {
      Skip(1);
    } else if (T == "TEXT") {
      Text();
    } else if (T == "enum") {
      Key();
      Key();
    } else if (T == "type" || T == "GlbC") {
      Text();
      Key();
    } else if (T == "alis" || T == "tdta" || T == "Pth ") {
      Skip(U32());
    } else if (T == "obj ") {
      const uint32_t count = U32();
      for (uint32_t k = 0; k < count && !Bad; ++k) {
        const std::string r = Type();
        Text();
        Key();
        if (r == "prop") Key();
        else if (r == "Enmr") Key(), Key();
        else if (r == "rele" || r == "Idnt" || r == "indx") Skip(4);
        else if (r == "name") Text();
        else if (r != "Clss") Bad = true;
      }
    } else {
      Bad = true;
    }
  }
};

// The effects a layer's effects block switches on, by the names Photoshop gives them. A block
// that cannot be walked names its effects as a whole.
void ReadLayerEffects(const uint8_t* D, size_t N, bool Object, std::vector<std::string>& Out) {
  static const char* const kEffects[][3] = {
      // descriptor key, key of a list of several, name
      {"DrSh", "dropShadowMulti", "Drop Shadow"},    {"IrSh", "innerShadowMulti", "Inner Shadow"},
      {"OrGl", "", "Outer Glow"},                    {"IrGl", "", "Inner Glow"},
      {"ebbl", "", "Bevel and Emboss"},              {"ChFX", "", "Satin"},
      {"SoFi", "solidFillMulti", "Color Overlay"},   {"GrFl", "gradientFillMulti", "Gradient Overlay"},
      {"patternFill", "", "Pattern Overlay"},        {"FrFX", "frameFXMulti", "Stroke"},
  };
  std::vector<std::string> on;
  if (Object) {
    TDescriptorWalk w{D, N};
    w.Skip(8);  // the block's version and the descriptor's
    bool master = true;
    w.Descriptor([&](const std::string& Key, const std::string& Type) {
      if (Key == "masterFXSwitch" && Type == "bool") {
        master = w.Bool();
        return true;
      }
      for (const auto& e : kEffects) {
        const bool single = Key == e[0] && Type == "Objc";
        const bool several = *e[1] && Key == e[1] && Type == "VlLs";
        if (!single && !several) continue;
        auto one = [&] {
          bool enabled = true;
          w.Descriptor([&](const std::string& K, const std::string& T) {
            if (K != "enab" || T != "bool") return false;
            enabled = w.Bool();
            return true;
          });
          if (enabled && std::find(on.begin(), on.end(), e[2]) == on.end()) on.push_back(e[2]);
        };
        if (single) {
          one();
        } else {
          const uint32_t count = w.U32();
          for (uint32_t k = 0; k < count && !w.Bad; ++k) {
            const std::string t = w.Type();
            if (t == "Objc") one();
            else w.Value(t);
          }
        }
        return true;
      }
      return false;
    });
    if (w.Bad) on = {"Layer Effects"};
    else if (!master) on.clear();
  } else {
    // The older block: a version, a count, then records of a signature, a key, a length and the
    // data, where each kind keeps its switch at its own offset.
    static const std::pair<const char*, int32_t> kOld[] = {{"dsdw", 38}, {"isdw", 38}, {"oglw", 30},
                                                           {"iglw", 30}, {"bevl", 55}, {"sofi", 19}};
    static const char* const kOldNames[] = {"Drop Shadow", "Inner Shadow", "Outer Glow",
                                            "Inner Glow",  "Bevel and Emboss", "Color Overlay"};
    size_t i = 4;
    bool common = true;
    while (i + 12 <= N) {
      const char* key = reinterpret_cast<const char*>(D + i + 4);
      const uint32_t len = PxGetBE32(D + i + 8);
      i += 12;
      if (len > N - i) break;
      if (std::memcmp(key, "cmnS", 4) == 0 && len >= 5) common = D[i + 4] != 0;
      for (size_t k = 0; k < std::size(kOld); ++k)
        if (std::memcmp(key, kOld[k].first, 4) == 0 && len > static_cast<uint32_t>(kOld[k].second) &&
            D[i + kOld[k].second] != 0)
          on.push_back(kOldNames[k]);
      i += len;
    }
    if (!common) on.clear();
  }
  Out = on;
}

struct TPSDReader {
  TPSDReader(TStream& AS, TIOParamsVals& AP) : S(AS), P(AP) {}
  TStream& S;
  TIOParamsVals& P;
  int64_t Size = 0;
  int32_t Channels = 0, Width = 0, Height = 0, Depth = 0, Mode = 0;
  std::vector<uint8_t> Palette;  // 768 bytes or empty
  int32_t TransparentIndex = -1;
  // The channels' display colours: resource 1077 (Inks, 13 bytes a channel after a version) or the
  // older 1007 (14 bytes a channel).
  std::vector<uint8_t> DisplayInfo;
  int32_t DisplayInfoStep = 0;
  // The file ends inside pixel data it declares: what came before is kept, nothing after is read.
  bool Cut = false;
  int64_t RowsRead = 0;
  // The channel being read failed to decode (not cut short: damaged).
  bool ChannelBad = false;

  TPxPixelFormat FormatOf() const {
    if (Depth == 1) return Mode == 0 ? px1g : pxnull;
    if (Depth == 8) {
      switch (Mode) {
        case 1: case 7: case 8: return px8g;
        case 2: return px8p;
        case 3: return px24RGB;
        case 4: return pxCMYK;
        case 9: return pxCIELab;
        default: return pxnull;
      }
    }
    if (Depth == 16) {
      switch (Mode) {
        case 1: case 7: case 8: return px16g;
        case 3: return px48RGB;
        case 4: return pxCMYK;
        case 9: return pxCIELab;
        default: return pxnull;
      }
    }
    return pxnull;
  }

  // Whether this channel's rows go into the picture (and where).
  bool ChannelUsed(int32_t Id, bool Mask) const {
    if (Mask) return true;
    const TPxPixelFormat f = FormatOf();
    if (f == pxnull) return false;
    if (f == px1g) return Id == 0;
    // An indexed layer's transparency channel is kept as its alpha.
    if (f == px8p) return Id == 0 || Id == -1;
    // A multichannel document's further channels are inks of their own, not transparency: the
    // first one is the picture.
    if (Mode == 7) return Id == 0 || Id == -1;
    const int32_t colours = f == px8g || f == px16g ? 1 : f == pxCMYK ? 4 : 3;
    return Id == -1 || (Id >= 0 && Id <= colours);
  }

  // Puts one decoded row of channel Id (Depth bits per sample) into row y of B.
  void PutRow(TPxBitmap* B, int32_t Id, int32_t y, const uint8_t* Row, bool Mask, int32_t W) {
    if (Mask) {
      uint8_t* d = B->ScanLine(y);
      if (Depth == 16)
        for (int32_t x = 0; x < W; ++x) d[x] = Row[2 * x];
      else
        std::memcpy(d, Row, static_cast<size_t>(W));
      return;
    }
    const TPxPixelFormat f = B->PixelFormat();
    const int32_t colours = f == px8g || f == px16g ? 1 : f == pxCMYK ? 4 : 3;
    if (f == px1g) {
      uint8_t* d = B->ScanLine(y);
      const int64_t n = RowLen(W, 1);
      for (int64_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(~Row[i]);
      return;
    }
    if (f == px8p && Id == -1) {
      std::memcpy(B->AlphaChannel()->ScanLine(y), Row, static_cast<size_t>(W));
      return;
    }
    if (f == px8p) {
      std::memcpy(B->ScanLine(y), Row, static_cast<size_t>(W));
      if (TransparentIndex >= 0) {
        uint8_t* a = B->AlphaChannel()->ScanLine(y);
        for (int32_t x = 0; x < W; ++x) a[x] = Row[x] == TransparentIndex ? 0 : 255;
      }
      return;
    }
    if (Id == -1 || Id == colours) {
      uint8_t* a = B->AlphaChannel()->ScanLine(y);
      for (int32_t x = 0; x < W; ++x) a[x] = Depth == 16 ? Row[2 * x] : Row[x];
      return;
    }
    uint8_t* d = B->ScanLine(y);
    switch (f) {
      case px8g:
        std::memcpy(d, Row, static_cast<size_t>(W));
        break;
      case px16g:
        for (int32_t x = 0; x < W; ++x) reinterpret_cast<uint16_t*>(d)[x] = PxGetBE16(Row + 2 * x);
        break;
      case px24RGB:
        for (int32_t x = 0; x < W; ++x) d[3 * x + 2 - Id] = Row[x];
        break;
      case px48RGB:
        for (int32_t x = 0; x < W; ++x) reinterpret_cast<uint16_t*>(d)[3 * x + Id] = PxGetBE16(Row + 2 * x);
        break;
      case pxCMYK:
        for (int32_t x = 0; x < W; ++x) d[4 * x + Id] = Row[Depth == 16 ? 2 * x : x];
        break;
      case pxCIELab:
        for (int32_t x = 0; x < W; ++x) {
          const uint8_t v = Row[Depth == 16 ? 2 * x : x];
          d[3 * x + Id] = Id == 0 ? v : static_cast<uint8_t>(v - 128);
        }
        break;
      default:
        break;
    }
  }

  // Reads Rows rows of one channel in compression Comp (counts from Counts, or RowBytes each
  // raw) into B; End (the data's declared end) bounds every read. A row that the file ends
  // inside is not read: the reading stops there (Cut).
  void ReadRows(TPxBitmap* B, int32_t Id, bool Mask, int32_t W, int32_t Rows, int32_t Comp, const uint16_t* Counts,
                int64_t RawRowBytes, int64_t End) {
    const int64_t rowLen = Mask ? RowLen(W, Depth == 16 ? 16 : 8) : RowLen(W, Depth);
    std::vector<uint8_t> row(static_cast<size_t>(std::max<int64_t>(rowLen, 1)) + 1), packed;
    for (int32_t y = 0; y < Rows && !Cut; ++y) {
      std::fill(row.begin(), row.end(), 0);
      const int64_t n = Comp == 1 ? Counts[y] : RawRowBytes;
      if (S.Position() + n > End) throw EPSDData("PSD: channel data ends early");
      if (S.Position() + n > Size) {
        Cut = true;
        break;
      }
      if (Comp == 1) {
        packed.resize(static_cast<size_t>(n));
        RBytes(S, packed.data(), n);
        if (PxUnpackBits(packed.data(), packed.size(), row.data(), static_cast<size_t>(rowLen)) <
            static_cast<size_t>(rowLen))
          ChannelBad = true;
      } else {
        // Raw rows hold RawRowBytes; only what fits the row is kept.
        std::vector<uint8_t> raw(static_cast<size_t>(n));
        RBytes(S, raw.data(), n);
        std::memcpy(row.data(), raw.data(), static_cast<size_t>(std::min<int64_t>(n, rowLen)));
      }
      PutRow(B, Id, y, row.data(), Mask, W);
      ++RowsRead;
    }
  }

  // Rows of one channel in ZIP compression (2), or ZIP with prediction (3): the channel's bytes
  // up to End are one zlib stream of every row; prediction stores each sample as its difference
  // from the one before it in the row (16-bit samples as big-endian words). Rows the stream does
  // not reach stay empty.
  void ReadZipRows(TPxBitmap* B, int32_t Id, bool Mask, int32_t W, int32_t Rows, int32_t Comp, int64_t End) {
    const int32_t bits = Mask ? (Depth == 16 ? 16 : 8) : Depth;
    const int64_t rowLen = RowLen(W, bits);
    const int64_t n = std::min(End, Size) - S.Position();
    if (End > Size) Cut = true;
    if (n <= 0 || rowLen <= 0) return;
    std::vector<uint8_t> packed(static_cast<size_t>(n));
    RBytes(S, packed.data(), n);
    std::vector<uint8_t> rows(static_cast<size_t>(rowLen * Rows));
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return;
    z.next_in = packed.data();
    z.avail_in = static_cast<uInt>(std::min<int64_t>(n, UINT32_MAX));
    z.next_out = rows.data();
    z.avail_out = static_cast<uInt>(rows.size());
    const int rc = inflate(&z, Z_FINISH);
    const int64_t got = static_cast<int64_t>(rows.size()) - z.avail_out;
    inflateEnd(&z);
    // A stream that fails its check or ends before its rows is damage; one the file cuts is not.
    if (!Cut && (rc != Z_STREAM_END || got < static_cast<int64_t>(rows.size()))) ChannelBad = true;
    for (int32_t y = 0; y < Rows && (y + 1) * rowLen <= got; ++y) {
      uint8_t* row = rows.data() + y * rowLen;
      if (Comp == 3 && bits == 8) {
        for (int64_t i = 1; i < rowLen; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - 1]);
      } else if (Comp == 3 && bits == 16) {
        for (int64_t i = 2; i + 1 < rowLen; i += 2) {
          const uint16_t v = static_cast<uint16_t>(PxGetBE16(row + i) + PxGetBE16(row + i - 2));
          row[i] = static_cast<uint8_t>(v >> 8);
          row[i + 1] = static_cast<uint8_t>(v);
        }
      }
      PutRow(B, Id, y, row, Mask, W);
      ++RowsRead;
    }
  }
};

// A layer or the merged picture into 24-bit RGB; with colour management asked for by this load,
// through the document's profile into the output profile, RGB documents too. Each picture goes
// through a copy of the profile of its own, so every layer is converted, not only the first (a
// profile is converted with once); the alpha stays as it is.
void ConvertToRGB(TPxBitmap* B, TIOParamsVals& P, bool ICC) {
  if (!B || B->IsEmpty() || B->PixelFormat() == px1g) return;
  TPXICC* in = P.InputICCProfileOpt();
  TPXICC* out = P.OutputICCProfileOpt();
  if (ICC && P.EnableCMS() && in && in->IsValid() && !in->IsApplied() && out && out->IsValid()) {
    // Formats without a row code of their own: a palette as its colours, 16-bit grey by its high
    // bytes.
    if (B->PixelFormat() == px8p) B->SetPixelFormat(px24RGB);
    else if (B->PixelFormat() == px16g) B->SetPixelFormat(px8g);
    TPXICC own;
    own.Assign(*in);
    if (B->PixelFormat() == px24RGB ? own.Apply2(B, 1, 1, out, 0, 0) : own.ConvertBitmap(B, px24RGB, out)) return;
  }
  if (B->PixelFormat() != px24RGB) B->SetPixelFormat(px24RGB);
}

// The merged picture of a document with transparency is stored matted against white: every
// colour c was written as c * a + 255 * (1 - a). Taking the white back out gives the colours
// the layers have.
void RemoveWhiteMatte(TPxBitmap* B) {
  if (B->PixelFormat() != px24RGB) return;
  TPxBitmap* alpha = B->AlphaChannel();
  for (int32_t y = 0; y < B->Height(); ++y) {
    uint8_t* d = B->ScanLine(y);
    const uint8_t* a = alpha->ScanLine(y);
    for (int32_t x = 0; x < B->Width(); ++x)
      if (a[x] != 0 && a[x] != 255)
        for (int c = 0; c < 3; ++c) {
          const int32_t v = (d[3 * x + c] + a[x] - 255) * 255;
          d[3 * x + c] = static_cast<uint8_t>(std::clamp((v + a[x] / 2) / a[x], 0, 255));
        }
  }
}

// One channel's display colour (RGB, 0..1) from its display-info entry: a colour space and four
// 16-bit components; unknown for a colour space not read here.
struct TInk {
  double R = 0, G = 0, B = 0;
  bool Known = false;
};
TInk InkColour(const uint8_t* E) {
  const int32_t space = PxGetBE16(E);
  const double c0 = PxGetBE16(E + 2), c1 = PxGetBE16(E + 4), c2 = PxGetBE16(E + 6), c3 = PxGetBE16(E + 8);
  TInk ink;
  ink.Known = true;
  switch (space) {
    case 0:  // RGB
      ink.R = c0 / 65535, ink.G = c1 / 65535, ink.B = c2 / 65535;
      break;
    case 1: {  // HSB
      const double h = c0 / 65535 * 6, sat = c1 / 65535, v = c2 / 65535;
      const int32_t i = static_cast<int32_t>(h) % 6;
      const double f = h - std::floor(h), p = v * (1 - sat), q = v * (1 - sat * f), t = v * (1 - sat * (1 - f));
      const double rgb[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
      ink.R = rgb[i][0], ink.G = rgb[i][1], ink.B = rgb[i][2];
      break;
    }
    case 2: {  // CMYK, each stored as 65535 less the ink
      const double k = 1 - c3 / 65535;
      ink.R = c0 / 65535 * (1 - k), ink.G = c1 / 65535 * (1 - k), ink.B = c2 / 65535 * (1 - k);
      break;
    }
    case 7: {  // Lab: L 0..10000, a and b signed hundredths, to sRGB (D65)
      const double L = c0 / 100, a = static_cast<int16_t>(c1) / 100.0, b = static_cast<int16_t>(c2) / 100.0;
      auto f = [](double t) { return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29); };
      const double fy = (L + 16) / 116, X = 0.95047 * f(fy + a / 500), Y = f(fy), Z = 1.08883 * f(fy - b / 200);
      auto gamma = [](double v) {
        v = std::clamp(v, 0.0, 1.0);
        return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
      };
      ink.R = gamma(3.2406 * X - 1.5372 * Y - 0.4986 * Z);
      ink.G = gamma(-0.9689 * X + 1.8758 * Y + 0.0415 * Z);
      ink.B = gamma(0.0557 * X - 0.2040 * Y + 1.0570 * Z);
      break;
    }
    case 8:  // grey: 0..10000 of black ink
      ink.R = ink.G = ink.B = 1 - std::min(c0, 10000.0) / 10000;
      break;
    default:
      ink.Known = false;
      break;
  }
  return ink;
}

// Prints the plates (a sample of 0 is full ink, the top one none) onto white in their display
// colours, one over the other in channel order: an ink of solidity 0 multiplies what is beneath,
// a solid one covers it in proportion to its amount.
void PrintInks(std::vector<TPxBitmap>& Plates, const std::vector<uint8_t>& Info, int32_t Step, int32_t Depth, TPxBitmap* Out) {
  const int32_t w = Plates.front().Width(), h = Plates.front().Height();
  struct TUse {
    TInk Ink;
    double Solid;
  };
  std::vector<TUse> use;
  for (size_t c = 0; c < Plates.size(); ++c) {
    const uint8_t* e = Info.data() + c * static_cast<size_t>(Step);
    TInk ink = InkColour(e);
    if (!ink.Known) ink = TInk{0, 0, 0, true};
    use.push_back({ink, std::clamp(PxGetBE16(e + 10) / 100.0, 0.0, 1.0)});
  }
  if (!Out->Allocate(w, h, px24RGB)) throw EPSDData("PSD: picture too large");
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* d = Out->ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      double rgb[3] = {1, 1, 1};
      for (size_t c = 0; c < Plates.size(); ++c) {
        const uint8_t* row = Plates[c].ScanLine(y);
        const double v = Depth == 16 ? reinterpret_cast<const uint16_t*>(row)[x] / 65535.0 : row[x] / 255.0;
        const double k = 1 - v;
        const double ink[3] = {use[c].Ink.R, use[c].Ink.G, use[c].Ink.B};
        for (int i = 0; i < 3; ++i) {
          const double multiplied = rgb[i] * (1 - k * (1 - ink[i]));
          const double covered = rgb[i] * (1 - k) + ink[i] * k;
          rgb[i] = (1 - use[c].Solid) * multiplied + use[c].Solid * covered;
        }
      }
      for (int i = 0; i < 3; ++i) d[3 * x + 2 - i] = static_cast<uint8_t>(std::lround(std::clamp(rgb[i], 0.0, 1.0) * 255));
    }
  }
}

}  // namespace

namespace {

// Draws a layer's vector mask (its "vmsk" or "vsms" block) into its transparency, anti-aliased,
// where it is one closed shape (a rectangle, polygon, ellipse or any outline of straight and curved
// segments) laid on nothing. False, nothing changed, for a mask of several shapes combined, one
// starting from everything, or an open path; a disabled mask changes nothing.
bool ApplyVectorMask(TPxLayer& L, const std::vector<uint8_t>& D, int32_t DocW, int32_t DocH) {
  if (D.size() < 8) return false;
  const uint32_t flags = PxGetBE32(D.data() + 4);
  if (flags & 4) return true;
  TPxBitmap* b = L.Bitmap.get();
  const int32_t w = b->Width(), h = b->Height();
  // A record's point: vertical, then horizontal, each a fraction of the document in 8.24 fixed point.
  auto point = [&](const uint8_t* p) {
    const double v = static_cast<int32_t>(PxGetBE32(p)) / 16777216.0, u = static_cast<int32_t>(PxGetBE32(p + 4)) / 16777216.0;
    return QPointF(u * DocW - L.PosX, v * DocH - L.PosY);
  };
  std::vector<std::array<QPointF, 3>> knots;  // before, anchor, after
  int32_t subpaths = 0, count = 0, op = 1;
  for (size_t at = 8; at + 26 <= D.size(); at += 26) {
    const uint8_t* rec = D.data() + at;
    switch (PxGetBE16(rec)) {
      case 0:
        ++subpaths;
        count = PxGetBE16(rec + 2);
        op = static_cast<int16_t>(PxGetBE16(rec + 4));
        break;
      case 1:
      case 2:
        knots.push_back({point(rec + 2), point(rec + 10), point(rec + 18)});
        break;
      case 3:
      case 4:
      case 5:
        return false;  // an open subpath
      case 8:
        if (PxGetBE16(rec + 2) != 0) return false;  // the shapes start from everything
        break;
      default:
        break;  // the fill rule and clipboard records
    }
  }
  // One shape combined with (or excluded from) nothing is itself.
  if (subpaths != 1 || (op != 0 && op != 1) || knots.size() < 2 || static_cast<int32_t>(knots.size()) != count) return false;
  QPainterPath shape;
  shape.setFillRule(Qt::WindingFill);
  shape.moveTo(knots[0][1]);
  for (size_t i = 1; i <= knots.size(); ++i)
    shape.cubicTo(knots[i - 1][2], knots[i % knots.size()][0], knots[i % knots.size()][1]);
  shape.closeSubpath();
  QImage cover(w, h, QImage::Format_ARGB32_Premultiplied);
  if (cover.isNull()) return false;
  cover.fill(Qt::transparent);
  {
    QPainter painter(&cover);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, Qt::white);
  }
  const bool invert = (flags & 1) != 0;
  const bool hadAlpha = b->HasAlphaChannel();
  TPxBitmap* a = b->AlphaChannel();
  if (!hadAlpha) a->Fill(255);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* ar = a->ScanLine(y);
    const auto* c = reinterpret_cast<const QRgb*>(cover.constScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      const int32_t v = invert ? 255 - qAlpha(c[x]) : qAlpha(c[x]);
      // A shape layer's pixels hold the shape's edge already, as Photoshop drew it: where the
      // path's edge meets pixels partly transparent of their own they are kept, not faded twice.
      if (v == 0 || ar[x] == 255) ar[x] = static_cast<uint8_t>((ar[x] * v + 127) / 255);
    }
  }
  return true;
}

}  // namespace

bool PSDTryStream(TStream& Stream) {
  const int64_t pos = Stream.Position();
  uint8_t h[26];
  const bool got = Stream.Read(h, 26) == 26;
  Stream.SetPosition(pos);
  const uint16_t version = got ? PxGetBE16(h + 4) : 0;
  if (!got || std::memcmp(h, "8BPS", 4) != 0 || (version != 1 && version != 2)) return false;
  const uint16_t channels = PxGetBE16(h + 12), depth = PxGetBE16(h + 22), mode = PxGetBE16(h + 24);
  // Large documents (version 2), 32-bit ones and channel counts outside the format's are PSD
  // files too: the reader refuses them with its reason.
  (void)channels;
  return ((depth >= 1 && depth <= 16) || depth == 32) && mode < 10;
}

void PSDReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool LoadLayers,
                   TPxLayerList* Layers, TPxPSDDocument* Doc) {
  PxCodecReport(Progress, 0);
  try {
    TPSDReader r(Stream, Params);
    r.Size = Stream.Size();
    uint8_t h[26] = {};
    if (Stream.Read(h, 26) != 26 || std::memcmp(h, "8BPS", 4) != 0 || PxGetBE16(h + 4) != 1) {
      if (std::memcmp(h, "8BPS", 4) == 0 && PxGetBE16(h + 4) == 2)
        PxCodecNoteUnsupported("PSD", "the large-document format");
      PxCodecAbort(Progress);
      return;
    }
    r.Channels = PxGetBE16(h + 12);
    r.Height = static_cast<int32_t>(PxGetBE32(h + 14));
    r.Width = static_cast<int32_t>(PxGetBE32(h + 18));
    r.Depth = PxGetBE16(h + 22);
    r.Mode = PxGetBE16(h + 24);
    if (r.Channels < 1 || r.Channels > kMaxChannels) {
      PxCodecNoteUnsupported("PSD", "it declares " + std::to_string(r.Channels) +
                                        " channels, and a PSD file holds 1 to 56 and a transparency channel");
      PxCodecAbort(Progress);
      return;
    }
    if (r.Depth < 1 || r.Depth > 16 || r.Mode >= 10 || r.Width < 1 ||
        r.Height < 1 || r.Width > kMaxSide || r.Height > kMaxSide) {
      if (r.Depth == 32) PxCodecNoteUnsupported("PSD", "pictures of 32 bits a channel cannot be read");
      PxCodecAbort(Progress);
      return;
    }
    Params.SetImageCount(1);
    Params.SetWidth(r.Width);
    Params.SetHeight(r.Height);
    Params.SetOriginalWidth(r.Width);
    Params.SetOriginalHeight(r.Height);
    Params.SetBitsPerSample(r.Depth);
    Params.SetSamplesPerPixel(r.Channels);
    // Measured at 96 ppi until the resolution resource gives the document's own.
    Params.SetAssumedDpi(96, 96);

    // Colour mode data.
    const uint32_t cmLen = RBE32(Stream);
    if (cmLen > Room(Stream, r.Size)) throw EPSDData("PSD: colour data too long");
    if (cmLen == 768) {
      r.Palette.resize(768);
      RBytes(Stream, r.Palette.data(), 768);
    } else {
      Stream.Seek(cmLen, soCurrent);
    }

    // Image resources.
    bool icc = false, thumb = false;
    int32_t dpiX = 0, dpiY = 0;
    const uint32_t resLen = RBE32(Stream);
    const int64_t resStart = Stream.Position();
    if (resLen > Room(Stream, r.Size)) throw EPSDData("PSD: resources too long");
    const int64_t resEnd = resStart + resLen;
    // The resources no field here holds (URL, copyright flag, slices, guides, print settings and the
    // like) are kept as the Photoshop block a JPEG carries, so that every type with a place for it
    // gets them; the EXIF, profile and XMP go to their own places.
    std::vector<uint8_t> block(std::begin("Photoshop 3.0"), std::end("Photoshop 3.0"));
    std::vector<uint8_t> foreign;
    while (Stream.Position() + 12 <= resEnd) {
      if (Stream.Position() & 1) Stream.Seek(1, soCurrent);
      uint8_t sig[4];
      RBytes(Stream, sig, 4);
      // Other programs' resources ("AgHg", "PHUT", "MeSa" and the like) stand among Photoshop's
      // with their own signature: passed over, not taken for the end of the resources.
      const bool own = std::memcmp(sig, "8BIM", 4) == 0;
      if (!own && !std::all_of(sig, sig + 4, [](uint8_t c) { return c >= 0x20 && c < 0x7F; })) break;
      const uint16_t id = RBE16(Stream);
      const uint8_t nameLen = RByte(Stream);
      std::vector<uint8_t> name(1 + nameLen + ((nameLen + 1) & 1), 0);
      name[0] = nameLen;
      RBytes(Stream, name.data() + 1, static_cast<int32_t>(name.size() - 1));
      const uint32_t size = RBE32(Stream);
      if (size < 1 || size > Room(Stream, resEnd)) break;
      std::vector<uint8_t> d(size);
      RBytes(Stream, d.data(), size);
      if (size & 1) Stream.Seek(1, soCurrent);
      if (!own) {
        // Kept as they came, after Photoshop's own, which readers of the block walk up to the first
        // other signature.
        foreign.insert(foreign.end(), sig, sig + 4);
        foreign.insert(foreign.end(), {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)});
        foreign.insert(foreign.end(), name.begin(), name.end());
        for (int i = 0; i < 4; ++i) foreign.push_back(static_cast<uint8_t>(size >> (24 - 8 * i)));
        foreign.insert(foreign.end(), d.begin(), d.end());
        if (size & 1) foreign.push_back(0);
        continue;
      }
      if (id != 1039 && id != 1058 && id != 1059 && id != 1060) {
        block.insert(block.end(), {'8', 'B', 'I', 'M', static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)});
        block.insert(block.end(), name.begin(), name.end());
        for (int i = 0; i < 4; ++i) block.push_back(static_cast<uint8_t>(size >> (24 - 8 * i)));
        block.insert(block.end(), d.begin(), d.end());
        if (size & 1) block.push_back(0);
      }
      switch (id) {
        case 1005:
          // Pixels per inch as 16.16 fixed point, whatever unit the document shows them in;
          // rounded, since 72 is often stored a hair below.
          if (size > 15) {
            dpiX = static_cast<int32_t>((uint64_t{PxGetBE32(d.data())} + 32768) / 65536);
            dpiY = static_cast<int32_t>((uint64_t{PxGetBE32(d.data() + 8)} + 32768) / 65536);
          }
          break;
        case 1058: {
          // The document's EXIF: a TIFF structure, as a JPEG's APP1 holds it after its header.
          std::vector<uint8_t> block(6 + d.size());
          std::memcpy(block.data(), "Exif\0\0", 6);
          std::memcpy(block.data() + 6, d.data(), d.size());
          const int32_t keepX = Params.DpiX(), keepY = Params.DpiY();
          // Its resolution (with a unit) is the document's where the resolution resource gives
          // none, as a JPEG's is; without one the document still has none of its own.
          if (PxLoadEXIFFromBuffer(block.data(), static_cast<int32_t>(block.size()), Params) &&
              !(Params.EXIF_XResolution() >= 1 && Params.EXIF_YResolution() >= 1 && Params.EXIF_ResolutionUnit() != 1))
            Params.SetAssumedDpi(keepX, keepY);
          break;
        }
        case 1028:
          Params.IPTC_Info()->LoadFromStandardBuffer(d.data(), static_cast<int32_t>(size));
          break;
        case 1036:
          if (size > 27) {
            if (!Params.EXIF_Bitmap()) Params.SetEXIF_Bitmap(std::make_unique<TPxBitmap>());
            TPxMemStream ms(d.data() + 28, static_cast<int32_t>(size - 28));
            TIOParamsVals tmp(nullptr);
            std::atomic<bool> abort{false};
            TProgressRec prog;
            prog.Aborting = &abort;
            TPxCodecEndMissingKeeper end;
            JPEGReadStream(ms, nullptr, Params.EXIF_Bitmap(), false, -1, false, false, true, false, false, false, prog,
                           &tmp);
            if (Params.GetThumbnail() && Bitmap && !abort && !Params.EXIF_Bitmap()->IsEmpty()) {
              LoadLayers = false;
              Bitmap->Assign(Params.EXIF_Bitmap());
              thumb = true;
            }
          }
          break;
        case 1039:
          Params.InputICCProfile()->LoadFromBuffer(d.data(), static_cast<int32_t>(size));
          icc = true;
          break;
        case 1047:
          if (size >= 2) r.TransparentIndex = PxGetBE16(d.data());
          break;
        case 1057:
          // The version info: a version, then whether the merged picture is the document's.
          if (size >= 5 && Doc) Doc->RealMerged = d[4] != 0;
          break;
        case 1077:
          if (size >= 4) {
            r.DisplayInfo.assign(d.begin() + 4, d.end());
            r.DisplayInfoStep = 13;
          }
          break;
        case 1007:
          if (r.DisplayInfoStep == 0) {
            r.DisplayInfo = d;
            r.DisplayInfoStep = 14;
          }
          break;
        case 1060:
          Params.SetXMP_Info(std::string(reinterpret_cast<const char*>(d.data()), size));
          break;
        default:
          break;
      }
    }
    Stream.SetPosition(resEnd);
    block.insert(block.end(), foreign.begin(), foreign.end());
    if (block.size() > 14) PxSetPhotoshopBlockInMarkers(*Params.JPEG_MarkerList(), block);
    if (dpiX > 0 && dpiY > 0) {
      Params.SetDpiX(dpiX);
      Params.SetDpiY(dpiY);
    }

    // Layer and mask information.
    const uint32_t lmLen = RBE32(Stream);
    const int64_t lmStart = Stream.Position();
    // A section longer than the rest of the file is one cut inside its layers: the records and the
    // pixel rows before the cut are read.
    const int64_t lmEnd = lmStart + lmLen;
    const bool lmCut = lmEnd > r.Size;
    if (lmCut && !Layers) throw EPSDEnd("PSD: layer section too long");
    // The layer info from the stream's position to liEnd: the count, the records, the channels.
    auto readLayerInfo = [&](int64_t liEnd) {
      const int32_t count = Room(Stream, liEnd) >= 2 ? std::abs(static_cast<int16_t>(RBE16(Stream))) : 0;
      if (count > 0 && (LoadLayers || count < 2)) {
        // Each record takes at least 34 bytes.
        if (count > kMaxLayers || static_cast<uint64_t>(count) * 34 > Room(Stream, liEnd))
          throw EPSDData("PSD: too many layers");
        if (static_cast<uint64_t>(count) * 34 > Room(Stream, r.Size)) throw EPSDEnd("PSD: layer records cut");
        struct TChannel {
          int32_t Id;
          uint32_t Length;
        };
        struct TRecord {
          int32_t Top, Left, Bottom, Right;
          std::vector<TChannel> Channels;
          int32_t MTop = 0, MLeft = 0, MBottom = 0, MRight = 0;
          uint8_t MDefault = 0, MFlags = 0;
          TPxLayer* Layer = nullptr;
          const TLayerKind* Kind = nullptr;
          bool VectorMask = false;  // its shape is a path, which its pixels do not hold
          std::vector<uint8_t> VectorData;  // the vector mask's block
          bool VectorApplied = false;       // the path was drawn into the layer's transparency
        };
        std::vector<TRecord> recs(static_cast<size_t>(count));
        const size_t firstNew = Layers->size();
        for (TRecord& rec : recs) {
          rec.Top = static_cast<int32_t>(RBE32(Stream));
          rec.Left = static_cast<int32_t>(RBE32(Stream));
          rec.Bottom = static_cast<int32_t>(RBE32(Stream));
          rec.Right = static_cast<int32_t>(RBE32(Stream));
          const int32_t nch = RBE16(Stream);
          if (nch > kMaxLayerChannels || static_cast<uint64_t>(nch) * 6 > Room(Stream, liEnd))
            throw EPSDData("PSD: too many channels");
          for (int32_t c = 0; c < nch; ++c) {
            const int32_t id = static_cast<int16_t>(RBE16(Stream));
            const uint32_t len = RBE32(Stream);
            rec.Channels.push_back({id, len});
          }
          uint8_t blend[8];
          RBytes(Stream, blend, 8);
          auto layer = std::make_unique<TPxLayer>();
          layer->BlendKey.assign(reinterpret_cast<const char*>(blend + 4), 4);
          layer->Transparency = RByte(Stream) / 255.0;
          layer->Cropped = RByte(Stream) == 0;
          layer->Visible = (RByte(Stream) & 2) == 0;
          RByte(Stream);
          const uint32_t extra = RBE32(Stream);
          const int64_t extraStart = Stream.Position();
          if (extra > Room(Stream, liEnd)) throw EPSDData("PSD: layer extra data too long");
          const int64_t extraEnd = extraStart + extra;
          const uint32_t maskLen = extra >= 4 ? RBE32(Stream) : 0;
          if (maskLen > Room(Stream, extraEnd)) throw EPSDData("PSD: mask data too long");
          const int64_t maskEnd = Stream.Position() + maskLen;
          if (maskLen >= 16) {
            rec.MTop = static_cast<int32_t>(RBE32(Stream));
            rec.MLeft = static_cast<int32_t>(RBE32(Stream));
            rec.MBottom = static_cast<int32_t>(RBE32(Stream));
            rec.MRight = static_cast<int32_t>(RBE32(Stream));
            if (maskLen >= 18) {
              rec.MDefault = RByte(Stream);
              rec.MFlags = RByte(Stream);
            }
          }
          Stream.SetPosition(maskEnd);
          if (Stream.Position() + 4 <= extraEnd) {
            const uint32_t blendLen = RBE32(Stream);
            if (blendLen > Room(Stream, extraEnd)) throw EPSDData("PSD: bad blending ranges");
            Stream.Seek(blendLen, soCurrent);
          }
          if (Stream.Position() < extraEnd) {
            const int64_t nameStart = Stream.Position();
            const uint8_t nl = RByte(Stream);
            if (nl > Room(Stream, extraEnd)) throw EPSDData("PSD: bad layer name");
            std::string name(nl, '\0');
            RBytes(Stream, name.data(), nl);
            layer->Name = PxCodecAnsiToText(name.data(), name.size());
            // The tagged blocks behind the name (padded to 4 bytes) say whether the record opens
            // or closes a group.
            Stream.SetPosition(nameStart + ((1 + nl + 3) & ~3));
            char key[4];
            int64_t blockEnd = 0;
            bool objectEffects = false;
            while (NextTaggedBlock(Stream, extraEnd, key, blockEnd)) {
              if ((std::memcmp(key, "lsct", 4) == 0 || std::memcmp(key, "lsdk", 4) == 0) && blockEnd - Stream.Position() >= 4)
                layer->Section = static_cast<int32_t>(RBE32(Stream));
              for (const TLayerKind& k : kLayerKinds)
                if (std::memcmp(key, k.Key, 4) == 0 && (!rec.Kind || k.Adjustment)) rec.Kind = &k;
              if ((std::memcmp(key, "vmsk", 4) == 0 || std::memcmp(key, "vsms", 4) == 0) && !rec.VectorMask) {
                rec.VectorMask = true;
                rec.VectorData.resize(static_cast<size_t>(blockEnd - Stream.Position()));
                RBytes(Stream, rec.VectorData.data(), static_cast<int64_t>(rec.VectorData.size()));
              }
              if (std::memcmp(key, "iOpa", 4) == 0 && blockEnd - Stream.Position() >= 1) layer->FillOpacity = RByte(Stream) / 255.0;
              // The object-based effects blocks say what the older one says and more: they win.
              const bool object = std::memcmp(key, "lfx2", 4) == 0 || std::memcmp(key, "lmfx", 4) == 0;
              if (object || (std::memcmp(key, "lrFX", 4) == 0 && !objectEffects)) {
                std::vector<uint8_t> d(static_cast<size_t>(blockEnd - Stream.Position()));
                RBytes(Stream, d.data(), static_cast<int64_t>(d.size()));
                std::vector<std::string> effects;
                ReadLayerEffects(d.data(), d.size(), object, effects);
                if (object && objectEffects)
                  for (std::string& e : effects) {
                    if (std::find(layer->Effects.begin(), layer->Effects.end(), e) == layer->Effects.end())
                      layer->Effects.push_back(std::move(e));
                  }
                else
                  layer->Effects = std::move(effects);
                objectEffects = objectEffects || object;
              }
              Stream.SetPosition(blockEnd);
            }
          }
          Stream.SetPosition(extraEnd);
          layer->PosX = rec.Left;
          layer->PosY = rec.Top;
          rec.Layer = layer.get();
          Layers->push_back(std::move(layer));
        }
        // Channel image data, record by record, up to a cut.
        const TPxPixelFormat fmt = r.FormatOf();
        int32_t li = 0;
        for (TRecord& rec : recs) {
          if (r.Cut) break;
          const int64_t w = static_cast<int64_t>(rec.Right) - rec.Left, hh = static_cast<int64_t>(rec.Bottom) - rec.Top;
          const int64_t mw = static_cast<int64_t>(rec.MRight) - rec.MLeft, mh = static_cast<int64_t>(rec.MBottom) - rec.MTop;
          for (const TChannel& ch : rec.Channels) {
            const int64_t chStart = Stream.Position();
            if (ch.Length > Room(Stream, liEnd)) throw EPSDData("PSD: channel too long");
            if (ch.Length > 0 && chStart >= r.Size) r.Cut = true;
            if (r.Cut) break;
            const int64_t chEnd = chStart + ch.Length;
            const bool mask = ch.Id == -2;
            const int64_t cw = mask ? mw : w, cht = mask ? mh : hh;
            const bool sizeOk = cw > 0 && cht > 0 && cw <= kMaxSide && cht <= kMaxSide;
            if (ch.Length >= 2 && sizeOk && r.ChannelUsed(ch.Id, mask) && (mask || fmt != pxnull)) {
              if (chStart + 2 > r.Size) {
                r.Cut = true;
                break;
              }
              const int32_t comp = RBE16(Stream);
              // A channel in a compression no branch reads is damage, never left blank.
              if (comp < 0 || comp > 3) throw EPSDData("PSD: layer channel compression not known");
              TPxBitmap* target = nullptr;
              if (mask) {
                auto m = std::make_unique<TPxLayer>();
                m->IsMask = true;
                m->Visible = false;
                m->PosX = rec.MLeft;
                m->PosY = rec.MTop;
                m->MaskDefault = rec.MDefault;
                m->MaskFlags = rec.MFlags;
                target = m->Bitmap.get();
                // Filled below, so every byte is touched: what the file holds bounds the size.
                if (!PxCodecSizeAllowed(cw, cht, 8, std::min<int64_t>(ch.Length, r.Size - chStart), 260) ||
                    !target->Allocate(static_cast<int32_t>(cw), static_cast<int32_t>(cht), px8g))
                  throw EPSDData("PSD: mask too large");
                target->Fill(rec.MDefault);  // rows the file ends before
                auto at = std::find_if(Layers->begin(), Layers->end(), [&](const auto& l) { return l.get() == rec.Layer; });
                Layers->insert(at + 1, std::move(m));
              } else {
                target = rec.Layer->Bitmap.get();
                // What the file holds of the channel bounds the size it may claim.
                const bool fresh = target->IsEmpty();
                const int64_t held = std::min<int64_t>(ch.Length, r.Size - chStart);
                if (!PxCodecSizeAllowed(cw, cht, 32, held, 260) ||
                    !target->Allocate(static_cast<int32_t>(cw), static_cast<int32_t>(cht), fmt))
                  throw EPSDData("PSD: layer too large");
                // Channels the file ends before stay blank.
                if (fresh) target->Fill(0);
                if (fmt == px8p)
                  for (int32_t i = 0; i < 256; ++i)
                    target->SetPalette(i, r.Palette.size() == 768 ? TRGB{r.Palette[512 + i], r.Palette[256 + i], r.Palette[i]}
                                                                : TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
              }
              r.ChannelBad = false;
              if (comp == 0 || comp == 1) {
                std::vector<uint16_t> counts;
                if (comp == 1) {
                  if (cht * 2 > chEnd - Stream.Position()) throw EPSDData("PSD: count table too long");
                  if (cht * 2 > r.Size - Stream.Position()) {
                    r.Cut = true;
                    break;
                  }
                  counts.resize(static_cast<size_t>(cht));
                  for (auto& c : counts) c = RBE16(Stream);
                }
                const int64_t rawRow = RowLen(static_cast<int32_t>(cw), r.Depth == 16 ? 16 : (mask ? 8 : r.Depth));
                r.ReadRows(target, ch.Id, mask, static_cast<int32_t>(cw), static_cast<int32_t>(cht), comp, counts.data(),
                           rawRow, chEnd);
              } else {
                r.ReadZipRows(target, ch.Id, mask, static_cast<int32_t>(cw), static_cast<int32_t>(cht), comp, chEnd);
              }
              if (r.ChannelBad) rec.Layer->Damaged = true;
            }
            // Every channel, used or not, ends where its declared length says.
            Stream.SetPosition(chEnd);
          }
          ++li;
          PxCodecReport(Progress, static_cast<int32_t>(static_cast<int64_t>(li - 1) * 100 / count));
        }
        // What the document shows of each record: a layer in a hidden group is hidden with it. From
        // the top down each group's record comes before its layers and its end marker after them.
        {
          std::vector<bool> shown{true};
          static const char* const kBlendNames[][2] = {
              {"diss", "Dissolve"},      {"dark", "Darken"},       {"mul ", "Multiply"},    {"idiv", "Color Burn"},
              {"lbrn", "Linear Burn"},   {"dkCl", "Darker Color"}, {"lite", "Lighten"},     {"scrn", "Screen"},
              {"div ", "Color Dodge"},   {"lddg", "Linear Dodge"}, {"lgCl", "Lighter Color"}, {"over", "Overlay"},
              {"sLit", "Soft Light"},    {"hLit", "Hard Light"},   {"vLit", "Vivid Light"}, {"lLit", "Linear Light"},
              {"pLit", "Pin Light"},     {"hMix", "Hard Mix"},     {"diff", "Difference"},  {"smud", "Exclusion"},
              {"fsub", "Subtract"},      {"fdiv", "Divide"},       {"hue ", "Hue"},         {"sat ", "Saturation"},
              {"colr", "Color"},         {"lum ", "Luminosity"}};
          auto note = [&](const TPxLayer& L, const std::string& What) {
            if (!Doc) return;
            std::vector<std::string>* NotReproduced = &Doc->NotReproduced;
            const std::string line = (L.Name.empty() ? std::string("(no name)") : L.Name) + ": " + What;
            if (std::find(NotReproduced->begin(), NotReproduced->end(), line) == NotReproduced->end())
              NotReproduced->push_back(line);
          };
          for (TRecord& rec : recs)
            if (rec.VectorMask && !rec.Layer->Bitmap->IsEmpty())
              rec.VectorApplied = ApplyVectorMask(*rec.Layer, rec.VectorData, r.Width, r.Height);
          for (size_t k = recs.size(); k-- > 0;) {
            const TRecord& rec = recs[k];
            TPxLayer& l = *rec.Layer;
            const bool here = shown.back() && l.Visible;
            if (l.Section == 3) {
              if (shown.size() > 1) shown.pop_back();
              continue;
            }
            if (!shown.back()) l.HiddenByGroup = true;
            if (l.Section == 1 || l.Section == 2) {
              shown.push_back(here);
              // A group that is not passed through mixes its layers first, then blends the result
              // in its mode and at its opacity: separate layers cannot give that.
              if (here && l.BlendKey != "pass" && l.BlendKey != "norm") {
                std::string mode = "\"" + l.BlendKey + "\"";
                for (const auto& b : kBlendNames)
                  if (l.BlendKey == b[0]) mode = b[1];
                note(l, "a group blended as a whole in " + mode + " mode");
              } else if (here && l.Transparency < 1) {
                note(l, "a group at " + std::to_string(static_cast<int32_t>(std::lround(l.Transparency * 100))) +
                            " % opacity as a whole");
              }
              continue;
            }
            if (!here) continue;
            const bool pixels = rec.Bottom > rec.Top && rec.Right > rec.Left;
            if (rec.Kind && (rec.Kind->Adjustment || !pixels))
              note(l, std::string(rec.Kind->Name) + (rec.Kind->Adjustment ? " adjustment" : ""));
            else if (rec.VectorMask && pixels && !rec.VectorApplied)
              note(l, "a vector mask");
          }
        }
        // A group clipped to the layer below it: its layers cannot show as the document has them.
        for (size_t i = firstNew, depth = 0, open = 0; i < Layers->size(); ++i) {
          const TPxLayer* l = (*Layers)[i].get();
          if (l->IsMask) continue;
          if (l->Section == 3 && depth++ == 0) open = i;
          if ((l->Section == 1 || l->Section == 2) && depth > 0 && --depth == 0 && !l->Cropped)
            for (size_t k = open + 1; k < i; ++k) (*Layers)[k]->InClippedGroup = true;
        }
        // Layers without pixels go, with the mask behind them.
        for (size_t i = firstNew; i < Layers->size();) {
          TPxLayer* l = (*Layers)[i].get();
          if (!l->IsMask && (l->Bitmap->Width() == 0 || l->Bitmap->Height() == 0)) {
            const bool maskFollows = i + 1 < Layers->size() && (*Layers)[i + 1]->IsMask;
            // The layers clipped to it lose their base.
            if (l->Cropped)
              for (size_t k = i + 1; k < Layers->size() && ((*Layers)[k]->IsMask || !(*Layers)[k]->Cropped); ++k)
                (*Layers)[k]->ClipBaseLost = true;
            Layers->erase(Layers->begin() + static_cast<std::ptrdiff_t>(i), Layers->begin() + static_cast<std::ptrdiff_t>(i + (maskFollows ? 2 : 1)));
          } else {
            ++i;
          }
        }
      }
      return count;
    };
    if (lmLen >= 4 && Layers) {
      const uint32_t liLen = RBE32(Stream);
      const int64_t liStart = Stream.Position();
      if (liLen > Room(Stream, lmEnd)) throw EPSDData("PSD: layer info too long");
      const int64_t liEnd = liStart + liLen;
      const int32_t count = readLayerInfo(liEnd);
      Stream.SetPosition(liEnd);
      // Documents of 16 or 32 bits keep their layers in a tagged block ("Lr16", "Lr32") after the
      // global layer mask info, with an empty layer info before it.
      if (count == 0 && Room(Stream, lmEnd) >= 4) {
        const uint32_t gmLen = RBE32(Stream);
        if (gmLen <= Room(Stream, lmEnd)) {
          Stream.Seek(gmLen, soCurrent);
          char key[4];
          int64_t blockEnd = 0;
          while (NextTaggedBlock(Stream, lmEnd, key, blockEnd)) {
            const int64_t len = blockEnd - Stream.Position();
            if (std::memcmp(key, "Lr16", 4) == 0 || std::memcmp(key, "Lr32", 4) == 0) {
              readLayerInfo(blockEnd);
              break;
            }
            Stream.SetPosition(blockEnd + (len & 3 ? 4 - (len & 3) : 0));
          }
        }
      }
    }
    Stream.SetPosition(lmEnd);

    // Merged picture.
    bool inked = false;
    const bool wantMerged = (!LoadLayers || !Layers || Layers->empty()) && Bitmap && !thumb;
    const TPxPixelFormat fmt = r.FormatOf();
    if (wantMerged && fmt == pxnull) {
      static const char* const kModes[] = {"bitmap", "grey", "indexed", "RGB", "CMYK", "mode 5", "mode 6",
                                           "multichannel", "duotone", "Lab"};
      PxCodecNoteUnsupported("PSD", std::string(kModes[r.Mode]) + " pictures (colour mode " + std::to_string(r.Mode) +
                                        ") of " + std::to_string(r.Depth) +
                                        (r.Depth == 1 ? " bit" : " bits") + " a channel cannot be read");
      PxCodecAbort(Progress);
      return;
    }
    if (wantMerged && fmt != pxnull) {
      // A file that ends before its merged picture's data, or inside their row counts, is
      // truncated.
      if (Stream.Position() + 2 > r.Size) {
        PxCodecNoteTruncated();
        throw EPSDData("PSD: the merged picture is missing");
      }
      const int32_t comp = RBE16(Stream);
      if (comp == 2 || comp == 3)
        PxCodecNoteUnsupported("PSD", std::string("merged pictures in ZIP compression ") +
                                          (comp == 3 ? "with prediction (3)" : "(2)") + " cannot be read");
      if (comp != 0 && comp != 1) throw EPSDData("PSD: merged image compression not supported");
      const int64_t rows = static_cast<int64_t>(r.Channels) * r.Height;
      std::vector<uint16_t> counts;
      int64_t need = 0;
      if (comp == 1) {
        if (rows * 2 > r.Size - Stream.Position()) {
          PxCodecNoteTruncated();
          throw EPSDData("PSD: count table too long");
        }
        counts.resize(static_cast<size_t>(rows));
        for (auto& c : counts) {
          c = RBE16(Stream);
          need += c;
        }
      } else {
        need = rows * RowLen(r.Width, r.Depth);
      }
      const int64_t dataEnd = Stream.Position() + need;
      if (!PxCodecSizeAllowed(r.Width, r.Height, 64, r.Size - Stream.Position(), 260) ||
          !Bitmap->Allocate(r.Width, r.Height, fmt))
        throw EPSDData("PSD: picture too large");
      Bitmap->Fill(0);  // rows the file ends before
      if (fmt == px8p)
        for (int32_t i = 0; i < 256; ++i)
          Bitmap->SetPalette(i, r.Palette.size() == 768 ? TRGB{r.Palette[512 + i], r.Palette[256 + i], r.Palette[i]}
                                                        : TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
      const int32_t used = fmt == px8p || fmt == px1g ? 1 : r.Channels;
      // A multichannel document's channels are inks of their own: each is read as a plate and
      // printed in its display colour.
      const int32_t inks = r.Mode == 7 && r.DisplayInfoStep > 0
                               ? std::min<int32_t>(r.Channels, static_cast<int32_t>(r.DisplayInfo.size() / r.DisplayInfoStep))
                               : 0;
      std::vector<TPxBitmap> plates(static_cast<size_t>(inks > 0 && InkColour(r.DisplayInfo.data()).Known ? inks : 0));
      for (size_t c = 0; c < plates.size(); ++c) {
        if (!plates[c].Allocate(r.Width, r.Height, fmt)) throw EPSDData("PSD: picture too large");
        plates[c].Fill(255);  // no ink where the file ends before the plate
        r.ReadRows(&plates[c], 0, false, r.Width, r.Height, comp,
                   comp == 1 ? counts.data() + c * static_cast<size_t>(r.Height) : nullptr, RowLen(r.Width, r.Depth), dataEnd);
      }
      if (!plates.empty()) {
        PrintInks(plates, r.DisplayInfo, r.DisplayInfoStep, r.Depth, Bitmap);
        inked = true;
      }
      for (int32_t c = 0; c < used && plates.empty(); ++c) {
        if (!r.ChannelUsed(c, false)) break;
        r.ReadRows(Bitmap, c, false, r.Width, r.Height, comp, comp == 1 ? counts.data() + static_cast<size_t>(c) * r.Height : nullptr,
                   RowLen(r.Width, r.Depth), dataEnd);
      }
    }
    if (!Params.IsNativePixelFormat) {
      if (Layers)
        for (auto& l : *Layers)
          if (!l->IsMask) ConvertToRGB(l->Bitmap.get(), Params, icc);
      if (!thumb && !inked) ConvertToRGB(Bitmap, Params, icc);
      if (wantMerged && !thumb && Bitmap->HasAlphaChannel()) RemoveWhiteMatte(Bitmap);
    }
    // Cut inside its pixels: the rows before the cut are there and it says so; cut before any
    // row, it is refused.
    if (r.Cut || lmCut) PxCodecNoteTruncated();
    if (r.Cut && r.RowsRead == 0) PxCodecAbort(Progress);
  } catch (const EPSDEnd&) {
    PxCodecNoteTruncated();
    PxCodecAbort(Progress);
  } catch (const std::exception&) {
    PxCodecAbort(Progress);
  }
}

void PxApplyPSDLayerMasks(TPxLayerList& Layers) {
  for (size_t i = 0; i + 1 < Layers.size(); ++i) {
    TPxLayer& layer = *Layers[i];
    const TPxLayer& mask = *Layers[i + 1];
    if (layer.IsMask || !mask.IsMask || (mask.MaskFlags & 2) != 0) continue;
    TPxBitmap* b = layer.Bitmap.get();
    TPxBitmap* m = mask.Bitmap.get();
    if (b->IsEmpty() || m->PixelFormat() != px8g) continue;
    const bool hadAlpha = b->HasAlphaChannel();
    TPxBitmap* a = b->AlphaChannel();
    if (!hadAlpha) a->Fill(255);
    const bool invert = (mask.MaskFlags & 4) != 0;
    for (int32_t y = 0; y < b->Height(); ++y) {
      uint8_t* ar = a->ScanLine(y);
      const int32_t my = layer.PosY + y - mask.PosY;
      const uint8_t* mr = my >= 0 && my < m->Height() ? m->ScanLine(my) : nullptr;
      for (int32_t x = 0; x < b->Width(); ++x) {
        const int32_t mx = layer.PosX + x - mask.PosX;
        int32_t v = mr && mx >= 0 && mx < m->Width() ? mr[mx] : mask.MaskDefault;
        if (invert) v = 255 - v;
        ar[x] = static_cast<uint8_t>((ar[x] * v + 127) / 255);
      }
    }
  }
}

std::vector<std::string> PxApplyPSDClipping(TPxLayerList& Layers) {
  std::vector<std::string> inexact;
  size_t base = 0;
  bool haveBase = false;
  for (size_t i = 0; i < Layers.size(); ++i) {
    TPxLayer& layer = *Layers[i];
    if (layer.InClippedGroup) inexact.push_back(layer.Name);
    if (layer.Cropped) {
      base = i;
      haveBase = true;
      continue;
    }
    if (layer.ClipBaseLost) {
      inexact.push_back(layer.Name);
      continue;
    }
    if (!haveBase) continue;  // the bottom layer has nothing to be clipped to
    const TPxLayer& b = *Layers[base];
    TPxBitmap* bmp = layer.Bitmap.get();
    if (bmp->IsEmpty()) continue;
    const bool hadAlpha = bmp->HasAlphaChannel();
    TPxBitmap* a = bmp->AlphaChannel();
    if (!hadAlpha) a->Fill(255);
    TPxBitmap* ba = b.Bitmap->HasAlphaChannel() ? b.Bitmap->AlphaChannel() : nullptr;
    const int32_t bw = b.Bitmap->Width(), bh = b.Bitmap->Height();
    // Where the base is partly transparent, the document shows the base's part beneath the
    // clipped layer, which cut transparency cannot give.
    bool partial = false;
    for (int32_t y = 0; y < bmp->Height(); ++y) {
      uint8_t* ar = a->ScanLine(y);
      const int32_t by = layer.PosY + y - b.PosY;
      const bool rowIn = by >= 0 && by < bh;
      const uint8_t* br = rowIn && ba ? ba->ScanLine(by) : nullptr;
      for (int32_t x = 0; x < bmp->Width(); ++x) {
        const int32_t bx = layer.PosX + x - b.PosX;
        const int32_t v = rowIn && bx >= 0 && bx < bw ? (br ? br[bx] : 255) : 0;
        if (ar[x] != 0 && v != 0 && v != 255) partial = true;
        ar[x] = static_cast<uint8_t>((ar[x] * v + 127) / 255);
      }
    }
    layer.Transparency *= b.Transparency;
    if (!b.Visible) layer.Visible = false;
    if (b.Visible && (partial || b.Transparency < 1 || b.BlendKey != "norm")) inexact.push_back(layer.Name);
  }
  return inexact;
}

namespace {

// Photoshop's mix of a layer's colour S over the colour B below, each 0..1, for the separable
// modes; the others (and an unknown key) return -1.
double BlendChannel(const std::string& Key, double B, double S) {
  auto screen = [](double b, double s) { return b + s - b * s; };
  auto burn = [](double b, double s) { return b >= 1 ? 1.0 : s <= 0 ? 0.0 : 1 - std::min(1.0, (1 - b) / s); };
  auto dodge = [](double b, double s) { return b <= 0 ? 0.0 : s >= 1 ? 1.0 : std::min(1.0, b / (1 - s)); };
  if (Key == "norm" || Key == "pass" || Key == "diss") return S;
  if (Key == "mul ") return B * S;
  if (Key == "scrn") return screen(B, S);
  if (Key == "dark") return std::min(B, S);
  if (Key == "lite") return std::max(B, S);
  if (Key == "diff") return std::fabs(B - S);
  if (Key == "smud") return B + S - 2 * B * S;
  if (Key == "lddg") return std::min(1.0, B + S);
  if (Key == "lbrn") return std::max(0.0, B + S - 1);
  if (Key == "fsub") return std::max(0.0, B - S);
  if (Key == "fdiv") return S <= 0 ? (B <= 0 ? 0.0 : 1.0) : std::min(1.0, B / S);
  if (Key == "idiv") return burn(B, S);
  if (Key == "div ") return dodge(B, S);
  if (Key == "lLit") return std::clamp(B + 2 * S - 1, 0.0, 1.0);
  if (Key == "hLit") return S <= 0.5 ? B * 2 * S : screen(B, 2 * S - 1);
  if (Key == "over") return B <= 0.5 ? S * 2 * B : screen(S, 2 * B - 1);
  if (Key == "vLit") return S <= 0.5 ? burn(B, 2 * S) : dodge(B, 2 * S - 1);
  if (Key == "pLit") return S <= 0.5 ? std::min(B, 2 * S) : std::max(B, 2 * S - 1);
  if (Key == "hMix") return B + S >= 1 ? 1.0 : 0.0;
  if (Key == "sLit") {
    if (S <= 0.5) return B - (1 - 2 * S) * B * (1 - B);
    const double d = B <= 0.25 ? ((16 * B - 12) * B + 4) * B : std::sqrt(B);
    return B + (2 * S - 1) * (d - B);
  }
  return -1;
}

double Lum(const double* C) { return 0.3 * C[0] + 0.59 * C[1] + 0.11 * C[2]; }

void SetLum(double* C, double L) {
  const double d = L - Lum(C);
  for (int i = 0; i < 3; ++i) C[i] += d;
  const double l = Lum(C), n = std::min({C[0], C[1], C[2]}), x = std::max({C[0], C[1], C[2]});
  for (int i = 0; i < 3; ++i) {
    if (n < 0) C[i] = l + (C[i] - l) * l / (l - n);
    if (x > 1) C[i] = l + (C[i] - l) * (1 - l) / (x - l);
  }
}

void SetSat(double* C, double S) {
  int order[3] = {0, 1, 2};
  std::sort(order, order + 3, [&](int a, int b) { return C[a] < C[b]; });
  const double lo = C[order[0]], hi = C[order[2]];
  if (hi > lo) {
    C[order[1]] = (C[order[1]] - lo) * S / (hi - lo);
    C[order[2]] = S;
  } else {
    C[order[1]] = C[order[2]] = 0;
  }
  C[order[0]] = 0;
}

double Sat(const double* C) { return std::max({C[0], C[1], C[2]}) - std::min({C[0], C[1], C[2]}); }

// The modes that mix whole colours (B, S: R, G, B 0..1) into Out; the separable ones channel by
// channel, an unknown key as Normal.
void BlendColour(const std::string& Key, const double* B, const double* S, double* Out) {
  double c[3];
  if (Key == "hue " || Key == "sat ") {
    std::copy(Key == "hue " ? S : B, (Key == "hue " ? S : B) + 3, c);
    SetSat(c, Sat(Key == "hue " ? B : S));
    SetLum(c, Lum(B));
  } else if (Key == "colr") {
    std::copy(S, S + 3, c);
    SetLum(c, Lum(B));
  } else if (Key == "lum ") {
    std::copy(B, B + 3, c);
    SetLum(c, Lum(S));
  } else if (Key == "dkCl" || Key == "lgCl") {
    const bool darker = Key == "dkCl";
    const double sb = B[0] + B[1] + B[2], ss = S[0] + S[1] + S[2];
    std::copy(darker == (ss < sb) ? S : B, (darker == (ss < sb) ? S : B) + 3, c);
  } else {
    for (int i = 0; i < 3; ++i) {
      const double v = BlendChannel(Key, B[i], S[i]);
      c[i] = v < 0 ? S[i] : v;
    }
  }
  for (int i = 0; i < 3; ++i) Out[i] = std::clamp(c[i], 0.0, 1.0);
}

}  // namespace

bool PSDComposeLayers(const TPxLayerList& Layers, int32_t Width, int32_t Height, TPxBitmap* Out) {
  if (Width <= 0 || Height <= 0 || !Out->Allocate(Width, Height, px24RGB)) return false;
  // Straight colour and coverage of the picture so far, over nothing.
  std::vector<double> colour(static_cast<size_t>(Width) * Height * 3, 0.0), cover(static_cast<size_t>(Width) * Height, 0.0);
  for (const auto& l : Layers) {
    TPxBitmap* b = l->Bitmap.get();
    if (l->IsMask || !l->Visible || l->HiddenByGroup || b->IsEmpty() || l->Section != 0) continue;
    if (b->PixelFormat() != px24RGB) b->SetPixelFormat(px24RGB);
    TPxBitmap* a = b->HasAlphaChannel() ? b->AlphaChannel() : nullptr;
    const double opacity = std::clamp(l->Transparency * l->FillOpacity, 0.0, 1.0);
    for (int32_t y = std::max(0, -l->PosY); y < b->Height() && l->PosY + y < Height; ++y) {
      const uint8_t* row = b->ScanLine(y);
      const uint8_t* ar = a ? a->ScanLine(y) : nullptr;
      for (int32_t x = std::max(0, -l->PosX); x < b->Width() && l->PosX + x < Width; ++x) {
        const double as = (ar ? ar[x] / 255.0 : 1.0) * opacity;
        if (as <= 0) continue;
        const size_t k = static_cast<size_t>(l->PosY + y) * Width + (l->PosX + x);
        const double ab = cover[k];
        double* cb = &colour[3 * k];
        const double cs[3] = {row[3 * x + 2] / 255.0, row[3 * x + 1] / 255.0, row[3 * x] / 255.0};
        double mixed[3];
        BlendColour(l->BlendKey, cb, cs, mixed);
        // Where nothing lies below, the layer's own colour; over the picture, its mix with it.
        const double ao = as + ab * (1 - as);
        for (int i = 0; i < 3; ++i) {
          const double s = (1 - ab) * cs[i] + ab * mixed[i];
          cb[i] = (as * s + (1 - as) * ab * cb[i]) / ao;
        }
        cover[k] = ao;
      }
    }
  }
  TPxBitmap* alpha = Out->AlphaChannel();
  bool clear = false;
  for (int32_t y = 0; y < Height; ++y) {
    uint8_t* d = Out->ScanLine(y);
    uint8_t* ad = alpha->ScanLine(y);
    for (int32_t x = 0; x < Width; ++x) {
      const size_t k = static_cast<size_t>(y) * Width + x;
      for (int i = 0; i < 3; ++i) d[3 * x + 2 - i] = static_cast<uint8_t>(std::lround(colour[3 * k + i] * 255));
      ad[x] = static_cast<uint8_t>(std::lround(cover[k] * 255));
      clear = clear || ad[x] != 255;
    }
  }
  if (!clear) Out->RemoveAlphaChannel(false, 0);
  return true;
}

// ---------------------------------------------------------------- writing

namespace {

void PackBits(const uint8_t* In, int32_t N, std::vector<uint8_t>& Out) {
  int32_t i = 0, litStart = 0;
  auto flush = [&](int32_t End) {
    while (litStart < End) {
      const int32_t n = std::min(128, End - litStart);
      Out.push_back(static_cast<uint8_t>(n - 1));
      Out.insert(Out.end(), In + litStart, In + litStart + n);
      litStart += n;
    }
  };
  while (i < N) {
    int32_t run = 1;
    while (i + run < N && run < 128 && In[i + run] == In[i]) ++run;
    if (run >= 4) {
      flush(i);
      Out.push_back(static_cast<uint8_t>(1 - run));
      Out.push_back(In[i]);
      i += run;
      litStart = i;
    } else {
      ++i;
      if (i - litStart == 128) flush(i);
    }
  }
  flush(N);
}

void WBE16(TStream& S, uint16_t V) {
  uint8_t b[2] = {static_cast<uint8_t>(V >> 8), static_cast<uint8_t>(V)};
  S.WriteBuffer(b, 2);
}
void WBE32(TStream& S, uint32_t V) {
  uint8_t b[4] = {static_cast<uint8_t>(V >> 24), static_cast<uint8_t>(V >> 16), static_cast<uint8_t>(V >> 8), static_cast<uint8_t>(V)};
  S.WriteBuffer(b, 4);
}
void PatchBE32(TMemoryStream& S, int64_t At, uint32_t V) {
  const int64_t here = S.Position();
  S.SetPosition(At);
  WBE32(S, V);
  S.SetPosition(here);
}

struct TModeInfo {
  int32_t Mode = -1, Depth = 0, Channels = 0;
};

TModeInfo ModeOf(TPxPixelFormat F) {
  switch (F) {
    case px1g: return {0, 1, 1};
    case px8p: return {2, 8, 1};
    case px8g: return {1, 8, 1};
    case px16g: return {1, 16, 1};
    case px24RGB: return {3, 8, 3};
    case px32RGB: return {3, 8, 4};
    case px48RGB: return {3, 16, 3};
    case pxCMYK: return {4, 8, 4};
    case pxCIELab: return {9, 8, 3};
    default: return {};
  }
}

TPxPixelFormat LayerFormat(int32_t Mode, int32_t Depth) {
  switch (Mode) {
    case 0: return px1g;
    case 1: return Depth == 16 ? px16g : px8g;
    case 2: return px8p;
    case 3: return Depth == 16 ? px48RGB : px24RGB;
    case 4: return pxCMYK;
    case 9: return pxCIELab;
    default: return px24RGB;
  }
}

// Row y of channel c of B in file form (big-endian words at 16 bits).
void ChannelRow(TPxBitmap* B, int32_t c, int32_t y, std::vector<uint8_t>& Row) {
  const int32_t w = B->Width();
  const uint8_t* p = B->ScanLine(y);
  switch (B->PixelFormat()) {
    case px1g: {
      const int64_t n = RowLen(w, 1);
      Row.assign(p, p + n);
      for (auto& b : Row) b = static_cast<uint8_t>(~b);
      break;
    }
    case px8p:
    case px8g: Row.assign(p, p + w); break;
    case px16g:
      Row.resize(static_cast<size_t>(w) * 2);
      for (int32_t x = 0; x < w; ++x) {
        const uint16_t v = reinterpret_cast<const uint16_t*>(p)[x];
        Row[2 * x] = static_cast<uint8_t>(v >> 8);
        Row[2 * x + 1] = static_cast<uint8_t>(v);
      }
      break;
    case px24RGB:
      Row.resize(static_cast<size_t>(w));
      for (int32_t x = 0; x < w; ++x) Row[x] = p[3 * x + 2 - c];
      break;
    case px32RGB:
      Row.resize(static_cast<size_t>(w));
      for (int32_t x = 0; x < w; ++x) Row[x] = p[4 * x + (c < 3 ? 2 - c : 3)];
      break;
    case px48RGB:
      Row.resize(static_cast<size_t>(w) * 2);
      for (int32_t x = 0; x < w; ++x) {
        const uint16_t v = reinterpret_cast<const uint16_t*>(p)[3 * x + c];
        Row[2 * x] = static_cast<uint8_t>(v >> 8);
        Row[2 * x + 1] = static_cast<uint8_t>(v);
      }
      break;
    case pxCMYK:
      Row.resize(static_cast<size_t>(w));
      for (int32_t x = 0; x < w; ++x) Row[x] = p[4 * x + c];
      break;
    case pxCIELab:
      Row.resize(static_cast<size_t>(w));
      for (int32_t x = 0; x < w; ++x) Row[x] = c == 0 ? p[3 * x] : static_cast<uint8_t>(p[3 * x + c] + 128);
      break;
    default: Row.clear(); break;
  }
}

// Row y of merged channel c of a picture with transparency: the colours matted against white,
// channel Colours the alpha itself.
void MattedRow(TPxBitmap* B, TPxBitmap* Alpha, int32_t c, int32_t Colours, int32_t Depth, int32_t y,
               std::vector<uint8_t>& Row) {
  const uint8_t* a = Alpha->ScanLine(y);
  const int32_t w = B->Width();
  if (c == Colours) {
    Row.resize(static_cast<size_t>(w) * (Depth == 16 ? 2 : 1));
    for (int32_t x = 0; x < w; ++x)
      if (Depth == 16)
        Row[2 * x] = Row[2 * x + 1] = a[x];
      else
        Row[x] = a[x];
    return;
  }
  ChannelRow(B, c, y, Row);
  for (int32_t x = 0; x < w; ++x) {
    if (Depth == 16) {
      const int32_t v = Row[2 * x] << 8 | Row[2 * x + 1];
      const int32_t m = (v * a[x] + 65535 * (255 - a[x]) + 127) / 255;
      Row[2 * x] = static_cast<uint8_t>(m >> 8);
      Row[2 * x + 1] = static_cast<uint8_t>(m);
    } else {
      Row[x] = static_cast<uint8_t>((Row[x] * a[x] + 255 * (255 - a[x]) + 127) / 255);
    }
  }
}

// One layer channel uncompressed: compression 0, the rows. Returns the bytes written.
uint32_t WriteRawChannel(TMemoryStream& S, int32_t Rows, const std::function<void(int32_t, std::vector<uint8_t>&)>& RowOf) {
  const int64_t start = S.Position();
  WBE16(S, 0);
  std::vector<uint8_t> row;
  for (int32_t y = 0; y < Rows; ++y) {
    RowOf(y, row);
    S.WriteBuffer(row.data(), static_cast<int64_t>(row.size()));
  }
  return static_cast<uint32_t>(S.Position() - start);
}

// One layer channel: compression 1, the count table, the rows. Returns the bytes written.
uint32_t WriteChannel(TMemoryStream& S, int32_t Rows, const std::function<void(int32_t, std::vector<uint8_t>&)>& RowOf) {
  const int64_t start = S.Position();
  WBE16(S, 1);
  const int64_t table = S.Position();
  for (int32_t y = 0; y < Rows; ++y) WBE16(S, 0);
  std::vector<uint8_t> row, packed;
  std::vector<uint16_t> counts(static_cast<size_t>(Rows));
  for (int32_t y = 0; y < Rows; ++y) {
    RowOf(y, row);
    packed.clear();
    PackBits(row.data(), static_cast<int32_t>(row.size()), packed);
    counts[static_cast<size_t>(y)] = static_cast<uint16_t>(packed.size());
    S.WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()));
  }
  const int64_t end = S.Position();
  S.SetPosition(table);
  for (uint16_t c : counts) WBE16(S, c);
  S.SetPosition(end);
  return static_cast<uint32_t>(end - start);
}

// The document has one palette: an indexed layer's indexes are moved to the nearest colour of
// the picture's palette.
void RemapToPalette(TPxBitmap* Layer, TPxBitmap* Doc) {
  int32_t map[256];
  for (int32_t i = 0; i < 256; ++i) {
    const TRGB c = i < Layer->PaletteLength() ? Layer->GetPalette(i) : TRGB{};
    int32_t best = 0, bestD = 1 << 30;
    for (int32_t k = 0; k < std::min(256, Doc->PaletteLength()); ++k) {
      const TRGB d = Doc->GetPalette(k);
      const int32_t dist = (c.r - d.r) * (c.r - d.r) + (c.g - d.g) * (c.g - d.g) + (c.b - d.b) * (c.b - d.b);
      if (dist < bestD) {
        bestD = dist;
        best = k;
      }
    }
    map[i] = best;
  }
  for (int32_t y = 0; y < Layer->Height(); ++y) {
    uint8_t* p = Layer->ScanLine(y);
    for (int32_t x = 0; x < Layer->Width(); ++x) p[x] = static_cast<uint8_t>(map[p[x]]);
  }
  for (int32_t k = 0; k < std::min(256, Doc->PaletteLength()); ++k) Layer->SetPalette(k, Doc->GetPalette(k));
}

// The index whose pixels are transparent, when every transparent pixel has the same one.
int32_t TransparentIndexOf(TPxBitmap* B) {
  TPxBitmap* a = B->AlphaChannelOpt();
  if (!a || a->IsEmpty()) return -1;
  int32_t idx = -1;
  for (int32_t y = 0; y < B->Height(); ++y) {
    const uint8_t* p = B->ScanLine(y);
    const uint8_t* q = a->ScanLine(y);
    for (int32_t x = 0; x < B->Width(); ++x)
      if (q[x] < 128) {
        if (idx >= 0 && idx != p[x]) return -1;
        idx = p[x];
      }
  }
  return idx;
}

}  // namespace

void PSDWriteStream(TStream& Stream, TIOParamsVals& Params, TProgressRec& Progress, TPxBitmap* Bitmap,
                    TPxLayerList& Layers) {
  if (!Bitmap || Bitmap->IsEmpty()) {
    PxCodecAbort(Progress);
    return;
  }
  const TModeInfo mi = ModeOf(Bitmap->PixelFormat());
  if (mi.Mode < 0) {
    PxCodecAbort(Progress);
    return;
  }
  try {
    // Layers into the document's format and their display size.
    for (auto& l : Layers) {
      TPxBitmap* b = l->Bitmap.get();
      if (!b || b->IsEmpty()) continue;
      if (!l->IsMask && b->PixelFormat() != LayerFormat(mi.Mode, mi.Depth)) b->SetPixelFormat(LayerFormat(mi.Mode, mi.Depth));
      if (l->IsMask && b->PixelFormat() != px8g) b->SetPixelFormat(px8g);
      if (!l->IsMask && mi.Mode == 2) RemapToPalette(b, Bitmap);
      if (l->Width > 0 && l->Height > 0 && (b->Width() != l->Width || b->Height() != l->Height)) {
        TPixoProc proc(nullptr);
        proc.SetAttachedPxBitmap(b);
        proc.Resample(l->Width, l->Height, l->UseResampleFilter ? l->ResampleFilter : rfNone, false);
      }
    }
    // A picture with an alpha channel and no layers of its own is written as a document with
    // transparency: one layer holding the picture with its alpha, and the merged image with a
    // fourth channel, its colours matted against white as other writers store them.
    TPxBitmap* mergedAlpha = nullptr;
    TPxLayerList own;
    if (Layers.empty() && (mi.Mode == 1 || mi.Mode == 3) && Bitmap->PixelFormat() != px32RGB &&
        Bitmap->HasAlphaChannel()) {
      mergedAlpha = Bitmap->AlphaChannel();
      auto l = std::make_unique<TPxLayer>();
      l->Bitmap->Assign(Bitmap);
      l->Name = "Layer 1";
      own.push_back(std::move(l));
    }
    TPxLayerList& layers = mergedAlpha ? own : Layers;
    const int32_t docChannels = mi.Channels + (mergedAlpha ? 1 : 0);
    TMemoryStream s;
    s.WriteBuffer("8BPS", 4);
    WBE16(s, 1);
    const uint8_t zeros[6] = {};
    s.WriteBuffer(zeros, 6);
    WBE16(s, static_cast<uint16_t>(docChannels));
    WBE32(s, static_cast<uint32_t>(Bitmap->Height()));
    WBE32(s, static_cast<uint32_t>(Bitmap->Width()));
    WBE16(s, static_cast<uint16_t>(mi.Depth));
    WBE16(s, static_cast<uint16_t>(mi.Mode));
    if (Bitmap->PixelFormat() == px8p) {
      WBE32(s, 768);
      uint8_t pal[768];
      for (int32_t i = 0; i < 256; ++i) {
        const TRGB c = i < Bitmap->PaletteLength() ? Bitmap->GetPalette(i) : TRGB{};
        pal[i] = c.r;
        pal[256 + i] = c.g;
        pal[512 + i] = c.b;
      }
      s.WriteBuffer(pal, 768);
    } else {
      WBE32(s, 0);
    }
    // Image resources.
    const int64_t resLenAt = s.Position();
    WBE32(s, 0);
    auto resource = [&](uint16_t Id, const void* Data, uint32_t Size) {
      s.WriteBuffer("8BIM", 4);
      WBE16(s, Id);
      WBE16(s, 0);  // empty name
      WBE32(s, Size);
      s.WriteBuffer(Data, Size);
      if (Size & 1) s.WriteBuffer(zeros, 1);
    };
    // The other resources of the picture's Photoshop block (a PSD's or a JPEG's) go with it, its
    // IPTC made anew from the records (and a digest that was current brought up to date).
    std::vector<uint8_t> kept = PxPhotoshopBlockOfMarkers(*Params.JPEG_MarkerList());
    if (!kept.empty()) kept = JPEGPhotoshopBlockWithIPTC(kept.data(), kept.size(), *Params.IPTC_Info());
    // Each resource of the block: its id, where its data start, its size.
    struct TKept {
      uint16_t Id;
      size_t At, Data;
      uint32_t Size;
    };
    std::vector<TKept> resources;
    for (size_t p = 14; p + 12 <= kept.size();) {
      // Other programs' resources (kept after Photoshop's) go along with their own signature.
      const bool own = std::memcmp(kept.data() + p, "8BIM", 4) == 0;
      if (!own && !std::all_of(kept.data() + p, kept.data() + p + 4, [](uint8_t c) { return c >= 0x20 && c < 0x7F; }))
        break;
      const uint16_t id = own ? static_cast<uint16_t>(kept[p + 4] << 8 | kept[p + 5]) : 0;
      const size_t name = 1 + kept[p + 6] + ((kept[p + 6] + 1) & 1);
      if (p + 6 + name + 4 > kept.size()) break;
      const uint32_t size = PxGetBE32(kept.data() + p + 6 + name);
      if (p + 6 + name + 4 + size > kept.size()) break;
      resources.push_back({id, p, p + 6 + name + 4, size});
      p += 6 + name + 4 + size + (size & 1);
    }
    {
      uint8_t r[16] = {};
      const uint32_t dx = static_cast<uint32_t>(Params.DpiX()) << 16, dy = static_cast<uint32_t>(Params.DpiY()) << 16;
      for (int i = 0; i < 4; ++i) {
        r[i] = static_cast<uint8_t>(dx >> (24 - 8 * i));
        r[8 + i] = static_cast<uint8_t>(dy >> (24 - 8 * i));
      }
      r[5] = 1, r[7] = 1, r[13] = 1, r[15] = 1;
      // The block's resolution resource keeps its units; it stays as it came where the picture's
      // resolution is only assumed or the one it states.
      for (const TKept& k : resources)
        if (k.Id == 1005 && k.Size >= 16) {
          const uint8_t* o = kept.data() + k.Data;
          const auto whole = [o](int At) { return static_cast<int32_t>((uint64_t{PxGetBE32(o + At)} + 32768) >> 16); };
          if (Params.DpiAssumed() || (whole(0) == Params.DpiX() && whole(8) == Params.DpiY())) std::memcpy(r, o, 16);
          else std::memcpy(r + 4, o + 4, 4), std::memcpy(r + 12, o + 12, 4);
        }
      resource(1005, r, 16);
    }
    // Only a picture with a transparent index says so: any other index would turn transparent.
    bool transparentIndex = false;
    if (Bitmap->PixelFormat() == px8p) {
      const int32_t ti = TransparentIndexOf(Bitmap);
      if (ti >= 0) {
        const uint8_t r[2] = {static_cast<uint8_t>(ti >> 8), static_cast<uint8_t>(ti)};
        resource(1047, r, 2);
        transparentIndex = true;
      }
    }
    if (kept.empty()) {
      std::unique_ptr<uint8_t[]> buf;
      int32_t len = 0;
      Params.IPTC_Info()->SaveToStandardBuffer(buf, len, false);
      if (buf && len > 0) resource(1028, buf.get(), static_cast<uint32_t>(len));
    }
    bool thumbnail = false;
    if (TPXICC* icc = Params.InputICCProfileOpt(); icc && icc->RawLength() > 0)
      resource(1039, icc->Raw(), static_cast<uint32_t>(icc->RawLength()));
    if (TPxBitmap* th = Params.EXIF_Bitmap(); th && !th->IsEmpty()) {
      TMemoryStream js;
      TIOParamsVals tmp(nullptr);
      std::atomic<bool> abort{false};
      TProgressRec prog;
      prog.Aborting = &abort;
      JPEGWriteStream(js, th, tmp, prog);
      if (!abort && js.Size() > 0) {
        std::vector<uint8_t> d(28 + static_cast<size_t>(js.Size()));
        auto put = [&](size_t at, uint32_t v) {
          for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
        };
        const uint32_t rowBytes = (static_cast<uint32_t>(th->Width()) * 24 + 31) / 32 * 4;
        put(0, 1);
        put(4, static_cast<uint32_t>(th->Width()));
        put(8, static_cast<uint32_t>(th->Height()));
        put(12, rowBytes);
        put(16, rowBytes * static_cast<uint32_t>(th->Height()));
        put(20, static_cast<uint32_t>(js.Size()));
        d[24] = 0, d[25] = 24, d[26] = 0, d[27] = 1;
        std::memcpy(d.data() + 28, js.Memory(), static_cast<size_t>(js.Size()));
        resource(1036, d.data(), static_cast<uint32_t>(d.size()));
        thumbnail = true;
      }
    }
    if (!Params.XMP_Info().empty())
      resource(1060, Params.XMP_Info().data(), static_cast<uint32_t>(Params.XMP_Info().size()));
    if (Params.EXIF_HasEXIFData()) {
      std::vector<uint8_t> exif;
      PxSaveEXIFToBuffer(Params, exif, false);
      if (!exif.empty()) resource(1058, exif.data(), static_cast<uint32_t>(exif.size()));
    }
    for (const TKept& k : resources) {
      // Not the resources written above from the picture's own fields.
      static const uint16_t written[] = {1005, 1039, 1058, 1059, 1060};
      if (std::find(std::begin(written), std::end(written), k.Id) != std::end(written) ||
          (thumbnail && (k.Id == 1033 || k.Id == 1036)) || (transparentIndex && k.Id == 1047))
        continue;
      s.WriteBuffer(kept.data() + k.At, static_cast<int64_t>(k.Data - k.At + k.Size));
      if (k.Size & 1) s.WriteBuffer(zeros, 1);
    }
    PatchBE32(s, resLenAt, static_cast<uint32_t>(s.Position() - resLenAt - 4));

    // Layer and mask information.
    const int64_t lmAt = s.Position();
    WBE32(s, 0);
    int32_t nonMask = 0;
    for (auto& l : layers) nonMask += !l->IsMask;
    if (nonMask > 0) {
      if (nonMask > 32767) throw EWriteError("PSD: too many layers");
      const int64_t liAt = s.Position();
      WBE32(s, 0);
      // A negative count says the merged image's first extra channel is its transparency.
      WBE16(s, static_cast<uint16_t>(mergedAlpha ? -nonMask : nonMask));
      struct TPending {
        TPxLayer* Layer;
        TPxLayer* Mask;
        std::vector<std::pair<int32_t, int64_t>> Lengths;  // channel id, where its length goes
      };
      std::vector<TPending> pend;
      for (size_t i = 0; i < layers.size(); ++i) {
        TPxLayer* l = layers[i].get();
        if (l->IsMask) continue;
        TPxLayer* m = i + 1 < layers.size() && layers[i + 1]->IsMask ? layers[i + 1].get() : nullptr;
        TPxBitmap* b = l->Bitmap.get();
        const bool alpha = b->HasAlphaChannel() && mi.Mode != 0;
        const int32_t colours = ModeOf(b->PixelFormat()).Channels;
        WBE32(s, static_cast<uint32_t>(l->PosY));
        WBE32(s, static_cast<uint32_t>(l->PosX));
        WBE32(s, static_cast<uint32_t>(l->PosY + b->Height()));
        WBE32(s, static_cast<uint32_t>(l->PosX + b->Width()));
        WBE16(s, static_cast<uint16_t>(colours + (alpha ? 1 : 0) + (m ? 1 : 0)));
        TPending p{l, m, {}};
        auto channel = [&](int32_t id) {
          WBE16(s, static_cast<uint16_t>(id));
          p.Lengths.push_back({id, s.Position()});
          WBE32(s, 0);
        };
        if (alpha) channel(-1);
        for (int32_t c = 0; c < colours; ++c) channel(c);
        if (m) channel(-2);
        s.WriteBuffer("8BIM", 4);
        s.WriteBuffer(l->BlendKey.size() == 4 ? l->BlendKey.data() : "norm", 4);
        const uint8_t flags[4] = {static_cast<uint8_t>(std::clamp(l->Transparency, 0.0, 1.0) * 255), 0,
                                  static_cast<uint8_t>(l->Visible ? 0 : 2), 0};
        s.WriteBuffer(flags, 4);
        const int64_t extraAt = s.Position();
        WBE32(s, 0);
        if (m) {
          WBE32(s, 20);
          WBE32(s, static_cast<uint32_t>(m->PosY));
          WBE32(s, static_cast<uint32_t>(m->PosX));
          WBE32(s, static_cast<uint32_t>(m->PosY + m->Bitmap->Height()));
          WBE32(s, static_cast<uint32_t>(m->PosX + m->Bitmap->Width()));
          const uint8_t tail[4] = {};
          s.WriteBuffer(tail, 4);
        } else {
          WBE32(s, 0);
        }
        WBE32(s, 0);
        // The name's length byte holds at most 255.
        std::string name = l->Name.substr(0, 255);
        const uint8_t nl = static_cast<uint8_t>(name.size());
        s.WriteBuffer(&nl, 1);
        s.WriteBuffer(name.data(), nl);
        const uint8_t one = 1;
        while ((s.Position() - extraAt - 4) % 4) s.WriteBuffer(&one, 1);
        PatchBE32(s, extraAt, static_cast<uint32_t>(s.Position() - extraAt - 4));
        pend.push_back(std::move(p));
      }
      int32_t done = 0;
      for (TPending& p : pend) {
        TPxBitmap* b = p.Layer->Bitmap.get();
        for (const auto& entry : p.Lengths) {
          const int32_t id = entry.first;
          const int64_t at = entry.second;
          uint32_t len;
          if (id == -1) {
            TPxBitmap* a = b->AlphaChannel();
            len = WriteChannel(s, b->Height(), [&](int32_t y, std::vector<uint8_t>& row) {
              const uint8_t* q = a->ScanLine(y);
              if (mi.Depth == 16) {
                row.resize(static_cast<size_t>(b->Width()) * 2);
                for (int32_t x = 0; x < b->Width(); ++x) row[2 * x] = row[2 * x + 1] = q[x];
              } else {
                row.assign(q, q + b->Width());
              }
            });
          } else if (id == -2) {
            TPxBitmap* mb = p.Mask->Bitmap.get();
            len = WriteChannel(s, mb->Height(), [&](int32_t y, std::vector<uint8_t>& row) {
              const uint8_t* q = mb->ScanLine(y);
              row.assign(q, q + mb->Width());
            });
          } else {
            len = mi.Depth == 1 ? WriteRawChannel(s, b->Height(), [&](int32_t y, std::vector<uint8_t>& row) { ChannelRow(b, id, y, row); })
                                        : WriteChannel(s, b->Height(), [&](int32_t y, std::vector<uint8_t>& row) { ChannelRow(b, id, y, row); });
          }
          PatchBE32(s, at, len);
        }
        PxCodecReport(Progress, static_cast<int32_t>(static_cast<int64_t>(done++) * 100 / static_cast<int64_t>(layers.size())));
      }
      WBE32(s, 0);  // global layer mask info
      PatchBE32(s, liAt, static_cast<uint32_t>(s.Position() - liAt - 4 - 4));
      PatchBE32(s, lmAt, static_cast<uint32_t>(s.Position() - lmAt - 4));
    }
    // Merged picture. 1-bit rows are written uncompressed: their run-length rows are read by
    // some readers (psd-tools) as whole bytes of width / 8, which loses the last pixels of a width
    // that is not a multiple of 8; uncompressed rows of whole bytes every reader agrees on.
    if (mi.Depth == 1) {
      WBE16(s, 0);
      std::vector<uint8_t> row;
      for (int32_t y = 0; y < Bitmap->Height(); ++y) {
        ChannelRow(Bitmap, 0, y, row);
        s.WriteBuffer(row.data(), static_cast<int64_t>(row.size()));
      }
      PxCodecWrite(Stream, Progress, s.Memory(), s.Size());
      return;
    }
    WBE16(s, 1);
    const int64_t table = s.Position();
    const int32_t h = Bitmap->Height();
    for (int64_t i = 0; i < static_cast<int64_t>(docChannels) * h; ++i) WBE16(s, 0);
    std::vector<uint16_t> counts;
    std::vector<uint8_t> row, packed;
    for (int32_t c = 0; c < docChannels; ++c) {
      for (int32_t y = 0; y < h; ++y) {
        if (PxCodecAborted(Progress)) return;
        if (mergedAlpha)
          MattedRow(Bitmap, mergedAlpha, c, mi.Channels, mi.Depth, y, row);
        else
          ChannelRow(Bitmap, c, y, row);
        packed.clear();
        PackBits(row.data(), static_cast<int32_t>(row.size()), packed);
        counts.push_back(static_cast<uint16_t>(packed.size()));
        s.WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()));
      }
      if (!layers.empty()) PxCodecReport(Progress, static_cast<int32_t>(static_cast<int64_t>(c) * 100 / docChannels));
    }
    const int64_t end = s.Position();
    s.SetPosition(table);
    for (uint16_t c : counts) WBE16(s, c);
    s.SetPosition(end);
    PxCodecWrite(Stream, Progress, s.Memory(), s.Size());
  } catch (const std::exception&) {
    PxCodecAbort(Progress);
  }
}
