// The main program's code of a user-library source: the statements outside
// every procedure. A user library keeps only its procedures, so that code
// never runs, and globals it would have set start empty or zero. Found by
// reading the source and the files it includes, so that the build can warn
// about it.
#ifndef QUILLON_USERLIB_MAIN_PROGRAM_CODE_H_
#define QUILLON_USERLIB_MAIN_PROGRAM_CODE_H_

#include <functional>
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

// Gives the text of the file an IncludeFile or XIncludeFile statement names
// (its name as written); false when it is not read (missing, read already).
using IncludedSource = std::function<bool(const std::string& name, std::string* text)>;

// Reads `source` (the text of a PureBasic source file) and the files its
// main program includes, through `include` (none without it); what an
// included file would do counts from the line that includes it.
// Declarations (Global without a value, Declare, Structure, constants,
// Macro, Import, compiler directives, modules, labels, ...) are no code.
MainProgramCode FindMainProgramCode(const std::string& source, const IncludedSource& include = nullptr);

// For the current build: reads build.settings.source_file (and the files it
// includes, relative names from its folder) and, when its main
// program has code, logs the warning and keeps it for the result message
// (core/main_code_notice.h). A source that cannot be read gives no warning.
void WarnAboutMainProgramCode(Build& build);

#endif  // QUILLON_USERLIB_MAIN_PROGRAM_CODE_H_
