// The shape of the generated assembly (a golden file and the rules every
// procedure block must keep so that it can be cut out into a library file),
// and the compile errors with their line numbers.
#include "standin/compiler/code_generator.h"

#include <map>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "standin/compiler/compiler_test_support.h"
#include "standin/library_file.h"

namespace {

using pbc_test::CompileToAsm;
using pbc_test::Lines;

// EXPECT_TRUE does not stop the caller, and ASSERT_TRUE could not be used here because gtest's
// fatal assertions need a function returning void. A file that cannot be read is therefore
// recorded as a failure with its reason, and the test goes on with whatever text holds.
std::string ReadFixture(const std::string& name) {
  std::string text, error;
  EXPECT_TRUE(standin::ReadWholeFile(std::string(QUILLON_TESTDATA_DIR) + "/" + name, &text, &error)) << error;
  return text;
}

// Works like ReadFixture, but the path is relative to the examples directory of the source tree,
// so the tests compile the same sources that a user sees there.
std::string ReadExample(const std::string& path) {
  std::string text, error;
  EXPECT_TRUE(standin::ReadWholeFile(std::string(QUILLON_SOURCE_DIR) + "/examples/" + path, &text, &error)) << error;
  return text;
}

// The comparison covers the whole text, so a change to a comment, a label number or a blank in the
// output also needs a new golden.asm. The ASSERT on the empty string comes first because an empty
// result stands for a compile error, and its line and message say more than a long text
// difference.
TEST(CodeGeneratorTest, SmallSourceMatchesTheGoldenAssembly) {
  pbc::CompileError error;
  std::string assembly = CompileToAsm(ReadFixture("golden.pb"), &error);
  ASSERT_FALSE(assembly.empty()) << error.line << ": " << error.message;
  EXPECT_EQ(assembly, ReadFixture("golden.asm"));
}

// Sources that exercise every kind of generated code inside procedures.
const char kKitchenSink[] =
    "Global count.l, name$\nDim table.l(7)\n"
    "ImportC \"\"\n  strlen(text.s)\nEndImport\n"
    "Procedure.l Helper(a.l, b.w, c.b, *p)\n  ProcedureReturn a + b + c + *p\nEndProcedure\n"
    "ProcedureCDLL.l Worker(Array v.l(1), n.l, text$) ; Does everything\n"
    "  Protected i.l, t.l, s$ = \"local text\"\n"
    "  For i = 0 To n - 1 Step 1\n"
    "    Select v(i)\n      Case 0 : Continue\n      Case 1 To 5 : t = t + 1\n      Default : t = t - 1\n    EndSelect\n"
    "  Next\n"
    "  While t > 100 And count < 3 Or Not n\n    t = t / 2 % 7 << 1 >> 1 ! 3 & $FF | 1\n    Break\n  Wend\n"
    "  Repeat : t = t + 1 : Until t >= 10\n"
    "  If Len(text$) = 0 : text$ = \"empty\" : ElseIf strlen(s$) : t = -t : Else : t = ~t : EndIf\n"
    "  table(2) = Helper(t, 2, 3, @t) + table(1) + Worker(v(), 0, name$)\n"
    "  count = count + PeekL(@count) + Len(\"SYSTEM 'quoted'\")\n"
    "  ProcedureReturn t\n"
    "EndProcedure\n"
    "ProcedureDLL Stop(code)\n  End code\nEndProcedure\n";

// One procedure cut from the older layout: the number in its macro name and the lines between its
// label and the closing brace. The label and the brace are left out, so a mention of the own label
// found in lines is a real use by the body.
struct Block {
  int number = 0;
  std::vector<std::string> lines;
};

// Checks the rules that let a procedure block become a library file of its
// own: it names other procedures only in CALL lines ending in their label,
// itself never in a CALL or PUSH line, globals only in brackets, strings
// only as "_S<n>" in a line without brackets, its labels only as "l_..."
// defined in the same block, and holds no section, public or "_PB_" line.
void ExpectCuttableBlocks(const std::string& assembly) {
  // Works in two passes: the first cuts the text into blocks and checks the frame around each one,
  // the second checks the lines inside. The ASSERT macros leave only this function, so the calling
  // test still goes on to its next source.
  std::vector<std::string> lines = Lines(assembly);
  std::vector<Block> blocks;
  std::set<std::string> all_labels;
  // For procedure 3 the frame is the declaration comment, "macro MP3{", "_Procedure3:", the body,
  // "}" and "MP3". The captured number ties the label and the closing invocation to the macro
  // name.
  const std::regex macro_line("^macro MP([0-9]+)\\{$");
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    if (!std::regex_match(lines[i], m, macro_line)) continue;
    Block b;
    b.number = std::stoi(m[1]);
    // Guards the lines[i - 1] below, where an index of 0 would wrap round to a huge unsigned
    // value.
    ASSERT_GT(i, 0u);
    EXPECT_EQ(lines[i - 1].rfind("; Procedure", 0), 0u) << "declaration comment before " << lines[i];
    ASSERT_LT(i + 1, lines.size());
    EXPECT_EQ(lines[i + 1], "_Procedure" + std::string(m[1]) + ":");
    size_t j = i + 2;
    // The body ends at the first line that is just "}". If there is none, j reaches lines.size()
    // and the ASSERT below fails before lines[j + 1] is read.
    for (; j < lines.size() && lines[j] != "}"; ++j) b.lines.push_back(lines[j]);
    ASSERT_LT(j + 1, lines.size());
    // fasm emits nothing for a macro until it is invoked, so the procedure only exists in the
    // object if its name follows the definition.
    EXPECT_EQ(lines[j + 1], "MP" + std::string(m[1]));
    blocks.push_back(b);
  }
  // Without this check, an assembly with no procedure would pass the whole second pass without
  // testing anything.
  ASSERT_FALSE(blocks.empty());
  for (const Block& b : blocks) {
    // The labels are collected before any reference is checked, because a jump may go forward to a
    // label that is defined further down in the same block.
    std::set<std::string> labels;
    for (const std::string& l : b.lines)
      if (l.rfind("l_", 0) == 0 && l.back() == ':') {
        EXPECT_EQ(l.find(' '), std::string::npos) << l;
        // all_labels spans every block of the assembly while labels is local to one, so the same
        // label in two procedures is reported even though each block would be consistent alone.
        EXPECT_TRUE(all_labels.insert(l).second) << "label defined twice: " << l;
        labels.insert(l);
      }
    const std::string own = "_Procedure" + std::to_string(b.number);
    for (const std::string& l : b.lines) {
      SCOPED_TRACE("block " + std::to_string(b.number) + ": " + l);
      // Comment lines carry source text such as "; x = @B()", which could hold names or brackets
      // that look like operands, so they are exempt from the operand rules.
      if (l.rfind(";", 0) == 0) continue;
      // rfind with position 0 can only match at the start of the line, so these three lines are
      // prefix tests and a mention further along would not trip them.
      EXPECT_NE(l.rfind("section", 0), 0u);
      EXPECT_NE(l.rfind("public", 0), 0u);
      EXPECT_NE(l.rfind("_PB_", 0), 0u);
      // A line without a blank gives the whole line for both words: find returns npos, which
      // substr takes as "to the end", and rfind returns npos, which wraps to 0 when 1 is added.
      std::string first = l.substr(0, l.find(' '));
      std::string last = l.substr(l.rfind(' ') + 1);
      if (first == "CALL" || first == "PUSH") {
        EXPECT_NE(last, own) << "a call of its own label would be declared extrn in its own file";
        // The target has to match one of two closed sets: a 32-bit register or a plain number, or
        // a symbol with a known prefix. strlen and exit are listed by name because they carry no
        // prefix, so a source that calls another C function needs an addition here.
        bool register_or_number = std::regex_match(last, std::regex("e[a-z][xpi]|-?[0-9]+"));
        bool symbol = std::regex_match(last, std::regex("_Procedure[0-9]+|PB_[A-Za-z_0-9]+|SYS_[A-Za-z]+|strlen|exit"));
        EXPECT_TRUE(register_or_number || symbol);
      }
      // Only the first bracket pair is looked at. "MOV eax,dword [v_count]" gives "v_count", and
      // "LEA eax,[ebp-8]" gives "ebp-8", which passes through the register alternative with its
      // offset.
      size_t open = l.find('[');
      if (open != std::string::npos) {
        std::string inside = l.substr(open + 1, l.find(']') - open - 1);
        EXPECT_TRUE(std::regex_match(inside, std::regex("(e[a-z][xpi].*)|v_[a-z0-9_]+"))) << inside;
        EXPECT_EQ(l.find("_S"), std::string::npos) << "a string next to a bracket is not collected";
      } else if (first != "CALL" && first != "PUSH") {
        EXPECT_EQ(l.find("v_"), std::string::npos);
        if (l.find("_S") != std::string::npos) {
          EXPECT_TRUE(std::regex_match(l, std::regex("MOV eax,_S[0-9]+")));
        }
        // The one permitted mention is loading the own label into eax, the first half of a
        // procedure's call to itself, as Worker does in the kitchen sink.
        if (l.find("_Procedure") != std::string::npos) {
          EXPECT_EQ(l, "MOV eax," + own);
        }
        // For "JMP l_p1_2" the target becomes "l_p1_2", and the colon is added back because labels
        // holds the definition lines as written. Lines ending in a colon are definitions and are
        // skipped.
        size_t ref = l.find("l_");
        if (ref != std::string::npos && l.back() != ':') {
          std::string target = l.substr(ref);
          target = target.substr(0, target.find(' '));
          EXPECT_TRUE(labels.count(target + ":")) << "label outside its block: " << target;
        }
      }
    }
  }
}

// The golden source and the examples run through the same rules as the kitchen sink, so both
// hand-made corner cases and ordinary library code are covered. No options are passed, which
// selects the older layout with its macro blocks.
TEST(CodeGeneratorTest, ProcedureBlocksCanBeCutOut) {
  const std::string sources[] = {kKitchenSink, ReadExample("mathtools/MathTools.pb"),
                                 ReadExample("strings/StringTools.pb"), ReadFixture("golden.pb")};
  for (const std::string& source : sources) {
    pbc::CompileError error;
    std::string assembly = CompileToAsm(source, &error);
    ASSERT_FALSE(assembly.empty()) << error.line << ": " << error.message;
    ExpectCuttableBlocks(assembly);
  }
}

pbc::CodegenOptions WithLayout(pbc::Layout layout) {
  pbc::CodegenOptions options;
  options.layout = layout;
  return options;
}

// Pins the later layout to the byte, as the first golden test does for the older one. Its source
// is a fixture of its own, so the two golden files can change independently.
TEST(CodeGeneratorTest, LaterLayoutMatchesTheGoldenAssembly) {
  pbc::CompileError error;
  std::string assembly = CompileToAsm(ReadFixture("later_layout.pb"), &error, WithLayout(pbc::Layout::kLater));
  ASSERT_FALSE(assembly.empty()) << error.line << ": " << error.message;
  EXPECT_EQ(assembly, ReadFixture("later_layout.asm"));
}

// The joined variant holds the same lines; only the procedures stand right
// after the exit code in the first code section, which is never reopened.
TEST(CodeGeneratorTest, JoinedLayoutMovesTheProceduresBeforeTheData) {
  // Builds the expected joined text out of the later text by moving the procedures, then compares
  // the two as a whole. This way a change that reaches only one of the two layouts shows up here.
  for (const std::string& source : {ReadFixture("later_layout.pb"), ReadExample("mathtools/MathTools.pb")}) {
    pbc::CompileError error;
    std::string later = CompileToAsm(source, &error, WithLayout(pbc::Layout::kLater));
    std::string joined = CompileToAsm(source, &error, WithLayout(pbc::Layout::kLaterJoined));
    ASSERT_FALSE(later.empty() || joined.empty()) << error.line << ": " << error.message;
    // The second match of this header is where the later layout reopens the code section for its
    // procedures. If the first search fails, npos + 1 wraps to 0, the second search fails as well,
    // and the ASSERT reports it.
    const std::string reopen = "section '.text' executable\n; \n";
    size_t second = later.find(reopen, later.find(reopen) + 1);
    ASSERT_NE(second, std::string::npos);
    size_t end = later.find("section '.data' writeable\n_PB_EndOfData:\n");
    ASSERT_NE(end, std::string::npos);
    // The slice starts after the reopening header and stops before the closing data section, so
    // neither of them is moved along with the procedures. The check below makes sure that it
    // really begins with a declaration comment.
    std::string procedures = later.substr(second + reopen.size(), end - second - reopen.size());
    ASSERT_EQ(procedures.rfind("; Procedure", 0), 0u) << procedures.substr(0, 100);
    std::string exit = "_PB_EOP:\nLEA esp,[ebp-12]\nPOP edi\nPOP esi\nPOP ebx\nPOP ebp\nRET\n; \n";
    // Starts from everything before the reopened section, inserts the procedures right behind the
    // exit code, and adds the closing data section again because the cut removed it. With equality
    // over the full text, nothing may follow _PB_EndOfData either.
    std::string expected = later.substr(0, second);
    expected.replace(expected.find(exit), exit.size(), exit + procedures);
    expected += "section '.data' writeable\n_PB_EndOfData:\n";
    EXPECT_EQ(joined, expected);
    // Counts on the finished joined text. Each search resumes one character after the last match,
    // and a result of 1 means that the code section is opened once and not reopened.
    size_t text_sections = 0;
    for (size_t at = joined.find("section '.text'"); at != std::string::npos; at = joined.find("section '.text'", at + 1))
      ++text_sections;
    EXPECT_EQ(text_sections, 1u);
  }
}

// Every procedure of the later layouts: its declaration comment directly
// followed by its label, its lines up to the next declaration or section,
// no macro blocks, strings in double quotes; and the older layout of the
// same source keeps its forms.
TEST(CodeGeneratorTest, LaterLayoutsListEveryProcedureByItsDeclaration) {
  // Both later layouts must satisfy the same checks, since they differ in where the procedures
  // stand and not in how each one is written.
  for (pbc::Layout layout : {pbc::Layout::kLater, pbc::Layout::kLaterJoined}) {
    pbc::CompileError error;
    std::string assembly = CompileToAsm(kKitchenSink, &error, WithLayout(layout));
    ASSERT_FALSE(assembly.empty()) << error.line << ": " << error.message;
    std::vector<std::string> lines = Lines(assembly);
    int found = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      // Neither half of the older frame may appear: no line starts with "macro" and none is a lone
      // closing brace.
      EXPECT_NE(lines[i].rfind("macro", 0), 0u) << lines[i];
      EXPECT_NE(lines[i], "}");
      std::smatch m;
      if (!std::regex_match(lines[i], m, std::regex("_Procedure([0-9]+):"))) continue;
      // The labels must appear as 0, 1, 2 in that order, so a gap, a repeat or a swap fails at the
      // label concerned. The final count of 3 stands for Helper, Worker and Stop.
      EXPECT_EQ(std::stoi(m[1]), found);
      ++found;
      ASSERT_GT(i, 0u);
      EXPECT_EQ(lines[i - 1].rfind("; Procedure", 0), 0u) << lines[i - 1];
    }
    EXPECT_EQ(found, 3);
    EXPECT_NE(assembly.find("_S1: db \"local text\",0\n"), std::string::npos);
    // Worker takes both kinds of address, @t for a local and @count for a global. A local has no
    // fixed address, as it lies relative to ebp, so it has to be computed; a global's address is a
    // constant that MOV can load.
    EXPECT_NE(assembly.find("LEA eax,[ebp-8]\n"), std::string::npos) << "a local's address stays an LEA";
    EXPECT_NE(assembly.find("\nMOV eax,v_count\n"), std::string::npos) << "a global's address is a bare operand";
  }
  pbc::CompileError error;
  // The same source with default options must keep single quotes and the bracketed LEA, so that a
  // change made for the later layouts cannot leak into the older one.
  std::string older = CompileToAsm(kKitchenSink, &error);
  EXPECT_NE(older.find("_S1: db 'local text',0\n"), std::string::npos);
  EXPECT_NE(older.find("\nLEA eax,[v_count]\n"), std::string::npos);
}

// A is procedure 0 and B is procedure 1, so the labels inside B start with l_p1_. The source takes
// an address in each of the three places that are written differently.
TEST(CodeGeneratorTest, ProcedureAddresses) {
  pbc::CompileError error;
  const char source[] =
      "Procedure A()\nEndProcedure\n"
      "Procedure.l B()\n  ProcedureReturn @A() + @B()\nEndProcedure\n"
      "x = @B()\n";
  std::string assembly = CompileToAsm(source, &error);
  ASSERT_FALSE(assembly.empty()) << error.line << ": " << error.message;
  // Another procedure through a dd line of the body, the own label and the
  // main program's reference as an operand.
  EXPECT_NE(assembly.find("JMP l_p1_2\nl_p1_1:\ndd _Procedure0\nl_p1_2:\nMOV eax,l_p1_1\nMOV eax,dword [eax]\n"),
            std::string::npos)
      << assembly;
  // B is the right operand of the sum, so its address moves from eax to ecx before the addition.
  // The own label needs no dd line.
  EXPECT_NE(assembly.find("\nMOV eax,_Procedure1\nMOV ecx,eax\n"), std::string::npos) << assembly;
  EXPECT_NE(assembly.find("; x = @B()\nMOV eax,_Procedure1\n"), std::string::npos) << assembly;
  EXPECT_TRUE(CompileToAsm("x = @Missing()\n", &error).empty());
  EXPECT_EQ(error.line, 1);
  EXPECT_EQ(error.message, "@Missing() needs a procedure of this program: Missing");
  EXPECT_TRUE(CompileToAsm("Procedure A()\nEndProcedure\nx = @A(1)\n", &error).empty());
  EXPECT_EQ(error.line, 3);
}

TEST(CodeGeneratorTest, KitchenSinkAssemblesWithFasm) {
  pbc::CompileError error;
  std::string assembly = CompileToAsm(kKitchenSink, &error);
  ASSERT_FALSE(assembly.empty()) << error.line << ": " << error.message;
  qtest::ScratchDir dir;
  std::string src = dir.Write("purebasic.asm", assembly);
  std::string output;
  EXPECT_EQ(RunForTest({QUILLON_FASM_PROGRAM, src, dir.path() + "purebasic.o"}, &output), 0) << output;
}

TEST(CodeGeneratorTest, EveryExampleAssemblesWithFasm) {
  // Geometry needs MathTools installed; give the catalogue its functions.
  qtest::ScratchDir dir;
  standin::LibraryContent math;
  math.name = "MathTools";
  for (const char* name : {"Add", "Multiply", "Power"}) {
    standin::LibraryFunction f;
    f.name = name;
    f.params = {standin::kTypeLong, standin::kTypeLong};
    math.functions.push_back(f);
  }
  std::string bytes, message;
  ASSERT_TRUE(standin::BuildLibraryFile(math, &bytes, &message)) << message;
  dir.Write("mathtools", bytes);
  pbc::FunctionCatalogue functions;
  functions.AddStandardLibraries();
  functions.AddUserLibraries(dir.path(), nullptr);
  for (const char* example : {"mathtools/MathTools.pb", "strings/StringTools.pb", "geometry/Geometry.pb"}) {
    SCOPED_TRACE(example);
    pbc::Program program;
    pbc::CompileError error;
    ASSERT_TRUE(pbc::ParseProgram(ReadExample(example), &program, &error)) << error.line << ": " << error.message;
    pbc::CodegenResult result;
    ASSERT_TRUE(pbc::GenerateCode(program, functions, pbc::CodegenOptions(), &result, &error))
        << error.line << ": " << error.message;
    std::string src = dir.Write("purebasic.asm", pbc::RenderAssembly(result.assembly));
    std::string output;
    EXPECT_EQ(RunForTest({QUILLON_FASM_PROGRAM, src, dir.path() + "purebasic.o"}, &output), 0) << output;
  }
}

// The source imports from one named library and from an empty path. Only the named one may appear
// under :Import, and the function other, which is declared but not called, gets no extrn line
// between demo and "public main".
TEST(CodeGeneratorTest, HeaderListsLibrariesImportsAndOptions) {
  pbc::CodegenOptions options;
  options.unicode = true;
  options.thread_safe = true;
  options.subsystem = "gtk2";
  pbc::CompileError error;
  std::string assembly = CompileToAsm(
      "ImportC \"/usr/lib/libdemo.a\"\n  demo(x)\nEndImport\nImport \"\"\n  other(x)\nEndImport\n"
      "x = PeekL(@x) + demo(1)\nPokeB(@x, 2)\n",
      &error, options);
  ASSERT_FALSE(assembly.empty()) << error.line << ": " << error.message;
  std::string header = assembly.substr(0, assembly.find("format ELF"));
  EXPECT_NE(header.find("; Unicode mode"), std::string::npos) << header;
  EXPECT_NE(header.find("; Thread-safe mode"), std::string::npos) << header;
  EXPECT_NE(header.find("; Subsystem gtk2"), std::string::npos) << header;
  EXPECT_NE(header.find("; The header must remain intact for Re-Assembly\n; \n; Memory\n; :System\n; :Import\n"
                        "; /usr/lib/libdemo.a\n; \n"),
            std::string::npos)
      << header;
  // An empty line fails too, since l[0] of an empty string is the terminating null character and
  // not a semicolon.
  for (const std::string& l : Lines(header)) EXPECT_EQ(l[0], ';') << l;
  // The option notes stand before the library list, where the pipeline's
  // inventory does not read them.
  EXPECT_LT(header.find("; Unicode mode"), header.find("; The header must remain intact"));
  // The extrn lines are expected in sorted order and as one unbroken run up to "public main", so
  // an additional runtime function needed by every program would have to be added here.
  EXPECT_NE(assembly.find("\nextrn PB_PeekL\nextrn PB_PokeB\nextrn SYS_InitString\nextrn demo\npublic main\n"),
            std::string::npos)
      << assembly;
  EXPECT_NE(assembly.find("\nsection '.text' executable\n;\nPureBasicStart:\nmain:\n"), std::string::npos);
}

TEST(CodeGeneratorTest, DataAndBssHoldStringsGlobalsAndArrays) {
  pbc::CompileError error;
  std::string assembly =
      CompileToAsm("Global a.l, b$, *p\nDim cells.w(4)\nb$ = \"x\"\nc$ = \"x\"\nd$ = \"it's\"\nq.q = 0\n", &error);
  EXPECT_TRUE(assembly.empty());
  EXPECT_EQ(error.line, 6);
  assembly = CompileToAsm("Global a.l, b$, *p\nDim cells.w(4)\nb$ = \"x\"\nc$ = \"x\"\nd$ = \"it's\"\nDefine q.q\n", &error);
  ASSERT_FALSE(assembly.empty()) << error.line << ": " << error.message;
  std::string tail = assembly.substr(assembly.find("section '.data' writeable"));
  EXPECT_EQ(
      tail,
      "section '.data' writeable\n_PB_ExecutableType: dd 0\n_S1: db 'x',0\n_S2: db 'it',39,'s',0\n"
      "v_cells: dd t_cells\n"
      "section '.bss' writeable\nt_cells rd 3\nv_a rd 1\nv_b rd 1\np_p rd 1\nv_c rd 1\nv_d rd 1\nv_q rd 2\n");
}

TEST(CodeGeneratorTest, StringDataLines) {
  // Each row gives the input bytes, whether UTF-16 is wanted, and the full line. Control
  // characters and the enclosing quote leave the quotes as numbers, and "SYS" is split so that the
  // letters never stand together in the output.
  struct Case {
    const char* bytes;
    bool utf16;
    const char* line;
  } cases[] = {
      {"", false, "_S1: db 0"},
      {"Hello", false, "_S1: db 'Hello',0"},
      {"a'b", false, "_S1: db 'a',39,'b',0"},
      {"tab\there\n", false, "_S1: db 'tab',9,'here',10,0"},
      {"SYSTEM SYS", false, "_S1: db 'SY','STEM SY','S',0"},
      {"caf\xC3\xA9", false, "_S1: db 'caf',195,169,0"},
      {"caf\xC3\xA9", true, "_S1: du 'caf',233,0"},
      {"\xF0\x9F\x98\x80", true, "_S1: du 55357,56832,0"},
      {"\xE9t\xE9", true, "_S1: du 233,'t',233,0"},
  };
  // Without UTF-16 every byte above 127 is written as it is, so the two bytes of an accented
  // letter give 195,169. With UTF-16 they are decoded to 233, a character beyond 65535 becomes a
  // surrogate pair, and a byte that is not valid UTF-8 stands for its own value.
  for (const Case& c : cases) EXPECT_EQ(pbc::StringDataLine("_S1", c.bytes, c.utf16), c.line) << c.bytes;
  // The later layout's double quotes: an apostrophe stays inside, a double
  // quote becomes a number.
  const Case later[] = {
      {"Done!", false, "_S1: db \"Done!\",0"},
      {"it's", false, "_S1: db \"it's\",0"},
      {"say \"hi\"", false, "_S1: db \"say \",34,\"hi\",34,0"},
      {"SYSTEM", false, "_S1: db \"SY\",\"STEM\",0"},
      {"\xE9", true, "_S1: du 233,0"},
  };
  for (const Case& c : later) EXPECT_EQ(pbc::StringDataLine("_S1", c.bytes, c.utf16, '"'), c.line) << c.bytes;
}

// A source that must be refused, the line that the error must name, counted from 1, and the mode
// to compile in. Most rows leave out the last field and so run without Unicode.
struct ErrorCase {
  const char* source;
  int line;
  const char* message;  // part of the message
  bool unicode = false;
};

const ErrorCase kErrors[] = {
    {"x = 1\ny$ = \"a\" + 2\n", 2, "String concatenation is not supported"},
    {"a$ = \"x\"\nIf a$ = \"x\" : EndIf\n", 2, "String comparison is not supported"},
    {"Procedure F(a.d)\n  ProcedureReturn a\nEndProcedure\n", 2, "type .d (Double) are not supported"},
    {"x.f = 1\n", 1, "type .f (Float) are not supported"},
    {"y = 1.5\n", 1, "Floating-point numbers are not supported: 1.5"},
    {"Global q.q\n\nq = 1\n", 3, "type .q (Quad) are not supported"},
    {"Procedure.d F()\nEndProcedure\nx = F()\n", 3, "not supported in expressions"},
    {"Procedure.d F()\n  ProcedureReturn 1\nEndProcedure\n", 2, "ProcedureReturn with a value is not supported"},
    {"\nIf 1\n  x = 2\n", 2, "If without EndIf"},
    {"x = 1\nEndIf\n", 2, "EndIf without its opening keyword"},
    {"Procedure P()\n  x = 1\n", 1, "Procedure without EndProcedure"},
    {"While 1\nNext\n", 2, "Next without its opening keyword"},
    {"Foo(1)\n", 1, "Foo() is not a function"},
    {"x = CountString(\"a\", \"b\")\n", 1, "CountString() (library String) is not available in the stand-in runtime"},
    {"x = Len(\"a\")\n", 1, "not supported in Unicode mode", true},
    {"EnableExplicit\nDefine a\na = 1\nb = 2\n", 4, "Variable not declared (EnableExplicit): b"},
    {"Procedure A()\nEndProcedure\nProcedure a()\nEndProcedure\n", 3, "already declared"},
    {"a = 1 +\n", 1, "an expression is expected"},
    {"s$ = 5\n", 1, "A number cannot be assigned to the string"},
    {"n = \"text\"\n", 1, "A string cannot be assigned to the numeric variable"},
    {"x = 1\n! MOV eax,1\n", 2, "Inline assembly needs the inline assembler option (-i)"},
    {"x = 10 / 0\n", 1, "Division by zero"},
    {"y = 3\nx = y % (2 - 2)\n", 2, "Division by zero"},
    {"Break\n", 1, "Break outside a loop"},
    {"ProcedureReturn 1\n", 1, "ProcedureReturn outside a procedure"},
    {"Procedure P()\n  Global b\nEndProcedure\n", 2, "Global is only allowed outside procedures"},
    {"Protected x\n", 1, "Protected is only allowed inside a procedure"},
    {"x = \"abc\n", 1, "Missing closing quote"},
    {"x = $\n", 1, "Malformed hexadecimal number"},
    {"x = 4294967296\n", 1, "Number too big"},
    {"NewList x()\n", 1, "NewList is not supported"},
    {"y = a(1)\n", 1, "a() is not a function, array, list or procedure"},
    {"Define p.Point\n", 1, "Structured variables are not supported"},
    {"Procedure P(List l.l())\n  x = l(0)\nEndProcedure\n", 2, "Lists are not supported"},
    {"Procedure P(a, b = 2)\nEndProcedure\nP()\n", 3, "Not enough parameters for P()"},
    {"Procedure P(a)\nEndProcedure\nP(1, 2)\n", 3, "Too many parameters for P()"},
    {"Procedure P(a$)\nEndProcedure\nP(1)\n", 3, "Parameter 1 of P() must be a string"},
    {"Procedure P(Array a.l(1))\nEndProcedure\nx = 1\nP(x)\n", 4, "must be an array"},
    {"For i = 1 To 5 Step 0\nNext\n", 1, "Step cannot be 0"},
    {"For i = 1 To 5\nNext j\n", 2, "Next j does not match For i"},
    {"Procedure P(a, b = 1, c)\nEndProcedure\n", 1, "must have a default value"},
    {"x = 1 : y = : z = 2\n", 1, "an expression is expected"},
    {"#A = 1\n#A = 2\n", 2, "already declared with another value"},
    {"x = #Missing\n", 1, "Constant not found: #Missing"},
    {"Dim a(n)\n", 1, "must be a constant"},
    {"Procedure P()\n  Dim a(3)\nEndProcedure\n", 2, "Dim is only supported outside procedures"},
    {"x = 1 @ 2\n", 1, "Garbage at the end of the statement"},
    {"x = 1\ny = x ? 2\n", 2, "Unexpected character '?'"},
    {"Global a\nDim a(3)\n", 2, "clashes with another variable"},
    {"ImportC \"-lfoo\"\n  f()\nEndImport\nx = 1 +\n", 4, "an expression is expected"},
    {"Procedure P()\n  End 1\nEndProcedure\nIf 1\n", 4, "If without EndIf"},
};

// Every prefix of a real source, and the source with any one character
// removed, compiles or fails with a message; nothing throws or crashes.
TEST(CodeGeneratorTest, DamagedSourcesFailCleanly) {
  // At position i the loop tries the first i characters and the source without character i, so a
  // source of n characters is compiled 2n times. Position 0 includes the empty program.
  for (const char* example : {"mathtools/MathTools.pb", "strings/StringTools.pb"}) {
    std::string source = ReadExample(example);
    for (size_t i = 0; i < source.size(); ++i) {
      for (const std::string& damaged : {source.substr(0, i), source.substr(0, i) + source.substr(i + 1)}) {
        // A fresh error for each attempt, so that a message left by an earlier source cannot hide
        // a failure that sets none.
        pbc::CompileError error;
        std::string assembly = CompileToAsm(damaged, &error);
        if (assembly.empty()) {
          EXPECT_FALSE(error.message.empty()) << damaged;
          EXPECT_GE(error.line, 1) << error.message;
        }
      }
    }
  }
}

TEST(CodeGeneratorTest, ErrorsNameTheirLine) {
  for (const ErrorCase& c : kErrors) {
    // The checks below are nonfatal, so one run goes through the whole table; the trace names the
    // source that a failure belongs to.
    SCOPED_TRACE(c.source);
    pbc::CodegenOptions options;
    options.unicode = c.unicode;
    pbc::CompileError error;
    std::string assembly = CompileToAsm(c.source, &error, options);
    // An error must leave no partial assembly behind, as callers take the empty string as the sign
    // of failure.
    EXPECT_TRUE(assembly.empty());
    EXPECT_EQ(error.line, c.line) << error.message;
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
  }
}

}  // namespace
