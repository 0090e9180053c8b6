// The benchmarks' program: runs the benchmarks asked for, then ends the main window and the
// application object they started, before the process's static destructors run.
#include <benchmark/benchmark.h>

#include "BenchMainWindow.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::End();
  return 0;
}
