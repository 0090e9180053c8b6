#pragma once

#include <string>
#include <string_view>

// Windows-1252 bytes to UTF-8. The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) become the control characters of the same number, so every byte sequence survives a
// round trip.
std::string Cp1252ToUtf8(std::string_view Bytes);
// UTF-8 to Windows-1252. A character the code page lacks, and every byte of a malformed UTF-8
// sequence, becomes '?'.
std::string Utf8ToCp1252(std::string_view Text);
