// The benchmarks run with the program's heap setting (App_Memory.h), set before any picture is
// made. ZL_BENCH_HEAP chooses another, for comparing: "system" leaves glibc's defaults (as does the
// older ZL_BENCH_SYSTEM_HEAP=1, for bench/editor-vs-vips.sh), "keep" keeps freed memory without
// ever giving it back. The program's own setting also gives freed memory back once idle; the
// benchmarks that go through the main window (SaveCycleBench.cpp) start that with the window.
#include <cstdlib>
#include <string_view>

#include "BenchAllocator.h"
#include "app/App_Memory.h"

std::string_view BenchHeap() {
  const char* v = std::getenv("ZL_BENCH_HEAP");
  const char* old = std::getenv("ZL_BENCH_SYSTEM_HEAP");
  if (v) return v;
  if (old && std::string_view(old) == "1") return "system";
  return "program";
}

namespace {
const bool kHeapSet = [] {
  if (BenchHeap() != "system") App_KeepFreedMemory();
  return true;
}();
}  // namespace
