#include "imaging/codecs/TgaFilter.h"

#include <QDate>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/codecs/CodecCommon.h"
#include "imaging/core/PxEXIF.h"
#include "imaging/core/PxQuantizer.h"
#include "imaging/processing/PxColorHelpers.h"
#include "imaging/processing/PxDIBConvert.h"
#include "imaging/processing/PxStatistics.h"

namespace {

constexpr char kSignature[] = "TRUEVISION-XFILE.";  // followed by a zero byte
constexpr int32_t kExtSize = 495;

bool TypeOk(uint8_t t) { return t == 1 || t == 2 || t == 3 || t == 9 || t == 10 || t == 11; }
bool DepthOk(uint8_t d) { return d == 1 || d == 4 || d == 8 || d == 16 || d == 24 || d == 32; }

// Bytes from the stream through an 8 KiB buffer; past the end it gives zeros and says so.
class TByteSource {
public:
  explicit TByteSource(TStream& S) : fS(S) {}
  bool Read(uint8_t* Out, int32_t Count) {
    int32_t n = 0;
    while (n < Count) {
      if (fAt == fLen) {
        fLen = fS.Read(fBuf, sizeof(fBuf));
        fAt = 0;
        if (fLen <= 0) {
          fLen = 0;
          std::memset(Out + n, 0, static_cast<size_t>(Count - n));
          fEnded = true;
          return false;
        }
      }
      const int32_t k = std::min(Count - n, fLen - fAt);
      std::memcpy(Out + n, fBuf + fAt, static_cast<size_t>(k));
      fAt += k;
      n += k;
    }
    return true;
  }
  bool Ended() const { return fEnded; }

private:
  TStream& fS;
  uint8_t fBuf[8192];
  int32_t fAt = 0, fLen = 0;
  bool fEnded = false;
};

std::string FieldText(const uint8_t* p, size_t Max) {
  size_t n = 0;
  while (n < Max && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// A 5-5-5 colour (red in the high bits), each level scaled to the full range.
TRGB Rgb555(uint32_t V) {
  return TRGB{PxLevelTo8(V & 31, 31), PxLevelTo8((V >> 5) & 31, 31), PxLevelTo8((V >> 10) & 31, 31)};
}

// The reading context: palette with alpha, and the pending run of the RLE decoder.
struct TTgaReader {
  TRGB Pal[256];
  uint8_t PalAlpha[256];
  bool PalHasAlpha = false;
  bool GreyAlpha = false;  // 16-bit grey pictures: a grey byte and an alpha byte
  bool Alpha1 = false;     // 16-bit colour with attribute bits: the top bit is alpha
  int32_t Depth = 0;
  int32_t Bpp = 0;  // bytes a pixel in the file (1 for 4- and 8-bit pixels)
  int32_t RunLeft = 0;
  bool RunRepeat = false;
  uint8_t RunPixel[4] = {};
  // Colour-mapped pictures: the indexes the map holds, and whether a pixel named another.
  bool Mapped = false;
  bool InMap[256] = {};
  mutable bool PastMap = false;

  void Colour(const uint8_t* p, uint8_t* bgr, uint8_t& a) const {
    switch (Depth) {
      case 8:
        if (Mapped && !InMap[p[0]]) PastMap = true;
        bgr[0] = Pal[p[0]].b;
        bgr[1] = Pal[p[0]].g;
        bgr[2] = Pal[p[0]].r;
        a = PalHasAlpha ? PalAlpha[p[0]] : 255;
        break;
      case 16: {
        if (GreyAlpha) {
          bgr[0] = bgr[1] = bgr[2] = p[0];
          a = p[1];
          break;
        }
        const uint32_t v = p[0] | (p[1] << 8);
        const TRGB c = Rgb555(v);
        bgr[0] = c.b;
        bgr[1] = c.g;
        bgr[2] = c.r;
        a = Alpha1 ? ((v & 0x8000) ? 255 : 0) : 255;
        break;
      }
      case 24:
        std::memcpy(bgr, p, 3);
        a = 255;
        break;
      default:
        std::memcpy(bgr, p, 3);
        a = p[3];
        break;
    }
  }

  // One row of Width pixels into BGR (3 bytes each) and alpha.
  // Count one-byte units of run-length data, the first Keep of them into Out.
  void Units(TByteSource& Src, int32_t Count, uint8_t* Out, int32_t Keep) {
    for (int32_t i = 0; i < Count; ++i) {
      if (RunLeft == 0) {
        uint8_t h = 0;
        Src.Read(&h, 1);
        RunLeft = (h & 127) + 1;
        RunRepeat = (h & 128) != 0;
        if (RunRepeat) Src.Read(RunPixel, 1);
      }
      uint8_t v = RunPixel[0];
      if (!RunRepeat) Src.Read(&v, 1);
      --RunLeft;
      if (i < Keep) Out[i] = v;
    }
  }

  void Row(TByteSource& Src, bool Rle, int32_t Width, uint8_t* Bgr, uint8_t* Alpha) {
    if (Depth == 4) {  // two pixels a byte, high nibble first, through the palette
      std::vector<uint8_t> b(static_cast<size_t>((Width + 1) / 2));
      Src.Read(b.data(), static_cast<int32_t>(b.size()));
      for (int32_t x = 0; x < Width; ++x) {
        const uint8_t i = (x & 1) ? (b[x >> 1] & 15) : (b[x >> 1] >> 4);
        if (Mapped && !InMap[i]) PastMap = true;
        Bgr[3 * x] = Pal[i].b;
        Bgr[3 * x + 1] = Pal[i].g;
        Bgr[3 * x + 2] = Pal[i].r;
        Alpha[x] = PalHasAlpha ? PalAlpha[i] : 255;
      }
      return;
    }
    uint8_t px[4];
    for (int32_t x = 0; x < Width; ++x) {
      if (!Rle) {
        Src.Read(px, Bpp);
      } else {
        if (RunLeft == 0) {
          uint8_t h;
          Src.Read(&h, 1);
          RunLeft = (h & 127) + 1;
          RunRepeat = (h & 128) != 0;
          if (RunRepeat) Src.Read(RunPixel, Bpp);
        }
        if (RunRepeat) std::memcpy(px, RunPixel, 4);
        else Src.Read(px, Bpp);
        --RunLeft;
      }
      Colour(px, Bgr + 3 * x, Alpha[x]);
    }
  }
};

}  // namespace

bool TGATryStream(TStream& Stream) {
  const int64_t pos = Stream.Position();
  bool ok = false;
  try {
    uint8_t h[18];
    if (Stream.Read(h, 18) == 18)
      ok = TypeOk(h[2]) && DepthOk(h[16]) && h[1] <= 1 && PxGetLE16(h + 12) != 0 && PxGetLE16(h + 14) != 0;
    Stream.Seek(pos, soBeginning);
  } catch (...) {
    ok = false;
  }
  return ok;
}

void TGAReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool Preview,
                   std::unique_ptr<TPxMask>& AlphaMask, bool IgnoreAlpha) {
  const int64_t start = Stream.Position();
  const int64_t avail = Stream.Size() - start;
  Params.SetTGA_Author(std::string());
  Params.SetTGA_ImageName(std::string());
  {
    TDateTime today = 0;
    const QDate d = QDate::currentDate();
    PxTryEncodeDateTime(d.year(), d.month(), d.day(), 0, 0, 0, today);
    Params.SetTGA_Date(today);
  }
  Params.SetTGA_Background(TRGB{0, 0, 0});
  Params.SetTGA_AspectRatio(1.0);
  Params.SetTGA_Gamma(2.2);

  // The footer, only when the stream holds one after the picture's start. The pixels end before
  // it, and before the extension and developer areas it points to.
  int64_t dataEnd = avail;
  if (avail >= 18 + 26) {
    uint8_t f[26];
    Stream.Seek(start + avail - 26, soBeginning);
    if (Stream.Read(f, 26) == 26 && std::memcmp(f + 8, kSignature, 17) == 0) {
      const int64_t ext = PxGetLE32(f);
      dataEnd = avail - 26;
      for (const int64_t area : {ext, static_cast<int64_t>(PxGetLE32(f + 4))})
        if (area >= 18 && area < dataEnd) dataEnd = area;
      uint8_t e[kExtSize];
      if (ext >= 18 && ext + kExtSize <= avail - 26 && Stream.Seek(start + ext, soBeginning) == start + ext &&
          Stream.Read(e, kExtSize) == kExtSize) {
        Params.SetTGA_Author(PxCodecAnsiToText(reinterpret_cast<const char*>(e + 2), FieldText(e + 2, 41).size()));
        const int32_t mo = PxGetLE16(e + 367), dd = PxGetLE16(e + 369), yy = PxGetLE16(e + 371);
        const int32_t hh = PxGetLE16(e + 373), mi = PxGetLE16(e + 375), ss = PxGetLE16(e + 377);
        TDateTime dt = 0;
        if (mo >= 1 && mo <= 12 && dd >= 1 && dd <= 31 && yy >= 1 && yy <= 2499 && hh < 24 && mi < 60 && ss < 60 &&
            PxTryEncodeDateTime(yy, mo, dd, hh, mi, ss, dt))
          Params.SetTGA_Date(dt);
        Params.SetTGA_ImageName(PxCodecAnsiToText(reinterpret_cast<const char*>(e + 379), FieldText(e + 379, 41).size()));
        Params.SetTGA_Background(TRGB{e[473], e[472], e[471]});
        const int32_t an = PxGetLE16(e + 474), ad = PxGetLE16(e + 476), gn = PxGetLE16(e + 478), gd = PxGetLE16(e + 480);
        if (an != 0 && ad != 0) Params.SetTGA_AspectRatio(static_cast<double>(an) / ad);
        if (gn != 0 && gd != 0) Params.SetTGA_Gamma(static_cast<double>(gn) / gd);
      }
    }
  }

  uint8_t h[18];
  Stream.Seek(start, soBeginning);
  if (Stream.Read(h, 18) != 18) {
    PxCodecAbort(Progress);
    return;
  }
  Params.SetTGA_XPos(PxGetLE16(h + 8));
  Params.SetTGA_YPos(PxGetLE16(h + 10));
  const uint8_t mapType = h[1], type = h[2], desc = h[17];
  // 15-bit colour is 16-bit colour without its attribute bit.
  const bool fifteen = h[16] == 15 && (type == 2 || type == 10);
  const uint8_t depth = fifteen ? 16 : h[16];
  if (!TypeOk(type) || !DepthOk(depth) || mapType > 1) {
    // Kinds of Targa this reader has no branch for are named; other values are damage.
    if (type == 32 || type == 33)
      PxCodecNoteUnsupported("TGA", "Huffman and delta coded pictures (image type " + std::to_string(type) +
                                        ") cannot be read");
    else if (TypeOk(type) && mapType <= 1 && depth == 15)
      PxCodecNoteUnsupported("TGA", "pictures of 15 bits a pixel cannot be read");
    PxCodecAbort(Progress);
    return;
  }
  // Grey pixels are 1 or 8 bits, or 16 with their alpha; other depths have no grey reading (the
  // colour map's palette or colour bytes would stand in for levels).
  if ((type == 3 || type == 11) && depth != 1 && depth != 8 && depth != 16) {
    PxCodecNoteUnsupported("TGA", "grey pictures of " + std::to_string(depth) +
                                      " bits a pixel cannot be read (grey pixels have 1, 8 or 16 bits)");
    PxCodecAbort(Progress);
    return;
  }
  TByteSource src(Stream);
  std::vector<uint8_t> id(h[0]);
  src.Read(id.data(), h[0]);
  Params.SetTGA_Descriptor(std::string(id.begin(), id.end()));

  auto reader = std::make_unique<TTgaReader>();
  TTgaReader& rd = *reader;
  for (int32_t i = 0; i < 256; ++i) {
    rd.Pal[i] = TRGB{static_cast<uint8_t>((i & 3) * 64 + 60), static_cast<uint8_t>(((i >> 2) & 7) * 32 + 28),
                     static_cast<uint8_t>(((i >> 5) & 7) * 32 + 28)};
    rd.PalAlpha[i] = 255;
  }
  const int32_t mapFirst = PxGetLE16(h + 3), mapLen = PxGetLE16(h + 5), mapBits = h[7];
  Params.FreeColorMap();
  // Grey pictures hold grey levels: a colour map stored with one is not theirs to use.
  const bool grey = type == 3 || type == 11;
  if (mapType == 1) {
    if (mapBits == 15 || mapBits == 16 || mapBits == 24 || mapBits == 32) {
      const int32_t eb = (mapBits + 7) / 8;
      uint8_t e[4];
      // Colour-mapped pixels past the map's entries are shown black, and said to be damaged.
      rd.Mapped = !grey && depth <= 8;
      if (rd.Mapped)
        for (TRGB& c : rd.Pal) c = TRGB{0, 0, 0};
      for (int32_t i = 0; i < mapLen; ++i) {
        src.Read(e, eb);
        const int32_t at = mapFirst + i;
        if (at > 255) continue;
        rd.InMap[at] = true;
        if (eb == 2) {
          rd.Pal[at] = Rgb555(static_cast<uint32_t>(e[0] | (e[1] << 8)));
        } else {
          rd.Pal[at] = TRGB{e[0], e[1], e[2]};
          if (eb == 4) {
            rd.PalAlpha[at] = e[3];
            rd.PalHasAlpha = true;
          }
        }
      }
    } else {
      // An entry size this reader does not know: stepped over, so the pixels start where they do.
      std::vector<uint8_t> skip(static_cast<size_t>(mapLen) * static_cast<size_t>((mapBits + 7) / 8));
      src.Read(skip.data(), static_cast<int32_t>(skip.size()));
    }
    const int32_t n = std::min(mapLen, 256);
    if (n > 0 && !grey) std::copy_n(rd.Pal, n, Params.AllocColorMap(n));
    Params.SetTGA_GrayLevel(false);
  }
  if ((mapType != 1 || grey) && depth == 8) {
    for (int32_t i = 0; i < 256; ++i) rd.Pal[i] = TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    rd.PalHasAlpha = false;
    Params.SetTGA_GrayLevel(true);
  } else if (mapType != 1 && depth == 1) {
    rd.Pal[0] = TRGB{0, 0, 0};
    rd.Pal[1] = TRGB{255, 255, 255};
  }
  const bool rle = type >= 9;
  Params.SetTGA_Compressed(rle);
  const int32_t w = PxGetLE16(h + 12), hgt = PxGetLE16(h + 14);
  Params.SetWidth(w);
  Params.SetHeight(hgt);
  Params.SetOriginalWidth(w);
  Params.SetOriginalHeight(hgt);
  // The format stores no resolution: the default is assumed.
  Params.SetAssumedDpi(PxGetGlobalSettings()->DefaultDPIX(), PxGetGlobalSettings()->DefaultDPIY());
  Params.SetImageCount(1);
  switch (depth) {
    case 1: Params.SetBitsPerSample(1); Params.SetSamplesPerPixel(1); break;
    case 4: Params.SetBitsPerSample(4); Params.SetSamplesPerPixel(1); break;
    case 8: Params.SetBitsPerSample(8); Params.SetSamplesPerPixel(1); break;
    case 16: Params.SetBitsPerSample(5); Params.SetSamplesPerPixel(3); break;
    case 24: Params.SetBitsPerSample(8); Params.SetSamplesPerPixel(3); break;
    default: Params.SetBitsPerSample(8); Params.SetSamplesPerPixel(4); break;
  }
  if (Preview || !Bitmap) return;

  // Run-length coding of 4-bit pixels has no defined packing. 1-bit files coded so come from
  // Pillow, whose rows hold one run-length unit of a byte per pixel of which the first
  // (width + 7) / 8 bytes carry the packed bits: they are read that way.
  if (rle && depth == 4) {
    PxCodecNoteUnsupported("TGA", "run-length coded 4-bit pictures cannot be read");
    PxCodecAbort(Progress);
    return;
  }
  const TPxPixelFormat pf = depth == 1 ? px1g : px24RGB;
  // The bytes behind the header, identification and colour map (none: truncated).
  const int64_t mapBytes = mapType == 1 ? int64_t{mapLen} * ((mapBits + 7) / 8) : 0;
  const int64_t present = std::max<int64_t>(0, dataEnd - 18 - h[0] - mapBytes);
  // Raw data hold at least a bit a pixel; a run packet of 2 to 5 bytes stands for up to 128 pixels.
  const int64_t ratio = rle ? 24 * 128 / 2 : std::max(2, 24 / depth + 1);
  if (!PxCodecSizeAllowed(w, hgt, pf == px1g ? 1 : 24, present, ratio) || !Bitmap->Allocate(w, hgt, pf)) {
    PxCodecAbort(Progress);
    return;
  }
  rd.Depth = depth;
  rd.Bpp = depth <= 8 ? 1 : depth / 8;
  rd.GreyAlpha = depth == 16 && (type == 3 || type == 11);
  // Attribute bits, however many the descriptor counts, can only be the one top bit.
  rd.Alpha1 = depth == 16 && !fifteen && !rd.GreyAlpha && (desc & 15) != 0;
  const bool wantAlpha =
      !IgnoreAlpha && (depth == 32 || (mapType == 1 && mapBits == 32) || rd.GreyAlpha || rd.Alpha1);
  if (wantAlpha) {
    if (!AlphaMask) AlphaMask = std::make_unique<TPxMask>();
    AlphaMask->AllocateBits(w, hgt, 8);
    AlphaMask->Fill(255);
    AlphaMask->SetFull(false);
  }
  const bool topDown = (desc & 0x20) != 0;
  const bool rightToLeft = (desc & 0x10) != 0;
  std::vector<uint8_t> bgr(static_cast<size_t>(3) * w), alpha(static_cast<size_t>(w), 255);
  Progress.per1 = 100.0 / hgt;
  int32_t last = -1;
  // Rows begun after the data's end: once no pending run can reach into them, every further row
  // decodes alike (from zeros), so the last is copied to the rest at once instead of decoded.
  int32_t rowsPastEnd = 0;
  const int32_t runRows = 128 / std::max(w, 1) + 2;
  for (int32_t k = 0; k < hgt && !PxCodecAborted(Progress); ++k) {
    const int32_t y = topDown ? k : hgt - 1 - k;
    uint8_t* dst = static_cast<uint8_t*>(Bitmap->ScanLine(y));
    if (src.Ended() && ++rowsPastEnd > runRows) {
      const int32_t from = topDown ? y - 1 : y + 1;
      const size_t rowBytes = depth == 1 ? static_cast<size_t>((w + 7) / 8) : static_cast<size_t>(w) * 3;
      for (int32_t r = k; r < hgt; ++r) {
        const int32_t to = topDown ? r : hgt - 1 - r;
        std::memcpy(Bitmap->ScanLine(to), Bitmap->ScanLine(from), rowBytes);
        if (wantAlpha) std::memcpy(AlphaMask->ScanLine(to), AlphaMask->ScanLine(from), static_cast<size_t>(w));
      }
      PxCodecReportRows(Progress, hgt, last);
      break;
    }
    if (depth == 1 && rle) {
      rd.Units(src, w, dst, (w + 7) / 8);
    } else if (depth == 1) {
      src.Read(dst, (w + 7) / 8);
    } else {
      std::fill(alpha.begin(), alpha.end(), 255);
      rd.Row(src, rle, w, bgr.data(), alpha.data());
      if (rightToLeft) {
        for (int32_t a = 0, b = w - 1; a < b; ++a, --b) {
          std::swap_ranges(bgr.begin() + 3 * a, bgr.begin() + 3 * a + 3, bgr.begin() + 3 * b);
          std::swap(alpha[a], alpha[b]);
        }
      }
      std::memcpy(dst, bgr.data(), bgr.size());
      if (wantAlpha) std::memcpy(AlphaMask->ScanLine(y), alpha.data(), alpha.size());
    }
    PxCodecReportRows(Progress, k + 1, last);
    if (src.Ended() && k == 0) {
      // Not one row: nothing of the picture is there.
      PxCodecNoteTruncated();
      PxCodecAbort(Progress);
      break;
    }
  }
  // A file cut inside its pixels keeps the rows it has (the source gave zeros for the rest) and
  // says so.
  if (src.Ended()) PxCodecNoteTruncated();
  // A packet never runs past the picture: one that does was changed.
  else if (rle && rd.RunLeft > 0 && !PxCodecAborted(Progress))
    PxCodecNoteDamaged("a run-length packet runs past the end of the picture");
  if (rd.PastMap && !PxCodecAborted(Progress))
    PxCodecNoteDamaged("its pixels name colours past the end of its colour map (they are shown black)");
  if (wantAlpha && AlphaMask) {
    AlphaMask->SyncRect();
    bool any = false;
    for (int32_t y = 0; y < hgt && !any; ++y) {
      const uint8_t* m = AlphaMask->ScanLine(y);
      for (int32_t x = 0; x < w; ++x)
        if (m[x] > 0) {
          any = true;
          break;
        }
    }
    if (!any) AlphaMask.reset();
  }
}

// ---------------------------------------------------------------- writing

namespace {

// One row of 8- or 24-bit pixels (Bpp 1 or 3) as RLE packets.
void EncodeRow(const uint8_t* Row, int32_t Width, int32_t Bpp, std::vector<uint8_t>& Out) {
  Out.clear();
  auto same = [&](int32_t a, int32_t b) { return std::memcmp(Row + a * Bpp, Row + b * Bpp, static_cast<size_t>(Bpp)) == 0; };
  int32_t x = 0;
  while (x < Width) {
    int32_t run = 1;
    while (x + run < Width && run < 128 && same(x, x + run)) ++run;
    if (run >= 2) {
      Out.push_back(static_cast<uint8_t>((run - 1) | 128));
      Out.insert(Out.end(), Row + x * Bpp, Row + (x + 1) * Bpp);
      x += run;
      continue;
    }
    int32_t n = 0;
    while (x + n < Width && n < 128) {
      if (x + n + 1 < Width) {
        if (same(x + n, x + n + 1) || n == 127) break;
      }
      ++n;
    }
    if (n == 0) n = 1;
    Out.push_back(static_cast<uint8_t>(n - 1));
    Out.insert(Out.end(), Row + x * Bpp, Row + (x + n) * Bpp);
    x += n;
  }
}

}  // namespace

void TGAWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                    TPxMask* AlphaMask) {
  if (!Bitmap || Bitmap->IsEmpty() || (Bitmap->PixelFormat() != px24RGB && Bitmap->PixelFormat() != px1g)) {
    PxCodecAbort(Progress);  // nothing this writer can store
    return;
  }
  const int64_t start = Stream.Position();
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  if (w > 65535 || h > 65535) {
    PxCodecAbort(Progress);
    return;
  }
  const bool one = Bitmap->PixelFormat() == px1g;
  const int32_t spp = Params.SamplesPerPixel(), bps = Params.BitsPerSample();
  int32_t outBits = 24;
  // Black and white and every count of colours up to 256 go in the 8-bit colour-mapped layout, the
  // map's first entries: 1-bit and 4-bit Targa files are of the format, but few readers take them.
  const bool bilevel = spp == 1 && bps == 1;
  if (spp == 1 && bps >= 1 && bps <= 8) outBits = 8;
  else if (AlphaMask && AlphaMask->Width() == w && AlphaMask->Height() == h) outBits = 32;

  std::unique_ptr<TPxBitmap> conv;
  TPxBitmap* work = Bitmap;
  std::vector<TRGB> pal(256, TRGB{0, 0, 0});
  std::unique_ptr<TPxQuantizer> q;
  int32_t srcBits = one ? 1 : 24;
  if (bilevel) {
    if (!one) {
      TRGB c0, c1;
      conv = TwoColorsTo1Bit(Bitmap, c0, c1);
      if (!conv) {
        conv = std::make_unique<TPxBitmap>(Bitmap);
        conv->SetPixelFormat(px1g);
      }
      work = conv.get();
      srcBits = 1;
    }
    pal[1] = TRGB{255, 255, 255};
    std::copy_n(pal.data(), 2, Params.AllocColorMap(2));
  } else if (outBits == 4 || outBits == 8) {
    if (outBits == 4) Params.SetTGA_Compressed(false);
    const int32_t n = spp == 1 && bps >= 2 && bps <= 8 ? 1 << bps : 1 << outBits;
    if (one) {
      // A 1-bit picture keeps its two levels as entries 0 and 1.
      pal[1] = TRGB{255, 255, 255};
    } else {
      q = std::make_unique<TPxQuantizer>(Bitmap, pal.data(), n);
    }
    std::copy_n(pal.data(), n, Params.AllocColorMap(n));
  } else {
    if (outBits == 32) Params.SetTGA_Compressed(false);
    if (one) pal[1] = TRGB{255, 255, 255};
  }
  const bool grey = outBits == 8 && Params.TGA_GrayLevel();
  const bool mapped = outBits == 4 || (outBits == 8 && !grey);
  const bool rle = Params.TGA_Compressed() && (outBits == 8 || outBits == 24);
  std::string descr = Params.TGA_Descriptor();
  if (descr.size() > 254) descr.resize(254);  // the ID length is one byte, with the zero byte

  uint8_t hd[18] = {};
  hd[0] = static_cast<uint8_t>(descr.size() + 1);
  hd[1] = mapped ? 1 : 0;
  switch (outBits) {
    case 4: hd[2] = 1; break;
    case 8: hd[2] = grey ? (rle ? 11 : 3) : (rle ? 9 : 1); break;
    default: hd[2] = rle ? 10 : 2; break;
  }
  if (outBits == 4 || outBits == 8) {
    PxPutLE16(hd + 5, static_cast<uint16_t>(1 << outBits));
    hd[7] = 24;
  }
  PxPutLE16(hd + 8, static_cast<uint16_t>(Params.TGA_XPos()));
  PxPutLE16(hd + 10, static_cast<uint16_t>(Params.TGA_YPos()));
  PxPutLE16(hd + 12, static_cast<uint16_t>(w));
  PxPutLE16(hd + 14, static_cast<uint16_t>(h));
  hd[16] = static_cast<uint8_t>(outBits);
  hd[17] = static_cast<uint8_t>(0x20 | (outBits == 32 ? 8 : 0));
  PxCodecWrite(Stream, Progress, hd, 18);
  PxCodecWrite(Stream, Progress, descr.c_str(), static_cast<int64_t>(descr.size()) + 1);
  if (mapped) {
    const int32_t n = 1 << outBits;
    std::vector<uint8_t> m(static_cast<size_t>(3 * n));
    for (int32_t i = 0; i < n; ++i) {
      m[3 * i] = pal[i].b;
      m[3 * i + 1] = pal[i].g;
      m[3 * i + 2] = pal[i].r;
    }
    PxCodecWrite(Stream, Progress, m.data(), static_cast<int64_t>(m.size()));
  }
  const int32_t convBits = outBits == 32 ? 24 : outBits;
  std::vector<uint8_t> row(static_cast<size_t>(4) * w + 8), out, packed;
  Progress.per1 = 100.0 / h;
  int32_t last = -1;
  // A short write sets the abort flag; the rest is still written so the file keeps its shape.
  for (int32_t y = 0; y < h; ++y) {
    std::fill(row.begin(), row.end(), 0);
    const int32_t len =
        ConvertRowBitDepth(static_cast<const uint8_t*>(work->ScanLine(y)), row.data(), srcBits, q.get(), pal.data(), w, convBits);
    if (grey)
      for (int32_t x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(PackedRGBToGray(PackRGB(pal[row[x]])));
    if (outBits == 32) {
      packed.resize(static_cast<size_t>(4) * w);
      const uint8_t* m = AlphaMask->ScanLine(y);
      for (int32_t x = 0; x < w; ++x) {
        std::memcpy(&packed[4 * x], &row[3 * x], 3);
        packed[4 * x + 3] = m[x];
      }
      PxCodecWrite(Stream, Progress, packed.data(), static_cast<int64_t>(packed.size()));
    } else if (rle) {
      EncodeRow(row.data(), w, outBits / 8, out);
      PxCodecWrite(Stream, Progress, out.data(), static_cast<int64_t>(out.size()));
    } else {
      PxCodecWrite(Stream, Progress, row.data(), len);
    }
    PxCodecReportRows(Progress, y + 1, last);
  }

  uint8_t e[kExtSize] = {};
  PxPutLE16(e, kExtSize);
  const std::string author = Params.TGA_Author().substr(0, 40), job = Params.TGA_ImageName().substr(0, 40);
  std::memcpy(e + 2, author.data(), author.size());
  std::memcpy(e + 379, job.data(), job.size());
  const std::string stamp = PxDateTimeToEXIFDate(Params.TGA_Date());  // "YYYY:MM:DD HH:MM:SS"
  if (stamp.size() >= 19) {
    auto num = [&](size_t at, size_t n) { return static_cast<uint16_t>(std::atoi(stamp.substr(at, n).c_str())); };
    PxPutLE16(e + 367, num(5, 2));
    PxPutLE16(e + 369, num(8, 2));
    PxPutLE16(e + 371, num(0, 4));
    PxPutLE16(e + 373, num(11, 2));
    PxPutLE16(e + 375, num(14, 2));
    PxPutLE16(e + 377, num(17, 2));
  }
  const TRGB bg = Params.TGA_Background();
  e[470] = 0;
  e[471] = bg.r;
  e[472] = bg.g;
  e[473] = bg.b;
  auto ratio = [](double v) { return static_cast<uint16_t>(std::clamp<double>(std::trunc(v * 10000), 0, 65535)); };
  PxPutLE16(e + 474, ratio(Params.TGA_AspectRatio()));
  PxPutLE16(e + 476, 10000);
  PxPutLE16(e + 478, ratio(Params.TGA_Gamma()));
  PxPutLE16(e + 480, 10000);
  const int64_t extAt = Stream.Position() - start;
  PxCodecWrite(Stream, Progress, e, kExtSize);
  uint8_t f[26] = {};
  PxPutLE32(f, static_cast<uint32_t>(extAt));
  std::memcpy(f + 8, kSignature, 18);
  PxCodecWrite(Stream, Progress, f, 26);
}
