// The benchmarks run with the program's heap setting (App_Memory.h), set before any picture is
// made; ZL_BENCH_SYSTEM_HEAP=1 leaves glibc's defaults, for bench/editor-vs-vips.sh's comparison.
#include <cstdlib>
#include <string_view>

#include "app/App_Memory.h"

namespace {
const bool kHeapSet = [] {
  const char* v = std::getenv("ZL_BENCH_SYSTEM_HEAP");
  if (!v || std::string_view(v) != "1") App_KeepFreedMemory();
  return true;
}();
}  // namespace
