// Escaping of the texts a user typed or a file supplied, where the album's pages insert them, and
// the word wrap of titles.
#pragma once

#include <string>

// HTML text and attribute values: & < > " ' as character references.
std::string WebHtml(const std::string& Text);
// The inside of a JavaScript string literal (either quote): \, both quotes, line breaks, "</" and
// U+2028/U+2029 escaped.
std::string WebJs(const std::string& Text);
// A relative path for src and href: each segment between "/" percent-encoded (UTF-8 bytes; only
// letters, digits and - . _ ~ stay).
std::string WebUrl(const std::string& Path);
// Lines of at most Columns characters (code points), breaking after tab, blank and ! + , - . ; ? _
// (or blanks only when BlanksOnly); a longer run without a break character stays whole, break
// characters that would start a line are dropped and text inside double quotes is not broken.
std::string WebWrap(const std::string& Text, int Columns, bool BlanksOnly, const std::string& Separator);
// WebWrap with every line escaped by WebHtml and joined by "<br>".
std::string WebWrapHtml(const std::string& Text, int Columns, bool BlanksOnly);
// The first Count code points of Text.
std::string WebFirstChars(const std::string& Text, size_t Count);
// Number of code points.
size_t WebCharCount(const std::string& Text);
