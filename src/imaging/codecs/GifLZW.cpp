/*
 * Turns GIF LZW codes into colour indexes and back. Decoding first gathers the sub-blocks into one
 * buffer, so the stream already stands behind their terminator when the first code is read; codes
 * are then cut from the buffer and each string is laid into its rows by the pixel cursor. Encoding
 * walks the picture with the same cursor, looks up known strings in a hash table and packs the
 * codes into sub-blocks. Both directions must widen codes and restart tables at the same point, or
 * all later codes are misread.
 */
#include "imaging/codecs/GifLZW.h"

#include "imaging/codecs/CodecCommon.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Where the next pixel goes: rows in order, or the four interlace passes (0, 8, 16 ...; 4, 12 ...;
// 2, 6 ...; 1, 3 ...).
struct TPixelCursor {
  int32_t Width, Height;
  bool Interlaced;
  int32_t Row = 0, Col = 0, Pass = 0, Step = 8;

  void Advance() {
    if (++Col < Width) return;
    Col = 0;
    if (!Interlaced) {
      ++Row;
      return;
    }
    Row += Step;
    // A loop, since a low picture has passes without rows. With Height 3 the row after 0 would be
    // 8, pass 1 starts outside at 4, and pass 2 is taken at row 2; then 6 leads to row 1 of the
    // last pass, and 3 ends the picture.
    while (Row >= Height && Pass < 3) {
      ++Pass;
      if (Pass == 1) {
        Row = 4;
        Step = 8;
      } else if (Pass == 2) {
        Row = 2;
        Step = 4;
      } else {
        Row = 1;
        Step = 2;
      }
    }
  }
  bool Done() const { return Row >= Height; }
};

// Little-endian bit reader over the concatenated sub-blocks.
struct TCodeReader {
  const std::vector<uint8_t>& Data;
  int64_t BitPos = 0;

  int32_t Read(int32_t Size) {
    const int64_t total = static_cast<int64_t>(Data.size()) * 8;
    // A code that is there in part counts as the end of the data, and BitPos stays where it was.
    if (BitPos + Size > total) return -1;
    const size_t k = static_cast<size_t>(BitPos >> 3);
    // Three bytes hold a code at whatever bit offset: 7 skipped bits and the 12 of the widest code
    // make 19. For 9 bits at BitPos 9, byte 1 is the lowest and the value is shifted right by 1.
    uint32_t v = Data[k];
    if (k + 1 < Data.size()) v |= static_cast<uint32_t>(Data[k + 1]) << 8;
    if (k + 2 < Data.size()) v |= static_cast<uint32_t>(Data[k + 2]) << 16;
    const int32_t code = static_cast<int32_t>((v >> (BitPos & 7)) & ((1u << Size) - 1u));
    BitPos += Size;
    return code;
  }
  bool Exhausted() const { return BitPos >= static_cast<int64_t>(Data.size()) * 8; }
  // Whole bytes left beyond the current one.
  bool DataRemains() const { return (BitPos + 7) / 8 < static_cast<int64_t>(Data.size()); }
};

}  // namespace

void GIFLZWDecompress(TStream* Stream, int32_t Height, int32_t Width, bool Interlaced, uint8_t* FData) {
  if (!Stream) return;
  const int64_t start = Stream->Position();
  uint8_t s = 0;
  // Sizes past 8 are read as written, up to the 11 that leaves the first codes 12 bits: literals
  // past the colour table's 256 entries keep their low byte. A size of 1 (two-colour pictures
  // some encoders write so, against the format's minimum of 2) codes in the same way.
  if (Stream->Read(&s, 1) != 1 || s < 1 || s > 11 || !FData || Width <= 0 || Height <= 0) {
    Stream->SetPosition(start);
    return;
  }
  std::vector<uint8_t> data;
  data.reserve(static_cast<size_t>(std::clamp<int64_t>(Stream->Size() - Stream->Position() + 1, 0, 1 << 20)));
  bool cut = false;  // the file ends before the sub-blocks do
  for (;;) {
    uint8_t n = 0;
    if (Stream->Read(&n, 1) != 1) {
      cut = true;
      break;
    }
    if (n == 0) break;
    const size_t at = data.size();
    data.resize(at + n);
    const int32_t got = Stream->Read(data.data() + at, n);
    data.resize(at + static_cast<size_t>(std::max(got, 0)));
    if (got < n) {
      cut = true;
      break;
    }
  }
  if (data.empty()) {
    // The file ends before any picture data: refused as truncated.
    if (cut) {
      PxCodecNoteTruncated();
      Stream->SetPosition(start);
    }
    return;
  }

  const int32_t clear = 1 << s;
  const int32_t eoi = clear + 1;
  int32_t codeSize = 0, nextFree = 0, limit = 0;
  // With s = 8 this gives clear code 256, end code 257, first free code 258 and 9-bit codes until
  // entry 512 is due. The arrays are not emptied: entries from nextFree on count as absent.
  auto reset = [&] {
    codeSize = s + 1;
    nextFree = eoi + 1;
    limit = 1 << (s + 1);
  };
  reset();
  std::array<uint16_t, 4096> prefix{};
  std::array<uint8_t, 4096> suffix{};
  std::array<uint8_t, 4097> stack{};
  for (int32_t i = 0; i < clear; ++i) suffix[i] = static_cast<uint8_t>(i);
  // A full table stays as it is: encoders may keep coding with it (a deferred clear) until they
  // send a clear code.
  auto grow = [&] {
    if (nextFree < limit || codeSize >= 12) return;
    ++codeSize;
    limit *= 2;
  };
  auto refuse = [&] { Stream->SetPosition(start); };

  TCodeReader in{data};
  TPixelCursor out{Width, Height, Interlaced};
  // A file cut inside the picture's data: the pixels decoded are kept, and the reader says so.
  struct TNoteCut {
    const bool& Cut;
    const TPixelCursor& Out;
    // Runs at each return below, when the cursor has its final place. What it refers to is
    // declared earlier and so outlives it.
    ~TNoteCut() {
      if (Cut && !Out.Done()) PxCodecNoteTruncated();
    }
  } noteCut{cut, out};
  int32_t code = in.Read(codeSize);
  if (code < 0) return;
  int32_t prev = -1;
  for (;;) {
    if (code == eoi) return;
    int32_t sp = 0;
    // A negative prev admits streams that do not begin with a clear code. The first code adds no
    // table entry, as there is no previous string to extend.
    if (code == clear || prev < 0) {
      if (code == clear) {
        reset();
        do {
          code = in.Read(codeSize);
          if (code < 0) return;
        } while (code == clear);
        if (code == eoi) {
          if (in.DataRemains()) refuse();
          return;
        }
      }
      // The first code has to be a literal; a higher one is shown as index 0 instead of refusing
      // the picture.
      if (code >= nextFree) code = 0;
      stack[sp++] = static_cast<uint8_t>(code);
    } else if (code <= nextFree && code < 4096) {
      auto addEntry = [&](uint8_t Suffix) {
        if (nextFree >= 4096) return;
        prefix[nextFree] = static_cast<uint16_t>(prev);
        suffix[nextFree] = Suffix;
        ++nextFree;
        grow();
      };
      const bool unknown = code == nextFree;
      // The encoder used an entry the decoder is about to make. With s = 2, the codes 4, 1, 6
      // arrive here with prev 1 and nextFree 6: entry 6 becomes string 1 plus pixel 1, so three
      // pixels of index 1 come out. It must be added before the walk below reads it.
      if (unknown) {
        // The string of the previous code followed by its own first pixel.
        int32_t c = prev;
        while (c > eoi) c = prefix[c];
        addEntry(static_cast<uint8_t>(c));
      }
      int32_t c = code;
      // Each entry leads to a prefix of a lower number until a literal ends the chain, so the
      // pixels are stacked last first and written from the top down.
      while (c > eoi) {
        if (sp >= 4096) {
          refuse();
          return;
        }
        stack[sp++] = suffix[c];
        c = prefix[c];
      }
      stack[sp++] = static_cast<uint8_t>(c);
      // The new entry ends with the first pixel of the current string, known only after the walk.
      // It has to be added before the next Read, because it may widen the codes.
      if (!unknown) addEntry(stack[sp - 1]);
    } else {
      // A code the table does not hold yet: damaged data, refused with that reason.
      PxCodecNoteBroken("its picture data hold a code the LZW table does not have, at row " +
                        std::to_string(std::min(out.Row, Height - 1) + 1));
      refuse();
      return;
    }
    for (int32_t i = sp - 1; i >= 0; --i) {
      if (out.Row < Height) FData[static_cast<int64_t>(out.Row) * Width + out.Col] = stack[i];
      out.Advance();
    }
    // A full picture ends the work without waiting for an end code.
    if (out.Done() || in.Exhausted()) return;
    const int32_t next = in.Read(codeSize);
    if (next < 0) return;
    prev = code;
    code = next;
  }
}

void GIFLZWCompress(TStream* Stream, int32_t Height, int32_t Width, bool Interlaced, uint8_t* FData,
                    int32_t BitsPerPixel) {
  if (!Stream) return;
  // Two-colour pictures are raised to 2 bits: clear code 4, end code 5 and first codes of 3 bits.
  const int32_t codeSizeByte = std::clamp(BitsPerPixel, 2, 8);
  const uint8_t csb = static_cast<uint8_t>(codeSizeByte);
  Stream->Write(&csb, 1);

  const int32_t initWidth = codeSizeByte + 1;
  const int32_t clear = 1 << codeSizeByte;
  const int32_t eoi = clear + 1;
  int32_t width = initWidth;
  int32_t maxCode = (1 << width) - 1;
  int32_t nextFree = clear + 2;
  bool clearPending = false;
  uint32_t acc = 0;
  int32_t accBits = 0;
  uint8_t packet[256];
  int32_t packetCount = 0;

  auto flushPacket = [&] {
    if (packetCount == 0) return;
    const uint8_t n = static_cast<uint8_t>(packetCount);
    Stream->Write(&n, 1);
    Stream->Write(packet, packetCount);
    packetCount = 0;
  };
  auto putByte = [&](uint8_t b) {
    packet[packetCount++] = b;
    // Sub-blocks close at 254 bytes, within the 255 that a length byte can state.
    if (packetCount >= 254) flushPacket();
  };
  auto output = [&](int32_t Code) {
    acc |= static_cast<uint32_t>(Code) << accBits;
    accBits += width;
    while (accBits >= 8) {
      putByte(static_cast<uint8_t>(acc & 0xFF));
      acc >>= 8;
      accBits -= 8;
    }
    // The width changes after a code has gone out, in step with the decoder. At 8 bits, codes 258
    // to 511 fill the 9-bit range, and the code after the one that finds nextFree at 512 has 10
    // bits. A clear code itself still goes out at the old width.
    if (nextFree > maxCode || clearPending) {
      if (clearPending) {
        width = initWidth;
        maxCode = (1 << width) - 1;
        clearPending = false;
      } else {
        ++width;
        maxCode = width >= 12 ? 4096 : (1 << width) - 1;
      }
    }
  };

  std::array<int32_t, 5003> hkeys;
  std::array<uint16_t, 5003> hcodes{};
  hkeys.fill(-1);

  const int64_t pixels = Width > 0 && Height > 0 && FData ? static_cast<int64_t>(Width) * Height : 0;
  TPixelCursor cursor{std::max(Width, 1), std::max(Height, 0), Interlaced};
  const int32_t mask = clear - 1;
  auto nextPixel = [&]() -> int32_t {
    // Masking keeps literals below the clear code, so a stray high index cannot pass for a control
    // code.
    const int32_t v = FData[static_cast<int64_t>(cursor.Row) * Width + cursor.Col] & mask;
    cursor.Advance();
    return v;
  };

  output(clear);
  if (pixels > 0) {
    int32_t ent = nextPixel();
    for (int64_t i = 1; i < pixels; ++i) {
      const int32_t c = nextPixel();
      // ent stays below 4096, so each pair of pixel and string has its own key. The slot stays
      // below 4096 too, inside the 5003 places.
      const int32_t key = (c << 12) + ent;
      int32_t slot = (c << 4) ^ ent;
      if (hkeys[slot] == key) {
        ent = hcodes[slot];
        continue;
      }
      if (hkeys[slot] >= 0) {
        // On a collision the probe steps back by a fixed distance; as 5003 is prime, it can reach
        // each slot before it repeats.
        const int32_t disp = slot == 0 ? 1 : 5003 - slot;
        bool found = false;
        for (;;) {
          slot -= disp;
          if (slot < 0) slot += 5003;
          if (hkeys[slot] == key) {
            ent = hcodes[slot];
            found = true;
            break;
          }
          if (hkeys[slot] <= 0) break;
        }
        if (found) continue;
      }
      output(ent);
      if (nextFree < 4096) {
        hcodes[slot] = static_cast<uint16_t>(nextFree++);
        hkeys[slot] = key;
      } else {
        // All 4096 codes are in use: the table is emptied and a clear code tells the decoder to do
        // the same. The pair at hand is not stored, and its pixel starts the next string.
        hkeys.fill(-1);
        nextFree = clear + 2;
        clearPending = true;
        output(clear);
      }
      ent = c;
    }
    output(ent);
  }
  output(eoi);
  if (accBits > 0) putByte(static_cast<uint8_t>(acc & 0xFF));
  flushPacket();
  const uint8_t terminator = 0;
  Stream->Write(&terminator, 1);
}
