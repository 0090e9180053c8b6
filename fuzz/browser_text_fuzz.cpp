// Texts the thumbnails browser reads from files: EXIF date texts in every date order the locale
// can have, and file names in natural order. Dates must convert or give -1 without faults; the
// natural comparison must be a consistent order (reflexive, antisymmetric) on any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "browser/ThumbsBrowserUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  // The input is two texts: up to the first NUL (or newline) and the rest.
  size_t cut = text.find('\0');
  if (cut == std::string::npos) cut = text.find('\n');
  const std::string a = text.substr(0, cut == std::string::npos ? text.size() : cut);
  const std::string b = cut == std::string::npos ? std::string() : text.substr(cut + 1);

  static const TTB_DateSettings locales[] = {
      {'/', ':', "dd/MM/yyyy"}, {'/', ':', "MM/dd/yyyy"}, {'.', ':', "d.M.yy"}, {'-', '.', "yyyy-MM-dd"},
      {'/', ':', "dddd, MMMM d, yyyy"}};
  for (const TTB_DateSettings& l : locales) {
    TB_SetDateSettings(l);
    const double d = TB_ExifDateToDateTime(a);
    if (d != d) __builtin_trap();  // never NaN
  }
  for (bool ignoreExt : {false, true}) {
    const int32_t ab = TB_NaturalCompare(a, b, ignoreExt), ba = TB_NaturalCompare(b, a, ignoreExt);
    if ((ab > 0) != (ba < 0) || (ab == 0) != (ba == 0)) __builtin_trap();
    if (TB_NaturalCompare(a, a, ignoreExt) != 0) __builtin_trap();
  }
  int32_t w = static_cast<int32_t>(Size % 5000), h = static_cast<int32_t>(a.size() % 3000) + 1;
  TB_FitSize(w, h, 100, 100);
  TB_Percent(static_cast<int32_t>(Size), static_cast<int32_t>(a.size()), static_cast<int32_t>(b.size()));
  TB_FileMatchesMask(a, b);
  return 0;
}
