// How a procedure shows in the compiler's commented assembly. The compiler
// echoes every source line as a comment ("; " + the line); the comment that
// declares a procedure is followed either by "macro MP<n>{" (the older
// layout: the block ends at its closing "}") or directly by the procedure's
// label line "_Procedure<n>:" (the later layout: the block runs up to the
// next declaration followed by its label, the next "section" line or the end
// of the file).
#ifndef QUILLON_USERLIB_PROCEDURE_LAYOUT_H_
#define QUILLON_USERLIB_PROCEDURE_LAYOUT_H_

#include <cstdint>
#include <string_view>

struct DeclarationKeyword {
  std::string_view word;        // lower case
  std::string_view convention;  // "StdCall" or "CDecl"
  int8_t is_dll;                // 1 for the exported kinds
};

// The keyword of a declaration ("ProcedureDLL", "Procedure", "ProcedureCDLL",
// "ProcedureC", any letter case, without the ".type" suffix), or nullptr.
const DeclarationKeyword* FindDeclarationKeyword(std::string_view word);

// True for a comment line whose first word after the "; " is a declaration
// keyword (with or without a return type, as in "; ProcedureDLL.f Name()").
bool IsDeclarationComment(std::string_view line);

// True for a procedure's label line of the later layout: "_Procedure",
// decimal digits and ":", blanks around it allowed.
bool IsProcedureLabelLine(std::string_view line);

// True for a "section" line that opens code ("executable" or "code" among
// its words), false for data, bss and every other line.
bool IsCodeSectionLine(std::string_view line);

#endif  // QUILLON_USERLIB_PROCEDURE_LAYOUT_H_
