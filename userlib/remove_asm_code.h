// One pass over the compiler's assembly that takes out what the writers
// need, into the build's analysis: the library inventories dlls_used,
// imports_used and libs_used (from the header's sections and the "extrn"
// lines, looked up in the catalogue), every procedure's code lines into
// proc_lines, its code label into the asm_label of its element of the
// function table, the local labels into proc_labels, and the labels of the
// main program's code into main_labels. Procedures are found in both layouts of the compiler's
// output (see procedure_layout.h). The assembly block itself is left
// unchanged.
#ifndef QUILLON_USERLIB_REMOVE_ASM_CODE_H_
#define QUILLON_USERLIB_REMOVE_ASM_CODE_H_

#include <string>
#include <string_view>

#include "core/build.h"

// Runs after the catalogue and the function table are built; expects the
// five lists empty.
void Quillon_Userlib_Step2_RemoveASMCode(Build& build);

// The symbol of an "extrn" line as it is looked up: the text after the first
// "_" found from the second character on, unless that "_" is among the last
// three characters (‹PB_OpenWindow› gives ‹OpenWindow›).
std::string_view ExtrnLookupName(std::string_view symbol);

#endif  // QUILLON_USERLIB_REMOVE_ASM_CODE_H_
