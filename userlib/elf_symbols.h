// The global symbols of ELF relocatable objects (32- and 64-bit, little
// endian, as fasm writes them for x86 and x86-64) and of "ar" archives of
// such objects: what an object defines and what it leaves to others.
#ifndef QUILLON_USERLIB_ELF_SYMBOLS_H_
#define QUILLON_USERLIB_ELF_SYMBOLS_H_

#include <string>
#include <string_view>
#include <vector>

struct ObjectSymbols {
  std::vector<std::string> defined;    // global and weak symbols with a section or a value
  std::vector<std::string> undefined;  // global symbols without a definition, in table order
};

// Reads the symbol table of the object in `bytes`. False when the bytes are
// not a little-endian ELF object whose tables lie inside them.
bool ReadObjectSymbols(std::string_view bytes, ObjectSymbols& symbols);

// Adds the names the objects of the "ar" archive at the start of `bytes`
// define to `names`: from its symbol index when it has one, else from each
// member's symbol table. False when `bytes` is no archive.
bool ReadArchiveDefinitions(std::string_view bytes, std::vector<std::string>& names);

#endif  // QUILLON_USERLIB_ELF_SYMBOLS_H_
