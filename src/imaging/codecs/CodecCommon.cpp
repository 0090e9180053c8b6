/*
 * Provides the plumbing that the format readers and writers share. Output goes through
 * PxCodecWrite, which turns a short write into the abort flag of the progress record. While a file
 * is read, the PxCodecNote functions collect findings in one record per thread, and
 * PxCodecNoteText later turns that record into a single message. PxCodecSizeAllowed judges a
 * header's size before memory is allocated and notes some refusals there itself. Row conversion
 * uses the global hook if one is installed and the local formulas otherwise.
 */
#include "imaging/codecs/CodecCommon.h"

#include <algorithm>
#include <cstring>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxCIELab.h"
#include "imaging/core/PxPixelTypes.h"
#include "imaging/core/PxProcBasics.h"
#include "imaging/core/PxUtils.h"

// The caller keeps Last between calls, so the callback runs only when the whole number changes.
// With per1 0.5 and Last 0, row 1 gives 0 and stays silent, while row 2 gives 1 and is reported.
void PxCodecReportRows(TProgressRec& Progress, int64_t Done, int32_t& Last) {
  if (!Progress.fOnProgress) return;
  const int32_t p = static_cast<int32_t>(static_cast<double>(Done) * Progress.per1);
  if (p != Last) {
    Last = p;
    Progress.fOnProgress(Progress.Sender, p);
  }
}

bool PxCodecWrite(TStream& Stream, TProgressRec& Progress, const void* Buffer, int64_t Count) {
  const auto* p = static_cast<const uint8_t*>(Buffer);
  while (Count > 0) {
    // A stream takes a 32-bit count, so a larger buffer goes out in pieces of at most 1 GiB: 3 GiB
    // takes three calls. Pieces written before a failure stay in the stream.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(Count, 1 << 30));
    if (Stream.Write(p, n) != n) {
      PxCodecAbort(Progress);
      return false;
    }
    p += n;
    Count -= n;
  }
  return true;
}

bool PxCodecWriteWord(TStream& Stream, TProgressRec& Progress, uint16_t V) {
  uint8_t b[2];
  PxPutLE16(b, V);
  return PxCodecWrite(Stream, Progress, b, 2);
}

bool PxCodecWriteDWord(TStream& Stream, TProgressRec& Progress, uint32_t V) {
  uint8_t b[4];
  PxPutLE32(b, V);
  return PxCodecWrite(Stream, Progress, b, 4);
}

// The target's own count is still returned, so a coder that does check it sees the short write as
// well.
int32_t TPxCheckedWriteStream::Write(const void* Buffer, int32_t Count) {
  const int32_t n = fTarget.Write(Buffer, Count);
  if (n != Count) PxCodecAbort(fProgress);
  return n;
}

namespace {
// Reads on different threads do not mix their notes. To show a note on another thread, copy it
// with PxCodecLastNote and put it back there with PxCodecNoteRestore.
thread_local TPxCodecNote gNote;
}

void PxCodecNoteClear() { gNote = TPxCodecNote{}; }
// Kind and Why are shared with the other refusals: a later one overwrites the text, but the flags
// set earlier stay until PxCodecNoteClear.
void PxCodecNoteUnsupported(const std::string& Kind, const std::string& Why) {
  gNote.Unsupported = true;
  gNote.Kind = Kind;
  gNote.Why = Why;
}
void PxCodecNoteTruncated() { gNote.Truncated = true; }
void PxCodecNoteEndMissing(bool Missing) { gNote.EndMissing = Missing; }
TPxCodecEndMissingKeeper::TPxCodecEndMissingKeeper() : fWas(gNote.EndMissing) {}
void PxCodecNoteDamaged(const std::string& Where) {
  // The first damage found is kept and later places are dropped.
  if (gNote.Damage.empty()) gNote.Damage = Where;
}
void PxCodecNoteNoPicture(const std::string& Kind, const std::string& Why) {
  gNote.NoPicture = true;
  gNote.Kind = Kind;
  gNote.Why = Why;
}
void PxCodecNoteTooLarge(int64_t Width, int64_t Height, int64_t BitsPerPixel) {
  gNote.TooLarge = true;
  // The limit is in bytes; in pixels it depends on the depth the reader decodes to.
  const int64_t limit = std::min(kPxCodecMaxPixels, kPxCodecMaxImageBytes * 8 / std::max<int64_t>(BitsPerPixel, 1));
  gNote.Why = std::to_string(Width) + " x " + std::to_string(Height) + " pixels, past the limit of " +
              std::to_string(limit) + " pixels a picture may have";
}
void PxCodecNoteBroken(const std::string& What) {
  gNote.Broken = true;
  gNote.Why = What;
}
TPxCodecNote PxCodecLastNote() { return gNote; }
void PxCodecNoteRestore(const TPxCodecNote& Note) { gNote = Note; }
std::string PxCodecNoteText() {
  // The order decides which message wins when several flags are set. Damage and EndMissing give no
  // text here, because they do not stand for a refused picture.
  if (gNote.Unsupported)
    return "this kind of " + (gNote.Kind.empty() ? std::string("picture") : gNote.Kind) +
           " file is not supported: " + gNote.Why;
  if (gNote.NoPicture) return "the file holds no picture: " + gNote.Why;
  if (gNote.TooLarge) return "the picture is too large to open: " + gNote.Why;
  if (gNote.Broken) return "the file is damaged: " + gNote.Why;
  if (gNote.Truncated) return "the file is damaged: it ends before its picture data (truncated)";
  return {};
}

void PxCodecRepeatRow(TPxBitmap* Bitmap, int32_t Source, int32_t First, int32_t Last) {
  const auto bytes = static_cast<size_t>(Bitmap->Rowlen());
  // Rows outside the bitmap are skipped, but Source must be a valid row. It is left out of the
  // copying since memcpy may not copy a row onto itself.
  for (int32_t y = std::max(First, 0); y <= Last && y < Bitmap->Height(); ++y)
    if (y != Source) std::memcpy(Bitmap->ScanLine(y), Bitmap->ScanLine(Source), bytes);
}

int32_t PxCodecRead(TStream& Stream, void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  // A negative result counts as nothing read, so the whole buffer is then zeroed.
  const int32_t n = std::max(Stream.Read(Buffer, Count), 0);
  if (n < Count) std::memset(static_cast<uint8_t*>(Buffer) + n, 0, static_cast<size_t>(Count - n));
  return n;
}

bool PxCodecSizeAllowed(int64_t Width, int64_t Height, int64_t BitsPerPixel, int64_t DataBytes, int64_t MaxRatio) {
  if (Width <= 0 || Height <= 0 || BitsPerPixel <= 0) return false;
  if (BitsPerPixel > 256) return false;
  // Dividing the limits by Height avoids a product that could overflow. The side limit comes first
  // and, with the depth held to 256, keeps Width * BitsPerPixel within 2^39. Rows are rounded up
  // to 4 bytes: 5 pixels of 24 bits take 16 bytes, not 15.
  if (Width > (int64_t{1} << 31) || Height > (int64_t{1} << 31) || Width > kPxCodecMaxPixels / Height ||
      (Width * BitsPerPixel + 31) / 32 * 4 > kPxCodecMaxImageBytes / Height) {
    PxCodecNoteTooLarge(Width, Height, BitsPerPixel);
    return false;
  }
  const int64_t rowBytes = (Width * BitsPerPixel + 31) / 32 * 4;
  const int64_t bytes = rowBytes * Height;
  if (DataBytes == 0) {
    PxCodecNoteTruncated();
    return false;
  }
  if (bytes <= kPxCodecFreeImageBytes) return true;
  if (DataBytes < 0) return false;
  // For 10000 x 10000 at 24 bits the picture takes 300,000,000 bytes, so with MaxRatio 100 at
  // least 3,000,000 bytes of data must be present.
  return DataBytes >= bytes / std::max<int64_t>(MaxRatio, 1);
}

namespace {

// BGR is the hub: apart from equal layouts, only pairs with BGR on one side are converted. Going
// from RGB to CMYK, for example, needs two calls with a BGR row between them.
void FallbackConvert(const uint8_t* in, TPxColorSpace inSpace, uint8_t* out, TPxColorSpace outSpace, int32_t w) {
  if (inSpace == outSpace) {
    int32_t bpp = 3;
    if (inSpace == pxcmsCMYK) bpp = 4;
    else if (inSpace == pxcmsGray8) bpp = 1;
    else if (inSpace == pxcmsRGB48 || inSpace == pxcmsRGB48_SE) bpp = 6;
    else if (inSpace == pxcmsCMYK6) bpp = 6;
    // memmove, unlike memcpy, allows In and Out to be the same row.
    std::memmove(out, in, static_cast<size_t>(w) * bpp);
    return;
  }
  switch (outSpace) {
    case pxcmsBGR:
      switch (inSpace) {
        case pxcmsRGB: SwapRBCopy(in, out, w); return;
        case pxcmsCMYK: PxCMYKRowToBGR(in, out, w); return;
        case pxcmsCIELab:
          for (int32_t x = 0; x < w; ++x, in += 3, out += 3) {
            TCIELab lab;
            lab.l = in[0];
            lab.a = static_cast<int8_t>(in[1]);
            lab.b = static_cast<int8_t>(in[2]);
            TRGB c;
            PxCIELab2RGB(c, lab);
            out[0] = c.b;
            out[1] = c.g;
            out[2] = c.r;
          }
          return;
        case pxcmsGray8:
          // Backwards, so the row may be converted in place.
          for (int32_t x = w - 1; x >= 0; --x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
          return;
        case pxcmsRGB48:
        case pxcmsRGB48_SE: {
          // The low byte is dropped without rounding: a sample of 0x12FF becomes 0x12.
          const int hi = inSpace == pxcmsRGB48 ? 1 : 0;  // the high byte of each sample
          for (int32_t x = 0; x < w; ++x, in += 6, out += 3) {
            const uint8_t r = in[hi], g = in[2 + hi], b = in[4 + hi];
            out[0] = b;
            out[1] = g;
            out[2] = r;
          }
          return;
        }
        case pxcmsYCBCR:
          for (int32_t x = 0; x < w; ++x, in += 3, out += 3) {
            TRGB c;
            PxYCbCr2RGB(c, in[0], in[1], in[2]);
            out[0] = c.b;
            out[1] = c.g;
            out[2] = c.r;
          }
          return;
        default: return;
      }
    case pxcmsRGB:
      // Swapping red and blue is its own inverse, so the RGB to BGR case serves this direction
      // too.
      if (inSpace == pxcmsBGR) FallbackConvert(in, pxcmsRGB, out, pxcmsBGR, w);
      return;
    case pxcmsCMYK:
      if (inSpace == pxcmsBGR) PxBGRRowToCMYK(in, out, w);
      return;
    case pxcmsCIELab:
      if (inSpace != pxcmsBGR) return;
      for (int32_t x = 0; x < w; ++x, in += 3, out += 3) {
        TRGB c{in[0], in[1], in[2]};
        TCIELab lab;
        PxRGB2CIELab(lab, c);
        out[0] = lab.l;
        out[1] = static_cast<uint8_t>(lab.a);
        out[2] = static_cast<uint8_t>(lab.b);
      }
      return;
    case pxcmsGray8:
      if (inSpace != pxcmsBGR) return;
      {
        const TPxGreyWeights gw = TPxGreyWeights::Current();
        // Each grey byte lands at or before the three bytes it came from, so this also works in
        // place when run forwards.
        for (int32_t x = 0; x < w; ++x, in += 3) out[x] = static_cast<uint8_t>(gw.Grey(in[2], in[1], in[0]));
      }
      return;
    default: return;
  }
}

}  // namespace

void PxCodecConvertRow(const void* In, TPxColorSpace InSpace, void* Out, TPxColorSpace OutSpace, int32_t Width,
                       TIOParamsVals* Params) {
  if (Width <= 0) return;
  // An installed hook gets every pair, equal layouts included, and its result is not checked.
  // Params matters only to the hook; the fallback ignores it.
  if (TPxConvertColorFunction f = PxGetGlobalSettings()->ConvertColorFunction()) {
    f(const_cast<void*>(In), InSpace, Out, OutSpace, Width, Params);
    return;
  }
  FallbackConvert(static_cast<const uint8_t*>(In), InSpace, static_cast<uint8_t*>(Out), OutSpace, Width);
}

std::string PxCodecAnsiToText(const char* Bytes, size_t Length) { return PxAnsiToUTF8(std::string(Bytes, Length)); }

// Bit b moves to bit 7 - b: 0x01 becomes 0x80 and 0x06 becomes 0x60.
const std::array<uint8_t, 256> PxReversedBits = [] {
  std::array<uint8_t, 256> r{};
  for (int i = 0; i < 256; ++i) {
    uint8_t v = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) v |= static_cast<uint8_t>(0x80 >> b);
    r[i] = v;
  }
  return r;
}();

size_t PxUnpackBits(const uint8_t* In, size_t InSize, uint8_t* Out, size_t OutSize) {
  size_t i = 0, o = 0;
  while (i < InSize && o < OutSize) {
    // A control byte of 0 to 127 copies the next n + 1 bytes, -1 to -127 repeats the next byte 1 -
    // n times, and -128 does nothing. FE 07 01 05 06 thus gives 07 07 07 05 06.
    const int8_t n = static_cast<int8_t>(In[i++]);
    if (n >= 0) {
      const size_t c = std::min({static_cast<size_t>(n) + 1, InSize - i, OutSize - o});
      std::memcpy(Out + o, In + i, c);
      // The input moves on by the full stated length even if the copy was cut short; i may then
      // pass InSize, which ends the loop.
      i += static_cast<size_t>(n) + 1;
      o += c;
    } else if (n != -128) {
      if (i >= InSize) break;
      const size_t c = std::min<size_t>(static_cast<size_t>(1 - n), OutSize - o);
      std::memset(Out + o, In[i++], c);
      o += c;
    }
  }
  return o;
}
