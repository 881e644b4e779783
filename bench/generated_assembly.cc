#include "bench/generated_assembly.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "standin/library_file.h"

namespace bench {
namespace {

// Procedure i uses global i % 64, so procedures 0 and 64 share v_global0. The .bss section
// declares the same 64, and both places must go by this number.
constexpr size_t kGlobals = 64;

void Line(std::string& out, std::string_view text) {
  out.append(text);
  out.push_back('\n');
}

// Makes one level only, so parents have to come first. A name that exists already counts as
// success, which lets a folder be used again.
bool MakeDir(const std::string& path, std::string* error) {
  if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
  *error = "cannot create " + path + ": " + std::strerror(errno);
  return false;
}

std::string Number(size_t n) { return std::to_string(n); }

// One procedure block in the compiler's shape: the declaration comment, the
// macro block with the code label first, the stand-alone macro call after it.
void AppendProcedure(std::string& out, size_t i, size_t count) {
  const std::string n = Number(2 * i);  // the compiler numbers its procedures with gaps
  // Each procedure calls the one before it and the first calls the last, which closes a ring: of
  // 500, procedure 0 calls _Procedure998 and procedure 3 calls _Procedure4.
  const std::string callee = Number(2 * (i == 0 ? count - 1 : i - 1));
  const std::string name = "Func" + Number(i);
  const std::string loop = "l_func" + Number(i) + "_loop";
  const std::string done = "l_func" + Number(i) + "_done";
  const std::string global = "v_global" + Number(i % kGlobals);
  // The runtime functions take turns: procedure 7 calls entry 1, PB_Asc.
  const std::string runtime = "PB_" + RuntimeFunctions()[i % RuntimeFunctions().size()];
  // Every fourth procedure (3, 7, 11 and so on) is not exported. GenerateSource goes by the same
  // rule.
  const bool exported = i % 4 != 3;

  Line(out, "; ");
  Line(out, std::string("; ") + (exported ? "ProcedureDLL" : "Procedure") + ".l " + name + "(a.l, b.l)");
  Line(out, "macro MP" + n + "{");
  Line(out, "_Procedure" + n + ":");
  Line(out, "  PUSH ebx");
  Line(out, "  PUSH edi");
  Line(out, "  PS" + n + "=16");
  Line(out, "  XOR eax,eax");
  // The two pushed zeros are the locals: the total at [esp] and k at [esp+4]. The ADD esp,8 near
  // the end takes them off again before the saved registers are popped.
  Line(out, "  PUSH eax");
  Line(out, "  PUSH eax");
  Line(out, "; Protected total.l, k.l");
  Line(out, "; For k = 1 To b");
  Line(out, "  MOV dword [esp+4],1");
  Line(out, loop + ":");
  Line(out, "  MOV eax,dword [esp+4]");
  Line(out, "  CMP eax,dword [esp+PS" + n + "+4]");
  Line(out, "  JG " + done);
  Line(out, "; total + a * k");
  Line(out, "  MOV eax,dword [esp+PS" + n + "+0]");
  Line(out, "  IMUL eax,dword [esp+4]");
  Line(out, "  ADD dword [esp],eax");
  Line(out, "; Next");
  Line(out, "  INC dword [esp+4]");
  Line(out, "  JMP " + loop);
  Line(out, done + ":");
  Line(out, "; " + global + " + Func" + Number(i == 0 ? count - 1 : i - 1) + "(total, 1)");
  Line(out, "  PUSH dword 1");
  // The push of 1 has just moved the stack by 4, so the total is now at [esp+4] and not at [esp].
  Line(out, "  PUSH dword [esp+4]");
  Line(out, "  CALL _Procedure" + callee);
  Line(out, "  ADD dword [" + global + "],eax");
  Line(out, "; text$ = \"Function " + Number(i) + " says hello\"");
  // The text labels count from 1, so procedure 0 loads _S1. The .data section in GenerateAssembly
  // defines them with the same i + 1.
  Line(out, "  MOV edx,_S" + Number(i + 1));
  Line(out, "  PUSH edx");
  Line(out, "  CALL " + runtime);
  Line(out, "  ADD dword [esp],eax");
  Line(out, "; ProcedureReturn total");
  Line(out, "  MOV eax,dword [esp]");
  Line(out, "  JMP _EndProcedure" + n);
  Line(out, "_EndProcedure" + n + ":");
  Line(out, "  ADD esp,8");
  Line(out, "  POP edi");
  Line(out, "  POP ebx");
  Line(out, "  RET 8");
  Line(out, "}");
  // fasm assembles a macro's body where it is called, so without this line the block above would
  // give no code and its label would not exist.
  Line(out, "MP" + n);
}

// The compiler's header and main program, up to the first procedure.
void AppendHeader(std::string& out, bool runtime_calls) {
  Line(out, "; ");
  Line(out, "; PureBasic stand-in compiler (Linux - x86) - commented assembly");
  Line(out, "; ");
  Line(out, "; The header must remain intact for Re-Assembly");
  Line(out, "; ");
  Line(out, "; String");
  Line(out, "; Memory");
  Line(out, "; :System");
  Line(out, "; libm");
  Line(out, "; :Import");
  Line(out, "; ");
  Line(out, "format ELF");
  Line(out, "; ");
  if (runtime_calls) {
    for (const std::string& f : RuntimeFunctions()) Line(out, "extrn PB_" + f);
  }
  Line(out, "extrn PB_StringBase");
  Line(out, "extrn SYS_InitString");
  Line(out, "public main");
  Line(out, "; ");
  Line(out, "section '.text' executable");
  Line(out, ";");
  Line(out, "PureBasicStart:");
  Line(out, "main:");
  Line(out, "  PUSH ebx");
  Line(out, "  CALL SYS_InitString");
  Line(out, "; Func0(1, 2)");
  Line(out, "  PUSH dword 2");
  Line(out, "  PUSH dword 1");
  Line(out, "  CALL _Procedure0");
  Line(out, "JMP _PB_EOP");
}

// The end of the main program, the data and the globals.
void AppendEnd(std::string& out, size_t strings) {
  Line(out, "; ");
  Line(out, "_PB_EOP:");
  Line(out, "  POP ebx");
  Line(out, "  XOR eax,eax");
  Line(out, "  RET");
  Line(out, "section '.data' writeable");
  Line(out, "_PB_ExecutableType: dd 0");
  for (size_t i = 0; i < strings; ++i) {
    Line(out, "_S" + Number(i + 1) + ": db 'Function " + Number(i) + " says hello',0");
  }
  Line(out, "section '.bss' writeable");
  Line(out, "PB_MemoryBase rd 1");
  for (size_t g = 0; g < kGlobals; ++g) Line(out, "v_global" + Number(g) + " rd 1");
}

void AppendSmallProcedure(std::string& out, size_t i) {
  const std::string n = Number(2 * i);
  const std::string name = "Small" + Number(i);
  const std::string global = "v_global" + Number(i % kGlobals);
  Line(out, "; ");
  Line(out, std::string("; ") + (i % 4 != 3 ? "ProcedureDLL" : "Procedure") + ".l " + name + "(a.l)");
  Line(out, "macro MP" + n + "{");
  Line(out, "_Procedure" + n + ":");
  Line(out, "  PS" + n + "=4");
  Line(out, "; ProcedureReturn a + " + Number(i) + " + " + global);
  Line(out, "  MOV eax,dword [esp+PS" + n + "+0]");
  Line(out, "  ADD eax," + Number(i));
  Line(out, "  ADD eax,dword [" + global + "]");
  Line(out, "  JMP _EndProcedure" + n);
  Line(out, "_EndProcedure" + n + ":");
  Line(out, "  RET 4");
  Line(out, "}");
  Line(out, "MP" + n);
}

}  // namespace

const std::vector<std::string>& RuntimeFunctions() {
  static const std::vector<std::string> names = {"Len", "Asc", "PeekL", "PokeL", "Random", "FindString"};
  return names;
}

const std::vector<std::string>& RuntimeLibraries() {
  static const std::vector<std::string> libraries = {"String", "String", "Memory",
                                                     "Memory", "Math",   "String"};
  return libraries;
}

std::string GenerateAssembly(size_t procedures) {
  std::string out;
  out.reserve(procedures * 1100 + 4096);
  AppendHeader(out, true);
  for (size_t i = 0; i < procedures; ++i) AppendProcedure(out, i, procedures);
  AppendEnd(out, procedures);
  return out;
}

std::string GenerateSmallProcedureAssembly(size_t procedures) {
  std::string out;
  out.reserve(procedures * 300 + 4096);
  AppendHeader(out, false);
  for (size_t i = 0; i < procedures; ++i) AppendSmallProcedure(out, i);
  AppendEnd(out, 0);
  return out;
}

// BM_CatalogueLookups makes its symbols with this function too, so the names asked for match those
// written to the files.
std::string GeneratedFunctionName(size_t lib, size_t f) {
  return "Lib" + Number(lib) + "Function" + Number(f);
}

// purebasic_dir has to end in "/", since the folder names are simply appended. On failure the
// files written so far stay where they are.
bool WriteScratchLibraries(const std::string& purebasic_dir, size_t libraries, size_t functions_per_library,
                           std::string* error) {
  const std::string folder = purebasic_dir + "purelibraries/";
  if (!MakeDir(purebasic_dir, error) || !MakeDir(folder, error) || !MakeDir(folder + "linux/", error) ||
      !MakeDir(folder + "userlibraries/", error)) {
    return false;
  }
  for (size_t lib = 0; lib < libraries; ++lib) {
    standin::LibraryContent content;
    // The first three files are the libraries of the runtime functions.
    static const char* const kRuntimeLibraryNames[] = {"String", "Memory", "Math"};
    content.name = lib < 3 ? kRuntimeLibraryNames[lib] : "Lib" + Number(lib);
    content.help_name = content.name;
    // Some files also name other libraries: numbers 0, 5, 10 and so on need libm, and 1, 8, 15 and
    // so on need String. String itself is number 0, so it does not name itself.
    if (lib % 5 == 0) content.system_libraries = {"libm"};
    if (lib % 7 == 1) content.purebasic_libraries = {"String"};
    for (size_t k = 0; k < RuntimeFunctions().size(); ++k) {
      if (RuntimeLibraries()[k] != content.name) continue;
      standin::LibraryFunction f;
      f.name = RuntimeFunctions()[k];
      f.params = {standin::kTypeLong};
      f.help = "(Value) - a runtime function";
      content.functions.push_back(f);
    }
    // Continues after the runtime functions, so the file still reaches its full count: String
    // holds three and goes on with Lib0Function3 up to Lib0Function99. A count below what is
    // already there adds nothing and removes nothing.
    for (size_t i = content.functions.size(); i < functions_per_library; ++i) {
      standin::LibraryFunction f;
      f.name = GeneratedFunctionName(lib, i);
      // The number of parameters runs from 0 to 3 in turn, and every third function has no help
      // text: number 6 has two parameters and no help.
      f.params.assign(i % 4, standin::kTypeLong);
      if (i % 3 != 0) f.help = "(a, b, c) - generated function " + Number(i) + " of library " + content.name;
      content.functions.push_back(std::move(f));
    }
    std::string bytes;
    if (!standin::BuildLibraryFile(content, &bytes, error)) return false;
    if (!standin::WriteFileAtomically(folder + content.name, bytes, error)) return false;
  }
  return true;
}

std::string GenerateSource(size_t procedures) {
  std::string out;
  Line(out, "; Generated for the whole-build benchmark: " + Number(procedures) + " procedures.");
  Line(out, "Global total.l");
  for (size_t i = 0; i < procedures; ++i) {
    const std::string name = "Func" + Number(i);
    Line(out, "");
    Line(out, std::string(i % 4 == 3 ? "Procedure" : "ProcedureDLL") + ".l " + name + "(a.l, b.l)");
    Line(out, "  Protected sum.l, k.l, text$");
    Line(out, "  For k = 1 To b");
    Line(out, "    sum = sum + a * k");
    Line(out, "  Next");
    // Calls reach back only to a procedure already defined above, so the source needs no forward
    // declarations. Func0 has none before it and makes no such call, unlike the ring in
    // GenerateAssembly.
    if (i > 0) Line(out, "  sum = sum + Func" + Number(i - 1) + "(sum, 1)");
    Line(out, "  text$ = \"Function " + Number(i) + " says hello\"");
    Line(out, "  sum = sum + Len(text$)");
    Line(out, "  total = total + sum");
    Line(out, "  ProcedureReturn sum");
    Line(out, "EndProcedure");
  }
  return out;
}

}  // namespace bench
