// The library catalogue: reading an installation of 200 library files of
// 100 functions each, and 100000 look-ups in the catalogue they make.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "testing/files.h"
#include "bench/generated_assembly.h"
#include "core/build.h"
#include "userlib/function_catalogue.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"

namespace {

// Together 200 * 100 = 20000 functions, the size that BM_CatalogueRead checks for.
constexpr size_t kLibraries = 200;
constexpr size_t kFunctions = 100;
constexpr size_t kLookups = 100000;

struct Installation {
  std::unique_ptr<qtest::ScratchDir> dir;
  std::string error;
};

const Installation& CatalogueInstallation() {
  static Installation installation = [] {
    Installation made;
    made.dir = std::make_unique<qtest::ScratchDir>("quillon-bench-catalogue");
    if (!made.dir->ok()) {
      made.error = "cannot create a scratch folder under /tmp";
    } else {
      bench::WriteScratchLibraries(made.dir->path(), kLibraries, kFunctions, &made.error);
    }
    return made;
  }();
  return installation;
}

// Points the settings at the installation; false (and a skip) without one.
bool UseCatalogueInstallation(Build& build, benchmark::State& state) {
  const Installation& installation = CatalogueInstallation();
  if (!installation.error.empty()) {
    state.SkipWithError(installation.error.c_str());
    return false;
  }
  build.settings.tools.purebasic_dir = installation.dir->path();
  return true;
}

void BM_CatalogueRead(benchmark::State& state) {
  Build build;
  if (!UseCatalogueInstallation(build, state)) return;
  for (auto _ : state) {
    Analysis(build).catalogue.clear();
    Quillon_Userlib_Step2_CreateFunctionsList(build);
    benchmark::DoNotOptimize(Analysis(build).catalogue.data());
  }
  if (Analysis(build).catalogue.size() != kLibraries * kFunctions) {
    state.SkipWithError(
        ("catalogue holds " + std::to_string(Analysis(build).catalogue.size()) + " names").c_str());
  }
  state.counters["files"] = static_cast<double>(kLibraries);
  state.counters["functions"] = static_cast<double>(Analysis(build).catalogue.size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kLibraries * kFunctions));
  Analysis(build).catalogue.clear();
}
BENCHMARK(BM_CatalogueRead)->Unit(benchmark::kMillisecond);

void BM_CatalogueLookups(benchmark::State& state) {
  Build build;
  if (!UseCatalogueInstallation(build, state)) return;
  Analysis(build).catalogue.clear();
  Quillon_Userlib_Step2_CreateFunctionsList(build);

  // Symbols as the clean-up hands them over: mostly catalogued names in
  // other letter cases, some with "@n" decorations, some unknown.
  std::vector<std::string> symbols;
  symbols.reserve(kLookups);
  for (size_t i = 0; i < kLookups; ++i) {
    const size_t lib = (i * 7919) % kLibraries;
    const size_t f = (i * 104729) % kFunctions;
    std::string name = lib < 3 && f < bench::RuntimeFunctions().size() ? bench::RuntimeFunctions()[f]
                                                                         : bench::GeneratedFunctionName(lib, f);
    switch (i % 4) {
      case 0: break;
      case 1: for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c))); break;
      case 2: name = "_" + name + "@" + std::to_string(4 * (i % 5)); break;
      case 3: name += "Missing"; break;
    }
    symbols.push_back(std::move(name));
  }
  size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const std::string& s : symbols)
      found += FindFunctionLibrary(Analysis(build).catalogue, s).empty() ? 0 : 1;
    benchmark::DoNotOptimize(found);
  }
  state.counters["lookups"] = static_cast<double>(kLookups);
  state.counters["found"] = static_cast<double>(found);
  state.counters["catalogue"] = static_cast<double>(Analysis(build).catalogue.size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kLookups));
  Analysis(build).catalogue.clear();
}
BENCHMARK(BM_CatalogueLookups)->Unit(benchmark::kMillisecond);

}  // namespace
