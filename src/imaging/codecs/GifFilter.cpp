#include "imaging/codecs/GifFilter.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "imaging/codecs/CodecCommon.h"
#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxProcBasics.h"
#include "imaging/core/PxQuantizer.h"
#include "imaging/core/PxStreams.h"
#include "imaging/core/PxUtils.h"
#include "imaging/io/PxScanlineConvert.h"
#include "imaging/processing/PxColorHelpers.h"
#include "imaging/processing/PxStatistics.h"
#include "platform/StreamedSave.h"

namespace {

// A colour table held as 256 entries: indexes past the file's table read black.
struct TTable {
  TRGB C[256] = {};
  int32_t Bits = 0;  // entries = 2^Bits; 0 when there is no table
  int32_t Count() const { return Bits ? 1 << Bits : 0; }
};

bool ReadByte(TStream& S, uint8_t& B) { return S.Read(&B, 1) == 1; }

void ReadTable(TStream& S, TTable& T, int32_t Bits) {
  T = TTable{};
  T.Bits = Bits;
  uint8_t raw[768];
  PxCodecRead(S, raw, 3 * T.Count());
  for (int32_t i = 0; i < T.Count(); ++i) T.C[i] = TRGB{raw[3 * i + 2], raw[3 * i + 1], raw[3 * i]};
}

void SkipSubBlocks(TStream& S) {
  uint8_t n;
  while (ReadByte(S, n) && n > 0) S.Seek(n, soCurrent);
}

// Copies sub-blocks up to and with the terminator; false when a block runs past the end (what
// there is of it is copied).
bool CopySubBlocks(TStream& Src, TStream& Dst) {
  uint8_t buf[256];
  for (;;) {
    uint8_t n;
    if (!ReadByte(Src, n)) return false;
    Dst.WriteBuffer(&n, 1);
    if (n == 0) return true;
    const int32_t got = std::max(Src.Read(buf, n), 0);
    Dst.WriteBuffer(buf, got);
    if (got < n) return false;
  }
}

void CopyBytes(TStream& Src, TStream& Dst, int32_t Count) {
  std::vector<uint8_t> buf(static_cast<size_t>(std::max(Count, 0)));
  const int32_t got = std::max(Src.Read(buf.data(), Count), 0);
  Dst.WriteBuffer(buf.data(), got);
}

void WriteTable(std::vector<uint8_t>& Out, const TRGB* Map, int32_t Entries) {
  for (int32_t i = 0; i < Entries; ++i) {
    Out.push_back(Map[i].r);
    Out.push_back(Map[i].g);
    Out.push_back(Map[i].b);
  }
}

void Put16(std::vector<uint8_t>& Out, int32_t V) {
  Out.push_back(static_cast<uint8_t>(V));
  Out.push_back(static_cast<uint8_t>(V >> 8));
}

uint32_t Packed(TRGB C) { return static_cast<uint32_t>(C.r) << 16 | static_cast<uint32_t>(C.g) << 8 | C.b; }

// The indexes and colour table of a picture to write, shared by writing and frame insertion.
struct TPrepared {
  int32_t Bits = 8;
  int32_t N = 256;
  bool Alpha = false;
  TRGB Map[256] = {};
  std::vector<uint8_t> Indexes;
  uint8_t Background = 0;
  uint8_t Transparent = 0;
  bool TransparentFlag = false;  // the file names a transparent entry
};

// An opaque picture's transparent colour as a mask: the pixels of exactly that colour hidden.
// Null where no pixel has it: a colour the picture lacks makes nothing transparent (the palette's
// nearest entry would hide pixels of another colour).
std::unique_ptr<TPxBitmap> KeyedMask(TPxBitmap* Bitmap, TRGB Key) {
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  auto mask = std::make_unique<TPxBitmap>(w, h, px8g);
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * 3);
  bool any = false;
  for (int32_t y = 0; y < h; ++y) {
    PxRowToBGR(Bitmap, Bitmap->PixelFormat(), static_cast<const uint8_t*>(Bitmap->GetScanLine(y)), w, rgb.data());
    auto* m = static_cast<uint8_t*>(mask->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* c = &rgb[3 * static_cast<size_t>(x)];
      const bool hit = c[0] == Key.b && c[1] == Key.g && c[2] == Key.r;
      m[x] = hit ? 0 : 255;
      any |= hit;
    }
  }
  if (!any) mask.reset();
  return mask;
}

// The grey a transparent picture is split at for black and white: that of the average colour of
// the pixels that stay (alpha 255), as a whole opaque picture is split at its own. The hidden
// pixels' colours (black, where the layers hold nothing) would move it. -1 when none stays or
// none is hidden.
int32_t ShownAverageGrey(TPxBitmap* Bitmap, TPxBitmap* Alpha) {
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  if (!Alpha || Alpha->Width() != w || Alpha->Height() != h || Alpha->PixelFormat() != px8g) return -1;
  const TPxGreyWeights wt = TPxGreyWeights::Current();
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * 3);
  int64_t r = 0, g = 0, b = 0, n = 0;
  int32_t lo = 256, hi = -1;
  for (int32_t y = 0; y < h; ++y) {
    PxRowToBGR(Bitmap, Bitmap->PixelFormat(), static_cast<const uint8_t*>(Bitmap->GetScanLine(y)), w, rgb.data());
    const auto* a = static_cast<const uint8_t*>(Alpha->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      if (a[x] != 255) continue;
      const uint8_t* p = &rgb[3 * static_cast<size_t>(x)];
      b += p[0];
      g += p[1];
      r += p[2];
      ++n;
      const int32_t grey = wt.Grey(p[2], p[1], p[0]);
      lo = std::min(lo, grey);
      hi = std::max(hi, grey);
    }
  }
  if (n == 0 || n == static_cast<int64_t>(w) * h) return -1;
  if (lo == hi) return 128;  // one level: the nearer of black and white
  return wt.Grey(static_cast<int32_t>(r / n), static_cast<int32_t>(g / n), static_cast<int32_t>(b / n));
}

bool Prepare(TPxBitmap* Bitmap, TIOParamsVals& Params, bool WidenBilevel, TPrepared& P) {
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  int32_t b = Params.BitsPerSample();
  if (b < 1 || b > 8) b = 8;
  std::unique_ptr<TPxBitmap> conv;
  TPxBitmap* src = Bitmap;
  if (b == 1 && Bitmap->PixelFormat() != px1g) {
    TRGB c0, c1;
    conv = TwoColorsTo1Bit(Bitmap, c0, c1);
    if (!conv && WidenBilevel) {
      b = 8;
    } else if (!conv) {
      if (const int32_t t = ShownAverageGrey(Bitmap, Bitmap->AlphaChannelOpt()); t >= 0) {
        conv = std::make_unique<TPxBitmap>();
        ThresholdTo1Bit(Bitmap, conv.get(), t);
      } else {
        conv = std::make_unique<TPxBitmap>(Bitmap);
        conv->SetPixelFormat(px1g);
      }
    }
  }
  if (b != 1 && Bitmap->PixelFormat() != px8p && Bitmap->PixelFormat() != px24RGB) {
    conv = std::make_unique<TPxBitmap>(Bitmap);
    conv->SetPixelFormat(px24RGB);
  }
  if (conv) src = conv.get();
  TPxBitmap* alpha = Bitmap->AlphaChannelOpt();
  std::unique_ptr<TPxBitmap> keyed;
  if (!alpha && Params.GIF_FlagTranspColor()) {
    keyed = KeyedMask(Bitmap, Params.GIF_TranspColor());
    alpha = keyed.get();
  }
  // Black, white and the transparent entry take 2 bits: in 1 bit the transparent entry would be white.
  P.Bits = b == 1 && alpha ? 2 : b;
  P.N = 1 << P.Bits;
  if (alpha) {
    P.N -= 1;
    P.Alpha = true;
    if (!keyed) Params.SetGIF_FlagTranspColor(true);
  }
  P.TransparentFlag = P.Alpha;
  const int64_t count = static_cast<int64_t>(w) * h;
  try {
    P.Indexes.assign(static_cast<size_t>(count) + 9, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint8_t* idx = P.Indexes.data();
  std::unique_ptr<TPxQuantizer> q;
  if (src->PixelFormat() == px1g) {
    P.Map[0] = TRGB{0, 0, 0};
    P.Map[1] = TRGB{255, 255, 255};
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = src->ScanLine(y);
      const uint8_t* a = alpha ? alpha->ScanLine(y) : nullptr;
      for (int32_t x = 0; x < w; ++x)
        *idx++ = a && a[x] < 255 ? static_cast<uint8_t>(P.N) : (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
  } else {
    q = std::make_unique<TPxQuantizer>(src, P.Map, std::max(P.N, 1));
    const bool pal = src->PixelFormat() == px8p;
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = src->ScanLine(y);
      const uint8_t* a = alpha ? alpha->ScanLine(y) : nullptr;
      for (int32_t x = 0; x < w; ++x) {
        int32_t v;
        if (a && a[x] < 255) v = P.N;
        else if (pal && row[x] < P.N) v = row[x];
        else if (pal) v = q->GetRGBIndex(src->GetPalette(row[x]));
        else v = q->GetRGBIndex(TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]});
        *idx++ = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
    }
  }
  auto map = [&](TRGB c) -> uint8_t {
    if (q && src->PixelFormat() == px24RGB) return static_cast<uint8_t>(std::clamp(q->GetRGBIndex(c), 0, 255));
    return static_cast<uint8_t>(NearestPaletteIndex(P.Map, std::max(P.N, 1), Packed(c)));
  };
  P.Transparent = P.Alpha ? static_cast<uint8_t>(P.N) : 0;
  // The background colour as it is: in an entry no pixel uses where the table has one, else in
  // the table's next entry, the table doubling where it is full (at 256 entries the nearest).
  const TRGB bg = Params.GIF_Background();
  const int32_t tableSize = 1 << P.Bits;
  std::vector<bool> used(static_cast<size_t>(std::max(tableSize, 256)), false);
  for (int64_t i = 0; i < count; ++i) used[P.Indexes[static_cast<size_t>(i)]] = true;
  if (P.Alpha) used[static_cast<size_t>(P.N)] = true;
  int32_t at = -1;
  for (int32_t i = 0; i < tableSize && at < 0; ++i)
    if (used[static_cast<size_t>(i)] && Packed(P.Map[i]) == Packed(bg)) at = i;
  for (int32_t i = 0; i < tableSize && at < 0; ++i)
    if (!used[static_cast<size_t>(i)]) at = i;
  if (at < 0 && P.Bits < 8) {
    at = tableSize;
    ++P.Bits;
  }
  if (at >= 0) {
    P.Map[at] = bg;
    P.Background = static_cast<uint8_t>(at);
  } else {
    P.Background = map(bg);
  }
  return true;
}

void PutControlExtension(std::vector<uint8_t>& Out, TIOParamsVals& Params, const TPrepared& P) {
  const uint8_t flags = static_cast<uint8_t>((P.TransparentFlag ? 1 : 0) | ((Params.GIF_Action() & 7) << 2));
  Out.insert(Out.end(), {0x21, 0xF9, 0x04, flags});
  Put16(Out, Params.GIF_DelayTime());
  Out.push_back(P.Transparent);
  Out.push_back(0);
}

void PutDescriptor(std::vector<uint8_t>& Out, TIOParamsVals& Params, int32_t W, int32_t H, uint8_t Flags) {
  Out.push_back(0x2C);
  Put16(Out, Params.GIF_XPos());
  Put16(Out, Params.GIF_YPos());
  Put16(Out, W);
  Put16(Out, H);
  Out.push_back(Flags);
}

TGIFLZWCompFunc Encoder(TIOParamsVals& Params) {
  if (TGIFLZWCompFunc f = Params.GIF_LZWCompFunc()) return f;
  return PxGetGlobalSettings()->DefGIF_LZWCOMPFUNC();
}

// The version bytes: the first six of GIF_Version, padded with "GIF89a" when shorter.
void PutVersion(std::vector<uint8_t>& Out, const std::string& Version) {
  const char* dflt = "GIF89a";
  for (size_t i = 0; i < 6; ++i) Out.push_back(static_cast<uint8_t>(i < Version.size() ? Version[i] : dflt[i]));
}

bool IsGIF(const uint8_t* H) { return H[0] == 'G' && H[1] == 'I' && H[2] == 'F'; }

constexpr char kXMPApp[] = "XMP DataXMP";
constexpr char kICCApp[] = "ICCRGBG1012";

// The picture's XMP and colour profile (while it still describes the colours) as the application
// extensions other programs write them: the XMP as raw bytes ended by the "magic trailer" that makes
// a reader walking sub-blocks skip it, the profile in ordinary sub-blocks.
void PutMetadataExtensions(std::vector<uint8_t>& Out, TIOParamsVals& Params) {
  const std::string& xmp = Params.XMP_Info();
  if (!xmp.empty() && xmp.find('\0') == std::string::npos) {
    Out.insert(Out.end(), {0x21, 0xFF, 0x0B});
    Out.insert(Out.end(), kXMPApp, kXMPApp + 11);
    Out.insert(Out.end(), xmp.begin(), xmp.end());
    Out.push_back(0x01);
    for (int v = 0xFF; v >= 0; --v) Out.push_back(static_cast<uint8_t>(v));
    Out.push_back(0);
  }
  const TPXICC* icc = Params.InputICCProfileOpt();
  if (icc && icc->IsValid() && !icc->IsApplied() && icc->RawLength() >= 128) {
    Out.insert(Out.end(), {0x21, 0xFF, 0x0B});
    Out.insert(Out.end(), kICCApp, kICCApp + 11);
    const uint8_t* d = icc->Raw();
    for (int32_t at = 0, n = icc->RawLength(); at < n; at += 255) {
      const int32_t k = std::min(255, n - at);
      Out.push_back(static_cast<uint8_t>(k));
      Out.insert(Out.end(), d + at, d + at + k);
    }
    Out.push_back(0);
  }
}

// The rest of an application extension, after its label: an XMP packet (stored as raw bytes, its
// sub-block sizes being its own characters, ended by a "magic trailer") into XMP_Info, a colour
// profile (in ordinary sub-blocks) into the input profile; any other skipped.
void ReadApplicationExtension(TStream& Stream, TIOParamsVals& Params) {
  uint8_t n = 0, id[11];
  if (!ReadByte(Stream, n)) return;
  if (n != 11 || PxCodecRead(Stream, id, 11) < 11) {
    Stream.Seek(n, soCurrent);
    SkipSubBlocks(Stream);
    return;
  }
  const bool xmp = std::memcmp(id, kXMPApp, 11) == 0, icc = std::memcmp(id, kICCApp, 11) == 0;
  std::vector<uint8_t> data;
  uint8_t buf[256];
  while (ReadByte(Stream, n) && n > 0) {
    if (xmp) data.push_back(n);
    const int32_t got = PxCodecRead(Stream, buf, n);
    if (xmp || icc) data.insert(data.end(), buf, buf + got);
    if (got < n) break;
  }
  if (xmp) {
    // The trailer starts with 0x01 0xFF, bytes no packet of text holds.
    for (size_t i = 0; i + 1 < data.size(); ++i)
      if (data[i] == 0x01 && data[i + 1] == 0xFF) {
        data.resize(i);
        break;
      }
    if (!data.empty() && Params.XMP_Info().empty()) Params.SetXMP_Info(std::string(data.begin(), data.end()));
  } else if (icc && data.size() >= 128 && data.size() < 0x7FFFFFFF && !Params.InputICCProfile()->IsValid()) {
    Params.InputICCProfile()->LoadFromBuffer(data.data(), static_cast<int32_t>(data.size()));
  }
}

}  // namespace

// ---------------------------------------------------------------- reading

void GIFReadStream(TStream& Stream, TPxBitmap* Bitmap, int32_t& NumImages, TIOParamsVals& Params,
                   TProgressRec& Progress, bool Preview, std::unique_ptr<TPxMask>& TransparencyMask,
                   bool NoTransparencyMask) {
  NumImages = 0;
  PxCodecReport(Progress, 0);
  if (PxCodecAborted(Progress)) return;
  uint8_t hdr[13];
  if (PxCodecRead(Stream, hdr, 13) < 13 || !IsGIF(hdr)) {
    PxCodecAbort(Progress);
    return;
  }
  const TPxGlobalSettings* gs = PxGetGlobalSettings();
  Params.SetGIF_Version(std::string(reinterpret_cast<const char*>(hdr), 6));
  Params.SetGIF_WinWidth(PxGetLE16(hdr + 6));
  Params.SetGIF_WinHeight(PxGetLE16(hdr + 8));
  Params.SetGIF_Ratio(hdr[12]);
  // The format stores no resolution: the default is assumed.
  Params.SetAssumedDpi(gs->DefaultDPIX(), gs->DefaultDPIY());
  Params.SetSamplesPerPixel(1);
  TTable global;
  if (hdr[10] & 0x80) {
    ReadTable(Stream, global, (hdr[10] & 7) + 1);
    Params.SetGIF_Background(global.C[hdr[11]]);
  }
  if (Stream.Position() >= Stream.Size()) {
    PxCodecAbort(Progress);
    return;
  }
  const int32_t wanted = Params.GIF_ImageIndex();
  uint8_t gce[4] = {0, 0, 0, 0};
  int32_t k = 0;
  while (!PxCodecAborted(Progress)) {
    uint8_t b;
    if (!ReadByte(Stream, b) || b == 0x3B) break;
    if (b == 0x21) {
      uint8_t label = 0;
      if (!ReadByte(Stream, label)) break;
      if (label == 0xF9 && k == wanted) {
        uint8_t size, term;
        ReadByte(Stream, size);
        PxCodecRead(Stream, gce, 4);
        ReadByte(Stream, term);
      } else if (label == 0xFE) {
        // One comment a comment extension, as its readers take it: its sub-blocks joined.
        uint8_t n;
        char text[256];
        std::string comment;
        while (ReadByte(Stream, n) && n > 0) {
          const int32_t got = PxCodecRead(Stream, text, n);
          comment.append(text, strnlen(text, static_cast<size_t>(got)));
          if (got < n) break;
        }
        if (!comment.empty()) Params.GIF_Comments()->Add(PxCodecAnsiToText(comment.data(), comment.size()));
      } else if (label == 0xFF) {
        ReadApplicationExtension(Stream, Params);
      } else {
        SkipSubBlocks(Stream);
      }
      continue;
    }
    if (b != 0x2C) continue;  // a byte that starts no block
    uint8_t d[9];
    PxCodecRead(Stream, d, 9);
    TTable local;
    if (d[8] & 0x80) ReadTable(Stream, local, (d[8] & 7) + 1);
    if (k != wanted) {
      Stream.Seek(1, soCurrent);
      SkipSubBlocks(Stream);
      ++k;
      continue;
    }
    PxCodecReport(Progress, 30);
    if (PxCodecAborted(Progress)) break;
    const TTable& table = local.Bits ? local : global;
    const int32_t w = PxGetLE16(d + 4), h = PxGetLE16(d + 6);
    const uint8_t transparent = gce[3];
    Params.SetGIF_TranspColor(table.C[transparent]);
    Params.SetGIF_XPos(PxGetLE16(d));
    Params.SetGIF_YPos(PxGetLE16(d + 2));
    Params.SetWidth(w);
    Params.SetHeight(h);
    Params.SetOriginalWidth(w);
    Params.SetOriginalHeight(h);
    Params.SetGIF_DelayTime(PxGetLE16(gce + 1));
    Params.SetGIF_FlagTranspColor(gce[0] & 1);
    Params.SetGIF_Interlaced((d[8] & 0x40) != 0);
    Params.SetGIF_Action(static_cast<TPxGIFAction>((gce[0] >> 2) & 7));
    const bool decode = !Preview && Bitmap;
    std::vector<uint8_t> indexes;
    if (!decode) {
      Stream.Seek(1, soCurrent);
      SkipSubBlocks(Stream);
    } else {
      const int64_t remaining = Stream.Size() - Stream.Position();
      // A code of at least 3 bits stands for at most 4096 pixels: a header asking for more than
      // the data could ever fill is refused before anything is allocated.
      if (!PxCodecSizeAllowed(w, h, 24, remaining, 3 * 4096 * 8 / 3)) {
        PxCodecAbort(Progress);
        break;
      }
      try {
        indexes.assign(static_cast<size_t>(w) * h, 0);
      } catch (const std::bad_alloc&) {
        PxCodecAbort(Progress);
        break;
      }
      const int64_t pos = Stream.Position();
      TGIFLZWDecompFunc f = Params.GIF_LZWDecompFunc() ? Params.GIF_LZWDecompFunc() : gs->DefGIF_LZWDECOMPFUNC();
      if (f) f(&Stream, h, w, Params.GIF_Interlaced(), indexes.data());
      if (Stream.Position() == pos) {
        PxCodecAbort(Progress);
        break;
      }
      PxCodecReport(Progress, 70);
      if (PxCodecAborted(Progress)) break;
    }
    // The table of the image; a file without any is read through a grey ramp.
    Params.FreeColorMap();
    TTable used = table;
    if (!used.Bits) {
      used.Bits = 8;
      for (int32_t i = 0; i < 256; ++i) used.C[i] = TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    }
    Params.SetBitsPerSample(used.Bits);
    std::copy_n(used.C, used.Count(), Params.AllocColorMap(used.Count()));
    if (decode) {
      TPxPixelFormat pf = Params.IsNativePixelFormat ? px8p : px24RGB;
      if (used.Bits == 1 && used.C[0] == TRGB{0, 0, 0} && used.C[1] == TRGB{255, 255, 255}) pf = px1g;
      if (!Bitmap->Allocate(w, h, pf)) {
        PxCodecAbort(Progress);
        break;
      }
      TPxMask* mask = nullptr;
      if (!NoTransparencyMask && Params.GIF_FlagTranspColor()) {
        if (!TransparencyMask) TransparencyMask = std::make_unique<TPxMask>();
        mask = TransparencyMask.get();
        mask->AllocateBits(w, h, 8);
        mask->Fill(255);
      }
      if (pf == px8p) {
        for (int32_t i = 0; i < used.Count(); ++i) Bitmap->SetPalette(i, used.C[i]);
        Bitmap->SetPaletteUsed(used.Count());
      }
      // Rows the data never reached (a file cut short) hold index 0 alike: the first of them is
      // converted and copied to the rest at once.
      int32_t blankFrom = h;
      auto allZero = [&](int32_t y) {
        const uint8_t* src = indexes.data() + static_cast<size_t>(y) * w;
        return std::all_of(src, src + w, [](uint8_t v) { return v == 0; });
      };
      while (blankFrom > 0 && allZero(blankFrom - 1)) --blankFrom;
      for (int32_t y = 0; y < std::min(h, blankFrom + 1); ++y) {
        const uint8_t* src = indexes.data() + static_cast<size_t>(y) * w;
        uint8_t* row = Bitmap->ScanLine(y);
        if (pf == px8p) {
          std::memcpy(row, src, static_cast<size_t>(w));
        } else if (pf == px24RGB) {
          for (int32_t x = 0; x < w; ++x) {
            const TRGB c = used.C[src[x]];
            row[3 * x] = c.b;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.r;
          }
        } else {
          std::memset(row, 0, static_cast<size_t>((w + 7) / 8));
          for (int32_t x = 0; x < w; ++x)
            if (src[x] & 1) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
        if (mask) {
          uint8_t* m = mask->GetScanLine(y);
          for (int32_t x = 0; x < w; ++x)
            if (src[x] == transparent) m[x] = 0;
        }
      }
      if (blankFrom + 1 < h) {
        PxCodecRepeatRow(Bitmap, blankFrom, blankFrom + 1, h - 1);
        if (mask)
          for (int32_t y = blankFrom + 1; y < h; ++y)
            std::memcpy(mask->GetScanLine(y), mask->GetScanLine(blankFrom), static_cast<size_t>(w));
      }
      if (mask) {
        mask->SyncFull();
        if (mask->Full()) TransparencyMask.reset();
      }
    }
    ++k;
  }
  NumImages = k;
  Params.SetImageCount(k);
  // The colour profile describes the colour tables: a picture read in colours goes to sRGB through it.
  if (!Preview && Bitmap && !Bitmap->IsEmpty() && Bitmap->PixelFormat() == px24RGB)
    PxApplyInputProfile(Bitmap, Params, false);
  if (!PxCodecAborted(Progress)) PxCodecReport(Progress, 100);
}

// ---------------------------------------------------------------- writing

void GIFWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  PxCodecReport(Progress, 0);
  if (PxCodecAborted(Progress)) return;
  // Sizes are 16-bit in the file.
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->Width() > 65535 || Bitmap->Height() > 65535) {
    PxCodecAbort(Progress);
    return;
  }
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  TPrepared p;
  if (!Prepare(Bitmap, Params, false, p)) {
    PxCodecAbort(Progress);
    return;
  }
  PxCodecReport(Progress, 30);
  if (PxCodecAborted(Progress)) return;
  std::vector<uint8_t> out;
  PutVersion(out, Params.GIF_Version());
  Put16(out, w);
  Put16(out, h);
  out.push_back(static_cast<uint8_t>(0x80 | (p.Bits - 1) << 4 | (p.Bits - 1)));
  out.push_back(p.Background);
  out.push_back(0);
  WriteTable(out, p.Map, 1 << p.Bits);
  PutControlExtension(out, Params, p);
  PutDescriptor(out, Params, w, h, static_cast<uint8_t>(Params.GIF_Interlaced() ? 0x40 : 0));
  if (!PxCodecWrite(Stream, Progress, out.data(), static_cast<int64_t>(out.size()))) return;
  PxCodecReport(Progress, 70);
  if (PxCodecAborted(Progress)) return;
  TGIFLZWCompFunc enc = Encoder(Params);
  if (!enc) {
    PxCodecAbort(Progress);
    return;
  }
  TPxCheckedWriteStream checked(Stream, Progress);
  enc(&checked, h, w, Params.GIF_Interlaced(), p.Indexes.data(), p.Bits);
  if (PxCodecAborted(Progress)) return;
  out.clear();
  PutMetadataExtensions(out, Params);
  // Each comment in a comment extension of its own, in sub-blocks of at most 255 bytes.
  TStringList* comments = Params.GIF_Comments();
  for (int32_t i = 0; comments && i < comments->Count(); ++i) {
    const std::string line = PxUTF8ToAnsi(comments->Strings(i));
    if (line.empty()) continue;
    out.insert(out.end(), {0x21, 0xFE});
    for (size_t at = 0; at < line.size(); at += 255) {
      const size_t k = std::min<size_t>(255, line.size() - at);
      out.push_back(static_cast<uint8_t>(k));
      out.insert(out.end(), line.begin() + static_cast<std::ptrdiff_t>(at), line.begin() + static_cast<std::ptrdiff_t>(at + k));
    }
    out.push_back(0);
  }
  out.push_back(0x3B);
  if (!PxCodecWrite(Stream, Progress, out.data(), static_cast<int64_t>(out.size()))) return;
  PxCodecReport(Progress, 100);
}

// ---------------------------------------------------------------- frame insertion

namespace {

// The GIF read from Stream (at its position) with the frame inserted, written to Out; the frame
// count, 0 when Stream holds no GIF (its position then restored) or on failure.
int32_t InsertFrame(TStream& Stream, TStream& out, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  PxCodecReport(Progress, 0);
  if (PxCodecAborted(Progress)) return 0;
  const int64_t start = Stream.Position();
  uint8_t hdr[13];
  if (PxCodecRead(Stream, hdr, 13) < 13 || !IsGIF(hdr)) {
    Stream.SetPosition(start);
    return 0;
  }
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->Width() > 65535 || Bitmap->Height() > 65535) {
    PxCodecAbort(Progress);
    return 0;
  }
  std::memcpy(hdr, "GIF89a", 6);
  out.WriteBuffer(hdr, 13);
  if (hdr[10] & 0x80) CopyBytes(Stream, out, 3 * (1 << ((hdr[10] & 7) + 1)));
  TPrepared p;
  if (!Prepare(Bitmap, Params, true, p)) {
    PxCodecAbort(Progress);
    return 0;
  }
  PxCodecReport(Progress, 30);
  if (PxCodecAborted(Progress)) return 0;
  const int32_t target = Params.GIF_ImageIndex();
  int32_t i = 0;
  bool inserted = false;
  auto insert = [&]() -> bool {
    inserted = true;
    PxCodecReport(Progress, 70);
    if (PxCodecAborted(Progress)) return false;
    std::vector<uint8_t> f;
    PutControlExtension(f, Params, p);
    PutDescriptor(f, Params, Bitmap->Width(), Bitmap->Height(),
                  static_cast<uint8_t>(0x80 | (Params.GIF_Interlaced() ? 0x40 : 0) | (p.Bits - 1)));
    WriteTable(f, p.Map, 1 << p.Bits);
    out.WriteBuffer(f.data(), static_cast<int64_t>(f.size()));
    TGIFLZWCompFunc enc = Encoder(Params);
    if (!enc) {
      PxCodecAbort(Progress);
      return false;
    }
    enc(&out, Bitmap->Height(), Bitmap->Width(), Params.GIF_Interlaced(), p.Indexes.data(), p.Bits);
    ++i;
    return true;
  };
  bool ok = true;
  for (;;) {
    uint8_t b;
    if (!ReadByte(Stream, b)) b = 0x3B;
    if (b == 0x3B) {
      if (!inserted && target == i && i == 0) ok = insert();
      break;
    }
    if (b == 0x21) {
      uint8_t label = 0;
      const bool hasLabel = ReadByte(Stream, label);
      if (!inserted && target == 0 && i == 0 && label == 0xF9 && !(ok = insert())) break;
      out.WriteBuffer(&b, 1);
      if (!hasLabel) break;
      out.WriteBuffer(&label, 1);
      CopySubBlocks(Stream, out);
      continue;
    }
    if (b != 0x2C) continue;
    if (!inserted && target == i && !(ok = insert())) break;
    uint8_t d[9];
    const int32_t got = PxCodecRead(Stream, d, 9);
    out.WriteBuffer(&b, 1);
    out.WriteBuffer(d, got);
    if (d[8] & 0x80) CopyBytes(Stream, out, 3 * (1 << ((d[8] & 7) + 1)));
    uint8_t codeSize = 0;
    if (got < 9 || !ReadByte(Stream, codeSize)) {
      PxCodecAbort(Progress);
      break;
    }
    out.WriteBuffer(&codeSize, 1);
    if (!CopySubBlocks(Stream, out)) {
      PxCodecAbort(Progress);
      break;
    }
    ++i;
    if (!inserted && target == i && !(ok = insert())) break;
  }
  (void)ok;
  if (PxCodecAborted(Progress)) return 0;
  const uint8_t trailer = 0x3B;
  out.WriteBuffer(&trailer, 1);
  return i;
}

// Edit reads the GIF file through a buffer and writes its new content into the temporary file
// that replaces it when Edit returns true: the file is never held whole in memory.
bool EditFileStreamed(const std::string& FileName, const std::function<bool(TStream& In, TStream& Out)>& Edit) {
  bool ok = false;
  TPxWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  TPxBufferedReadStream in(&f, 1 << 16, false);
  SaveStreamAtomically(FileName, [&](TStream& out) { return ok = Edit(in, out); });
  return ok;
}

}  // namespace

int32_t GIFInsertFrameStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  const int64_t start = Stream.Position();
  TMemoryStream out;
  const int32_t i = InsertFrame(Stream, out, Bitmap, Params, Progress);
  if (i == 0 && out.Size() == 0) return 0;
  if (PxCodecAborted(Progress)) return 0;
  Stream.SetPosition(start);
  if (!PxCodecWrite(Stream, Progress, out.Memory(), out.Size())) return 0;
  Stream.SetSize(start + out.Size());
  PxCodecReport(Progress, 100);
  return i;
}

int32_t GIFInsertToFile(const std::string& FileName, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  int32_t n = 0;
  EditFileStreamed(FileName, [&](TStream& in, TStream& out) {
    n = InsertFrame(in, out, Bitmap, Params, Progress);
    if (n <= 0 || PxCodecAborted(Progress)) return false;
    PxCodecReport(Progress, 100);
    return true;
  });
  return n;
}

// ---------------------------------------------------------------- frames of a file

namespace {

// Copies the GIF of In to Out without frame Index (and its control extension); Copied gets the
// frames kept. False when In is no GIF or ends before its trailer.
bool DropFrame(TStream& in, TStream& out, int32_t Index, int32_t& copied) {
  copied = 0;
  uint8_t hdr[13];
  if (PxCodecRead(in, hdr, 13) < 13 || !IsGIF(hdr)) return false;
  std::memcpy(hdr, "GIF89a", 6);
  out.WriteBuffer(hdr, 13);
  if (hdr[10] & 0x80) CopyBytes(in, out, 3 * (1 << ((hdr[10] & 7) + 1)));
  TMemoryStream sink;  // what is dropped goes here
  int32_t counter = 0;
  bool complete = false;
  for (;;) {
    uint8_t b;
    if (!ReadByte(in, b) || b == 0x3B) {
      complete = true;
      break;
    }
    if (b == 0x21) {
      uint8_t label = 0;
      if (!ReadByte(in, label)) {
        complete = true;
        break;
      }
      TStream& dst = label == 0xF9 && counter == Index ? static_cast<TStream&>(sink) : out;
      dst.WriteBuffer(&b, 1);
      dst.WriteBuffer(&label, 1);
      CopySubBlocks(in, dst);
      continue;
    }
    if (b != 0x2C) continue;
    const bool drop = counter == Index;
    TStream& dst = drop ? static_cast<TStream&>(sink) : out;
    uint8_t d[9];
    const int32_t got = PxCodecRead(in, d, 9);
    dst.WriteBuffer(&b, 1);
    dst.WriteBuffer(d, got);
    if (d[8] & 0x80) CopyBytes(in, dst, 3 * (1 << ((d[8] & 7) + 1)));
    uint8_t codeSize = 0;
    if (got < 9 || !ReadByte(in, codeSize)) break;
    dst.WriteBuffer(&codeSize, 1);
    if (!CopySubBlocks(in, dst)) break;
    ++counter;
    if (!drop) ++copied;
  }
  if (!complete) return false;
  const uint8_t trailer = 0x3B;
  out.WriteBuffer(&trailer, 1);
  return true;
}

}  // namespace

int32_t GIFScanFrames(const std::string& FileName, int32_t Index, bool Save) {
  int32_t copied = 0;
  if (Save) {
    EditFileStreamed(FileName, [&](TStream& in, TStream& out) { return DropFrame(in, out, Index, copied); });
  } else {
    TPxWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
    TPxBufferedReadStream in(&f, 1 << 16, false);
    TMemoryStream out;
    DropFrame(in, out, Index, copied);
  }
  return copied;
}

void GIFInsertLoopExtension(const std::string& FileName, uint16_t LoopCount, int32_t MinWidth, int32_t MinHeight) {
  EditFileStreamed(FileName, [&](TStream& in, TStream& out) {
    uint8_t hdr[13];
    if (PxCodecRead(in, hdr, 13) < 13 || !IsGIF(hdr)) return false;
    std::memcpy(hdr, "GIF89a", 6);
    PxPutLE16(hdr + 6, static_cast<uint16_t>(std::clamp<int32_t>(std::max<int32_t>(PxGetLE16(hdr + 6), MinWidth), 0, 65535)));
    PxPutLE16(hdr + 8, static_cast<uint16_t>(std::clamp<int32_t>(std::max<int32_t>(PxGetLE16(hdr + 8), MinHeight), 0, 65535)));
    out.WriteBuffer(hdr, 13);
    if (hdr[10] & 0x80) CopyBytes(in, out, 3 * (1 << ((hdr[10] & 7) + 1)));
    // An existing looping extension right here is replaced: skipped whole, by its sub-block sizes.
    const int64_t here = in.Position();
    uint8_t app[14];
    if (PxCodecRead(in, app, 14) == 14 && app[0] == 0x21 && app[1] == 0xFF && app[2] == 11 &&
        std::memcmp(app + 3, "NETSCAPE2.0", 11) == 0)
      SkipSubBlocks(in);
    else
      in.SetPosition(here);
    const uint8_t loop[19] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01,
                              static_cast<uint8_t>(LoopCount), static_cast<uint8_t>(LoopCount >> 8), 0x00};
    out.WriteBuffer(loop, 19);
    // (PxStreamCopy takes a count of 0 as the whole source.)
    if (in.Size() > in.Position()) PxStreamCopy(out, in, in.Size() - in.Position());
    return true;
  });
}
