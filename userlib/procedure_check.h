// What makes a source unfit for a user library, found once the procedures
// are read: no exported procedure at all (the library would be empty), or a
// procedure that jumps to or calls a label of the main program, which a
// library does not have (the compiler writes "End" as a jump to the end of
// the main program).
#ifndef QUILLON_USERLIB_PROCEDURE_CHECK_H_
#define QUILLON_USERLIB_PROCEDURE_CHECK_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/build.h"

// 0 when the library can be built; 16 when no procedure is exported; 47
// when the init or end function has parameters; 23 when a procedure needs
// the main program, build.error_detail then saying
// which procedure and which label. The build log says why in both cases.
int32_t Quillon_Userlib_Step2_CheckProcedures(Build& build);

// The label that a jump, call or loop line targets by name, or the empty
// text (another instruction, or an indirect target such as "[eax]").
std::string JumpTarget(std::string_view line);

#endif  // QUILLON_USERLIB_PROCEDURE_CHECK_H_
