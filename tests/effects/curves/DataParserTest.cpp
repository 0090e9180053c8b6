/*
 * Feeds tagged lines to the parser and checks what it gives back. A block lies between a
 * NAME_TAG_START and a NAME_TAG_END line; a typed block begins with a type line, and a float block
 * also stores its decimal separator. The line lists are set directly or built with the Add calls,
 * then read through the Parse calls, and the last tests take them through a text file and an ini
 * section.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "effects/curves/QelComps_DataParser.h"
#include "imaging/core/PxUtils.h"

namespace {

TQelComps_DataParser WithLines(bool sequential, std::vector<std::string> lines) {
  TQelComps_DataParser p(sequential);
  p.Lines() = std::move(lines);
  return p;
}

// Saves the separator when created and restores it when destroyed. An ASSERT that leaves the test
// early therefore still hands the old separator to the tests that follow.
struct SeparatorGuard {
  char old = PxGetDecimalSeparator();
  ~SeparatorGuard() { PxSetDecimalSeparator(old); }
};

}  // namespace

TEST(DataParser, EmptyBlockExistsButHasNoValue) {
  auto p = WithLines(false, {"A_TAG_START", "A_TAG_END", "B_TAG_END", "B_TAG_START", "x"});
  std::string v = "unchanged";
  EXPECT_TRUE(p.TagExists("A"));
  EXPECT_FALSE(p.ParseTag("A", v));
  EXPECT_EQ(v, "unchanged");
  EXPECT_TRUE(p.TagExists("B"));  // end before start: found, but no block
  EXPECT_FALSE(p.ParseTag("B", v));
  EXPECT_FALSE(p.TagExists("C"));
}

TEST(DataParser, RepeatedTagsFirstOrSequentialWithWrap) {
  const std::vector<std::string> lines{"T_TAG_START", "one", "T_TAG_END", "U_TAG_START", "u", "U_TAG_END",
                                       "T_TAG_START", "two", "T_TAG_END"};
  std::string v;
  auto plain = WithLines(false, lines);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(plain.ParseTag("T", v));
    EXPECT_EQ(v, "one");
  }
  auto seq = WithLines(true, lines);
  // A sequential parser goes on from the block it found last, so the second request for T gives
  // "two". The third finds no T further down and wraps round to the top, giving "one" again.
  const std::vector<std::pair<std::string, std::string>> visits{{"T", "one"}, {"U", "u"}, {"T", "two"}, {"T", "one"}};
  for (const auto& [tag, expect] : visits) {
    ASSERT_TRUE(seq.ParseTag(tag, v)) << tag;
    EXPECT_EQ(v, expect) << tag;
  }
}

TEST(DataParser, LetterCaseAndElementIndexes) {
  auto p = WithLines(false, {"x", "tag_a_TAG_start", "e0", "e1", "TAG_A_tag_END"});
  std::string v;
  ASSERT_TRUE(p.ParseTag("TAG_A", v));
  EXPECT_EQ(v, "e0");
  EXPECT_TRUE(p.ParseTag_Element("Tag_A", 1, v));  // other case: parsed again, found
  EXPECT_EQ(v, "e1");
  EXPECT_EQ(p.CurrentTag().Name, "Tag_A");
  EXPECT_FALSE(p.ParseTag_Element("Tag_A", 2, v));  // index = number of data lines
  EXPECT_FALSE(p.ParseTag_Element("Tag_A", -1, v));
  EXPECT_FALSE(p.ParseTag_Element("Missing", 0, v));
}

TEST(DataParser, TypedValuesKeepTheSeparatorTheyWereWrittenWith) {
  SeparatorGuard g;
  TQelComps_DataParser w(false);
  PxSetDecimalSeparator(',');
  w.AddOpenTag("F");
  w.AddValueF(12.5);
  w.AddValueF(-0.25);
  w.AddCloseTag("F");
  w.AddOpenTag("BI");
  w.AddValueB(true);
  w.AddValueB(false);
  w.AddCloseTag("BI");
  w.AddOpenTag("I");
  w.AddValueI(-42);
  w.AddCloseTag("I");
  EXPECT_EQ(w.Lines()[1], "TYPEFLOAT");
  EXPECT_EQ(w.Lines()[2], ",");
  EXPECT_EQ(w.Lines()[3], "12,5");

  // The separator is changed between writing and reading, so "12,5" can become 12.5 only by way of
  // the separator stored in the block.
  PxSetDecimalSeparator('.');
  auto r = WithLines(false, w.Lines());
  double f = 0;
  bool b = false;
  int32_t i = 0;
  ASSERT_TRUE(r.ParseTagF("F", f));
  EXPECT_EQ(f, 12.5);
  ASSERT_TRUE(r.ParseTag_ElementF("F", 1, f));
  EXPECT_EQ(f, -0.25);
  // F holds four lines but two values. The index counts values alone, so 2 is past the end.
  EXPECT_FALSE(r.ParseTag_ElementF("F", 2, f));
  ASSERT_TRUE(r.ParseTag_ElementB("BI", 0, b));
  EXPECT_TRUE(b);
  ASSERT_TRUE(r.ParseTag_ElementB("BI", 1, b));
  EXPECT_FALSE(b);
  ASSERT_TRUE(r.ParseTagI("I", i));
  EXPECT_EQ(i, -42);
  EXPECT_FALSE(r.ParseTagB("I", b));  // wrong type line

  auto bad = WithLines(false, {"N_TAG_START", "TYPEINT", "4x", "N_TAG_END"});
  // Malformed digits under the right type line raise an exception, while a wrong type line just
  // returns false.
  EXPECT_THROW(bad.ParseTagI("N", i), EConvertError);
}

TEST(DataParser, TextFileRoundTripWithCrLfAndSignature) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("t.txt").toStdString();
  auto p = WithLines(false, {"A_TAG_START", "v", "A_TAG_END"});
  ASSERT_TRUE(p.WriteTags_ToTextFile(file));
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(bytes, "A_TAG_START\r\nv\r\nA_TAG_END\r\n");
  {
    std::ofstream out(file, std::ios::binary);
    // Mixes a UTF-8 signature, a bare LF, a bare CR and a last line without an ending. The literal
    // is split before B, as B would otherwise be read as one more hex digit of the escape.
    out << "\xEF\xBB\xBF" "B_TAG_START\nw\rB_TAG_END";
  }
  TQelComps_DataParser r(true);
  ASSERT_TRUE(r.ReadTags_FromTextFile(file));
  std::string v;
  ASSERT_TRUE(r.ParseTag("B", v));
  EXPECT_EQ(v, "w");
  r.Lines() = {"keep"};
  EXPECT_FALSE(r.ReadTags_FromTextFile(dir.filePath("missing").toStdString()));
  EXPECT_EQ(r.Lines(), std::vector<std::string>{"keep"});
}

TEST(DataParser, IniSectionIsRewrittenWholeSoAShorterExportReadsBackAlone) {
  QTemporaryDir dir;
  TIniFile ini(dir.filePath("c.ini").toStdString());
  ini.WriteString("Other", "k", "1");
  auto longer = WithLines(false, {"A_TAG_START", "1", "A_TAG_END", "B_TAG_START", "2", "B_TAG_END"});
  ASSERT_TRUE(longer.WriteTags_ToIniFile(ini, "Curves"));
  auto shorter = WithLines(false, {"A_TAG_START", "3", "A_TAG_END"});
  ASSERT_TRUE(shorter.WriteTags_ToIniFile(ini, "Curves"));
  TQelComps_DataParser r(false);
  ASSERT_TRUE(r.ReadTags_FromIniFile(ini, "Curves"));
  EXPECT_EQ(r.Lines(), shorter.Lines());
  EXPECT_FALSE(r.TagExists("B"));
  // The rewrite is limited to its own section, and the keys inside it count from 0, so data_2 is
  // the third line.
  EXPECT_EQ(ini.ReadString("Other", "k", ""), "1");
  EXPECT_EQ(ini.ReadString("Curves", "data_2", ""), "A_TAG_END");
}
