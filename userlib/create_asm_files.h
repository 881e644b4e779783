// The "Create ASM Files" sub-step of Step 2: one stand-alone FASM file per
// entry of the function table, with public symbols in place of the
// compiler's labels and extrn lines for what each file uses: every name the
// compiler's output defines elsewhere (the shared data, other procedures and
// their labels) wherever it stands, and the outside symbols. The shared data
// is referred to by the library's own names (library prefix + "." + the
// compiler's name), as the shared-code file defines it.
#ifndef QUILLON_USERLIB_CREATE_ASM_FILES_H_
#define QUILLON_USERLIB_CREATE_ASM_FILES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/build.h"
#include "userlib/asm_target.h"

struct LibraryAnalysis;

// Returns 0 when done, kResultFunctionFileNotWritten when a file cannot be
// created (also for a function name that is not a plain file name; the
// entries after it get no file), kResultInterrupted when a stop of the build
// was asked for. `own_init_function`, when given, says whether an entry
// written is the source's own init function.
int32_t Quillon_Userlib_Step2_CreateASMFiles(Build& build, bool* own_init_function = nullptr);

// The array prologue of the current entry of the analysis's function table: for every
// parameter whose type is exactly "Array", lines that move the argument
// into its own "_ptr_array_" cell and put the cell's address in its place.
// On x86 the argument is at [esp + 4 x position] (three lines); on x86-64
// (the loaded assembly's format line says which) it is in the register of
// its place among the integer arguments, or on the stack from the seventh
// on. Empty when no parameter is an array.
std::string Quillon_Userlib_Step2_WriteASMForArrays(LibraryAnalysis& analysis);

// The lines that call SYS_InitString at the start of an init function: one
// CALL on x86; on x86-64 the CALL between "SUB rsp,8" and "ADD rsp,8", the
// stack being 16-byte aligned at each call and 8 bytes off at an entry.
std::vector<std::string> InitCallLines(AsmTarget target);

#endif  // QUILLON_USERLIB_CREATE_ASM_FILES_H_
