// Registering the two IDE tools in a long tool list: 10 000 to 100 000
// tools of the user's own. The work should grow with the list, no faster.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "bench/bench_support.h"
#include "testing/files.h"
#include "gui/ide_tools.h"

namespace {

// Sections are numbered from 0 to count - 1, so ToolCount always matches the sections that follow:
// a count of 2 gives Tool_0 and Tool_1.
std::string ToolList(int64_t count) {
  std::string text = "[ToolsInfo]\nToolCount = " + std::to_string(count) + "\n";
  for (int64_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text += "[Tool_" + n + "]\nCommand = /usr/bin/tool" + n + "\nArguments = \"%FILE\"\nWorkingDir = \n" +
            "MenuItemName = Tool " + n + "\nShortcut = 0\nFlags = 0\n";
  }
  return text;
}

void BM_RegisterIdeTools(benchmark::State& state) {
  qtest::ScratchDir home("quillon-bench-idetools");
  if (!home.ok()) {
    state.SkipWithError("cannot create a scratch folder under /tmp");
    return;
  }
  mkdir((home.path() + "/.purebasic").c_str(), 0700);
  const std::string file = home.path() + "/.purebasic/tools.prefs";
  const std::string list = ToolList(state.range(0));
  const char* old_home = getenv("HOME");
  const std::string saved = old_home ? old_home : "";
  setenv("HOME", home.path().c_str(), 1);
  for (auto _ : state) {
    state.PauseTiming();
    bench::WriteWholeFile(file, list);
    state.ResumeTiming();
    benchmark::DoNotOptimize(RegisterIdeTools("Quillon", "/opt/quillon/quillon"));
  }
  setenv("HOME", saved.c_str(), 1);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RegisterIdeTools)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
