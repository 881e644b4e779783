// The "Create ASM Files" sub-step of Step 2: one stand-alone FASM file per
// entry of the function table, with public symbols in place of the
// compiler's labels and extrn lines for what each file uses.
#ifndef QUILLON_USERLIB_CREATE_ASM_FILES_H_
#define QUILLON_USERLIB_CREATE_ASM_FILES_H_

#include <cstdint>
#include <string>
#include <string_view>

// Returns 0 when done and no entry is an init function, 1 when done and the
// source defines its own init function, 17 when a file cannot be created.
int32_t Quillon_Userlib_Step2_CreateASMFiles();

#endif  // QUILLON_USERLIB_CREATE_ASM_FILES_H_
