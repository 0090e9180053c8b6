/*
 * Reads icon and cursor files or bare resources, and writes icon files of one or more pictures. A
 * reader picks one directory entry, loads its bytes, hands PNG entries to the PNG reader and
 * otherwise derives depth, palette and size from the bitmap header and the entry before decoding
 * colour rows and AND mask. The writers reserve room for the directory, write the pictures one
 * after another and then go back to fill the directory in. Failures set the abort flag of the
 * progress record. Icons from Qt take both ways, written to memory and read back.
 */
#include "imaging/codecs/IcoFilter.h"

#include <QAbstractFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <algorithm>
#include <cstring>

#include "imaging/codecs/BmpFilt.h"
#include "imaging/codecs/CodecCommon.h"
#include "imaging/core/PxLists.h"
#include "imaging/core/PxQuantizer.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/PxPNG.h"

namespace {

// No icon or cursor entry holds more than this; a directory claiming more is damaged.
constexpr int64_t kMaxEntryBytes = int64_t{64} << 20;
// Icons are small; a header above this is refused before anything is allocated.
constexpr int32_t kMaxIconSide = 4096;

// Puts the stream back where it stood when the scope ends, so the probes can be tried one after
// another on the same stream. A failing seek is swallowed, as an exception leaving a destructor
// would end the program.
class TPosKeeper {
public:
  explicit TPosKeeper(TStream& S) : fS(S), fPos(S.Position()) {}
  ~TPosKeeper() {
    try {
      fS.Seek(fPos, soBeginning);
    } catch (...) {
    }
  }
  int64_t Start() const { return fPos; }
  TPosKeeper(const TPosKeeper&) = delete;
  TPosKeeper& operator=(const TPosKeeper&) = delete;

private:
  TStream& fS;
  int64_t fPos;
};

// Reads exactly Count bytes from an absolute position; a negative position, a failed seek or a
// short read all give false. The stream is left behind the bytes read.
bool ReadAt(TStream& S, int64_t Pos, void* Buf, int32_t Count) {
  if (Pos < 0 || S.Seek(Pos, soBeginning) != Pos) return false;
  return S.Read(Buf, Count) == Count;
}

// Type is 1 for icons and 2 for cursors. The signature alone is weak, so each entry must also have
// a zero reserved byte, a size above 0 and data that start behind its own place in the directory.
// Exceptions of the stream count as a mismatch.
bool DirectoryTest(TStream& S, uint16_t Type) {
  try {
    TPosKeeper keep(S);
    const int64_t start = keep.Start();
    // 6 header bytes, one entry of 16 and at least one byte of data make 23.
    if (S.Size() - start < 23) return false;
    uint8_t h[6];
    if (!ReadAt(S, start, h, 6)) return false;
    const uint16_t count = PxGetLE16(h + 4);
    if (PxGetLE16(h) != 0 || PxGetLE16(h + 2) != Type || count == 0) return false;
    std::vector<uint8_t> dir(16 * size_t{count});
    if (!ReadAt(S, start + 6, dir.data(), static_cast<int32_t>(dir.size()))) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = dir.data() + 16 * i;
      // The lowest offset grows with the entry's index: 22 for the first, 38 for the second.
      if (e[3] != 0 || PxGetLE32(e + 8) == 0 || PxGetLE32(e + 12) < 6 + 16 * (i + 1)) return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

// Gives the depth that goes with a colour count; a negative mask end becomes 0, which the callers
// take as a depth not stated.
int32_t BitsForCount(uint32_t n) {
  const int32_t b = PxBitMaskEnd(n);
  return b < 0 ? 0 : b;
}

// Header densities are in pixels per metre: 3780 gives 96.012 and so 96 dpi. Zero and negative
// values mean that none is stated.
int32_t RoundDpi(int32_t PixelsPerMetre, int32_t Default) {
  return PixelsPerMetre > 0 ? static_cast<int32_t>(std::nearbyint(PixelsPerMetre * 2.54 / 100.0)) : Default;
}

// An icon has no resolution: the density fields of its entries' bitmap headers are no part of the
// format (readers ignore them, exiftool reads none). What they hold, else the default, is assumed,
// never written back as the icon's own (as the GIF and Targa readers do).
void IconResolution(const uint8_t* Header, TIOParamsVals& Params) {
  // The header must hold at least 32 bytes, as the two densities stand at 24 and 28. A result
  // below 2 dpi is replaced by the default, each axis on its own.
  const int32_t defX = PxGetGlobalSettings()->DefaultDPIX(), defY = PxGetGlobalSettings()->DefaultDPIY();
  const auto x = static_cast<int32_t>(PxGetLE32(Header + 24)), y = static_cast<int32_t>(PxGetLE32(Header + 28));
  const int32_t dx = RoundDpi(x, defX), dy = RoundDpi(y, defY);
  Params.SetAssumedDpi(dx >= 2 ? dx : defX, dy >= 2 ? dy : defY);
}

// What one entry's image data say, and how to decode them.
struct TIconImage {
  // Points into the caller's buffer, which has to live and keep its size as long as this record is
  // used.
  const uint8_t* Data = nullptr;  // the whole entry, header first
  int64_t Length = 0;
  int32_t HeaderSize = 40;
  int32_t Depth = 0;
  int32_t Colours = 0;  // palette entries stored (0: none)
  int32_t Width = 0, Height = 0;
};

// Decodes colour and AND rows into Bitmap (allocated here) and Mask (when given). Native keeps
// indexes in px8p (icons); OneBit decides px1g. Background colours the transparent pixels of
// indexed and 1-bit pictures.
void DecodeIconPixels(const TIconImage& Img, const std::vector<TRGB>& Palette, TPxPixelFormat Pf,
                      TRGB Background, TPxBitmap* Bitmap, TPxMask* Mask, TProgressRec& Progress) {
  const int32_t w = Img.Width, h = Img.Height, depth = Img.Depth;
  // Rows are padded to whole 4 bytes: 17 pixels of 24 bits are 408 bits, which makes 13 units and
  // 52 bytes. The AND mask has 1 bit a pixel with the same padding, so 17 pixels take 4 bytes.
  const int64_t colourRow = ((int64_t{w} * depth + 31) / 32) * 4;
  const int64_t maskRow = ((int64_t{w} + 31) / 32) * 4;
  // The parts follow each other without gaps: header, palette, colour rows, AND rows. A wrong
  // header size or colour count therefore shifts the picture and its mask alike.
  const int64_t pixelsAt = Img.HeaderSize + 4 * int64_t{Img.Colours};
  const int64_t andAt = pixelsAt + colourRow * h;
  const bool andWhole = andAt + maskRow * h <= Img.Length;
  // Colour rows cut short: what is there is shown, and the reader says the file ends early.
  if (andAt > Img.Length) PxCodecNoteTruncated();
  // Rows the stream did not deliver read as 0, as the file would have given them.
  auto colourRowPtr = [&](int32_t k, std::vector<uint8_t>& tmp) -> const uint8_t* {
    // The copy in tmp lets the loops below read a full row even where the data end inside it. The
    // pointer holds until the same buffer is filled again.
    tmp.assign(static_cast<size_t>(colourRow), 0);
    const int64_t at = pixelsAt + colourRow * k;
    if (at < Img.Length) std::memcpy(tmp.data(), Img.Data + at, static_cast<size_t>(std::min(colourRow, Img.Length - at)));
    return tmp.data();
  };
  auto andRowPtr = [&](int32_t k, std::vector<uint8_t>& tmp) -> const uint8_t* {
    tmp.assign(static_cast<size_t>(maskRow), 0);
    const int64_t at = andAt + maskRow * k;
    if (at < Img.Length) std::memcpy(tmp.data(), Img.Data + at, static_cast<size_t>(std::min(maskRow, Img.Length - at)));
    return tmp.data();
  };
  auto andBit = [](const uint8_t* row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; };
  auto index = [&](const uint8_t* row, int32_t x) -> int32_t {
    // Pixels are packed from the high bits down: at 4 bits, pixel 0 is the upper half of byte 0
    // and pixel 1 the lower; at 1 bit, pixel 0 is bit 7.
    if (depth == 8) return row[x];
    if (depth == 4) return (x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4);
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
  };
  const bool bgWhite = Background.r == 255 && Background.g == 255 && Background.b == 255;
  std::vector<uint8_t> crow, arow;
  Progress.per1 = 100.0 / h;
  int32_t last = -1;
  for (int32_t k = 0; k < h && !PxCodecAborted(Progress); ++k) {
    // Both kinds of row are stored bottom up, so stored row 0 is the last row of the bitmap.
    const int32_t y = h - 1 - k;
    const uint8_t* src = colourRowPtr(k, crow);
    const uint8_t* andr = andRowPtr(k, arow);
    uint8_t* dst = static_cast<uint8_t*>(Bitmap->ScanLine(y));
    uint8_t* m = Mask ? Mask->ScanLine(y) : nullptr;
    switch (depth) {
      case 1:
      case 4:
      case 8:
        if (Pf == px1g && depth == 1) {
          std::memcpy(dst, src, static_cast<size_t>((w + 7) / 8));
          for (int32_t x = 0; x < w; ++x) {
            if (!andBit(andr, x)) continue;
            if (m) m[x] = 0;
            // A set AND bit means that the stored pixel is XORed with what lies behind it. On
            // white the bit is inverted, so the usual black filler turns white; any other
            // background is treated as black and leaves the bit as it is.
            const int b = (dst[x >> 3] >> (7 - (x & 7))) & 1;
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
            if (b == (bgWhite ? 1 : 0)) dst[x >> 3] &= static_cast<uint8_t>(~bit);
            else dst[x >> 3] |= bit;
          }
        } else if (Pf == px8p) {
          for (int32_t x = 0; x < w; ++x) {
            // The index is kept also for transparent pixels, so Background plays no part here and
            // transparency shows in the mask alone.
            dst[x] = static_cast<uint8_t>(index(src, x));
            if (m && andBit(andr, x)) m[x] = 0;
          }
        } else {
          for (int32_t x = 0; x < w; ++x, dst += 3) {
            TRGB c = Background;
            if (andBit(andr, x)) {
              if (m) m[x] = 0;
            } else {
              const int32_t i = index(src, x);
              // An index beyond the palette gives black instead of reading past its end.
              c = i < static_cast<int32_t>(Palette.size()) ? Palette[i] : TRGB{0, 0, 0};
            }
            dst[0] = c.b;
            dst[1] = c.g;
            dst[2] = c.r;
          }
        }
        break;
      case 24:
        std::memcpy(dst, src, static_cast<size_t>(3 * w));
        // A mask that is cut short is not used at all; the pixels keep the 255 that PrepareMask
        // gave them and stay opaque.
        if (m && andWhole)
          for (int32_t x = 0; x < w; ++x) m[x] = andBit(andr, x) ? 0 : 255;
        break;
      case 32:
        for (int32_t x = 0; x < w; ++x) {
          std::memcpy(dst + 3 * x, src + 4 * x, 3);
          // The fourth byte is taken as alpha for now; whether it means anything is known only
          // after the last row.
          if (m) m[x] = src[4 * x + 3];
        }
        break;
      default:
        break;
    }
    PxCodecReportRows(Progress, k + 1, last);
  }
  // A 32-bit image whose alpha bytes are all 0 carries its transparency in the AND mask.
  if (depth == 32 && Mask && andWhole) {
    // Without this step an image that leaves its alpha bytes unused would come out wholly
    // transparent. One value other than 0 is enough to keep the alpha as read.
    bool allZero = true;
    for (int32_t y = 0; y < h && allZero; ++y) {
      const uint8_t* m = Mask->ScanLine(y);
      for (int32_t x = 0; x < w; ++x)
        if (m[x] != 0) {
          allZero = false;
          break;
        }
    }
    if (allZero)
      for (int32_t k = 0; k < h; ++k) {
        const uint8_t* andr = andRowPtr(k, arow);
        uint8_t* m = Mask->ScanLine(h - 1 - k);
        for (int32_t x = 0; x < w; ++x) m[x] = andBit(andr, x) ? 0 : 255;
      }
  }
}

// Tells whether a mask says anything at all; the icon reader drops one that is 255 throughout.
bool MaskAllOpaque(TPxMask* M) {
  for (int32_t y = 0; y < M->Height(); ++y) {
    const uint8_t* r = M->ScanLine(y);
    for (int32_t x = 0; x < M->Width(); ++x)
      if (r[x] != 255) return false;
  }
  return true;
}

// The entry's data from Offset (relative to Start) to the end of the stream: directories often
// understate an entry's size, and the decoders use what is there. Refused when the stream does not
// hold Offset + 40 bytes, or when neither the rest nor the declared size fits under the cap.
bool ReadEntry(TStream& S, int64_t Start, int64_t Offset, int64_t Declared, std::vector<uint8_t>& Out) {
  const int64_t avail = S.Size() - Start;
  if (Offset < 0 || avail <= Offset + 40) {
    if (Offset >= 0 && Offset < avail) PxCodecNoteTruncated();  // a header at most, no pixels
    return false;
  }
  // With 1000 bytes from Start and an offset of 22, 978 bytes are taken even if the directory says
  // 100. The declared size counts only when the rest is above the cap, as in a file with much data
  // behind the icon.
  int64_t len = avail - Offset;
  if (len > kMaxEntryBytes) {
    if (Declared < 40 || Declared > kMaxEntryBytes) return false;
    len = Declared;
  }
  // Resizing fills with 0, so after a short read the missing bytes are defined. One byte read is
  // enough for success, and Out keeps the full length.
  Out.resize(static_cast<size_t>(len));
  if (S.Seek(Start + Offset, soBeginning) != Start + Offset) return false;
  return PxCodecRead(S, Out.data(), static_cast<int32_t>(len)) > 0;
}

void ReadPalette(const TIconImage& Img, TIOParamsVals& Params, std::vector<TRGB>& Palette) {
  Params.FreeColorMap();
  Palette.clear();
  if (Img.Colours <= 0) return;
  TRGB* cm = Params.AllocColorMap(Img.Colours);
  for (int32_t i = 0; i < Img.Colours; ++i) {
    const int64_t at = Img.HeaderSize + 4 * int64_t{i};
    if (at + 3 <= Img.Length) cm[i] = TRGB{Img.Data[at], Img.Data[at + 1], Img.Data[at + 2]};
    Palette.push_back(cm[i]);
  }
}

// Present: the bytes of pixel data behind the header and palette (none: truncated).
bool SizeAllowed(int32_t w, int32_t h, int64_t Present) {
  // A palette that reaches past the data makes Present negative, which counts as no pixel data.
  // The side limit comes first and keeps the later row arithmetic small.
  return w > 0 && h > 0 && w <= kMaxIconSide && h <= kMaxIconSide &&
         PxCodecSizeAllowed(w, h, 32, std::max<int64_t>(Present, 0), 64);
}

// Refuses an entry of an outsized picture (aborting), else reads its palette and sets its size
// in the image and the parameters.
bool AcceptImage(TIconImage& Img, int32_t w, int32_t h, TIOParamsVals& Params, TProgressRec& Progress,
                 std::vector<TRGB>& Palette) {
  // The check comes before the palette is read and before a bitmap is allocated, so an absurd size
  // costs no memory. Depth, header size and colour count must already be in Img.
  if (!SizeAllowed(w, h, Img.Length - Img.HeaderSize - 4 * int64_t{Img.Colours})) {
    PxCodecAbort(Progress);
    return false;
  }
  ReadPalette(Img, Params, Palette);
  Img.Width = w;
  Img.Height = h;
  Params.SetWidth(w);
  Params.SetHeight(h);
  Params.SetOriginalWidth(w);
  Params.SetOriginalHeight(h);
  return true;
}

// An entry that is a PNG file, read whole, also for a preview: the PNG holds the real size and
// depth. False for an entry of another kind.
bool ReadPngEntry(std::vector<uint8_t>& Data, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (Data.size() < 8 || std::memcmp(Data.data(), kPng, 8) != 0) return false;
  // The result says that the entry is a PNG, not that it could be decoded. The callers return on
  // true either way and leave the outcome to the progress record.
  TPxMemStream ms(Data.data(), static_cast<int32_t>(Data.size()));
  TPxBitmap scratch;
  // The PNG reader counts its own one picture: the file's count and index stay the file's.
  const int32_t count = Params.ImageCount(), index = Params.ImageIndex();
  PNGReadStream(ms, Bitmap ? Bitmap : &scratch, Params, Progress, false);
  Params.SetImageCount(count);
  Params.SetImageIndex(index);
  return true;
}

// A 1-bit picture is bilevel when its colours are black then white; other colours go through the
// palette.
bool BlackThenWhite(const std::vector<TRGB>& Palette) {
  return Palette.size() == 2 && Palette[0] == TRGB{0, 0, 0} && Palette[1] == TRGB{255, 255, 255};
}

void PrepareMask(std::unique_ptr<TPxMask>& Mask, int32_t w, int32_t h) {
  if (!Mask) Mask = std::make_unique<TPxMask>();
  Mask->AllocateBits(w, h, 8);
  // Everything starts opaque, since the decoder leaves pixels alone where the AND mask is missing
  // or the work is aborted. The full flag is off until the caller syncs it after decoding.
  Mask->Fill(255);
  Mask->SetFull(false);
}

}  // namespace

bool ICOTryStream(TStream& Stream) { return DirectoryTest(Stream, 1); }
bool CURTryStream(TStream& Stream) { return DirectoryTest(Stream, 2); }

// Takes the count from the header as it stands, without looking at the type, so the stream should
// be known to be an icon. A short stream or an exception gives 0, and the position is restored.
int32_t ICOGetImageCount(TStream& Stream) {
  try {
    TPosKeeper keep(Stream);
    uint8_t h[6];
    if (!ReadAt(Stream, keep.Start(), h, 6)) return 0;
    return PxGetLE16(h + 4);
  } catch (...) {
    return 0;
  }
}

void ICOReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress,
                   std::unique_ptr<TPxMask>& AlphaMask, bool IgnoreAlpha) {
  const int64_t start = Stream.Position();
  const int64_t avail = Stream.Size() - start;
  std::vector<uint8_t> data;
  uint8_t entry[16] = {};
  if (!Params.IsResource()) {
    uint8_t h[6];
    if (PxCodecRead(Stream, h, 6) < 6) {
      PxCodecAbort(Progress);
      return;
    }
    // A bitmap file under an icon's name is read as what it is, from its first byte.
    if (h[0] == 'B' && h[1] == 'M') {
      Stream.Seek(start, soBeginning);
      BMPReadStream(Stream, Bitmap, static_cast<int32_t>(std::min<int64_t>(avail, INT32_MAX)), Params, Progress,
                    Preview, false, AlphaMask, IgnoreAlpha);
      return;
    }
    const int32_t count = PxGetLE16(h + 4);
    const int32_t idx = Params.ICO_ImageIndex();
    if (count == 0 && PxGetLE16(h + 2) == 1) {
      PxCodecNoteNoPicture("ICO", "its directory lists no icons");
      PxCodecAbort(Progress);
      return;
    }
    // An index outside the directory is no failure: the abort flag stays as it was and the bitmap
    // is untouched.
    if (idx < 0 || idx >= count) return;
    std::vector<uint8_t> dir(16 * static_cast<size_t>(count));
    if (6 + static_cast<int64_t>(dir.size()) > avail || PxCodecRead(Stream, dir.data(), static_cast<int32_t>(dir.size())) <
                                                             static_cast<int32_t>(dir.size())) {
      PxCodecAbort(Progress);
      return;
    }
    Params.SetImageCount(count);
    Params.ICO_Sizes.fill(TIOICOSize{});
    Params.ICO_BitCount.fill(0);
    // The first 16 entries are summarised for the caller, while the picture itself may have a
    // higher index. A size byte of 0 stands for 256, as a byte cannot hold that number.
    for (int32_t i = 0; i < std::min(count, 16); ++i) {
      const uint8_t* e = dir.data() + 16 * i;
      Params.ICO_Sizes[i] = TIOICOSize{e[0] ? e[0] : 256, e[1] ? e[1] : 256};
      int32_t bc = PxGetLE16(e + 6);
      if (bc == 0) bc = BitsForCount(e[2]);
      // Neither bits nor colours stated is taken as 24 bits, in this summary alone; the picture to
      // be read gets its depth from its own header below.
      Params.ICO_BitCount[i] = bc == 0 ? 24 : bc;
    }
    std::memcpy(entry, dir.data() + 16 * idx, 16);
    if (!ReadEntry(Stream, start, PxGetLE32(entry + 12), PxGetLE32(entry + 8), data)) {
      PxCodecAbort(Progress);
      return;
    }
  } else {
    // A resource is one picture without a directory, so it must hold at least the 40 bytes of a
    // bitmap header. The same cap applies as for an entry of a file.
    if (avail < 40 || avail > kMaxEntryBytes) {
      PxCodecAbort(Progress);
      return;
    }
    data.resize(static_cast<size_t>(avail));
    PxCodecRead(Stream, data.data(), static_cast<int32_t>(avail));
  }

  // This test comes before the fields below are read, as in a PNG the same bytes mean something
  // else.
  if (ReadPngEntry(data, Bitmap, Params, Progress)) return;

  TIconImage img;
  img.Data = data.data();
  img.Length = static_cast<int64_t>(data.size());
  const uint32_t biSize = PxGetLE32(img.Data);
  const int32_t hw = static_cast<int32_t>(PxGetLE32(img.Data + 4));
  const int32_t hh = static_cast<int32_t>(PxGetLE32(img.Data + 8));
  const int32_t hbits = PxGetLE16(img.Data + 14);
  // Longer headers up to 124 bytes are accepted, and the palette is looked for behind them. Any
  // other value falls back to 40.
  if (biSize >= 40 && biSize <= 124) img.HeaderSize = static_cast<int32_t>(biSize);
  if (Params.IsResource()) {
    Params.SetImageIndex(0);
    // The header of a 48 x 48 picture says 48 x 96, as it counts the AND mask too. The missing
    // directory entry is filled in from it; a side of 256 becomes 0 in a byte, which is read as
    // 256 again below.
    Params.ICO_Sizes[0] = TIOICOSize{hw, hh / 2};
    entry[0] = static_cast<uint8_t>(hw);
    entry[1] = static_cast<uint8_t>(hh / 2);
  }
  IconResolution(img.Data, Params);

  int32_t depth = PxGetLE16(entry + 6);
  // The picture's own header goes before the directory, and the colour count is the last resort.
  // Without any of the three the pixel layout is unknown and the picture is refused.
  if (hbits > 0) depth = hbits;
  if (depth == 0) depth = BitsForCount(entry[2]);
  if (depth == 0) {
    PxCodecAbort(Progress);
    return;
  }
  img.Depth = depth;
  // The palette is taken as full for its depth, whatever the colour count says: 4 bits mean 16
  // entries and 64 bytes before the pixels.
  img.Colours = depth <= 8 ? (1 << depth) : 0;
  if (depth <= 8) {
    Params.SetBitsPerSample(depth);
    Params.SetSamplesPerPixel(1);
  } else {
    Params.SetBitsPerSample(8);
    Params.SetSamplesPerPixel(depth == 32 ? 4 : 3);
  }
  // The pixels are laid out by the BMP header, whose height counts the AND mask below the
  // colours: a plausible header gives the size, whatever the directory says (other readers do the
  // same); the directory's size serves only when the header's is absurd.
  int32_t w = entry[0] ? entry[0] : 256;
  int32_t h = entry[1] ? entry[1] : 256;
  // A header of 32 x 64 gives a picture of 32 x 32. The height must be above 1, or half of it
  // would be 0; its limit is twice that of the width because of the mask.
  if (hw > 0 && hh > 1 && hw <= 4096 && hh <= 8192) {
    w = hw;
    h = hh / 2;
  }
  std::vector<TRGB> palette;
  if (!AcceptImage(img, w, h, Params, Progress, palette)) return;
  // A preview ends here with sizes, depth, resolution and colour map in the parameters. It comes
  // before the depth is checked, so pictures that cannot be decoded are still described.
  if (Preview || !Bitmap) return;
  // Depths no branch of the pixel decoder reads are refused by name, never shown empty.
  if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32) {
    PxCodecNoteUnsupported("ICO", "icon pictures of " + std::to_string(depth) + " bits a pixel cannot be read");
    PxCodecAbort(Progress);
    return;
  }

  TPxPixelFormat pf = px24RGB;
  // Black and white goes first, even when native formats are asked for; indexes are kept just for
  // a caller that wants them, and all else becomes 24 bits.
  if (depth == 1 && BlackThenWhite(palette)) pf = px1g;
  else if (Params.IsNativePixelFormat && depth <= 8) pf = px8p;
  if (!Bitmap->Allocate(w, h, pf)) {
    PxCodecAbort(Progress);
    return;
  }
  // Native pixels are bare indexes, so the bitmap needs the file's colours to show them.
  if (pf == px8p) {
    Bitmap->SetPaletteUsed(img.Colours);
    for (int32_t i = 0; i < img.Colours; ++i) Bitmap->SetPalette(i, palette[i]);
  }
  if (!IgnoreAlpha) PrepareMask(AlphaMask, w, h);
  DecodeIconPixels(img, palette, pf, Params.ICO_Background(), Bitmap, IgnoreAlpha ? nullptr : AlphaMask.get(),
                   Progress);
  if (!IgnoreAlpha && AlphaMask) {
    // The flag is brought up to date once the mask is complete. A mask that is opaque throughout
    // is then dropped, so a null mask tells the caller that nothing is transparent.
    AlphaMask->SyncFull();
    if (MaskAllOpaque(AlphaMask.get())) AlphaMask.reset();
  }
}

void CURReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress,
                   std::unique_ptr<TPxMask>& AlphaMask, bool IgnoreAlpha) {
  const int64_t start = Stream.Position();
  const int64_t avail = Stream.Size() - start;
  std::vector<uint8_t> data;
  uint8_t entry[16] = {};
  // The start values stand for a size byte of 0, so a directory entry replaces them only when it
  // is not 0.
  int32_t w = 256, h = 256;
  if (Params.IsResource()) {
    uint8_t hs[4];
    // A cursor resource has 4 bytes of hot spot before the bitmap header of 40, hence the least
    // size of 44. They are taken off here, so data begins with the header as it does for a file.
    if (avail < 44 || avail > kMaxEntryBytes || PxCodecRead(Stream, hs, 4) < 4) {
      PxCodecAbort(Progress);
      return;
    }
    Params.SetCUR_XHotSpot(PxGetLE16(hs));
    Params.SetCUR_YHotSpot(PxGetLE16(hs + 2));
    data.resize(static_cast<size_t>(avail - 4));
    PxCodecRead(Stream, data.data(), static_cast<int32_t>(data.size()));
  } else {
    uint8_t hd[6];
    if (PxCodecRead(Stream, hd, 6) < 6) {
      PxCodecAbort(Progress);
      return;
    }
    const int32_t count = PxGetLE16(hd + 4);
    const int32_t idx = Params.CUR_ImageIndex();
    if (count == 0 && PxGetLE16(hd + 2) == 2) {
      PxCodecNoteNoPicture("CUR", "its directory lists no cursors");
      PxCodecAbort(Progress);
      return;
    }
    if (idx < 0 || idx >= count) return;
    // Just the wanted entry is read, by its position: entry 2 stands at 6 + 32 = 38 from the
    // start.
    if (6 + 16 * (int64_t{idx} + 1) > avail || !ReadAt(Stream, start + 6 + 16 * int64_t{idx}, entry, 16)) {
      PxCodecAbort(Progress);
      return;
    }
    Params.SetImageCount(count);
    if (entry[0]) w = entry[0];
    if (entry[1]) h = entry[1];
    // A cursor's directory keeps the hot spot where an icon's has planes and bits, so these fields
    // must not be used as a depth.
    Params.SetCUR_XHotSpot(PxGetLE16(entry + 4));
    Params.SetCUR_YHotSpot(PxGetLE16(entry + 6));
    if (!ReadEntry(Stream, start, PxGetLE32(entry + 12), PxGetLE32(entry + 8), data)) {
      PxCodecAbort(Progress);
      return;
    }
  }
  if (ReadPngEntry(data, Bitmap, Params, Progress)) return;
  TIconImage img;
  img.Data = data.data();
  img.Length = static_cast<int64_t>(data.size());
  if (img.Length < 40) {
    PxCodecAbort(Progress);
    return;
  }
  const uint32_t biSize = PxGetLE32(img.Data);
  if (biSize >= 40 && biSize <= 124) img.HeaderSize = static_cast<int32_t>(biSize);
  const int32_t hw = static_cast<int32_t>(PxGetLE32(img.Data + 4));
  const int32_t hh = static_cast<int32_t>(PxGetLE32(img.Data + 8));
  // A file keeps the size of its directory entry; a resource has no directory and takes the
  // header's, with half the height.
  if (Params.IsResource()) {
    w = hw;
    h = hh / 2;
  }
  IconResolution(img.Data, Params);
  // The depth comes from the bitmap header, else from the entry's colour count. In a resource the
  // entry is all 0, so a header without a depth leads to refusal.
  int32_t depth = PxGetLE16(img.Data + 14);
  if (depth == 0) depth = BitsForCount(entry[2]);
  if (depth == 0) {
    PxCodecAbort(Progress);
    return;
  }
  img.Depth = depth;
  // 2^depth only where a palette can exist: a depth of 31 or more would overflow.
  img.Colours = entry[2] ? (entry[2] == 255 ? 256 : entry[2]) : (depth <= 8 ? (1 << depth) : 0);
  if (img.Colours > 256) img.Colours = 0;
  Params.SetBitsPerSample(depth);
  Params.SetSamplesPerPixel(1);
  std::vector<TRGB> palette;
  if (!AcceptImage(img, w, h, Params, Progress, palette)) return;
  if (Preview || !Bitmap) return;
  const TPxPixelFormat pf = depth == 1 && BlackThenWhite(palette) ? px1g : px24RGB;
  if (!Bitmap->Allocate(w, h, pf)) {
    PxCodecAbort(Progress);
    return;
  }
  if (!IgnoreAlpha) PrepareMask(AlphaMask, w, h);
  DecodeIconPixels(img, palette, pf, Params.CUR_Background(), Bitmap, IgnoreAlpha ? nullptr : AlphaMask.get(),
                   Progress);
  // Unlike the icon reader, this keeps a mask that is opaque throughout.
  if (!IgnoreAlpha && AlphaMask) AlphaMask->SyncFull();
}

// ---------------------------------------------------------------- writing

namespace {

struct TDirEntry {
  int32_t Width = 0, Height = 0, Depth = 24;
  // Offset is a position in the stream as a whole; WriteDirectory makes it relative to the icon's
  // start.
  int64_t Offset = 0, Size = 0;
};

// Maps bits per sample and samples per pixel to an entry's depth: 8 and 3 give 24, 8 and 4 give
// 32. Pairs not listed become 8 bits with a palette.
int32_t DepthFromPair(int32_t Bps, int32_t Spp) {
  if (Spp == 3 && Bps == 8) return 24;
  if (Spp == 4 && Bps == 8) return 32;
  if (Spp == 1 && Bps == 1) return 1;
  if (Spp == 1 && Bps == 4) return 4;
  return 8;
}

// Writes one entry's image data for Work at Depth. Quantised entries reserve index 0 for
// transparent pixels (Reserve) or use the quantiser's indexes as they are.
void WriteIconImage(TStream& S, TProgressRec& P, TPxBitmap* Work, int32_t Depth, int32_t DpiX, int32_t DpiY,
                    bool Reserve, bool MultiSizeField, TIOParamsVals* Params) {
  // Work may be converted in place below, so it has to be a copy the caller can spare. The parts
  // are written in the order the reader expects: header, palette, colour rows, AND rows.
  const int32_t w = Work->Width(), h = Work->Height();
  // The picture's pixel format follows the entry's depth.
  if (Depth == 1 && Work->PixelFormat() != px1g) Work->SetPixelFormat(px1g);
  if ((Depth == 24 || Depth == 32) && Work->PixelFormat() != px24RGB) Work->SetPixelFormat(px24RGB);
  if ((Depth == 4 || Depth == 8) && Work->PixelFormat() != px8p && Work->PixelFormat() != px24RGB)
    Work->SetPixelFormat(px24RGB);
  TPxBitmap* alpha = Work->AlphaChannelOpt();
  const int64_t colourRow = ((int64_t{w} * Depth + 31) / 32) * 4;
  const int64_t maskRow = ((int64_t{w} + 31) / 32) * 4;
  uint8_t hdr[40] = {};
  PxPutLE32(hdr, 40);
  PxPutLE32(hdr + 4, static_cast<uint32_t>(w));
  // The height counts the colour rows and the AND rows, so 32 rows are stated as 64.
  PxPutLE32(hdr + 8, static_cast<uint32_t>(h * 2));
  PxPutLE16(hdr + 12, 1);
  PxPutLE16(hdr + 14, static_cast<uint16_t>(Depth));
  uint32_t imageSize = 0;
  // For 32 x 32 pixels of 4 bits this is 32 * 16 + 128 = 640. The field may stay 0 for
  // uncompressed pixels, and does so for 32 bits.
  if (Depth <= 8) imageSize = static_cast<uint32_t>(h * colourRow + (int64_t{w} * h) / 8);
  else if (MultiSizeField && Depth == 24) imageSize = static_cast<uint32_t>(h * colourRow);
  PxPutLE32(hdr + 20, imageSize);
  // Dots per inch become pixels per metre: 96 gives 3779.5 and is rounded to 3780.
  PxPutLE32(hdr + 24, static_cast<uint32_t>(std::nearbyint(DpiX / 2.54 * 100)));
  PxPutLE32(hdr + 28, static_cast<uint32_t>(std::nearbyint(DpiY / 2.54 * 100)));
  PxCodecWrite(S, P, hdr, 40);

  std::vector<uint8_t> row(static_cast<size_t>(colourRow));
  auto writePalette = [&](const TRGB* pal, int32_t n) {
    std::vector<uint8_t> b(static_cast<size_t>(4 * n), 0);
    for (int32_t i = 0; i < n; ++i) {
      b[4 * i] = pal[i].b;
      b[4 * i + 1] = pal[i].g;
      b[4 * i + 2] = pal[i].r;
    }
    PxCodecWrite(S, P, b.data(), static_cast<int64_t>(b.size()));
  };
  // Anything short of full opacity counts as transparent, both for the reserved index and for the
  // AND mask, as neither can express a partial value. Alpha values in between survive in 32-bit
  // entries alone.
  auto transparent = [&](int32_t x, int32_t y) {
    return alpha && static_cast<const uint8_t*>(alpha->ScanLine(y))[x] < 255;
  };
  if (Depth == 24 || Depth == 32) {
    for (int32_t y = h - 1; y >= 0 && !PxCodecAborted(P); --y) {
      const uint8_t* src = static_cast<const uint8_t*>(Work->ScanLine(y));
      // Clearing the row first gives the padding bytes a defined value of 0.
      std::fill(row.begin(), row.end(), 0);
      if (Depth == 24) {
        std::memcpy(row.data(), src, static_cast<size_t>(3 * w));
      } else {
        const uint8_t* a = alpha ? static_cast<const uint8_t*>(alpha->ScanLine(y)) : nullptr;
        for (int32_t x = 0; x < w; ++x) {
          std::memcpy(&row[4 * x], src + 3 * x, 3);
          // Without an alpha channel the pixels are written as opaque; zeros throughout would make
          // a reader turn to the AND mask.
          row[4 * x + 3] = a ? a[x] : 255;
        }
      }
      PxCodecWrite(S, P, row.data(), colourRow);
    }
  } else if (Depth == 1) {
    // The fixed order of black, then white matches the bits of a px1g row, which are copied
    // unchanged, and lets the reader recognise the picture as bilevel.
    const TRGB bw[2] = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    writePalette(bw, 2);
    for (int32_t y = h - 1; y >= 0 && !PxCodecAborted(P); --y) {
      std::fill(row.begin(), row.end(), 0);
      std::memcpy(row.data(), Work->ScanLine(y), static_cast<size_t>((w + 7) / 8));
      PxCodecWrite(S, P, row.data(), colourRow);
    }
  } else {
    const int32_t n = 1 << Depth;
    std::vector<TRGB> pal(static_cast<size_t>(n), TRGB{0, 0, 0});
    std::unique_ptr<TPxQuantizer> q;
    const bool indexed = Work->PixelFormat() == px8p;
    if (indexed) {
      for (int32_t i = 0; i < n && i < Work->PaletteLength(); ++i) pal[i] = Work->GetPalette(i);
    } else if (Reserve) {
      // The quantiser fills the palette from entry 1 on, with 15 colours at 4 bits, and entry 0
      // stays black. Black matters: under a set AND bit it leaves the background unchanged.
      // Without the reservation all 16 entries go to colours.
      q = std::make_unique<TPxQuantizer>(Work, pal.data() + 1, n - 1);
    } else {
      q = std::make_unique<TPxQuantizer>(Work, pal.data(), n);
    }
    // Hands the quantised colours to the caller's parameters; a picture that brings its own
    // palette leaves them alone.
    if (Params && !indexed) std::copy(pal.begin(), pal.end(), Params->AllocColorMap(n));
    writePalette(pal.data(), n);
    for (int32_t y = h - 1; y >= 0 && !PxCodecAborted(P); --y) {
      std::fill(row.begin(), row.end(), 0);
      const uint8_t* src = static_cast<const uint8_t*>(Work->ScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        int32_t v;
        if (indexed) {
          v = src[x];
        } else if (Reserve && transparent(x, y)) {
          v = 0;
        } else {
          // The quantiser counts from its own first entry, so with a reserved entry its index 0 is
          // palette entry 1. A negative answer is raised to 0 first.
          const int32_t i = std::max(0, q->GetRGBIndex(TRGB{src[3 * x], src[3 * x + 1], src[3 * x + 2]}));
          v = Reserve ? i + 1 : i;
        }
        // Keeps the value within its bits, so that at depth 4 it cannot spill into the
        // neighbouring pixel. The packing below ORs two values into one byte and needs the cleared
        // row.
        v &= n - 1;
        if (Depth == 8) row[x] = static_cast<uint8_t>(v);
        else row[x >> 1] |= static_cast<uint8_t>((x & 1) ? v : (v << 4));
      }
      PxCodecWrite(S, P, row.data(), colourRow);
    }
  }
  // The mask rows follow for every depth, also without alpha, because the header's height promises
  // them. They are then all 0, which means opaque.
  std::vector<uint8_t> mrow(static_cast<size_t>(maskRow));
  for (int32_t y = h - 1; y >= 0 && !PxCodecAborted(P); --y) {
    std::fill(mrow.begin(), mrow.end(), 0);
    if (alpha)
      for (int32_t x = 0; x < w; ++x)
        if (transparent(x, y)) mrow[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    PxCodecWrite(S, P, mrow.data(), maskRow);
  }
}

// Fills the room left by WriteHeaderAndRoom, starting behind the 6 header bytes, and returns to
// the end so that the caller can go on writing. Entries that were never reached keep their zeros.
void WriteDirectory(TStream& S, TProgressRec& P, int64_t Start, const std::vector<TDirEntry>& Entries) {
  const int64_t end = S.Position();
  S.Seek(Start + 6, soBeginning);
  for (const TDirEntry& e : Entries) {
    uint8_t d[16] = {};
    // A side of 256 becomes 0, the format's way to write it. The colour count likewise cannot hold
    // 256, so 8 bits are noted as 255.
    d[0] = static_cast<uint8_t>(e.Width & 255);
    d[1] = static_cast<uint8_t>(e.Height & 255);
    if (e.Depth <= 8) {
      d[2] = static_cast<uint8_t>(std::min(1 << e.Depth, 255));
    } else {
      PxPutLE16(d + 4, 1);
      PxPutLE16(d + 6, static_cast<uint16_t>(e.Depth));
    }
    PxPutLE32(d + 8, static_cast<uint32_t>(e.Size));
    PxPutLE32(d + 12, static_cast<uint32_t>(e.Offset - Start));
    PxCodecWrite(S, P, d, 16);
  }
  S.Seek(end, soBeginning);
}

// Writes the header for Count icons and as many empty entries, since offsets and sizes are known
// only after the pictures are written. This must come first, as the offsets count from here.
void WriteHeaderAndRoom(TStream& S, TProgressRec& P, int32_t Count) {
  uint8_t h[6] = {0, 0, 1, 0, static_cast<uint8_t>(Count), static_cast<uint8_t>(Count >> 8)};
  PxCodecWrite(S, P, h, 6);
  std::vector<uint8_t> room(16 * static_cast<size_t>(Count), 0);
  PxCodecWrite(S, P, room.data(), static_cast<int64_t>(room.size()));
}

}  // namespace

void ICOWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                    const std::vector<TIOICOSize>& Sizes, const std::vector<int32_t>& BitCounts) {
  if (!Bitmap || Bitmap->IsEmpty() || Sizes.empty()) {
    PxCodecAbort(Progress);
    return;
  }
  Params.FreeColorMap();
  // A picture that is not 24-bit sets the parameters to 1 bit, which decides the depth of those
  // entries whose bit count is 0 or not given.
  if (Bitmap->PixelFormat() != px24RGB) {
    Params.SetBitsPerSample(1);
    Params.SetSamplesPerPixel(1);
  }
  const int64_t start = Stream.Position();
  const int32_t n = static_cast<int32_t>(Sizes.size());
  WriteHeaderAndRoom(Stream, Progress, n);
  Progress.per1 = 100.0 / n;
  std::vector<TDirEntry> entries;
  for (int32_t i = 0; i < n; ++i) {
    PxCodecReport(Progress, static_cast<int32_t>(i * Progress.per1));
    if (PxCodecAborted(Progress)) break;
    const int32_t cx = std::clamp(Sizes[i].cx, 1, 256), cy = std::clamp(Sizes[i].cy, 1, 256);
    // Each size is made from the original, so losses do not add up from one entry to the next. A
    // bilevel picture is resampled without a filter, as blending needs tones between black and
    // white.
    TPxBitmap work(Bitmap);
    work.Resample(cx, cy, Bitmap->PixelFormat() == px1g ? rfNone : PxGetGlobalSettings()->DefaultResampleFilter(),
                  false);
    const int32_t bc = i < static_cast<int32_t>(BitCounts.size()) ? BitCounts[i] : 0;
    int32_t depth;
    switch (bc) {
      // A bit count of 0 takes the depth from the parameters; counts other than 1, 4, 8 and 32
      // become 24.
      case 0: depth = DepthFromPair(Params.BitsPerSample(), Params.SamplesPerPixel()); break;
      case 1: case 4: case 8: case 32: depth = bc; break;
      default: depth = 24; break;
    }
    TDirEntry e;
    e.Width = work.Width();
    e.Height = work.Height();
    e.Depth = depth;
    e.Offset = Stream.Position();
    WriteIconImage(Stream, Progress, &work, depth, Params.DpiX(), Params.DpiY(), true, false, &Params);
    e.Size = Stream.Position() - e.Offset;
    entries.push_back(e);
  }
  // The directory lists what was written, even after a failure part-way.
  WriteDirectory(Stream, Progress, start, entries);
}

// Each picture goes in at its own size and with the depth of its own parameters. Nothing is
// resampled, so a side above 256 aborts the writing, and the directory then lists the pictures
// before it.
void ICOWriteStreamMulti(TStream& Stream, const std::vector<TPxIconPicture>& Pictures, TProgressRec& Progress) {
  if (Pictures.empty()) {
    PxCodecAbort(Progress);
    return;
  }
  const int64_t start = Stream.Position();
  const int32_t n = static_cast<int32_t>(Pictures.size());
  WriteHeaderAndRoom(Stream, Progress, n);
  Progress.per1 = 100.0 / n;
  std::vector<TDirEntry> entries;
  for (int32_t i = 0; i < n; ++i) {
    PxCodecReport(Progress, static_cast<int32_t>(i * Progress.per1));
    if (PxCodecAborted(Progress)) break;
    const TPxIconPicture& pic = Pictures[i];
    if (!pic.Bitmap || pic.Bitmap->IsEmpty() || !pic.Params || pic.Bitmap->Width() > 256 ||
        pic.Bitmap->Height() > 256) {
      PxCodecAbort(Progress);
      break;
    }
    TPxBitmap work(pic.Bitmap);
    const TPxPixelFormat pf = work.PixelFormat();
    if (pf != px24RGB && pf != px8p) {
      // Changes the caller's parameters: a picture neither 24-bit nor palettised is noted as 1
      // bit, which also makes it a 1-bit entry.
      pic.Params->SetBitsPerSample(1);
      pic.Params->SetSamplesPerPixel(1);
    }
    TDirEntry e;
    e.Width = work.Width();
    e.Height = work.Height();
    e.Depth = DepthFromPair(pic.Params->BitsPerSample(), pic.Params->SamplesPerPixel());
    e.Offset = Stream.Position();
    // No palette entry is reserved here, so a palettised picture keeps its indexes and
    // transparency rests on the AND mask.
    WriteIconImage(Stream, Progress, &work, e.Depth, pic.Params->DpiX(), pic.Params->DpiY(), false, true, nullptr);
    e.Size = Stream.Position() - e.Offset;
    entries.push_back(e);
  }
  WriteDirectory(Stream, Progress, start, entries);
}

// ---------------------------------------------------------------- Qt icons

bool ICOLoadFileIcon(const QIcon& Icon, TPxBitmap* Bitmap) {
  if (Icon.isNull() || !Bitmap) return false;
  // Looks for the largest area the icon offers. Scalable icons may list no sizes, in which case
  // 256 is asked for; the same number caps both sides, as the writer takes nothing larger. The use
  // of a pixmap requires a running Qt GUI application.
  QSize best;
  for (const QSize& s : Icon.availableSizes())
    if (s.width() * s.height() > best.width() * best.height()) best = s;
  if (best.isEmpty()) best = QSize(256, 256);
  best = best.boundedTo(QSize(256, 256));
  // This format holds colours not multiplied by alpha, which is what an icon stores. The pixmap
  // may be smaller than asked for, so the sizes below come from the image.
  const QImage img = Icon.pixmap(best).toImage().convertToFormat(QImage::Format_ARGB32);
  if (img.isNull()) return false;
  // A one-image 32-bit icon file, read back by the icon reader like any other.
  TPxBitmap pic(img.width(), img.height(), px24RGB);
  TPxBitmap* a = pic.AlphaChannel();
  for (int32_t y = 0; y < img.height(); ++y) {
    const QRgb* s = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    uint8_t* d = static_cast<uint8_t*>(pic.ScanLine(y));
    uint8_t* ad = static_cast<uint8_t*>(a->ScanLine(y));
    for (int32_t x = 0; x < img.width(); ++x) {
      d[3 * x] = static_cast<uint8_t>(qBlue(s[x]));
      d[3 * x + 1] = static_cast<uint8_t>(qGreen(s[x]));
      d[3 * x + 2] = static_cast<uint8_t>(qRed(s[x]));
      ad[x] = static_cast<uint8_t>(qAlpha(s[x]));
    }
  }
  // A flag of its own lets this function see failures of the writer and the reader and report them
  // as false, without touching an operation of the caller.
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  TMemoryStream ms;
  TIOParamsVals params(nullptr);
  // 8 bits and 4 samples make the writer choose a 32-bit entry, the one that keeps the alpha
  // values.
  params.SetBitsPerSample(8);
  params.SetSamplesPerPixel(4);
  ICOWriteStreamMulti(ms, {TPxIconPicture{&pic, &params}}, progress);
  if (aborting) return false;
  // The writer leaves the stream at its end, and the reader starts at the current position.
  ms.Seek(0, soBeginning);
  TIOParamsVals readParams(nullptr);
  std::unique_ptr<TPxMask> mask;
  // An earlier alpha channel must go first: for an opaque icon the reader returns no mask, and
  // nothing below would replace the old transparency.
  Bitmap->RemoveAlphaChannel(false, clWhite);
  ICOReadStream(ms, Bitmap, readParams, false, progress, mask, false);
  if (aborting) return false;
  if (mask) Bitmap->AlphaChannel()->CopyFromTPxMask(mask.get());
  return true;
}

// Asks Qt for the icon the platform shows for this file, with the name taken as UTF-8. A null icon
// ends as false in ICOLoadFileIcon.
bool ICOLoadShellIcon(const std::string& FileName, TPxBitmap* Bitmap) {
  QAbstractFileIconProvider provider;
  const QIcon icon = provider.icon(QFileInfo(QString::fromStdString(FileName)));
  return ICOLoadFileIcon(icon, Bitmap);
}
