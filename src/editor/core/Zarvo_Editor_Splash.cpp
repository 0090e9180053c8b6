/*
 * Extracts form fields from HTML text and takes the news about the latest version from them; it
 * also keeps the user's network choice and names the local news pages. HTMLDoc_Parse makes one
 * forward pass over the text and records only the controls that stand inside a form.
 * Splash_ReadVersionPage then looks up the form "version_form" in the parsed document and copies
 * its fields into the LatestVersion variables. Nothing here loads a page: the caller supplies the
 * text and the parsed document.
 */
#include "Zarvo_Editor_Splash.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <map>

#include "SystemFolders.h"
#include "UReg.h"
#include "Zarvo_types.h"

// Until a version page has been read, the program counts as its own latest version.
int32_t LatestVersionNumber = Zarvo_VersionNumber;
bool LatestVersionIsNewer = false;
std::string LatestVersionText;
std::string LatestVersionMessage;

namespace {

constexpr const char* kNetSection = "Settings_General";
constexpr const char* kNetValue = "NewsPage_AllowNetwork";

std::string Lower(std::string S) {
  // The cast matters: std::tolower is undefined for negative values, which bytes above 127 can be
  // in a plain char.
  for (char& c : S) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return S;
}

std::string Upper(std::string S) {
  for (char& c : S) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return S;
}

void AppendUtf8(std::string& Out, unsigned long Cp) {
  // Zero, surrogates and numbers beyond Unicode become the replacement character U+FFFD, so the
  // output stays valid UTF-8.
  if (Cp == 0 || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) Cp = 0xFFFD;
  if (Cp < 0x80) {
    Out += static_cast<char>(Cp);
  } else if (Cp < 0x800) {
    Out += static_cast<char>(0xC0 | (Cp >> 6));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else if (Cp < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
    Out += static_cast<char>(0xE0 | (Cp >> 12));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (Cp >> 18));
    Out += static_cast<char>(0x80 | ((Cp >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  }
}

// The character references a form's values use; an unknown one stays as written.
std::string DecodeEntities(const std::string& S) {
  static const std::map<std::string, const char*> named = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
  std::string out;
  for (size_t i = 0; i < S.size();) {
    const size_t semi = S[i] == '&' ? S.find(';', i) : std::string::npos;
    // A reference may have at most nine characters between '&' and ';'. A plain ampersand with a
    // semicolon far behind it is therefore copied as text.
    if (semi == std::string::npos || semi - i > 10) {
      out += S[i++];
      continue;
    }
    const std::string ref = S.substr(i + 1, semi - i - 1);
    if (ref.size() > 1 && ref[0] == '#') {
      const bool hex = ref[1] == 'x' || ref[1] == 'X';
      const std::string digits = ref.substr(hex ? 2 : 1);
      char* end = nullptr;
      const unsigned long cp = digits.empty() ? 0 : std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
      // All digits must have been used: "&#65;" and "&#x41;" both give "A", while "&#6z;" falls
      // through and stays as written.
      if (!digits.empty() && end && *end == '\0') {
        AppendUtf8(out, cp);
        i = semi + 1;
        continue;
      }
    } else if (auto it = named.find(Lower(ref)); it != named.end()) {
      out += it->second;
      i = semi + 1;
      continue;
    }
    // Only the '&' is copied; scanning resumes right after it, so a valid reference further on is
    // still decoded.
    out += S[i++];
  }
  return out;
}

struct Tag {
  std::string Name;  // lower case, "/name" for an end tag
  std::map<std::string, std::string> Attrs;  // lower-case names, decoded values
  bool Has(const char* A) const { return Attrs.count(A) != 0; }
  std::string Get(const char* A) const {
    auto it = Attrs.find(A);
    return it == Attrs.end() ? std::string() : it->second;
  }
};

// Reads the tag starting at Html[Pos] == '<'; Pos ends after its '>'. False for no tag there.
bool ReadTag(const std::string& Html, size_t& Pos, Tag& T) {
  size_t i = Pos + 1;
  const size_t n = Html.size();
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  std::string name;
  if (i < n && Html[i] == '/') name += Html[i++];
  while (i < n && (std::isalnum(static_cast<unsigned char>(Html[i])) || Html[i] == '-')) name += Html[i++];
  // Pos is untouched on failure, so the caller must step past the '<' itself or it would loop on
  // the same place.
  if (name.empty() || name == "/") return false;
  T.Name = Lower(name);
  T.Attrs.clear();
  while (i < n && Html[i] != '>') {
    // Skipping '/' here lets "<input/>" end without producing an attribute.
    if (blank(Html[i]) || Html[i] == '/') {
      ++i;
      continue;
    }
    std::string an;
    while (i < n && !blank(Html[i]) && Html[i] != '=' && Html[i] != '>' && Html[i] != '/') an += Html[i++];
    while (i < n && blank(Html[i])) ++i;
    // Stays empty for an attribute without a value, such as a bare "checked"; Has still finds it
    // by name.
    std::string av;
    if (i < n && Html[i] == '=') {
      ++i;
      while (i < n && blank(Html[i])) ++i;
      if (i < n && (Html[i] == '"' || Html[i] == '\'')) {
        const char q = Html[i++];
        const size_t e = Html.find(q, i);
        // Without a closing quote the value takes the rest of the text.
        const size_t stop = e == std::string::npos ? n : e;
        av = Html.substr(i, stop - i);
        i = stop == n ? n : stop + 1;
      } else {
        while (i < n && !blank(Html[i]) && Html[i] != '>') av += Html[i++];
      }
    }
    // emplace keeps the first of two attributes with the same name. A stray '=' leaves an empty
    // name, and its value is dropped.
    if (!an.empty()) T.Attrs.emplace(Lower(an), DecodeEntities(av));
  }
  // A tag cut off by the end of the text still counts, with Pos at the end.
  Pos = i < n ? i + 1 : n;
  return true;
}

// The position of the end tag </Name> from Pos on (case ignored), or npos.
size_t FindEndTag(const std::string& Html, size_t Pos, const std::string& Name) {
  // Only the page text is lowered, so Name must be passed in lower case. The search runs on a copy
  // that starts at Pos, hence the addition below.
  const std::string lowerHtml = Lower(Html.substr(Pos));
  const size_t f = lowerHtml.find("</" + Name);
  return f == std::string::npos ? f : Pos + f;
}

// Text of an option or text area: tags dropped, references decoded.
std::string TextContent(const std::string& Raw) {
  std::string out;
  bool inTag = false;
  for (char c : Raw) {
    if (c == '<') inTag = true;
    else if (c == '>') inTag = false;
    else if (!inTag) out += c;
  }
  // Decoding comes after the tags are dropped, so "&lt;b&gt;" survives as the text "<b>".
  return DecodeEntities(out);
}

std::string TrimBlanks(const std::string& S) {
  size_t b = 0, e = S.size();
  while (b < e && std::isspace(static_cast<unsigned char>(S[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(S[e - 1]))) --e;
  return S.substr(b, e - b);
}

// A whole number as the version field holds it: blanks before, an optional sign, digits.
bool ToInt32(const std::string& S, int32_t& V) {
  size_t i = 0;
  while (i < S.size() && S[i] == ' ') ++i;
  bool neg = false;
  if (i < S.size() && (S[i] == '+' || S[i] == '-')) neg = S[i++] == '-';
  // Blanks or a sign alone are no number. V is written only on success.
  if (i == S.size()) return false;
  long long v = 0;
  for (; i < S.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(S[i]))) return false;
    v = v * 10 + (S[i] - '0');
    // Checking after each digit keeps v from overflowing. One above INT32_MAX is let through
    // because 2147483648 with a minus sign is INT32_MIN; the range check after the loop rejects it
    // without one.
    if (v > static_cast<long long>(INT32_MAX) + 1) return false;
  }
  v = neg ? -v : v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  V = static_cast<int32_t>(v);
  return true;
}

}  // namespace

// Reads as false until a choice has been stored.
bool Splash_NetworkAllowed() { return Reg_ReadBool(kNetSection, kNetValue, false); }

void Splash_SetNetworkAllowed(bool Value) { Reg_WriteBool(kNetSection, kNetValue, Value); }

std::string Splash_LocalNewVersionPage() { return SystemFolders_ProgramDataFolder() + "news/version.html"; }

std::string Splash_LocalDailyPage() { return SystemFolders_ProgramDataFolder() + "news/daily.html"; }

THTMLDocument HTMLDoc_Parse(const std::string& Html) {
  THTMLDocument doc;
  THTMLForm* form = nullptr;
  size_t pos = 0;
  const size_t n = Html.size();
  while (pos < n) {
    const size_t lt = Html.find('<', pos);
    if (lt == std::string::npos) break;
    pos = lt;
    // Handled before ReadTag so that markup inside a comment is not taken for tags. An unclosed
    // comment ends the parse.
    if (Html.compare(pos, 4, "<!--") == 0) {
      const size_t e = Html.find("-->", pos + 4);
      pos = e == std::string::npos ? n : e + 3;
      continue;
    }
    Tag t;
    if (!ReadTag(Html, pos, t)) {
      // Steps over a '<' that opens no tag, as in "a < b" or a doctype line.
      ++pos;
      continue;
    }
    if (t.Name == "script" || t.Name == "style") {
      const size_t e = FindEndTag(Html, pos, t.Name);
      // Script and style content is jumped over, so a "<form" in a script string opens no form.
      // The end tag itself is read next and ignored.
      pos = e == std::string::npos ? n : e;
      continue;
    }
    if (t.Name == "form") {
      doc.Forms.push_back({t.Get("name"), {}});
      // Points into doc.Forms, which may move its elements when it grows, so it is set again after
      // each push_back.
      form = &doc.Forms.back();
      continue;
    }
    if (t.Name == "/form") {
      form = nullptr;
      continue;
    }
    if (!form) continue;
    if (t.Name == "input") {
      THTMLFormElement e;
      e.Tag = "INPUT";
      e.Type = t.Has("type") ? Lower(t.Get("type")) : "text";
      e.Name = t.Get("name");
      e.Value = t.Get("value");
      e.Checked = t.Has("checked");
      form->Elements.push_back(std::move(e));
    } else if (t.Name == "textarea") {
      const size_t e = FindEndTag(Html, pos, "textarea");
      const size_t stop = e == std::string::npos ? n : e;
      // Tags inside a text area are kept as text; only references are decoded.
      form->Elements.push_back({"TEXTAREA", "", t.Get("name"), DecodeEntities(Html.substr(pos, stop - pos)), false});
      pos = stop;
    } else if (t.Name == "select") {
      const size_t e = FindEndTag(Html, pos, "select");
      const size_t stop = e == std::string::npos ? n : e;
      const std::string body = Html.substr(pos, stop - pos);
      // The selected option's value, else the first option's, as a single-choice list shows it.
      std::string first, selected;
      bool haveFirst = false, haveSelected = false;
      size_t p = 0;
      // Stops at the first option marked selected. Options A, B and C with B marked give B; with
      // none marked, A; a list without options gives an empty value.
      while (!haveSelected) {
        const size_t o = body.find('<', p);
        if (o == std::string::npos) break;
        p = o;
        Tag ot;
        if (!ReadTag(body, p, ot)) {
          ++p;
          continue;
        }
        if (ot.Name != "option") continue;
        std::string value;
        if (ot.Has("value")) {
          value = ot.Get("value");
        } else {
          size_t end = body.find('<', p);
          if (end == std::string::npos) end = body.size();
          // An option without a value attribute stands for its own text, up to the next tag.
          value = TrimBlanks(TextContent(body.substr(p, end - p)));
        }
        if (!haveFirst) first = value, haveFirst = true;
        if (ot.Has("selected")) selected = value, haveSelected = true;
      }
      form->Elements.push_back({"SELECT", "", t.Get("name"), haveSelected ? selected : first, false});
      pos = stop;
    } else if (t.Name == "button") {
      form->Elements.push_back({"BUTTON", "", t.Get("name"), t.Get("value"), false});
    }
  }
  return doc;
}

// Form names match without regard to case and the first match wins; field names below must match
// exactly. The result points into Doc and is valid only as long as Doc is unchanged.
const THTMLForm* HTMLDoc_FindForm(const THTMLDocument& Doc, const std::string& Name) {
  for (const THTMLForm& f : Doc.Forms)
    if (Lower(f.Name) == Lower(Name)) return &f;
  return nullptr;
}

std::string HTMLForm_GetFieldValue(const THTMLForm& Form, const std::string& Name) {
  for (const THTMLFormElement& e : Form.Elements) {
    if (e.Name != Name) continue;
    const std::string tag = Upper(e.Tag);
    if (tag == "INPUT") {
      // Radio buttons and check boxes report their state instead of their value.
      if (e.Type == "radio" || e.Type == "checkbox") return e.Checked ? "checked" : "unchecked";
      return e.Value;
    }
    if (tag == "SELECT" || tag == "TEXTAREA") return e.Value;
    // A button gives an empty string, the same answer as a field that does not exist.
    return {};
  }
  return {};
}

void Splash_ReadVersionPage(const THTMLDocument* Doc) {
  const THTMLForm* form = Doc ? HTMLDoc_FindForm(*Doc, "version_form") : nullptr;
  // Without a document or the form, all four variables keep their values.
  if (!form) return;
  int32_t v = Zarvo_VersionNumber;
  // A missing or malformed number counts as the program's own version, so it never announces an
  // update.
  if (!ToInt32(HTMLForm_GetFieldValue(*form, "i_version"), v)) v = Zarvo_VersionNumber;
  LatestVersionNumber = v;
  LatestVersionIsNewer = v > Zarvo_VersionNumber;
  // The version text changes only for a newer version, while the message below is replaced on each
  // read and becomes empty when its field is absent.
  if (v > Zarvo_VersionNumber) LatestVersionText = HTMLForm_GetFieldValue(*form, "s_version");
  LatestVersionMessage = HTMLForm_GetFieldValue(*form, "new_version_text");
}
