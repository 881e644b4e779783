// The main program's code of a user-library source: the statements outside
// every procedure. A user library keeps only its procedures, so that code
// never runs, and globals it would have set start empty or zero. Found by
// reading the source itself (its included files are not followed), so that
// the build can warn about it.
#ifndef QUILLON_USERLIB_MAIN_PROGRAM_CODE_H_
#define QUILLON_USERLIB_MAIN_PROGRAM_CODE_H_

#include <string>
#include <vector>

#include "core/build.h"

struct MainProgramCode {
  // Globals, arrays, lists and maps the code would set or create, in the
  // order of the source, each once ("Version$", "Table()").
  std::vector<std::string> globals;
  // The line (from 1) of the first statement that would do anything; 0 when
  // the main program holds only declarations.
  int first_line = 0;
};

// Reads `source` (the text of a PureBasic source file). Declarations
// (Global without a value, Declare, Structure, constants, Macro, Import,
// compiler directives, modules, labels, ...) are no code.
MainProgramCode FindMainProgramCode(const std::string& source);

// For the current build: reads build.settings.source_file and, when its main
// program has code, logs the warning and keeps it for the result message
// (core/main_code_notice.h). A source that cannot be read gives no warning.
void WarnAboutMainProgramCode(Build& build);

#endif  // QUILLON_USERLIB_MAIN_PROGRAM_CODE_H_
