// Reads the public symbols that the ELF objects of an `ar` archive define,
// without running binutils: the library maker checks with it that every
// listed function is in the archive, and the tests check the runtime.
#ifndef QUILLON_STANDIN_ARCHIVE_SYMBOLS_H_
#define QUILLON_STANDIN_ARCHIVE_SYMBOLS_H_

#include <string>
#include <vector>

namespace standin {

struct ArchiveMember {
  std::string name;                  // member file name as stored
  bool elf = false;                  // a little-endian ELF32 or ELF64 file
  bool elf64 = false;                // ... and it is ELF64
  std::vector<std::string> defined;  // global or weak symbols it defines
};

// Lists the members of the archive in `bytes` (common "!<arch>" layout with
// GNU or BSD long names; the symbol index and name table are not members).
// Returns false with `error` set when the bytes are not such an archive or a
// member or object is cut short.
bool ReadArchiveMembers(const std::string& bytes, std::vector<ArchiveMember>* members,
                        std::string* error);

// The global or weak symbols defined by one ELF object. Returns false with
// `error` set for a damaged object; `*is_elf` tells whether it was ELF at all
// (non-ELF bytes return true with no symbols).
bool ReadElfDefinedSymbols(const std::string& object, std::vector<std::string>* symbols,
                           bool* is_elf, std::string* error);

}  // namespace standin

#endif  // QUILLON_STANDIN_ARCHIVE_SYMBOLS_H_
