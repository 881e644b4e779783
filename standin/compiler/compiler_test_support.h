// Test support for the stand-in compiler: compiling source text in-process,
// and running the built pbcompiler and the programs it makes.
#ifndef QUILLON_STANDIN_COMPILER_COMPILER_TEST_SUPPORT_H_
#define QUILLON_STANDIN_COMPILER_COMPILER_TEST_SUPPORT_H_

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/files.h"
#include "standin/compiler/asm_writer.h"
#include "standin/compiler/code_generator.h"
#include "standin/compiler/installation.h"
#include "standin/compiler/parser.h"
#include "standin/run_for_test.h"

namespace pbc_test {

inline const std::string kPbcompiler = QUILLON_PBCOMPILER;
inline const std::string kInstallation = std::string(QUILLON_STANDIN_DIR) + "/";
inline const std::string kRuntime = kInstallation + "runtime/libpbruntime.a";
// The 64-bit installation the build lays beside the 32-bit one.
inline const std::string kInstallation64 = std::string(QUILLON_STANDIN64_DIR) + "/";
inline const std::string kPbcompiler64 = kInstallation64 + "compilers/pbcompiler";

// The commented assembly of `source`, or empty text with `error` set.
inline std::string CompileToAsm(const std::string& source, pbc::CompileError* error,
                                const pbc::CodegenOptions& options = pbc::CodegenOptions()) {
  pbc::Program program;
  if (!pbc::ParseProgram(source, &program, error)) return std::string();
  pbc::FunctionCatalogue functions;
  functions.AddStandardLibraries();
  pbc::CodegenResult result;
  if (!pbc::GenerateCode(program, functions, options, &result, error)) return std::string();
  return pbc::RenderAssembly(result.assembly);
}

// The lines of a text split at LF.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// Writes `source` as Prog.pb into `dir`, compiles it with -e into Prog (with
// `compiler`: the 32-bit installation's unless given) and
// runs it. Returns the program's exit status, or -100 - the compiler's exit
// code when the compile failed (its output is then in `output`).
inline int CompileAndRun(const qtest::ScratchDir& dir, const std::string& source, std::string* output,
                         const std::vector<std::string>& extra = {},
                         const std::string& compiler = kPbcompiler) {
  std::string src = dir.Write("Prog.pb", source);
  std::vector<std::string> argv = {compiler, src, "-e", dir.path() + "Prog"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  int rc = RunForTest(argv, output, dir.path());
  if (rc != 0) return -100 - rc;
  return RunForTest({dir.path() + "Prog"}, output, dir.path());
}

#define SKIP_WITHOUT_RUNTIME()                                                     \
  do {                                                                             \
    if (!pbc::IsRegularFile(pbc_test::kRuntime))                                   \
      GTEST_SKIP() << "the stand-in runtime " << pbc_test::kRuntime << " is not built"; \
  } while (0)

}  // namespace pbc_test

#endif  // QUILLON_STANDIN_COMPILER_COMPILER_TEST_SUPPORT_H_
