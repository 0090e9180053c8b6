#include "imaging/codecs/TifLZW.h"

#include <algorithm>
#include <array>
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
// previous code's output followed by the first byte of the next), so an entry is kept as the
// position and length of that stretch and a code is output by copying it: no memory per code and
// no walk through prefixes. The decoded bytes since the last clear and the rows not yet handed out
// stay in one buffer.
struct TDecoder {
  const uint8_t* Comp = nullptr;
  int64_t CompBits = 0;
  int64_t BitPos = 0;
  std::vector<uint8_t> Data;  // the strip's bytes, bit-reversed for FillOrder 2
  int32_t LineSize = 0;
  std::vector<uint8_t> Buf;   // decoded bytes from absolute position BufStart on
  int64_t BufStart = 0;
  int64_t End = 0;       // absolute end of the decoded bytes
  int64_t RowPos = 0;    // absolute start of the next row to hand out
  int64_t ClearPos = 0;  // absolute position where the output since the last clear begins
  int32_t Width = 9;
  int32_t NextFree = kFirstFree;
  int32_t Prev = -1;     // the previous code, -1 right after a clear
  int64_t PrevPos = 0;   // where its output lies, and how long it is
  int32_t PrevLen = 0;
  bool Error = false;
  bool Ended = false;
  // Data written by the old LZW coder of early TIFF writers: codes packed from the low bit up, and
  // each wider code starts one entry later.
  bool Compat = false;
  std::array<int64_t, kTableSize> Pos{};
  std::array<int32_t, kTableSize> Len{};

  void Reset() {
    NextFree = kFirstFree;
    Width = 9;
    Prev = -1;
    ClearPos = End;
  }
  // The next code, or -1 when the data end before it.
  int32_t ReadCode() {
    if (BitPos + Width > CompBits) return -1;
    const int64_t k = BitPos >> 3;
    const int64_t bytes = (CompBits >> 3);
    if (Compat) {
      uint32_t v = Comp[k];
      if (k + 1 < bytes) v |= static_cast<uint32_t>(Comp[k + 1]) << 8;
      if (k + 2 < bytes) v |= static_cast<uint32_t>(Comp[k + 2]) << 16;
      const int32_t code = static_cast<int32_t>((v >> (BitPos & 7)) & ((1u << Width) - 1u));
      BitPos += Width;
      return code;
    }
    uint32_t v = static_cast<uint32_t>(Comp[k]) << 16;
    if (k + 1 < bytes) v |= static_cast<uint32_t>(Comp[k + 1]) << 8;
    if (k + 2 < bytes) v |= Comp[k + 2];
    const int32_t code = static_cast<int32_t>((v >> (24 - Width - (BitPos & 7))) & ((1u << Width) - 1u));
    BitPos += Width;
    return code;
  }
  // Room for Count bytes at the end, with 16 to spare for the fixed-size copies below.
  uint8_t* Room(int64_t Count) {
    const size_t need = static_cast<size_t>(End + Count + 16 - BufStart);
    if (Buf.size() < need) Buf.resize(std::max(need, Buf.size() * 2));
    return Buf.data() + (End - BufStart);
  }
  void Output(int32_t Code) {
    const int64_t at = End;
    if (Code < 256) {
      *Room(1) = static_cast<uint8_t>(Code);
      End += 1;
      PrevLen = 1;
    } else {
      const int32_t len = Len[Code];
      uint8_t* dst = Room(len);
      const uint8_t* src = Buf.data() + (Pos[Code] - BufStart);
      if (len <= 16 && Pos[Code] + 16 <= End) {
        // Most strings are short: one fixed copy, the surplus overwritten by what follows.
        std::memcpy(dst, src, 16);
      } else if (Pos[Code] + len <= End) {
        std::memcpy(dst, src, static_cast<size_t>(len));
      } else {
        for (int32_t i = 0; i < len; ++i) dst[i] = src[i];  // the string overlaps its own copy
      }
      End += len;
      PrevLen = len;
    }
    PrevPos = at;
  }
  // The entry made of the previous code's output and the byte after it.
  bool AddEntry(int64_t At, int32_t Length) {
    if (NextFree >= kTableSize) return false;
    Pos[NextFree] = At;
    Len[NextFree] = Length;
    ++NextFree;
    const int32_t early = Compat ? 0 : 1;
    if (NextFree == 512 - early) Width = 10;
    else if (NextFree == 1024 - early) Width = 11;
    else if (NextFree == 2048 - early) Width = 12;
    return NextFree <= 4096;
  }
};

uint8_t* DecodeRow(TDecoder& d) {
  if (d.Error) return nullptr;
  // What lies before the current row and before the last clear is no longer needed.
  const int64_t keep = std::min(d.RowPos, d.ClearPos);
  if (keep - d.BufStart > (int64_t{1} << 20)) {
    const auto drop = static_cast<size_t>(keep - d.BufStart);
    std::memmove(d.Buf.data(), d.Buf.data() + drop, static_cast<size_t>(d.End - keep));
    d.BufStart = keep;
  }
  while (d.End - d.RowPos < d.LineSize) {
    if (d.Ended) {
      uint8_t* p = d.Room(d.LineSize);
      std::memset(p, 0, static_cast<size_t>(d.RowPos + d.LineSize - d.End));
      d.End = d.RowPos + d.LineSize;
      break;
    }
    int32_t code = d.ReadCode();
    if (code < 0 || code == kEnd) {
      d.Ended = true;
      continue;
    }
    if (code == kClear) {
      d.Reset();
      continue;
    }
    if (d.Prev < 0) {  // the first code after a clear (or of a stream without one)
      if (code >= d.NextFree) {
        d.Error = true;
        return nullptr;
      }
      d.Output(code);
      d.Prev = code;
      continue;
    }
    if (code < d.NextFree) {
      const int64_t prevPos = d.PrevPos;
      const int32_t prevLen = d.PrevLen;
      d.Output(code);
      if (!d.AddEntry(prevPos, prevLen + 1)) {
        d.Error = true;
        return nullptr;
      }
    } else if (code == d.NextFree) {
      if (!d.AddEntry(d.PrevPos, d.PrevLen + 1)) {
        d.Error = true;
        return nullptr;
      }
      d.Output(code);
    } else {
      d.Ended = true;
      continue;
    }
    d.Prev = code;
  }
  uint8_t* row = d.Buf.data() + (d.RowPos - d.BufStart);
  d.RowPos += d.LineSize;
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
    if (LineSize <= 0) return nullptr;
    auto d = std::make_unique<TDecoder>();
    const int64_t len = std::max(CompLen, 0);
    if (FillOrder == 2) {
      d->Data.resize(static_cast<size_t>(len));
      for (int64_t i = 0; i < len; ++i) d->Data[static_cast<size_t>(i)] = PxReversedBits[CompBuf[i]];
      d->Comp = d->Data.data();
    } else {
      d->Comp = CompBuf;
    }
    d->CompBits = len * 8;
    // The old coder's data start with its clear code written from the low bit: 0x00, then a byte
    // with the low bit set (the current coder's clear code makes the first byte 0x80).
    d->Compat = len >= 2 && d->Comp[0] == 0 && (d->Comp[1] & 1) != 0;
    d->LineSize = LineSize;
    d->Buf.resize(static_cast<size_t>(LineSize) * 2 + kTableSize);
    Id = d.release();
  }
  return DecodeRow(*static_cast<TDecoder*>(Id));
}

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
