#include "imaging/codecs/BmpFilt.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/codecs/CodecCommon.h"
#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxQuantizer.h"
#include "imaging/io/PxScanlineConvert.h"
#include "imaging/processing/PxBitRuns.h"
#include "imaging/processing/PxStatistics.h"

namespace {

constexpr const char* kPastPalette = kPxPastPaletteDamage;
void NotePastPalette(TPxBitmap* B, int32_t Colours);

// ---------------------------------------------------------------- RLE decoding

template <bool Four, bool Colour>
void DecodeRLE(TPxBitmap* B, const uint8_t* D, int32_t Len, const TRGB* Map, int32_t MapCount, TProgressRec& P,
               int32_t RowOffset) {
  if (!B || !D || Len <= 0) return;
  const int32_t w = B->Width(), h = B->Height();
  if (w <= 0 || h <= 0) return;
  int32_t rowCounter = h - 1;
  int32_t col = 0;
  int32_t last = -1;
  auto rowAt = [&](int32_t rc) -> uint8_t* {
    const int32_t r = std::clamp(std::abs(RowOffset - rc), 0, h - 1);
    return B->ScanLine(r);
  };
  // Data that leave their row or the picture are damage: what they do inside it is kept, and the
  // damage is said (once, at its first place). Four-bit pairs may end one pixel past an odd row.
  const int32_t slack = Four ? 1 : 0;
  auto damaged = [&](const char* What) {
    PxCodecNoteDamaged(std::string("its run-length data ") + What + " at row " +
                       std::to_string(std::clamp(std::abs(RowOffset - rowCounter), 0, h - 1) + 1) +
                       " (what they do not give is left black)");
  };
  bool badIndex = false;
  uint8_t* row = rowAt(rowCounter);
  auto put = [&](uint8_t idx) {
    if (col >= w) return;  // pixels beyond the row's width are dropped
    if (Colour) {
      if (idx >= MapCount) badIndex = true;
      const TRGB c = Map && idx < MapCount ? Map[idx] : TRGB{};
      uint8_t* p = row + 3 * static_cast<int64_t>(col);
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
    } else {
      row[col] = idx;
    }
    ++col;
  };
  int64_t i = 0;
  bool ended = false;  // an end of bitmap, or the last row done
  while (i + 1 < Len) {
    const uint8_t n = D[i], v = D[i + 1];
    i += 2;
    if (n > 0) {
      if (col + n > w + slack) damaged("run past the end of the row");
      for (int32_t k = 0; k < n && col < w; ++k) put(Four ? ((k & 1) ? (v & 15) : (v >> 4)) : v);
      continue;
    }
    if (v == 0) {  // end of line
      if (--rowCounter < 0) {
        ended = true;
        break;
      }
      col = 0;
      row = rowAt(rowCounter);
      PxCodecReportRows(P, h - rowCounter, last);
      if (PxCodecAborted(P)) break;
      continue;
    }
    if (v == 1) {  // end of bitmap
      ended = true;
      break;
    }
    if (v == 2) {  // delta
      if (i + 1 >= Len) break;
      if (col + D[i] > w || rowCounter - D[i + 1] < 0) damaged("move past the picture");
      col = std::min(col + D[i], w);
      rowCounter -= D[i + 1];
      i += 2;
      if (rowCounter < 0) {
        ended = true;
        break;
      }
      row = rowAt(rowCounter);
      continue;
    }
    // Absolute run of v pixels, padded to an even number of bytes; a run cut short by the end of
    // the data gives what is there.
    if (col + v > w + slack) damaged("run past the end of the row");
    const int64_t bytes = Four ? (v + 1) / 2 : v;
    const int64_t avail = std::min<int64_t>(bytes, Len - i);
    const int64_t count = Four ? std::min<int64_t>(v, avail * 2) : avail;
    for (int64_t k = 0; k < count && col < w; ++k) {
      const uint8_t b = D[i + (Four ? k / 2 : k)];
      put(Four ? ((k & 1) ? (b & 15) : (b >> 4)) : b);
    }
    i += bytes + (bytes & 1);
  }
  // Data that stop with neither an end of bitmap nor the last row: the file ends early.
  if (!ended && !PxCodecAborted(P) && (rowCounter > 0 || col < w)) PxCodecNoteTruncated();
  if (badIndex) PxCodecNoteDamaged(kPastPalette);
}

// Notes damage when a palette picture's pixels name colours past the Colours of its palette.
void NotePastPalette(TPxBitmap* B, int32_t Colours) {
  if (Colours <= 0 || Colours >= 256) return;
  for (int32_t y = 0; y < B->Height(); ++y) {
    const uint8_t* r = static_cast<const uint8_t*>(B->ScanLine(y));
    for (int32_t x = 0; x < B->Width(); ++x)
      if (r[x] >= Colours) {
        PxCodecNoteDamaged(kPastPalette);
        return;
      }
  }
}

// ---------------------------------------------------------------- RLE encoding

template <bool Four>
int32_t EncodeRLERow(const uint8_t* Row, int32_t Count, uint8_t* Out) {
  int32_t o = 0;
  auto flush = [&](int32_t s, int32_t e) {  // pixels s .. e - 1
    while (s < e) {
      // A 4-bit absolute run of an odd count is what the format allows, but Pillow drops its last
      // pixel: such runs are written one pixel shorter, that pixel as a run of its own.
      int32_t n = std::min(Four ? 254 : 255, e - s);
      if (Four && n > 2 && (n & 1)) --n;
      if (n == 1) {
        Out[o++] = 1;
        Out[o++] = Four ? static_cast<uint8_t>(Row[s] << 4) : Row[s];
      } else if (n == 2) {
        if (Four) {
          Out[o++] = 2;
          Out[o++] = static_cast<uint8_t>((Row[s] << 4) | (Row[s + 1] & 15));
        } else {
          Out[o++] = 1;
          Out[o++] = Row[s];
          Out[o++] = 1;
          Out[o++] = Row[s + 1];
        }
      } else {
        Out[o++] = 0;
        Out[o++] = static_cast<uint8_t>(n);
        int32_t bytes = 0;
        if (Four) {
          for (int32_t k = 0; k < n; k += 2) {
            const uint8_t hi = static_cast<uint8_t>(Row[s + k] << 4);
            const uint8_t lo = k + 1 < n ? (Row[s + k + 1] & 15) : 0;
            Out[o++] = static_cast<uint8_t>(hi | lo);
            ++bytes;
          }
        } else {
          for (int32_t k = 0; k < n; ++k) Out[o++] = Row[s + k];
          bytes = n;
        }
        if (bytes & 1) Out[o++] = 0;
      }
      s += n;
    }
  };
  int32_t p = 0, s = 0;
  while (p < Count) {
    if (p - s > 255) {
      flush(s, p);
      s = p;
    }
    if (p + 1 < Count && Row[p] == Row[p + 1]) {
      flush(s, p);
      int32_t e = p + 1;
      while (e + 1 < Count && Row[e + 1] == Row[p] && e - p + 1 < 255) ++e;
      Out[o++] = static_cast<uint8_t>(e - p + 1);
      Out[o++] = Four ? static_cast<uint8_t>((Row[p] << 4) | (Row[p] & 15)) : Row[p];
      s = p = e + 1;
    } else {
      ++p;
    }
  }
  flush(s, p);
  Out[o++] = 0;
  Out[o++] = 0;
  return o;
}

// ---------------------------------------------------------------- bit fields

// One channel of a bit-field pixel: the mask's bits from its lowest set bit, scaled to the full
// 8-bit range (v x 255 / max, rounded) so that a field of any width reaches white. Works for any
// mask, in any order.
struct TChannel {
  uint32_t Mask = 0;
  int32_t Shift = 0;  // lowest set bit
  int32_t Width = 0;  // set bits from there
  uint64_t Max = 0;
  explicit TChannel(uint32_t M) : Mask(M) {
    if (!M) return;
    while (!((M >> Shift) & 1)) ++Shift;
    while (Shift + Width < 32 && ((M >> (Shift + Width)) & 1)) ++Width;
    Max = (uint64_t{1} << Width) - 1;
  }
  uint8_t Value(uint32_t Pixel) const {
    if (!Mask) return 0;
    const uint64_t v = ((Pixel & Mask) >> Shift) & Max;
    return Width == 8 ? static_cast<uint8_t>(v) : PxLevelTo8(v, Max);
  }
};

int32_t BitsOf(TPxPixelFormat F) { return PxPixelFormatBits(F); }

}  // namespace

void BMPDecodeRLE4(TPxBitmap* Bitmap, const uint8_t* Data, int32_t Length, TProgressRec& Progress, int32_t RowOffset) {
  DecodeRLE<true, false>(Bitmap, Data, Length, nullptr, 0, Progress, RowOffset);
}
void BMPDecodeRLE4(TPxBitmap* Bitmap, const uint8_t* Data, int32_t Length, const TRGB* ColorMap,
                   int32_t ColorMapCount, TProgressRec& Progress, int32_t RowOffset) {
  DecodeRLE<true, true>(Bitmap, Data, Length, ColorMap, ColorMapCount, Progress, RowOffset);
}
void BMPDecodeRLE8(TPxBitmap* Bitmap, const uint8_t* Data, int32_t Length, TProgressRec& Progress, int32_t RowOffset) {
  DecodeRLE<false, false>(Bitmap, Data, Length, nullptr, 0, Progress, RowOffset);
}
void BMPDecodeRLE8(TPxBitmap* Bitmap, const uint8_t* Data, int32_t Length, const TRGB* ColorMap,
                   int32_t ColorMapCount, TProgressRec& Progress, int32_t RowOffset) {
  DecodeRLE<false, true>(Bitmap, Data, Length, ColorMap, ColorMapCount, Progress, RowOffset);
}
int32_t BMPEncodeRLE4Row(const uint8_t* Row, int32_t Count, uint8_t* Out) { return EncodeRLERow<true>(Row, Count, Out); }
int32_t BMPEncodeRLE8Row(const uint8_t* Row, int32_t Count, uint8_t* Out) { return EncodeRLERow<false>(Row, Count, Out); }

// ---------------------------------------------------------------- reading

const char* BMPOS2Kind(const uint8_t* Head, int32_t Count) {
  if (Count < 18) return nullptr;
  static const struct {
    char Sig[3];
    const char* Name;
  } kKinds[] = {{"BA", "OS/2 bitmap arrays (BA)"}, {"IC", "OS/2 icons (IC)"}, {"CI", "OS/2 colour icons (CI)"},
                {"PT", "OS/2 pointers (PT)"}, {"CP", "OS/2 colour pointers (CP)"}};
  const auto kindOf = [&](const uint8_t* p) -> const char* {
    for (const auto& k : kKinds)
      if (p[0] == k.Sig[0] && p[1] == k.Sig[1]) return k.Name;
    return nullptr;
  };
  const char* kind = kindOf(Head);
  if (!kind) return nullptr;
  // An array's first member starts with a signature of its own; the others with their info header.
  if (Head[0] == 'B') return kindOf(Head + 14) || (Head[14] == 'B' && Head[15] == 'M') ? kind : nullptr;
  const uint32_t info = PxGetLE32(Head + 14);
  return info == 12 || (info >= 16 && info <= 64) ? kind : nullptr;
}

bool BMPIsInfoHeader(const uint8_t* Head, int32_t Count, int64_t Size) {
  if (Count < 12) return false;
  const uint32_t size = PxGetLE32(Head);
  int64_t width = 0, height = 0;
  uint32_t planes = 0, bits = 0, compression = 0;
  if (size == 12) {
    width = PxGetLE16(Head + 4);
    height = PxGetLE16(Head + 6);
    planes = PxGetLE16(Head + 8);
    bits = PxGetLE16(Head + 10);
  } else if (size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124) {
    if (Count < 20) return false;
    width = static_cast<int32_t>(PxGetLE32(Head + 4));
    height = std::abs(static_cast<int64_t>(static_cast<int32_t>(PxGetLE32(Head + 8))));
    planes = PxGetLE16(Head + 12);
    bits = PxGetLE16(Head + 14);
    compression = Count >= 20 ? PxGetLE32(Head + 16) : 0;
  } else {
    return false;
  }
  if (planes != 1 || width <= 0 || height <= 0 || compression > 6) return false;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  // Uncompressed rows must fit in what follows the header.
  if (compression == 0) {
    const int64_t rows = (width * bits + 31) / 32 * 4 * height;
    if (size + rows > Size) return false;
  }
  return size < Size;
}


void BMPReadStream(TStream& Stream, TPxBitmap* Bitmap, int32_t BlockSize, TIOParamsVals& Params,
                   TProgressRec& Progress, bool Preview, bool MissingFileHeader,
                   std::unique_ptr<TPxMask>& AlphaMask, bool IgnoreAlpha) {
  const int64_t start = Stream.Position();
  const int64_t streamSize = Stream.Size();
  uint8_t fh[14] = {};
  int64_t fileSize = 0, pixOffset = 0;
  if (!Params.IsResource() && !MissingFileHeader) {
    uint8_t head[20] = {};
    const int32_t got = PxCodecRead(Stream, head, 20);
    Stream.SetPosition(start);
    PxCodecRead(Stream, fh, 14);
    fileSize = PxGetLE32(fh + 2);
    pixOffset = PxGetLE32(fh + 10);
    // A bitmap without its file header (as the clipboard holds one) starts with its info header.
    if (!(fh[0] == 'B' && fh[1] == 'M') && BMPIsInfoHeader(head, got, streamSize - start)) {
      Stream.SetPosition(start);
      fh[0] = 'B';
      fh[1] = 'M';
      fileSize = streamSize - start;
      pixOffset = 0;
    }
  } else {
    fh[0] = 'B';
    fh[1] = 'M';
    fileSize = streamSize;
  }
  int64_t block = BlockSize;
  if (fileSize > 0 && block <= 0) block = fileSize;
  if (fh[0] != 'B' || fh[1] != 'M') {
    uint8_t head[18] = {};
    Stream.SetPosition(start);
    const int32_t got = PxCodecRead(Stream, head, 18);
    if (const char* os2 = BMPOS2Kind(head, got)) PxCodecNoteUnsupported("BMP", std::string(os2) + " cannot be read");
    PxCodecAbort(Progress);
    return;
  }
  uint8_t hs[4];
  if (PxCodecRead(Stream, hs, 4) < 4) {
    PxCodecAbort(Progress);
    return;
  }
  Stream.Seek(-4, soCurrent);
  const uint32_t headerSize = PxGetLE32(hs);
  Params.FreeColorMap();

  const TPxGlobalSettings* gs = PxGetGlobalSettings();
  int32_t width = 0, height = 0, bitCount = 0, rowOffset = 0;
  uint32_t compression = 0, imageSize = 0;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  int32_t dpiX = gs->DefaultDPIX(), dpiY = gs->DefaultDPIY();
  bool tableDeclared = false;  // the header says how long its colour table is
  bool bitFields = false;      // masks give the channels (compression 3, or 6 with alpha)
  if (headerSize == 12) {
    uint8_t h[12];
    PxCodecRead(Stream, h, 12);
    Params.SetBMP_Version(ioBMP_BMOS2V1);
    width = PxGetLE16(h + 4);
    height = PxGetLE16(h + 6);
    bitCount = PxGetLE16(h + 10);
    if (bitCount <= 8) {
      const int32_t n = 1 << bitCount;
      std::vector<uint8_t> pal(static_cast<size_t>(n) * 3);
      PxCodecRead(Stream, pal.data(), n * 3);
      TRGB* map = Params.AllocColorMap(n);
      for (int32_t i = 0; i < n; ++i) map[i] = TRGB{pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]};
    }
  } else {
    const int64_t headerAt = Stream.Position();
    uint8_t h[124] = {};
    PxCodecRead(Stream, h, static_cast<int32_t>(std::min<uint32_t>(headerSize, 124)));
    if (headerSize > 124) Stream.Seek(static_cast<int64_t>(headerSize) - 124, soCurrent);
    // A version 5 header may embed the picture's colour profile ('MBED'), placed from the header's
    // start.
    if (headerSize >= 124 && PxGetLE32(h + 56) == 0x4D424544) {
      const int64_t at = headerAt + PxGetLE32(h + 112), size = PxGetLE32(h + 116), keep = Stream.Position();
      if (size >= 128 && size <= INT32_MAX && at >= headerAt && size <= streamSize - at) {
        std::vector<uint8_t> icc(static_cast<size_t>(size));
        Stream.SetPosition(at);
        if (PxCodecRead(Stream, icc.data(), static_cast<int32_t>(size)) == size)
          Params.InputICCProfile()->LoadFromBuffer(icc.data(), static_cast<int32_t>(size));
        Stream.SetPosition(keep);
      }
    }
    Params.SetBMP_Version(headerSize == 40 ? ioBMP_BM3 : headerSize == 64 ? ioBMP_BMOS2V2 : ioBMP_BM);
    width = static_cast<int32_t>(PxGetLE32(h + 4));
    height = static_cast<int32_t>(PxGetLE32(h + 8));
    if (height < 0) {
      if (height == INT32_MIN) {
        PxCodecAbort(Progress);
        return;
      }
      height = -height;
      rowOffset = height - 1;
    }
    bitCount = PxGetLE16(h + 14);
    compression = PxGetLE32(h + 16);
    imageSize = PxGetLE32(h + 20);
    const int32_t ppmX = static_cast<int32_t>(PxGetLE32(h + 24)), ppmY = static_cast<int32_t>(PxGetLE32(h + 28));
    dpiX = static_cast<int32_t>(std::nearbyint(ppmX * 2.54 / 100));
    dpiY = static_cast<int32_t>(std::nearbyint(ppmY * 2.54 / 100));
    if (dpiX == 0) dpiX = gs->DefaultDPIX();
    if (dpiY == 0) dpiY = gs->DefaultDPIY();
    bitFields = compression == 3 || compression == 6;
    uint32_t colorsUsed = PxGetLE32(h + 32);
    // More colours than the pixels can name is an oversized table where the table before the
    // pixels holds them all; where it holds fewer, the count is damaged (the table is read as
    // the pixels' depth has it).
    if (bitCount >= 1 && bitCount <= 8 && colorsUsed > (1u << bitCount) && pixOffset > 0) {
      const int64_t holds = std::max<int64_t>((pixOffset - 14 - int64_t{headerSize}) / 4, 0);
      if (holds < colorsUsed) {
        PxCodecNoteDamaged("its header counts " + std::to_string(colorsUsed) + " colours, more than its colour table holds (" +
                           std::to_string(holds) + ")");
        colorsUsed = 1u << bitCount;
      }
    }
    if (colorsUsed > 256) colorsUsed = 0;
    tableDeclared = colorsUsed > 0 || bitCount > 8;
    if (colorsUsed == 0 && bitCount <= 8) colorsUsed = 1u << bitCount;
    if (bitFields && headerSize != 64) {
      // Headers of 52 bytes and more hold the masks themselves (56 and more the alpha mask too); a
      // 40-byte header is followed by them, by four with alpha bit fields.
      const int32_t count = compression == 6 ? 4 : 3;
      uint8_t m[16] = {};
      if (headerSize >= 52)
        std::memcpy(m, h + 40, 16);
      else
        PxCodecRead(Stream, m, 4 * count);
      for (int i = 0; i < count; ++i) masks[i] = PxGetLE32(m + 4 * i);
      if (headerSize >= 56) masks[3] = PxGetLE32(h + 52);
    }
    if (bitCount <= 8 && colorsUsed > 0) {
      std::vector<uint8_t> pal(static_cast<size_t>(colorsUsed) * 4);
      PxCodecRead(Stream, pal.data(), static_cast<int32_t>(pal.size()));
      TRGB* map = Params.AllocColorMap(static_cast<int32_t>(colorsUsed));
      for (uint32_t i = 0; i < colorsUsed; ++i) map[i] = TRGB{pal[4 * i], pal[4 * i + 1], pal[4 * i + 2]};
    }
  }

  int32_t bps = 8, spp = 3;
  switch (bitCount) {
    case 1: bps = 1; spp = 1; break;
    case 4: bps = 4; spp = 1; break;
    case 8: bps = 8; spp = 1; break;
    // An alpha bit field makes a fourth sample (A1R5G5B5, A4R4G4B4 ...).
    case 16: bps = 5; spp = bitFields && headerSize != 64 && masks[3] != 0 ? 4 : 3; break;
    case 24: bps = 8; spp = 3; break;
    case 32: bps = 8; spp = 4; break;
    default:
      if (bitCount > 0 && bitCount < 8) {
        bps = bitCount;
        spp = 1;
      }
      break;
  }
  Params.SetBitsPerSample(bps);
  Params.SetSamplesPerPixel(spp);
  Params.SetWidth(width);
  Params.SetHeight(height);
  Params.SetOriginalWidth(width);
  Params.SetOriginalHeight(height);
  Params.SetDpiX(dpiX);
  Params.SetDpiY(dpiY);
  Params.SetImageCount(1);
  Params.SetBMP_Compression(compression == 1 || compression == 2 ? ioBMP_RLE : ioBMP_UNCOMPRESSED);

  // A negative width has no reading.
  if (width < 0) {
    PxCodecAbort(Progress);
    return;
  }
  // An offset into the headers or into a colour table of declared length is damaged: the pixels
  // are taken to follow the table.
  if (pixOffset > 0 && !(tableDeclared && start + pixOffset < Stream.Position())) Stream.SetPosition(start + pixOffset);
  const int64_t pos = Stream.Position();
  const int64_t remaining = std::max<int64_t>(streamSize - pos, 0);
  int64_t compLen = block > 0 ? block - (pos - start) : imageSize;
  compLen = std::clamp<int64_t>(compLen, 0, remaining);
  if (Preview || !Bitmap) return;
  // A picture of no pixels cannot be loaded: refused rather than reported as read.
  if (width == 0 || height == 0) {
    PxCodecAbort(Progress);
    return;
  }

  // Depths and compressions no branch below decodes are refused by name, never shown empty.
  const bool decoded = ((bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24) && compression == 0) ||
                       (bitCount == 4 && compression == 2) || (bitCount == 8 && compression == 1) ||
                       ((bitCount == 16 || bitCount == 32) && (compression == 0 || (bitFields && headerSize != 64)));
  if (!decoded) {
    static const char* const kCompressions[] = {"none", "RLE8",  "RLE4",           "bit fields",
                                                "JPEG", "PNG",   "alpha bit fields"};
    // OS/2 2.x headers give 3 and 4 meanings of their own.
    static const char* const kOS2Compressions[] = {"none", "RLE8", "RLE4", "Huffman 1D", "RLE24"};
    const bool os2 = headerSize == 64;
    const std::string number = std::to_string(compression);
    const char* name = os2 ? (compression < 5 ? kOS2Compressions[compression] : nullptr)
                           : (compression < 7 ? kCompressions[compression] : nullptr);
    const std::string c = name ? std::string(name) + " (" + number + ")" : number;
    PxCodecNoteUnsupported("BMP", "pictures of " + std::to_string(bitCount) +
                                      " bits a pixel with the compression " + c + " cannot be read");
    PxCodecAbort(Progress);
    return;
  }
  // Bit fields that share bits, or whose mask is not one run of bits, have no one reading: the
  // channels would be taken from each other's bits.
  if ((bitCount == 16 || bitCount == 32) && bitFields && headerSize != 64) {
    const auto oneRun = [](uint32_t M) { return M == 0 || (((M >> std::countr_zero(M)) + 1) & (M >> std::countr_zero(M))) == 0; };
    bool overlap = false, scattered = false;
    for (int i = 0; i < 4; ++i) {
      scattered = scattered || !oneRun(masks[i]);
      for (int j = i + 1; j < 4; ++j) overlap = overlap || (masks[i] & masks[j]) != 0;
    }
    if (overlap || scattered) {
      PxCodecNoteUnsupported("BMP", overlap ? "bit fields whose masks overlap cannot be read"
                                            : "bit fields whose masks are not one run of bits cannot be read");
      PxCodecAbort(Progress);
      return;
    }
  }
  const bool native = Params.IsNativePixelFormat;
  TPxPixelFormat pf = px24RGB;
  // Two-colour pictures are bilevel when their colours are black and white; other colours are kept.
  const TRGB* cm = Params.ColorMap();
  const int32_t cmCount = Params.ColorMapCount();
  const auto blackOrWhite = [](const TRGB& c) {
    return (c.r == 0 && c.g == 0 && c.b == 0) || (c.r == 255 && c.g == 255 && c.b == 255);
  };
  // A table of one entry gives its colour to index 0 and black to index 1 (past the table).
  const bool bilevel = !cm || (cmCount >= 2 && blackOrWhite(cm[0]) && blackOrWhite(cm[1]) && !(cm[0] == cm[1]));
  if (bitCount == 1 && bilevel) pf = px1g;
  else if ((bitCount == 4 || bitCount == 8) && native) pf = px8p;
  const bool rle = (bitCount == 4 && compression == 2) || (bitCount == 8 && compression == 1);
  const int32_t fileBits = std::max(bitCount, 1);
  const int64_t expansion = std::max<int64_t>(1, (BitsOf(pf) + fileBits - 1) / fileBits);
  if (!PxCodecSizeAllowed(width, height, BitsOf(pf), remaining, expansion * (rle ? 1024 : 2)) ||
      !Bitmap->Allocate(width, height, pf)) {
    PxCodecAbort(Progress);
    return;
  }
  Progress.per1 = 100.0 / height;
  const int32_t mapCount = Params.ColorMapCount();
  // Lookups through a full table, so that an index past the file's palette gives black.
  TRGB map[256] = {};
  if (Params.ColorMap()) std::copy_n(Params.ColorMap(), std::min(mapCount, 256), map);
  if (pf == px8p) {
    for (int32_t i = 0; i < std::min(mapCount, 256); ++i) Bitmap->SetPalette(i, map[i]);
    Bitmap->SetPaletteUsed(bitCount == 4 ? 16 : 256);
  }

  const bool plain = (bitCount == 1 && compression == 0) || (bitCount == 4 && compression == 0) ||
                     (bitCount == 8 && compression == 0) || bitCount == 16 || bitCount == 24 || bitCount == 32;
  if (!plain) Bitmap->Fill(0);
  if (rle) {
    std::vector<uint8_t> data(static_cast<size_t>(compLen));
    PxCodecRead(Stream, data.data(), static_cast<int32_t>(compLen));
    const int32_t len = static_cast<int32_t>(compLen);
    const int32_t colours = std::clamp(mapCount, 0, 256);
    if (bitCount == 4) {
      if (pf == px8p) BMPDecodeRLE4(Bitmap, data.data(), len, Progress, rowOffset);
      else BMPDecodeRLE4(Bitmap, data.data(), len, map, colours, Progress, rowOffset);
    } else {
      if (pf == px8p) BMPDecodeRLE8(Bitmap, data.data(), len, Progress, rowOffset);
      else BMPDecodeRLE8(Bitmap, data.data(), len, map, colours, Progress, rowOffset);
    }
    if (pf == px8p) NotePastPalette(Bitmap, colours);
    PxApplyInputProfile(Bitmap, Params, false);
    return;
  }
  if (!plain) return;  // a depth or compression this reader does not decode: an empty picture

  const int64_t fileRowLen = (static_cast<int64_t>(width) * bitCount + 31) / 32 * 4;
  std::vector<uint8_t> buf(static_cast<size_t>(fileRowLen));
  // 16-bit pixels without masks are 5-5-5. 32-bit pixels are blue, green, red, alpha unless the
  // file gives bit fields, which are then honoured (alpha only when a mask for it is given).
  const bool fields32 = bitCount == 32 && bitFields;
  const bool alpha16 = bitCount == 16 && bitFields && masks[3] != 0;
  TPxMask* mask = nullptr;
  bool all0 = true, all255 = true;
  // A mask for alpha is the file's own word that its pixels carry transparency: read whatever
  // IgnoreAlpha says, which speaks for the fourth byte of plain 32-bit pixels.
  if ((bitCount == 32 && (!IgnoreAlpha || (fields32 && masks[3] != 0))) || alpha16) {
    if (!AlphaMask) AlphaMask = std::make_unique<TPxMask>();
    mask = AlphaMask.get();
    mask->AllocateBits(width, height, 8);
    mask->Fill(255);
  }
  const TChannel red(compression == 0 ? 0x7C00 : masks[0]), green(compression == 0 ? 0x03E0 : masks[1]),
      blue(compression == 0 ? 0x001F : masks[2]), alphaCh(fields32 || alpha16 ? masks[3] : 0xFF000000u);
  int32_t last = -1;
  // Indexes past a palette of fewer entries than the depth allows show black, and are damage.
  const int32_t colours = mapCount > 0 ? std::min(mapCount, 256) : 256;
  bool pastPalette = false;
  for (int32_t k = 0; k < height; ++k) {
    PxCodecReportRows(Progress, k, last);
    if (PxCodecAborted(Progress)) break;
    const int32_t y = std::abs(rowOffset - (height - 1 - k));
    uint8_t* row = Bitmap->ScanLine(y);
    if (PxCodecRead(Stream, buf.data(), static_cast<int32_t>(fileRowLen)) < fileRowLen) PxCodecNoteTruncated();
    const uint8_t* s = buf.data();
    switch (bitCount) {
      case 1:
        if (pf == px1g) {
          std::memcpy(row, s, static_cast<size_t>((width + 7) / 8));
        } else {
          for (int32_t x = 0; x < width; ++x) {
            const TRGB& c = map[(s[x >> 3] >> (7 - (x & 7))) & 1];
            row[3 * x] = c.b;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.r;
          }
        }
        break;
      case 4:
        for (int32_t x = 0; x < width; ++x) {
          const uint8_t idx = (x & 1) ? (s[x >> 1] & 15) : (s[x >> 1] >> 4);
          pastPalette = pastPalette || idx >= colours;
          if (pf == px8p) {
            row[x] = idx;
          } else {
            row[3 * x] = map[idx].b;
            row[3 * x + 1] = map[idx].g;
            row[3 * x + 2] = map[idx].r;
          }
        }
        break;
      case 8:
        for (int32_t x = 0; x < width && !pastPalette && colours < 256; ++x) pastPalette = s[x] >= colours;
        if (pf == px8p) {
          std::memcpy(row, s, static_cast<size_t>(width));
        } else {
          for (int32_t x = 0; x < width; ++x) {
            row[3 * x] = map[s[x]].b;
            row[3 * x + 1] = map[s[x]].g;
            row[3 * x + 2] = map[s[x]].r;
          }
        }
        break;
      case 16: {
        uint8_t* m = mask ? mask->GetScanLine(y) : nullptr;
        for (int32_t x = 0; x < width; ++x) {
          const uint32_t p = PxGetLE16(s + 2 * x);
          row[3 * x] = blue.Value(p);
          row[3 * x + 1] = green.Value(p);
          row[3 * x + 2] = red.Value(p);
          if (m) {
            const uint8_t a = alphaCh.Value(p);
            m[x] = a;
            all0 = all0 && a == 0;
            all255 = all255 && a == 255;
          }
        }
        break;
      }
      case 24: std::memcpy(row, s, static_cast<size_t>(width) * 3); break;
      case 32: {
        uint8_t* m = mask ? mask->GetScanLine(y) : nullptr;
        for (int32_t x = 0; x < width; ++x) {
          const uint32_t p = PxGetLE32(s + 4 * x);
          if (fields32) {
            row[3 * x] = blue.Value(p);
            row[3 * x + 1] = green.Value(p);
            row[3 * x + 2] = red.Value(p);
          } else {
            row[3 * x] = s[4 * x];
            row[3 * x + 1] = s[4 * x + 1];
            row[3 * x + 2] = s[4 * x + 2];
          }
          const uint8_t a = alphaCh.Mask ? alphaCh.Value(p) : 255;
          if (m) m[x] = a;
          all0 = all0 && a == 0;
          all255 = all255 && a == 255;
        }
        break;
      }
      default: break;
    }
  }
  if (pastPalette) PxCodecNoteDamaged(kPastPalette);
  if (pf == px1g && mapCount == 2 && map[0] == TRGB{255, 255, 255} && map[1] == TRGB{0, 0, 0})
    InvertBitmapBits(Bitmap);
  if (mask) {
    if (all0 || all255) AlphaMask.reset();
    else mask->SetFull(false);
  }
  // Colours through the embedded profile into sRGB, as the other readers do; alpha lies apart.
  PxApplyInputProfile(Bitmap, Params, false);
}

// ---------------------------------------------------------------- writing

// The header's resolution field; a resolution read from a damaged file may lie beyond what the
// 32-bit field holds, and is written as the nearest value it does hold.
namespace {
uint32_t PixelsPerMetre(int32_t Dpi) {
  const double v = std::clamp(std::nearbyint(Dpi / 2.54 * 100), -2147483648.0, 2147483647.0);
  return static_cast<uint32_t>(static_cast<int32_t>(v));
}
}  // namespace

void BMPWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                    bool SaveAlpha) {
  if (!Bitmap || Bitmap->IsEmpty()) {
    PxCodecAbort(Progress);
    return;
  }
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  const TPxPixelFormat pf = Bitmap->PixelFormat();
  int32_t bits;
  if (Params.BitsPerSample() == 1 || Params.BitsPerSample() == 4) bits = Params.BitsPerSample();
  else if (Params.SamplesPerPixel() == 1) bits = 8;
  else if (Bitmap->HasAlphaChannel()) bits = 32;
  else bits = 24;
  const TIOBMPVersion version = Params.BMP_Version();
  const bool os2 = version == ioBMP_BMOS2V1;
  // The old header holds 16-bit sizes: a larger picture cannot be written in it.
  if (os2 && (w > 65535 || h > 65535)) {
    PxCodecAbort(Progress);
    return;
  }
  const bool rle = (bits == 4 || bits == 8) && Params.BMP_Compression() == ioBMP_RLE && !os2;
  const uint32_t compression = rle ? (bits == 4 ? 2 : 1) : 0;
  const int64_t start = Stream.Position();

  uint8_t fh[14] = {'B', 'M'};
  if (!PxCodecWrite(Stream, Progress, fh, 14)) return;
  const int32_t infoSize = os2 ? 12 : version == ioBMP_BMOS2V2 ? 64 : 40;
  uint8_t info[64] = {};
  PxPutLE32(info, static_cast<uint32_t>(infoSize));
  if (os2) {
    PxPutLE16(info + 4, static_cast<uint16_t>(w));
    PxPutLE16(info + 6, static_cast<uint16_t>(h));
    PxPutLE16(info + 8, 1);
    PxPutLE16(info + 10, static_cast<uint16_t>(bits));
  } else {
    PxPutLE32(info + 4, static_cast<uint32_t>(w));
    PxPutLE32(info + 8, static_cast<uint32_t>(h));
    PxPutLE16(info + 12, 1);
    PxPutLE16(info + 14, static_cast<uint16_t>(bits));
    PxPutLE32(info + 16, compression);
    PxPutLE32(info + 24, PixelsPerMetre(Params.DpiX()));
    PxPutLE32(info + 28, PixelsPerMetre(Params.DpiY()));
    PxPutLE32(info + 32, bits <= 8 ? 1u << bits : 0u);
    PxPutLE32(info + 36, 1u << (bits % 32));
  }
  const int64_t infoPos = Stream.Position();
  if (!PxCodecWrite(Stream, Progress, info, infoSize)) return;

  Progress.per1 = 100.0 / h;
  int32_t last = -1;
  const int64_t fileRowLen = (static_cast<int64_t>(w) * bits + 31) / 32 * 4;
  std::vector<uint8_t> out(static_cast<size_t>(std::max<int64_t>(fileRowLen, rle ? 10LL * w + 4 : 0)));
  std::vector<uint8_t> bgr(static_cast<size_t>(w) * 3);
  auto writePalette = [&](const TRGB* map, int32_t n) {
    std::vector<uint8_t> p;
    for (int32_t i = 0; i < n; ++i) {
      p.push_back(map[i].b);
      p.push_back(map[i].g);
      p.push_back(map[i].r);
      if (!os2) p.push_back(0);
    }
    return PxCodecWrite(Stream, Progress, p.data(), static_cast<int64_t>(p.size()));
  };
  int64_t dataStart = Stream.Position();

  if (bits == 4 || bits == 8) {
    std::unique_ptr<TPxBitmap> conv;
    TPxBitmap* work = Bitmap;
    if (pf == px1g) {
      conv = std::make_unique<TPxBitmap>(Bitmap);
      conv->SetPixelFormat(px24RGB);
      work = conv.get();
    }
    const TPxPixelFormat wpf = work->PixelFormat();
    const int32_t n = 1 << bits;
    TRGB* map = Params.AllocColorMap(n);
    TPxQuantizer q(work, map, n);
    if (!writePalette(map, n)) return;
    dataStart = Stream.Position();
    std::vector<uint8_t> idx(static_cast<size_t>(w));
    for (int32_t i = 0; i < h && !PxCodecAborted(Progress); ++i) {
      PxCodecReportRows(Progress, i, last);
      const int32_t y = h - 1 - i;
      const uint8_t* src = work->ScanLine(y);
      if ((bits == 8 && (wpf == px8p || wpf == px8g)) || (bits == 4 && wpf == px8p)) {
        std::memcpy(idx.data(), src, static_cast<size_t>(w));
      } else {
        PxRowToBGR(work, wpf, src, w, bgr.data());
        for (int32_t x = 0; x < w; ++x)
          idx[x] = static_cast<uint8_t>(std::max(q.GetRGBIndex(TRGB{bgr[3 * x], bgr[3 * x + 1], bgr[3 * x + 2]}), 0));
      }
      if (bits == 4)
        for (auto& v : idx) v &= 15;
      if (rle) {
        const int32_t len = bits == 4 ? BMPEncodeRLE4Row(idx.data(), w, out.data()) : BMPEncodeRLE8Row(idx.data(), w, out.data());
        PxCodecWrite(Stream, Progress, out.data(), len);
      } else {
        std::fill(out.begin(), out.end(), 0);
        if (bits == 8) {
          std::memcpy(out.data(), idx.data(), static_cast<size_t>(w));
        } else {
          for (int32_t x = 0; x < w; ++x) out[x >> 1] |= static_cast<uint8_t>((x & 1) ? idx[x] : idx[x] << 4);
        }
        PxCodecWrite(Stream, Progress, out.data(), fileRowLen);
      }
    }
    if (rle && !PxCodecAborted(Progress)) {
      const uint8_t eob[2] = {0, 1};
      PxCodecWrite(Stream, Progress, eob, 2);
    }
  } else if (bits == 1) {
    std::unique_ptr<TPxBitmap> conv;
    TPxBitmap* work = Bitmap;
    TRGB map[2] = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    if (pf != px1g) {
      TRGB c0, c1;
      conv = TwoColorsTo1Bit(Bitmap, c0, c1);
      if (conv) {
        map[0] = c0;
        map[1] = c1;
      } else {
        conv = std::make_unique<TPxBitmap>(Bitmap);
        conv->SetPixelFormat(px1g);
      }
      work = conv.get();
    }
    std::copy_n(map, 2, Params.AllocColorMap(2));
    if (!writePalette(map, 2)) return;
    dataStart = Stream.Position();
    for (int32_t i = 0; i < h && !PxCodecAborted(Progress); ++i) {
      PxCodecReportRows(Progress, i, last);
      std::fill(out.begin(), out.end(), 0);
      std::memcpy(out.data(), work->ScanLine(h - 1 - i), static_cast<size_t>((w + 7) / 8));
      PxCodecWrite(Stream, Progress, out.data(), fileRowLen);
    }
  } else {
    TPxBitmap* alpha = SaveAlpha ? Bitmap->AlphaChannelOpt() : nullptr;
    for (int32_t i = 0; i < h && !PxCodecAborted(Progress); ++i) {
      PxCodecReportRows(Progress, i, last);
      const int32_t y = h - 1 - i;
      const uint8_t* src = Bitmap->ScanLine(y);
      if (pf != px24RGB) {
        PxRowToBGR(Bitmap, pf, src, w, bgr.data());
        src = bgr.data();
      }
      std::fill(out.begin(), out.end(), 0);
      if (bits == 24) {
        std::memcpy(out.data(), src, static_cast<size_t>(w) * 3);
      } else {
        const uint8_t* a = alpha ? alpha->ScanLine(y) : nullptr;
        for (int32_t x = 0; x < w; ++x) {
          out[4 * x] = src[3 * x];
          out[4 * x + 1] = src[3 * x + 1];
          out[4 * x + 2] = src[3 * x + 2];
          out[4 * x + 3] = a ? a[x] : 255;
        }
      }
      PxCodecWrite(Stream, Progress, out.data(), fileRowLen);
    }
  }
  if (PxCodecAborted(Progress)) return;

  const int64_t end = Stream.Position();
  PxPutLE32(fh + 2, static_cast<uint32_t>(end - start));
  PxPutLE32(fh + 10, static_cast<uint32_t>(dataStart - start));
  if (!os2) PxPutLE32(info + 20, static_cast<uint32_t>(end - dataStart));
  Stream.SetPosition(start);
  if (!PxCodecWrite(Stream, Progress, fh, 14)) return;
  Stream.SetPosition(infoPos);
  if (!PxCodecWrite(Stream, Progress, info, infoSize)) return;
  Stream.SetPosition(end);
}
