// The function table LL_DLLFunctions, read from the procedure declarations
// that the compiler writes into its commented assembly: a comment line
// "; Procedure..." directly followed by a line whose first word is "macro"
// (older layout) or by the procedure's "_Procedure<n>:" label (later layout).
// Variants (_DEBUG, _MMX, _SSE2, _SSE, _3DNOW, _THREAD, _UNICODE) and
// overloads (trailing digits) fold into the element of their base function.
#ifndef QUILLON_USERLIB_EXTRACT_DESC_INFO_H_
#define QUILLON_USERLIB_EXTRACT_DESC_INFO_H_

#include <string>
#include <string_view>

#include "core/build.h"

// Scans gAsmBuffer once and appends one element per declaration, logging
// each field at level 4. Expects the table empty.
void Quillon_Userlib_Step2_ExtractDescInfo(Build& build);

// The descriptor type word of a type letter: "b" Byte, "c" Character,
// "d" Double, "f" Float, "q" Quad, "s" String, "w" Word; anything else Long.
std::string TypeWord(std::string_view letter);

#endif  // QUILLON_USERLIB_EXTRACT_DESC_INFO_H_
