// Feeds arbitrary texts to the address split of URL loading: it accepts or refuses, and what it
// accepts names a known scheme, a port in range, a host that cannot widen the address handed to
// the transfer library, and a path starting with "/" that is part of the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "imaging/io/PxURLLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  TPxURLParts u;
  if (!PxParseURL(text, u)) return 0;
  if (u.Scheme != "http" && u.Scheme != "https" && u.Scheme != "ftp") std::abort();
  if (u.Port < 0 || u.Port > 65535) std::abort();
  if (u.Host.empty() || u.Host.find_first_of(" /\\?#@\t\r\n:") != std::string::npos) std::abort();
  if (u.Path.empty() || u.Path[0] != '/' || text.find(u.Path) == std::string::npos) std::abort();
  if (text.find(u.Host) == std::string::npos) std::abort();
  return 0;
}
