// Turns PureBasic source text into a Program. Constants are folded here, so
// the code generator sees only numbers and strings where "#NAME" stood.
#ifndef QUILLON_STANDIN_COMPILER_PARSER_H_
#define QUILLON_STANDIN_COMPILER_PARSER_H_

#include <string>

#include "standin/compiler/ast.h"

namespace pbc {

// Parses `source`. Returns false with `error` naming the first faulty line.
// The constants and structures of `known` (the installed residents) may be
// used by the source; a constant it defines again takes the source's value.
// They are not part of the program's own constants and structures.
bool ParseProgram(const std::string& source, Program* program, CompileError* error,
                  const KnownDeclarations& known = {});

// Splits a text into lines at LF, CR LF or CR.
std::vector<std::string> SplitLines(const std::string& text);

// The value of a constant integer expression (numbers and operators only),
// with 32-bit wrap-around (64-bit when `wide`, for x86-64); false when the
// expression is not constant or divides by zero.
bool EvaluateConstant(const Expr& expr, int64_t* value, bool wide = false);

}  // namespace pbc

#endif  // QUILLON_STANDIN_COMPILER_PARSER_H_
