#include "imaging/codecs/PcxFilter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/codecs/CodecCommon.h"
#include "imaging/core/PxQuantizer.h"
#include "imaging/core/PxSettings.h"
#include "imaging/processing/PxStatistics.h"

namespace {

constexpr uint32_t kDCXMagic = 0x3ADE68B1u;
constexpr int32_t kDCXMaxPages = 1024;

// The bit and plane combinations whose rows we decode.
// Up to 16 colours come as one plane of 1, 2 or 4 bits (CGA, EGA packed) or as 2 to 4 planes of
// 1 bit (the bits of each index spread over the planes, lowest first); 256 colours as one 8-bit
// plane; true colour as three.
bool PCXLayoutSupported(int32_t Bits, int32_t Planes) {
  return (Planes == 1 && (Bits == 1 || Bits == 2 || Bits == 4 || Bits == 8)) || (Planes == 3 && Bits == 8) ||
         (Bits == 1 && Planes >= 2 && Planes <= 4);
}

// Plane lines of one picture, decoded one after another; a run may cross the end of a line and
// carries on at the start of the next one.
class TPCXLineDecoder {
public:
  TPCXLineDecoder(const std::vector<uint8_t>& Data, bool RLE) : fData(Data), fRLE(RLE) {}
  void Next(uint8_t* Out, int32_t Count) {
    int32_t n = 0;
    const size_t size = fData.size();
    if (!fRLE) {
      const size_t take = std::min<size_t>(static_cast<size_t>(Count), size - std::min(fPos, size));
      if (take) std::memcpy(Out, fData.data() + fPos, take);
      fPos += take;
      n = static_cast<int32_t>(take);
    } else {
      while (n < Count) {
        if (fCarry > 0) {
          const int32_t take = std::min(fCarry, Count - n);
          std::memset(Out + n, fCarryValue, static_cast<size_t>(take));
          fCarry -= take;
          n += take;
          continue;
        }
        if (fPos >= size) break;
        const uint8_t b = fData[fPos++];
        if (b >= 192) {
          fCarry = b & 63;
          fCarryValue = fPos < size ? fData[fPos++] : 0;
        } else {
          Out[n++] = b;
        }
      }
    }
    if (n < Count) {
      std::memset(Out + n, 0, static_cast<size_t>(Count - n));
      fShort = true;
    }
  }
  // Whether a line asked for more bytes than the data held.
  bool Short() const { return fShort; }
  // Whether a run is still pending (at the end of a scan line: a run that crosses into the next).
  bool InRun() const { return fCarry > 0; }
  // Whether every byte is spent: each line from here on decodes to zeros.
  bool Spent() const { return fCarry == 0 && fPos >= fData.size(); }

private:
  const std::vector<uint8_t>& fData;
  bool fRLE;
  size_t fPos = 0;
  int32_t fCarry = 0;
  uint8_t fCarryValue = 0;
  bool fShort = false;
};

void ToRGB(const uint8_t* RGBTriples, TRGB* Out, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) Out[i] = TRGB{RGBTriples[3 * i + 2], RGBTriples[3 * i + 1], RGBTriples[3 * i]};
}

// Runs of up to 63 equal bytes; single bytes below 192 stay literals.
void RLEEncodeLine(const uint8_t* In, int32_t Count, std::vector<uint8_t>& Out) {
  int32_t i = 0;
  while (i < Count) {
    const uint8_t v = In[i];
    int32_t run = 1;
    while (i + run < Count && run < 63 && In[i + run] == v) ++run;
    if (run == 1 && v < 192) {
      Out.push_back(v);
    } else {
      Out.push_back(static_cast<uint8_t>(192 | run));
      Out.push_back(v);
    }
    i += run;
  }
}

struct TDCXTable {
  std::vector<int64_t> Offsets;  // from the DCX's start
  std::vector<int64_t> Lengths;
};

// Reads the table (after the magic) and each page's length: the way to the nearest larger offset
// of another page, or to the end.
bool ReadDCXTable(TStream& Stream, int64_t Start, TDCXTable& T) {
  const int64_t avail = Stream.Size() - Start;
  uint8_t b[4];
  Stream.SetPosition(Start);
  if (Stream.Read(b, 4) != 4 || PxGetLE32(b) != kDCXMagic) return false;
  for (int32_t i = 0; i < kDCXMaxPages; ++i) {
    if (Stream.Read(b, 4) != 4) return false;
    const uint32_t off = PxGetLE32(b);
    if (off == 0) break;
    if (static_cast<int64_t>(off) >= avail) return false;
    T.Offsets.push_back(off);
  }
  for (size_t i = 0; i < T.Offsets.size(); ++i) {
    int64_t next = avail;
    for (size_t j = 0; j < T.Offsets.size(); ++j)
      if (j != i && T.Offsets[j] > T.Offsets[i]) next = std::min(next, T.Offsets[j]);
    T.Lengths.push_back(next - T.Offsets[i]);
  }
  return true;
}

}  // namespace

void PCXReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, int64_t Length, TProgressRec& Progress,
                   bool Preview) {
  try {
    const int64_t start = Stream.Position();
    Length = std::min(Length, Stream.Size() - start);
    uint8_t h[128];
    if (Length < 128 || Stream.Read(h, 128) != 128 || h[0] != 10 || h[3] > 8 || h[2] > 1) {
      PxCodecAbort(Progress);
      return;
    }
    const bool rle = h[2] == 1;
    const int32_t bits = h[3], planes = h[65];
    const int32_t width = static_cast<int32_t>(PxGetLE16(h + 8)) - PxGetLE16(h + 4) + 1;
    const int32_t height = static_cast<int32_t>(PxGetLE16(h + 10)) - PxGetLE16(h + 6) + 1;
    const int32_t bpl = PxGetLE16(h + 66);
    // Rows we cannot decode, and lines too short for the width, are refused rather than shown
    // as garbage.
    if (width <= 0 || height <= 0 || !PCXLayoutSupported(bits, planes) ||
        static_cast<int64_t>(bpl) * 8 < static_cast<int64_t>(width) * bits) {
      if (width > 0 && height > 0 && (bits == 1 || bits == 2 || bits == 4 || bits == 8) && planes >= 1 && planes <= 4 &&
          !PCXLayoutSupported(bits, planes))
        PxCodecNoteUnsupported("PCX", "pictures of " + std::to_string(bits) + (bits == 1 ? " bit" : " bits") +
                                          " a pixel in " + std::to_string(planes) +
                                          (planes == 1 ? " plane" : " planes") + " cannot be read");
      PxCodecAbort(Progress);
      return;
    }
    Params.SetImageCount(1);
    int32_t dpiX = PxGetLE16(h + 12), dpiY = PxGetLE16(h + 14);
    if (dpiX == 0 || dpiY == 0) {
      dpiX = PxGetGlobalSettings()->DefaultDPIX();
      dpiY = PxGetGlobalSettings()->DefaultDPIY();
    }
    Params.SetDpiX(dpiX);
    Params.SetDpiY(dpiY);

    TRGB pal16[16], pal256[256];
    ToRGB(h + 16, pal16, 16);
    for (int32_t i = 0; i < 256; ++i) pal256[i] = TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    // The 256-colour table only when it lies behind the header.
    if (planes == 1 && bits > 4 && Length - 768 >= 128) {
      uint8_t t[768];
      Stream.SetPosition(start + Length - 768);
      if (Stream.Read(t, 768) == 768) ToRGB(t, pal256, 256);
    }
    Stream.SetPosition(start + 128);

    Params.SetBitsPerSample(bits);
    Params.SetSamplesPerPixel(planes);
    Params.SetWidth(width);
    Params.SetHeight(height);
    Params.SetOriginalWidth(width);
    Params.SetOriginalHeight(height);
    Params.SetPCX_Version(h[1]);
    Params.FreeColorMap();
    if (bits == 8 && planes == 1) {
      std::copy(pal256, pal256 + 256, Params.AllocColorMap(256));
    } else if (bits == 1 && planes > 1) {
      std::copy(pal16, pal16 + (1 << planes), Params.AllocColorMap(1 << planes));
      Params.SetBitsPerSample(planes);
      Params.SetSamplesPerPixel(1);
    } else if (bits < 8) {
      std::copy(pal16, pal16 + (1 << bits), Params.AllocColorMap(1 << bits));
    }
    if (Preview || !Bitmap) return;

    // Decoding never reads past the picture's bytes.
    std::vector<uint8_t> data(static_cast<size_t>(Length - 128));
    data.resize(static_cast<size_t>(std::max(0, PxCodecRead(Stream, data.data(), static_cast<int32_t>(data.size())))));
    const int64_t outBytes = static_cast<int64_t>(width) * height * (bits == 1 && planes == 1 ? 1 : 24);
    const int64_t ratio = rle ? 63 * 8 : 8;
    if (!PxCodecSizeAllowed(width, height, bits == 1 && planes == 1 ? 1 : 24, static_cast<int64_t>(data.size()), ratio) ||
        outBytes <= 0) {
      PxCodecAbort(Progress);
      return;
    }
    if (!Bitmap->Allocate(width, height, bits == 1 && planes == 1 ? px1g : px24RGB)) {
      PxCodecAbort(Progress);
      return;
    }
    TPCXLineDecoder dec(data, rle);
    std::vector<uint8_t> line(static_cast<size_t>(bpl) * planes);
    Progress.per1 = 100.0 / height;
    int32_t last = -1;
    int32_t runPast = -1;  // the first row whose last run crosses into the next
    for (int32_t y = 0; y < height; ++y) {
      if (PxCodecAborted(Progress)) return;
      PxCodecReportRows(Progress, y, last);
      const bool fromNothing = dec.Spent();
      for (int32_t p = 0; p < planes; ++p) dec.Next(line.data() + static_cast<size_t>(p) * bpl, bpl);
      if (rle && runPast < 0 && dec.InRun()) runPast = y;
      // Not one whole row: nothing of the picture is there.
      if (y == 0 && dec.Short()) {
        PxCodecNoteTruncated();
        PxCodecAbort(Progress);
        return;
      }
      uint8_t* row = Bitmap->ScanLine(y);
      if (bits == 1 && planes == 1) {
        std::memcpy(row, line.data(), static_cast<size_t>((width + 7) / 8));
      } else if (bits == 8 && planes == 1) {
        for (int32_t x = 0; x < width; ++x, row += 3) {
          const TRGB c = pal256[line[x]];
          row[0] = c.b, row[1] = c.g, row[2] = c.r;
        }
      } else if (planes == 1) {  // 2 or 4 bits, high bits first
        const int32_t perByte = 8 / bits, top = 8 - bits, m = (1 << bits) - 1;
        for (int32_t x = 0; x < width; ++x, row += 3) {
          const uint8_t b = line[x / perByte];
          const TRGB c = pal16[(b >> (top - (x % perByte) * bits)) & m];
          row[0] = c.b, row[1] = c.g, row[2] = c.r;
        }
      } else if (planes == 3 && bits == 8) {
        for (int32_t x = 0; x < width; ++x, row += 3) {
          row[2] = line[x];
          row[1] = line[bpl + x];
          row[0] = line[2 * bpl + x];
        }
      } else {  // 2 to 4 planes of 1 bit
        for (int32_t x = 0; x < width; ++x, row += 3) {
          const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
          int32_t idx = 0;
          for (int32_t p = 0; p < planes; ++p)
            if (line[static_cast<size_t>(p) * bpl + (x >> 3)] & mask) idx |= 1 << p;
          const TRGB c = pal16[idx];
          row[0] = c.b, row[1] = c.g, row[2] = c.r;
        }
      }
      if (fromNothing) {
        // Past the data's end every row decodes alike (from zeros): this one is copied to the rest.
        PxCodecRepeatRow(Bitmap, y, y + 1, height - 1);
        break;
      }
    }
    // Cut inside its pixels: the rows before the cut are there, the rest blank (the decoder gave
    // zeros), and it says so.
    if (dec.Short()) PxCodecNoteTruncated();
    // Each scan line is coded on its own: a run past its end is damage (the rows are shown as the
    // runs give them).
    if (runPast >= 0)
      PxCodecNoteDamaged("a run of its run-length data crosses the end of row " + std::to_string(runPast + 1));
  } catch (const std::exception&) {
    PxCodecAbort(Progress);
  }
}

void PCXWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  if (!Bitmap || Bitmap->IsEmpty()) {
    PxCodecAbort(Progress);
    return;
  }
  try {
    const int32_t spp = std::min(Params.SamplesPerPixel(), 3);
    // Samples deeper than a byte (a 16-bit picture's) are written at 8 bits, the most a PCX holds.
    const int32_t bps = std::min(Params.BitsPerSample(), 8);
    int32_t depth = bps == 1 ? 1 : bps * spp;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24) {
      PxCodecAbort(Progress);
      return;
    }
    const int32_t width = Bitmap->Width(), height = Bitmap->Height();
    if (width > 65535 || height > 65535) {
      PxCodecAbort(Progress);
      return;
    }
    std::unique_ptr<TPxBitmap> owned;
    TPxBitmap* src = Bitmap;
    uint8_t h[128] = {};
    TRGB pal16[16] = {}, pal256[256] = {};
    if (depth == 1) {
      pal16[1] = TRGB{255, 255, 255};
      if (Bitmap->PixelFormat() != px1g) {
        TRGB c0, c1;
        owned = TwoColorsTo1Bit(Bitmap, c0, c1);
        if (owned) {
          pal16[0] = c0;
          pal16[1] = c1;
        } else {
          owned = std::make_unique<TPxBitmap>(width, height, px1g);
          owned->CopyAndConvertFormat(Bitmap);
        }
        src = owned.get();
      }
    } else if (Bitmap->PixelFormat() != px24RGB) {
      owned = std::make_unique<TPxBitmap>(width, height, px24RGB);
      owned->CopyAndConvertFormat(Bitmap);
      src = owned.get();
    }
    std::unique_ptr<TPxQuantizer> quant;
    // 16 colours go in the 256-colour layout, the table's first 16 entries: one plane of 4 bits
    // few readers take, and four planes of 1 bit some misread where a line is padded.
    if (depth == 4) quant = std::make_unique<TPxQuantizer>(src, pal256, 16);
    if (depth == 8) quant = std::make_unique<TPxQuantizer>(src, pal256, 256);
    if (depth == 4) depth = 8;

    const bool rle = Params.PCX_Compression() != ioPCX_UNCOMPRESSED;
    int32_t dataBytes = depth == 1 ? (width + 7) / 8 : width;
    const int32_t bpl = dataBytes + (dataBytes & 1);
    const int32_t planes = depth == 24 ? 3 : 1;
    h[0] = 10;
    h[1] = static_cast<uint8_t>(Params.PCX_Version());
    h[2] = rle ? 1 : 0;
    h[3] = depth == 1 ? 1 : 8;
    PxPutLE16(h + 8, static_cast<uint16_t>(width - 1));
    PxPutLE16(h + 10, static_cast<uint16_t>(height - 1));
    PxPutLE16(h + 12, static_cast<uint16_t>(Params.DpiX()));
    PxPutLE16(h + 14, static_cast<uint16_t>(Params.DpiY()));
    for (int32_t i = 0; i < 16; ++i) {
      h[16 + 3 * i] = pal16[i].r;
      h[17 + 3 * i] = pal16[i].g;
      h[18 + 3 * i] = pal16[i].b;
    }
    h[65] = static_cast<uint8_t>(planes);
    PxPutLE16(h + 66, static_cast<uint16_t>(bpl));
    PxPutLE16(h + 68, depth == 24 ? 0 : 1);
    if (!PxCodecWrite(Stream, Progress, h, 128)) return;

    std::vector<uint8_t> line(static_cast<size_t>(bpl) * planes), out;
    Progress.per1 = 100.0 / height;
    int32_t last = -1;
    for (int32_t y = 0; y < height; ++y) {
      if (PxCodecAborted(Progress)) return;
      PxCodecReportRows(Progress, y, last);
      std::fill(line.begin(), line.end(), 0);
      const uint8_t* row = src->ScanLine(y);
      if (depth == 1) {
        std::memcpy(line.data(), row, static_cast<size_t>(dataBytes));
      } else if (depth == 8) {
        for (int32_t x = 0; x < width; ++x)
          line[x] = static_cast<uint8_t>(quant->GetRGBIndex(TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]}));
      } else {
        for (int32_t x = 0; x < width; ++x) {
          line[x] = row[3 * x + 2];
          line[bpl + x] = row[3 * x + 1];
          line[2 * static_cast<size_t>(bpl) + x] = row[3 * x];
        }
      }
      for (int32_t p = 0; p < planes; ++p) {
        const uint8_t* pl = line.data() + static_cast<size_t>(p) * bpl;
        if (!rle) {
          if (!PxCodecWrite(Stream, Progress, pl, bpl)) return;
          continue;
        }
        out.clear();
        RLEEncodeLine(pl, dataBytes, out);
        if (bpl > dataBytes) out.push_back(0);
        if (!PxCodecWrite(Stream, Progress, out.data(), static_cast<int64_t>(out.size()))) return;
      }
    }
    if (depth == 8 && !PxCodecAborted(Progress)) {
      uint8_t t[769];
      t[0] = 12;
      for (int32_t i = 0; i < 256; ++i) {
        t[1 + 3 * i] = pal256[i].r;
        t[2 + 3 * i] = pal256[i].g;
        t[3 + 3 * i] = pal256[i].b;
      }
      PxCodecWrite(Stream, Progress, t, 769);
    }
  } catch (const std::exception&) {
    PxCodecAbort(Progress);
  }
}

bool DCXTryStream(TStream& Stream) {
  const int64_t pos = Stream.Position();
  bool ok = false;
  try {
    TDCXTable t;
    ok = ReadDCXTable(Stream, pos, t);
  } catch (const std::exception&) {
    ok = false;
  }
  Stream.SetPosition(pos);
  return ok;
}

int32_t DCXGetImageCount(TStream& Stream) {
  const int64_t pos = Stream.Position();
  int32_t n = 0;
  try {
    TDCXTable t;
    if (ReadDCXTable(Stream, pos, t)) n = static_cast<int32_t>(t.Offsets.size());
  } catch (const std::exception&) {
  }
  Stream.SetPosition(pos);
  return n;
}

void DCXReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool Preview) {
  try {
    const int64_t start = Stream.Position();
    TDCXTable t;
    if (!ReadDCXTable(Stream, start, t) || t.Offsets.empty()) {
      PxCodecAbort(Progress);
      return;
    }
    const int32_t pages = static_cast<int32_t>(t.Offsets.size());
    const int32_t idx = std::clamp(Params.ImageIndex(), 0, pages - 1);
    Params.SetImageIndex(idx);
    Stream.SetPosition(start + t.Offsets[idx]);
    PCXReadStream(Stream, Bitmap, Params, t.Lengths[idx], Progress, Preview);
    Params.SetImageCount(pages);
  } catch (const std::exception&) {
    PxCodecAbort(Progress);
  }
}

void DCXWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool Replace) {
  try {
    TDCXTable t;
    if (Stream.Size() > 0 && !ReadDCXTable(Stream, 0, t)) {
      PxCodecAbort(Progress);
      return;
    }
    const int32_t pages = static_cast<int32_t>(t.Offsets.size());
    // An index past the pages appends: a page number carried over from another file never gives
    // a DCX without pages.
    const int32_t index = std::clamp(Params.DCX_ImageIndex(), 0, pages);
    if (Replace ? index >= pages : pages >= kDCXMaxPages) {  // no such page, or no room for another
      PxCodecAbort(Progress);
      return;
    }
    TMemoryStream m;
    std::vector<uint8_t> head(4 + 4 * static_cast<size_t>(pages + 2), 0);
    PxPutLE32(head.data(), kDCXMagic);
    m.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
    std::vector<uint32_t> offsets;
    std::vector<uint8_t> buf;
    for (int32_t i = 0; i <= pages; ++i) {
      if (i == index) {
        offsets.push_back(static_cast<uint32_t>(m.Position()));
        PCXWriteStream(m, Bitmap, Params, Progress);
        if (PxCodecAborted(Progress)) return;
      }
      if (i == pages) break;
      if (Replace && i == index) continue;
      offsets.push_back(static_cast<uint32_t>(m.Position()));
      buf.resize(static_cast<size_t>(t.Lengths[i]));
      Stream.SetPosition(t.Offsets[i]);
      Stream.ReadBuffer(buf.data(), static_cast<int64_t>(buf.size()));
      m.WriteBuffer(buf.data(), static_cast<int64_t>(buf.size()));
    }
    for (size_t i = 0; i < offsets.size(); ++i) PxPutLE32(head.data() + 4 + 4 * i, offsets[i]);
    m.SetPosition(0);
    m.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
    Stream.SetSize(0);
    Stream.SetPosition(0);
    m.SetPosition(0);
    if (!PxCodecWrite(Stream, Progress, m.Memory(), m.Size())) return;
  } catch (const std::exception&) {
    PxCodecAbort(Progress);
  }
}
