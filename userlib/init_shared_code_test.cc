#include "userlib/init_shared_code.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/build.h"
#include "core/result_codes.h"
#include "testing/full_disk.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"
#include "userlib/analysis_test_support.h"
#include "userlib/writers_test_support.h"

namespace {

using writers_test::Lines;
using writers_test::AddFunction;
using writers_test::WritersTest;

class InitSharedCodeTest : public WritersTest {
 protected:
  // Loads `text` as the compiler's assembly.
  void LoadAssembly(const std::string& text) { analysis_test::UseAssembly(build, text); }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const DLLFunction& f : Analysis(build).functions) names.push_back(f.name);
    return names;
  }
};

TEST_F(InitSharedCodeTest, InitFunctionFileAndEntry) {
  AddFunction(build, "Add", 1, "_Procedure0");
  AddFunction(build, "Clamp", 0, "_Procedure2");
  Analysis(build).functions.SetCurrent(Analysis(build).functions.begin());
  EXPECT_EQ(Quillon_Userlib_Step2_InitFunction(build), kResultStepDone);
  const std::string expected = Lines({"format ELF", "", "extrn SYS_InitString", "", "public PB_Math_Tools_Init", "",
                                      "PB_Math_Tools_Init:", "CALL SYS_InitString", "RET ", ""});
  EXPECT_EQ(AsmFile("Math_Tools_Init"), expected);
  // Inserted after the current entry, and current itself.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Add", "Math_Tools_Init", "Clamp"}));
  const DLLFunction& entry = *Analysis(build).functions.current();
  EXPECT_EQ(entry.name, "Math_Tools_Init");
  EXPECT_EQ(entry.return_type, "InitFunction");
  EXPECT_EQ(entry.calling_convention, "StdCall");
  EXPECT_EQ(entry.is_dll, 1);
  EXPECT_EQ(entry.in_descriptor, 1);
  EXPECT_EQ(entry.asm_code + "\n", expected);
  EXPECT_TRUE(entry.params.empty() && entry.param_types.empty() && entry.description.empty());
  ExpectAssembles("Math_Tools_Init");
}

// The init and shared files are function files like the others: one that
// cannot be written fails the step (fasm would miss it, or the library its
// init call or its data), its cause logged, and a full disk said in the
// build's message.
TEST_F(InitSharedCodeTest, AnInitOrSharedFileThatCannotBeWrittenFailsTheStepWithItsCause) {
  const std::string asm_dir = build.settings.asm_dir;
  build.settings.asm_dir = dir_.path() + "missing/";
  EXPECT_EQ(Quillon_Userlib_Step2_InitFunction(build), kResultFunctionFileNotWritten);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Math_Tools_Init"}));
  EXPECT_TRUE(step_test::Logged(build, "      Cannot create " + build.settings.asm_dir +
                                           "Math_Tools_Init.asm: No such file or directory"));
  EXPECT_EQ(build.error_detail, "");  // another cause than a full disk: the log has it
  build.settings.asm_dir = asm_dir;

  const qtest::SmallDiskRun run = qtest::RunOnSmallDisk({asm_dir}, [this] {
    std::string said = std::to_string(Quillon_Userlib_Step2_InitFunction(build)) + "|" + build.error_detail;
    build.error_detail.clear();
    return said + "|" + std::to_string(Quillon_Userlib_Step2_SharedCode(build)) + "|" + build.error_detail;
  });
  if (!run.ran) GTEST_SKIP() << run.skip;
  EXPECT_EQ(run.said, "17|  Cannot write " + asm_dir +
                          "Math_Tools_Init.asm: the disk is full.\n|17|  Cannot write " + asm_dir +
                          "Math_Tools_Shared.asm: the disk is full.\n");
}

TEST_F(InitSharedCodeTest, SharedCodeFromTheMainProgram) {
  LoadAssembly(Lines({"format ELF", "public main", "  section '.text' executable", ";", "PureBasicStart:",
                      "PUSH dword 0", "section '.data' writeable", "_PB_ExecutableType: dd 0",
                      "pb_public PB_NullString", "db 0", "  _S1: db 'Hi',0  ", "section '.bss' writeable",
                      "v_count rd 1", "PB_MemoryBase rd 1"}));
  AddFunction(build, "Add", 1, "_Procedure0");
  EXPECT_EQ(Quillon_Userlib_Step2_SharedCode(build), kResultStepDone);
  // The data is defined and made public under the library's own names.
  EXPECT_EQ(AsmFile("Math_Tools_Shared"),
            Lines({"format ELF", "", "", "public Math_Tools._S1", "public Math_Tools.v_count", "",
                   "Math_Tools._S1: db 'Hi',0", "Math_Tools.v_count rd 1", ""}));
  EXPECT_EQ(Analysis(build).symbols, (std::vector<std::string>{"Math_Tools._S1", "Math_Tools.v_count"}));
  const DLLFunction& entry = *Analysis(build).functions.current();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Add", "Math_Tools_Shared"}));
  EXPECT_EQ(entry.return_type, "SharedCode");
  EXPECT_EQ(entry.is_dll, 0);
  EXPECT_EQ(entry.in_descriptor, 0);
  EXPECT_TRUE(entry.asm_code.empty());
  ExpectAssembles("Math_Tools_Shared");
}

// Output without the main program's code (a DLL's, whose procedures are
// followed by the data): every data section's lines are the shared data,
// wherever they stand; code sections give nothing.
TEST_F(InitSharedCodeTest, WithoutMainProgramEveryDataSectionIsShared) {
  LoadAssembly(Lines({"format ELF", "section '.text' executable", "public main", "PUSH 0", "section '.data'",
                      "_S1: db 0", "section '.text' executable", "; ProcedureDLL A()", "_Procedure0:", "RET",
                      "section '.bss' writeable", "v_a rd 1"}));
  EXPECT_EQ(Quillon_Userlib_Step2_SharedCode(build), kResultStepDone);
  EXPECT_EQ(AsmFile("Math_Tools_Shared"),
            Lines({"format ELF", "", "", "public Math_Tools._S1", "public Math_Tools.v_a", "",
                   "Math_Tools._S1: db 0", "Math_Tools.v_a rd 1", ""}));
  ExpectAssembles("Math_Tools_Shared");
}

TEST_F(InitSharedCodeTest, NothingLoadedGivesTheEmptySharedFile) {
  EXPECT_EQ(Quillon_Userlib_Step2_SharedCode(build), kResultStepDone);
  EXPECT_EQ(AsmFile("Math_Tools_Shared"), Lines({"format ELF", "", "", "", ""}));
}

TEST_F(InitSharedCodeTest, WhichLinesAndNamesAreKept) {
  LoadAssembly(Lines({"section '.text' executable", "main:", "public main", "x", "section '.data' writeable",
                      "PB_StringBase rd 1", "_SYS_StaticStringEnd:", "file 'x.bin':4", "t_table rd 4", "v_flag dd 0",
                      "v_buf rb 8", "public _S2", "_S2: db 0", "", "l_x: dd 0", "pb_public PB_A", "pb_data dd 1",
                      "PBX dd 1"}));
  EXPECT_EQ(Quillon_Userlib_Step2_SharedCode(build), kResultStepDone);
  // A variable is public whatever the size of its directive: a function
  // file that uses "v_buf" declares it extrn and would not link otherwise.
  EXPECT_EQ(AsmFile("Math_Tools_Shared"),
            Lines({"format ELF", "", "", "public Math_Tools._S2", "public Math_Tools.l_x", "public Math_Tools.t_table",
                   "public Math_Tools.v_buf", "public Math_Tools.v_flag", "", "_SYS_StaticStringEnd:",
                   "file 'x.bin':4", "Math_Tools.t_table rd 4", "Math_Tools.v_flag dd 0", "Math_Tools.v_buf rb 8",
                   "Math_Tools._S2: db 0", "Math_Tools.l_x: dd 0", ""}));
}

TEST_F(InitSharedCodeTest, GlobalsOfEveryKindAndDirectiveArePublicAndOtherWordsAreNot) {
  const struct {
    const char* line;
    bool is_public;
  } cases[] = {
      {"v_count rq 1", true},
      {"v_flag rb 1", true},
      {"v_word rw 2", true},
      {"t_cells RQ 4", true},
      {"v_half dw 0", true},
      {"v_big dq 0", true},
      {"v_ten  dt 0", true},
      {"v_count rd 1", true},
      {"v_text du 0", true},
      {"v_x equ 4", false},
      {"v_y", false},
      {"w_count rq 1", true},
      {"v_z rx 1", false},
      {"p_Active rq 1", true},
      {"m_Keywords rq 1", true},
      {"so_getid.v_counter dd 0", true},
      {"mymod.v_state rb 444", true},
      {"dd 4", false},
      {"align 8", false},
      {"pb_bssalign 8", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    LoadAssembly(Lines({"format ELF64", "public main", "section '.text' executable", ";", "PureBasicStart:", "RET",
                        "section '.bss' writeable", c.line}));
    EXPECT_EQ(Quillon_Userlib_Step2_SharedCode(build), kResultStepDone);
    const std::string name = std::string(c.line).substr(0, std::string(c.line).find(' '));
    EXPECT_EQ(Analysis(build).symbols,
              c.is_public ? std::vector<std::string>{"Math_Tools." + name} : std::vector<std::string>{});
  }
}

// The files follow the compiler's format line; the 32-bit ones stay as they
// were byte for byte, checked by the tests above.
TEST_F(InitSharedCodeTest, SixtyFourBitAssemblyGivesSixtyFourBitInitAndSharedFiles) {
  LoadAssembly(Lines({"; header", ";", "format ELF64", "public main", "section '.text' executable", ";",
                      "PureBasicStart:", "RET", "section '.data' writeable", "_PB_ExecutableType: dq 0",
                      "_S1: db \"Hi\",0", "section '.bss' writeable", "v_count rq 1"}));
  AddFunction(build, "Add", 1, "_Procedure0");
  EXPECT_EQ(Quillon_Userlib_Step2_InitFunction(build), kResultStepDone);
  // rsp is 8 bytes off a multiple of 16 at the entry and must be one at the
  // call; the runtime's result stays in rax.
  EXPECT_EQ(AsmFile("Math_Tools_Init"),
            Lines({"format ELF64", "", "extrn SYS_InitString", "", "public PB_Math_Tools_Init", "",
                   "PB_Math_Tools_Init:", "SUB rsp,8", "CALL SYS_InitString", "ADD rsp,8", "RET ", ""}));
  ExpectAssembles("Math_Tools_Init");
  EXPECT_EQ(Quillon_Userlib_Step2_SharedCode(build), kResultStepDone);
  EXPECT_EQ(AsmFile("Math_Tools_Shared"),
            Lines({"format ELF64", "", "", "public Math_Tools._S1", "public Math_Tools.v_count", "",
                   "Math_Tools._S1: db \"Hi\",0", "Math_Tools.v_count rq 1", ""}));
  ExpectAssembles("Math_Tools_Shared");
}

TEST_F(InitSharedCodeTest, EmptyPlaceInTheLookAheadHidesTheLinesBehindIt) {
  // The section line queued behind the empty line is never taken, so the
  // data section does not start where it would and "_S1" is not collected.
  LoadAssembly(Lines({"section '.text'", "", "PureBasicStart:", "section '.data'", "_S1: db 0", "section '.bss'",
                      "v_x rd 1"}));
  EXPECT_EQ(Quillon_Userlib_Step2_SharedCode(build), kResultStepDone);
  EXPECT_EQ(AsmFile("Math_Tools_Shared"),
            Lines({"format ELF", "", "", "public Math_Tools.v_x", "", "Math_Tools.v_x rd 1", ""}));
}

TEST_F(InitSharedCodeTest, SharedAfterInitGoesAfterIt) {
  AddFunction(build, "Add", 1, "_Procedure0");
  EXPECT_EQ(Quillon_Userlib_Step2_InitFunction(build), kResultStepDone);
  EXPECT_EQ(Quillon_Userlib_Step2_SharedCode(build), kResultStepDone);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Add", "Math_Tools_Init", "Math_Tools_Shared"}));
}

}  // namespace
