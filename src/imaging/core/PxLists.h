// Small general types and routines of the image library: an integer-keyed hash table, a growable
// byte array, typed growable lists with a range and a current value, length-prefixed strings in
// streams, bit and byte-order routines, the row-length rule of every bitmap, a power function and
// rectangle overlap tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/Graphics.h"

// ---------------------------------------------------------------- THash1

class THash1Item : public TObject {
public:
  int32_t key = 0;
  std::unique_ptr<THash1Item> nextitem;
  int32_t value = 0;
};

// A fixed-size hash table of 2^Hbits slots of 32-bit keys with a 32-bit value each. A slot holds
// one key directly; only colliding keys go to a chain of items.
class THash1 : public TObject {
public:
  explicit THash1(int32_t Hbits);
  ~THash1() override;
  THash1(const THash1&) = delete;
  THash1& operator=(const THash1&) = delete;

  bool Insert(int32_t kk);  // false when the key was present
  // Inserts and tells where the value lives: the slot, and the chain item (nullptr for a key held
  // in the slot itself, and whenever the key was already present).
  bool Insert2(int32_t kk, int32_t& slot, THash1Item*& item);
  bool KeyPresent(int32_t kk) const;
  // Where a present key's value lives (as Insert2 tells for a new one); false when absent.
  bool Find(int32_t kk, int32_t& slot, THash1Item*& item) const;
  void SetValue(int32_t slot, THash1Item* item, int32_t v);
  int32_t GetValue(int32_t slot, THash1Item* item) const;
  bool IterateBegin();
  bool IterateNext();
  int32_t IterateGetValue() const;
  int32_t IterateGetKey() const;  // the key at the cursor

  int32_t nkeys = 0;

private:
  std::vector<int32_t> fMainKeys;
  std::vector<uint8_t> fMainKeysUse;  // 0 empty, 1 one key in the slot, 2 a chain
  std::vector<int32_t> fMainKeysValue;
  std::vector<std::unique_ptr<THash1Item>> fChains;  // first item of each chain slot
  int32_t fHdim;  // 2^Hbits slots
  int32_t fIteratePtr1 = -1;
  THash1Item* fIteratePtr2 = nullptr;
};

// ---------------------------------------------------------------- TPxByteArray

// Bytes that grow and shrink in steps of the block size.
class TPxByteArray : public TObject {
public:
  explicit TPxByteArray(int32_t InitBlockSize);
  ~TPxByteArray() override;
  TPxByteArray(const TPxByteArray&) = delete;
  TPxByteArray& operator=(const TPxByteArray&) = delete;

  uint8_t* Data() const { return fData; }
  int32_t Size() const { return fSize; }
  void SetSize(int32_t v);
  int32_t BlockSize() const { return fBlockSize; }
  void SetBlockSize(int32_t v) { fBlockSize = v < 1 ? 1 : v; }
  void AddByte(uint8_t v);
  void Clear();
  // Appends up to Count bytes read from Stream; returns how many arrived.
  int32_t AppendFromStream(TStream& Stream, int32_t Count);

private:
  void Reserve(int32_t NewReserved);
  uint8_t* fData = nullptr;
  int32_t fSize = 0;
  int32_t fReserved = 0;
  int32_t fBlockSize = 1;
};

// ---------------------------------------------------------------- TPxList and its kinds

enum TPxListChange : uint8_t { pxlItems = 1, pxlRange = 2, pxlCurrentValue = 4 };
using TPxListChanges = uint8_t;  // set of TPxListChange

// Value points to the list's stored current value (a double or an int32_t).
using TPxListCurrentValueEvent = std::function<void(TObject* Sender, void* Value)>;

// A growable array of fixed-size items. Reading or writing outside 0..Count-1 raises EListError.
class TPxList : public TObject {
public:
  TPxList(TPxListCurrentValueEvent OnGetCurrentValue, TPxListCurrentValueEvent OnSetCurrentValue);
  ~TPxList() override;
  TPxList(const TPxList&) = delete;
  TPxList& operator=(const TPxList&) = delete;

  int32_t Count() const { return fCount; }
  virtual void SetCount(int32_t v);  // grows the capacity to max(2 x capacity, v); new items uncleared
  int32_t Capacity() const { return fCapacity; }
  TPxListChanges Changed() const { return fChanged; }
  void SetChanged(TPxListChanges Value) { fChanged = Value; }
  virtual void Delete(int32_t idx);  // outside the list: nothing
  virtual void Clear();
  virtual void Assign(const TPxList* Source);

protected:
  int32_t AddItem(const void* Item);
  void InsertItem(int32_t idx, const void* Item);
  int32_t IndexOfItem(const void* Item) const;
  uint8_t* ItemPtr(int32_t idx) const;  // checked
  void WriteItem(int32_t idx, const void* Item);
  void Reblock(int32_t NewCapacity, int32_t Keep);

  int32_t fCapacity = 0;
  int32_t fCount = 0;
  TPxListCurrentValueEvent fOnGetCurrentValue;
  TPxListCurrentValueEvent fOnSetCurrentValue;
  int32_t fItemSize = 0;
  std::unique_ptr<uint8_t[]> fData;
  TPxListChanges fChanged = 0;
};

class TPxDoubleList : public TPxList {
public:
  explicit TPxDoubleList(TPxListCurrentValueEvent OnGetCurrentValue = nullptr,
                         TPxListCurrentValueEvent OnSetCurrentValue = nullptr);
  void Clear() override;
  void Assign(const TPxList* Source) override;  // raises EConvertError for another kind of list
  int32_t Add(double v) { return AddItem(&v); }
  void Insert(int32_t idx, double v) { InsertItem(idx, &v); }
  int32_t IndexOf(double v) const { return IndexOfItem(&v); }  // bitwise comparison
  double Items(int32_t idx) const;
  void SetItems(int32_t idx, double v) { WriteItem(idx, &v); }
  double RangeMin() const { return fRangeMin; }
  void SetRangeMin(double v) { fRangeMin = v; fChanged |= pxlRange; }
  double RangeMax() const { return fRangeMax; }
  void SetRangeMax(double v) { fRangeMax = v; fChanged |= pxlRange; }
  double RangeStep() const { return fRangeStep; }
  void SetRangeStep(double v) { fRangeStep = v; fChanged |= pxlRange; }
  double CurrentValue();  // OnGetCurrentValue may refresh it first
  void SetCurrentValue(double v);

private:
  double fRangeMin = 0;
  double fRangeMax = 0;
  double fRangeStep = 0;
  double fCurrentValue = 0;
};

class TPxIntegerList : public TPxList {
public:
  explicit TPxIntegerList(TPxListCurrentValueEvent OnGetCurrentValue = nullptr,
                          TPxListCurrentValueEvent OnSetCurrentValue = nullptr);
  void Clear() override;
  void Assign(const TPxList* Source) override;  // raises EConvertError for another kind of list
  int32_t Add(int32_t v) { return AddItem(&v); }
  void Insert(int32_t idx, int32_t v) { InsertItem(idx, &v); }
  int32_t IndexOf(int32_t v) const { return IndexOfItem(&v); }
  int32_t Items(int32_t idx) const;
  void SetItems(int32_t idx, int32_t v) { WriteItem(idx, &v); }
  int32_t RangeMin() const { return fRangeMin; }
  void SetRangeMin(int32_t v) { fRangeMin = v; fChanged |= pxlRange; }
  int32_t RangeMax() const { return fRangeMax; }
  void SetRangeMax(int32_t v) { fRangeMax = v; fChanged |= pxlRange; }
  int32_t RangeStep() const { return fRangeStep; }
  void SetRangeStep(int32_t v) { fRangeStep = v; fChanged |= pxlRange; }
  int32_t CurrentValue();
  void SetCurrentValue(int32_t v);

private:
  int32_t fRangeMin = 0;
  int32_t fRangeMax = 0;
  int32_t fRangeStep = 0;
  int32_t fCurrentValue = 0;
};

// Items of RecordSize bytes each, copied in and out.
class TPxRecordList : public TPxList {
public:
  explicit TPxRecordList(int32_t RecordSize);  // CreateList
  int32_t Add(const void* Rec) { return AddItem(Rec); }
  void Insert(int32_t idx, const void* Rec) { InsertItem(idx, Rec); }
  int32_t IndexOf(const void* Rec) const { return IndexOfItem(Rec); }
  void* Items(int32_t idx) const { return ItemPtr(idx); }
  void SetItems(int32_t idx, const void* Rec) { WriteItem(idx, Rec); }
};

// ---------------------------------------------------------------- stream routines

// int32 length (little-endian), then the bytes.
void PxStreamWriteAnsiString(TStream& Stream, const std::string& S);
// Raises EReadError when the stream ends early or the length is negative.
void PxStreamReadAnsiString(TStream& Stream, std::string& S);
// int32 count, then each line as Windows-1252 text by PxStreamWriteAnsiString.
void PxStreamWriteStringList(TStream& Stream, const TStringList& List);
void PxStreamReadStringList(TStream& Stream, TStringList& List);
// Sets Error when fewer than Count bytes were written; never clears it.
void PxStreamWriteChecked(TStream& Stream, bool& Error, const void* Buffer, int32_t Count);

// ---------------------------------------------------------------- bits, bytes and formats

// Row length in bytes for Width pixels of BitsPerPixel bits aligned to Alignment bits.
int64_t PxBitmapRowLen(int32_t Width, int32_t BitsPerPixel, int32_t Alignment);
int32_t PxVclPixelFormatBitCount(TPixelFormat Format);
int64_t PxVclBitmapRowLen(int32_t Width, TPixelFormat Format);
int32_t PxBitMaskWidth(uint32_t Mask);  // width of a bit-field colour channel
int32_t PxBitMaskEnd(uint32_t n);       // bits needed for n distinct values; -1 for 0
void PxReverseByteBits(uint8_t& b);
void PxReverseDWordBits(uint32_t& v);
uint32_t PxSwapWord(uint32_t v);        // swaps the two low bytes, keeps the high ones
void PxSwapWordBuffer(void* Buffer, int32_t n);
uint32_t PxSwapDWord(uint32_t v);

// ---------------------------------------------------------------- numbers

double PxPower(double Base, double Exponent);
int32_t PxFloor(double x);
bool PxMMXSupported();

// ---------------------------------------------------------------- rectangles (inclusive)

// False when the box spanned by the two corners lies wholly beside R.
bool PxBoxesOverlap(TPoint P1, TPoint P2, const TRect& R);
// 2: S's edges all within R; 1: partly; 0: apart (also when S encloses R).
int32_t PxRectOverlapKind(const TRect& R, const TRect& S);
