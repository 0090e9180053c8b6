/*
 * Implements the containers and small helpers as free-standing pieces: the hash table, byte array
 * and lists each own their memory, and the rest are plain functions. The lists share one untyped
 * block of fCount items of fItemSize bytes; the typed kinds only set the item size and copy values
 * in and out of it. Stream strings and string lists both rest on one little-endian 32-bit integer
 * form, so reading must follow the order of writing. Pointers into a byte array or list last only
 * until its storage is next reallocated.
 */
#include "PxLists.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "PxUtils.h"

// ---------------------------------------------------------------- THash1

THash1::THash1(int32_t Hbits) {
  // The limit of 30 keeps 1 << Hbits within a signed 32-bit integer. The power of two also lets
  // fHdim - 1 serve as the slot mask.
  if (Hbits < 0 || Hbits > 30) throw EInvalidOperation("Hash table size out of range");
  fHdim = 1 << Hbits;
  fMainKeys.assign(static_cast<size_t>(fHdim), 0);
  fMainKeysUse.assign(static_cast<size_t>(fHdim), 0);
  fMainKeysValue.assign(static_cast<size_t>(fHdim), 0);
  fChains.resize(static_cast<size_t>(fHdim));
}

THash1::~THash1() {
  // Unlinked one by one: a long chain must not unwind recursively.
  for (auto& head : fChains) {
    std::unique_ptr<THash1Item> p = std::move(head);
    while (p) p = std::move(p->nextitem);
  }
}

// Each slot moves only forward, from empty to one key to a chain, because keys are not removed one
// by one. A new key's value starts at 0 and is set through the returned slot and item.
bool THash1::Insert2(int32_t kk, int32_t& slot, THash1Item*& item) {
  item = nullptr;
  // Keeps the low bits of the key, which also works for negative keys: with 16 slots, key 37 goes
  // to slot 5 and key -1 to slot 15.
  slot = kk & (fHdim - 1);
  const size_t s = static_cast<size_t>(slot);
  switch (fMainKeysUse[s]) {
    case 0:
      fMainKeysUse[s] = 1;
      fMainKeys[s] = kk;
      break;
    case 1: {
      if (fMainKeys[s] == kk) return false;
      // On the first collision the key held in the slot moves with its value into a chain, and the
      // new key becomes the second item. A location noted earlier for the moved key, with a null
      // item, no longer leads to its value, so it must be looked up again.
      auto first = std::make_unique<THash1Item>();
      first->key = fMainKeys[s];
      first->value = fMainKeysValue[s];
      first->nextitem = std::make_unique<THash1Item>();
      first->nextitem->key = kk;
      item = first->nextitem.get();
      fChains[s] = std::move(first);
      fMainKeysUse[s] = 2;
      break;
    }
    default: {
      THash1Item* p = fChains[s].get();
      for (;;) {
        // The walk covers the whole chain before appending, so a key cannot appear twice. It stops
        // at the last item, to which the new one is linked.
        if (p->key == kk) return false;
        if (!p->nextitem) break;
        p = p->nextitem.get();
      }
      p->nextitem = std::make_unique<THash1Item>();
      p->nextitem->key = kk;
      item = p->nextitem.get();
      break;
    }
  }
  ++nkeys;
  return true;
}

bool THash1::Insert(int32_t kk) {
  int32_t slot;
  THash1Item* item;
  return Insert2(kk, slot, item);
}

bool THash1::KeyPresent(int32_t kk) const {
  const size_t s = static_cast<size_t>(kk & (fHdim - 1));
  if (fMainKeysUse[s] == 1) return fMainKeys[s] == kk;
  if (fMainKeysUse[s] == 2)
    for (const THash1Item* p = fChains[s].get(); p; p = p->nextitem.get())
      if (p->key == kk) return true;
  return false;
}

// Pass slot and item on to GetValue or SetValue only when this returns true. For an absent key the
// slot is still set, but it may belong to another key or to none.
bool THash1::Find(int32_t kk, int32_t& slot, THash1Item*& item) const {
  item = nullptr;
  slot = kk & (fHdim - 1);
  const size_t s = static_cast<size_t>(slot);
  if (fMainKeysUse[s] == 1) return fMainKeys[s] == kk;
  if (fMainKeysUse[s] == 2)
    for (THash1Item* p = fChains[s].get(); p; p = p->nextitem.get())
      if (p->key == kk) {
        item = p;
        return true;
      }
  return false;
}

// A non-null item decides where the value lives and the slot is then ignored. Without an item,
// at() raises std::out_of_range for a slot outside the table.
void THash1::SetValue(int32_t slot, THash1Item* item, int32_t v) {
  if (item) item->value = v;
  else fMainKeysValue.at(static_cast<size_t>(slot)) = v;
}

int32_t THash1::GetValue(int32_t slot, THash1Item* item) const {
  return item ? item->value : fMainKeysValue.at(static_cast<size_t>(slot));
}

// Starts before the first slot and steps once, so a true result already stands on a key; read it
// before calling IterateNext. Keys come in slot order, and within a chain in order of insertion,
// not sorted.
bool THash1::IterateBegin() {
  fIteratePtr1 = -1;
  fIteratePtr2 = nullptr;
  return IterateNext();
}

bool THash1::IterateNext() {
  // Finishes the current chain before moving to the next slot. At its end fIteratePtr2 is null
  // again, which tells the getters to read the slot arrays.
  if (fIteratePtr2) {
    fIteratePtr2 = fIteratePtr2->nextitem.get();
    if (fIteratePtr2) return true;
  }
  for (;;) {
    ++fIteratePtr1;
    if (fIteratePtr1 >= fHdim) {
      // Parks the cursor just past the table, so further calls keep returning false and the
      // getters raise EListError.
      fIteratePtr1 = fHdim;
      return false;
    }
    const size_t s = static_cast<size_t>(fIteratePtr1);
    if (fMainKeysUse[s] == 1) return true;
    if (fMainKeysUse[s] == 2) {
      fIteratePtr2 = fChains[s].get();
      return true;
    }
  }
}

int32_t THash1::IterateGetKey() const {
  if (fIteratePtr2) return fIteratePtr2->key;
  if (fIteratePtr1 < 0 || fIteratePtr1 >= fHdim) throw EListError("Hash iteration out of range");
  return fMainKeys[static_cast<size_t>(fIteratePtr1)];
}

int32_t THash1::IterateGetValue() const {
  if (fIteratePtr2) return fIteratePtr2->value;
  if (fIteratePtr1 < 0 || fIteratePtr1 >= fHdim) throw EListError("Hash iteration out of range");
  return fMainKeysValue[static_cast<size_t>(fIteratePtr1)];
}

// ---------------------------------------------------------------- TPxByteArray

TPxByteArray::TPxByteArray(int32_t InitBlockSize) : fBlockSize(InitBlockSize < 1 ? 1 : InitBlockSize) {
  Reserve(fBlockSize);
}

TPxByteArray::~TPxByteArray() { std::free(fData); }

// Changes only the storage, not fSize; callers keep fSize within the new reserve. The block may
// move, so pointers taken from Data() before the call must not be used after it. At least one byte
// is requested because realloc with size 0 may free the block.
void TPxByteArray::Reserve(int32_t NewReserved) {
  // realloc keeps the leading bytes, as many as both sizes share.
  auto* p = static_cast<uint8_t*>(std::realloc(fData, static_cast<size_t>(std::max(NewReserved, 1))));
  if (!p) throw EOutOfMemory("Out of memory");
  fData = p;
  fReserved = NewReserved;
}

// With a block size of 100 and 100 bytes reserved, size 101 reserves 201, so the next 100
// single-byte additions need no reallocation. Cutting the size to 50 then reserves 150. Bytes
// gained by growing are not initialised.
void TPxByteArray::SetSize(int32_t v) {
  if (v < 0) v = 0;
  if (v > fReserved) {
    // The sum is formed in 64 bits and capped, since size plus block size can pass the 32-bit
    // limit.
    Reserve(static_cast<int32_t>(std::min<int64_t>(int64_t(v) + fBlockSize, INT32_MAX)));
  } else if (v < fReserved - fBlockSize) {
    Reserve(v + fBlockSize);
  }
  fSize = v;
}

void TPxByteArray::AddByte(uint8_t v) {
  SetSize(fSize + 1);
  fData[fSize - 1] = v;
}

void TPxByteArray::Clear() {
  std::free(fData);
  // Must be null before Reserve, or realloc would be given a freed pointer; if the allocation
  // raises, the destructor then has nothing to free twice.
  fData = nullptr;
  fSize = 0;
  Reserve(fBlockSize);
}

int32_t TPxByteArray::AppendFromStream(TStream& Stream, int32_t Count) {
  if (Count <= 0) return 0;
  const int32_t old = fSize;
  // Limits the request so that old + Count cannot overflow.
  Count = std::min(Count, INT32_MAX - old);
  SetSize(old + Count);
  // Reads straight into the grown array. A negative result counts as nothing read, and the size is
  // then cut back to the bytes that arrived.
  const int32_t got = std::max(Stream.Read(fData + old, Count), 0);
  if (got < Count) SetSize(old + got);
  return got;
}

// ---------------------------------------------------------------- TPxList

TPxList::TPxList(TPxListCurrentValueEvent OnGetCurrentValue, TPxListCurrentValueEvent OnSetCurrentValue)
    : fOnGetCurrentValue(std::move(OnGetCurrentValue)), fOnSetCurrentValue(std::move(OnSetCurrentValue)) {
  // A virtual call in a constructor does not reach derived classes, so each typed list calls its
  // own Clear in its constructor to set the item size.
  TPxList::Clear();
}

TPxList::~TPxList() = default;

// Leaves fItemSize and the two handlers alone, so a record list keeps its record size after being
// cleared.
void TPxList::Clear() {
  fCapacity = 0;
  fCount = 0;
  fData.reset();
  fChanged = 0;
}

// Keep must not exceed the new capacity or the number of items in the old block. The new block
// starts zeroed, and the old one is released only after the copy.
void TPxList::Reblock(int32_t NewCapacity, int32_t Keep) {
  auto block = std::make_unique<uint8_t[]>(static_cast<size_t>(NewCapacity) * static_cast<size_t>(fItemSize));
  if (Keep > 0) std::memcpy(block.get(), fData.get(), static_cast<size_t>(Keep) * static_cast<size_t>(fItemSize));
  fData = std::move(block);
  fCapacity = NewCapacity;
}

void TPxList::SetCount(int32_t v) {
  if (v < 0) throw EListError("List count out of bounds (" + std::to_string(v) + ")");
  // With capacity 4, a count of 5 gives capacity 8 and a count of 20 gives 20. A lower count keeps
  // the block, so growing again within the capacity brings back the old bytes.
  if (v > fCapacity) Reblock(std::max(2 * fCapacity, v), std::min(fCount, v));
  fCount = v;
  fChanged |= pxlItems;
}

uint8_t* TPxList::ItemPtr(int32_t idx) const {
  if (idx < 0 || idx >= fCount) throw EListError("List index out of bounds (" + std::to_string(idx) + ")");
  return fData.get() + static_cast<size_t>(idx) * static_cast<size_t>(fItemSize);
}

void TPxList::WriteItem(int32_t idx, const void* Item) {
  std::memcpy(ItemPtr(idx), Item, static_cast<size_t>(fItemSize));
  fChanged |= pxlItems;
}

int32_t TPxList::AddItem(const void* Item) {
  SetCount(fCount + 1);
  std::memcpy(ItemPtr(fCount - 1), Item, static_cast<size_t>(fItemSize));
  return fCount - 1;
}

// An index at or past the end appends; only a negative one raises. Otherwise a block of exactly
// fCount + 1 items is built: inserting at 1 into three items copies one item, places the new one,
// then copies the remaining two. The old block lives until the end, so Item may point into this
// list.
void TPxList::InsertItem(int32_t idx, const void* Item) {
  if (idx < 0) throw EListError("List index out of bounds (" + std::to_string(idx) + ")");
  if (idx >= fCount) {
    AddItem(Item);
    return;
  }
  const size_t sz = static_cast<size_t>(fItemSize);
  auto block = std::make_unique<uint8_t[]>((static_cast<size_t>(fCount) + 1) * sz);
  std::memcpy(block.get(), fData.get(), static_cast<size_t>(idx) * sz);
  std::memcpy(block.get() + static_cast<size_t>(idx) * sz, Item, sz);
  std::memcpy(block.get() + (static_cast<size_t>(idx) + 1) * sz, fData.get() + static_cast<size_t>(idx) * sz,
              static_cast<size_t>(fCount - idx) * sz);
  fData = std::move(block);
  ++fCount;
  fCapacity = fCount;
}

// Copies the items before and after idx into a block one item shorter, so the capacity drops to
// the count and the next added item reallocates.
void TPxList::Delete(int32_t idx) {
  if (idx < 0 || idx >= fCount) return;
  const size_t sz = static_cast<size_t>(fItemSize);
  auto block = std::make_unique<uint8_t[]>((static_cast<size_t>(fCount) - 1) * sz);
  std::memcpy(block.get(), fData.get(), static_cast<size_t>(idx) * sz);
  std::memcpy(block.get() + static_cast<size_t>(idx) * sz, fData.get() + (static_cast<size_t>(idx) + 1) * sz,
              static_cast<size_t>(fCount - idx - 1) * sz);
  fData = std::move(block);
  --fCount;
  fCapacity = fCount;
}

// Compares raw bytes and returns the first match. In a list of doubles 0.0 therefore does not
// match -0.0, while a NaN matches one with the same bits.
int32_t TPxList::IndexOfItem(const void* Item) const {
  for (int32_t i = 0; i < fCount; ++i)
    if (std::memcmp(fData.get() + static_cast<size_t>(i) * static_cast<size_t>(fItemSize), Item,
                    static_cast<size_t>(fItemSize)) == 0)
      return i;
  return -1;
}

// Takes over items, item size and change flags, but not the handlers, which stay with their own
// list. The capacity becomes exactly the count.
void TPxList::Assign(const TPxList* Source) {
  if (Source == nullptr || Source == this) return;
  fCount = Source->fCount;
  fItemSize = Source->fItemSize;
  fChanged = Source->fChanged;
  fData.reset();
  Reblock(fCount, 0);
  if (fCount > 0)
    std::memcpy(fData.get(), Source->fData.get(), static_cast<size_t>(fCount) * static_cast<size_t>(fItemSize));
}

// ---------------------------------------------------------------- TPxDoubleList

TPxDoubleList::TPxDoubleList(TPxListCurrentValueEvent OnGetCurrentValue, TPxListCurrentValueEvent OnSetCurrentValue)
    : TPxList(std::move(OnGetCurrentValue), std::move(OnSetCurrentValue)) {
  TPxDoubleList::Clear();
}

void TPxDoubleList::Clear() {
  TPxList::Clear();
  fItemSize = 8;
  fRangeMin = fRangeMax = fRangeStep = fCurrentValue = 0;
}

void TPxDoubleList::Assign(const TPxList* Source) {
  TPxList::Assign(Source);
  // The base method returns quietly for these two cases, so they are tested again here; a null
  // Source would otherwise fail the cast and raise.
  if (Source == nullptr || Source == this) return;
  const auto* src = dynamic_cast<const TPxDoubleList*>(Source);
  if (!src) throw EConvertError("Invalid class typecast");
  fRangeMin = src->fRangeMin;
  fRangeMax = src->fRangeMax;
  fRangeStep = src->fRangeStep;
  fCurrentValue = src->fCurrentValue;
}

double TPxDoubleList::Items(int32_t idx) const {
  double v;
  // Copied bytewise because the storage is an array of bytes, not of double objects. ItemPtr
  // raises for a bad index first.
  std::memcpy(&v, ItemPtr(idx), sizeof v);
  return v;
}

double TPxDoubleList::CurrentValue() {
  // The handler gets the address of the stored field, so whatever it writes there is both returned
  // and kept for later calls.
  if (fOnGetCurrentValue) fOnGetCurrentValue(this, &fCurrentValue);
  return fCurrentValue;
}

void TPxDoubleList::SetCurrentValue(double v) {
  // Stored and flagged before the handler runs, so the handler sees the new value and may still
  // adjust it in place.
  fCurrentValue = v;
  fChanged |= pxlCurrentValue;
  if (fOnSetCurrentValue) fOnSetCurrentValue(this, &fCurrentValue);
}

// ---------------------------------------------------------------- TPxIntegerList

TPxIntegerList::TPxIntegerList(TPxListCurrentValueEvent OnGetCurrentValue, TPxListCurrentValueEvent OnSetCurrentValue)
    : TPxList(std::move(OnGetCurrentValue), std::move(OnSetCurrentValue)) {
  TPxIntegerList::Clear();
}

void TPxIntegerList::Clear() {
  TPxList::Clear();
  fItemSize = 4;
  fRangeMin = fRangeMax = fRangeStep = fCurrentValue = 0;
}

void TPxIntegerList::Assign(const TPxList* Source) {
  TPxList::Assign(Source);
  if (Source == nullptr || Source == this) return;
  const auto* src = dynamic_cast<const TPxIntegerList*>(Source);
  if (!src) throw EConvertError("Invalid class typecast");
  fRangeMin = src->fRangeMin;
  fRangeMax = src->fRangeMax;
  fRangeStep = src->fRangeStep;
  fCurrentValue = src->fCurrentValue;
}

int32_t TPxIntegerList::Items(int32_t idx) const {
  int32_t v;
  std::memcpy(&v, ItemPtr(idx), sizeof v);
  return v;
}

int32_t TPxIntegerList::CurrentValue() {
  if (fOnGetCurrentValue) fOnGetCurrentValue(this, &fCurrentValue);
  return fCurrentValue;
}

void TPxIntegerList::SetCurrentValue(int32_t v) {
  fCurrentValue = v;
  fChanged |= pxlCurrentValue;
  if (fOnSetCurrentValue) fOnSetCurrentValue(this, &fCurrentValue);
}

// ---------------------------------------------------------------- TPxRecordList

TPxRecordList::TPxRecordList(int32_t RecordSize) : TPxList(nullptr, nullptr) {
  // Checked first because every offset and copy in the base class is multiplied by this size.
  if (RecordSize < 1) throw EListError("Invalid record size");
  fItemSize = RecordSize;
}

// ---------------------------------------------------------------- stream routines

namespace {

// Takes the value apart by shifts, so the stream bytes do not depend on the processor's byte
// order: 258 is written as 2, 1, 0, 0.
void WriteInt32LE(TStream& S, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  const uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                        static_cast<uint8_t>(u >> 24)};
  S.WriteBuffer(b, 4);
}

int32_t ReadInt32LE(TStream& S) {
  uint8_t b[4];
  S.ReadBuffer(b, 4);
  return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

}  // namespace

void PxStreamWriteAnsiString(TStream& Stream, const std::string& S) {
  if (S.size() > static_cast<size_t>(INT32_MAX)) throw EWriteError("String too long");
  WriteInt32LE(Stream, static_cast<int32_t>(S.size()));
  Stream.WriteBuffer(S.data(), static_cast<int64_t>(S.size()));
}

void PxStreamReadAnsiString(TStream& Stream, std::string& S) {
  const int32_t n = ReadInt32LE(Stream);
  if (n < 0) throw EReadError("Invalid string length");
  // Read in pieces, so a damaged length costs no more memory than the stream really holds.
  S.clear();
  constexpr int32_t kPiece = 65536;
  for (int32_t done = 0; done < n;) {
    // A length of 100000 is read as 65536 and then 34464 bytes. If a read raises, S keeps what was
    // built so far and should not be used.
    const int32_t k = std::min(kPiece, n - done);
    const size_t at = S.size();
    S.resize(at + static_cast<size_t>(k));
    Stream.ReadBuffer(S.data() + at, k);
    done += k;
  }
}

void PxStreamWriteStringList(TStream& Stream, const TStringList& List) {
  WriteInt32LE(Stream, List.Count());
  // Each line is converted before its length is taken, so the stored length counts Windows-1252
  // bytes, not UTF-8 bytes.
  for (int32_t i = 0; i < List.Count(); ++i) PxStreamWriteAnsiString(Stream, PxUTF8ToAnsi(List.Strings(i)));
}

void PxStreamReadStringList(TStream& Stream, TStringList& List) {
  // The old lines go before anything is read; if the stream ends early, the lines already read
  // remain in the list.
  List.Clear();
  const int32_t n = ReadInt32LE(Stream);
  if (n < 0) throw EReadError("Invalid string count");
  std::string s;
  for (int32_t i = 0; i < n; ++i) {
    PxStreamReadAnsiString(Stream, s);
    List.Add(PxAnsiToUTF8(s));
  }
}

// Takes the count returned by Write, so one flag can gather the outcome of a series of writes and
// be tested once at the end.
void PxStreamWriteChecked(TStream& Stream, bool& Error, const void* Buffer, int32_t Count) {
  if (Stream.Write(Buffer, Count) < Count) Error = true;
}

// ---------------------------------------------------------------- bits, bytes and formats

int64_t PxBitmapRowLen(int32_t Width, int32_t BitsPerPixel, int32_t Alignment) {
  if (Alignment == 32) {
    const uint32_t bits = static_cast<uint32_t>(Width) * static_cast<uint32_t>(BitsPerPixel);
    // Rounds up to whole 32-bit units: 10 pixels of 24 bits are 240 bits, which need 8 units or 32
    // bytes. Widening before adding 31 keeps the rounding from overflowing.
    return static_cast<int64_t>((uint64_t(bits) + 31) >> 5) * 4;
  }
  if (Alignment <= 0) throw EInvalidOperation("Invalid row alignment");
  // Same rounding for other alignments, which should be multiples of 8 because Alignment / 8 is a
  // whole-number division: 10 one-bit pixels aligned to 8 bits take 2 bytes.
  return (int64_t(Width) * BitsPerPixel + Alignment - 1) / Alignment * (Alignment / 8);
}

int32_t PxVclPixelFormatBitCount(TPixelFormat Format) {
  switch (Format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit: return 15;
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pf32bit: return 32;
    // Formats without a fixed depth here count as 0 bits, which makes PxVclBitmapRowLen return 0
    // for them.
    default: return 0;
  }
}

int64_t PxVclBitmapRowLen(int32_t Width, TPixelFormat Format) {
  return PxBitmapRowLen(Width, PxVclPixelFormatBitCount(Format), 32);
}

// Measures only the lowest unbroken run of set bits: 0x07E0 starts at bit 5 and gives 6, while 0x5
// gives 1.
int32_t PxBitMaskWidth(uint32_t Mask) {
  if (Mask == 0) return 0;
  int32_t bit = 0;
  while ((Mask & (1u << bit)) == 0) ++bit;
  int32_t w = 0;
  // The bound is tested first, since a run reaching bit 31 would otherwise lead to a shift by 32,
  // which is undefined.
  while (bit < 32 && (Mask & (1u << bit)) != 0) {
    ++w;
    ++bit;
  }
  return w;
}

int32_t PxBitMaskEnd(uint32_t n) {
  if (n == 0) return -1;
  int32_t high = 31;
  while ((n & (1u << high)) == 0) --high;
  // A power of two has a single set bit, so n & (n - 1) is 0 and its position is the answer: 8
  // gives 3. Other values need one bit more: 5 has its top bit at 2 and gives 3.
  return (n & (n - 1)) == 0 ? high : high + 1;
}

namespace {

// Built at compile time, so lookups need no initialisation at run time. Bit b of the index becomes
// bit 7 - b of the entry: 0x06 maps to 0x60.
struct TBitReverseTable {
  uint8_t t[256];
  constexpr TBitReverseTable() : t{} {
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int b = 0; b < 8; ++b)
        if (i & (1 << b)) r |= 0x80 >> b;
      t[i] = static_cast<uint8_t>(r);
    }
  }
};
constexpr TBitReverseTable kBitReverse;

}  // namespace

void PxReverseByteBits(uint8_t& b) { b = kBitReverse.t[b]; }

// Reverses the bits in each byte and also the order of the bytes, which together reverse all 32
// bits: 1 becomes 0x80000000.
void PxReverseDWordBits(uint32_t& v) {
  v = uint32_t(kBitReverse.t[v & 0xFF]) << 24 | uint32_t(kBitReverse.t[(v >> 8) & 0xFF]) << 16 |
      uint32_t(kBitReverse.t[(v >> 16) & 0xFF]) << 8 | uint32_t(kBitReverse.t[v >> 24]);
}

// For example 0x12345678 becomes 0x12347856.
uint32_t PxSwapWord(uint32_t v) { return (v & 0xFFFF0000u) | ((v & 0xFF) << 8) | ((v >> 8) & 0xFF); }

// n counts 16-bit words, so 2 * n bytes are touched. Working by bytes sets no alignment
// requirement on the buffer.
void PxSwapWordBuffer(void* Buffer, int32_t n) {
  auto* p = static_cast<uint8_t*>(Buffer);
  for (int32_t i = 0; i < n; ++i, p += 2) std::swap(p[0], p[1]);
}

// For example 0x12345678 becomes 0x78563412.
uint32_t PxSwapDWord(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// ---------------------------------------------------------------- numbers

double PxPower(double Base, double Exponent) {
  // Whole exponents avoid logarithms, which also allows negative bases. The magnitude test comes
  // first and keeps the conversion to int64_t in range.
  if (std::fabs(Exponent) < 2147483647.0 && Exponent == std::trunc(Exponent)) {
    const int64_t n = static_cast<int64_t>(Exponent);
    // Tested before the zero base, so 0 to the power 0 gives 1.
    if (n == 0) return 1;
    if (Base == 0) return 0;
    if (n == 1) return Base;
    if (n == 2) return Base * Base;
    if (n == -1) return 1 / Base;
    if (n == -2) return 1 / (Base * Base);
    uint64_t e = static_cast<uint64_t>(n < 0 ? -n : n);
    long double r = 1, b = Base;
    // Squares b at each step and multiplies it in where the exponent has a set bit: exponent 5 is
    // binary 101, so r collects b and then b to the 4th. A negative exponent inverts the result at
    // the end.
    while (e != 0) {
      if (e & 1) r *= b;
      b *= b;
      e >>= 1;
    }
    return static_cast<double>(n < 0 ? 1 / r : r);
  }
  if (Base == 0) {
    if (std::fabs(Exponent) >= 2147483647.0) return 0;
    return Exponent > 0 ? 0 : std::numeric_limits<double>::infinity();
  }
  // A negative base with a fractional exponent has no real result, and the logarithm below needs a
  // positive base.
  if (Base < 0) throw EInvalidOperation("Invalid floating point operation");
  return static_cast<double>(std::exp2l(static_cast<long double>(Exponent) * std::log2l(Base)));
}

int32_t PxFloor(double x) {
  if (std::isnan(x)) return 0;
  const double t = std::trunc(x);
  // trunc rounds toward zero, so a negative value with a fraction needs one less: -2.5 truncates
  // to -2 and becomes -3, while -2.0 stays.
  const double f = (x - t < 0) ? t - 1 : t;
  // Beyond the 32-bit range the result saturates rather than wrapping.
  if (f <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  // These range tests must precede the cast, because converting an out-of-range double to an
  // integer is undefined. Infinities end here or in the test above.
  if (f >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(f);
}

bool PxMMXSupported() {
#if defined(__i386__) || defined(__x86_64__)
  // Prepares the processor data that the next call reads, which matters if this runs during static
  // initialisation.
  __builtin_cpu_init();
  return __builtin_cpu_supports("mmx") != 0;
#else
  return false;
#endif
}

// ---------------------------------------------------------------- rectangles

bool PxBoxesOverlap(TPoint P1, TPoint P2, const TRect& R) {
  // The corners may come in any order, so they are sorted first. Boxes that merely share an edge
  // count as overlapping.
  const int32_t l = std::min(P1.X, P2.X), r = std::max(P1.X, P2.X);
  const int32_t t = std::min(P1.Y, P2.Y), b = std::max(P1.Y, P2.Y);
  return !(r < R.Left || l > R.Right || b < R.Top || t > R.Bottom);
}

// Each flag tells whether one edge of S lies within R's span on its axis, borders included. With R
// from 0 to 10 on both axes, S from 5 to 15 across and 2 to 8 down has its left, top and bottom
// edges inside and gives 1.
int32_t PxRectOverlapKind(const TRect& R, const TRect& S) {
  const bool l = S.Left >= R.Left && S.Left <= R.Right;
  const bool r = S.Right >= R.Left && S.Right <= R.Right;
  const bool t = S.Top >= R.Top && S.Top <= R.Bottom;
  const bool b = S.Bottom >= R.Top && S.Bottom <= R.Bottom;
  if (l && r && t && b) return 2;
  if (((l != r) && (t || b)) || ((l || r) && (t != b))) return 1;
  return 0;
}
