/*
 * Makes text fit for HTML, for a JavaScript string literal or for a URL path, and wraps or cuts it
 * by code point. WebHtml, WebJs and WebUrl each walk the bytes once and keep no state, so they can
 * be nested with the innermost context first, as in WebJs(WebUrl(path)). Wrapping goes through
 * WrapLines, which works on the pieces from CodePoints, so a multi-byte character is neither split
 * nor counted twice.
 */
#include "WebEscape.h"

#include <vector>

namespace {

// Splits UTF-8 text into code-point pieces (a malformed byte is a piece of its own).
std::vector<std::string> CodePoints(const std::string& Text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < Text.size();) {
    const unsigned char c = static_cast<unsigned char>(Text[i]);
    // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is 14, so three;
    // 0xF0 >> 3 is 30, so four. A stray continuation byte such as 0xA9 matches none and stands
    // alone.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the text falls back to one byte, which keeps the check
    // below inside the string.
    if (i + n > Text.size()) n = 1;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(Text[i + k]) & 0xC0) != 0x80) {
        // The byte that failed the check is examined afresh as a possible lead, so the pieces
        // joined together give back Text.
        n = 1;
        break;
      }
    out.push_back(Text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

// Escape a text once, where it is inserted: a second call would turn &amp; into &amp;amp;.
std::string WebHtml(const std::string& Text) {
  std::string s;
  s.reserve(Text.size());
  for (char c : Text) {
    switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      case '\'': s += "&#39;"; break;
      default: s += c;
    }
  }
  return s;
}

std::string WebJs(const std::string& Text) {
  std::string s;
  s.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    switch (c) {
      case '\\': s += "\\\\"; break;
      case '"': s += "\\\""; break;
      case '\'': s += "\\'"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      // The two hex digits have a fixed length; a short \0 could merge with a following digit into
      // an octal escape.
      case '\0': s += "\\x00"; break;
      case '<':
        // "</script>" would end the script element around the string.
        s += (i + 1 < Text.size() && Text[i + 1] == '/') ? "\\x3C" : "<";
        break;
      default:
        // U+2028 and U+2029 end a line inside older script parsers.
        if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < Text.size() && static_cast<unsigned char>(Text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(Text[i + 2]) == 0xA8 || static_cast<unsigned char>(Text[i + 2]) == 0xA9)) {
          s += static_cast<unsigned char>(Text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          s += c;
        }
    }
  }
  return s;
}

// A % in Path is encoded too, so an already encoded path must not be passed in: %20 would become
// %2520. The colon is also encoded, which rules out absolute addresses.
std::string WebUrl(const std::string& Path) {
  static const char* hex = "0123456789ABCDEF";
  std::string s;
  for (char ch : Path) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '/' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      s += static_cast<char>(c);
    } else {
      s += '%';
      s += hex[c >> 4];
      s += hex[c & 15];
    }
  }
  return s;
}

size_t WebCharCount(const std::string& Text) { return CodePoints(Text).size(); }

std::string WebFirstChars(const std::string& Text, size_t Count) {
  std::string s;
  const auto cps = CodePoints(Text);
  for (size_t i = 0; i < cps.size() && i < Count; ++i) s += cps[i];
  return s;
}

namespace {

// Positions count pieces, not bytes. The break character stays at the end of its line and counts
// towards Columns: "one two three" at 8 gives "one two " and "three". Empty text gives no lines.
std::vector<std::string> WrapLines(const std::string& Text, int Columns, bool BlanksOnly) {
  const auto cps = CodePoints(Text);
  auto isBreak = [&](const std::string& c) {
    if (c.size() != 1) return false;
    if (BlanksOnly) return c[0] == ' ';
    switch (c[0]) {
      case '\t': case ' ': case '!': case '+': case ',': case '-': case '.': case ';': case '?': case '_':
        return true;
      default:
        return false;
    }
  };
  std::vector<std::string> lines;
  if (Columns < 1) Columns = 1;
  size_t pos = 0;
  const size_t n = cps.size();
  while (pos < n) {
    // Break characters at the start of a new line are dropped.
    if (!lines.empty())
      while (pos < n && isBreak(cps[pos])) ++pos;
    if (pos >= n) break;
    if (n - pos <= static_cast<size_t>(Columns)) {
      std::string l;
      for (size_t k = pos; k < n; ++k) l += cps[k];
      lines.push_back(l);
      break;
    }
    // The last break point within the limit, outside quotes.
    size_t breakAt = std::string::npos;
    // A break is taken only outside quotes, so a new line starts outside them and the flag can
    // restart here.
    bool inQuote = false;
    for (size_t k = pos; k < n; ++k) {
      if (cps[k] == "\"") inQuote = !inQuote;
      if (k - pos + 1 > static_cast<size_t>(Columns) && breakAt != std::string::npos) break;
      if (!inQuote && isBreak(cps[k])) {
        // Within the limit a later break replaces an earlier one. Beyond it the first break is
        // taken, and only if none came before: "abcdefgh ij" at 5 gives "abcdefgh ".
        if (k - pos + 1 <= static_cast<size_t>(Columns) || breakAt == std::string::npos) breakAt = k;
        if (k - pos + 1 > static_cast<size_t>(Columns)) break;
      }
    }
    if (breakAt == std::string::npos) breakAt = n - 1;  // no break character: the rest stays whole
    std::string l;
    for (size_t k = pos; k <= breakAt; ++k) l += cps[k];
    lines.push_back(l);
    pos = breakAt + 1;
  }
  return lines;
}

}  // namespace

std::string WebWrap(const std::string& Text, int Columns, bool BlanksOnly, const std::string& Separator) {
  std::string s;
  const auto lines = WrapLines(Text, Columns, BlanksOnly);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) s += Separator;
    s += lines[i];
  }
  return s;
}

// Wraps first and escapes afterwards. The other way round, &amp; would take five columns and could
// be split after its semicolon, which is a break character.
std::string WebWrapHtml(const std::string& Text, int Columns, bool BlanksOnly) {
  std::string s;
  const auto lines = WrapLines(Text, Columns, BlanksOnly);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) s += "<br>";
    s += WebHtml(lines[i]);
  }
  return s;
}
