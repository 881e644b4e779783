// Step 4 of a user-library build: the descriptor file that tells the
// library maker what the library offers and needs, and the archive of the
// objects of Step 3 with copies of the imported libraries.
#ifndef QUILLON_USERLIB_STEP4_H_
#define QUILLON_USERLIB_STEP4_H_

#include <cstdint>
#include <string>
#include <vector>
#include "core/build.h"

struct LibraryAnalysis;

// Writes the descriptor descriptor_file, puts every entry of the analysis's imports_used
// into obj_dir (a static library's members as obj_dir + "ImportedLib_" + n +
// "_" + member name, an object as obj_dir + "ImportedLib_" + n + "." +
// extension; the entry then names the first file made), and makes the
// archive lib_dir + library prefix + ".a" (ChooseArchiveMembers,
// MakeArchive); build.entry_functions gets the init and end functions.
// Returns 20 when the descriptor cannot be written, 21 when an import cannot
// be read or copied, 48 when it is neither a static library nor an object
// (a shared library), 22 when no archive was made, 24 when the archive is
// empty, else 0.
int32_t Quillon_Userlib_Step4(Build& build);

// The archiver used when none is configured.
inline constexpr char kDefaultArchiver[] = "/usr/bin/ar";

// The configured archiver, build.settings.tools.archiver, or kDefaultArchiver when
// none is set.
std::string ArchiverProgram(Build& build);

// The archiver's arguments that make `archive` anew from `members`: "rcsD"
// (insert, no message on creation, symbol index, zero dates and owners),
// the archive, the members.
std::vector<std::string> ArchiverArguments(const std::string& archive, const std::vector<std::string>& members);

// Makes `archive` anew from `members` in their order. The log and the replay
// script receive the archiver's command; when `program` is the default
// archiver and every member is an x86 or x86-64 ELF object with a header
// GNU ar takes as one, the archive is written in-process with the bytes that
// command makes (the archiver's own time grows faster than its member
// count), otherwise `program` runs: an archiver the user configured always
// runs. Returns 0, 22 (build.error_detail says why: the archiver
// could not be started, ended with a non-zero status, or made no archive; or
// the in-process write failed) or 24 for an empty archive.
int32_t MakeArchive(Build& build, const std::string& program, const std::string& archive,
                    const std::vector<std::string>& members);

// The descriptor text from the analysis's dlls_used, libs_used (with no "glibc" entry
// left), help_file and the listed entries of the function table.
std::string BuildDescriptorText(Build& build);

// The archive's members: while the project folder is held, exactly the
// objects Step 3 made (obj_dir + name + ".o" of each entry of
// the function table) and the import copies `copies`, in ascending byte order,
// each checked to be still the file the build made (else
// kResultArchiveNotMade, the path in build.error_detail); nothing else found
// in the object folder. Without a held folder, every file of obj_dir.
// Returns 0 or the code.
int32_t ChooseArchiveMembers(Build& build, const std::vector<std::string>& copies,
                             std::vector<std::string>* members);

// The listed entries of the function table that are the init and end functions.
LibraryEntryFunctions DescribedEntryFunctions(const LibraryAnalysis& analysis);

// The names of the files in `dir` that do not begin with ".", in ascending
// byte order.
std::vector<std::string> ArchiveMemberNames(const std::string& dir);

#endif  // QUILLON_USERLIB_STEP4_H_
