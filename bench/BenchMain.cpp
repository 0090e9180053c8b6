// The benchmarks' program: runs the benchmarks asked for, then ends a main window one of them
// started, before the process's static destructors run.
#include <benchmark/benchmark.h>

#include "BenchMainWindow.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::MainWindow_End();
  return 0;
}
