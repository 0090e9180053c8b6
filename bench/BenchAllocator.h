// The heap setting the benchmarks run with (BenchAllocator.cpp): "program", "system" or "keep".
#pragma once

#include <string_view>

std::string_view BenchHeap();
