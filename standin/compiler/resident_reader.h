// Reading residents back: the constants and structures of the installed
// residents are known to every compile, as PureBasic knows them (layout in
// RESIDENT_FORMAT.md).
#ifndef QUILLON_STANDIN_COMPILER_RESIDENT_READER_H_
#define QUILLON_STANDIN_COMPILER_RESIDENT_READER_H_

#include <string>

#include "standin/compiler/ast.h"

namespace pbc {

// Adds the constants and structures (name and size) of the resident file
// `bytes` to `known`. False, adding nothing, for bytes that are no complete
// resident of this format, or one for the other processor (`x64`).
bool ReadResident(const std::string& bytes, bool x64, KnownDeclarations* known);

// The declarations of every resident installed in `installation` +
// "residents/" (and "residents/unicode/" for a Unicode compile), files in
// name order; a file that is no resident for this target is passed over.
KnownDeclarations InstalledResidents(const std::string& installation, bool unicode, bool x64);

}  // namespace pbc

#endif  // QUILLON_STANDIN_COMPILER_RESIDENT_READER_H_
