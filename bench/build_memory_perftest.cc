// The peak memory of the whole quillon-build process on a commented
// assembly of about 50 MB in two shapes: many small procedures and fewer
// larger ones, each with and without the log file. A compiler stand-in hands
// over the generated assembly, and an assembler that fails at once ends the
// build at the first file of Step 3, after Step 2 and Step 3's own tables,
// which is where the memory of a build is largest.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "testing/files.h"
#include "bench/generated_assembly.h"

namespace {

constexpr double kMemoryFactorGoal = 3.0;
constexpr double kMemoryAllowanceBytes = 50e6;
constexpr size_t kSmallProcedures = 180000;
constexpr size_t kLargeProcedures = 57500;

struct MemorySetup {
  std::unique_ptr<qtest::ScratchDir> dir;
  std::string installation;
  std::string compiler;
  std::string fasm;  // fails at once, with an error line
  std::string source;
  size_t assembly_bytes = 0;
  std::string skip;
};

MemorySetup MakeSetup(bool small) {
  MemorySetup s;
  if (access(QUILLON_BUILD_EXE, X_OK) != 0) {
    s.skip = "quillon-build is not built (" QUILLON_BUILD_EXE ")";
    return s;
  }
  s.dir = std::make_unique<qtest::ScratchDir>(small ? "quillon-bench-memory-small"
                                                    : "quillon-bench-memory-large");
  if (!s.dir->ok()) {
    s.skip = "cannot create a scratch folder";
    return s;
  }
  s.installation = s.dir->path() + "purebasic/";
  std::string error;
  if (bench::RunQuietly({"/bin/sh", QUILLON_MAKE_INSTALLATION, s.installation, QUILLON_STANDIN_DIR}) != 0 ||
      !bench::WriteScratchLibraries(s.installation, 60, 100, &error)) {
    s.skip = "cannot lay the installation: " + error;
    return s;
  }
  const std::string assembly = small ? bench::GenerateSmallProcedureAssembly(kSmallProcedures)
                                     : bench::GenerateAssembly(kLargeProcedures);
  s.assembly_bytes = assembly.size();
  const std::string fixture = s.dir->path() + "generated.asm";
  s.compiler = s.dir->path() + "pbcompiler";
  s.source = s.dir->path() + "MemoryLib.pb";
  // The compiler's standby mode answers READY; a compile leaves the
  // generated assembly where the compiler writes its own.
  const std::string compiler =
      "#!/bin/sh\n"
      "if [ \"$1\" = \"-sb\" ]; then echo READY; read -r command; exit 0; fi\n"
      "/bin/cp '" +
      fixture +
      "' purebasic.asm || exit 2\n"
      "echo \"- Feel the ..PuRe.. Power -\"\n";
  s.fasm = s.dir->path() + "fasm";
  if (!bench::WriteWholeFile(fixture, assembly) || !bench::WriteWholeFile(s.compiler, compiler) ||
      chmod(s.compiler.c_str(), 0755) != 0 ||
      !bench::WriteWholeFile(s.fasm, "#!/bin/sh\necho 'error: stop.' >&2\nexit 1\n") ||
      chmod(s.fasm.c_str(), 0755) != 0 ||
      !bench::WriteWholeFile(s.source, "ProcedureDLL Small0(a)\nEndProcedure\n")) {
    s.skip = "cannot write the scratch files";
  }
  return s;
}

// The build's own peak, in bytes, or -1 when it did not end as expected
// (the failing assembler's result code).
int64_t PeakOfBuild(const MemorySetup& s, bool log_file, std::string* output) {
  std::vector<std::string> command = {
      QUILLON_BUILD_EXE, "userlib", s.source, "--purebasic",   s.installation,          "--compiler",
      s.compiler,        "--fasm",  s.fasm,   "--project-dir", s.dir->path() + "proj/", "--name",
      "MemoryLib",       "-q"};
  if (log_file) command.push_back("--log");
  const bench::RunCost cost = bench::RunMeasured(command, true, true);
  *output = cost.output;
  return cost.exit_status == 18 ? cost.own_peak_rss_bytes : -1;
}

void BM_BuildPeakMemory(benchmark::State& state) {
  const bool small = state.range(0) == 0;
  const size_t procedures = small ? kSmallProcedures : kLargeProcedures;
  bench::Goal goal;
  goal.name = "Peak memory of quillon-build / (3 x assembly + 50 MB), " + std::to_string(procedures) +
              (small ? " small" : " larger") + " procedures";
  const MemorySetup s = MakeSetup(small);
  if (!s.skip.empty()) {
    goal.skipped = true;
    goal.note = s.skip;
    bench::RecordGoal(goal);
    state.SkipWithError(("skipped: " + s.skip).c_str());
    return;
  }
  int64_t without_log = 0, with_log = 0;
  for (auto _ : state) {
    std::string output;
    without_log = PeakOfBuild(s, false, &output);
    with_log = without_log < 0 ? -1 : PeakOfBuild(s, true, &output);
    if (without_log < 0 || with_log < 0) {
      state.SkipWithError(("the build did not stop at the failing assembler: " +
                           output.substr(output.size() > 300 ? output.size() - 300 : 0))
                              .c_str());
      return;
    }
  }
  const double allowed = kMemoryFactorGoal * static_cast<double>(s.assembly_bytes) + kMemoryAllowanceBytes;
  goal.measured = static_cast<double>(std::max(without_log, with_log)) / allowed;
  goal.limit = 1.0;
  goal.note = "assembly " + std::to_string(s.assembly_bytes / 1000) + " kB, bound " +
              std::to_string(static_cast<int64_t>(allowed / 1000)) + " kB; peak " +
              std::to_string(without_log / 1000) + " kB, with the log file " +
              std::to_string(with_log / 1000) + " kB";
  bench::RecordGoal(goal);
  state.counters["asm_MB"] = static_cast<double>(s.assembly_bytes) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(without_log) / 1e6;
  state.counters["peak_log_MB"] = static_cast<double>(with_log) / 1e6;
  state.counters["per_procedure_B"] = static_cast<double>(without_log) / static_cast<double>(procedures);
}
BENCHMARK(BM_BuildPeakMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
