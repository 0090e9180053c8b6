/*
 * Exercises a tagged binary format from the bottom up: text conversion between UTF-8 and
 * Windows-1252, then single values and tags on a stream, then complete files with their framing.
 * The stream checks run on a TMemoryStream and compare raw bytes and the position left behind.
 * Handler and memory stream share that position, so a test that writes must rewind before it reads
 * back. The file checks use a small concrete format inside a temporary directory that is removed
 * afterwards.
 */
#include <gtest/gtest.h>

#include "TestFiles.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "editor/core/Zarvo_Editor_TaggedStream.h"

using namespace std::string_literals;

namespace {

// The length is passed explicitly because the little-endian integers contain zero bytes, which
// would end a plain C string early.
std::string StreamBytes(TMemoryStream& ms) {
  return std::string(static_cast<const char*>(ms.Memory()), static_cast<size_t>(ms.Size()));
}

// Replaces the whole content and rewinds. Without the final step the position would stay behind
// the last byte written and a following read would find nothing.
void SetBytes(TMemoryStream& ms, const std::string& bytes) {
  ms.Clear();
  ms.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  ms.SetPosition(0);
}

// Builds the eight count bytes lowest first by shifting, so the result does not depend on the
// host's byte order: 5 becomes 05 followed by seven zero bytes.
std::string Le64(uint64_t v) {
  std::string s;
  for (int i = 0; i < 8; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// Owns one directory for its lifetime. The process id keeps parallel test runs apart and the
// counter keeps instances within one process apart. Removal uses the error_code overload, so a
// failed clean-up does not throw out of the destructor.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    static std::atomic<int> counter{0};
    path = std::filesystem::temp_directory_path() /
           ("zl_tagged_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// A minimal concrete format: an int32 in the header and one tag in the body.
class TTestFormat : public TIOFormatHandler {
public:
  using TIOFormatHandler::TIOFormatHandler;
  void WriteHeader(TIOFormatStreamHandler& stream) override { stream.WriteInt(HeaderValue); }
  void ReadHeader(TIOFormatStreamHandler& stream) override { stream.TryReadInt(HeaderValue); }
  void WriteBody(TIOFormatStreamHandler& stream) override {
    // The tag is written before the optional throw, so a simulated failure arrives when the header
    // and part of the body have already been produced.
    stream.WriteTag_Identifier("BODY");
    if (FailInBody) throw EWriteError("disk full");
  }
  void ReadBody(TIOFormatStreamHandler& stream) override { BodySeen = stream.TryReadTag_Identifier("BODY"); }
  int32_t HeaderValue = 0;
  bool BodySeen = false;
  bool FailInBody = false;
};

}  // namespace

TEST(Cp1252, ConvertsBothWaysAndReplacesWhatTheCodePageLacks) {
  struct Case {
    std::string utf8;
    std::string cp1252;
  };
  // These pairs must convert in both directions. The euro sign takes three bytes in UTF-8 and one,
  // 0x80, in the code page. Byte 0x81 has no printable character there and pairs with U+0081, so
  // it survives as well.
  const Case both[] = {
      {"Abc", "Abc"},          {"\xC3\xA9", "\xE9"},      {"\xE2\x82\xAC", "\x80"},
      {"\xC5\xB8", "\x9F"},    {"\xC2\x81", "\x81"},      {"\xC3\xBF", "\xFF"},
      {"\xE2\x84\xA2", "\x99"}, {"\xC2\xA0", "\xA0"},
  };
  for (const auto& c : both) {
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
    EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8) << c.utf8;
  }
  // A well-formed character the code page lacks costs one question mark whatever its length, so
  // the four-byte emoji gives one. Malformed input costs one per byte: two for the overlong pair,
  // three for the surrogate.
  const Case toAnsiOnly[] = {
      {"\xC4\x81", "?"},              // U+0101 is not in the code page
      {"\xF0\x9F\x98\x80", "?"},      // neither is an emoji
      {"\xC2\x80", "?"},              // U+0080 is a C1 control the code page maps elsewhere
      {"a\xC3", "a?"},                // cut-off sequence
      {"\xC0\x80", "??"},             // overlong encoding
      {"\xED\xA0\x80", "???"},        // surrogate
  };
  for (const auto& c : toAnsiOnly) EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;

  // Each of the 256 byte values, zero included, must come back unchanged, which requires that no
  // two bytes map to the same character.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST(TIOFormatStreamHandler, WritesPrimitivesAsExpectedBytes) {
  TMemoryStream ms;
  TIOFormatStreamHandler h(ms);
  h.WriteBool(true);
  h.WriteBool(false);
  h.WriteByte(0xAB);
  h.WriteInt(-2);
  h.WriteInt64(0x0102030405060708LL);
  h.WriteAnsiStr("\xC3\xA9\xE2\x82\xAC");  // "é€"
  h.WriteTag_Identifier("<<X>>");
  h.WriteAnsiStr_Direct("d\xC3\xA9");
  // The s suffix applies to the whole joined literal and keeps its zero bytes. The framed string's
  // count is 2, the characters after conversion, not the 5 bytes of UTF-8 passed in. The tag and
  // the direct string are written bare, with neither count nor frame.
  const std::string expected =
      "\x01\x00\xAB"s
      "\xFE\xFF\xFF\xFF"s
      "\x08\x07\x06\x05\x04\x03\x02\x01"s
      "<ANSISTRING_NCHARS_START>"
      "\x02\x00\x00\x00\x00\x00\x00\x00"s
      "<ANSISTRING_NCHARS_END>"
      "\xE9\x80"
      "<<X>>"
      "d\xE9";
  EXPECT_EQ(StreamBytes(ms), expected);
}

TEST(TIOFormatStreamHandler, EmptyFramedStringIs56BytesAndReadsBack) {
  TMemoryStream ms;
  TIOFormatStreamHandler h(ms);
  h.WriteAnsiStr("");
  // The start tag is 25 bytes, the count 8 and the end tag 23, which makes 56. The old "junk"
  // below shows that reading an empty string still overwrites the target.
  EXPECT_EQ(StreamBytes(ms), "<ANSISTRING_NCHARS_START>"s + std::string(8, '\0') + "<ANSISTRING_NCHARS_END>");
  ms.SetPosition(0);
  std::string v = "junk";
  EXPECT_TRUE(h.TryReadAnsiStr(v));
  EXPECT_EQ(v, "");
  EXPECT_EQ(ms.Position(), 56);
}

// Each try-read on a given input: its result, the position afterwards and, on success, the value.
TEST(TIOFormatStreamHandler, TryReadsReportFailureAndPutThePositionBack) {
  // The tag lengths explain the positions in the table: the count begins at 25, the end tag at 33
  // and the characters at 56.
  const std::string start = "<ANSISTRING_NCHARS_START>";
  const std::string end = "<ANSISTRING_NCHARS_END>";
  struct Case {
    const char* name;
    std::string input;
    std::function<bool(TIOFormatStreamHandler&, std::string&)> read;
    bool result;
    int64_t pos;
    std::string value;
  };
  // These adapters turn each value into text so that one table can hold reads of different types.
  auto readBool = [](TIOFormatStreamHandler& h, std::string& v) {
    bool b = false;
    const bool r = h.TryReadBool(b);
    v = b ? "true" : "false";
    return r;
  };
  auto readInt = [](TIOFormatStreamHandler& h, std::string& v) {
    int32_t i = 0;
    const bool r = h.TryReadInt(i);
    v = std::to_string(i);
    return r;
  };
  auto readInt64 = [](TIOFormatStreamHandler& h, std::string& v) {
    int64_t i = 0;
    const bool r = h.TryReadInt64(i);
    v = std::to_string(i);
    return r;
  };
  auto readTag = [](TIOFormatStreamHandler& h, std::string&) { return h.TryReadTag_Identifier("<<A>>"); };
  auto readStr = [](TIOFormatStreamHandler& h, std::string& v) { return h.TryReadAnsiStr(v); };
  // A failed read of a framed string goes back only to the start of the step that failed, not to
  // the start of the string: a cut count leaves 25, a wrong end tag 33, missing characters 56. The
  // count 0x100000005 has 5 in its low 32 bits, so cutting it to 32 bits would wrongly accept
  // "abcde". The largest count would overflow if it were added to the position.
  const Case cases[] = {
      {"bool 255 is true", "\xFF", readBool, true, 1, "true"},
      {"int -1", "\xFF\xFF\xFF\xFF", readInt, true, 4, "-1"},
      {"int with three bytes", "\x01\x02\x03", readInt, false, 0, ""},
      {"int64 with seven bytes", "\x01\x02\x03\x04\x05\x06\x07", readInt64, false, 0, ""},
      {"other tag", "<<B>>", readTag, false, 0, ""},
      {"cut tag", "<<A>", readTag, false, 0, ""},
      {"right tag", "<<A>>x", readTag, true, 5, ""},
      {"string without start tag", "<ANSISTRING_NCHARS_STARX>", readStr, false, 0, ""},
      {"string count cut off", start + "\x03\x00\x00"s, readStr, false, 25, ""},
      {"string end tag missing", start + Le64(1) + "<ANSISTRING_NCHARS_ENDX>x", readStr, false, 33, ""},
      {"string of five", start + Le64(5) + end + "abcde!", readStr, true, 61, "abcde"},
      {"string in Windows-1252", start + Le64(2) + end + "\xE9\x80", readStr, true, 58,
       "\xC3\xA9\xE2\x82\xAC"},
      {"string longer than the stream", start + Le64(6) + end + "abcde", readStr, false, 56, ""},
      {"string count above 32 bits", start + Le64(0x100000005ULL) + end + "abcde", readStr, false, 56, ""},
      {"string count negative", start + Le64(~0ULL) + end + "abcde", readStr, false, 56, ""},
      {"string count huge", start + Le64(0x7FFFFFFFFFFFFFFFULL) + end, readStr, false, 56, ""},
  };
  for (const auto& c : cases) {
    TMemoryStream ms;
    SetBytes(ms, c.input);
    TIOFormatStreamHandler h(ms);
    std::string value;
    EXPECT_EQ(c.read(h, value), c.result) << c.name;
    EXPECT_EQ(ms.Position(), c.pos) << c.name;
    // The value is compared only on success, since after a failure the number adapters still yield
    // "0" where the table holds an empty text.
    if (c.result) {
      EXPECT_EQ(value, c.value) << c.name;
    }
  }
}

TEST(TIOFormatStreamHandler, DirectReadWithoutExpectationSucceedsAtTheEnd) {
  TMemoryStream ms;
  SetBytes(ms, "ab");
  TIOFormatStreamHandler h(ms);
  std::string v;
  // With an empty expectation the length is an upper limit: asking for 5 gives the 2 bytes left,
  // and asking again at the end gives an empty string, still as success. With an expectation, too
  // little data is a failure and the position returns.
  EXPECT_TRUE(h.TryReadAnsiStr_Direct(v, 5, ""));
  EXPECT_EQ(v, "ab");
  EXPECT_TRUE(h.TryReadAnsiStr_Direct(v, 3, ""));
  EXPECT_EQ(v, "");
  ms.SetPosition(0);
  EXPECT_FALSE(h.TryReadAnsiStr_Direct(v, 3, "abc"));
  EXPECT_EQ(ms.Position(), 0);
}

TEST(TIOFormatStreamHandler, FindTagSearchesStartPositionsBelowToPos) {
  const std::string tag = "<<TAG>>";
  // The limit applies to where a tag starts, not where it ends: 999 is found although the tag runs
  // past 1000, while 1000 itself is out. The buffer holds 1100 bytes, so the tag is fully present
  // even in the case that must miss.
  for (const int64_t at : {0, 500, 999, 1000}) {
    std::string bytes(1100, 'x');
    bytes.replace(static_cast<size_t>(at), tag.size(), tag);
    TMemoryStream ms;
    SetBytes(ms, bytes);
    TIOFormatStreamHandler h(ms);
    const bool expectFound = at < 1000;
    // With false the position stays put whether or not the tag is found, so the second search
    // starts from 0 too. With true it ends behind the 7-byte tag, or at the limit after a miss.
    EXPECT_EQ(h.FindTag_Identifier(tag, 1000, false), expectFound) << at;
    EXPECT_EQ(ms.Position(), 0) << at;
    EXPECT_EQ(h.FindTag_Identifier(tag, 1000, true), expectFound) << at;
    EXPECT_EQ(ms.Position(), expectFound ? at + 7 : 1000) << at;
  }
  // A tag that straddles the end of a long search window is still found.
  std::string big(200000, 'y');
  // The tag covers bytes 65534 to 65540 and so crosses the 64 KiB mark, where a search in blocks
  // of that size has to carry bytes over. The limit passed below lies far beyond the stream's end,
  // which is allowed.
  big.replace(65534, tag.size(), tag);
  TMemoryStream ms;
  SetBytes(ms, big);
  TIOFormatStreamHandler h(ms);
  EXPECT_TRUE(h.FindTag_Identifier(tag, 1 << 30, true));
  EXPECT_EQ(ms.Position(), 65534 + 7);
}

TEST(TIOFormatHandler, WritesTheFramingAndReadsItBack) {
  TempDir dir;
  const auto file = dir.path / "t.bin";
  TTestFormat w("Test Sig \xC3\xA9", 5, 9);
  w.HeaderValue = 0x11223344;
  w.WritetoFile(file.string());
  // The class signature names the base class, not TTestFormat, and is followed by class version
  // 3.0. The format's own signature is stored in Windows-1252, so its last letter takes one byte.
  const std::string expected =
      "<<CLASSSIGNATURE_START>>TIOFormatHandler<<CLASSSIGNATURE_END>>"
      "<<CLASSVERSION_MAJOR_START>>\x03\x00\x00\x00"s
      "<<CLASSVERSION_MAJOR_END>>"
      "<<CLASSVERSION_MINOR_START>>\x00\x00\x00\x00"s
      "<<CLASSVERSION_MINOR_END>>"
      "<<SIGNATURE_START>>Test Sig \xE9<<SIGNATURE_END>>"
      "<<VERSION_MAJOR_START>>\x05\x00\x00\x00"s
      "<<VERSION_MAJOR_END>>"
      "<<VERSION_MINOR_START>>\x09\x00\x00\x00"s
      "<<VERSION_MINOR_END>>"
      "<<HEADER_GENERAL_START>>\x44\x33\x22\x11"
      "<<HEADER_GENERAL_END>>"
      "BODY";
  EXPECT_EQ(ReadFileText(file), expected);

  // The reader starts with version 0.0 and takes 5 and 9 from the file, so only the signature has
  // to match.
  TTestFormat r("Test Sig \xC3\xA9", 0, 0);
  ASSERT_TRUE(r.ReadFromFile(file.string()));
  EXPECT_EQ(r.MajorVersion(), 5);
  EXPECT_EQ(r.MinorVersion(), 9);
  EXPECT_EQ(r.HeaderValue, 0x11223344);
  EXPECT_TRUE(r.BodySeen);

  // Another format's signature, or a file without the class signature block, is refused.
  TTestFormat other("Other", 0, 0);
  EXPECT_FALSE(other.ReadFromFile(file.string()));
  // Dropping the first byte breaks the opening tag. Unrecognised content makes the read return
  // false, whereas a file that cannot be opened throws.
  WriteFileBytes(file, expected.substr(1));
  EXPECT_FALSE(r.ReadFromFile(file.string()));
  EXPECT_THROW(r.ReadFromFile((dir.path / "missing.bin").string()), EFOpenError);
}

TEST(TIOFormatHandler, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  const auto file = dir.path / "keep.bin";
  WriteFileBytes(file, "old contents");
  TTestFormat w("Sig", 1, 0);
  w.FailInBody = true;
  EXPECT_THROW(w.WritetoFile(file.string()), EWriteError);
  EXPECT_EQ(ReadFileText(file), "old contents");
  // A default-constructed directory iterator marks the end, so this counts entries: only keep.bin
  // may remain.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
  // FailInBody is still set, so getting EFCreateError shows that creating the file fails before
  // the body is written. Missing parent folders are not created.
  EXPECT_THROW(w.WritetoFile((dir.path / "no" / "such" / "folder.bin").string()), EFCreateError);
}
