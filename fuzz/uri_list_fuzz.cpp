// File lists from the clipboard and from drops (text/uri-list, x-special/gnome-copied-files): any
// bytes give absolute paths without NUL, and a list written back reads the same.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <string>

#include "browser/ThumbsShellFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const QByteArray in(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
  const std::vector<std::string> files = TB_ParseUriList(in);
  for (const std::string& f : files)
    if (f.empty() || f[0] != '/' || f.find('\0') != std::string::npos) __builtin_trap();
  if (TB_ParseUriList(TB_MakeUriList(files)) != files) __builtin_trap();
  return 0;
}
