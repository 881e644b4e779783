// The compiler's command line:
//   pbcompiler "SOURCE" [-c] [-u] [-t] [-i] [-s SUBSYSTEM] [--layout NAME] [-e "EXE" | -r "RESIDENT"]
//   pbcompiler -sb
//   pbcompiler -h
#ifndef QUILLON_STANDIN_COMPILER_COMMAND_LINE_H_
#define QUILLON_STANDIN_COMPILER_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "standin/compiler/asm_writer.h"

namespace pbc {

struct Options {
  enum Mode { kCompile, kStandby, kHelp } mode = kCompile;
  std::string source;
  bool commented = false;   // -c: leave purebasic.asm
  bool unicode = false;     // -u
  bool thread_safe = false; // -t
  bool inline_asm = false;  // -i
  std::string subsystem;    // -s NAME
  std::string executable;   // -e PATH
  std::string resident;     // -r PATH
  // --layout NAME, else the environment variable PBSTANDIN_LAYOUT: which
  // compiler generation's assembly layout to write. The real compiler has
  // no such option; it lets the stand-in play either generation.
  Layout layout = Layout::kOlder;
};

// The environment variable that chooses the layout when --layout is absent.
extern const char kLayoutVariable[];

// Parses the arguments (without the program name). A value may still carry
// the double quotes a caller put around it. `layout_variable` is the value of
// PBSTANDIN_LAYOUT (null when unset). Returns false with `error` set.
bool ParseCommandLine(const std::vector<std::string>& args, Options* options, std::string* error,
                      const char* layout_variable = nullptr);

extern const char kUsage[];

}  // namespace pbc

#endif  // QUILLON_STANDIN_COMPILER_COMMAND_LINE_H_
