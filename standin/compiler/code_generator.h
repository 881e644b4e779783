// Translates a parsed Program into the parts of the commented assembly file.
// Every procedure body refers to the outside only in the forms that the
// user-library pipeline recognises when it cuts the file into one object per
// procedure: other procedures as "CALL _Procedure<n>" at the end of the line,
// globals as bracketed "[v_name]" operands, strings as "_S<n>" in a line of
// their own ("MOV eax,_S1"), runtime and library functions as "CALL PB_Name",
// and its own labels as "l_..." defined in the same block. A procedure calls
// itself through a register ("MOV eax,_Procedure<n>" + "CALL eax"), since a
// call of its own label would be declared extrn in its own file.
// In the later layouts an address of a global is a bare operand
// ("MOV eax,v_name"), as the later compiler writes it. The address of
// another procedure (@Name()) inside a procedure is read from a "dd" line of
// the procedure's own code, the form of a procedure address table.
#ifndef QUILLON_STANDIN_COMPILER_CODE_GENERATOR_H_
#define QUILLON_STANDIN_COMPILER_CODE_GENERATOR_H_

#include <string>
#include <vector>

#include "standin/compiler/asm_writer.h"
#include "standin/compiler/ast.h"
#include "standin/compiler/known_functions.h"

namespace pbc {

struct CodegenOptions {
  bool unicode = false;
  bool thread_safe = false;
  bool inline_asm = false;
  std::string subsystem;
  Layout layout = Layout::kOlder;
  Target target = Target::kX86;
};

struct CodegenResult {
  AsmProgram assembly;
  // User libraries to link, dependencies after the libraries that need them.
  std::vector<std::string> user_libraries;
  // Imported library paths in declaration order (empty paths left out).
  std::vector<std::string> import_paths;
};

// Returns false with `error` set (line and message) for anything the subset
// does not support; never produces code for such a construct.
bool GenerateCode(const Program& program, const FunctionCatalogue& functions, const CodegenOptions& options,
                  CodegenResult* result, CompileError* error);

}  // namespace pbc

#endif  // QUILLON_STANDIN_COMPILER_CODE_GENERATOR_H_
