// The layout of the commented assembly file "purebasic.asm". The user-library
// pipeline cuts this file apart by its shape, so the order of the parts and
// the exact marker lines matter:
//   header comments ("; The header must remain intact for Re-Assembly", one
//   "; " + library line per used library, "; :System", "; :Import" + paths),
//   "format ELF", the extrn lines, "public main",
//   "section '.text' executable", ";", "PureBasicStart:", "main:", the main
//   program ending in a JMP, then per procedure its declaration comment,
//   "macro MP<n>{", "_Procedure<n>:", the body, "}" and "MP<n>", then the
//   exit code, "section '.data' writeable" with "_PB_ExecutableType: dd 0"
//   and the strings, "section '.bss' writeable" with the globals.
// That is the older layout, and the default. The later layout has no macro
// blocks: the main program, its exit code, data and bss come first (with
// comment lines between the marker lines), then the code section is opened
// a second time and lists the procedures one after another, each its
// declaration comment directly followed by "_Procedure<n>:"; a last
// "section '.data' writeable" holds the single label "_PB_EndOfData:".
// Strings are written in double quotes there. The joined variant of the
// later layout lists the procedures right after the exit code, in the
// first code section, instead of opening it again.
#ifndef QUILLON_STANDIN_COMPILER_ASM_WRITER_H_
#define QUILLON_STANDIN_COMPILER_ASM_WRITER_H_

#include <string>
#include <vector>

namespace pbc {

enum class Layout { kOlder, kLater, kLaterJoined };

// The processor the code is for. x86-64 output has the same shape with
// "format ELF64", 64-bit registers and quad data (dq, rq).
enum class Target { kX86, kX86_64 };

// The layout for a name of the compiler's option: "older", "later",
// "later-joined". False for any other text.
bool ParseLayout(const std::string& name, Layout* layout);

struct AsmProcedure {
  std::string decl_echo;           // the declaration line (without "; ")
  int number = 0;                  // n of "macro MP<n>{" and "_Procedure<n>:"
  std::vector<std::string> body;   // lines after the code label
  std::vector<std::string> before;  // source lines echoed before its declaration ("Module x", "EndModule")
};

struct AsmProgram {
  Layout layout = Layout::kOlder;
  Target target = Target::kX86;
  std::vector<std::string> notes;              // header comment lines about the options
  std::vector<std::string> libraries;          // PureBasic libraries used
  std::vector<std::string> system_libraries;
  std::vector<std::string> imports;            // imported library paths
  std::vector<std::string> externs;            // outside symbols
  std::vector<std::string> main;               // after "main:", before the final JMP
  std::vector<AsmProcedure> procedures;
  std::vector<std::string> after_procedures;   // source lines echoed after the last procedure ("EndModule")
  std::vector<std::string> exit;               // after "_PB_EOP:"
  std::vector<std::string> data;               // after "_PB_ExecutableType: dd 0"
  std::vector<std::string> bss;
};

// The whole file, LF line ends.
std::string RenderAssembly(const AsmProgram& program);

// A data line "LABEL: db ...,0" (or "du" for UTF-16) holding `bytes` and a
// terminating zero. Printable ASCII goes in `quote` characters (' or "),
// everything else, the quote character itself included, as numbers. The
// quoted parts never hold "SYS", which would make the pipeline's
// shared-code scan skip the label.
std::string StringDataLine(const std::string& label, const std::string& bytes, bool utf16, char quote = '\'');

}  // namespace pbc

#endif  // QUILLON_STANDIN_COMPILER_ASM_WRITER_H_
