// Step 2 on both layouts of the compiler's commented assembly (procedures in
// macro blocks inside the main code, or listed after the data with their
// label right after their declaration): the same function table, function
// files in which every used name is declared, and a shared file that
// defines all the data under the library's own names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "userlib/regex_slots.h"
#include "core/build.h"
#include "userlib/analysis_test_support.h"
#include "userlib/step2.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"
#include "userlib/step_test_support.h"
#include "userlib/writers_test_support.h"
#include "core/result_codes.h"
#include "testing/files.h"

namespace {

using Names = std::vector<std::string>;

std::string Fixture(const std::string& name) {
  return qtest::ReadFile(std::string(QUILLON_TESTDATA_DIR) + "/analysis/" + name);
}

// The later layout with its procedures right after the main program's end,
// in the first code section, instead of a code section opened again.
std::string JoinedLayout() {
  std::string text = Fixture("later_layout.asm");
  const std::string reopened = "section '.text' executable\n; ProcedureDLL.f Half";
  const std::string end_of_main = "_PB_EOP_NoValue:\n  RET\n";
  const size_t from = text.find(reopened);
  const size_t to = text.find("section '.data' writeable\n_SYS_StaticStringEnd:");
  const size_t main_end = text.find(end_of_main);
  if (from == std::string::npos || to == std::string::npos || main_end == std::string::npos) return "";
  const size_t first = from + reopened.find(';');
  const std::string procedures = text.substr(first, to - first);
  text.erase(from, to - from);
  text.insert(main_end + end_of_main.size(), procedures);
  return text;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The names that the lines of `text` starting with `word` + " " declare.
std::set<std::string> Declared(const std::string& text, const std::string& word) {
  std::set<std::string> names;
  for (const std::string& line : SplitLines(text)) {
    if (line.rfind(word + " ", 0) == 0) names.insert(line.substr(word.size() + 1));
  }
  return names;
}

class Step2LayoutsTest : public ::testing::Test {
 protected:
  Build build;
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    StartFresh("proj");
  }

  // A new project "Math Tools" in the scratch folder, with the log, the
  // script and the register patterns as Step 0 leaves them.
  void StartFresh(const std::string& folder) {
    step_test::StartProject(build, dir_.path() + folder + "/", "Math Tools");
    step_test::OpenLogAndScript(build);
    build.settings.tools.purebasic_dir = dir_.path() + "purebasic/";
    ASSERT_TRUE(RegexCreate(0, "^((?i)e)[a-z]{1}x"));
    ASSERT_TRUE(RegexCreate(1, "^((?i)e)[a-z]{1}p"));
    ASSERT_TRUE(RegexCreate(2, "^((?i)e)[a-z]{1}i"));
  }
  void TearDown() override {
    RegexFreeAll();
    Analysis(build).ReleaseAssembly();
  }

  int32_t Run(const std::string& assembly) {
    qtest::WriteFile(build.settings.project_dir + "purebasic.asm", assembly);
    return Quillon_Userlib_Step2(build);
  }

  // The files of ASM/ by name (without ".asm").
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    if (!std::filesystem::exists(build.settings.asm_dir)) return files;
    for (const auto& e : std::filesystem::directory_iterator(build.settings.asm_dir)) {
      files[e.path().stem().string()] = qtest::ReadFile(e.path().string());
    }
    return files;
  }

  Names TableNames() {
    Names names;
    for (const DLLFunction& f : Analysis(build).functions) names.push_back(f.name);
    return names;
  }

  // Assembles every file, links the objects into one, and returns the
  // names that stay undefined; each file must assemble on its own and no
  // name may be defined twice.
  std::set<std::string> LinkAll(const std::map<std::string, std::string>& files) {
    std::string objects;
    for (const auto& [name, text] : files) {
      const std::string object = build.settings.obj_dir + name + ".o";
      const std::string log = dir_.path() + name + ".fasm.log";
      EXPECT_EQ(writers_test::RunFasm(build.settings.asm_dir + name + ".asm", object, log), 0)
          << name << ".asm:\n"
          << text << "fasm said:\n"
          << qtest::ReadFile(log);
      objects += " '" + object + "'";
    }
    const std::string linked = dir_.path() + "all.o";
    const bool x64 = !files.empty() && files.begin()->second.rfind("format ELF64", 0) == 0;
    const std::string command = std::string("ld -m ") + (x64 ? "elf_x86_64" : "elf_i386") + " -r -o '" +
                                linked + "'" + objects + " 2>&1 && nm -u '" + linked + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char block[4096];
    size_t got;
    while (pipe != nullptr && (got = fread(block, 1, sizeof block, pipe)) > 0) output.append(block, got);
    const int status = pipe == nullptr ? -1 : pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    std::set<std::string> undefined;
    for (const std::string& line : SplitLines(output)) {
      const size_t u = line.find(" U ");
      if (u != std::string::npos) undefined.insert(line.substr(u + 3));
    }
    return undefined;
  }

  qtest::ScratchDir dir_{"quillon-analysis"};
};

TEST_F(Step2LayoutsTest, TheLaterLayoutGivesItsProceduresAndTheirFiles) {
  ASSERT_EQ(Run(Fixture("later_layout.asm")), 0) << build.error_detail;
  EXPECT_EQ(TableNames(), (Names{"Half", "Count", "Helper", "Table", "Message", "Math_Tools_Init", "Math_Tools_Shared"}));
  const DLLFunction& half = Analysis(build).functions.front();
  EXPECT_EQ(half.return_type, "Float");
  EXPECT_EQ(half.param_types, ", Float");
  EXPECT_EQ(half.asm_label, "_Procedure0");
  EXPECT_EQ(half.is_dll, 1);
  const auto files = Files();
  EXPECT_EQ(files.at("Half"), writers_test::Lines({"format ELF", "", "public PB_Half", "", "extrn Math_Tools.F1", "",
                                                   "_Procedure0:", "PB_Half:", "FLD dword [esp+4]",
                                                   "FMUL dword [Math_Tools.F1]", "RET 4", ""}));
  // Both procedure addresses are declared, the one in an expression too,
  // and the procedure's own table label is not.
  EXPECT_EQ(files.at("Table"),
            writers_test::Lines({"format ELF", "", "public PB_Table", "", "extrn Math_Tools_Helper", "extrn PB_Half", "",
                                 "_Procedure6:", "PB_Table:", "MOV eax,l_table", "RET", "l_table:", "dd PB_Half",
                                 "dd Math_Tools_Helper+0", ""}));
  // Its own "l_exit" is found although Count has one of the same name.
  EXPECT_EQ(files.at("Helper"),
            writers_test::Lines({"format ELF", "", "public Math_Tools_Helper", "", "extrn Math_Tools.s_pair", "",
                                 "Math_Tools_Helper:", "_Procedure4:", "MOV eax,[esp+4]", "ADD eax,[esp+8]",
                                 "CMP eax,0", "JE l_exit", "MOV eax,Math_Tools.s_pair", "l_exit:", "RET 8", ""}));
  // The data of both data sections, strings in double quotes unchanged; the
  // procedures' code section is not part of it.
  EXPECT_EQ(files.at("Math_Tools_Shared"),
            writers_test::Lines({"format ELF", "", "", "public Math_Tools._S1", "public Math_Tools._S2",
                                 "public Math_Tools.F1", "public Math_Tools.s_pair", "public Math_Tools.v_count", "",
                                 "Math_Tools.F1: dd 0.5", "Math_Tools._S1: db \"Done!\",0",
                                 "Math_Tools._S2: db \"It's SYSTEM v_count\",0", "Math_Tools.s_pair:", "dd 4",
                                 "dd Math_Tools._S2", "Math_Tools.v_count rd 1", ";", "_SYS_StaticStringEnd:", ""}));
}

TEST_F(Step2LayoutsTest, BothLayoutsLinkWithOnlyTheRuntimeLeftUndefined) {
  const struct {
    const char* what;
    std::string assembly;
  } layouts[] = {
      {"later", Fixture("later_layout.asm")}, {"later, joined", JoinedLayout()}, {"older", Fixture("older_layout.asm")}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.what);
    ASSERT_FALSE(layout.assembly.empty());
    StartFresh(std::string("proj_") + std::to_string(&layout - layouts));
    ASSERT_EQ(Run(layout.assembly), 0) << build.error_detail;
    const auto files = Files();
    ASSERT_GE(files.size(), 6u);
    // Every data name a function file declares is one the shared file makes
    // public.
    const std::set<std::string> shared = Declared(files.at("Math_Tools_Shared"), "public");
    for (const auto& [name, text] : files) {
      for (const std::string& symbol : Declared(text, "extrn")) {
        if (symbol.rfind("Math_Tools.", 0) == 0) {
          EXPECT_EQ(shared.count(symbol), 1u) << name << ": " << symbol;
        }
      }
    }
    EXPECT_EQ(LinkAll(files), (std::set<std::string>{"SYS_InitString"}));
  }
}

TEST_F(Step2LayoutsTest, ASourceWithoutExportedProcedureMakesNoLibrary) {
  const std::string only_private = analysis_test::Lines(
      {"format ELF", "section '.text' executable", "; Procedure Helper(x)", "_Procedure0:", "RET 4",
       "; Procedure Other()", "macro MP2{", "_Procedure2:", "RET", "}"});
  EXPECT_EQ(Run(only_private), kResultNoExportedProcedure);
  EXPECT_EQ(TableNames(), (Names{"Helper", "Other"}));
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(step_test::Logged(
      build, "    No exported procedure (ProcedureDLL or ProcedureCDLL): no library is made"));
}

TEST_F(Step2LayoutsTest, AProcedureThatNeedsTheMainProgramStopsTheStep) {
  const std::string main_code = "format ELF\nsection '.text' executable\nPureBasicStart:\nmain:\nl_again:\n"
                                "JMP _PB_EOP\n";
  const std::string tail = "_PB_EOP:\nCALL PB_End\nsection '.data' writeable\n_S1: db 0\n";
  const struct {
    const char* what;
    std::string assembly;
    int32_t result;
    const char* detail;
  } cases[] = {
      {"End in the later layout", main_code + tail + "section '.text' executable\n; ProcedureDLL Quit()\n"
                                 "_Procedure0:\nJMP _PB_EOP\n",
       23, "The procedure Quit uses End"},
      {"End in the older layout", main_code + "; ProcedureDLL Quit()\nmacro MP0{\n_Procedure0:\nJMP _PB_EOP\n}\n" + tail,
       23, "End cannot be used in a user-library procedure"},
      {"a main label", main_code + tail + "section '.text' executable\n; ProcedureDLL Loop()\n_Procedure0:\n"
                       "CALL l_again\nRET\n",
       23, "The procedure Loop needs the main program: \"CALL l_again\" goes to l_again"},
      {"an own label of the same name", main_code + tail + "section '.text' executable\n; ProcedureDLL Loop()\n"
                                        "_Procedure0:\nl_again:\nJNZ l_again\nRET\n",
       0, ""},
      {"a data label", main_code + tail + "section '.text' executable\n; ProcedureDLL Text()\n_Procedure0:\n"
                       "MOV eax,_S1\nRET\n",
       0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartFresh("p" + std::to_string(&c - cases));
    EXPECT_EQ(Run(c.assembly), c.result);
    EXPECT_NE(build.error_detail.find(c.detail), std::string::npos) << build.error_detail;
    if (c.result != 0) {
      EXPECT_TRUE(Files().empty());
    }
  }
}

TEST_F(Step2LayoutsTest, AssemblyOfTheOtherTargetThanTheInstallationStopsTheStep) {
  const std::string x86 = "format ELF\nsection '.text' executable\n; ProcedureDLL One()\n_Procedure0:\nRET\n";
  const std::string x64 = "; header\nformat ELF64\nsection '.text' executable\n; ProcedureDLL One()\n"
                          "_Procedure0:\nRET\n";
  const struct {
    const char* what;
    const char* installation;  // its compilers/target, nullptr for none
    const char* maker;         // the library maker's installation's, nullptr for none
    std::string assembly;
    int32_t result;
    const char* detail;
  } cases[] = {
      {"64-bit output, 32-bit installation", "x86\n", nullptr, x64, 40,
       "The compiler wrote x86-64 (64-bit) assembly (\"format ELF64\"), but the PureBasic installation "},
      {"32-bit output, 64-bit installation", "x86-64\n", nullptr, x86, 40,
       "The compiler wrote x86 (32-bit) assembly (\"format ELF\"), but the PureBasic installation "},
      {"64-bit output, 32-bit library maker", "x86-64\n", "x86\n", x64, 40, "but the library maker "},
      {"both 64-bit", "x86-64\n", "x86-64\n", x64, 0, ""},
      {"both 32-bit", "x86\n", nullptr, x86, 0, ""},
      {"an installation that says nothing", nullptr, nullptr, x64, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartFresh("t" + std::to_string(&c - cases));
    build.error_detail.clear();
    const std::string install = dir_.path() + "install" + std::to_string(&c - cases) + "/";
    std::filesystem::create_directories(install + "compilers");
    if (c.installation != nullptr) qtest::WriteFile(install + "compilers/target", c.installation);
    build.settings.tools.purebasic_dir = install;
    build.settings.tools.library_maker = install + "compilers/pblibrarymaker";
    if (c.maker != nullptr) {
      const std::string other = dir_.path() + "other" + std::to_string(&c - cases) + "/compilers/";
      std::filesystem::create_directories(other);
      qtest::WriteFile(other + "target", c.maker);
      build.settings.tools.library_maker = other + "pblibrarymaker";
    }
    EXPECT_EQ(Run(c.assembly), c.result);
    EXPECT_NE(build.error_detail.find(c.detail), std::string::npos) << build.error_detail;
    if (c.result != 0) {
      // Nothing is read or written past the check; the detail names the
      // file that says the installation's target.
      EXPECT_TRUE(Files().empty());
      EXPECT_TRUE(Analysis(build).functions.empty());
      EXPECT_NE(build.error_detail.find("compilers/target)"), std::string::npos) << build.error_detail;
    } else {
      EXPECT_EQ(Files().at("One").rfind(c.assembly == x64 ? "format ELF64\n" : "format ELF\n", 0), 0u);
    }
  }
  build.settings.tools.library_maker.clear();
}

// Modules, statics, pointer and map globals, an Interface table,
// recursion, define lines and pb_align data, in the later x86-64 layout and
// the older x86 one: every file assembles on its own and the library links
// with nothing undefined but what the compiler's header imports.
TEST_F(Step2LayoutsTest, RealProgramConstructsGiveFilesThatLinkInBothLayouts) {
  const struct {
    const char* fixture;
    std::set<std::string> table_entries;  // the procedures of its Interface table
  } cases[] = {{"real_program_x64.asm", {"Math_Tools_Area", "PB_Perimeter"}},
               {"real_program_x86.asm", {"Math_Tools_Area", "PB_VTable"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    StartFresh(std::string("real_") + c.fixture);
    ASSERT_EQ(Run(Fixture(c.fixture)), 0) << build.error_detail;
    const auto files = Files();
    // The two Copy procedures of the modules are two functions.
    const Names names = TableNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "mymod_Copy"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "other_Copy"), 1);
    EXPECT_EQ(Declared(files.at("mymod_Copy"), "public"), (std::set<std::string>{"Math_Tools_mymod_Copy"}));
    EXPECT_EQ(Declared(files.at("other_Copy"), "public"), (std::set<std::string>{"Math_Tools_other_Copy"}));
    EXPECT_EQ(Declared(files.at("OtherCopy"), "extrn"), (std::set<std::string>{"Math_Tools_other_Copy"}));
    EXPECT_EQ(Declared(files.at("FirstValue"), "extrn").count("Math_Tools_mymod_Copy"), 1u);
    // A recursive call is to the file's own label.
    EXPECT_EQ(Declared(files.at("Fact"), "extrn"), (std::set<std::string>{}));
    // The header's import is declared where a procedure calls it.
    EXPECT_EQ(Declared(files.at("Leave"), "extrn"), (std::set<std::string>{"exit"}));
    // A define line goes with the procedure that uses it, naming the data
    // as the shared file does.
    EXPECT_NE(files.at("LoadText").find("\ndefine ll_loadtext_names Math_Tools.l_names\n"), std::string::npos)
        << files.at("LoadText");
    const std::string& shared = files.at("Math_Tools_Shared");
    const std::set<std::string> publics = Declared(shared, "public");
    for (const char* global :
         {"Math_Tools.p_Active", "Math_Tools.m_Keywords", "Math_Tools.so_getid.v_counter",
          "Math_Tools.mymod.v_state", "Math_Tools.l_mytype_vtbl", "Math_Tools._PB_DataSection"}) {
      EXPECT_EQ(publics.count(global), 1u) << global;
    }
    // The Interface table lists the procedures by their public names.
    EXPECT_EQ(Declared(shared, "extrn"), c.table_entries);
    EXPECT_NE(
        shared.find(
            "macro pb_align value { rb (value-1) - ($-Math_Tools._PB_DataSection + value-1) mod value }"),
        std::string::npos)
        << shared;
    EXPECT_EQ(LinkAll(files), (std::set<std::string>{"PB_StringBase", "SYS_InitString", "exit"}));
  }
}

TEST_F(Step2LayoutsTest, TheFilesOfRealProgramConstructsReadAsWritten) {
  ASSERT_EQ(Run(Fixture("real_program_x64.asm")), 0) << build.error_detail;
  const auto files = Files();
  EXPECT_EQ(files.at("Fact"), writers_test::Lines({"format ELF64",
                                                   "",
                                                   "public PB_Fact",
                                                   "",
                                                   "",
                                                   "_Procedure0:",
                                                   "PB_Fact:",
                                                   "PUSH rbp",
                                                   "PUSH rdi",
                                                   "PS0=16",
                                                   "p.v_n equ rsp+PS0-16",
                                                   "CMP qword [p.v_n],1",
                                                   "JG l_fact_more",
                                                   "MOV rax,1",
                                                   "JMP _EndProcedure1",
                                                   "l_fact_more:",
                                                   "MOV rdi,qword [p.v_n]",
                                                   "DEC rdi",
                                                   "CALL _Procedure0",
                                                   "IMUL rax,qword [p.v_n]",
                                                   "_EndProcedure1:",
                                                   "POP rdi",
                                                   "POP rbp",
                                                   "RET",
                                                   ""}));
  EXPECT_EQ(files.at("LocalTable"),
            writers_test::Lines({"format ELF64", "", "public PB_LocalTable", "", "",
                                 "_Procedure8:", "PB_LocalTable:", "MOV rax,qword [l_localtable_p]", "RET",
                                 "l_localtable_p:", "dq l_localtable_p", ""}));
  EXPECT_EQ(
      files.at("FirstValue"),
      writers_test::Lines({"format ELF64", "", "public PB_FirstValue", "", "extrn Math_Tools.mymod.l_label",
                           "extrn Math_Tools_mymod_Copy", "",
                           "define mymod.ll_firstvalue_label Math_Tools.mymod.l_label",
                           "_Procedure6:", "PB_FirstValue:", "SUB rsp,8", "MOV rax,mymod.ll_firstvalue_label",
                           "MOV rdi,qword [rax]", "CALL Math_Tools_mymod_Copy", "ADD rsp,8", "RET", ""}));
  EXPECT_EQ(files.at("LoadText"), writers_test::Lines({"format ELF64",
                                                       "",
                                                       "public PB_LoadText",
                                                       "",
                                                       "extrn Math_Tools._S1",
                                                       "extrn Math_Tools.gl.v_glUseProgram_",
                                                       "extrn Math_Tools.l_names",
                                                       "extrn Math_Tools.m_Keywords",
                                                       "extrn Math_Tools.p_Active",
                                                       "extrn Math_Tools.s_point",
                                                       "extrn Math_Tools.so_render.v_angle",
                                                       "extrn Math_Tools.t_Items",
                                                       "extrn PB_StringBase",
                                                       "",
                                                       "define ll_loadtext_names Math_Tools.l_names",
                                                       "_Procedure20:",
                                                       "PB_LoadText:",
                                                       "MOV rax,ll_loadtext_names",
                                                       "MOV rdx,qword [Math_Tools.p_Active]",
                                                       "MOV rdx,qword [Math_Tools.m_Keywords]",
                                                       "MOV rdx,qword [Math_Tools.t_Items]",
                                                       "MOV rdx,qword [Math_Tools.gl.v_glUseProgram_]",
                                                       "MOVSS xmm0,dword [Math_Tools.so_render.v_angle]",
                                                       "MOV rdx,Math_Tools.s_point",
                                                       "MOV rdx,qword [PB_StringBase]",
                                                       "MOV rdx,Math_Tools._S1",
                                                       "RET",
                                                       ""}));
}

TEST_F(Step2LayoutsTest, TwoExportedProceduresOfOneNameInModulesAreRefused) {
  const std::string assembly = analysis_test::Lines(
      {"format ELF64", "section '.text' code readable executable", "; Module first",
       "; ProcedureDLL.i Copy(x)", "_Procedure0:", "RET", "; EndModule", "; Module second",
       "; ProcedureDLL.i Copy(x)", "_Procedure2:", "RET", "; EndModule"});
  EXPECT_EQ(Run(assembly), kResultCommandTwice);
  EXPECT_EQ(
      build.error_detail,
      "Two exported procedures are named Copy: one in the module first, the other in the module second. A "
      "library cannot have two commands of one name: rename one of them or declare it with Procedure instead "
      "of ProcedureDLL.");
  EXPECT_TRUE(Files().empty());
}

// An exported procedure of a module and a private one outside every module
// may share a name; the private one is a function of its own.
TEST_F(Step2LayoutsTest, APrivateProcedureNamedAsAModulesCommandIsAFunctionOfItsOwn) {
  const std::string assembly = analysis_test::Lines(
      {"format ELF64", "section '.text' code readable executable", "; Module first",
       "; ProcedureDLL.i Copy(x)", "_Procedure0:", "LEA rax,[rdi+1]", "RET", "; EndModule",
       "; Procedure.i Copy(x)", "_Procedure2:", "LEA rax,[rdi+2]", "RET", "; ProcedureDLL.i Other(x)",
       "_Procedure4:", "SUB rsp,8", "CALL _Procedure2", "ADD rsp,8", "RET"});
  ASSERT_EQ(Run(assembly), 0) << build.error_detail;
  EXPECT_EQ(TableNames(), (Names{"Copy", "main_Copy", "Other", "Math_Tools_Init", "Math_Tools_Shared"}));
  const auto files = Files();
  EXPECT_EQ(Declared(files.at("Copy"), "public"), (std::set<std::string>{"PB_Copy"}));
  EXPECT_EQ(Declared(files.at("main_Copy"), "public"), (std::set<std::string>{"Math_Tools_main_Copy"}));
  EXPECT_EQ(Declared(files.at("Other"), "extrn"), (std::set<std::string>{"Math_Tools_main_Copy"}));
  EXPECT_EQ(LinkAll(files), (std::set<std::string>{"SYS_InitString"}));
}

TEST_F(Step2LayoutsTest, EndInAnyProcedureOfAnyLayoutIsRefused) {
  const struct {
    const char* what;
    std::string assembly;
    const char* procedure;
  } cases[] = {
      {"a private procedure of the older layout, called by an exported one",
       analysis_test::Lines({"format ELF",
                             "section '.text' executable",
                             "PureBasicStart:",
                             "main:",
                             "JMP _PB_EOP",
                             "; Procedure Stop()",
                             "macro MP0{",
                             "_Procedure0:",
                             "JMP _PB_EOP",
                             "}",
                             "MP0",
                             "; ProcedureDLL Run()",
                             "macro MP2{",
                             "_Procedure2:",
                             "CALL _Procedure0",
                             "RET",
                             "}",
                             "MP2",
                             "_PB_EOP:",
                             "CALL exit",
                             "section '.data' writeable",
                             "_S1: db 0"}),
       "Stop"},
      {"the later x86-64 layout, the end of the main program after the procedures",
       analysis_test::Lines(
           {"format ELF64", "macro pb_align value { rb (value-1) - ($-_PB_DataSection + value-1) mod value }",
            "section '.text' code readable executable", "PureBasicStart:", "main:", "; ProcedureDLL Quit()",
            "_Procedure0:", "JMP _PB_EOP", "; EndProcedure", "_PB_EOP:", "CALL exit",
            "section '.data' writeable", "_PB_DataSection:", "_S1: db 0"}),
       "Quit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartFresh("end" + std::to_string(&c - cases));
    EXPECT_EQ(Run(c.assembly), kResultNeedsMainProgram);
    EXPECT_EQ(build.error_detail.rfind(std::string("The procedure ") + c.procedure + " uses End", 0), 0u)
        << build.error_detail;
    EXPECT_NE(build.error_detail.find("End cannot be used in a user-library procedure"), std::string::npos);
    EXPECT_TRUE(Files().empty());
  }
}

}  // namespace
