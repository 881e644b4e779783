// The function table of the analysis, read from the procedure declarations
// that the compiler writes into its commented assembly: a comment line
// "; Procedure..." directly followed by a line whose first word is "macro"
// (older layout) or by the procedure's "_Procedure<n>:" label (later layout).
// A variant (a name ending in _DEBUG, _MMX, _SSE2, _SSE, _3DNOW, _THREAD or
// _UNICODE with the parameters of the procedure before the suffix) adds its
// flag to that procedure's command; a chain place (Name2, Name3, ... in turn,
// each taking the parameters of the one before it and more) adds one bracket
// group to the command Name. Both only for a procedure declared before them,
// exported alike, with the same convention and result; every other name is
// a command of its own. What was folded into what goes to the log.
#ifndef QUILLON_USERLIB_EXTRACT_DESC_INFO_H_
#define QUILLON_USERLIB_EXTRACT_DESC_INFO_H_

#include <string>
#include <string_view>

#include "core/build.h"
#include "userlib/asm_target.h"

// Scans the loaded assembly once and appends one element per declaration, logging
// each field at level 4. Expects the table empty.
void Quillon_Userlib_Step2_ExtractDescInfo(Build& build);

// The descriptor type word of a type letter: "b" Byte, "c" Character,
// "d" Double, "f" Float, "q" Quad, "s" String, "w" Word; anything else Long,
// except that on x86-64 an Integer ("i", or no letter) is Quad.
std::string TypeWord(std::string_view letter, AsmTarget target = AsmTarget::kX86);

#endif  // QUILLON_USERLIB_EXTRACT_DESC_INFO_H_
