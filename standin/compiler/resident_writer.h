// Residents: the constants and structures of a declarations-only source in
// a small binary file (layout in RESIDENT_FORMAT.md).
#ifndef QUILLON_STANDIN_COMPILER_RESIDENT_WRITER_H_
#define QUILLON_STANDIN_COMPILER_RESIDENT_WRITER_H_

#include <string>

#include "standin/compiler/ast.h"

namespace pbc {

inline constexpr char kResidentMagic[] = "QRES";
inline constexpr unsigned kResidentVersion = 1;

// Builds the resident bytes. `x64`: for a 64-bit installation, where an
// Integer, a string and a pointer take 8 bytes (flag bit 1). Returns false
// with `error` set when the source holds code (a resident takes
// declarations only) or a structure cannot be laid out.
bool BuildResident(const Program& program, bool unicode, std::string* bytes, CompileError* error, bool x64 = false);

}  // namespace pbc

#endif  // QUILLON_STANDIN_COMPILER_RESIDENT_WRITER_H_
