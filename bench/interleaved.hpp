#pragma once

// The main of a benchmark whose runs interleave in random order unless the command line says
// otherwise, so that figures taken side by side share the machine's state.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace veltrane::bench {

inline int run_interleaved(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace veltrane::bench
