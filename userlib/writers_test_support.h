// Shared by the tests of the function-file, init and shared-code writers: a
// project folder with the register patterns compiled as Step 0 leaves them,
// and the real assembler run on a written file. Test-only.
#ifndef QUILLON_USERLIB_WRITERS_TEST_SUPPORT_H_
#define QUILLON_USERLIB_WRITERS_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "userlib/regex_slots.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"
#include "testing/run_capture.h"
#include "userlib/step_test_support.h"
#include "testing/files.h"

namespace writers_test {

// The file text made of `lines`, each ended by "\n".
inline std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Appends an entry to the function table, as the analysis leaves it.
inline DLLFunction& AddFunction(Build& build, const std::string& name, int8_t is_dll,
                                const std::string& label, const std::string& ret_type = "Long",
                                const std::string& params = "") {
  DLLFunction& f = Analysis(build).functions.AddLast();
  f.name = name;
  f.is_dll = is_dll;
  f.asm_label = label;
  f.return_type = ret_type;
  f.param_types = params;
  f.in_descriptor = 1;
  return f;
}

// Appends code lines of the procedure `name` to the analysis of `build`.
inline void AddLines(Build& build, const std::string& name, std::initializer_list<std::string> lines) {
  LibraryAnalysis& analysis = Analysis(build);
  for (const std::string& line : lines)
    analysis.proc_lines.AddLast(ProcLine{analysis.proc_names, name, line});
}

// Sets the local labels of the analysis of `build` (procedure, label line).
inline void SetLabels(Build& build, std::initializer_list<std::pair<std::string, std::string>> labels) {
  LibraryAnalysis& analysis = Analysis(build);
  analysis.proc_labels.clear();
  for (const auto& [name, label] : labels)
    analysis.proc_labels.push_back(ProcLabel{analysis.proc_names, name, label});
}

// Runs `fasm source object` and returns its exit status (-1 when it could
// not be started or did not exit normally). Its output goes to `log_path`.
inline int RunFasm(const std::string& source, const std::string& object, const std::string& log_path) {
  const RunResult run = RunCapture({"fasm", source, object});
  std::ofstream(log_path, std::ios::binary) << run.out << run.err;
  return run.status >= 128 ? -1 : run.status;
}

// A project "Math Tools" in a fresh folder, the log collecting, and the
// register patterns in slots 0 to 2.
class WritersTest : public ::testing::Test {
 protected:
  Build build;
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    step_test::StartProject(build, dir_.path() + "proj/", "Math Tools");
    step_test::OpenLogAndScript(build);
    ASSERT_TRUE(RegexCreate(0, "^((?i)e)[a-z]{1}x"));
    ASSERT_TRUE(RegexCreate(1, "^((?i)e)[a-z]{1}p"));
    ASSERT_TRUE(RegexCreate(2, "^((?i)e)[a-z]{1}i"));
  }
  void TearDown() override { RegexFreeAll(); }

  std::string AsmFile(const std::string& name) const {
    return qtest::ReadFile(build.settings.asm_dir + name + ".asm");
  }

  // Assembles ASM/<name>.asm into the object folder; the assembler's output
  // is part of the failure message.
  void ExpectAssembles(const std::string& name) const {
    const std::string log = dir_.path() + name + ".fasm.log";
    const int status =
        RunFasm(build.settings.asm_dir + name + ".asm", build.settings.obj_dir + name + ".o", log);
    EXPECT_EQ(status, 0) << name << ".asm:\n" << AsmFile(name) << "fasm said:\n" << qtest::ReadFile(log);
  }

  qtest::ScratchDir dir_{"quillon-writers"};
};

}  // namespace writers_test

#endif  // QUILLON_USERLIB_WRITERS_TEST_SUPPORT_H_
