#include "imaging/codecs/TifCCITT.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>

#include "imaging/codecs/CodecCommon.h"

namespace {

// ---------------------------------------------------------------- code tables (ITU-T T.4)

const char* const kWhiteTerm[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};

// Runs 64, 128 .. 1728.
const char* const kWhiteMakeup[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};

const char* const kBlackTerm[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};

const char* const kBlackMakeup[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101"};

// Runs 1792, 1856 .. 2560, the same for both colours.
const char* const kExtMakeup[13] = {"00000001000",  "00000001100",  "00000001101",  "000000010010",
                                    "000000010011", "000000010100", "000000010101", "000000010110",
                                    "000000010111", "000000011100", "000000011101", "000000011110",
                                    "000000011111"};

constexpr int16_t kRunNoPixels = -1;  // a code to step over
constexpr int16_t kRunEOL = -3;       // an end of line
constexpr int32_t kIdxEOL = 104;
constexpr int32_t kIdxMakeup2560 = 103;

struct TRunCode {
  uint8_t Len = 0;
  uint32_t Code = 0;
  int16_t Run = 0;
};

TRunCode FromBits(const char* Bits, int16_t Run) {
  TRunCode c;
  c.Run = Run;
  for (const char* p = Bits; *p; ++p) {
    c.Code = (c.Code << 1) | static_cast<uint32_t>(*p == '1');
    ++c.Len;
  }
  return c;
}

// Entries 0-63 terminating, 64-90 make-up to 1728, 91-103 extended make-up, 104 end of line,
// 105-107 the 9-, 10- and 11-bit codes of value 1, 108-127 end of line behind 1 to 20 fill bits.
std::array<TRunCode, 128> BuildTable(bool Black) {
  std::array<TRunCode, 128> t{};
  for (int i = 0; i < 64; ++i) t[i] = FromBits(Black ? kBlackTerm[i] : kWhiteTerm[i], static_cast<int16_t>(i));
  for (int i = 0; i < 27; ++i)
    t[64 + i] = FromBits(Black ? kBlackMakeup[i] : kWhiteMakeup[i], static_cast<int16_t>(64 * (i + 1)));
  for (int i = 0; i < 13; ++i) t[91 + i] = FromBits(kExtMakeup[i], static_cast<int16_t>(1792 + 64 * i));
  t[kIdxEOL] = TRunCode{12, 1, kRunEOL};
  for (int i = 0; i < 3; ++i) t[105 + i] = TRunCode{static_cast<uint8_t>(9 + i), 1, kRunNoPixels};
  for (int i = 0; i < 20; ++i) t[108 + i] = TRunCode{static_cast<uint8_t>(13 + i), 1, kRunEOL};
  return t;
}

// Binary decoding tree of one colour: inner nodes hold 128, leaves their table index.
struct TNode {
  int16_t Child[2] = {-1, -1};
  uint8_t Value = 128;
};

struct TCCITTTrees {
  std::array<TRunCode, 128> Table[2];
  std::vector<TNode> Tree[2];
};

void Insert(std::vector<TNode>& Tree, const TRunCode& c, uint8_t Index) {
  int32_t node = 0;
  for (int32_t i = c.Len - 1; i >= 0; --i) {
    const int bit = (c.Code >> i) & 1;
    int16_t next = Tree[node].Child[bit];
    if (next < 0) {
      Tree.push_back(TNode{});
      next = static_cast<int16_t>(Tree.size() - 1);
      Tree[node].Child[bit] = next;
    }
    node = next;
  }
  Tree[node].Value = Index;
}

std::shared_ptr<const TCCITTTrees> BuildTrees() {
  auto t = std::make_shared<TCCITTTrees>();
  for (int color = 0; color < 2; ++color) {
    t->Table[color] = BuildTable(color == 1);
    t->Tree[color].reserve(1024);
    t->Tree[color].push_back(TNode{});
    for (int i = 0; i < 128; ++i) Insert(t->Tree[color], t->Table[color][i], static_cast<uint8_t>(i));
  }
  return t;
}

std::mutex gTreesLock;
std::shared_ptr<const TCCITTTrees> gTrees;

std::shared_ptr<const TCCITTTrees> Trees() {
  std::lock_guard<std::mutex> lock(gTreesLock);
  if (!gTrees) gTrees = BuildTrees();
  return gTrees;
}

// ---------------------------------------------------------------- bit access


// The coded input; bytes at and past Len read as zero, so no look-ahead leaves the buffer.
struct TBitIn {
  const uint8_t* In;
  int64_t Len;
  bool Rev;

  uint8_t ByteAt(int64_t k) const {
    if (k < 0 || k >= Len) return 0;
    return Rev ? PxReversedBits[In[k]] : In[k];
  }
  uint32_t Peek32(int64_t p) const {
    const int64_t k = p >> 3;
    uint64_t v = 0;
    for (int i = 0; i < 5; ++i) v = (v << 8) | ByteAt(k + i);
    return static_cast<uint32_t>(((v << (p & 7)) >> 8) & 0xFFFFFFFFu);
  }
  int Bit(int64_t p) const { return (ByteAt(p >> 3) >> (7 - (p & 7))) & 1; }
  bool AtEnd(int64_t p) const { return (p >> 3) >= Len; }
};

constexpr int32_t kNoCode = 128;

struct TCode {
  int32_t Index;
  int32_t Len;
};

TCode LookupRun(const TCCITTTrees& T, int Color, uint32_t Window) {
  const std::vector<TNode>& tree = T.Tree[Color];
  int32_t node = 0;
  for (int32_t i = 0; i < 32; ++i) {
    node = tree[node].Child[(Window >> (31 - i)) & 1];
    if (node < 0) return {kNoCode, 0};
    if (tree[node].Value != 128) return {tree[node].Value, i + 1};
  }
  return {kNoCode, 0};
}

// Two-dimensional mode codes, searched in this order.
enum { kModeZeros = 0, kModePass = 1, kModeHoriz = 2, kModeV0 = 6, kModeUncomp2D = 10, kModeUncomp1D = 11, kModeEOL = 12 };
constexpr struct {
  uint8_t Len;
  uint16_t Code;
} kModes[13] = {{12, 0}, {4, 1}, {3, 1}, {7, 2}, {6, 2}, {3, 2}, {1, 1}, {3, 3}, {6, 3}, {7, 3}, {10, 0x0F}, {12, 0x0F}, {12, 1}};

int LookupMode(uint32_t Window, int32_t& Len) {
  for (int m = 0; m < 13; ++m)
    if ((Window >> (32 - kModes[m].Len)) == kModes[m].Code) {
      Len = kModes[m].Len;
      return m;
    }
  Len = 12;
  return kModeZeros;
}

// ---------------------------------------------------------------- row bits

inline int RowBit(const uint8_t* Row, int32_t x) { return (Row[x >> 3] >> (7 - (x & 7))) & 1; }

// The first position at or after Start whose bit equals Bit; Width when there is none.
int32_t FindBit(const uint8_t* Row, int32_t Start, int32_t Width, int Bit) {
  int32_t x = std::max(Start, 0);
  const uint8_t skip = Bit ? 0x00 : 0xFF;
  while (x < Width && (x & 7) != 0) {
    if (RowBit(Row, x) == Bit) return x;
    ++x;
  }
  if (x >= Width) return Width;
  const int32_t fullBytes = Width >> 3;
  int32_t k = x >> 3;
  const uint32_t skip32 = Bit ? 0u : 0xFFFFFFFFu;
  while (k + 4 <= fullBytes) {
    uint32_t w;
    std::memcpy(&w, Row + k, 4);
    if (w != skip32) break;
    k += 4;
  }
  while (k < fullBytes && Row[k] == skip) ++k;
  for (x = k << 3; x < Width; ++x)
    if (RowBit(Row, x) == Bit) return x;
  return Width;
}

// Sets the bits of [X0, X1) to Bit (clipped to Width); whole bytes in the middle at once.
void SetSpan(uint8_t* Row, int32_t X0, int32_t X1, int32_t Width, int Bit) {
  X0 = std::max(X0, 0);
  X1 = std::min(X1, Width);
  while (X0 < X1 && (X0 & 7) != 0) {
    const uint8_t m = static_cast<uint8_t>(0x80 >> (X0 & 7));
    Row[X0 >> 3] = Bit ? (Row[X0 >> 3] | m) : (Row[X0 >> 3] & ~m);
    ++X0;
  }
  if (X1 - X0 >= 8) {
    const int32_t n = (X1 - X0) >> 3;
    std::memset(Row + (X0 >> 3), Bit ? 0xFF : 0x00, static_cast<size_t>(n));
    X0 += n << 3;
  }
  while (X0 < X1) {
    const uint8_t m = static_cast<uint8_t>(0x80 >> (X0 & 7));
    Row[X0 >> 3] = Bit ? (Row[X0 >> 3] | m) : (Row[X0 >> 3] & ~m);
    ++X0;
  }
}

// b1 and b2 on the reference row: the first change after A0 to the colour opposite Color, and
// the next change after it. WhiteBit tells which bit value is white in these rows.
void FindB1B2(const uint8_t* Ref, int32_t A0, int Color, int32_t Width, int WhiteBit, int32_t& B1, int32_t& B2) {
  const int cbit = Color == 0 ? WhiteBit : 1 - WhiteBit;
  int32_t x = A0 + 1;
  const bool prevIsC = x == 0 ? Color == 0 : RowBit(Ref, x - 1) == cbit;
  if (!prevIsC) x = FindBit(Ref, x, Width, cbit);
  B1 = FindBit(Ref, x, Width, 1 - cbit);
  B2 = FindBit(Ref, B1, Width, cbit);
}

// ---------------------------------------------------------------- decoding

constexpr int kWhite = 0;
constexpr int kBlack = 1;

// The next end of line (eleven zeros, then a one) at or after P, where decoding picks up again
// after a bad code; the data's end when none follows.
int64_t NextEOL(const TBitIn& In, int64_t P) {
  for (; !In.AtEnd(P); ++P)
    if ((In.Peek32(P) >> 21) == 0) return P;
  return In.Len * 8;
}

// A code that no table holds: fill bits (zeros) ahead of an end of line are stepped over; anything
// else is damage, and the row's rest stays white while decoding moves on to the next end of line.
int64_t Decode1D(const TCCITTTrees& T, uint8_t* Row, const TBitIn& In, int64_t P, int32_t Width, bool* Damaged) {
  std::memset(Row, 0xFF, static_cast<size_t>((Width + 7) / 8));
  int32_t pos = 0;
  int color = kWhite;
  bool makeup = false;
  bool anyRun = false;
  while (pos < Width || makeup) {
    if (In.AtEnd(P)) break;  // the data end here: the rest of the row stays white
    const TCode c = LookupRun(T, color, In.Peek32(P));
    // Short runs of zeros before a one (8 to 10 of them) are no code either.
    if (c.Index == kNoCode || T.Table[color][c.Index].Run == kRunNoPixels) {
      if ((In.Peek32(P) >> 21) == 0) {
        ++P;
        continue;
      }
      if (Damaged) *Damaged = true;
      P = NextEOL(In, P);
      break;
    }
    const TRunCode& e = T.Table[color][c.Index];
    P += c.Len;
    if (e.Run == kRunEOL) {
      if (!anyRun) continue;  // an end of line ahead of the row
      if (color == kBlack) SetSpan(Row, pos, Width, Width, 0);
      break;
    }
    anyRun = true;
    if (color == kBlack) SetSpan(Row, pos, pos + e.Run, Width, 0);
    pos = std::min(pos + e.Run, Width);
    if (c.Index >= 64) {
      makeup = true;
    } else {
      makeup = false;
      color ^= 1;
    }
  }
  return std::min(P, In.Len * 8);
}

// One run of make-up codes ending with a terminating code; -1 (nothing consumed by the failing
// code) when the data hold no such run here.
int32_t ReadRun(const TCCITTTrees& T, const TBitIn& In, int64_t& P, int Color, int32_t Width) {
  int32_t total = 0;
  for (;;) {
    if (In.AtEnd(P)) return -1;
    const TCode c = LookupRun(T, Color, In.Peek32(P));
    if (c.Index == kNoCode) return -1;
    const TRunCode& e = T.Table[Color][c.Index];
    if (e.Run < 0) return -1;
    P += c.Len;
    total = std::min(total + e.Run, Width + 2560);
    if (c.Index < 64) return total;
  }
}

// The changing elements of a row as its pixels give them (white before the first).
void ChangesOfPixels(const uint8_t* Row, int32_t Width, std::vector<int32_t>& Changes) {
  Changes.clear();
  for (int32_t x = 0, bit = 0; (x = FindBit(Row, x, Width, bit)) < Width; bit ^= 1) Changes.push_back(x);
}

// With RefChanges, b1 and b2 come from the reference row's changing elements as they were coded
// (even ones to black, odd ones to white), which keep the runs of no length an encoder may code
// (two empty runs at a row's start): the reference decoders count them, its pixels cannot hold
// them. The decoded row's own elements replace them.
int64_t Decode2D(const TCCITTTrees& T, uint8_t* Row, const TBitIn& In, bool EOLHandling, int64_t P,
                 uint8_t* RefRow, int32_t Width, bool* Damaged, std::vector<int32_t>* RefChanges) {
  const size_t rowBytes = static_cast<size_t>((Width + 7) / 8);
  std::memset(Row, 0xFF, rowBytes);
  int32_t a0 = -1;
  int color = kWhite;
  bool first = true;
  std::vector<int32_t> coded;
  bool byPixels = false;  // a stretch coded otherwise than by changes: the row's pixels give them
  const auto findB1B2 = [&](int32_t& B1, int32_t& B2) {
    if (!RefChanges) return FindB1B2(RefRow, a0, color, Width, 1, B1, B2);
    const std::vector<int32_t>& c = *RefChanges;
    auto k = static_cast<size_t>(std::upper_bound(c.begin(), c.end(), a0) - c.begin());
    if ((k & 1) != (color == kWhite ? 0u : 1u)) ++k;  // the first of the colour opposite a0's
    B1 = k < c.size() ? std::min(c[k], Width) : Width;
    B2 = k + 1 < c.size() ? std::min(c[k + 1], Width) : Width;
  };
  const auto keepChanges = [&] {
    if (!RefChanges) return;
    if (byPixels) ChangesOfPixels(Row, Width, *RefChanges);
    else RefChanges->swap(coded);
  };
  while (a0 < Width && !In.AtEnd(P)) {
    int32_t len = 0;
    int mode = LookupMode(In.Peek32(P), len);
    if (mode == kModeZeros && EOLHandling) {
      int64_t q = P;
      while (!In.AtEnd(q) && In.Bit(q) == 0) ++q;
      if (In.AtEnd(q)) {
        P = q;
        break;
      }
      if (q - P < 11) {
        // Fewer zeros than an end of line has: a code no table holds.
        if (Damaged) *Damaged = true;
        P = NextEOL(In, P);
        break;
      }
      len = static_cast<int32_t>(q - P + 1);
      mode = kModeEOL;
    }
    const int32_t start = std::max(a0, 0);
    if (mode == kModePass) {
      int32_t b1, b2;
      findB1B2(b1, b2);
      if (color == kBlack) SetSpan(Row, start, b2, Width, 0);
      a0 = b2;
      P += len;
      first = false;
    } else if (mode == kModeHoriz) {
      P += len;
      first = false;
      const int32_t r1 = ReadRun(T, In, P, color, Width);
      const int32_t r2 = r1 < 0 ? -1 : ReadRun(T, In, P, color ^ 1, Width);
      if (r2 < 0) {
        // A bad run code: the row's rest stays white; with ends of line decoding resumes at the next.
        byPixels = true;
        if (Damaged) *Damaged = true;
        if (EOLHandling) P = NextEOL(In, P);
        break;
      }
      SetSpan(Row, start, start + r1, Width, color == kBlack ? 0 : 1);
      SetSpan(Row, start + r1, start + r1 + r2, Width, color == kBlack ? 1 : 0);
      a0 = std::min(start + r1 + r2, Width);
      coded.push_back(std::min(start + r1, Width));
      coded.push_back(a0);
    } else if (mode >= 3 && mode <= 9) {
      int32_t b1, b2;
      findB1B2(b1, b2);
      // A damaged row could point a1 behind a0 or past the row: keep it inside a0 .. Width.
      const int32_t a1 = std::clamp(b1 + (mode - kModeV0), start, Width);
      coded.push_back(a1);
      if (color == kBlack) SetSpan(Row, start, a1, Width, 0);
      a0 = a1;
      color ^= 1;
      P += len;
      first = false;
    } else if (mode == kModeUncomp2D || mode == kModeUncomp1D) {
      P += len;
      first = false;
      byPixels = true;
      int32_t x = start;
      while (x < Width && !In.AtEnd(P)) {
        int32_t zeros = 0;
        while (zeros < 11 && !In.AtEnd(P + zeros) && In.Bit(P + zeros) == 0) ++zeros;
        if (zeros <= 4) {  // zeros white pixels, then one black
          x += zeros;
          if (x < Width) SetSpan(Row, x, x + 1, Width, 0);
          x = std::min(x + 1, Width);
          P += zeros + 1;
        } else if (zeros == 5) {  // five white pixels
          x = std::min(x + 5, Width);
          P += 6;
        } else if (zeros <= 10) {  // exit: zeros - 6 white pixels, then the colour of the next run
          x = std::min(x + zeros - 6, Width);
          P += zeros + 1;
          color = In.Bit(P) ? kBlack : kWhite;
          ++P;
          break;
        } else {
          P += zeros;
          break;
        }
      }
      a0 = x;
    } else if (mode == kModeEOL) {
      if (first && EOLHandling) {
        P += len;
        if (In.AtEnd(P)) break;
        const int tag = In.Bit(P);
        ++P;
        if (tag == 1) {
          P = Decode1D(T, Row, In, P, Width, Damaged);
          std::memcpy(RefRow, Row, rowBytes);
          byPixels = true;
          keepChanges();
          return P;
        }
      } else if (first) {
        P += len;
      } else {
        // The next row starts here: leave the end of line for it.
        if (color == kBlack) SetSpan(Row, start, Width, Width, 0);
        byPixels = true;
        break;
      }
    } else {
      if (Damaged) *Damaged = true;
      byPixels = true;
      P += 12;
    }
  }
  std::memcpy(RefRow, Row, rowBytes);
  keepChanges();
  return std::min(P, In.Len * 8);
}

// ---------------------------------------------------------------- encoding

class TBitOut {
public:
  TBitOut(int32_t PendingBits, uint8_t PendingByte) : fAcc(PendingByte), fBits(PendingBits) {}

  void Put(uint32_t Code, int32_t Len) {
    fAcc = (fAcc << Len) | (Code & ((1u << Len) - 1u));
    fBits += Len;
    while (fBits >= 8) {
      fBytes.push_back(static_cast<uint8_t>(fAcc >> (fBits - 8)));
      fBits -= 8;
    }
    fAcc &= (1u << fBits) - 1u;
  }
  void PadToByte() {
    if (fBits > 0) Put(0, 8 - fBits);
  }
  // Writes the whole bytes; the bits of an unfinished byte stay for the next call.
  void WriteTo(TStream& Stream, int32_t FillOrder, std::atomic<bool>* Aborting) {
    if (FillOrder == 2)
      for (uint8_t& b : fBytes) b = PxReversedBits[b];
    if (!fBytes.empty()) {
      const int32_t n = static_cast<int32_t>(fBytes.size());
      if (Stream.Write(fBytes.data(), n) != n && Aborting) *Aborting = true;
    }
    fBytes.clear();
  }
  int32_t PendingBits() const { return fBits; }
  uint8_t PendingByte() const { return static_cast<uint8_t>(fAcc); }

private:
  uint32_t fAcc;
  int32_t fBits;
  std::vector<uint8_t> fBytes;
};

void PutCode(TBitOut& Out, const TRunCode& c) { Out.Put(c.Code, c.Len); }

void PutRun(const TCCITTTrees& T, TBitOut& Out, int Color, int32_t Run) {
  const auto& table = T.Table[Color];
  while (Run > 2560) {
    PutCode(Out, table[kIdxMakeup2560]);
    Run -= 2560;
  }
  if (Run >= 64) {
    const int32_t m = Run / 64 * 64;
    PutCode(Out, m <= 1728 ? table[63 + m / 64] : table[91 + (m - 1792) / 64]);
    Run -= m;
  }
  PutCode(Out, table[Run]);
}

// Encoder rows: bit 1 = black.
void PutRowRuns(const TCCITTTrees& T, TBitOut& Out, const uint8_t* Row, int32_t Width) {
  int32_t pos = 0;
  int color = kWhite;
  while (pos < Width) {
    const int32_t next = FindBit(Row, pos, Width, color == kWhite ? 1 : 0);
    PutRun(T, Out, color, next - pos);
    pos = next;
    color ^= 1;
  }
}

void Put2DRow(const TCCITTTrees& T, TBitOut& Out, const uint8_t* Row, const uint8_t* Ref, int32_t Width) {
  int32_t a0 = -1;
  int color = kWhite;
  while (a0 < Width) {
    const int32_t start = std::max(a0, 0);
    const int32_t a1 = FindBit(Row, a0 + 1, Width, color == kWhite ? 1 : 0);
    int32_t b1, b2;
    FindB1B2(Ref, a0, color, Width, 0, b1, b2);
    if (b2 < a1) {
      Out.Put(kModes[kModePass].Code, kModes[kModePass].Len);
      a0 = b2;
    } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
      const auto& m = kModes[kModeV0 + (a1 - b1)];
      Out.Put(m.Code, m.Len);
      a0 = a1;
      color ^= 1;
    } else {
      const int32_t a2 = FindBit(Row, a1, Width, color == kWhite ? 0 : 1);
      Out.Put(kModes[kModeHoriz].Code, kModes[kModeHoriz].Len);
      PutRun(T, Out, color, a1 - start);
      PutRun(T, Out, color ^ 1, a2 - a1);
      a0 = a2;
    }
  }
}

size_t RefRowBytes(int32_t Width) { return static_cast<size_t>((std::max(Width, 0) + 31) / 32) * 4; }

void KeepAsReference(std::vector<uint8_t>& RefRow, const uint8_t* Row, int32_t Width) {
  RefRow.assign(RefRowBytes(Width), 0);
  std::memcpy(RefRow.data(), Row, static_cast<size_t>((Width + 7) / 8));
}

}  // namespace

void tifccitt_Initialize() { (void)Trees(); }

void tifccitt_Finalize() {
  std::lock_guard<std::mutex> lock(gTreesLock);
  gTrees.reset();
}

int32_t CCITTDecodeMHRow(uint8_t* Row, const uint8_t* Input, int32_t InputLength, int32_t FillOrder,
                         int32_t Width, bool* Damaged) {
  if (Width <= 0) return 0;
  const auto t = Trees();
  const TBitIn in{Input, std::max(InputLength, 0), FillOrder == 2};
  const int64_t p = Decode1D(*t, Row, in, 0, Width, Damaged);
  return static_cast<int32_t>((p + 7) / 8);
}

int64_t CCITTDecode1DRow(uint8_t* Row, const uint8_t* Input, int32_t InputLength, int32_t FillOrder,
                         int64_t BitPos, int32_t Width, bool* Damaged) {
  if (Width <= 0) return BitPos;
  const auto t = Trees();
  const TBitIn in{Input, std::max(InputLength, 0), FillOrder == 2};
  return Decode1D(*t, Row, in, std::max<int64_t>(BitPos, 0), Width, Damaged);
}

int64_t CCITTDecode2DRow(uint8_t* Row, const uint8_t* Input, int32_t InputLength, bool EOLHandling,
                         int32_t FillOrder, int64_t BitPos, uint8_t* RefRow, int32_t Width, bool* Damaged,
                         std::vector<int32_t>* RefChanges) {
  if (Width <= 0) return BitPos;
  const auto t = Trees();
  const TBitIn in{Input, std::max(InputLength, 0), FillOrder == 2};
  return Decode2D(*t, Row, in, EOLHandling, std::max<int64_t>(BitPos, 0), RefRow, Width, Damaged, RefChanges);
}

void CCITTEncodeMHRow(const uint8_t* Row, int32_t Width, TStream& Stream, int32_t FillOrder,
                      std::atomic<bool>* Aborting) {
  if (!Row) return;
  const auto t = Trees();
  TBitOut out(0, 0);
  PutRowRuns(*t, out, Row, Width);
  out.PadToByte();
  out.WriteTo(Stream, FillOrder, Aborting);
}

void CCITTEncode1DRow(const uint8_t* Row, int32_t Width, TStream& Stream, int32_t FillOrder,
                      std::atomic<bool>* Aborting, int32_t& PendingBits, uint8_t& PendingByte) {
  const auto t = Trees();
  TBitOut out(PendingBits, PendingByte);
  if (Row) {
    // Each Group 3 row opens with an end of line, as the fax standard has it; readers that
    // synchronise on them need it.
    PutCode(out, t->Table[kWhite][kIdxEOL]);
    PutRowRuns(*t, out, Row, Width);
  } else {
    out.PadToByte();
  }
  out.WriteTo(Stream, FillOrder, Aborting);
  PendingBits = out.PendingBits();
  PendingByte = out.PendingByte();
}

void CCITTEncode2DRow(const uint8_t* Row, int32_t Width, TStream& Stream, int32_t FillOrder,
                      std::atomic<bool>* Aborting, std::vector<uint8_t>& RefRow, int32_t& PendingBits,
                      uint8_t& PendingByte) {
  const auto t = Trees();
  TBitOut out(PendingBits, PendingByte);
  const TRunCode& eol = t->Table[kWhite][kIdxEOL];
  if (!Row) {
    PutCode(out, eol);
    out.PadToByte();
    RefRow.clear();
  } else if (RefRow.empty()) {
    PutCode(out, eol);
    out.Put(1, 1);
    PutRowRuns(*t, out, Row, Width);
    KeepAsReference(RefRow, Row, Width);
  } else {
    PutCode(out, eol);
    out.Put(0, 1);
    Put2DRow(*t, out, Row, RefRow.data(), Width);
    KeepAsReference(RefRow, Row, Width);
  }
  out.WriteTo(Stream, FillOrder, Aborting);
  PendingBits = out.PendingBits();
  PendingByte = out.PendingByte();
}

void CCITTEncodeG4Row(const uint8_t* Row, int32_t Width, TStream& Stream, int32_t FillOrder,
                      std::atomic<bool>* Aborting, std::vector<uint8_t>& RefRow, int32_t& PendingBits,
                      uint8_t& PendingByte) {
  const auto t = Trees();
  TBitOut out(PendingBits, PendingByte);
  if (!Row) {
    const TRunCode& eol = t->Table[kWhite][kIdxEOL];
    PutCode(out, eol);
    PutCode(out, eol);
    out.PadToByte();
    RefRow.clear();
  } else {
    if (RefRow.size() < RefRowBytes(Width)) RefRow.assign(RefRowBytes(Width), 0);
    Put2DRow(*t, out, Row, RefRow.data(), Width);
    KeepAsReference(RefRow, Row, Width);
  }
  out.WriteTo(Stream, FillOrder, Aborting);
  PendingBits = out.PendingBits();
  PendingByte = out.PendingByte();
}
