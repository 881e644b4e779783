// Shared by the tests of the assembly analysis: an assembly text put in
// place of the loaded file and the log lines of one sub-step. Test-only.
#ifndef QUILLON_USERLIB_ANALYSIS_TEST_SUPPORT_H_
#define QUILLON_USERLIB_ANALYSIS_TEST_SUPPORT_H_

#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/build_log.h"
#include "core/build.h"
#include "userlib/asm_reader.h"
#include "testing/files.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"

namespace analysis_test {

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Puts `text` in place of the "purebasic.asm" that `build` loaded (exactly
// its bytes).
inline void UseAssembly(Build& build, const std::string& text) {
  Analysis(build).ReleaseAssembly();
  if (text.empty()) return;
  char* block = static_cast<char*>(std::malloc(text.size()));
  std::memcpy(block, text.data(), text.size());
  Analysis(build).SetAssembly(block, text.size());
}

// Lines joined with LF, each line ended.
inline std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text.append(line).append("\n");
  return text;
}

// Starts every test from an empty analysis, with the log of `build`
// collecting.
inline void FreshBuild(Build& build) {
  ResetAnalysis(build);
  build.settings.write_log = true;
}

}  // namespace analysis_test

#endif  // QUILLON_USERLIB_ANALYSIS_TEST_SUPPORT_H_
