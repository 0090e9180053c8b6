#include "imaging/codecs/PxmFilter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/codecs/CodecCommon.h"
#include "imaging/processing/PxBitRuns.h"

namespace {

// No side of a PXM or WBMP picture is larger; bigger headers are damaged or hostile.
constexpr int32_t kMaxSide = 1 << 18;
// Number tokens longer than this are no numbers; comments are cut at kMaxComment characters.
constexpr size_t kMaxToken = 32;
constexpr size_t kMaxComment = 4096;

// Reads tokens and raw bytes from a stream through a small buffer, knowing where in the stream it
// logically stands so that the raster can start right after the header.
class TPxmReader {
public:
  explicit TPxmReader(TStream& S) : fS(S), fPos(S.Position()) {}
  int Get() {
    if (fAt == fLen) {
      fLen = fS.Read(fBuf, sizeof(fBuf));
      fAt = 0;
      if (fLen <= 0) {
        fLen = 0;
        fEnded = true;
        return -1;
      }
    }
    ++fPos;
    return fBuf[fAt++];
  }
  // Puts back the character Get gave last (it came from the buffer, which still holds it).
  void Unget() {
    --fAt;
    --fPos;
  }
  // The next token: "#" and the trimmed comment, a run of letters and digits after an optional
  // sign (a number's sign is its own: "-1" is no "1"), or empty at the end. The character that
  // ends a token is taken with it, unless it starts a comment, which then runs to its line's end.
  std::string Next() {
    int c;
    do {
      c = Get();
      if (c < 0) return std::string();
    } while (!std::isalnum(c) && c != '#' && c != '-' && c != '+');
    std::string t;
    if (c == '#') {
      while ((c = Get()) >= 0 && c != '\n' && c != '\r')
        if (t.size() < kMaxComment) t += static_cast<char>(c);
      fEndedAt = c;
      size_t a = 0, b = t.size();
      while (a < b && static_cast<unsigned char>(t[a]) <= ' ') ++a;
      while (b > a && static_cast<unsigned char>(t[b - 1]) <= ' ') --b;
      return "#" + t.substr(a, b - a);
    }
    t += static_cast<char>(c);
    while ((c = Get()) >= 0 && std::isalnum(c))
      if (t.size() < kMaxToken + 1) t += static_cast<char>(c);
    fEndedAt = c;
    if (c == '#') Unget();
    return t;
  }
  // Whether the last token ended where a comment starts (the comment not yet read).
  bool EndedAtComment() const { return fEndedAt == '#'; }
  // The next sample of an ASCII raster into V: a "0" or "1" (Bit) or a decimal number, white space
  // and comments skipped. 1 for a sample, 0 at the end of the data, -1 for a character that
  // cannot start a sample (skipped, in Bad).
  int NextSample(bool Bit, int64_t& V, char& Bad) {
    int c;
    while (true) {
      c = Get();
      if (c < 0) return 0;
      if (c == '#') {
        while ((c = Get()) >= 0 && c != '\n' && c != '\r') {
        }
        if (c < 0) return 0;
        continue;
      }
      if (!std::isspace(c)) break;
    }
    if (c < '0' || c > '9' || (Bit && c > '1')) {
      Bad = static_cast<char>(c);
      return -1;
    }
    if (Bit) {
      V = c - '0';
      return 1;
    }
    V = 0;
    do {
      if (V < (int64_t{1} << 40)) V = V * 10 + (c - '0');
      c = Get();
    } while (c >= '0' && c <= '9');
    // What ends the number is looked at again: white space, or a character that is no sample.
    if (c >= 0) Unget();
    return 1;
  }
  // Count bytes of the raster; the part past the end of the stream is zero-filled.
  int32_t ReadBytes(uint8_t* Out, int32_t Count) {
    int32_t n = 0;
    while (n < Count && fAt < fLen) {
      const int32_t k = std::min(Count - n, fLen - fAt);
      std::memcpy(Out + n, fBuf + fAt, static_cast<size_t>(k));
      fAt += k;
      n += k;
    }
    if (n < Count) n += PxCodecRead(fS, Out + n, Count - n);
    if (n < Count) {
      PxCodecNoteTruncated();  // the raster ends early: the rest stays black
      fEnded = true;
    }
    fPos += n;
    return n;
  }
  int64_t Remaining() { return fS.Size() - fPos; }
  // Whether a read has met the end of the stream.
  bool Ended() const { return fEnded; }

private:
  TStream& fS;
  int64_t fPos;
  uint8_t fBuf[4096];
  int32_t fAt = 0, fLen = 0;
  bool fEnded = false;
  int fEndedAt = -1;
};

int64_t TokenToInt(const std::string& t) {
  if (t.empty() || t.size() > 9) return -1;
  int64_t v = 0;
  for (char ch : t) {
    if (ch < '0' || ch > '9') return -1;
    v = v * 10 + (ch - '0');
  }
  return v;
}

bool WriteText(TStream& S, TProgressRec& P, const std::string& Text) {
  return PxCodecWrite(S, P, Text.data(), static_cast<int64_t>(Text.size()));
}

// Scales v of 0..Max to 0..Top, truncating; values above Max are clamped.
inline uint32_t Scale(uint32_t v, uint32_t Max, uint32_t Top) {
  if (v >= Max) return Top;
  return static_cast<uint32_t>(uint64_t{v} * Top / Max);
}

}  // namespace

bool PXMTryStream(TStream& Stream) {
  const int64_t pos = Stream.Position();
  bool ok = false;
  try {
    TPxmReader r(Stream);
    int32_t tokens = 0;
    auto next = [&](std::string& t) {
      while (tokens < 501) {
        t = r.Next();
        ++tokens;
        if (t.empty() || t[0] != '#') return true;
      }
      return false;
    };
    std::string magic, t;
    // The family's kinds the reader names but does not read (PAM, PFM) are its own all the same.
    if (next(magic) && magic == "P7") {
      ok = next(t) && (t == "WIDTH" || t == "HEIGHT" || t == "DEPTH" || t == "MAXVAL" || t == "TUPLTYPE" || t == "ENDHDR");
    } else if (magic == "PF" || magic == "Pf" || magic == "PH" || magic == "Ph") {
      ok = next(t) && TokenToInt(t) > 0 && next(t) && TokenToInt(t) > 0;
    } else if (magic.size() == 2 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6') {
      int64_t width = 0;
      bool more = true;
      do {
        more = next(t);
        width = TokenToInt(t);
      } while (more && width == 0 && !t.empty());
      if (more && next(t)) {
        const int64_t height = TokenToInt(t);
        ok = width > 0 && height > 0;
      }
    }
  } catch (...) {
    ok = false;
  }
  try {
    Stream.Seek(pos, soBeginning);
  } catch (...) {
  }
  return ok;
}

void PXMReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool Preview) {
  TPxmReader r(Stream);
  if (Params.PXM_Comments()) Params.PXM_Comments()->Clear();
  std::string magic;
  std::string texts[3];
  int64_t vals[3] = {-1, -1, -1};
  int32_t got = 0, need = 3;
  while (true) {
    std::string t = r.Next();
    if (t.empty()) break;
    if (t[0] == '#') {
      if (Params.PXM_Comments()) Params.PXM_Comments()->Add(t.substr(1));
      continue;
    }
    if (magic.empty()) {
      // The magic number is the file's first two bytes, whatever follows them.
      magic = t.substr(0, 2);
      if (magic == "P1" || magic == "P4") need = 2;
      if (t.size() == 2 || magic[0] != 'P' || !std::isdigit(static_cast<unsigned char>(magic[1]))) continue;
      t.erase(0, 2);
    }
    texts[got] = t;
    vals[got++] = TokenToInt(t);
    if (got == need) break;
  }
  // A comment straight after the header's last number ends the header with its line: the raster
  // starts after the line's end, as netpbm reads it.
  if (got == need && r.EndedAtComment()) {
    const std::string comment = r.Next();
    if (Params.PXM_Comments()) Params.PXM_Comments()->Add(comment.substr(1));
  }
  const bool known = magic.size() == 2 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6';
  const char kind = known ? magic[1] : 0;
  const int64_t width = vals[0], height = vals[1];
  const int64_t maxval = (kind == '1' || kind == '4') ? 1 : vals[2];
  if (!known || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || got < need) {
    // The family's kinds this reader has no branch for are named, and what is wrong with a header
    // of the kinds it reads.
    if (magic == "P7") PxCodecNoteUnsupported("PNM", "PAM files (P7) cannot be read");
    else if (magic == "PF" || magic == "Pf")
      PxCodecNoteUnsupported("PNM", "floating-point PFM files (" + magic + ") cannot be read");
    else if (magic == "PH" || magic == "Ph")
      PxCodecNoteUnsupported("PNM", "half-float PFM files (" + magic + ") cannot be read");
    else if (known && got >= 2 && (width <= 0 || height <= 0))
      PxCodecNoteBroken("its header's size, " + texts[0] + " x " + texts[1] + ", is no picture's size");
    else if (known && got < need)
      PxCodecNoteBroken(std::string("its header ends before its ") + (got == 0 ? "width" : got == 1 ? "height" : "maximum level"));
    PxCodecAbort(Progress);
    return;
  }
  // A maximum of 0 has nothing to scale by; above 65535 no sample format holds it.
  if (maxval <= 0 || maxval > 65535) {
    PxCodecNoteBroken("its header's maximum level, " + texts[2] + ", is not one of 1 to 65535");
    PxCodecAbort(Progress);
    return;
  }
  const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  Params.FreeColorMap();
  Params.SetWidth(w);
  Params.SetHeight(h);
  Params.SetOriginalWidth(w);
  Params.SetOriginalHeight(h);
  // The format stores no resolution: the default is assumed.
  Params.SetAssumedDpi(PxGetGlobalSettings()->DefaultDPIX(), PxGetGlobalSettings()->DefaultDPIY());
  Progress.per1 = 100.0 / h;
  const bool wide = maxval > 255;
  const bool colour = kind == '3' || kind == '6';
  if (kind == '1' || kind == '4') {
    Params.SetBitsPerSample(1);
    Params.SetSamplesPerPixel(1);
  } else {
    Params.SetBitsPerSample((kind == '5' || kind == '6') && wide ? 16 : 8);
    Params.SetSamplesPerPixel(colour ? 3 : 1);
  }
  if (Preview || !Bitmap) return;

  TPxPixelFormat pf = px24RGB;
  if (kind == '1' || kind == '4') pf = px1g;
  else if (wide && Params.IsNativePixelFormat && kind == '5') pf = px16g;
  else if (wide && Params.IsNativePixelFormat && kind == '6') pf = px48RGB;
  // Binary rasters must be there in part at least; ASCII ones take 2 bytes or more a sample.
  const int64_t present = std::max<int64_t>(r.Remaining(), 0);
  const int64_t fileBits = (kind == '4') ? 1 : (kind == '1' ? 8 : (kind >= '5' ? (wide ? 16 : 8) : 16));
  const int32_t pfBits = pf == px1g ? 1 : pf == px16g ? 16 : pf == px48RGB ? 48 : 24;
  if (!PxCodecSizeAllowed(w, h, pfBits, present, std::max<int64_t>(1, pfBits * 2 / fileBits + 1)) ||
      !Bitmap->Allocate(w, h, pf)) {
    PxCodecAbort(Progress);
    return;
  }
  int32_t last = -1;
  const uint32_t mx = static_cast<uint32_t>(maxval);
  // The next ASCII sample of row Row, -1 where the data have ended. What cannot be a sample and a
  // sample above the maximum are named (the first of them), and data that end early make the
  // picture incomplete: what the rest holds is still shown.
  bool ended = false, skipped = false, above = false;
  const auto ascii = [&](bool Bit, int32_t Row) -> int64_t {
    int64_t v = 0;
    char bad = 0;
    int got;
    while ((got = r.NextSample(Bit, v, bad)) < 0) {
      if (skipped) continue;
      skipped = true;
      const auto u = static_cast<unsigned char>(bad);
      char hex[8];
      std::snprintf(hex, sizeof(hex), "0x%02X", u);
      PxCodecNoteDamaged("row " + std::to_string(Row + 1) + " holds " +
                         (u > ' ' && u < 0x7F ? "\"" + std::string(1, bad) + "\"" : "the byte " + std::string(hex)) +
                         ", which is no sample");
    }
    if (got == 0) {
      if (!ended) PxCodecNoteTruncated();
      ended = true;
      return -1;
    }
    if (v > mx && !above) {
      above = true;
      PxCodecNoteDamaged("a sample of row " + std::to_string(Row + 1) + ", " + std::to_string(v) +
                         ", is above its maximum level " + std::to_string(mx));
    }
    return v;
  };
  std::vector<uint8_t> buf;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* dst = static_cast<uint8_t*>(Bitmap->ScanLine(y));
    const bool fromNothing = r.Ended();
    switch (kind) {
      case '1': {
        const int32_t rl = (w + 7) / 8;
        std::memset(dst, 0, static_cast<size_t>(rl));
        for (int32_t x = 0; x < w; ++x)
          if (ascii(true, y) == 0) dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));  // "0" is white
        break;
      }
      case '4': {
        const int32_t rl = (w + 7) / 8;
        r.ReadBytes(dst, rl);
        for (int32_t i = 0; i < rl; ++i) dst[i] = static_cast<uint8_t>(~dst[i]);
        break;
      }
      case '2':
      case '3': {
        const int32_t n = colour ? 3 : 1;
        for (int32_t x = 0; x < w; ++x) {
          uint8_t v[3];
          for (int32_t c = 0; c < n; ++c) {
            const int64_t s = std::max<int64_t>(ascii(false, y), 0);
            v[c] = static_cast<uint8_t>(Scale(static_cast<uint32_t>(std::min<int64_t>(s, mx)), mx, 255));
          }
          if (n == 1) v[1] = v[2] = v[0];
          dst[3 * x] = v[2];
          dst[3 * x + 1] = v[1];
          dst[3 * x + 2] = v[0];
        }
        break;
      }
      default: {  // P5, P6
        const int32_t n = colour ? 3 : 1;
        const int32_t bps = wide ? 2 : 1;
        buf.assign(static_cast<size_t>(int64_t{w} * n * bps), 0);
        r.ReadBytes(buf.data(), static_cast<int32_t>(buf.size()));
        auto sample = [&](int64_t i) -> uint32_t {
          return wide ? (uint32_t{buf[2 * i]} << 8) | buf[2 * i + 1] : buf[i];
        };
        if (pf == px16g || pf == px48RGB) {
          uint16_t* d16 = reinterpret_cast<uint16_t*>(dst);
          for (int64_t i = 0; i < int64_t{w} * n; ++i) d16[i] = static_cast<uint16_t>(Scale(sample(i), mx, 65535));
        } else {
          for (int32_t x = 0; x < w; ++x) {
            uint8_t v[3];
            for (int32_t c = 0; c < n; ++c) {
              const uint32_t s = sample(int64_t{x} * n + c);
              v[c] = static_cast<uint8_t>(mx == 255 ? s : Scale(s, mx, 255));
            }
            if (n == 1) v[1] = v[2] = v[0];
            dst[3 * x] = v[2];
            dst[3 * x + 1] = v[1];
            dst[3 * x + 2] = v[0];
          }
        }
        break;
      }
    }
    if (fromNothing) {
      PxCodecRepeatRow(Bitmap, y, y + 1, h - 1);
      PxCodecReportRows(Progress, h, last);
      break;
    }
    PxCodecReportRows(Progress, y + 1, last);
  }
}

void PXMWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  if (!Bitmap || Bitmap->IsEmpty()) {
    PxCodecAbort(Progress);
    return;
  }
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  const TPxPixelFormat pf = Bitmap->PixelFormat();
  const int32_t bps = Params.BitsPerSample(), spp = Params.SamplesPerPixel();
  std::string comments;
  if (TStringList* list = Params.PXM_Comments())
    for (int32_t i = 0; i < list->Count(); ++i) {
      std::string c = list->Strings(i);
      std::replace(c.begin(), c.end(), '\n', ' ');
      std::replace(c.begin(), c.end(), '\r', ' ');
      comments += "\n# " + c + "\n";
    }
  enum { kP4, kP5, kP6x16, kP6x48, kP6 } mode;
  if ((bps == 1 && spp == 1) || pf == px1g) mode = kP4;
  else if (bps == 8 && spp == 1 && pf == px24RGB) mode = kP5;
  else if (bps == 16 && spp == 3 && pf == px24RGB) mode = kP6x16;
  else if (pf == px48RGB) mode = kP6x48;
  else if ((bps == 8 && spp == 3) || pf == px24RGB) mode = kP6;
  else {
    PxCodecAbort(Progress);  // nothing this writer can store
    return;
  }
  // A bilevel file of a picture in colours: a 1-bit copy of it.
  std::unique_ptr<TPxBitmap> bilevel;
  if (mode == kP4 && pf != px1g) {
    bilevel = std::make_unique<TPxBitmap>(Bitmap);
    bilevel->SetPixelFormat(px1g);
    if (bilevel->PixelFormat() != px1g) {
      PxCodecAbort(Progress);
      return;
    }
    Bitmap = bilevel.get();
  }
  static const char* kMagic[] = {"P4 ", "P5 ", "P6 ", "P6 ", "P6 "};
  static const char* kMax[] = {"", " 255", " 65535", " 65535", " 255"};
  WriteText(Stream, Progress,
            std::string(kMagic[mode]) + comments + std::to_string(w) + " " + std::to_string(h) + kMax[mode] + "\n");
  Progress.per1 = 100.0 / h;
  int32_t last = -1;
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < h && !PxCodecAborted(Progress); ++y) {
    const uint8_t* src = static_cast<const uint8_t*>(Bitmap->ScanLine(y));
    switch (mode) {
      case kP4:
        out.assign(src, src + (w + 7) / 8);
        for (uint8_t& b : out) b = static_cast<uint8_t>(~b);
        break;
      case kP5:
        out.assign(static_cast<size_t>(w), 0);
        PxCodecConvertRow(src, pxcmsBGR, out.data(), pxcmsGray8, w, &Params);
        break;
      case kP6x16:
        out.resize(static_cast<size_t>(6 * w));
        for (int32_t x = 0; x < w; ++x)
          for (int32_t c = 0; c < 3; ++c) {
            const uint8_t v = src[3 * x + 2 - c];
            out[6 * x + 2 * c] = out[6 * x + 2 * c + 1] = v;
          }
        break;
      case kP6x48: {
        const uint16_t* s16 = reinterpret_cast<const uint16_t*>(src);
        out.resize(static_cast<size_t>(6 * w));
        for (int32_t i = 0; i < 3 * w; ++i) {
          out[2 * i] = static_cast<uint8_t>(s16[i] >> 8);
          out[2 * i + 1] = static_cast<uint8_t>(s16[i]);
        }
        break;
      }
      case kP6:
        out.resize(static_cast<size_t>(3 * w));
        for (int32_t x = 0; x < w; ++x) {
          out[3 * x] = src[3 * x + 2];
          out[3 * x + 1] = src[3 * x + 1];
          out[3 * x + 2] = src[3 * x];
        }
        break;
    }
    PxCodecWrite(Stream, Progress, out.data(), static_cast<int64_t>(out.size()));
    PxCodecReportRows(Progress, y + 1, last);
  }
}

// ---------------------------------------------------------------- WBMP

namespace {

// A multi-byte integer: 7 bits a byte, most significant group first, bit 7 on all but the last.
// False when it runs past 4 bytes or the stream ends.
bool ReadMBI(TStream& S, uint32_t& V) {
  V = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t b;
    if (S.Read(&b, 1) != 1) return false;
    V = (V << 7) | (b & 0x7F);
    if (!(b & 0x80)) return true;
  }
  return false;
}

std::vector<uint8_t> MBI(uint32_t V) {
  std::vector<uint8_t> out;
  do {
    out.insert(out.begin(), static_cast<uint8_t>(V & 0x7F));
    V >>= 7;
  } while (V);
  for (size_t i = 0; i + 1 < out.size(); ++i) out[i] |= 0x80;
  return out;
}

}  // namespace

void WBMPReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool Preview) {
  uint32_t type = 0, fixed = 0, w = 0, h = 0;
  if (!ReadMBI(Stream, type) || !ReadMBI(Stream, fixed) || !ReadMBI(Stream, w) || !ReadMBI(Stream, h) || type != 0 ||
      fixed != 0 || w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) {
    // A header of another type, well formed otherwise, is a kind of WBMP this reader does not know.
    if (type != 0 && fixed == 0 && w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide)
      PxCodecNoteUnsupported("WBMP", "pictures of type " + std::to_string(type) + " cannot be read (type 0 only)");
    PxCodecAbort(Progress);
    return;
  }
  Params.SetBitsPerSample(1);
  Params.SetSamplesPerPixel(1);
  Params.SetWidth(static_cast<int32_t>(w));
  Params.SetHeight(static_cast<int32_t>(h));
  Params.SetOriginalWidth(static_cast<int32_t>(w));
  Params.SetOriginalHeight(static_cast<int32_t>(h));
  // The format stores no resolution: the default is assumed.
  Params.SetAssumedDpi(PxGetGlobalSettings()->DefaultDPIX(), PxGetGlobalSettings()->DefaultDPIY());
  Params.FreeColorMap();
  if (Preview || !Bitmap) return;
  const int32_t rl = static_cast<int32_t>((w - 1) / 8 + 1);
  const int64_t present = Stream.Size() - Stream.Position();
  if (!PxCodecSizeAllowed(w, h, 1, std::max<int64_t>(present, 0), 2) ||
      !Bitmap->Allocate(static_cast<int32_t>(w), static_cast<int32_t>(h), px1g)) {
    PxCodecAbort(Progress);
    return;
  }
  for (uint32_t y = 0; y < h; ++y) {
    // Rows the file no longer holds stay blank, and the reader says it ends early.
    if (PxCodecRead(Stream, Bitmap->ScanLine(static_cast<int32_t>(y)), rl) < rl) PxCodecNoteTruncated();
    PxCodecReport(Progress, static_cast<int32_t>(int64_t{y} * 100 / h));
  }
}

void WBMPWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  (void)Params;
  if (!Bitmap || Bitmap->IsEmpty()) {
    PxCodecAbort(Progress);
    return;
  }
  std::unique_ptr<TPxBitmap> copy;
  TPxBitmap* work = Bitmap;
  if (Bitmap->PixelFormat() != px1g) {
    copy = std::make_unique<TPxBitmap>(Bitmap);
    copy->SetPixelFormat(px1g);
    work = copy.get();
  }
  const int32_t w = work->Width(), h = work->Height();
  std::vector<uint8_t> head = {0, 0};
  for (uint32_t v : {static_cast<uint32_t>(w), static_cast<uint32_t>(h)}) {
    const std::vector<uint8_t> m = MBI(v);
    head.insert(head.end(), m.begin(), m.end());
  }
  PxCodecWrite(Stream, Progress, head.data(), static_cast<int64_t>(head.size()));
  const int32_t rl = (w - 1) / 8 + 1;
  for (int32_t y = 0; y < h && !PxCodecAborted(Progress); ++y) {
    PxCodecWrite(Stream, Progress, work->ScanLine(y), rl);
    PxCodecReport(Progress, static_cast<int32_t>(int64_t{y} * 100 / h));
  }
}
