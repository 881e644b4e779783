// Residents: the constants and structures of a declarations-only source in
// a small binary file (layout in RESIDENT_FORMAT.md).
#ifndef QUILLON_STANDIN_COMPILER_RESIDENT_WRITER_H_
#define QUILLON_STANDIN_COMPILER_RESIDENT_WRITER_H_

#include <string>

#include "standin/compiler/ast.h"

namespace pbc {

inline constexpr char kResidentMagic[] = "QRES";
inline constexpr unsigned kResidentVersion = 1;

// Builds the resident bytes. Returns false with `error` set when the source
// holds code (a resident takes declarations only) or a structure cannot be
// laid out.
bool BuildResident(const Program& program, bool unicode, std::string* bytes, CompileError* error);

}  // namespace pbc

#endif  // QUILLON_STANDIN_COMPILER_RESIDENT_WRITER_H_
