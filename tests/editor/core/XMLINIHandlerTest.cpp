/*
 * Checks an XML-backed settings store that keeps typed parameters under section, subsection and
 * name. Parameters can be written only after their section and subsection have been added; Save
 * then writes the tree to the file given at construction and Retrieve loads it into another
 * handler. Tests of pure lookup and conversion inspect SaveToString and touch no file. The others
 * use a temporary folder each, and two of them also have xmllint judge the saved file.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <string>

#include "OutsideTool.h"
#include "TestFiles.h"
#include "editor/core/Zarvo_XML_INIHandler.h"

namespace fs = std::filesystem;

namespace {

// A folder that lives as long as the test. The process id and the object's address keep parallel
// runs and stores alive at the same time apart. Removal takes an error code so the destructor
// cannot throw.
struct XmlStoreDir {
  fs::path p;
  XmlStoreDir() {
    p = fs::temp_directory_path() / ("zl_xmlstore_" + std::to_string(::getpid()) + "_" +
                                     std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::create_directories(p);
  }
  ~XmlStoreDir() {
    std::error_code ec;
    fs::remove_all(p, ec);
  }
};

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  // Moves on by one character after each match, so overlapping matches count too.
  for (size_t i = s.find(what); i != std::string::npos; i = s.find(what, i + 1)) ++n;
  return n;
}

}  // namespace

TEST(XMLINIHandler, NewStoreSavesDeclarationAndEmptyRoot) {
  XmlStoreDir d;
  TZarvo_XML_INIHandler st((d.p / "zl_filters.ini").string(), "ZL_FILTERS_ROOT");
  st.Save();
  std::string text = ReadFileText(d.p / "zl_filters.ini");
  // rfind with position 0 can match only at the very start, so this checks that nothing precedes
  // the declaration.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text;
  EXPECT_NE(text.find("<ZL_FILTERS_ROOT />"), std::string::npos) << text;
}

// The Part's edge cases, one after another on one store.
TEST(XMLINIHandler, EdgeCases) {
  TZarvo_XML_INIHandler st("unused.ini", "ROOT");
  // Write_Param before AddSubSection writes nothing.
  st.AddSection("Sec");
  st.Write_Param("Sec", "Pre", "a", int32_t(5));
  EXPECT_EQ(st.SaveToString().find("<a"), std::string::npos);
  // AddSubSection on a missing section adds nothing; twice adds one.
  st.AddSubSection("Missing", "Pre");
  EXPECT_EQ(st.SaveToString().find("Pre"), std::string::npos);
  st.AddSubSection("Sec", "Pre");
  // Both names differ only in case from those present, so no second element appears and the first
  // spelling, "Pre", is kept.
  st.AddPreset("sec", "PRE");
  EXPECT_EQ(Count(st.SaveToString(), "<Pre>"), 1u) << st.SaveToString();
  // AddSection with the name of an existing subsection or parameter (any case) adds nothing.
  st.Write_Param("Sec", "Pre", "Value", int32_t(7));
  st.AddSection("pre");
  st.AddSection("VALUE");
  // The search leaves out the closing bracket so that an empty element, "<Pre />", would be
  // counted as well.
  EXPECT_EQ(Count(st.SaveToString(), "<Pre"), 1u);
  EXPECT_EQ(st.SaveToString().find("<VALUE"), std::string::npos);
  // 0 over 7 gives "0"; a float 1/3 gives eight significant digits.
  st.Write_Param("Sec", "Pre", "value", int32_t(0));
  EXPECT_NE(st.SaveToString().find("<Value ParamType=\"SINGLE\">0</Value>"), std::string::npos) << st.SaveToString();
  st.Write_Param("Sec", "Pre", "third", 1.0f / 3.0f);
  EXPECT_NE(st.SaveToString().find(">0.33333334<"), std::string::npos) << st.SaveToString();
  // Kinds outside the table write nothing.
  st.Write_Param("Sec", "Pre", "big", int64_t(1) << 40);
  st.Write_Param("Sec", "Pre", "none", TZarvo_XMLValue{});
  EXPECT_EQ(st.SaveToString().find("<big"), std::string::npos);
  EXPECT_EQ(st.SaveToString().find("<none"), std::string::npos);

  // The value 99 tells a variable that was left alone from one that was set to 0.
  int32_t i = 99;
  st.Read_Param_Int(i, "Sec", "Pre", "missing");
  EXPECT_EQ(i, 0);  // subsection exists, parameter does not
  i = 99;
  st.Read_Param_Int(i, "Sec", "Nope", "value");
  EXPECT_EQ(i, 99);  // missing subsection: unchanged
  i = 99;
  st.Read_Param_Int(i, "SEC", "pre", "VALUE");
  EXPECT_EQ(i, 0);

  struct BoolCase {
    const char* text;
    bool expected;
  } bools[] = {{"yes", true}, {"0", false}, {"True", true}, {"n", false}, {"", false}, {"x", false}, {"t", true}};
  // Only yes, True and t read as true here; unknown text and an empty value read as false. The
  // variable starts at the opposite of the expected result, so a read that does nothing fails.
  for (const BoolCase& c : bools) {
    st.Write_Param("Sec", "Pre", "flag", std::string(c.text));
    bool b = !c.expected;
    st.Read_Param_Bool(b, "Sec", "Pre", "flag");
    EXPECT_EQ(b, c.expected) << c.text;
  }
  st.Write_Param("Sec", "Pre", "flag", true);
  EXPECT_NE(st.SaveToString().find(">True<"), std::string::npos);

  struct FloatCase {
    const char* text;
    double expected;
  } floats[] = {{"1,5", 1.5}, {"2.25", 2.25}, {"1e3", 1000}, {"abc", 0}, {"", 0}};
  // Comma and point both work as the decimal separator, and text that is no number gives 0.
  // Starting from -1 shows that the 0 was really written.
  for (const FloatCase& c : floats) {
    st.Write_Param("Sec", "Pre", "f", std::string(c.text));
    double v = -1;
    float s = -1;
    st.Read_Param_Double(v, "Sec", "Pre", "f");
    st.Read_Param_Single(s, "Sec", "Pre", "f");
    EXPECT_DOUBLE_EQ(v, c.expected) << c.text;
    EXPECT_FLOAT_EQ(s, static_cast<float>(c.expected)) << c.text;
  }
  std::string str = "keep";
  // As with numbers, a missing parameter in an existing subsection overwrites the variable, here
  // with an empty string.
  st.Read_Param_Str(str, "Sec", "Pre", "missing");
  EXPECT_EQ(str, "");
  // A plain literal must be stored as text, although a pointer would also convert to bool. The
  // markup characters are escaped on writing and restored on reading.
  st.Write_Param("Sec", "Pre", "name", "a < b & c");
  st.Read_Param_Str(str, "sec", "PRE", "NAME");
  EXPECT_EQ(str, "a < b & c");
  // A byte is stored as a number and not as a character, and 200 must not come back negative.
  st.Write_Param("Sec", "Pre", "bytev", uint8_t(200));
  st.Read_Param_Int(i, "Sec", "Pre", "bytev");
  EXPECT_EQ(i, 200);
}

TEST(XMLINIHandler, InvalidNamesAreEncodedAndReadBack) {
  // Covers a space, a leading digit, a slash, an empty name and a non-ASCII letter. "_x41_" could
  // be taken for an encoded character, so decoding must still give back exactly that text.
  for (const std::string n : {"My Preset", "1st", "a/b", "", "_x41_", "é", "ok_name", "x-y.z"}) {
    std::string e = TZarvo_XML_INIHandler::EncodeName(n);
    EXPECT_EQ(TZarvo_XML_INIHandler::DecodeName(e), n) << n << " -> " << e;
  }
  EXPECT_EQ(TZarvo_XML_INIHandler::EncodeName("ok_name"), "ok_name");
  EXPECT_EQ(TZarvo_XML_INIHandler::EncodeName("PARAMS"), "PARAMS");

  XmlStoreDir d;
  std::string f = (d.p / "s.ini").string();
  {
    TZarvo_XML_INIHandler st(f, "ZL_BATCH_ROOT");
    st.AddSection("My Section");
    st.AddSubSection("My Section", "2 Preset");
    st.Write_Param("My Section", "2 Preset", "a b", 2.5);
    st.Save();
  }
  TZarvo_XML_INIHandler back(f, "ZL_BATCH_ROOT");
  back.Retrieve();
  double v = 0;
  // Callers use the original names, in any case; the encoding stays inside the store.
  back.Read_Param_Double(v, "my section", "2 preset", "A B");
  EXPECT_DOUBLE_EQ(v, 2.5);
}

TEST(XMLINIHandler, SavedFilePassesXmllintAndShowsLayout) {
  if (!ToolAvailable("xmllint")) GTEST_SKIP() << "xmllint missing";
  // A comma locale must not change the decimal separator.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string that the pointer refers to.
  std::string oldLocale = old ? old : "C";
  // Takes the first comma locale that is installed. If there is none, the test still runs, in the
  // locale it started with.
  for (const char* l : {"de_DE.UTF-8", "fr_FR.UTF-8", "it_IT.UTF-8", "de_DE.utf8"}) {
    if (std::setlocale(LC_NUMERIC, l)) break;
  }
  XmlStoreDir d;
  std::string f = (d.p / "zl_filters.ini").string();
  TZarvo_XML_INIHandler st(f, "ZL_FILTERS_ROOT");
  st.AddSection("QuickFix");
  st.AddPreset("QuickFix", "Default");
  st.Write_Param("QuickFix", "Default", "Gamma", 1.25);
  st.Write_Param("QuickFix", "Default", "Name", "Tom & Jerry");
  st.Save();
  // Restored once the file is written, so later tests don't inherit the comma locale.
  std::setlocale(LC_NUMERIC, oldLocale.c_str());
  int rc = 0;
  std::string out = RunTool("xmllint --noout '" + f + "'", rc);
  EXPECT_EQ(rc, 0) << out;
  std::string text = ReadFileText(f);
  // Subsections sit inside a SUBSECTIONS element and parameters inside PARAMS, and text carries
  // the same ParamType as numbers. Any change here alters the file format.
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<ZL_FILTERS_ROOT>\n"
            "  <QuickFix>\n"
            "    <SUBSECTIONS>\n"
            "      <Default>\n"
            "        <PARAMS>\n"
            "          <Gamma ParamType=\"SINGLE\">1.25</Gamma>\n"
            "          <Name ParamType=\"SINGLE\">Tom &amp; Jerry</Name>\n"
            "        </PARAMS>\n"
            "      </Default>\n"
            "    </SUBSECTIONS>\n"
            "  </QuickFix>\n"
            "</ZL_FILTERS_ROOT>\n");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(d.p), fs::directory_iterator()), 1);
}

TEST(XMLINIHandler, UnparsableFileIsKeptAsideAndStoreStartsEmpty) {
  XmlStoreDir d;
  fs::path f = d.p / "zl_batch.ini";
  // "Open" is never closed, so the parser must reject the file.
  WriteFileBytes(f, std::string("<ZL_BATCH_ROOT><Open></ZL_BATCH_ROOT>"));
  TZarvo_XML_INIHandler st(f.string(), "ZL_BATCH_ROOT");
  EXPECT_THROW(st.Retrieve(), EZarvoXMLStoreError);
  EXPECT_NE(st.SaveToString().find("<ZL_BATCH_ROOT />"), std::string::npos);

  std::string bad;
  // Unlike Retrieve, this reports the failure as a message and returns the path of the file that
  // was kept, with its bytes unchanged.
  std::string msg = st.RetrieveOrRecover(&bad);
  EXPECT_FALSE(msg.empty());
  EXPECT_EQ(ReadFileText(bad), "<ZL_BATCH_ROOT><Open></ZL_BATCH_ROOT>");
  st.AddSection("S");
  st.Save();
  TZarvo_XML_INIHandler again(f.string(), "ZL_BATCH_ROOT");
  // An empty message means a normal load, so the save above put a readable file in the damaged
  // one's place.
  EXPECT_EQ(again.RetrieveOrRecover(), "");
  EXPECT_NE(again.SaveToString().find("<S />"), std::string::npos);

  // A missing file leaves the store as created, with no message.
  TZarvo_XML_INIHandler none((d.p / "nothere.ini").string(), "R");
  EXPECT_EQ(none.RetrieveOrRecover(), "");
  // Save into a folder that does not exist fails with the store's own error.
  TZarvo_XML_INIHandler nowhere((d.p / "no" / "dir.ini").string(), "R");
  EXPECT_THROW(nowhere.Save(), EZarvoXMLStoreError);
}

TEST(XMLINIHandler, ControlCharactersAreWrittenAsValidXmlAndReadBackUnchanged) {
  if (!ToolAvailable("xmllint")) GTEST_SKIP() << "xmllint missing";
  XmlStoreDir d;
  const std::string f = (d.p / "zl_batch.ini").string();
  // XML 1.0 has no way to write a NUL or most other control characters, and parsers turn a bare CR
  // into LF, so such values need the store's own escape. The first literal is split because
  // "\x01b" would be read as a single hex escape, and the NUL string passes its length, 6, because
  // it would otherwise end after three characters. The fourth value mixes a control character with
  // text that looks like an escape.
  const std::string values[] = {std::string("a\x01" "b"), "line1\r\nline2\rend", std::string("nul\0in", 6),
                                "C:\\path\\x41 with \x1F and \\", "tab\tand\nfeed only", "C:\\plain\\x41"};
  {
    TZarvo_XML_INIHandler st(f, "ZL_BATCH_ROOT");
    st.AddSection("S");
    st.AddPreset("S", "P");
    for (size_t i = 0; i < std::size(values); ++i) st.Write_Param("S", "P", "v" + std::to_string(i), values[i]);
    st.Save();
  }
  int rc = 0;
  const std::string out = RunTool("xmllint --noout '" + f + "' 2>&1", rc);
  EXPECT_EQ(rc, 0) << out << ReadFileText(f);
  TZarvo_XML_INIHandler back(f, "ZL_BATCH_ROOT");
  back.Retrieve();
  for (size_t i = 0; i < std::size(values); ++i) {
    std::string v;
    back.Read_Param_Str(v, "S", "P", "v" + std::to_string(i));
    EXPECT_EQ(v, values[i]) << i;
  }
  // Values that need no escape stay as they were written before (backslashes and all), and a
  // rewritten value drops the mark.
  const std::string text = ReadFileText(f);
  // The same "\x41" text as in the escaped fourth value, but with nothing that needs escaping, so
  // it is stored raw and without a mark. Reading must therefore decide by the mark and not by the
  // backslashes.
  EXPECT_NE(text.find("<v5 ParamType=\"SINGLE\">C:\\plain\\x41</v5>"), std::string::npos) << text;
  back.Write_Param("S", "P", "v0", std::string("plain"));
  EXPECT_NE(back.SaveToString().find("<v0 ParamType=\"SINGLE\">plain</v0>"), std::string::npos) << back.SaveToString();
}
