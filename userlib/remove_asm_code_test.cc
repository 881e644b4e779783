#include "userlib/remove_asm_code.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "userlib/analysis_test_support.h"
#include "userlib/extract_desc_info.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"
#include "testing/logged_texts.h"
#include "testing/files.h"

namespace {

using analysis_test::Lines;
using analysis_test::UseAssembly;
using Pairs = std::vector<std::pair<std::string, std::string>>;

class RemoveASMCodeTest : public ::testing::Test {
 protected:
  Build build;
  void SetUp() override { analysis_test::FreshBuild(build); }
  void TearDown() override { Analysis(build).ReleaseAssembly(); }

  void AddFunction(const std::string& name) { Analysis(build).functions.AddLast().name = name; }
  void Run(const std::string& assembly) {
    UseAssembly(build, assembly);
    Quillon_Userlib_Step2_RemoveASMCode(build);
  }
  Pairs ProcLines() {
    Pairs out;
    for (const ProcLine& l : Analysis(build).proc_lines) out.emplace_back(l.name, l.text);
    return out;
  }
  Pairs ProcLabels() {
    Pairs out;
    for (const ProcLabel& l : Analysis(build).proc_labels) out.emplace_back(l.name, l.text);
    return out;
  }
  std::string AsmLabelOf(const std::string& name) {
    for (const DLLFunction& f : Analysis(build).functions) {
      if (f.name == name) return f.asm_label;
    }
    return "<none>";
  }
};

using Texts = std::vector<std::string>;

TEST_F(RemoveASMCodeTest, HeaderSectionsFillTheThreeInventories) {
  Run(Lines({"; The header must remain intact for Re-Assembly", "; Gadget", "; Window ;", "; :System", "; libm",
             "; libc extra words", "; :Import", "; /usr/lib/libfoo.a", "; /opt/x.a ; ", "format ELF",
             "; :System", "; afterheader"}));
  EXPECT_EQ(Analysis(build).libs_used, (Texts{"gadget", "window"}));
  EXPECT_EQ(Analysis(build).dlls_used, (Texts{"libm", "libc"}));
  EXPECT_EQ(Analysis(build).imports_used, (Texts{"/usr/lib/libfoo.a", "/opt/x.a"}));
  const std::vector<std::string> log = qtest::LoggedTexts(build);
  EXPECT_EQ(log, (Texts{"    LL_LibUsed() > gadget", "    LL_LibUsed() > window", "    LL_DLLUsed() > libm",
                        "    LL_DLLUsed() > libc", "    LL_ImportUsed() > /usr/lib/libfoo.a",
                        "    LL_ImportUsed() > /opt/x.a"}));
}

TEST_F(RemoveASMCodeTest, AnyOtherMarkerEndsTheRunningSection) {
  Run(Lines({"; :System", "; libm", "; :DLL", "; user32", ";", "; :Import", "; a.a", "; :Other", "; b.a",
             "; The header must remain intact for Re-Assembly", "; Gadget", ";  Skipped", "; :End", "; Font"}));
  EXPECT_EQ(Analysis(build).dlls_used, (Texts{"libm"}));
  EXPECT_EQ(Analysis(build).imports_used, (Texts{"a.a"}));
  // "; " + blank gives an empty second field: no entry.
  EXPECT_EQ(Analysis(build).libs_used, (Texts{"gadget"}));
}

TEST_F(RemoveASMCodeTest, ExternalSymbolsAddTheirLibrariesOnce) {
  Analysis(build).catalogue = {{"Beep", "Sound"},
                               {"OpenWindow", "Window"},
                               {"Sin", "Math"},
                               {"StringBase", "StringLib"},
                               {"strlen", "LIBC"}};
  Run(Lines({"; The header must remain intact for Re-Assembly", "; Zlib", "; Gadget", "; :System", "; libc",
             "format ELF", "extrn PB_OpenWindow", "extrn PB_OpenWindow", "extrn _PB_StringBase", "extrn Beep",
             "extrn PB_Unknown", "extrn strlen", "extrn Sin"}));
  EXPECT_EQ(Analysis(build).libs_used, (Texts{"gadget", "Math", "Sound", "StringLib", "Window", "zlib"}));
  EXPECT_EQ(Analysis(build).dlls_used, (Texts{"libc"}));

  // A library already in the header (any case) is not added again.
  analysis_test::FreshBuild(build);
  Analysis(build).catalogue = {{"OpenWindow", "Window"}};
  Run(Lines({"; The header must remain intact for Re-Assembly", "; Zlib", "; Window", "format ELF",
             "extrn PB_OpenWindow"}));
  EXPECT_EQ(Analysis(build).libs_used, (Texts{"zlib", "window"}));  // no addition: header order kept

  // A call of a chain place or a variant of another library's command needs
  // that library too, though its file lists only the command.
  analysis_test::FreshBuild(build);
  Analysis(build).catalogue = {{"Box", "boxes"}, {"Pick", "picks"}};
  Run(Lines({"; The header must remain intact for Re-Assembly", "format ELF", "extrn PB_Box2",
             "extrn PB_Pick_THREAD"}));
  EXPECT_EQ(Analysis(build).libs_used, (Texts{"boxes", "picks"}));
}

// The search starts at the second character, so the leading "_" of _PB_StringBase is passed over
// and the cut falls after "PB_". The limit at the end shows in a pair: in a_bcd three characters
// follow the "_" and it is cut to bcd; in a_bc two follow, so the name stays whole.
TEST_F(RemoveASMCodeTest, ExtrnLookupNameCutsThePrefix) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"PB_OpenWindow", "OpenWindow"}, {"_PB_StringBase", "StringBase"}, {"OpenWindow", "OpenWindow"},
      {"_SYS_Free", "Free"},           {"a_bcd", "bcd"},                 {"a_bc", "a_bc"},
      {"ab_c", "ab_c"},
      {"a_b", "a_b"},                  {"_x", "_x"},                     {"", ""},
      {"PB_", "PB_"},
  };
  for (const auto& [symbol, name] : cases) EXPECT_EQ(ExtrnLookupName(symbol), name) << symbol;
}

// The block opens at the macro line and closes at "}", so the MOV after it is not recorded. The
// label goes into AsmLabel without its colon but stays in the code lines with it. Lines are
// trimmed, and comment and empty lines dropped.
TEST_F(RemoveASMCodeTest, AProcedureBlockGivesItsLabelAndLines) {
  AddFunction("Foo");
  Run(Lines({"format ELF", "; ProcedureDLL Foo(a)", "macro MP0{", "_Procedure0:", "  PUSH ebx", "; a comment", "",
             "  RET 4", "}", "  MOV eax,1"}));
  EXPECT_EQ(AsmLabelOf("Foo"), "_Procedure0");
  EXPECT_EQ(ProcLines(), (Pairs{{"Foo", "_Procedure0:"}, {"Foo", "PUSH ebx"}, {"Foo", "RET 4"}}));
}

// The blocks stand in another order than the table, so matching by position would swap the labels.
// The type suffix and the parameter list take no part in the match. Each block is closed before
// the next, so the unknown procedure's lines are dropped.
TEST_F(RemoveASMCodeTest, BlocksAreFoundByTheDeclaredName) {
  AddFunction("Foo");
  AddFunction("Bar");
  AddFunction("Last");
  Run(Lines({"format ELF", "; ProcedureDLL.l Bar(a.l)", "macro MP1{", "_Procedure2:", "RET", "}",
             "; ProcedureDLL  Foo(a)", "macro MP0{", "_Procedure0:", "JMP l_x", "RET", "}",
             "; Procedure Unknown()", "macro MP9{", "_Procedure9:", "RET", "}"}));
  EXPECT_EQ(AsmLabelOf("Bar"), "_Procedure2");
  EXPECT_EQ(AsmLabelOf("Foo"), "_Procedure0");  // runs of blanks count as one
  EXPECT_EQ(AsmLabelOf("Last"), "");
  EXPECT_EQ(ProcLines(), (Pairs{{"Bar", "_Procedure2:"}, {"Bar", "RET"}, {"Foo", "_Procedure0:"},
                                {"Foo", "JMP l_x"}, {"Foo", "RET"}}));
}

TEST_F(RemoveASMCodeTest, ALaterLayoutBlockRunsToTheNextDeclarationOrSection) {
  AddFunction("Foo");
  AddFunction("Bar");
  AddFunction("Last");
  Run(Lines({"format ELF", "section '.text' executable", "PureBasicStart:", "main:", "MOV eax,1", "JMP _PB_EOP",
             "_PB_EOP:", "l_main_end:", "RET",
             // directly after the main program's end, in the first code section
             "; ProcedureDLL Foo(a) ", "_Procedure0:", "MOV eax,[esp+4]", "; EndProcedure", "l_foo:", "RET 4",
             "; Procedure Unknown()", "_Procedure9:", "RET",
             "; ProcedureDLL.l Bar()", "_Procedure2:", "RET",
             "section '.data' writeable", "_S1: db 0", "MOV eax,2",
             "section '.text' executable", "; ProcedureDLL Last()", "_Procedure4:", "RET"}));
  EXPECT_EQ(AsmLabelOf("Foo"), "_Procedure0");
  EXPECT_EQ(AsmLabelOf("Bar"), "_Procedure2");
  EXPECT_EQ(AsmLabelOf("Last"), "_Procedure4");
  // The unknown procedure's lines go nowhere; the section line ends Bar.
  EXPECT_EQ(ProcLines(), (Pairs{{"Foo", "_Procedure0:"}, {"Foo", "MOV eax,[esp+4]"}, {"Foo", "l_foo:"},
                                {"Foo", "RET 4"}, {"Bar", "_Procedure2:"}, {"Bar", "RET"}, {"Last", "_Procedure4:"},
                                {"Last", "RET"}}));
  // The main program's labels: code outside every procedure, not data.
  EXPECT_EQ(Analysis(build).main_labels,
            (std::vector<std::string>{"PureBasicStart", "main", "_PB_EOP", "l_main_end"}));
}

TEST_F(RemoveASMCodeTest, AnUnknownBlockInsideAnOpenOneGoesToTheLastElement) {
  AddFunction("Foo");
  AddFunction("Last");
  // The first block is not closed, so the lines of the unknown one are still
  // recorded, under the table's last element.
  Run(Lines({"format ELF", "; ProcedureDLL Foo()", "macro MP0{", "_Procedure0:", "; Procedure Other()", "macro MP1{",
             "_Procedure1:", "}"}));
  // The missing "}" makes the difference from a closed block, after which an unknown procedure's
  // lines are dropped.
  EXPECT_EQ(ProcLines(), (Pairs{{"Foo", "_Procedure0:"}, {"Last", "_Procedure1:"}}));
}

// The skip takes in "main:" and the jump itself, so recording resumes at PUSH 2. The second
// "main:" has no jump after it and PUSH 3 is lost, but the skip does not reach into the next
// block: Bar is recorded whole.
TEST_F(RemoveASMCodeTest, MainSectionLinesAreLeftOutUpToTheNextJump) {
  AddFunction("Foo");
  AddFunction("Bar");
  Run(Lines({"format ELF", "; ProcedureDLL Foo()", "macro MP0{", "_Procedure0:", "main:", "PUSH 1", "CALL x",
             "JMP l_end", "PUSH 2", "main:", "PUSH 3", "}", "; ProcedureDLL Bar()", "macro MP1{", "_Procedure1:",
             "PUSH 4", "}"}));
  EXPECT_EQ(ProcLines(), (Pairs{{"Foo", "_Procedure0:"}, {"Foo", "PUSH 2"}, {"Bar", "_Procedure1:"}, {"Bar", "PUSH 4"}}));
}

// Lines that begin with "_PB_" are dropped from the block, apart from the three labels _PB_EOP,
// _PB_EOP_NoValue and _PB_BSSSection, which are kept as code lines.
TEST_F(RemoveASMCodeTest, RuntimeLabelsAreNeitherDispatchedNorRecorded) {
  AddFunction("Foo");
  Run(Lines({"format ELF", "; ProcedureDLL Foo()", "macro MP0{", "_Procedure0:", "_PB_Something: dd 0", "_PB_EOP:",
             "_PB_EOP_NoValue:", "_PB_BSSSection:", "_PB_macro x", "RET", "}"}));
  EXPECT_EQ(ProcLines(), (Pairs{{"Foo", "_Procedure0:"}, {"Foo", "_PB_EOP:"}, {"Foo", "_PB_EOP_NoValue:"},
                                {"Foo", "_PB_BSSSection:"}, {"Foo", "RET"}}));
}

// "l_exit: ; x" holds blanks and "L_upper:" begins with a capital, so neither is listed. The order
// ignores case, as l_a comes before l_Begin, and equal labels keep the order in which they were
// met: Foo's l_exit before Bar's.
TEST_F(RemoveASMCodeTest, LocalLabelsWithoutBlanksAreListedSorted) {
  AddFunction("Foo");
  AddFunction("Bar");
  Run(Lines({"format ELF", "; ProcedureDLL Foo()", "macro MP0{", "_Procedure0:", "l_exit:", "l_exit: ; x", "L_upper:",
             "l_Begin:", "}", "; ProcedureDLL Bar()", "macro MP1{", "_Procedure1:", "l_exit:", "l_a:", "}"}));
  EXPECT_EQ(ProcLabels(), (Pairs{{"Bar", "l_a:"}, {"Foo", "l_Begin:"}, {"Foo", "l_exit:"}, {"Bar", "l_exit:"}}));
  // A label line is also a code line of its block.
  EXPECT_EQ(ProcLines()[1], (std::pair<std::string, std::string>{"Foo", "l_exit:"}));
}

TEST_F(RemoveASMCodeTest, CommentsAfterTheHeaderAndEmptyLinesAreSkipped) {
  AddFunction("Foo");
  Run(Lines({"format ELF", "; :System", "; libm", "; ProcedureDLL Foo()", "macro MP0{", "_Procedure0:", "",
             ";  PUSH 1", "   ", "  ; x", "ADD eax, 1", "}"}));
  EXPECT_TRUE(Analysis(build).dlls_used.empty());
  EXPECT_EQ(ProcLines(), (Pairs{{"Foo", "_Procedure0:"}, {"Foo", "ADD eax, 1"}}));
}

TEST_F(RemoveASMCodeTest, AnEmptyTableOrBufferRecordsUnderNoName) {
  Run(Lines({"format ELF", "; ProcedureDLL Foo()", "macro MP0{", "_Procedure0:", "l_a:", "}"}));
  EXPECT_TRUE(Analysis(build).proc_lines.empty());
  EXPECT_EQ(ProcLabels(), (Pairs{{"", "l_a:"}}));
  analysis_test::FreshBuild(build);
  Run("");
  EXPECT_TRUE(Analysis(build).proc_lines.empty());
  EXPECT_TRUE(Analysis(build).libs_used.empty());
  // A block opened on the last line has no label and no lines.
  analysis_test::FreshBuild(build);
  AddFunction("Foo");
  Run("; ProcedureDLL Foo()\nmacro MP0{");
  EXPECT_EQ(AsmLabelOf("Foo"), "");
  EXPECT_TRUE(Analysis(build).proc_lines.empty());
}

// The declarations and the clean-up over one commented assembly as the
// compiler lays it out.
TEST_F(RemoveASMCodeTest, WorksOnTheTableThatTheDeclarationsMade) {
  const std::string path = std::string(QUILLON_TESTDATA_DIR) + "/analysis/two_procedures.asm";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << path;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Analysis(build).catalogue = {{"CloseWindow", "Window"}, {"MessageRequester", "Requester"}};
  UseAssembly(build, text);
  Quillon_Userlib_Step2_ExtractDescInfo(build);
  Quillon_Userlib_Step2_RemoveASMCode(build);

  ASSERT_EQ(Analysis(build).functions.size(), 3u);
  EXPECT_EQ(AsmLabelOf("Add"), "_Procedure0");
  EXPECT_EQ(AsmLabelOf("Add2"), "_Procedure2");
  EXPECT_EQ(AsmLabelOf("Clamp"), "_Procedure4");
  EXPECT_EQ(Analysis(build).libs_used, (Texts{"requester", "string", "Window"}));
  EXPECT_EQ(Analysis(build).dlls_used, (Texts{"libm"}));
  EXPECT_EQ(Analysis(build).imports_used, (Texts{"/usr/lib/libz.a"}));
  EXPECT_EQ(ProcLines(), (Pairs{{"Add", "_Procedure0:"},
                                {"Add", "MOV eax,dword [esp+4]"},
                                {"Add", "ADD eax,dword [esp+8]"},
                                {"Add", "RET 8"},
                                {"Add2", "_Procedure2:"},
                                {"Add2", "PUSH dword [esp+4]"},
                                {"Add2", "CALL _Procedure0"},
                                {"Add2", "JMP l_add2_done"},
                                {"Add2", "l_add2_done:"},
                                {"Add2", "RET 12"},
                                {"Clamp", "_Procedure4:"},
                                {"Clamp", "CALL PB_CloseWindow"},
                                {"Clamp", "RET 4"}}));
  EXPECT_EQ(ProcLabels(), (Pairs{{"Add2", "l_add2_done:"}}));
}

// Lines made of the fragments that the rules look for, in random order and
// with every kind of line end, zero bytes and byte 1 among them: both passes
// end, and what they produce hangs together.
TEST_F(RemoveASMCodeTest, ArbitraryAssemblyNeverBreaksEitherPass) {
  const std::vector<std::string> fragments = {
      "; ProcedureDLL", "; Procedure", ".s", " ", "  ", "Foo", "Foo_SSE", "_THREAD", "2", "(", ")", ",", "a.l", "b$",
      "List", "Array", "=", ";", "macro", "}", "main:", "JMP", "RET", "extrn", "PB_", "_PB_", "l_", ":", "@", "_",
      "format", ":System", ":Import", "; The header must remain intact for Re-Assembly", std::string(1, '\0'),
      "\x01", "a"};
  const std::vector<std::string> ends = {"\n", "\r", "\r\n", "\n\r", ""};
  Analysis(build).catalogue = {{"Foo", "FooLib"}, {"l", "LLib"}, {"Open", "Window"}};
  uint32_t seed = 99;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 400; ++round) {
    analysis_test::FreshBuild(build);
    Analysis(build).catalogue = {{"Foo", "FooLib"}, {"l", "LLib"}, {"Open", "Window"}};
    std::string assembly;
    const uint32_t lines = next(60);
    for (uint32_t i = 0; i < lines; ++i) {
      const uint32_t parts = next(7);
      for (uint32_t k = 0; k < parts; ++k) assembly += fragments[next(static_cast<uint32_t>(fragments.size()))];
      assembly += ends[next(static_cast<uint32_t>(ends.size()))];
    }
    UseAssembly(build, assembly);
    Quillon_Userlib_Step2_ExtractDescInfo(build);
    Quillon_Userlib_Step2_RemoveASMCode(build);
    for (const ProcLine& line : Analysis(build).proc_lines) {
      bool known = line.name.empty();
      for (const DLLFunction& f : Analysis(build).functions) known = known || f.name == line.name;
      ASSERT_TRUE(known) << round << ": " << line.name;
      ASSERT_FALSE(line.text.empty());
    }
    for (const DLLFunction& f : Analysis(build).functions)
      ASSERT_EQ(f.asm_label.find(':'), std::string::npos);
    for (const std::string& lib : Analysis(build).libs_used) ASSERT_FALSE(lib.empty());
  }
}

TEST_F(RemoveASMCodeTest, VeryLongDeclarationsAndLinesAreReadWhole) {
  const std::string params(200000, ',');
  const std::string long_line(1 << 20, 'x');
  UseAssembly(build, "; ProcedureDLL Wide(" + params + ")\nmacro MP0{\n_Procedure0:\n" + long_line + "\n}\n");
  Quillon_Userlib_Step2_ExtractDescInfo(build);
  Quillon_Userlib_Step2_RemoveASMCode(build);
  ASSERT_EQ(Analysis(build).functions.size(), 1u);
  EXPECT_EQ(Analysis(build).functions.front().param_count, 200001);
  EXPECT_EQ(Analysis(build).functions.front().asm_label, "_Procedure0");
  ASSERT_EQ(Analysis(build).proc_lines.size(), 2u);
  EXPECT_EQ(Analysis(build).proc_lines.back().text.size(), long_line.size());
}

// The code lines and labels are kept as places in the loaded assembly, not
// as copies of it (a large program has millions of them), and keep their
// texts when the assembly is released before them.
TEST_F(RemoveASMCodeTest, LinesStayInTheAssemblyAndOutliveItsRelease) {
  AddFunction("Foo");
  Run(Lines({"format ELF", "; ProcedureDLL Foo()", "macro MP0{", "_Procedure0:", "  PUSH ebx", "l_loop:",
             "  JMP l_loop", "  RET", "}"}));
  const Pairs lines = ProcLines();
  ASSERT_EQ(lines, (Pairs{{"Foo", "_Procedure0:"}, {"Foo", "PUSH ebx"}, {"Foo", "l_loop:"}, {"Foo", "JMP l_loop"},
                          {"Foo", "RET"}}));
  const uintptr_t start = reinterpret_cast<uintptr_t>(Analysis(build).assembly_data());
  const uintptr_t end = start + Analysis(build).assembly().size();
  auto in_assembly = [start, end](std::string_view text) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(text.data());
    return at >= start && at + text.size() <= end;
  };
  for (const ProcLine& line : Analysis(build).proc_lines) EXPECT_TRUE(in_assembly(line.text)) << line.text;
  ASSERT_EQ(Analysis(build).proc_labels.size(), 1u);
  EXPECT_TRUE(in_assembly(Analysis(build).proc_labels[0].text));

  // Released first, the block takes none of the texts with it.
  Analysis(build).ReleaseAssembly();
  EXPECT_EQ(ProcLines(), lines);
  EXPECT_EQ(ProcLabels(), (Pairs{{"Foo", "l_loop:"}}));
  for (const ProcLine& line : Analysis(build).proc_lines) EXPECT_FALSE(in_assembly(line.text)) << line.text;
  EXPECT_FALSE(in_assembly(Analysis(build).proc_labels[0].text));
}

}  // namespace

