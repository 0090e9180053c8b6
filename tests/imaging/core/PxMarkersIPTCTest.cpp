/*
 * Exercises the JPEG marker list and the IPTC data set list, both of which hold typed chunks of
 * bytes. Markers are added out of order, sorted, saved to a stream and loaded back. IPTC items are
 * turned into a standard block, with or without the Photoshop header, compared with bytes written
 * out by hand and then read again. Damaged input must end the reading without running past the
 * data.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/core/PxIPTC.h"
#include "imaging/core/PxMarkers.h"

namespace {

// Returns the saved block as a vector. A null buffer, which is what an empty list gives, becomes
// an empty vector.
std::vector<uint8_t> Bytes(const TPxIPTCInfoList& l, bool header) {
  std::unique_ptr<uint8_t[]> buf;
  int32_t len = -1;
  l.SaveToStandardBuffer(buf, len, header);
  return buf ? std::vector<uint8_t>(buf.get(), buf.get() + len) : std::vector<uint8_t>();
}

// Builds an ICC chunk head: the 11-letter name with its closing zero fills bytes 0 to 11, byte 12
// is the chunk's number and byte 13 the total of 3.
std::vector<uint8_t> ICCChunk(uint8_t seq) {
  std::vector<uint8_t> v(20, 0);
  std::memcpy(v.data(), "ICC_PROFILE", 12);
  v[12] = seq;
  v[13] = 3;
  return v;
}

}  // namespace

TEST(MarkerList, AddFindAndSort) {
  TPxMarkerList m;
  const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(m.AddMarker(0xE1, ten, 10), 0);
  EXPECT_EQ(m.IndexOf(0xE1), 0);
  EXPECT_EQ(m.MarkerLength(0), 10);
  EXPECT_EQ(m.IndexOf(0xFE), -1);
  EXPECT_THROW(m.MarkerType(1), EListError);
  m.Clear();

  m.AddMarker(0xFE, "c", 1);
  const char xmp[] = "http://ns.adobe.com/xap/1.0/";
  m.AddMarker(0xE1, xmp, sizeof xmp);
  // The chunks go in as 3, 1, 2 so that only sorting by their number can put the profile together
  // correctly.
  for (uint8_t seq : {3, 1, 2}) {
    const auto c = ICCChunk(seq);
    m.AddMarker(0xE2, c.data(), static_cast<uint16_t>(c.size()));
  }
  m.AddMarker(0xE0, "JFIF", 5);
  m.AddMarker(0xE1, "Exif\0\0II", 8);
  // Sorting is by type first. Markers of equal type are then ordered by content: Exif goes before
  // XMP although it was added later, and ICC chunks follow byte 12.
  m.Sort();
  const uint8_t types[] = {0xE0, 0xE1, 0xE1, 0xE2, 0xE2, 0xE2, 0xFE};
  ASSERT_EQ(m.Count(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(m.MarkerType(i), types[i]) << i;
  EXPECT_EQ(std::memcmp(m.MarkerData(1), "Exif", 4), 0);  // EXIF APP1 first
  for (int i = 0; i < 3; ++i) EXPECT_EQ(static_cast<const uint8_t*>(m.MarkerData(3 + i))[12], i + 1);

  TMemoryStream s;
  m.SaveToStream(s);
  s.SetPosition(0);
  TPxMarkerList back;
  back.LoadFromStream(s);
  ASSERT_EQ(back.Count(), 7);
  EXPECT_EQ(back.MarkerLength(2), sizeof xmp);
  EXPECT_EQ(back.MarkerStream(2)->Position(), 0);
  back.DeleteMarkerInstances(0xE2);
  EXPECT_EQ(back.Count(), 4);

  TPxMarkerList empty;
  TMemoryStream e;
  empty.SaveToStream(e);
  // Even an empty list writes one leading byte and a 4-byte count.
  EXPECT_EQ(e.Size(), 5);
  // A payload length beyond the stream is refused.
  const uint8_t bad[] = {0, 1, 0, 0, 0, 0xE1, 0x10, 0, 0, 0, 'x'};
  TMemoryStream b;
  // The marker claims 16 payload bytes where the stream holds far fewer.
  b.WriteBuffer(bad, sizeof bad);
  b.SetPosition(0);
  EXPECT_THROW(back.LoadFromStream(b), EReadError);
}

// Records are written in ascending order, so the envelope's character set (1:90) comes before the
// texts it describes; the data sets of a record keep their order.
TEST(IPTCList, RecordsInAscendingOrder) {
  TPxIPTCInfoList l;
  l.AddStringItem(2, 80, "b");
  l.AddStringItem(2, 25, "k");
  l.AddStringItem(1, 90, "\x1b%G");
  // Each data set is 0x1C, record, number, a 2-byte length with the high byte first, then the
  // data. The version data set 2:0 is put in ahead of the first item of record 2. These 27 bytes
  // get a closing zero to make the length even.
  const std::vector<uint8_t> plain = {0x1C, 1, 90, 0, 3, 0x1B, '%', 'G', 0x1C, 2, 0, 0, 2, 0, 2,
                                      0x1C, 2, 80, 0, 1, 'b', 0x1C, 2, 25, 0, 1, 'k', 0};
  EXPECT_EQ(Bytes(l, false), plain);
  const auto withHead = Bytes(l, true);
  // The head takes 26 bytes. With it the version data set is left out, so the items alone give 8 +
  // 6 + 6 = 20.
  ASSERT_EQ(withHead.size(), 26u + 20u);
  EXPECT_EQ(std::vector<uint8_t>(withHead.begin() + 26, withHead.begin() + 34),
            (std::vector<uint8_t>{0x1C, 1, 90, 0, 3, 0x1B, '%', 'G'}));
}

TEST(IPTCList, StandardBlockBytes) {
  TPxIPTCInfoList l;
  // An empty list yields nothing at all, not even the head.
  EXPECT_TRUE(Bytes(l, true).empty());
  l.AddStringItem(2, 120, "abc");
  EXPECT_TRUE(l.UserChanged());
  l.AddStringItem(2, 0, "\x00\x02");  // the version dataset is never written from the list
  l.AddStringItem(2, 5, "");          // nor an empty item
  const std::vector<uint8_t> plain = {0x1C, 2, 0, 0, 2, 0, 2, 0x1C, 2, 0x78, 0, 3, 'a', 'b', 'c', 0};
  EXPECT_EQ(Bytes(l, false), plain);
  const auto withHead = Bytes(l, true);
  ASSERT_EQ(withHead.size(), 34u);
  EXPECT_EQ(std::memcmp(withHead.data(), "Photoshop 3.0\0008BIM\x04\x04\0\0", 22), 0);
  // The block size, high byte first: the one item written takes 5 + 3 = 8 bytes.
  EXPECT_EQ(std::vector<uint8_t>(withHead.begin() + 22, withHead.begin() + 26), (std::vector<uint8_t>{0, 0, 0, 8}));

  TPxIPTCInfoList back;
  EXPECT_TRUE(back.LoadFromStandardBuffer(withHead.data(), 34));
  EXPECT_FALSE(back.UserChanged());
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back.StringItem(0), "abc");
  EXPECT_EQ(back.DataSet(0), 120);
  // A block without the Photoshop head loads as well, and loading replaces the earlier item
  // instead of adding to it.
  EXPECT_TRUE(back.LoadFromStandardBuffer(plain.data(), 16));
  EXPECT_EQ(back.Count(), 2);  // the version dataset is read back too

  // A long item uses the extended length head.
  TPxIPTCInfoList big;
  std::vector<uint8_t> data(40000, 'z');
  big.AddBufferItem(2, 25, data.data(), 40000);
  const auto bb = Bytes(big, false);
  // 40000 does not fit in the 15 bits of a normal length, so the top bit is set and 0x8004 says
  // that four length bytes follow: 0x9C40 is 40000.
  const std::vector<uint8_t> head = {0x1C, 2, 25, 0x80, 0x04, 0, 0, 0x9C, 0x40};
  // Skips the 7 bytes of the version data set.
  EXPECT_TRUE(std::equal(head.begin(), head.end(), bb.begin() + 7));
  EXPECT_TRUE(back.LoadFromStandardBuffer(bb.data(), static_cast<int32_t>(bb.size())));
  EXPECT_EQ(back.GetItemLength(1), 40000);

  // Text items go through Windows-1252.
  back.SetStringItem(0, "Café €");
  EXPECT_EQ(back.GetItemLength(0), 6);
  EXPECT_EQ(static_cast<const uint8_t*>(back.GetItemData(0))[5], 0x80);
  EXPECT_EQ(back.StringItem(0), "Café €");
  // An index out of range gives an empty result here, whereas the marker list raises.
  EXPECT_EQ(back.StringItem(9), "");
  EXPECT_EQ(back.GetItemData(9), nullptr);
}

TEST(IPTCList, MalformedBlocksEndReading) {
  TPxIPTCInfoList l;
  const uint8_t none[] = {1, 2, 3, 4};
  EXPECT_FALSE(l.LoadFromStandardBuffer(none, 4));
  EXPECT_EQ(l.Count(), 0);
  EXPECT_FALSE(l.UserChanged());
  // Every truncation of a valid block keeps the complete datasets and reads nothing beyond.
  TPxIPTCInfoList src;
  src.AddStringItem(2, 5, "title");
  src.AddStringItem(2, 120, std::string(300, 'c'));
  const auto full = Bytes(src, true);
  for (size_t n = 1; n <= full.size(); ++n) {
    // Each cut gets a vector of its own, so a read past the end leaves the allocation instead of
    // landing in the rest of the block.
    std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    l.LoadFromStandardBuffer(cut.data(), static_cast<int32_t>(n));
    EXPECT_LE(l.Count(), 2);
  }
  EXPECT_EQ(l.Count(), 2);
  // A 4-byte length claiming more than the block holds ends the reading.
  const uint8_t huge[] = {0x1C, 2, 25, 0x80, 0x04, 0x7F, 0xFF, 0xFF, 0xFF, 'a'};
  EXPECT_FALSE(l.LoadFromStandardBuffer(huge, sizeof huge));
  // This length has its top bit set and would be negative as a signed 32-bit number, so a plain
  // "too large" comparison could miss it.
  const uint8_t neg[] = {0x1C, 2, 25, 0x80, 0x04, 0x80, 0, 0, 0, 'a'};
  EXPECT_FALSE(l.LoadFromStandardBuffer(neg, sizeof neg));

  TMemoryStream s;
  src.SaveToStream(s);
  s.SetPosition(0);
  l.LoadFromStream(s);
  EXPECT_EQ(l.StringItem(0), "title");
  // Loading from a stream counts as a change by the user, unlike loading from a standard buffer.
  EXPECT_TRUE(l.UserChanged());
}
