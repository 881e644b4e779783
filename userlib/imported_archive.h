// An imported static library goes into the user library's archive as its
// members, not as one archive member: the linker does not search archives
// held inside an archive, so a program would find none of its functions.
#ifndef QUILLON_USERLIB_IMPORTED_ARCHIVE_H_
#define QUILLON_USERLIB_IMPORTED_ARCHIVE_H_

#include <string>
#include <vector>

#include "core/sentence.h"

class HeldFolder;

struct ArMember {
  std::string name;  // as stored, without GNU's closing "/"
  std::string bytes;
};

// The members of the "!<arch>" archive in `bytes` (GNU and BSD long names),
// without the symbol index and the long-name table. False with `error` set
// for other bytes, a thin archive or a member cut short.
bool ReadArMembers(const std::string& bytes, std::vector<ArMember>* members, Sentence* error);

// What an imported file is, by its first bytes.
enum class ImportKind { kArchive, kObject, kSharedObject, kOther };
ImportKind KindOfImport(const std::string& bytes);

enum class PackOutcome { kPacked, kNotCopied, kNotPackable, kDiskFull };

// Writes the members of an imported static library into `dir`, each as
// `prefix` + "_" + its name ("ImportedLib_0_foo.o"); a name already taken in
// `dir` (or by a member before it) gets a number before its own name
// ("ImportedLib_0_2_foo.o"). An object is written as `prefix` + "." +
// `extension`. kNotCopied when the file cannot be read or a copy not
// written (kDiskFull when that is for lack of room), kNotPackable when it is neither (a shared object cannot
// be a member) or its members cannot be read; `error` then says what to do. `written` gets the paths made.
// What lies in the held project folder `project` is written through it.
PackOutcome PackImport(const HeldFolder& project, const std::string& import, const std::string& dir,
                       const std::string& prefix, const std::string& extension,
                       std::vector<std::string>* written, Sentence* error);

#endif  // QUILLON_USERLIB_IMPORTED_ARCHIVE_H_
