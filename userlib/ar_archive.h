// Writing a library archive without the archiver: the archive that GNU ar
// makes with "rcsD" (the symbol index, long names in a "//" member, zero
// dates and owners, mode 644) for members that are all ELF relocatable
// objects, byte for byte. The archiver itself takes time that grows faster
// than the number of members; this grows with the bytes written.
#ifndef QUILLON_USERLIB_AR_ARCHIVE_H_
#define QUILLON_USERLIB_AR_ARCHIVE_H_

#include <string>
#include <unordered_map>
#include <vector>

#include "core/sentence.h"

class HeldFolder;

enum class ArchiveWriteOutcome {
  kWritten,
  kNotHandled,  // a member is not an ELF relocatable object it can index: use the archiver
  kFailed,      // a member could not be read or the archive not written; see `error`
};

// The public symbols that the archiver's index lists for one member, in the
// member's symbol-table order: defined (or common) symbols with global, weak
// or unique binding. False when `bytes` is not an ELF relocatable object
// whose symbols can be read that way.
bool ArchiveIndexSymbols(const std::string& bytes, std::vector<std::string>* symbols);

// Writes `archive` (through a temporary file beside it, renamed at the end)
// from `members` (both reached through the held project folder `project`
// where they lie in it), full paths, stored under their file names in the given
// order. A member whose bytes `already_read` holds under its path is taken
// from there (moved out) instead of being read again. On kFailed `error`
// says what went wrong; nothing is left at `archive` then, nor on
// kNotHandled.
ArchiveWriteOutcome WriteArArchive(const HeldFolder& project, const std::string& archive,
                                   const std::vector<std::string>& members, Sentence* error,
                                   std::unordered_map<std::string, std::string>* already_read = nullptr);

#endif  // QUILLON_USERLIB_AR_ARCHIVE_H_
