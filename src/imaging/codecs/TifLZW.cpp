#include "imaging/codecs/TifLZW.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/codecs/CodecCommon.h"

namespace {

constexpr int32_t kClear = 256;
constexpr int32_t kEnd = 257;
constexpr int32_t kFirstFree = 258;
constexpr int32_t kTableSize = 4097;  // entries 0 .. 4096


// Every string of the table is a stretch of what was decoded since the last clear code (the
// previous code's output followed by the first byte of the next), so an entry is the position and
// length of that stretch in the output window, and a code is emitted by copying its whole string
// in 16-byte moves; the 256 single-byte strings sit in front of the window so that every code takes
// the same road. The window holds the output since the last clear and the rows not yet handed out;
// it is decoded ahead in batches and moved down once the rows before it are gone.
struct TDecoder {
  struct TEntry {
    uint32_t Pos;
    uint32_t Len;
  };
  // Room past the decoding target: the longest string (the table holds at most 4096 - 258 strings
  // since a clear, each one byte longer than some earlier one) plus the surplus of a 16-byte move.
  static constexpr int64_t kSpare = 4096 + 32;
  static constexpr int64_t kBatch = 1 << 16;  // bytes decoded ahead at a time

  const uint8_t* Comp = nullptr;
  int64_t CompLen = 0;
  int64_t InPos = 0;     // next byte of Comp to enter the bit buffer
  uint64_t Acc = 0;      // bits not yet taken: MSB-first at the top, LSB-first at the bottom
  int32_t AccBits = 0;
  std::vector<uint8_t> Data;  // the strip's bytes, bit-reversed for FillOrder 2
  int32_t LineSize = 0;
  std::vector<uint8_t> Buf;   // 256 single bytes, then the window
  int64_t End = 256;          // end of the decoded bytes in Buf
  int64_t RowPos = 256;       // start of the next row to hand out
  int64_t ClearPos = 256;     // where the output since the last clear begins
  int64_t StopAt = -1;        // with Error: the decoded bytes before the damaged code
  int32_t Width = 9;
  int32_t NextFree = kFirstFree;
  int32_t Prev = -1;          // the previous code, -1 right after a clear
  uint32_t PrevPos = 0, PrevLen = 0;
  bool Error = false;
  bool Ended = false;
  bool LastRowCut = false;  // the last row handed out ran past the decoded data
  // Data written by the old LZW coder of early TIFF writers: codes packed from the low bit up, each
  // wider code starts one entry later, and a full table keeps coding until a clear code comes.
  bool Compat = false;
  std::array<TEntry, kTableSize> Table{};

  void Start(int32_t Line) {
    LineSize = Line;
    Buf.resize(static_cast<size_t>(256 + 2 * static_cast<int64_t>(Line) + kBatch + kSpare));
    for (uint32_t i = 0; i < 256; ++i) {
      Buf[i] = static_cast<uint8_t>(i);
      Table[i] = TEntry{i, 1};
    }
  }

  // Decodes codes until the window holds Target bytes (or the code stream ends or fails). The
  // state lives in locals while the loop runs: the byte stores would otherwise make the compiler
  // reload every member after each of them.
  template <bool Msb>
  void Decode(int64_t Target) {
    uint8_t* const buf = Buf.data();
    uint8_t* out = buf + End;
    uint8_t* const stop = buf + Target;
    TEntry* const table = Table.data();
    const uint8_t* const comp = Comp;
    const int64_t compLen = CompLen;
    int64_t inPos = InPos;
    uint64_t acc = Acc;
    int32_t accBits = AccBits, width = Width, nextFree = NextFree, prev = Prev;
    uint32_t prevPos = PrevPos, prevLen = PrevLen;
    const int32_t early = Msb ? 1 : 0;
    while (out < stop) {
      if (accBits < 12) {
        // Tops the bit buffer up to at least 57 bits while the data last.
        if (inPos + 8 <= compLen) {
          uint64_t v;
          std::memcpy(&v, comp + inPos, 8);
          if constexpr (Msb) acc |= __builtin_bswap64(v) >> accBits;
          else acc |= v << accBits;
          inPos += (63 - accBits) >> 3;
          accBits |= 56;
        } else {
          while (accBits <= 56 && inPos < compLen) {
            const uint64_t b = comp[inPos++];
            acc |= Msb ? b << (56 - accBits) : b << accBits;
            accBits += 8;
          }
          if (accBits < width) {  // the data end before the code
            Ended = true;
            break;
          }
        }
      }
      int32_t code;
      if constexpr (Msb) {
        code = static_cast<int32_t>(acc >> (64 - width));
        acc <<= width;
      } else {
        code = static_cast<int32_t>(acc & ((1u << width) - 1u));
        acc >>= width;
      }
      accBits -= width;
      if (static_cast<uint32_t>(code - kClear) < 2) {
        if (code == kEnd) {
          Ended = true;
          break;
        }
        nextFree = kFirstFree;
        width = 9;
        prev = -1;
        ClearPos = out - buf;
        continue;
      }
      const int32_t fresh = nextFree;
      if (prev >= 0) {
        if (code > fresh) {  // a code the table cannot hold yet ends the data
          Ended = true;
          break;
        }
        if (fresh < 4096) {
          // The string of the previous code and the first byte of this one.
          table[fresh] = TEntry{prevPos, prevLen + 1};
          nextFree = fresh + 1;
          width = std::min(12, static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(nextFree + early))));
        } else if constexpr (Msb) {
          // The current coder clears a full table before its next string; the old one goes on
          // with it, adding nothing, until it sends a clear code.
          Error = true;
          break;
        }
      } else if (code >= fresh) {  // the first code after a clear must be a single byte
        Error = true;
        break;
      }
      const TEntry e = table[code];
      const uint8_t* src = buf + e.Pos;
      // Whole 16-byte moves: each loads before it stores, and every byte a move needs lies before
      // the output (a string equal to the next free code repeats the previous one, whose first
      // byte, stored by the first move, ends it); the surplus is overwritten by what follows.
      uint8_t chunk[16];
      for (uint32_t i = 0; i < e.Len; i += 16) {
        std::memcpy(chunk, src + i, 16);
        std::memcpy(out + i, chunk, 16);
      }
      if (code == fresh) out[e.Len - 1] = out[0];
      prevPos = static_cast<uint32_t>(out - buf);
      prevLen = e.Len;
      prev = code;
      out += e.Len;
    }
    InPos = inPos;
    Acc = acc;
    AccBits = accBits;
    Width = width;
    NextFree = nextFree;
    Prev = prev;
    PrevPos = prevPos;
    PrevLen = prevLen;
    if (Error) StopAt = out - buf;
    End = out - buf;
  }

  // Moves the window down over the bytes no row and no string needs any more.
  void Compact() {
    const int64_t keep = std::min(RowPos, ClearPos);
    const int64_t drop = keep - 256;
    if (drop < static_cast<int64_t>(Buf.size()) / 2) return;
    std::memmove(Buf.data() + 256, Buf.data() + keep, static_cast<size_t>(End - keep));
    for (int32_t c = kFirstFree; c < NextFree; ++c) Table[static_cast<size_t>(c)].Pos -= static_cast<uint32_t>(drop);
    if (Prev >= 0) PrevPos -= static_cast<uint32_t>(drop);
    End -= drop;
    RowPos -= drop;
    ClearPos -= drop;
    if (StopAt >= 0) StopAt -= drop;
  }
};

uint8_t* DecodeRow(TDecoder& d) {
  const int64_t line = d.LineSize;
  if (d.End - d.RowPos < line && !d.Ended && !d.Error) {
    d.Compact();
    const int64_t target = d.RowPos + std::max(line, TDecoder::kBatch);
    const auto need = static_cast<size_t>(target + TDecoder::kSpare);
    if (d.Buf.size() < need) d.Buf.resize(std::max(need, d.Buf.size() + d.Buf.size() / 2));
    if (d.Compat) d.Decode<false>(target);
    else d.Decode<true>(target);
  }
  if (d.Error && d.RowPos + line > d.StopAt) return nullptr;
  d.LastRowCut = d.End - d.RowPos < line;
  if (d.LastRowCut) {
    // The code stream ended: the rest reads as 0.
    const auto need = static_cast<size_t>(d.RowPos + line + TDecoder::kSpare);
    if (d.Buf.size() < need) d.Buf.resize(need);
    std::memset(d.Buf.data() + d.End, 0, static_cast<size_t>(d.RowPos + line - d.End));
    d.End = d.RowPos + line;
  }
  uint8_t* row = d.Buf.data() + d.RowPos;
  d.RowPos += line;
  return row;
}

// ---------------------------------------------------------------- encoder

// The string table: (prefix code, byte) -> code in open addressing with linear probing. Each slot
// holds the 20-bit key above the 12-bit code; at most 3838 strings live at once, so 16384 slots
// stay below a quarter full and a look-up nearly always ends at its first slot. Codes stop at
// 4093, so the key of byte 255 after prefix 4095 (all ones) never occurs and marks a free slot.
constexpr int32_t kSlotBits = 14;
constexpr uint32_t kSlots = 1u << kSlotBits;
constexpr uint32_t kFreeSlot = 0xFFFFFFFFu;

inline uint32_t SlotOf(uint32_t Key) { return (Key * 2654435761u) >> (32 - kSlotBits); }

struct TEncoder {
  TStream* Out = nullptr;
  uint32_t Acc = 0;
  int32_t AccBits = 0;
  uint8_t Buf[4096] = {};
  int32_t BufCount = 0;
  int32_t Width = 9;
  int32_t MaxCode = 511;
  int32_t NextFree = kFirstFree;
  bool ClearFlag = false;
  int32_t PrefixCode = -1;
  std::array<uint32_t, kSlots> Table{};

  void FlushBuf() {
    if (BufCount > 0) Out->Write(Buf, BufCount);
    BufCount = 0;
  }
  void PutByte(uint8_t B) {
    Buf[BufCount++] = B;
    if (BufCount >= static_cast<int32_t>(sizeof(Buf))) FlushBuf();
  }
  void WriteCode(int32_t Code) {
    Acc = (Acc << Width) | static_cast<uint32_t>(Code);
    AccBits += Width;
    while (AccBits >= 8) {
      PutByte(static_cast<uint8_t>(Acc >> (AccBits - 8)));
      AccBits -= 8;
    }
    Acc &= (1u << AccBits) - 1u;
    if (ClearFlag) {
      Width = 9;
      MaxCode = 511;
      ClearFlag = false;
    } else if (NextFree >= MaxCode && Width < 12) {
      ++Width;
      MaxCode = Width == 12 ? 4095 : (1 << Width) - 1;
    }
  }
  void ClearHash() { Table.fill(kFreeSlot); }
  void Compress(const uint8_t* In, int32_t Count) {
    int32_t i = 0;
    if (PrefixCode < 0) {
      if (Count <= 0) return;
      PrefixCode = In[0];
      i = 1;
    }
    uint32_t prefix = static_cast<uint32_t>(PrefixCode);
    for (; i < Count; ++i) {
      const uint32_t c = In[i];
      const uint32_t key = (c << 12) | prefix;
      uint32_t slot = SlotOf(key);
      uint32_t e;
      while ((e = Table[slot]) != kFreeSlot && (e >> 12) != key) slot = (slot + 1) & (kSlots - 1);
      if (e != kFreeSlot) {
        prefix = e & 0xFFFu;
        continue;
      }
      WriteCode(static_cast<int32_t>(prefix));
      prefix = c;
      if (NextFree > 4093) {
        ClearHash();
        NextFree = kFirstFree;
        ClearFlag = true;
        WriteCode(kClear);
      } else {
        Table[slot] = (key << 12) | static_cast<uint32_t>(NextFree++);
      }
    }
    PrefixCode = static_cast<int32_t>(prefix);
  }
  void Finish() {
    if (PrefixCode >= 0) WriteCode(PrefixCode);
    WriteCode(kEnd);
    if (AccBits > 0) PutByte(static_cast<uint8_t>(Acc << (8 - AccBits)));
    AccBits = 0;
    FlushBuf();
  }
};

}  // namespace

uint8_t* TIFFLZWDecompress(const uint8_t* CompBuf, int32_t CompLen, int32_t LineSize, void*& Id, int32_t FillOrder) {
  if (!CompBuf) {
    std::unique_ptr<TDecoder> old(static_cast<TDecoder*>(Id));
    Id = nullptr;
    return nullptr;
  }
  if (!Id) {
    // Rows of more than 256 MiB are refused: the table keeps 32-bit positions in the window.
    if (LineSize <= 0 || LineSize > (1 << 28)) return nullptr;
    auto d = std::make_unique<TDecoder>();
    const int64_t len = std::max(CompLen, 0);
    if (FillOrder == 2) {
      d->Data.resize(static_cast<size_t>(len));
      for (int64_t i = 0; i < len; ++i) d->Data[static_cast<size_t>(i)] = PxReversedBits[CompBuf[i]];
      d->Comp = d->Data.data();
    } else {
      d->Comp = CompBuf;
    }
    d->CompLen = len;
    // The old coder's data start with its clear code written from the low bit: 0x00, then a byte
    // with the low bit set (the current coder's clear code makes the first byte 0x80).
    d->Compat = len >= 2 && d->Comp[0] == 0 && (d->Comp[1] & 1) != 0;
    d->Start(LineSize);
    Id = d.release();
  }
  return DecodeRow(*static_cast<TDecoder*>(Id));
}

bool TIFFLZWLastRowCut(const void* Id) { return Id && static_cast<const TDecoder*>(Id)->LastRowCut; }

void TIFFLZWCompress(const uint8_t* indata, int32_t inputlen, TStream* outstream, void*& id) {
  if (!id) {
    if (!indata || !outstream) return;
    auto e = std::make_unique<TEncoder>();
    e->Out = outstream;
    e->ClearHash();
    e->WriteCode(kClear);
    id = e.release();
  }
  auto* e = static_cast<TEncoder*>(id);
  if (!indata) {
    std::unique_ptr<TEncoder> owned(e);
    id = nullptr;
    owned->Finish();
    return;
  }
  e->Compress(indata, inputlen);
}
