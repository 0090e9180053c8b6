/*
 * Checks the DICOM tag list and the dictionary that names its tags. Lists are built in memory with
 * AddTag, then read as text, searched through nested sequences, and passed through a stream and
 * back, with cut and oversized input as well. The dictionary is checked for order and for a few
 * known entries, and its names are compared with the output of dcmdump when that tool and a sample
 * file are present.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "OutsideTool.h"
#include "TestData.h"
#include "imaging/core/PxDICOMDict.h"
#include "imaging/core/PxDICOMTags.h"

namespace {

// Adds a zero byte after the value. Callers pass the length without it, so the zero is never part
// of the value.
std::unique_ptr<uint8_t[]> Bytes(std::initializer_list<uint8_t> b) {
  auto p = std::make_unique<uint8_t[]>(b.size() + 1);
  std::copy(b.begin(), b.end(), p.get());
  p[b.size()] = 0;
  return p;
}

std::unique_ptr<uint8_t[]> Text(const char* s) {
  const size_t n = std::strlen(s);
  auto p = std::make_unique<uint8_t[]>(n + 1);
  std::memcpy(p.get(), s, n + 1);
  return p;
}

}  // namespace

TEST(DICOMTags, ValuesShownByRepresentation) {
  TPxDICOMTags t;
  // Values are little-endian: 00 02 reads as 0x0200 = 512, and FE FF below reads as -2 because SS
  // is signed.
  t.AddTag(0x0028, 0x0010, "US", Bytes({0x00, 0x02}), 2, nullptr);
  float f = 1.5f;
  uint8_t fb[4];
  std::memcpy(fb, &f, 4);
  t.AddTag(0x0018, 0x0050, "FL", Bytes({fb[0], fb[1], fb[2], fb[3]}), 4, nullptr);
  t.AddTag(0x0010, 0x0010, "PNX", Text("Doe^John"), 8, nullptr);  // 3 characters: no type kept
  t.AddTag(0x0028, 0x0106, "SS", Bytes({0xFE, 0xFF}), 2, nullptr);
  t.AddTag(0x0028, 0x0107, "UL", Bytes({0xFF, 0xFF, 0xFF, 0xFF}), 4, nullptr);
  t.AddTag(0x0028, 0x0108, "US", Bytes({0x07}), 1, nullptr);  // too short for a US: shown as text
  t.AddTag(0x0028, 0x0109, "US", nullptr, -1, nullptr);
  EXPECT_EQ(t.GetTagString(0x0028, 0x0010), "512");
  EXPECT_EQ(t.GetTagString(1), "1.500000");
  EXPECT_EQ(t.GetTag(2)->DataType[0], 0);
  EXPECT_EQ(t.GetTagString(2), "Doe^John");
  EXPECT_EQ(t.GetTagString(3), "-2");
  EXPECT_EQ(t.GetTagString(4), "4294967295");
  EXPECT_EQ(t.GetTagString(5), "\x07");
  EXPECT_EQ(t.GetTag(6)->Data, nullptr);
  EXPECT_EQ(t.GetTagString(6), "");
  EXPECT_EQ(t.GetTag(7), nullptr);
  EXPECT_EQ(t.GetTagString(0x7777, 0x0001), "");
  // An index past the end is ignored, so of the seven tags only the one deleted by group and
  // element goes, leaving six.
  t.DeleteTag(99);
  t.DeleteTag(0x0028, 0x0106);
  EXPECT_EQ(t.GetCount(), 6);
  EXPECT_EQ(t.IndexOf(0x0028, 0x0106), -1);
}

TEST(DICOMTags, NestedSearchAndStreamRoundTrip) {
  TPxDICOMTags t;
  t.AddTag(0x0008, 0x0016, "UI", Text("1.2"), 3, nullptr);
  t.AddTag(0x0008, 0x0018, "UI", Text("1.3"), 3, nullptr);
  auto inner = std::make_unique<TPxDICOMTags>();
  inner->AddTag(0x0008, 0x1150, "UI", Text("x"), 1, nullptr);
  inner->AddTag(0x0008, 0x1155, "UI", Text("abc"), 3, nullptr);
  // Taken before the move: the outer tag then owns the inner list, and the search result can still
  // be compared with this address.
  TPxDICOMTags* innerPtr = inner.get();
  t.AddTag(0x0008, 0x1140, "SQ", nullptr, 0, std::move(inner));
  // Starts at a value that is no valid answer here, so the checks prove that the search writes idx
  // both on success (1) and on failure (-1).
  int32_t idx = 7;
  EXPECT_EQ(t.FindNestedTag(0x0008, 0x1155, nullptr, idx), innerPtr);
  EXPECT_EQ(idx, 1);
  EXPECT_EQ(t.FindNestedTag(0x0009, 0x1155, nullptr, idx), nullptr);
  EXPECT_EQ(idx, -1);

  TMemoryStream m;
  t.SaveToStream(m);
  // Saving leaves the position at the end, so the stream must be rewound before loading.
  m.SetPosition(0);
  TPxDICOMTags back;
  back.LoadFromStream(m);
  ASSERT_EQ(back.GetCount(), 3);
  ASSERT_NE(back.GetTagChilds(2), nullptr);
  EXPECT_EQ(back.GetTagChilds(2)->GetTagString(1), "abc");
  EXPECT_EQ(back.GetTagString(0), "1.2");
  // The value is 3 bytes long, so index 3 is the byte just past it.
  EXPECT_EQ(back.GetTag(0)->Data[3], 0);  // value followed by a zero

  TPxDICOMTags copy;
  copy.Assign(back);
  EXPECT_EQ(copy.GetTagChilds(0x0008, 0x1140)->GetTagString(0x0008, 0x1150), "x");
  EXPECT_EQ(copy.GetTag(2)->DataType[1], 'Q');

  // Every truncation of the stream raises a read error and never reads past it.
  const auto* bytes = static_cast<const uint8_t*>(m.Memory());
  for (int64_t n = 1; n < m.Size(); ++n) {
    TMemoryStream part;
    part.WriteBuffer(bytes, n);
    part.SetPosition(0);
    TPxDICOMTags x;
    EXPECT_THROW(x.LoadFromStream(part), EReadError) << n;
  }
  // A value length larger than the stream is refused before allocating.
  TMemoryStream huge;
  // The length bytes FF FF FF 7F make 0x7FFFFFFF, close to 2 GB, in a stream of 23 bytes.
  const uint8_t rec[] = {2, 1, 0, 0, 0, 8, 0, 16, 0, 'O', 'B', 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0};
  huge.WriteBuffer(rec, sizeof rec);
  huge.SetPosition(0);
  TPxDICOMTags y;
  EXPECT_THROW(y.LoadFromStream(huge), EReadError);
}

TEST(DICOMDictionary, OrderedAndKnownEntries) {
  for (int32_t i = 1; i < PxDICOMDictionaryCount; ++i) {
    const auto& a = PxDICOMDictionary[i - 1];
    const auto& b = PxDICOMDictionary[i];
    // Group and element form one 32-bit key, for example 0x00280010 for (0028,0010). Strictly
    // rising keys also rule out duplicate entries.
    ASSERT_LT((uint32_t(a.Group) << 16) | a.Element, (uint32_t(b.Group) << 16) | b.Element) << i;
  }
  TPxDICOMTags t;
  EXPECT_EQ(t.GetTagDescription(0x0000, 0x0000), "Group Length");
  EXPECT_TRUE(PxDICOMFindDictEntry(0x0000, 0x0001)->IsDeprecated);
  EXPECT_EQ(t.GetTagDescription(0x0000, 0x0002), "Affected SOP Class UID");
  EXPECT_EQ(t.GetTagDescription(0x0028, 0x0010), "Rows");
  EXPECT_EQ(PxDICOMFindDictEntry(0x0028, 0x0010)->DataType, dt_US);
  EXPECT_EQ(t.GetTagDescription(0xFFFE, 0xE0DD), "Sequence Delimitation Item");
  EXPECT_EQ(t.GetTagDescription(0x7FE1, 0x0001), "");
}

// The names agree with dcmtk's dictionary (its keywords are the names without spaces and marks).
TEST(DICOMDictionary, NamesAgreeWithDcmdump) {
  const auto file = TestDataPath("pydicom/CT_small.dcm");
  if (!ToolAvailable("dcmdump") || !std::filesystem::exists(file))
    GTEST_SKIP() << "dcmdump or the sample file is not available";
  int rc = -1;
  const std::string out = RunTool("dcmdump '" + file.string() + "'", rc);
  ASSERT_EQ(rc, 0) << out;
  TPxDICOMTags t;
  int checked = 0;
  // "Patient's Sex" has the keyword PatientSex: the possessive goes with the marks.
  auto norm = [](std::string s) {
    // This has to run while the apostrophes are still there. Dropping the marks first would turn
    // "Patient's Sex" into "patientssex", which does not match the keyword.
    for (size_t k; (k = s.find("'s")) != std::string::npos;) s.erase(k, 2);
    std::string r;
    for (char c : s)
      if (std::isalnum(static_cast<unsigned char>(c))) r += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
  };
  // Lines read "(gggg,eeee) VR value  # length, multiplicity Keyword".
  size_t pos = 0;
  while (pos < out.size()) {
    size_t eol = out.find('\n', pos);
    // The last line may lack a newline; it then ends with the text.
    if (eol == std::string::npos) eol = out.size();
    const std::string ln = out.substr(pos, eol - pos);
    pos = eol + 1;
    // The length is tested first so that the fixed positions can be read. Indented lines do not
    // start with a parenthesis and are passed over.
    if (ln.size() < 12 || ln[0] != '(' || ln[5] != ',' || ln[10] != ')') continue;
    const size_t hash = ln.rfind('#');
    const size_t sp = ln.rfind(' ');
    // The last space must lie behind the last '#'; only then is the text after it the keyword and
    // not part of the value.
    if (hash == std::string::npos || sp == std::string::npos || sp < hash) continue;
    const auto g = static_cast<uint16_t>(std::stoul(ln.substr(1, 4), nullptr, 16));
    const auto e = static_cast<uint16_t>(std::stoul(ln.substr(6, 4), nullptr, 16));
    if ((g & 1) || e == 0) continue;  // private tags and group lengths
    EXPECT_EQ(norm(t.GetTagDescription(g, e)), norm(ln.substr(sp + 1))) << ln;
    ++checked;
  }
  // Guards against a silent pass: if the output no longer had the expected form, each line would
  // be skipped and nothing compared.
  EXPECT_GT(checked, 40);
}
