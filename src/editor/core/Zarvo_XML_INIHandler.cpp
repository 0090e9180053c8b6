/*
 * Settings are kept as an XML tree in memory and reached by section, subsection and parameter
 * name. Names pass through EncodeName before every lookup or insertion, so that free text becomes
 * a legal element name, and the lookups ignore case. Writers add to the tree only and reach the
 * disk through Save; readers see what Retrieve loaded or what was written since. A section has to
 * be added before its subsections, and a subsection before its parameters, because a write under a
 * missing parent is silently dropped. A read under a missing parent leaves the caller's variable
 * alone, so it can be preset with a default.
 */
#include "Zarvo_XML_INIHandler.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <type_traits>
#include <vector>

namespace {

// These two fixed levels lie between the named ones: root, section, SUBSECTIONS, subsection,
// PARAMS, parameter.
constexpr const char* kSubSections = "SUBSECTIONS";
constexpr const char* kParams = "PARAMS";

bool SameName(const char* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] != 0; ++i) {
    if (i >= b.size()) return false;
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  // Reaching the end of a is not enough: b must end there too, or "Pen" would match "PenWidth".
  return i == b.size();
}

// Depth-first through E's descendants in document order, E itself not tested. Iterative, so a
// deeply nested file cannot exhaust the stack.
pugi::xml_node FindBelow(pugi::xml_node E, const std::string& encodedName) {
  // A null node gives a null result, so lookups can be chained and tested once at the end.
  if (!E) return {};
  pugi::xml_node n = E.first_child();
  while (n) {
    if (n.type() == pugi::node_element && SameName(n.name(), encodedName)) return n;
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != E && !n.next_sibling()) n = n.parent();
    // The climb has come back to E, so the whole subtree was visited; without this stop the walk
    // would go on into E's own siblings.
    if (!n || n == E) break;
    n = n.next_sibling();
  }
  return {};
}

// Unlike FindBelow this looks at direct children only, so a parameter is never confused with an
// element nested deeper.
pugi::xml_node FindChild(pugi::xml_node E, const std::string& encodedName) {
  for (pugi::xml_node c = E.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && SameName(c.name(), encodedName)) return c;
  }
  return {};
}

std::string Trimmed(const char* s) {
  std::string t(s);
  size_t b = 0, e = t.size();
  while (b < e && std::isspace(static_cast<unsigned char>(t[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(t[e - 1]))) --e;
  return t.substr(b, e - b);
}

// Accepts a decimal comma as well as a point, whatever the locale: "1,5" gives 1.5. "1.234,5"
// becomes "1.234.5", where parsing stops at the second point, so it is refused. On failure out is
// not touched.
template <typename F>
bool ParseFloat(const char* text, F& out) {
  std::string t = Trimmed(text);
  for (char& c : t) {
    if (c == ',') c = '.';
  }
  // from_chars does not accept a leading plus sign.
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  if (t.empty()) return false;
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // The number must use up the whole text, so "12px" is refused rather than read as 12.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  out = static_cast<F>(v);
  return true;
}

// Only a whole number that fits 32 bits passes: "12.5" stops at the point and "3000000000" is out
// of range. Both return false, which ReadNumber turns into 0.
bool ParseInt(const char* text, int32_t& out) {
  std::string t = Trimmed(text);
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  if (t.empty()) return false;
  int32_t v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  out = v;
  return true;
}

// A number parameter of Params; 0 when the parameter is missing or not a number, and the value
// left as it was when there is no such section.
template <typename T>
void ReadNumber(pugi::xml_node Params, const std::string& EncodedName, T& Value) {
  if (!Params) return;
  pugi::xml_node p = FindChild(Params, EncodedName);
  T v = 0;
  bool ok = false;
  if constexpr (std::is_integral_v<T>)
    ok = p && ParseInt(p.text().get(), v);
  else
    ok = p && ParseFloat(p.text().get(), v);
  Value = ok ? v : 0;
}

// XML 1.0 has no form, not even a character reference, for the control characters other than
// tab and line feed, and a parser turns a carriage return into a line feed. A text holding any of
// them is written with those bytes and the backslash as "\xHH", the element marked Escaped.
constexpr const char* kEscaped = "Escaped";
bool Unwritable(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n'; }

// A backslash alone does not ask for escaping, so an ordinary path is stored as it is and without
// the mark.
bool NeedsEscape(const std::string& t) {
  return std::any_of(t.begin(), t.end(), [](char c) { return Unwritable(static_cast<unsigned char>(c)); });
}

// The backslash has to be escaped along with the control characters, or a literal "\x41" in the
// same text would come back as "A". A carriage return (13) gives high digit 0 and low digit D, so
// "\x0D"; a backslash gives "\x5C".
std::string EscapeText(const std::string& t) {
  static const char* hex = "0123456789ABCDEF";
  std::string r;
  for (char ch : t) {
    const auto c = static_cast<unsigned char>(ch);
    if (Unwritable(c) || c == '\\') {
      r += "\\x";
      r += hex[c >> 4];
      r += hex[c & 15];
    } else {
      r += ch;
    }
  }
  return r;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string UnescapeText(const std::string& t) {
  std::string r;
  for (size_t i = 0; i < t.size(); ++i) {
    // The index test comes first, so that the three characters after the backslash exist before
    // they are looked at. A backslash that does not start a full escape is copied unchanged.
    if (t[i] == '\\' && i + 3 < t.size() && t[i + 1] == 'x' && HexValue(t[i + 2]) >= 0 && HexValue(t[i + 3]) >= 0) {
      r += static_cast<char>(HexValue(t[i + 2]) * 16 + HexValue(t[i + 3]));
      // With the loop's own step this passes all four characters of the escape.
      i += 3;
    } else {
      r += t[i];
    }
  }
  return r;
}

bool IsNameStart(unsigned char c) { return std::isalpha(c) || c == '_'; }
// Digits, "-" and "." are legal in an XML name but not at its start. The colon is left out of both
// tests, so it gets escaped and cannot act as a namespace prefix.
bool IsNameChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '-' || c == '.'; }
bool IsHex(unsigned char c) { return std::isxdigit(c) != 0; }

}  // namespace

// The file is not read here: the store starts with an empty root until Retrieve or
// RetrieveOrRecover is called.
TZarvo_XML_INIHandler::TZarvo_XML_INIHandler(const std::string& FileName, const std::string& RootName)
    : fLowLevel_XML(std::make_unique<pugi::xml_document>()), fFileName(FileName), fRootName(RootName) {
  ResetDocument();
}

TZarvo_XML_INIHandler::~TZarvo_XML_INIHandler() = default;

// Discards the whole tree, so node handles taken earlier are no longer valid. The declaration is
// appended first because XML requires it ahead of the root element.
void TZarvo_XML_INIHandler::ResetDocument() {
  fLowLevel_XML->reset();
  pugi::xml_node decl = fLowLevel_XML->append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  fLowLevel_XML->append_child(EncodeName(fRootName).c_str());
}

pugi::xml_node TZarvo_XML_INIHandler::Root() const { return fLowLevel_XML->document_element(); }

// On any failure reported here the store falls back to an empty root before the error is raised,
// so it stays usable but its earlier contents are gone.
void TZarvo_XML_INIHandler::Retrieve() {
  std::ifstream in(fFileName, std::ios::binary);
  if (!in) {
    ResetDocument();
    throw EZarvoXMLStoreError("Cannot open file \"" + fFileName + "\"");
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto doc = std::make_unique<pugi::xml_document>();
  // The default options drop the XML declaration; parse_declaration keeps it in the tree, so that
  // saving writes it back.
  pugi::xml_parse_result r =
      doc->load_buffer(data.data(), data.size(), pugi::parse_default | pugi::parse_declaration, pugi::encoding_auto);
  if (!r || !doc->document_element()) {
    ResetDocument();
    std::string why = r ? std::string("no root element") : std::string(r.description());
    throw EZarvoXMLStoreError("\"" + fFileName + "\" is not a valid settings file: " + why + " (offset " +
                              std::to_string(r.offset) + ")");
  }
  // The parsed tree replaces the old one only after it has proved to have a root element.
  fLowLevel_XML = std::move(doc);
}

// Returns an empty text when the file was loaded or does not exist, otherwise a message for the
// user. BadCopy is assigned only in the failing case.
std::string TZarvo_XML_INIHandler::RetrieveOrRecover(std::string* BadCopy) {
  std::error_code ec;
  if (!std::filesystem::exists(fFileName, ec)) return {};
  try {
    Retrieve();
    return {};
  } catch (const EZarvoXMLStoreError& e) {
    // The unreadable file is kept aside so that nothing the user had is lost; the store then runs
    // with its empty root.
    std::string bad = fFileName + ".bad";
    // An earlier ".bad" file is overwritten. The call reports through ec instead of throwing, so a
    // failed copy still leaves the original message to return, with BadCopy empty.
    std::filesystem::copy_file(fFileName, bad, std::filesystem::copy_options::overwrite_existing, ec);
    if (BadCopy) *BadCopy = ec ? std::string() : bad;
    std::string msg = e.Message();
    if (!ec) msg += "; it was kept as \"" + bad + "\" and the settings start empty.";
    return msg;
  }
}

std::string TZarvo_XML_INIHandler::SaveToString() const {
  std::ostringstream os;
  fLowLevel_XML->save(os, "  ", pugi::format_indent, pugi::encoding_utf8);
  return os.str();
}

// The text is complete before the file is touched, and a write error is turned into the store's
// own exception type, so callers can catch one type for loading and saving.
void TZarvo_XML_INIHandler::Save() {
  std::string text = SaveToString();
  try {
    SaveFileAtomically(fFileName, text.data(), static_cast<int64_t>(text.size()));
  } catch (const Exception& e) {
    throw EZarvoXMLStoreError("Cannot write \"" + fFileName + "\": " + e.Message());
  }
}

void TZarvo_XML_INIHandler::AddSection(const std::string& theSection) {
  std::string n = EncodeName(theSection);
  if (FindBelow(Root(), n)) return;
  Root().append_child(n.c_str());
}

void TZarvo_XML_INIHandler::AddSubSection(const std::string& theSection, const std::string& theSubSection) {
  pugi::xml_node sec = FindBelow(Root(), EncodeName(theSection));
  if (!sec) return;
  pugi::xml_node subs = FindBelow(sec, kSubSections);
  if (!subs) subs = sec.append_child(kSubSections);
  std::string n = EncodeName(theSubSection);
  if (FindBelow(subs, n)) return;
  // PARAMS is created at once, so FindParams succeeds for a new subsection and a read there yields
  // 0, false or an empty text instead of keeping the caller's value.
  subs.append_child(n.c_str()).append_child(kParams);
}

// Returns false, with Text untouched, for a value holding none of the listed types; the callers
// then write no value.
bool TZarvo_XML_INIHandler::ValueText(const TZarvo_XMLValue& Value, std::string& Text) {
  char buf[64];
  if (auto p = std::get_if<int32_t>(&Value)) {
    Text = std::to_string(*p);
  } else if (auto p = std::get_if<uint8_t>(&Value)) {
    Text = std::to_string(*p);
  } else if (auto p = std::get_if<float>(&Value)) {
    // Eight significant digits hide the noise of widening a float: 0.1f is 0.10000000149 as a
    // double and is written as "0.1". The longest result, such as "-1.2345679e-308", is far
    // shorter than buf.
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(*p), std::chars_format::general, 8);
    Text.assign(buf, r.ptr);
  } else if (auto p = std::get_if<double>(&Value)) {
    auto r = std::to_chars(buf, buf + sizeof buf, *p, std::chars_format::general, 8);
    Text.assign(buf, r.ptr);
  } else if (auto p = std::get_if<bool>(&Value)) {
    Text = *p ? "True" : "False";
  } else if (auto p = std::get_if<std::string>(&Value)) {
    Text = *p;
  } else {
    return false;
  }
  return true;
}

// An attribute whose name matches, ignoring case, is overwritten in place, so repeated writes do
// not pile up duplicates.
void TZarvo_XML_INIHandler::AddAttribute(pugi::xml_node theNode, const std::string& theAttribName,
                                         const TZarvo_XMLValue& theAttribValue) {
  std::string text;
  if (!theNode || !ValueText(theAttribValue, text)) return;
  std::string n = EncodeName(theAttribName);
  for (pugi::xml_attribute a = theNode.first_attribute(); a; a = a.next_attribute()) {
    if (SameName(a.name(), n)) {
      a.set_value(text.c_str());
      return;
    }
  }
  theNode.append_attribute(n.c_str()).set_value(text.c_str());
}

void TZarvo_XML_INIHandler::AddAttribute_Section(const std::string& theSection, const std::string&,
                                                 const TZarvo_XMLValue&) {
  (void)FindBelow(Root(), EncodeName(theSection));
}

void TZarvo_XML_INIHandler::AddAttribute_SubSection(const std::string& theSection, const std::string& theSubSection,
                                                    const std::string&, const TZarvo_XMLValue&) {
  (void)FindBelow(FindBelow(Root(), EncodeName(theSection)), EncodeName(theSubSection));
}

void TZarvo_XML_INIHandler::Write_Param(const std::string& theSection, const std::string& theSubSection,
                                        const std::string& theParamName, const TZarvo_XMLValue& theParamValue) {
  pugi::xml_node sec = FindBelow(Root(), EncodeName(theSection));
  if (!sec) return;
  pugi::xml_node sub = FindBelow(sec, EncodeName(theSubSection));
  if (!sub) return;
  pugi::xml_node params = FindBelow(sub, kParams);
  if (!params) params = sub.append_child(kParams);
  std::string n = EncodeName(theParamName);
  std::string text;
  if (ValueText(theParamValue, text)) {
    pugi::xml_node p = FindChild(params, n);
    if (!p) p = params.append_child(n.c_str());
    // The whole text is replaced, whatever children it had.
    while (p.first_child()) p.remove_child(p.first_child());
    // The mark must follow the new text both ways: a stale one left from an earlier value would
    // make Read_Param_Str decode a plain text that happens to contain "\x41".
    const bool escape = NeedsEscape(text);
    p.text().set(escape ? EscapeText(text).c_str() : text.c_str());
    if (escape)
      AddAttribute(p, kEscaped, std::string("True"));
    else
      p.remove_attribute(kEscaped);
  }
  // Looked up again because a value without a text form skips the block above; then the parameter
  // may not exist, and nothing is created for it.
  pugi::xml_node p = FindChild(params, n);
  if (!p) return;
  AddAttribute(p, "ParamType", std::string("SINGLE"));
}

// A missing level anywhere on the path passes a null node down the chain, so the result is null
// and the readers return without assigning.
pugi::xml_node TZarvo_XML_INIHandler::FindParams(const std::string& theSection,
                                                 const std::string& theSubSection) const {
  pugi::xml_node sec = FindBelow(Root(), EncodeName(theSection));
  pugi::xml_node subs = FindBelow(sec, kSubSections);
  pugi::xml_node sub = FindBelow(subs, EncodeName(theSubSection));
  return FindBelow(sub, kParams);
}

void TZarvo_XML_INIHandler::Read_Param_Single(float& theParamValue, const std::string& theSection,
                                              const std::string& theSubSection, const std::string& theParamName) const {
  ReadNumber(FindParams(theSection, theSubSection), EncodeName(theParamName), theParamValue);
}

void TZarvo_XML_INIHandler::Read_Param_Double(double& theParamValue, const std::string& theSection,
                                              const std::string& theSubSection, const std::string& theParamName) const {
  ReadNumber(FindParams(theSection, theSubSection), EncodeName(theParamName), theParamValue);
}

void TZarvo_XML_INIHandler::Read_Param_Int(int32_t& theParamValue, const std::string& theSection,
                                           const std::string& theSubSection, const std::string& theParamName) const {
  ReadNumber(FindParams(theSection, theSubSection), EncodeName(theParamName), theParamValue);
}

void TZarvo_XML_INIHandler::Read_Param_Str(std::string& theParamValue, const std::string& theSection,
                                           const std::string& theSubSection, const std::string& theParamName) const {
  pugi::xml_node params = FindParams(theSection, theSubSection);
  if (!params) return;
  pugi::xml_node p = FindChild(params, EncodeName(theParamName));
  theParamValue = p ? std::string(p.text().get()) : std::string();
  // Only marked texts are decoded. A missing attribute reads as an empty value, which does not
  // equal "True".
  if (p && SameName(p.attribute(kEscaped).value(), "True")) theParamValue = UnescapeText(theParamValue);
}

// Only the first character counts, in either case and without trimming: "True" and "yes" are true,
// while "1", a leading blank or a missing parameter give false.
void TZarvo_XML_INIHandler::Read_Param_Bool(bool& theParamValue, const std::string& theSection,
                                            const std::string& theSubSection, const std::string& theParamName) const {
  pugi::xml_node params = FindParams(theSection, theSubSection);
  if (!params) return;
  pugi::xml_node p = FindChild(params, EncodeName(theParamName));
  const char* t = p ? p.text().get() : "";
  char c = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
  theParamValue = (c == 'T' || c == 'Y');
}

// Turns any byte string into a legal element name that DecodeName can reverse: "Brush size"
// becomes "Brush_x20_size" and "3D" becomes "_x33_D", since a digit may not come first.
std::string TZarvo_XML_INIHandler::EncodeName(const std::string& Name) {
  if (Name.empty()) return "_x_";
  std::string out;
  static const char* hex = "0123456789ABCDEF";
  for (size_t i = 0; i < Name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(Name[i]);
    bool ok = i == 0 ? IsNameStart(c) : IsNameChar(c);
    // An underscore before an "x" would read back as the start of an escape: it is escaped too.
    if (c == '_' && i + 1 < Name.size() && (Name[i + 1] == 'x' || Name[i + 1] == 'X')) ok = false;
    if (ok) {
      out += static_cast<char>(c);
    } else {
      out += "_x";
      out += hex[c >> 4];
      out += hex[c & 15];
      out += '_';
    }
  }
  return out;
}

std::string TZarvo_XML_INIHandler::DecodeName(const std::string& Encoded) {
  if (Encoded == "_x_") return {};
  std::string out;
  for (size_t i = 0; i < Encoded.size(); ++i) {
    // An escape is five characters long, so the closing underscore at i + 4 must still lie inside
    // the text. Anything that does not fit the pattern exactly is copied as it is.
    if (Encoded[i] == '_' && i + 4 < Encoded.size() && (Encoded[i + 1] == 'x' || Encoded[i + 1] == 'X') &&
        IsHex(static_cast<unsigned char>(Encoded[i + 2])) && IsHex(static_cast<unsigned char>(Encoded[i + 3])) &&
        Encoded[i + 4] == '_') {
      out += static_cast<char>(std::stoi(Encoded.substr(i + 2, 2), nullptr, 16));
      // The loop adds the fifth step, so reading goes on after the closing underscore.
      i += 4;
    } else {
      out += Encoded[i];
    }
  }
  return out;
}
