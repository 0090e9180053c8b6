/*
 * Checks the small helpers behind PxLists.h: bitmap row sizes, bit and byte swaps, powers,
 * rectangle overlap, a hash with integer keys, growing typed lists, a byte array and string
 * streaming. The tests share no objects, so they can run in any order. Inside a test, though, the
 * hash, lists and streams carry their contents from one expectation to the next, so moving a call
 * changes the results expected after it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/core/PxLists.h"

TEST(PxBits, RowLengthsMasksAndSwaps) {
  // The row's bits are rounded up to the alignment given in bits, then turned into bytes: 10
  // pixels of 24 bits are 240 bits, rounded up to 256, which is 32 bytes.
  EXPECT_EQ(PxBitmapRowLen(10, 24, 32), 32);
  EXPECT_EQ(PxBitmapRowLen(33, 1, 32), 8);
  EXPECT_EQ(PxBitmapRowLen(3, 8, 16), 4);
  EXPECT_EQ(PxBitmapRowLen(0, 24, 32), 0);
  EXPECT_EQ(PxBitmapRowLen(100000, 48, 8), 600000);
  // Rows here align to 32 bits: 3 * 24 = 72 bits round up to 96, or 12 bytes.
  EXPECT_EQ(PxVclBitmapRowLen(3, pf24bit), 12);
  EXPECT_EQ(PxVclPixelFormatBitCount(pfDevice), 0);

  // A mask with a single bit ends at that bit's own index (16 gives 4), while one with more bits
  // ends one past its highest bit (0x3E0, bits 5 to 9, gives 10). An empty mask ends at -1. The
  // width is that of a run of adjacent bits, not a count of set bits, so 5 (binary 101) is 1 wide.
  const struct { uint32_t v; int32_t width, end; } masks[] = {
      {0x3E0, 5, 10}, {0, 0, -1}, {1, 1, 0}, {2, 1, 1}, {3, 2, 2}, {5, 1, 3},
      {16, 1, 4}, {255, 8, 8}, {256, 1, 8}, {0xFFFFFFFFu, 32, 32}, {0xF0000000u, 4, 32}, {0x80000000u, 1, 31}};
  for (const auto& m : masks) {
    EXPECT_EQ(PxBitMaskWidth(m.v), m.width) << std::hex << m.v;
    EXPECT_EQ(PxBitMaskEnd(m.v), m.end) << std::hex << m.v;
  }

  uint32_t d = 1;
  PxReverseDWordBits(d);
  EXPECT_EQ(d, 1u << 31);
  d = 0x12345678;
  PxReverseDWordBits(d);
  EXPECT_EQ(d, 0x1E6A2C48u);
  uint8_t b = 0x01;
  PxReverseByteBits(b);
  EXPECT_EQ(b, 0x80);
  b = 0xC2;
  PxReverseByteBits(b);
  EXPECT_EQ(b, 0x43);
  // Only the low two bytes trade places; the upper half 0x1234 stays.
  EXPECT_EQ(PxSwapWord(0x12345678), 0x12347856u);
  EXPECT_EQ(PxSwapDWord(0x12345678), 0x78563412u);
  uint8_t words[4] = {1, 2, 3, 4};
  // The count is in words, not bytes: 2 covers all four bytes and leaves 2, 1, 4, 3.
  PxSwapWordBuffer(words, 2);
  EXPECT_EQ(words[0], 2);
  EXPECT_EQ(words[3], 3);
}

TEST(PxNumbers, PowerAndFloor) {
  // Zero to the power 0 is 1, but zero to any other exponent listed is 0, even -1, where a plain
  // division would give infinity. The exponent 3e9 does not fit in 32 bits.
  const struct { double base, exp, want; } powers[] = {
      {2, 10, 1024}, {2, -2, 0.25}, {0, 0, 1}, {0, -1, 0}, {4, 0.5, 2}, {-2, 3, -8},
      {3, 1, 3}, {3, 2, 9}, {2, -3, 0.125}, {10, -1, 0.1}, {0, 0.5, 0}, {0, 3e9, 0}};
  for (const auto& p : powers) EXPECT_DOUBLE_EQ(PxPower(p.base, p.exp), p.want) << p.base << "^" << p.exp;
  // A negative base works with the whole exponent 3 above, but a fractional one has no real result
  // and raises.
  EXPECT_THROW(PxPower(-2, 0.5), EInvalidOperation);

  EXPECT_EQ(PxFloor(-1.5), -2);
  EXPECT_EQ(PxFloor(1.5), 1);
  EXPECT_EQ(PxFloor(-2), -2);
  // A result too large for 32 bits is held at the limit instead of wrapping.
  EXPECT_EQ(PxFloor(1e12), INT32_MAX);
}

TEST(PxRects, BoxesAndOverlapKinds) {
  const TRect r{10, 10, 20, 20};
  EXPECT_TRUE(PxBoxesOverlap({25, 25}, {5, 5}, r));  // corners in any order
  EXPECT_TRUE(PxBoxesOverlap({20, 20}, {30, 30}, r));  // touching counts (inclusive)
  EXPECT_FALSE(PxBoxesOverlap({21, 0}, {30, 30}, r));
  EXPECT_FALSE(PxBoxesOverlap({0, 0}, {30, 9}, r));

  // Kind 1 needs both a column edge and a row edge of the second rectangle within the first. Kind
  // 0 therefore does not prove that the two are apart, as the last case shows.
  EXPECT_EQ(PxRectOverlapKind(r, TRect{12, 12, 18, 18}), 2);  // inside
  EXPECT_EQ(PxRectOverlapKind(r, TRect{15, 15, 25, 25}), 1);  // one corner inside
  EXPECT_EQ(PxRectOverlapKind(r, TRect{15, 5, 25, 15}), 1);   // one column and one row edge inside
  EXPECT_EQ(PxRectOverlapKind(r, TRect{15, 5, 25, 25}), 0);   // only a column edge inside
  EXPECT_EQ(PxRectOverlapKind(r, TRect{30, 30, 40, 40}), 0);  // apart
  EXPECT_EQ(PxRectOverlapKind(r, TRect{0, 0, 30, 30}), 0);    // enclosing
}

TEST(THash1, CollisionsChainAndIterateInOrder) {
  // The size is a power of two: 4 gives 16 slots, and the low four bits of a key choose one, so 3,
  // 19 and 35 all land on slot 3.
  THash1 h(4);
  int32_t slot;
  THash1Item* item;
  ASSERT_TRUE(h.Insert2(3, slot, item));
  EXPECT_EQ(slot, 3);
  EXPECT_EQ(item, nullptr);  // held in the slot itself
  h.SetValue(slot, item, 300);
  // Slot and item together say where a value lives. Once 19 shares the slot, key 3 lives in the
  // chain as well, so the pair obtained for it earlier must be looked up again before use.
  ASSERT_TRUE(h.Insert2(19, slot, item));
  EXPECT_EQ(slot, 3);
  ASSERT_NE(item, nullptr);  // chained
  h.SetValue(slot, item, 1900);
  // A key already present is refused and leaves the key count as it was.
  EXPECT_FALSE(h.Insert(19));
  EXPECT_FALSE(h.Insert(3));
  EXPECT_EQ(h.nkeys, 2);
  EXPECT_TRUE(h.Insert(-1));  // slot 15
  EXPECT_TRUE(h.KeyPresent(19));
  EXPECT_FALSE(h.KeyPresent(35));

  std::vector<int32_t> seen;
  // Slots are walked in rising order and a chain in order of insertion. Key -1 was inserted
  // without a value and reads as 0.
  for (bool ok = h.IterateBegin(); ok; ok = h.IterateNext()) seen.push_back(h.IterateGetValue());
  EXPECT_EQ(seen, (std::vector<int32_t>{300, 1900, 0}));  // the key moved into the chain keeps its value
  std::vector<int32_t> keys;
  for (bool ok = h.IterateBegin(); ok; ok = h.IterateNext()) keys.push_back(h.IterateGetKey());
  EXPECT_EQ(keys, (std::vector<int32_t>{3, 19, -1}));

  // Present keys are found where their values live, chained or not.
  for (const auto& [key, value] : {std::pair{3, 300}, std::pair{19, 1900}}) {
    ASSERT_TRUE(h.Find(key, slot, item)) << key;
    EXPECT_EQ(h.GetValue(slot, item), value);
  }
  EXPECT_FALSE(h.Find(35, slot, item));
  ASSERT_TRUE(h.Find(-1, slot, item));
  h.SetValue(slot, item, 7);
  ASSERT_TRUE(h.Find(-1, slot, item));
  EXPECT_EQ(h.GetValue(slot, item), 7);
}

TEST(TPxList, CapacityGrowthDeleteAndAssign) {
  TPxIntegerList l;
  std::vector<int32_t> caps;
  for (int32_t v : {1, 2, 3}) {
    l.Add(v);
    caps.push_back(l.Capacity());
  }
  // Capacity doubles when an item no longer fits.
  EXPECT_EQ(caps, (std::vector<int32_t>{1, 2, 4}));
  l.Delete(0);
  EXPECT_EQ(l.Count(), 2);
  // Deleting also gives memory back: capacity drops from 4 to 2 with the count.
  EXPECT_EQ(l.Capacity(), 2);
  EXPECT_EQ(l.Items(0), 2);
  l.Delete(5);  // outside: nothing
  EXPECT_EQ(l.Count(), 2);
  l.Insert(0, 9);
  // The list is now 9, 2, 3, 7, which makes 4 the first index out of range.
  l.Insert(10, 7);  // past the end adds
  EXPECT_EQ(l.IndexOf(9), 0);
  EXPECT_EQ(l.IndexOf(7), 3);
  EXPECT_EQ(l.IndexOf(42), -1);
  EXPECT_THROW(l.Items(4), EListError);
  EXPECT_THROW(l.SetItems(-1, 0), EListError);

  TPxIntegerList two;
  two.Add(5);
  two.Add(6);
  two.SetRangeMax(99);
  TPxIntegerList big;
  // Starting with more items than the source shows that Assign shrinks both count and capacity.
  big.SetCount(10);
  big.Assign(&two);
  EXPECT_EQ(big.Count(), 2);
  EXPECT_EQ(big.Capacity(), 2);
  EXPECT_EQ(big.RangeMax(), 99);
  big.Add(1);
  EXPECT_EQ(big.Capacity(), 4);

  TPxDoubleList d;
  d.Add(-0.0);
  EXPECT_EQ(d.IndexOf(0.0), -1);  // bitwise comparison
  EXPECT_THROW(d.Assign(&two), EConvertError);
  // A failed Assign between lists of different item types does not leave the target untouched: it
  // already has the source's count of 2.
  EXPECT_EQ(d.Count(), 2);  // the base part was copied first

  struct Rec { int32_t a; int16_t b; };
  TPxRecordList rl(sizeof(Rec));
  const Rec r1{1, 2}, r2{3, 4};
  rl.Add(&r1);
  rl.Insert(0, &r2);
  EXPECT_EQ(static_cast<Rec*>(rl.Items(1))->a, 1);
  EXPECT_EQ(rl.IndexOf(&r2), 0);
}

TEST(TPxList, CurrentValueEventsAndChanges) {
  double seenSet = 0;
  // The first callback supplies the value whenever it is read, the second is told of each value
  // set.
  TPxDoubleList l([](TObject*, void* v) { *static_cast<double*>(v) = 7.5; },
                  [&](TObject*, void* v) { seenSet = *static_cast<double*>(v); });
  EXPECT_EQ(l.Changed(), 0);
  l.SetCurrentValue(2.5);
  EXPECT_EQ(seenSet, 2.5);
  EXPECT_EQ(l.CurrentValue(), 7.5);  // the reader refreshes the value first
  l.SetRangeStep(0.5);
  l.Add(1);
  EXPECT_EQ(l.Changed(), pxlItems | pxlRange | pxlCurrentValue);
  // Clear resets the range and the current value along with the items, so no flag remains.
  l.Clear();
  EXPECT_EQ(l.Changed(), 0);
}

TEST(TPxByteArray, GrowsByBlocksAndAppendsWhatArrives) {
  // Blocks of 4 make ten bytes outgrow the storage more than once.
  TPxByteArray a(4);
  for (int i = 0; i < 10; ++i) a.AddByte(static_cast<uint8_t>(i));
  EXPECT_EQ(a.Size(), 10);
  EXPECT_EQ(a.Data()[9], 9);
  a.SetSize(2);
  EXPECT_EQ(a.Data()[1], 1);

  TMemoryStream m;
  m.Write("abc", 3);
  m.SetPosition(0);
  // Ten bytes are asked for but three exist, so the size grows from 2 to 5, not to 12.
  EXPECT_EQ(a.AppendFromStream(m, 10), 3);
  EXPECT_EQ(a.Size(), 5);
  EXPECT_EQ(a.Data()[4], 'c');
  a.Clear();
  EXPECT_EQ(a.Size(), 0);
}

TEST(PxStreamStrings, RoundTripsAndRefusesDamage) {
  TMemoryStream m;
  PxStreamWriteAnsiString(m, "abc");
  TStringList list;
  list.Add("caf\xC3\xA9 \xE2\x82\xAC");  // "café €" in UTF-8
  list.Add("");
  PxStreamWriteStringList(m, list);
  const auto* bytes = static_cast<const uint8_t*>(m.Memory());
  // A string is a 4-byte length, low byte first, then its bytes. "abc" fills bytes 0 to 6, the
  // list count starts at 7, the first item's length at 11 and its text at 15, which puts é at 18
  // and € at 20.
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(bytes[1], 0);
  // count 2, then length 6 and the Windows-1252 bytes
  EXPECT_EQ(bytes[7], 2);
  EXPECT_EQ(bytes[11], 6);
  EXPECT_EQ(bytes[18], 0xE9);
  EXPECT_EQ(bytes[20], 0x80);

  m.SetPosition(0);
  std::string s;
  PxStreamReadAnsiString(m, s);
  EXPECT_EQ(s, "abc");
  TStringList back;
  // Reading must replace what the list held, so this entry has to be gone afterwards.
  back.Add("old");
  PxStreamReadStringList(m, back);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.Strings(0), list.Strings(0));
  EXPECT_EQ(back.Strings(1), "");

  // A length beyond the data, or a negative one, is a read error.
  const uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0x7F, 'x'};
  const uint8_t negative[] = {0xFF, 0xFF, 0xFF, 0xFF};
  TMemoryStream h, n;
  h.Write(huge, sizeof huge);
  n.Write(negative, sizeof negative);
  h.SetPosition(0);
  n.SetPosition(0);
  EXPECT_THROW(PxStreamReadAnsiString(h, s), EReadError);
  EXPECT_THROW(PxStreamReadAnsiString(n, s), EReadError);

  bool error = false;
  PxStreamWriteChecked(m, error, "ok", 2);
  EXPECT_FALSE(error);
  uint8_t none[1];
  struct Refusing : TStream {
    int32_t Read(void*, int32_t) override { return 0; }
    // Reports half of what was asked, so a request for 1 byte writes 0 and counts as a failure.
    int32_t Write(const void*, int32_t C) override { return C / 2; }
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
  } refusing;
  PxStreamWriteChecked(refusing, error, none, 1);
  EXPECT_TRUE(error);
  // A later good write keeps the flag set, so a caller can check once after a series of writes.
  PxStreamWriteChecked(m, error, "ok", 2);
  EXPECT_TRUE(error);  // never cleared
}
