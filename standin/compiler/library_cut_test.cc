// The compiler's assembly must survive being cut into a user library: one
// FASM file per procedure (references rewritten to public symbols, outside
// symbols found by the line scan and declared extrn), a shared-code file made
// of the data after the main section, an init file. This test cuts the
// examples the way the user-library pipeline reads the file, assembles every
// piece with fasm, archives them, links a C program against the archive and
// the runtime, and checks what the functions return.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "standin/compiler/compiler_test_support.h"
#include "standin/library_file.h"

namespace {

using pbc_test::Lines;

std::string TrimBlanks(const std::string& s) {
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}
std::string FirstField(const std::string& s) { return s.substr(0, s.find(' ')); }
std::string LastField(const std::string& s) { return s.substr(s.rfind(' ') + 1); }
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

struct CutFunction {
  std::string name, label;
  bool dll = false;
  std::vector<int> array_params;  // 1-based positions
  std::vector<std::string> lines;
  std::set<std::string> labels;
};

// Replaces `token` where a terminator or the end of the line follows it.
std::string ReplaceToken(const std::string& text, const std::string& token, const std::string& repl) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, token.size(), token) == 0 &&
        (i + token.size() == text.size() || std::string("( ,.\r\n;]").find(text[i + token.size()]) != std::string::npos)) {
      out += repl;
      i += token.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

bool IsNumeric(std::string s) {
  s = TrimBlanks(s);
  if (s.empty()) return false;
  if (s[0] == '-') s.erase(0, 1);
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void AddSymbol(const std::string& s, std::set<std::string>* symbols) {
  // Registers of either width are never symbols.
  static const std::regex reg("^([eE][a-z][xpi]|r[a-d]x|r[sd]i|r[sb]p|r[0-9]+[dwb]?)([^A-Za-z0-9_]|$)");
  if (std::regex_search(s, reg) || IsNumeric(s)) return;
  std::string name = s.substr(0, s.find('+'));
  if (name.empty() || IsNumeric(name)) return;
  symbols->insert(name);
}

std::string Bracketed(const std::string& t) {
  size_t a = t.find('['), b = t.find(']');
  return TrimBlanks(t.substr(a + 1, b - a - 1));
}

// The outside symbols of one function, line by line.
std::set<std::string> ScanSymbols(const CutFunction& f) {
  std::set<std::string> symbols;
  for (const std::string& t : f.lines) {
    std::string w = FirstField(t);
    std::transform(w.begin(), w.end(), w.begin(), ::tolower);
    if (w == "call" || w == "push") {
      std::string op = LastField(t);
      if (Contains(op, "[") && Contains(op, "]")) op = Bracketed(op);
      AddSymbol(op, &symbols);
      continue;
    }
    if (t[0] == ';') continue;
    if (Contains(t, "[") && Contains(t, "]")) {
      std::string op = Bracketed(t);
      if (!op.empty()) AddSymbol(op, &symbols);
      continue;
    }
    std::string op = t;
    if (op[0] == ';' || EndsWith(op, ":")) continue;
    if (Contains(op, "_S")) {
      op = op.substr(op.find("_S"));
      op = op.substr(0, op.find(' '));
      AddSymbol(op, &symbols);
    }
    if (Contains(op, "l_")) {
      op = op.substr(op.find("l_"));
      op = op.substr(0, op.find(' '));
      if (!f.labels.count(op + ":")) AddSymbol(op, &symbols);
    }
  }
  return symbols;
}

struct CutLibrary {
  std::vector<std::pair<std::string, std::string>> files;  // name, text
};

bool IsComment(const std::string& l) { return !l.empty() && l[0] == ';'; }

// Every identifier of a line, for the declaration of bare operands.
std::vector<std::string> Words(const std::string& l) {
  std::vector<std::string> words;
  std::string w;
  for (char c : l + " ") {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      w += c;
    } else {
      if (!w.empty() && !std::isdigit(static_cast<unsigned char>(w[0]))) words.push_back(w);
      w.clear();
    }
  }
  return words;
}

// A procedure as its declaration comment ("Procedure[DLL] Name(params)")
// describes it: the name, whether it is a DLL one, its array parameters.
CutFunction FunctionOfDeclaration(const std::string& decl) {
  CutFunction f;
  std::string keyword = FirstField(decl);
  f.dll = Contains(keyword, "DLL");
  std::string rest = decl.substr(decl.find(' ') + 1);
  f.name = rest.substr(0, rest.find('('));
  std::string params = rest.substr(rest.find('(') + 1);
  params = params.substr(0, params.rfind(')'));
  int index = 0;
  size_t start = 0;
  while (!TrimBlanks(params).empty() && start <= params.size()) {
    size_t comma = params.find(',', start);
    ++index;
    if (TrimBlanks(params.substr(start, comma - start)).rfind("Array ", 0) == 0) f.array_params.push_back(index);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return f;
}

// The procedure blocks of the file. Both layouts: a procedure is its
// declaration comment followed by its "macro MP<n>{" line (older; the block
// ends at "}") or directly by its "_Procedure<n>:" label (later; the block
// ends before the next such declaration, at a "section" line or at the
// end). Marks in `in_any_proc` the lines that belong to a procedure.
std::vector<CutFunction> ReadFunctions(const std::vector<std::string>& lines, std::vector<bool>* in_any_proc) {
  static const std::regex label_line("_Procedure[0-9]+:");
  auto starts_procedure = [&](size_t i) {
    if (i + 1 >= lines.size() || lines[i].rfind("; Procedure", 0) != 0) return false;
    return lines[i + 1].rfind("macro", 0) == 0 || std::regex_match(lines[i + 1], label_line);
  };
  std::vector<CutFunction> functions;
  in_any_proc->assign(lines.size(), false);
  CutFunction* current = nullptr;
  bool in_proc = false, in_macro = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (starts_procedure(i)) {
      CutFunction f = FunctionOfDeclaration(lines[i].substr(2));
      // The block's lines start with its label line.
      in_macro = lines[i + 1].rfind("macro", 0) == 0;
      size_t label = in_macro ? i + 2 : i + 1;
      f.label = lines[label].substr(0, lines[label].size() - 1);
      functions.push_back(f);
      current = &functions.back();
      in_proc = true;
      (*in_any_proc)[i] = true;
      if (in_macro) (*in_any_proc)[++i] = true;
      continue;
    }
    if (in_macro && l == "}") in_proc = in_macro = false;
    if (!in_macro && l.rfind("section", 0) == 0) in_proc = false;
    if (!in_proc) continue;
    (*in_any_proc)[i] = true;
    if (l.empty() || IsComment(l)) continue;
    current->lines.push_back(l);
    if (l.rfind("l_", 0) == 0 && EndsWith(l, ":") && !Contains(l, " ")) current->labels.insert(l);
  }
  return functions;
}

// Shared code: what follows the main section, minus section, public and PB
// lines, comments and procedures. The main section is the "section" line
// whose next line past comments is "PureBasicStart:" or "public main".
// `publics` gets the symbols the shared code defines.
std::string SharedCode(const std::vector<std::string>& lines, const std::vector<bool>& in_any_proc, bool x64,
                       std::set<std::string>* publics) {
  std::string shared;
  int state = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.empty() || IsComment(l) || in_any_proc[i]) continue;
    std::string w = FirstField(l);
    if (w == "public") continue;
    if (w == "section") {
      size_t next = i + 1;
      while (next < lines.size() && (lines[next].empty() || IsComment(lines[next]))) ++next;
      if (state == -1 && next < lines.size() && (lines[next] == "public main" || lines[next] == "PureBasicStart:"))
        state = 0;
      else if (state == 0)
        state = 1;
      continue;
    }
    if (state != 1 || w.rfind("PB", 0) == 0 || l.substr(0, l.find(':')) == "_PB_ExecutableType") continue;
    shared += l + "\n";
    if (Contains(l, ":")) {
      if (!Contains(l, "SYS")) AddSymbol(l.substr(0, l.find(':')), publics);
    } else if ((w.rfind("v_", 0) == 0 || w.rfind("t_", 0) == 0) && (Contains(l, "rd") || (x64 && Contains(l, "rq")))) {
      AddSymbol(w, publics);
    }
  }
  return shared;
}

std::string ObjectFormat(bool x64) { return x64 ? "format ELF64\n" : "format ELF\n"; }
// The init code's call of the string system, the stack kept aligned on x86-64.
std::string InitStringCall(bool x64) {
  return x64 ? "SUB rsp,8\nCALL SYS_InitString\nADD rsp,8" : "CALL SYS_InitString";
}

// The library's name of a function: PB_<name> for a DLL one, else
// <library>_<name>.
std::string PublicName(const CutFunction& f, const std::string& lib) {
  return f.dll ? "PB_" + f.name : lib + "_" + f.name;
}

// Rewrites the procedure labels in every body to the public names.
void RenameProcedures(std::vector<CutFunction>* functions, const std::string& lib) {
  for (CutFunction& owner : *functions)
    for (std::string& l : owner.lines)
      for (const CutFunction& f : *functions) {
        if (&f == &owner) l = std::regex_replace(l, std::regex(f.label + "(?=\\s|])"), PublicName(f, lib));
        else if (Contains(l, "_Procedure") && !EndsWith(l, ":")) l = ReplaceToken(l, f.label, PublicName(f, lib));
      }
}

// Array parameters arrive as the address of the array base; the library
// function keeps it in a cell of its own and passes the cell instead.
std::string ArrayParameterPrologue(const CutFunction& f, bool x64) {
  static const char* const kArgumentRegisters[] = {"rdi", "rsi", "rdx", "rcx", "r8", "r9"};
  std::string text;
  for (size_t k = 0; k < f.array_params.size(); ++k) {
    std::string off = std::to_string(4 * f.array_params[k]), cell = "_ptr_array_" + std::to_string(k);
    if (x64) {
      std::string reg = kArgumentRegisters[f.array_params[k] - 1];
      text += "MOV  qword [" + cell + "], " + reg + "\nMOV  " + reg + ", " + cell + "\n";
    } else {
      text += "MOV  edx, dword [esp+" + off + "]\nMOV  dword [" + cell + "], edx \nMOV  dword [esp+" + off + "], " +
              cell + "\n";
    }
  }
  return text + "\n";
}

// The file of one function: its public name, the outside symbols it names
// (`program_symbols` are those that may stand anywhere on a line), its code.
std::string FunctionFile(const CutFunction& f, const std::string& lib, const std::set<std::string>& program_symbols,
                         bool x64) {
  const std::string format = ObjectFormat(x64), init_call = InitStringCall(x64);
  const std::string name = PublicName(f, lib);
  std::string text = format + "\npublic " + name + "\n\n";
  std::set<std::string> symbols = ScanSymbols(f);
  for (const std::string& l : f.lines) {
    if (EndsWith(l, ":")) continue;
    for (const std::string& w : Words(l))
      if (program_symbols.count(w) && w != name) symbols.insert(w);
  }
  for (const std::string& s : symbols) text += "extrn " + s + "\n";
  bool init = EndsWith(f.name, "_Init");
  if (init) text += "extrn SYS_InitString\n";
  text += "\n";
  std::vector<std::string> code = f.lines;
  code.insert(code.begin() + (f.dll ? 1 : 0), name + ":");
  if (init) code.insert(code.begin() + 2, init_call);
  bool prologue_done = f.array_params.empty();
  for (const std::string& l : code) {
    if (!prologue_done && !EndsWith(l, ":")) {
      text += ArrayParameterPrologue(f, x64);
      prologue_done = true;
    }
    text += l + "\n";
  }
  if (!f.array_params.empty()) {
    text += "\nsection '.arrays' writeable\n";
    for (size_t k = 0; k < f.array_params.size(); ++k)
      text += "_ptr_array_" + std::to_string(k) + (x64 ? ":\nrq 1\n" : ":\nrd 1\n");
  }
  return text;
}

// Cuts `assembly` into the files of library `lib` (no blanks in the name):
// one per procedure, an init file unless the library has its own _Init
// procedure, and the shared code. x86-64 output ("format ELF64") gives
// ELF64 files; the array cells and the init code follow the 64-bit
// convention there.
CutLibrary Cut(const std::string& assembly, const std::string& lib) {
  const bool x64 = Contains(assembly, "\nformat ELF64\n");
  const std::string format = ObjectFormat(x64), init_call = InitStringCall(x64);
  std::vector<std::string> lines;
  for (const std::string& l : Lines(assembly)) lines.push_back(TrimBlanks(l));
  std::vector<bool> in_any_proc;
  std::vector<CutFunction> functions = ReadFunctions(lines, &in_any_proc);
  std::set<std::string> publics;
  std::string shared = SharedCode(lines, in_any_proc, x64, &publics);
  RenameProcedures(&functions, lib);
  // What a body may name anywhere on a line: data, bss and the procedures.
  std::set<std::string> program_symbols = publics;
  for (const CutFunction& f : functions) program_symbols.insert(PublicName(f, lib));
  CutLibrary out;
  bool has_init = false;
  for (const CutFunction& f : functions) {
    out.files.push_back({f.name, FunctionFile(f, lib, program_symbols, x64)});
    if (EndsWith(f.name, "_Init")) has_init = true;
  }
  if (!has_init)
    out.files.push_back({lib + "_Init", format + "\nextrn SYS_InitString\n\npublic PB_" + lib + "_Init\n\nPB_" +
                                            lib + "_Init:\n" + init_call + "\nRET \n"});
  std::string text = format + "\n";
  for (const std::string& p : publics) text += "public " + p + "\n";
  out.files.push_back({lib + "_Shared", text + "\n" + shared});
  return out;
}

// Assembles every file and archives the objects into `archive`.
void BuildArchive(const qtest::ScratchDir& dir, const CutLibrary& lib, const std::string& archive) {
  std::vector<std::string> ar = {"ar", "rcs", archive};
  for (const auto& file : lib.files) {
    std::string src = dir.Write(file.first + ".asm", file.second);
    std::string obj = dir.path() + file.first + ".o";
    std::string output;
    ASSERT_EQ(RunForTest({QUILLON_FASM_PROGRAM, src, obj}, &output), 0) << file.first << ":\n" << file.second << output;
    ar.push_back(obj);
  }
  std::string output;
  ASSERT_EQ(RunForTest(ar, &output), 0) << output;
}

std::string ExampleAssembly(const std::string& path, const pbc::FunctionCatalogue& functions,
                            pbc::Layout layout = pbc::Layout::kOlder, pbc::Target target = pbc::Target::kX86) {
  std::string source, error;
  EXPECT_TRUE(standin::ReadWholeFile(path, &source, &error)) << error;
  pbc::Program program;
  pbc::CompileError e;
  EXPECT_TRUE(pbc::ParseProgram(source, &program, &e)) << e.line << ": " << e.message;
  pbc::CodegenResult result;
  pbc::CodegenOptions options;
  options.layout = layout;
  options.target = target;
  EXPECT_TRUE(pbc::GenerateCode(program, functions, options, &result, &e)) << e.line << ": " << e.message;
  return pbc::RenderAssembly(result.assembly);
}

// Links `c_source` with the archives and the runtime and returns its output
// (a 64-bit program with the 64-bit runtime for `x64`).
std::string LinkAndRun(const qtest::ScratchDir& dir, const std::string& c_source,
                       const std::vector<std::string>& archives, bool x64 = false) {
  std::string c = dir.Write("harness.c", c_source);
  std::vector<std::string> gcc = {"gcc", x64 ? "-m64" : "-m32", "-no-pie", "-Wno-attributes", "-o",
                                  dir.path() + "harness", c, "-Wl,--start-group"};
  gcc.insert(gcc.end(), archives.begin(), archives.end());
  gcc.push_back(x64 ? pbc_test::kInstallation64 + "runtime/libpbruntime.a" : pbc_test::kRuntime);
  gcc.push_back("-Wl,--end-group");
  std::string output;
  EXPECT_EQ(RunForTest(gcc, &output), 0) << output;
  EXPECT_EQ(RunForTest({dir.path() + "harness"}, &output), 0) << output;
  return output;
}

const char kMathHarness[] = R"(#include <stdio.h>
#define S __attribute__((stdcall))
extern S void PB_MathTools_Init(void);
extern S int PB_Add(int, int);
extern int PB_Multiply(int, int);
extern S int PB_Clamped(int, int, int);
extern S int PB_SumArray(int*, int);
extern S int PB_Factorial(int);
extern S int PB_Power(int, int);
extern int PB_Max3(int, int, int);
extern S int PB_AddCalls(void);
int main(void) {
  int v[5] = {3, 5, 7, 11, 13};
  PB_MathTools_Init();
  printf("%d %d %d %d %d", PB_Add(2, 40), PB_Multiply(6, 7), PB_Clamped(50, 0, 10), PB_Clamped(-5, 0, 10), PB_Clamped(4, 0, 10));
  printf(" %d %d %d %d %d", PB_SumArray(v, 5), PB_SumArray(v, 2), PB_Factorial(6), PB_Power(3, 4), PB_Max3(4, 9, 2));
  printf(" %d\n", PB_AddCalls());
  return 0;
}
)";

const char kStringHarness[] = R"(#include <stdio.h>
#define S __attribute__((stdcall))
extern S void PB_StringTools_Init(void);
extern S int PB_TextLength(const char*);
extern S const char* PB_Greeting(void);
extern S const char* PB_Pick(const char*, const char*, int);
extern S int PB_FirstCode(const char*);
extern int PB_CountCode(const char*, int);
extern S int PB_LastTextLength(void);
int main(void) {
  PB_StringTools_Init();
  printf("%d [%s] %s %s", PB_TextLength("quillon"), PB_Greeting(), PB_Pick("one", "two", 0), PB_Pick("one", "two", 5));
  printf(" %d %d %d\n", PB_FirstCode("Z"), PB_CountCode("banana", 'a'), PB_LastTextLength());
  return 0;
}
)";

TEST(LibraryCutTest, MathToolsWorksAsAUserLibrary) {
  SKIP_WITHOUT_RUNTIME();
  pbc::FunctionCatalogue functions;
  functions.AddStandardLibraries();
  std::string assembly = ExampleAssembly(std::string(QUILLON_SOURCE_DIR) + "/examples/mathtools/MathTools.pb", functions);
  qtest::ScratchDir dir;
  std::string archive = dir.path() + "MathTools.a";
  BuildArchive(dir, Cut(assembly, "MathTools"), archive);
  if (HasFatalFailure()) return;
  EXPECT_EQ(LinkAndRun(dir, kMathHarness, {archive}), "42 42 10 0 4 39 8 720 81 9 1\n");
}

TEST(LibraryCutTest, StringToolsWorksAsAUserLibrary) {
  SKIP_WITHOUT_RUNTIME();
  pbc::FunctionCatalogue functions;
  functions.AddStandardLibraries();
  std::string assembly = ExampleAssembly(std::string(QUILLON_SOURCE_DIR) + "/examples/strings/StringTools.pb", functions);
  qtest::ScratchDir dir;
  std::string archive = dir.path() + "StringTools.a";
  BuildArchive(dir, Cut(assembly, "StringTools"), archive);
  if (HasFatalFailure()) return;
  EXPECT_EQ(LinkAndRun(dir, kStringHarness, {archive}), "7 [Hello from StringTools] one two 90 3 7\n");
}

// A library calling another library: Geometry is compiled against an
// installed MathTools whose functions the compiler learns from the library
// file, and both archives are linked.
TEST(LibraryCutTest, GeometryCallsTheMathToolsLibrary) {
  SKIP_WITHOUT_RUNTIME();
  qtest::ScratchDir dir;
  pbc::FunctionCatalogue standard;
  standard.AddStandardLibraries();
  std::string math_archive = dir.path() + "MathTools.a";
  BuildArchive(dir, Cut(ExampleAssembly(std::string(QUILLON_SOURCE_DIR) + "/examples/mathtools/MathTools.pb", standard),
                        "MathTools"),
               math_archive);
  if (HasFatalFailure()) return;

  standin::LibraryContent math;
  math.name = "MathTools";
  auto fn = [](const char* name, std::vector<uint8_t> params, uint8_t calling) {
    standin::LibraryFunction f;
    f.name = name;
    f.params = params;
    f.calling = calling;
    return f;
  };
  math.functions = {fn("Add", {standin::kTypeLong, standin::kTypeLong}, standin::kStdCall),
                    fn("Multiply", {standin::kTypeLong, standin::kTypeLong}, standin::kCDecl),
                    fn("Power", {standin::kTypeLong, standin::kTypeLong}, standin::kStdCall)};
  std::string bytes, error;
  ASSERT_TRUE(standin::BuildLibraryFile(math, &bytes, &error)) << error;
  ASSERT_EQ(mkdir((dir.path() + "userlibraries").c_str(), 0755), 0);
  dir.Write("userlibraries/mathtools", bytes);

  pbc::FunctionCatalogue functions;
  functions.AddStandardLibraries();
  functions.AddUserLibraries(dir.path() + "userlibraries", nullptr);
  std::string assembly = ExampleAssembly(std::string(QUILLON_SOURCE_DIR) + "/examples/geometry/Geometry.pb", functions);
  EXPECT_TRUE(Contains(assembly, "\n; mathtools\n; :System\n")) << assembly;
  std::string geo_archive = dir.path() + "Geometry.a";
  BuildArchive(dir, Cut(assembly, "Geometry"), geo_archive);
  if (HasFatalFailure()) return;
  const char harness[] = R"(#include <stdio.h>
#define S __attribute__((stdcall))
extern S int PB_RectangleArea(int, int);
extern S int PB_RectanglePerimeter(int, int);
extern S int PB_SquareArea(int);
int main(void) {
  printf("%d %d %d\n", PB_RectangleArea(6, 7), PB_RectanglePerimeter(3, 4), PB_SquareArea(9));
  return 0;
}
)";
  EXPECT_EQ(LinkAndRun(dir, harness, {geo_archive, math_archive}), "42 14 81\n");
}

// The later layouts and the x86-64 output of every layout: the same
// examples, and a source whose procedures take addresses of a global and of
// another procedure (bare operands and a "dd"/"dq" line in a body), cut,
// linked and called (x86-64 from a gcc -m64 program, where the harnesses'
// stdcall marks do not apply).
class LayoutAndTargetCutTest : public ::testing::TestWithParam<std::pair<pbc::Layout, pbc::Target>> {};

TEST_P(LayoutAndTargetCutTest, ExamplesAndAddressesWorkAsUserLibraries) {
  SKIP_WITHOUT_RUNTIME();
  pbc::FunctionCatalogue functions;
  functions.AddStandardLibraries();
  struct Case {
    const char* source;
    const char* lib;
    const char* harness;
    const char* expected;
  } cases[] = {
      {"/examples/mathtools/MathTools.pb", "MathTools", kMathHarness, "42 42 10 0 4 39 8 720 81 9 1\n"},
      {"/examples/strings/StringTools.pb", "StringTools", kStringHarness, "7 [Hello from StringTools] one two 90 3 7\n"},
      {"/standin/compiler/testdata/later_layout.pb", "Addresses", R"(#include <stdio.h>
#define S __attribute__((stdcall))
extern S int PB_Fill(int);
extern S int* PB_CountAddress(void);
extern S void* PB_TwiceAddress(void);
extern S int PB_Calls(int);
extern S int PB_SumOf(int*, int);
extern S const char* PB_Quote(void);
int main(void) {
  S int (*twice)(int) = (S int (*)(int))PB_TwiceAddress();
  int v[3] = {4, 5, 6};
  printf("%d", PB_Fill(3));
  printf(" %d", twice(21));
  printf(" %d", *PB_CountAddress());
  printf(" %d", PB_Calls(1));
  printf(" %d %d [%s]\n", *PB_CountAddress(), PB_SumOf(v, 3), PB_Quote());
  return 0;
}
)", "18 42 1 2 2 15 [it's SYSTEM]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const bool x64 = GetParam().second == pbc::Target::kX86_64;
    std::string assembly =
        ExampleAssembly(std::string(QUILLON_SOURCE_DIR) + c.source, functions, GetParam().first, GetParam().second);
    EXPECT_EQ(Contains(assembly, "\nmacro "), GetParam().first == pbc::Layout::kOlder);
    qtest::ScratchDir dir;
    std::string archive = dir.path() + c.lib + ".a";
    BuildArchive(dir, Cut(assembly, c.lib), archive);
    if (HasFatalFailure()) return;
    EXPECT_EQ(LinkAndRun(dir, c.harness, {archive}, x64), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutAndTargetCutTest,
    ::testing::Values(std::make_pair(pbc::Layout::kLater, pbc::Target::kX86),
                      std::make_pair(pbc::Layout::kLaterJoined, pbc::Target::kX86),
                      std::make_pair(pbc::Layout::kOlder, pbc::Target::kX86_64),
                      std::make_pair(pbc::Layout::kLater, pbc::Target::kX86_64),
                      std::make_pair(pbc::Layout::kLaterJoined, pbc::Target::kX86_64)),
    [](const ::testing::TestParamInfo<std::pair<pbc::Layout, pbc::Target>>& info) {
      std::string name = info.param.first == pbc::Layout::kOlder   ? "Older"
                         : info.param.first == pbc::Layout::kLater ? "Later"
                                                                   : "LaterJoined";
      return name + (info.param.second == pbc::Target::kX86_64 ? "X86_64" : "");
    });

}  // namespace
