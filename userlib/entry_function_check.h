// PureBasic calls a library's init function when a program starts and its
// end function when it ends, both with no arguments: one that takes
// parameters would read what lies on the stack and, as a StdCall function,
// remove that from it.
#ifndef QUILLON_USERLIB_ENTRY_FUNCTION_CHECK_H_
#define QUILLON_USERLIB_ENTRY_FUNCTION_CHECK_H_

#include <cstdint>

#include "core/build.h"

// 0 when no exported init or end function of the function table has
// parameters; otherwise 47, with build.error_detail (and the log) naming the
// procedure and its parameters.
int32_t CheckEntryFunctions(Build& build);

#endif  // QUILLON_USERLIB_ENTRY_FUNCTION_CHECK_H_
