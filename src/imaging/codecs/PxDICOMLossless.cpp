// The lossless JPEG decoder of DICOM frames (ITU-T T.81 Annex H, Huffman coded, predictors 1..7).
#include <algorithm>
#include <array>
#include <cstring>

#include "imaging/codecs/PxDICOM.h"

namespace {

// Decodes one lossless JPEG scan from memory into 8-bit or 16-bit samples. A walk over the marker
// segments gathers Huffman tables, frame size, restart interval and predictor, and stops at the
// first scan header. From there a bit reader feeds the symbol decoder, each symbol gives the size
// of a difference, and that difference is added to a prediction from samples already decoded.
// Samples therefore have to be rebuilt strictly in stream order, and a restart marker resets both
// the bit reader and the prediction.
struct THuffTable {
  bool Defined = false;
  std::array<int32_t, 18> MaxCode{};  // by code length 1..16; -1 when no code has that length
  // Index in Symbols of the first code of this length; MinCode holds that code's value.
  std::array<int32_t, 17> ValPtr{};
  std::array<int32_t, 17> MinCode{};
  std::vector<uint8_t> Symbols;
};

// Assigns canonical codes: consecutive within a length, doubled on moving to the next. With counts
// 0, 1, 5 the one 2-bit code is 0 (00) and the 3-bit codes run from 2 to 6, with ValPtr[3] = 1.
// Symbols above 16 are refused because a symbol is the bit count of a difference.
bool BuildTable(const uint8_t* Counts, const uint8_t* Symbols, int32_t Total, THuffTable& T) {
  T.Symbols.assign(Symbols, Symbols + Total);
  for (int32_t i = 0; i < Total; ++i)
    if (Symbols[i] > 16) return false;
  int32_t code = 0, k = 0;
  for (int32_t len = 1; len <= 16; ++len) {
    const int32_t n = Counts[len - 1];
    T.ValPtr[len] = k;
    T.MinCode[len] = code;
    code += n;
    k += n;
    T.MaxCode[len] = n ? code - 1 : -1;
    if (code > (1 << len)) return false;  // more codes than the length allows
    code <<= 1;
  }
  T.MaxCode[17] = 0x7FFFFFFF;
  T.Defined = true;
  return true;
}

// Bits of the entropy-coded data: stuffed zero bytes dropped; a marker ends the data (zeros follow).
class TBitReader {
public:
  TBitReader(const uint8_t* Data, size_t Size, size_t Pos) : fData(Data), fSize(Size), fPos(Pos) {}
  int32_t Bit() {
    if (fBits == 0) Fill();
    --fBits;
    return (fAcc >> fBits) & 1;
  }
  int32_t Bits(int32_t N) {
    int32_t v = 0;
    for (int32_t i = 0; i < N; ++i) v = (v << 1) | Bit();
    return v;
  }
  // Moves past the next restart marker and drops the bits left.
  void Restart() {
    // Fill stops in front of a marker without passing it, so the search finds the one that ended
    // the segment. With no marker left, the position goes to the end and later bits read as zero.
    fBits = 0;
    fAtMarker = false;
    while (fPos + 1 < fSize) {
      if (fData[fPos] == 0xFF && fData[fPos + 1] >= 0xD0 && fData[fPos + 1] <= 0xD7) {
        fPos += 2;
        return;
      }
      ++fPos;
    }
    fPos = fSize;
  }

private:
  void Fill() {
    uint8_t b = 0;
    if (!fAtMarker && fPos < fSize) {
      b = fData[fPos];
      if (b == 0xFF) {
        // An 0xFF as the very last byte has no successor and is treated like a marker.
        const uint8_t next = fPos + 1 < fSize ? fData[fPos + 1] : 0xD9;
        if (next == 0x00) {
          fPos += 2;
        } else {
          fAtMarker = true;  // a marker: no more data in this segment
          b = 0;
        }
      } else {
        ++fPos;
      }
    }
    fAcc = b;
    fBits = 8;
  }
  const uint8_t* fData;
  size_t fSize, fPos;
  uint32_t fAcc = 0;
  int32_t fBits = 0;
  bool fAtMarker = false;
};

// Lengthens the code bit by bit until it is within the range of its length. With the counts 0, 1,
// 5, bits 100 give 4 <= 6 at length 3, so the index is 1 + 4 - 2 = 3. Returns -1 when 16 bits
// match no code.
int32_t DecodeSymbol(TBitReader& R, const THuffTable& T) {
  int32_t code = R.Bit();
  for (int32_t len = 1; len <= 16; ++len) {
    if (T.MaxCode[len] >= 0 && code <= T.MaxCode[len]) {
      const int32_t idx = T.ValPtr[len] + code - T.MinCode[len];
      return idx >= 0 && idx < static_cast<int32_t>(T.Symbols.size()) ? T.Symbols[static_cast<size_t>(idx)] : -1;
    }
    code = (code << 1) | R.Bit();
  }
  return -1;
}

int32_t DecodeDifference(TBitReader& R, int32_t Category) {
  if (Category == 0) return 0;
  // Category 16 stands for this one value and has no extra bits in the stream.
  if (Category == 16) return 32768;
  const int32_t v = R.Bits(Category);
  // A leading 0 bit marks a negative value: in category 3, bits 101 give 5, while 010 gives 2 - 7
  // = -5.
  return v < (1 << (Category - 1)) ? v - ((1 << Category) - 1) : v;
}

}  // namespace

bool DICOMDecodeLosslessJPEG(const uint8_t* Data, size_t Size, TPxLosslessJPEGImage& Out) {
  if (!Data || Size < 32) return false;
  if (Data[0] != 0xFF || Data[1] != 0xD8) return false;
  THuffTable tables[4];
  int32_t precision = 0, lines = 0, samples = 0, comps = 0, restart = 0, predictor = 0, pt = 0;
  bool lossless = false, haveScan = false;
  int32_t scanComps = 0;
  int32_t compTable[4] = {0, 0, 0, 0};
  size_t pos = 2, scanStart = 0;
  while (pos + 4 <= Size && !haveScan) {
    if (Data[pos] != 0xFF) {
      ++pos;
      continue;
    }
    const uint8_t m = Data[pos + 1];
    if (m == 0x00 || m == 0x01 || m == 0xFF || (m >= 0xD0 && m <= 0xD7)) {
      ++pos;
      continue;
    }
    if (m == 0xD9) break;
    const size_t len = static_cast<size_t>(Data[pos + 2] << 8 | Data[pos + 3]);
    // The length counts its own two bytes; this check keeps the payload reads below inside Data.
    if (len < 2 || pos + 2 + len > Size) return false;
    const uint8_t* s = Data + pos + 4;
    const size_t n = len - 2;
    // Every frame type is parsed, but only 0xC3 sets lossless; 0xC4 and 0xCC lie in this range
    // without being frame headers.
    if ((m >= 0xC0 && m <= 0xC3) || (m >= 0xC5 && m <= 0xCB) || (m >= 0xCD && m <= 0xCF)) {
      if (n < 6) return false;
      precision = s[0];
      lines = s[1] << 8 | s[2];
      samples = s[3] << 8 | s[4];
      comps = s[5];
      lossless = m == 0xC3;
    } else if (m == 0xC4) {
      size_t i = 0;
      // One segment may define several tables back to back.
      while (i + 17 <= n) {
        const int32_t id = s[i] & 0x0F;
        int32_t total = 0;
        for (int32_t k = 0; k < 16; ++k) total += s[i + 1 + k];
        if (id > 3 || total > 17 || i + 17 + static_cast<size_t>(total) > n) return false;
        if (!BuildTable(s + i + 1, s + i + 17, total, tables[id])) return false;
        i += 17 + static_cast<size_t>(total);
      }
    } else if (m == 0xDD) {
      if (n < 2) return false;
      restart = s[0] << 8 | s[1];
    } else if (m == 0xDA) {
      if (n < 1) return false;
      scanComps = s[0];
      if (scanComps < 1 || scanComps > 4 || n < 1 + 2 * static_cast<size_t>(scanComps) + 3) return false;
      for (int32_t c = 0; c < scanComps; ++c) compTable[c] = (s[2 + 2 * c] >> 4) & 3;
      // In a lossless scan the spectral selection start byte carries the predictor number, and the
      // low nibble read next is the point transform.
      predictor = s[1 + 2 * scanComps];
      pt = s[3 + 2 * scanComps] & 0x0F;
      haveScan = true;
      scanStart = pos + 2 + len;
    }
    pos += 2 + len;
  }
  if (!haveScan || !lossless) return false;
  if (precision < 2 || precision > 16 || lines <= 0 || samples <= 0 || predictor < 0 || predictor > 7 || pt >= precision)
    return false;
  if (precision == 8 ? (comps != 1 && comps != 3) : comps != 1) return false;
  if (scanComps != comps) return false;
  // Multiplied in 64 bits, so the cap is tested before the product sizes an allocation.
  if (static_cast<int64_t>(lines) * samples * comps > (int64_t{1} << 28)) return false;
  // Fewer tables than components: table 0 serves them all.
  int32_t defined = 0;
  for (const auto& t : tables) defined += t.Defined;
  for (int32_t c = 0; c < comps; ++c) {
    if (defined < comps) compTable[c] = 0;
    if (!tables[compTable[c]].Defined) return false;
  }
  // Out gets its sizes before decoding; if the scan then fails, they are set although no samples
  // were stored.
  Out.Precision = precision;
  Out.Lines = lines;
  Out.SamplesPerLine = samples;
  Out.Components = comps;
  const size_t total = static_cast<size_t>(lines) * samples * comps;
  const uint32_t mask = precision == 8 ? 0xFFu : 0xFFFFu;
  std::vector<uint16_t> v(total, 0);
  TBitReader r(Data, Size, scanStart);
  // Half the range of the shifted samples: 2048 for precision 12 without a point transform. The
  // earlier pt < precision check keeps the shift count from going negative.
  const int32_t initial = 1 << (precision - pt - 1);
  int32_t restartLeft = restart;
  bool firstRow = true, firstSample = true;
  const int32_t stride = samples * comps;
  for (int32_t y = 0; y < lines; ++y) {
    for (int32_t x = 0; x < samples; ++x) {
      // The interval counts pixels, each with all its components.
      if (restart > 0) {
        if (restartLeft == 0) {
          r.Restart();
          restartLeft = restart;
          firstRow = true;
          firstSample = true;
        }
        --restartLeft;
      }
      for (int32_t c = 0; c < comps; ++c) {
        const int32_t cat = DecodeSymbol(r, tables[compTable[c]]);
        if (cat < 0) return false;
        const int32_t diff = DecodeDifference(r, cat);
        const size_t i = static_cast<size_t>(y) * stride + static_cast<size_t>(x) * comps + c;
        int32_t pred;
        if (firstSample) {
          pred = initial;
        } else if (firstRow) {
          // Stepping back comps entries reaches the same component of the pixel to the left.
          pred = v[i - comps];
        } else if (x == 0) {
          pred = v[i - stride];
        } else {
          const int32_t ra = v[i - comps], rb = v[i - stride], rc = v[i - stride - comps];
          switch (predictor) {
            case 1: pred = ra; break;
            case 2: pred = rb; break;
            case 3: pred = rc; break;
            case 4: pred = ra + rb - rc; break;
            case 5: pred = ra + ((rb - rc) >> 1); break;
            case 6: pred = rb + ((ra - rc) >> 1); break;
            case 7: pred = (ra + rb) >> 1; break;
            default: pred = ra; break;  // predictor 0 belongs to hierarchical mode only
          }
        }
        // Sums wrap around: at precision 8, 250 + 10 is stored as 4 and 3 - 5 as 254.
        v[i] = static_cast<uint16_t>(static_cast<uint32_t>(pred + diff) & mask);
      }
      // Cleared only after the component loop, so each component of the first pixel starts from
      // initial.
      firstSample = false;
    }
    firstRow = false;
  }
  if (precision == 8) {
    Out.Bytes.resize(total);
    // The point transform is undone only here, since prediction works on the shifted-down values.
    for (size_t i = 0; i < total; ++i) Out.Bytes[i] = static_cast<uint8_t>(v[i] << pt);
  } else {
    Out.Words.resize(total);
    for (size_t i = 0; i < total; ++i) Out.Words[i] = static_cast<uint16_t>(v[i] << pt);
  }
  return true;
}
