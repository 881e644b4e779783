#include "userlib/create_asm_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/build.h"
#include "userlib/analysis_test_support.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"
#include "userlib/writers_test_support.h"
#include "testing/logged_texts.h"
#include "core/result_codes.h"
#include "testing/files.h"

namespace {

using writers_test::Lines;
using writers_test::AddFunction;
using writers_test::AddLines;
using writers_test::WritersTest;

class CreateASMFilesTest : public WritersTest {
 protected:
  // Exported Add calling the private Clamp, as in a library "Math Tools".
  void AddMathTools() {
    AddFunction(build, "Add", 1, "_Procedure0", "Long", ", Long, Long");
    AddFunction(build, "Clamp", 0, "_Procedure2", "Long", ", Long");
    AddLines(build, "Add",
             {"_Procedure0:", "PUSH dword [v_count]", "CALL _Procedure2", "MOV eax,_S1", "JMP l_add_done",
              "l_add_done:", "RET 8"});
    AddLines(build, "Clamp", {"_Procedure2:", "MOV eax,dword [esp+4]", "RET 4"});
    writers_test::SetLabels(build, {{"Add", "l_add_done:"}});
  }

  std::vector<std::string> ProcLinesOf(const std::string& name) {
    std::vector<std::string> lines;
    for (const ProcLine& line : Analysis(build).proc_lines) {
      if (line.name == name) lines.push_back(line.text.str());
    }
    return lines;
  }

  bool LoggedContaining(const std::string& part) {
    for (const std::string& text : qtest::LoggedTexts(build)) {
      if (text.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(CreateASMFilesTest, MathToolsExample) {
  AddMathTools();
  // The program's data defines the string and the global: both are used
  // under the library's own names.
  analysis_test::UseAssembly(build, Lines({"format ELF", "public main", "section '.text' executable", ";",
                                           "PureBasicStart:", "section '.data' writeable", "_S1: db 'Hi',0",
                                           "section '.bss' writeable", "v_count rd 1"}));
  EXPECT_EQ(Quillon_Userlib_Step2_CreateASMFiles(build), kResultStepDone);
  Analysis(build).ReleaseAssembly();
  EXPECT_EQ(AsmFile("Add"), Lines({"format ELF", "", "public PB_Add", "", "extrn Math_Tools._S1",
                                   "extrn Math_Tools.v_count", "extrn Math_Tools_Clamp", "", "_Procedure0:", "PB_Add:",
                                   "PUSH dword [Math_Tools.v_count]", "CALL Math_Tools_Clamp", "MOV eax,Math_Tools._S1",
                                   "JMP l_add_done", "l_add_done:", "RET 8", ""}));
  EXPECT_EQ(AsmFile("Clamp"), Lines({"format ELF", "", "public Math_Tools_Clamp", "", "", "Math_Tools_Clamp:",
                                     "_Procedure2:", "MOV eax,dword [esp+4]", "RET 4", ""}));
  // The rewritten lines and the public labels stay in the list.
  EXPECT_EQ(ProcLinesOf("Clamp"),
            (std::vector<std::string>{"Math_Tools_Clamp:", "_Procedure2:", "MOV eax,dword [esp+4]", "RET 4"}));
  EXPECT_EQ(ProcLinesOf("Add")[2], "PUSH dword [Math_Tools.v_count]");
  EXPECT_EQ(ProcLinesOf("Add")[3], "CALL Math_Tools_Clamp");
  // The symbol list holds the names of the last file; the last entry is current.
  EXPECT_TRUE(Analysis(build).symbols.empty());
  ASSERT_TRUE(Analysis(build).functions.HasCurrent());
  EXPECT_EQ(Analysis(build).functions.current()->name, "Clamp");
  ExpectAssembles("Add");
  ExpectAssembles("Clamp");
}

TEST_F(CreateASMFilesTest, RewritesOwnAndOtherReferences) {
  AddFunction(build, "Add", 1, "_Procedure0", "Long", ", Long");
  AddFunction(build, "Clamp", 0, "_Procedure2", "Long", ", Long");
  AddFunction(build, "Clamp1", 0, "_Procedure21", "Long", ", Long");
  AddLines(
      build, "Add",
      {"_Procedure0:", "MOV eax,[_Procedure0]", "MOV eax,_Procedure0 ", "JMP _Procedure0", "PUSH _Procedure2",
       "PUSH dword [_Procedure2]", "CALL _Procedure21", "MOV eax,_Procedure2+4", "_Procedure2:"});
  AddLines(build, "Clamp", {"_Procedure2:", "CALL _Procedure0", "MOV eax,_Procedure21,_Procedure0", "RET"});
  AddLines(build, "Clamp1", {"_Procedure21:", "JMP _Procedure2", "RET"});
  EXPECT_EQ(Quillon_Userlib_Step2_CreateASMFiles(build), kResultStepDone);
  // Own lines: only before white space or "]"; the own label line and a
  // reference at the end of a line keep the internal name.
  EXPECT_EQ(ProcLinesOf("Add"),
            (std::vector<std::string>{"_Procedure0:", "PB_Add:", "MOV eax,[PB_Add]", "MOV eax,PB_Add ",
                                      "JMP _Procedure0", "PUSH Math_Tools_Clamp", "PUSH dword [Math_Tools_Clamp]",
                                      "CALL Math_Tools_Clamp1", "MOV eax,_Procedure2+4", "_Procedure2:"}));
  EXPECT_EQ(ProcLinesOf("Clamp"), (std::vector<std::string>{"Math_Tools_Clamp:", "_Procedure2:", "CALL PB_Add",
                                                            "MOV eax,Math_Tools_Clamp1,PB_Add", "RET"}));
  EXPECT_EQ(ProcLinesOf("Clamp1"),
            (std::vector<std::string>{"Math_Tools_Clamp1:", "_Procedure21:", "JMP Math_Tools_Clamp", "RET"}));
}

TEST_F(CreateASMFilesTest, InitProcedureCallsTheStringInit) {
  AddFunction(build, "MyLib_Init", 1, "_Procedure0", "InitFunction");
  AddLines(build, "MyLib_Init", {"_Procedure0:", "PUSH dword [v_x]", "ADD esp,4", "RET"});
  bool own_init_function = false;
  EXPECT_EQ(Quillon_Userlib_Step2_CreateASMFiles(build, &own_init_function), kResultStepDone);
  EXPECT_TRUE(own_init_function);
  EXPECT_EQ(AsmFile("MyLib_Init"),
            Lines({"format ELF", "", "public PB_MyLib_Init", "", "extrn v_x", "extrn SYS_InitString", "",
                   "PB_MyLib_Init:", "CALL SYS_InitString", "_Procedure0:", "PUSH dword [v_x]", "ADD esp,4", "RET",
                   ""}));
  EXPECT_EQ(Analysis(build).proc_lines.front().text, "PB_MyLib_Init:");
  ExpectAssembles("MyLib_Init");
}

TEST_F(CreateASMFilesTest, APrivateInitFunctionAmongOtherEntriesIsTheSourcesOwn) {
  AddFunction(build, "Lib_Init", 0, "_Procedure0", "InitFunction");
  AddFunction(build, "Later", 1, "_Procedure2");
  AddLines(build, "Lib_Init", {"_Procedure0:", "RET"});
  AddLines(build, "Later", {"_Procedure2:", "RET"});
  bool own_init_function = false;
  EXPECT_EQ(Quillon_Userlib_Step2_CreateASMFiles(build, &own_init_function), kResultStepDone);
  EXPECT_TRUE(own_init_function);
  EXPECT_EQ(AsmFile("Lib_Init"), Lines({"format ELF", "", "public Math_Tools_Lib_Init", "", "extrn SYS_InitString",
                                        "", "Math_Tools_Lib_Init:", "CALL SYS_InitString", "_Procedure0:", "RET",
                                        ""}));
  ExpectAssembles("Lib_Init");
  ExpectAssembles("Later");
}

TEST_F(CreateASMFilesTest, ArrayParameterGetsPrologueAndArraySection) {
  AddFunction(build, "Sum", 1, "_Procedure0", "Long", ", Array, Long");
  AddLines(build, "Sum", {"_Procedure0:", "MOV eax,dword [esp+4]", "MOV eax,[eax]", "RET 8"});
  EXPECT_EQ(Quillon_Userlib_Step2_CreateASMFiles(build), kResultStepDone);
  EXPECT_EQ(AsmFile("Sum"),
            Lines({"format ELF", "", "public PB_Sum", "", "", "_Procedure0:", "PB_Sum:", "MOV  edx, dword [esp+4]",
                   "MOV  dword [_ptr_array_0], edx ", "MOV  dword [esp+4], _ptr_array_0", "",
                   "MOV eax,dword [esp+4]", "MOV eax,[eax]", "RET 8", "",
                   "macro align value { rb (value-1) - ($-_Sum + value-1) mod value }", "",
                   "section '.arrays' writeable", "_Sum:", "align 4", "_ptr_array_0:", "rd 1", ""}));
  ExpectAssembles("Sum");
}

TEST_F(CreateASMFilesTest, TwoArraysAfterALong) {
  AddFunction(build, "Pair", 0, "_Procedure4", "Long", ", Long, Array, Array");
  AddLines(build, "Pair", {"_Procedure4:", "l_pair:", "RET 12"});
  writers_test::SetLabels(build, {{"Pair", "l_pair:"}});
  EXPECT_EQ(Quillon_Userlib_Step2_CreateASMFiles(build), kResultStepDone);
  const std::string text = AsmFile("Pair");
  EXPECT_NE(text.find(Lines({"Math_Tools_Pair:", "_Procedure4:", "l_pair:", "MOV  edx, dword [esp+8]",
                             "MOV  dword [_ptr_array_0], edx ", "MOV  dword [esp+8], _ptr_array_0",
                             "MOV  edx, dword [esp+12]", "MOV  dword [_ptr_array_1], edx ",
                             "MOV  dword [esp+12], _ptr_array_1", "", "RET 12", ""})),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(Lines({"_Pair:", "align 4", "_ptr_array_0:", "rd 1", "_ptr_array_1:", "rd 1", ""})),
            std::string::npos)
      << text;
  ExpectAssembles("Pair");
}

TEST_F(CreateASMFilesTest, WriteASMForArraysTable) {
  const struct {
    const char* params;
    std::string expected;
  } cases[] = {
      {", Array, Long",
       "MOV  edx, dword [esp+4]\nMOV  dword [_ptr_array_0], edx \nMOV  dword [esp+4], _ptr_array_0\n"},
      {", Long, Array",
       "MOV  edx, dword [esp+8]\nMOV  dword [_ptr_array_0], edx \nMOV  dword [esp+8], _ptr_array_0\n"},
      {", array, Double, ARRAY",
       "MOV  edx, dword [esp+4]\nMOV  dword [_ptr_array_0], edx \nMOV  dword [esp+4], _ptr_array_0\n"
       "MOV  edx, dword [esp+12]\nMOV  dword [_ptr_array_1], edx \nMOV  dword [esp+12], _ptr_array_1\n"},
      {", Long", ""},
      {"", ""},
      {", [Array]", ""},
      {", LinkedList", ""},
  };
  for (const auto& c : cases) {
    Analysis(build).functions.Clear();
    AddFunction(build, "F", 1, "_Procedure0", "Long", c.params);
    EXPECT_EQ(Quillon_Userlib_Step2_WriteASMForArrays(Analysis(build)), c.expected) << c.params;
  }
  Analysis(build).functions.Clear();
  EXPECT_EQ(Quillon_Userlib_Step2_WriteASMForArrays(Analysis(build)), "");
}

// 64-bit compiler output: the same files with the 64-bit format line, the
// init call kept aligned and the array arguments taken from their registers.
TEST_F(CreateASMFilesTest, SixtyFourBitAssemblyGivesSixtyFourBitFiles) {
  analysis_test::UseAssembly(
      build, Lines({"; PureBasic header", ";", "  format ELF64", "extrn v_x", "public main"}));
  AddFunction(build, "MyLib_Init", 1, "_Procedure0", "InitFunction");
  AddFunction(build, "Sum", 1, "_Procedure2", "Long", ", Array, Long");
  AddLines(build, "MyLib_Init", {"_Procedure0:", "PUSH rbp", "MOV dword [v_x],0", "POP rbp", "RET"});
  AddLines(build, "Sum", {"_Procedure2:", "MOV rcx,qword [rdi]", "MOVSXD rax,dword [rcx]", "RET"});
  bool own_init_function = false;
  EXPECT_EQ(Quillon_Userlib_Step2_CreateASMFiles(build, &own_init_function), kResultStepDone);
  EXPECT_TRUE(own_init_function);
  Analysis(build).ReleaseAssembly();
  EXPECT_EQ(AsmFile("MyLib_Init"),
            Lines({"format ELF64", "", "public PB_MyLib_Init", "", "extrn v_x", "extrn SYS_InitString", "",
                   "PB_MyLib_Init:", "SUB rsp,8", "CALL SYS_InitString", "ADD rsp,8", "_Procedure0:", "PUSH rbp",
                   "MOV dword [v_x],0", "POP rbp", "RET", ""}));
  EXPECT_EQ(AsmFile("Sum"),
            Lines({"format ELF64", "", "public PB_Sum", "", "", "_Procedure2:", "PB_Sum:",
                   "MOV  qword [_ptr_array_0], rdi", "LEA  rdi, [_ptr_array_0]", "", "MOV rcx,qword [rdi]",
                   "MOVSXD rax,dword [rcx]", "RET", "",
                   "macro align value { rb (value-1) - ($-_Sum + value-1) mod value }", "",
                   "section '.arrays' writeable", "_Sum:", "align 8", "_ptr_array_0:", "rq 1", ""}));
  ExpectAssembles("MyLib_Init");
  ExpectAssembles("Sum");
}

TEST_F(CreateASMFilesTest, WriteASMForArraysTableOnSixtyFourBits) {
  analysis_test::UseAssembly(build, "format ELF64\n");
  const std::string first = "MOV  qword [_ptr_array_0], ";
  const struct {
    const char* params;
    std::string expected;
  } cases[] = {
      {", Array, Long", first + "rdi\nLEA  rdi, [_ptr_array_0]\n"},
      {", Long, Array", first + "rsi\nLEA  rsi, [_ptr_array_0]\n"},
      // Floats and doubles go to the vector registers: the array is the
      // second integer argument.
      {", Double, Long, Float, Array", first + "rsi\nLEA  rsi, [_ptr_array_0]\n"},
      {", Quad, String, Long, Long, Long, Array", first + "r9\nLEA  r9, [_ptr_array_0]\n"},
      // From the seventh on, above the return address.
      {", Long, Long, Long, Long, Long, Long, Array, Array",
       "MOV  rax, qword [rsp+8]\nMOV  qword [_ptr_array_0], rax\nLEA  rax, [_ptr_array_0]\n"
       "MOV  qword [rsp+8], rax\n"
       "MOV  rax, qword [rsp+16]\nMOV  qword [_ptr_array_1], rax\nLEA  rax, [_ptr_array_1]\n"
       "MOV  qword [rsp+16], rax\n"},
      {", Array, Array", first + "rdi\nLEA  rdi, [_ptr_array_0]\nMOV  qword [_ptr_array_1], rsi\n"
                         "LEA  rsi, [_ptr_array_1]\n"},
      {", Long", ""},
      {", LinkedList, Array", first + "rsi\nLEA  rsi, [_ptr_array_0]\n"},
  };
  for (const auto& c : cases) {
    Analysis(build).functions.Clear();
    AddFunction(build, "F", 1, "_Procedure0", "Long", c.params);
    EXPECT_EQ(Quillon_Userlib_Step2_WriteASMForArrays(Analysis(build)), c.expected) << c.params;
  }
  Analysis(build).ReleaseAssembly();
}

TEST_F(CreateASMFilesTest, EntryWithoutLabelIsLeftOutOfTheRewriting) {
  AddFunction(build, "Add", 1, "_Procedure0");
  AddFunction(build, "Ghost", 0, "");
  AddFunction(build, "Clamp", 0, "_Procedure2");
  AddLines(build, "Add", {"_Procedure0:", "CALL _Procedure2", "MOV eax, ebx", "PUSH _Procedure0,", "RET"});
  AddLines(build, "Clamp", {"_Procedure2:", "RET"});
  EXPECT_EQ(Quillon_Userlib_Step2_CreateASMFiles(build), kResultStepDone);
  EXPECT_EQ(ProcLinesOf("Add"), (std::vector<std::string>{"_Procedure0:", "PB_Add:", "CALL Math_Tools_Clamp",
                                                          "MOV eax, ebx", "PUSH _Procedure0,", "RET"}));
  // Without lines of its own the entry's file holds its public label alone.
  EXPECT_EQ(AsmFile("Ghost"), Lines({"format ELF", "", "public Math_Tools_Ghost", "", "", "Math_Tools_Ghost:", ""}));
  ExpectAssembles("Ghost");
}

TEST_F(CreateASMFilesTest, ProcedureWithoutLinesGetsItsLabelBeforeTheLastLine) {
  AddFunction(build, "Add", 1, "_Procedure0");
  AddFunction(build, "Empty", 1, "_Procedure9");
  AddLines(build, "Add", {"_Procedure0:", "RET"});
  EXPECT_EQ(Quillon_Userlib_Step2_CreateASMFiles(build), kResultStepDone);
  std::vector<std::string> all;
  for (const ProcLine& line : Analysis(build).proc_lines) all.push_back(line.name + "|" + line.text);
  EXPECT_EQ(all, (std::vector<std::string>{"Add|_Procedure0:", "Add|PB_Add:", "Empty|PB_Empty:", "Add|RET"}));
  EXPECT_EQ(AsmFile("Empty"), Lines({"format ELF", "", "public PB_Empty", "", "", "PB_Empty:", ""}));
}

TEST_F(CreateASMFilesTest, ExportedLabelFollowsTheInternalLabelAtTheEndOfTheList) {
  AddFunction(build, "Add", 1, "_Procedure0");
  AddFunction(build, "Stub", 1, "_Procedure1");
  AddLines(build, "Add", {"_Procedure0:", "RET"});
  AddLines(build, "Stub", {"_Procedure1:"});
  EXPECT_EQ(Quillon_Userlib_Step2_CreateASMFiles(build), kResultStepDone);
  EXPECT_EQ(ProcLinesOf("Stub"), (std::vector<std::string>{"_Procedure1:", "PB_Stub:"}));
}

TEST_F(CreateASMFilesTest, PatternThatDoesNotCompileIsLoggedAndEmptiesOwnLines) {
  AddFunction(build, "Odd", 0, "_Procedure(");
  AddLines(build, "Odd", {"_Procedure(:", "RET"});
  EXPECT_EQ(Quillon_Userlib_Step2_CreateASMFiles(build), kResultStepDone);
  EXPECT_TRUE(LoggedContaining("ERREUR Regex > "));
  EXPECT_EQ(ProcLinesOf("Odd"), (std::vector<std::string>{"Math_Tools_Odd:", "", ""}));
}

TEST_F(CreateASMFilesTest, NameThatIsNotAPlainFileNameLeavesTheFunctionFileUnwritten) {
  AddFunction(build, "Good", 1, "_Procedure0");
  AddFunction(build, "../../escaped", 1, "_Procedure1");
  AddFunction(build, "After", 1, "_Procedure2");
  AddLines(build, "Good", {"_Procedure0:", "RET"});
  AddLines(build, "../../escaped", {"_Procedure1:", "RET"});
  AddLines(build, "After", {"_Procedure2:", "RET"});
  EXPECT_EQ(Quillon_Userlib_Step2_CreateASMFiles(build), kResultFunctionFileNotWritten);
  EXPECT_TRUE(qtest::Exists(build.settings.asm_dir + "Good.asm"));
  EXPECT_FALSE(qtest::Exists(build.settings.asm_dir + "../../escaped.asm"));
  EXPECT_FALSE(qtest::Exists(dir_.path() + "escaped.asm"));
  EXPECT_FALSE(qtest::Exists(build.settings.asm_dir + "After.asm"));
  EXPECT_TRUE(LoggedContaining("\"../../escaped\""));
}

TEST_F(CreateASMFilesTest, NameWithANulByteLeavesTheFunctionFileUnwritten) {
  const std::string name("Bad\0Name", 8);
  AddFunction(build, name, 1, "_Procedure0");
  AddLines(build, name, {"_Procedure0:", "RET"});
  EXPECT_EQ(Quillon_Userlib_Step2_CreateASMFiles(build), kResultFunctionFileNotWritten);
  EXPECT_FALSE(qtest::Exists(build.settings.asm_dir + "Bad"));
  EXPECT_FALSE(qtest::Exists(build.settings.asm_dir + "Bad.asm"));
  EXPECT_TRUE(LoggedContaining("Bad\\0Name"));
}

TEST_F(CreateASMFilesTest, MissingAssemblyFolderLeavesTheFunctionFilesUnwritten) {
  AddFunction(build, "Add", 1, "_Procedure0");
  AddLines(build, "Add", {"_Procedure0:", "RET"});
  build.settings.asm_dir = dir_.path() + "no-such-folder/";
  EXPECT_EQ(Quillon_Userlib_Step2_CreateASMFiles(build), kResultFunctionFileNotWritten);
}

TEST_F(CreateASMFilesTest, EmptyTableWritesNothing) {
  EXPECT_EQ(Quillon_Userlib_Step2_CreateASMFiles(build), kResultStepDone);
  EXPECT_TRUE(Analysis(build).proc_lines.empty());
}

TEST_F(CreateASMFilesTest, EveryDefinedNameAProcedureUsesIsDeclared) {
  // Data and bss of the program, as the compiler defines them.
  const std::string assembly =
      Lines({"format ELF", "public main", "section '.text' executable", ";", "PureBasicStart:", "main:",
             "JMP _PB_EOP", "_PB_EOP:", "section '.data' writeable", "_S1: db 'Hi',0", "D1: dq 2.5", "s_table:",
             "dd 1,2", "s_argpair:", "dd 0", "section '.bss' writeable", "v_count rd 1", "v_name rd 1",
             "t_list rd 2"});
  using Names = std::vector<std::string>;
  const struct {
    const char* line;
    Names extrn;
  } cases[] = {
      // 32-bit operands
      {"MOV eax,s_table", {"Math_Tools.s_table"}},
      {"MOV ecx,v_count", {"Math_Tools.v_count"}},
      {"dd s_table", {"Math_Tools.s_table"}},
      {"MOV eax,s_table+4", {"Math_Tools.s_table"}},
      {"MOV eax,dword [v_count]", {"Math_Tools.v_count"}},
      {"MOV dword [v_name],_S1", {"Math_Tools._S1", "Math_Tools.v_name"}},
      {"PUSH dword v_count", {"Math_Tools.v_count"}},
      {"LEA eax,[ecx*4+s_table]", {"Math_Tools.s_table"}},
      {"MOV eax,t_list", {"Math_Tools.t_list"}},
      {"FLD qword [D1]", {"Math_Tools.D1"}},
      {"MOV eax,_Procedure2", {"Math_Tools_Other"}},
      {"dd _Procedure2+8", {"Math_Tools_Other"}},
      {"dd _Procedure2,s_argpair", {"Math_Tools.s_argpair", "Math_Tools_Other"}},
      {"JMP l_other", {"l_other"}},
      {"MOV eax,l_other", {"l_other"}},
      {"MOV eax,dword [esp+4]", {}},
      {"MOV eax,v_unknown", {}},
      {"db 'v_count s_table',0", {}},
      {"MOV eax,v_count ; s_table", {"Math_Tools.v_count"}},
      // 64-bit operands
      {"MOV r8,s_argpair", {"Math_Tools.s_argpair"}},
      {"MOV rdx,v_name", {"Math_Tools.v_name"}},
      {"PUSH rax", {}},
      {"PUSH r12", {}},
      {"MOV rax,qword [rsp+40]", {}},
      {"MOV r15d,dword [r9+8]", {}},
      {"CALL qword [rbx]", {}},
      {"PUSH qword [rbp-16]", {}},
      {"LEA rcx,[rip+v_count]", {"Math_Tools.v_count"}},
      {"MOVSD xmm0,qword [D1]", {"Math_Tools.D1"}},
      {"MOV qword [rsp+32],r8", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Analysis(build).functions.Clear();
    Analysis(build).proc_lines.Clear();
    AddFunction(build, "Use", 1, "_Procedure0");
    AddFunction(build, "Other", 0, "_Procedure2");
    AddLines(build, "Use", {"_Procedure0:", c.line, "RET"});
    AddLines(build, "Other", {"_Procedure2:", "l_other:", "RET"});
    writers_test::SetLabels(build, {{"Other", "l_other:"}});
    analysis_test::UseAssembly(build, assembly);
    ASSERT_EQ(Quillon_Userlib_Step2_CreateASMFiles(build), kResultStepDone);
    Analysis(build).ReleaseAssembly();
    Names extrn;
    const std::string text = AsmFile("Use");
    for (size_t at = text.find("\nextrn "); at != std::string::npos; at = text.find("\nextrn ", at + 1)) {
      extrn.push_back(text.substr(at + 7, text.find('\n', at + 1) - at - 7));
    }
    EXPECT_EQ(extrn, c.extrn) << text;
  }
}

}  // namespace
