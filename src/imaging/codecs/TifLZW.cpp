#include "imaging/codecs/TifLZW.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kClear = 256;
constexpr int32_t kEnd = 257;
constexpr int32_t kFirstFree = 258;
constexpr int32_t kTableSize = 4097;  // entries 0 .. 4096

const std::array<uint8_t, 256> kReversed = [] {
  std::array<uint8_t, 256> r{};
  for (int i = 0; i < 256; ++i) {
    uint8_t v = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) v |= static_cast<uint8_t>(0x80 >> b);
    r[i] = v;
  }
  return r;
}();

// Strings are kept as a prefix code and a last byte, so no code needs memory of its own; a
// string is written backwards from its end.
struct TDecoder {
  const uint8_t* Comp = nullptr;
  int64_t CompBits = 0;
  int64_t BitPos = 0;
  std::vector<uint8_t> Data;  // the strip's bytes, bit-reversed for FillOrder 2
  int32_t LineSize = 0;
  std::vector<uint8_t> Row;   // LineSize plus room for the longest string
  int32_t Held = 0;           // decoded bytes in Row, the first LineSize of them a row
  int32_t Width = 9;
  int32_t NextFree = kFirstFree;
  int32_t Prev = -1;
  bool Error = false;
  bool Ended = false;
  std::array<uint16_t, kTableSize> Prefix{};
  std::array<uint8_t, kTableSize> Suffix{};
  std::array<uint8_t, kTableSize> First{};
  std::array<uint16_t, kTableSize> Length{};

  void Reset() {
    NextFree = kFirstFree;
    Width = 9;
  }
  // The next code, or -1 when the data end before it.
  int32_t ReadCode() {
    if (BitPos + Width > CompBits) return -1;
    const int64_t k = BitPos >> 3;
    const int64_t bytes = (CompBits >> 3);
    uint32_t v = static_cast<uint32_t>(Comp[k]) << 16;
    if (k + 1 < bytes) v |= static_cast<uint32_t>(Comp[k + 1]) << 8;
    if (k + 2 < bytes) v |= Comp[k + 2];
    const int32_t code = static_cast<int32_t>((v >> (24 - Width - (BitPos & 7))) & ((1u << Width) - 1u));
    BitPos += Width;
    return code;
  }
  void Output(int32_t Code) {
    const int32_t len = Length[Code];
    uint8_t* p = Row.data() + Held + len;
    int32_t c = Code;
    for (int32_t i = 0; i < len; ++i) {
      *--p = Suffix[c];
      c = Prefix[c];
    }
    Held += len;
  }
  bool AddEntry(int32_t PrefixCode, uint8_t Byte) {
    if (NextFree >= kTableSize) return false;
    Prefix[NextFree] = static_cast<uint16_t>(PrefixCode);
    Suffix[NextFree] = Byte;
    First[NextFree] = First[PrefixCode];
    Length[NextFree] = static_cast<uint16_t>(Length[PrefixCode] + 1);
    ++NextFree;
    if (NextFree == 511) Width = 10;
    else if (NextFree == 1023) Width = 11;
    else if (NextFree == 2047) Width = 12;
    return NextFree <= 4096;
  }
};

uint8_t* DecodeRow(TDecoder& d) {
  if (d.Error) return nullptr;
  if (d.Held > d.LineSize) {
    std::memmove(d.Row.data(), d.Row.data() + d.LineSize, static_cast<size_t>(d.Held - d.LineSize));
    d.Held -= d.LineSize;
  } else {
    d.Held = 0;
  }
  while (d.Held < d.LineSize) {
    if (d.Ended) {
      std::memset(d.Row.data() + d.Held, 0, static_cast<size_t>(d.LineSize - d.Held));
      d.Held = d.LineSize;
      break;
    }
    int32_t code = d.ReadCode();
    if (code < 0 || code == kEnd) {
      d.Ended = true;
      continue;
    }
    if (code == kClear) {
      d.Reset();
      do code = d.ReadCode();
      while (code == kClear);
      if (code < 0 || code == kEnd) {
        d.Ended = true;
        continue;
      }
      if (code >= d.NextFree) {
        d.Error = true;
        return nullptr;
      }
      d.Output(code);
      d.Prev = code;
      continue;
    }
    if (code < d.NextFree) {
      d.Output(code);
      if (d.Prev < 0) d.Prev = code;
      if (!d.AddEntry(d.Prev, d.First[code])) {
        d.Error = true;
        return nullptr;
      }
      d.Prev = code;
    } else if (code == d.NextFree && d.Prev >= 0) {
      if (!d.AddEntry(d.Prev, d.First[d.Prev])) {
        d.Error = true;
        return nullptr;
      }
      d.Output(code);
      d.Prev = code;
    } else if (code == d.NextFree) {
      d.Error = true;
      return nullptr;
    } else {
      d.Ended = true;
    }
  }
  return d.Row.data();
}

// ---------------------------------------------------------------- encoder

constexpr int32_t kHashSize = 5003;

struct TEncoder {
  TStream* Out = nullptr;
  uint32_t Acc = 0;
  int32_t AccBits = 0;
  uint8_t Buf[256] = {};
  int32_t BufCount = 0;
  int32_t Width = 9;
  int32_t MaxCode = 511;
  int32_t NextFree = kFirstFree;
  bool ClearFlag = false;
  int32_t PrefixCode = -1;
  int32_t HShift = 0;
  std::array<int32_t, kHashSize> HKeys{};
  std::array<uint16_t, kHashSize> HCodes{};

  void FlushBuf() {
    if (BufCount > 0) Out->Write(Buf, BufCount);
    BufCount = 0;
  }
  void PutByte(uint8_t B) {
    Buf[BufCount++] = B;
    if (BufCount >= 254) FlushBuf();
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
  void ClearHash() { HKeys.fill(-1); }
  void Compress(const uint8_t* In, int32_t Count) {
    int32_t i = 0;
    if (PrefixCode < 0) {
      if (Count <= 0) return;
      PrefixCode = In[0];
      i = 1;
    }
    for (; i < Count; ++i) {
      const int32_t c = In[i];
      const int32_t key = (c << 12) + PrefixCode;
      int32_t slot = (c << HShift) ^ PrefixCode;
      if (HKeys[slot] == key) {
        PrefixCode = HCodes[slot];
        continue;
      }
      bool found = false;
      if (HKeys[slot] >= 0) {
        const int32_t disp = slot == 0 ? 1 : kHashSize - slot;
        for (;;) {
          slot -= disp;
          if (slot < 0) slot += kHashSize;
          if (HKeys[slot] == key) {
            PrefixCode = HCodes[slot];
            found = true;
            break;
          }
          if (HKeys[slot] < 0) break;
        }
      }
      if (found) continue;
      WriteCode(PrefixCode);
      PrefixCode = c;
      if (NextFree > 4093) {
        ClearHash();
        NextFree = kFirstFree;
        ClearFlag = true;
        WriteCode(kClear);
      } else {
        HCodes[slot] = static_cast<uint16_t>(NextFree++);
        HKeys[slot] = key;
      }
    }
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
      for (int64_t i = 0; i < len; ++i) d->Data[static_cast<size_t>(i)] = kReversed[CompBuf[i]];
      d->Comp = d->Data.data();
    } else {
      d->Comp = CompBuf;
    }
    d->CompBits = len * 8;
    d->LineSize = LineSize;
    d->Row.assign(static_cast<size_t>(LineSize) + kTableSize + 1, 0);
    for (int32_t i = 0; i < 256; ++i) {
      d->Suffix[i] = static_cast<uint8_t>(i);
      d->First[i] = static_cast<uint8_t>(i);
      d->Length[i] = 1;
    }
    Id = d.release();
  }
  return DecodeRow(*static_cast<TDecoder*>(Id));
}

void TIFFLZWCompress(const uint8_t* indata, int32_t inputlen, TStream* outstream, void*& id) {
  if (!id) {
    if (!indata || !outstream) return;
    auto e = std::make_unique<TEncoder>();
    e->Out = outstream;
    // 8 minus the doublings of the table size that reach 65536.
    int32_t doublings = 0;
    for (int64_t f = kHashSize; f < 65536; f *= 2) ++doublings;
    e->HShift = 8 - doublings;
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
