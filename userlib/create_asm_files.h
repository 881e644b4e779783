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

// Returns 0 when done and no entry is an init function, 1 when done and the
// source defines its own init function, 17 when a file cannot be created
// (also for a function name that is not a plain file name; the entries after
// it get no file).
int32_t Quillon_Userlib_Step2_CreateASMFiles();

// The array prologue of the current LL_DLLFunctions entry: for every
// parameter whose type is exactly "Array", three lines that move the
// argument at [esp + 4 x position] into its own "_ptr_array_" cell and put
// the cell's address in its place. Empty when no parameter is an array.
std::string Quillon_Userlib_Step2_WriteASMForArrays();

#endif  // QUILLON_USERLIB_CREATE_ASM_FILES_H_
