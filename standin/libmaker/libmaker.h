// The library maker of the stand-in installation:
//   pblibrarymaker [/To "DIR"] [/NOUNICODEWARNING] "DESCRIPTOR"
// reads a user-library descriptor, checks the archive beside it and installs
// DIR + the library name in lower case as a self-contained user library file.
#ifndef QUILLON_STANDIN_LIBMAKER_LIBMAKER_H_
#define QUILLON_STANDIN_LIBMAKER_LIBMAKER_H_

#include <iosfwd>
#include <string>
#include <vector>

namespace standin {

// Exit codes of the library maker.
enum LibMakerExit {
  kLibMakerOk = 0,
  kLibMakerUsage = 1,       // bad command line
  kLibMakerDescriptor = 2,  // descriptor missing, unreadable or malformed
  kLibMakerArchive = 3,     // archive missing, unreadable or lacking a function
  kLibMakerInstall = 4,     // the library cannot be written to the destination
};

// The objects an installation's libraries must hold.
enum class ObjectClass { kAny, kElf32, kElf64 };

// Runs the library maker on `args` (without the program name). `default_dir`
// is the destination when no /To is given; `objects` the class of the
// installation's target (an archive of the other class is refused).
// Messages go to `out` and `err`.
int RunLibraryMaker(const std::vector<std::string>& args, const std::string& default_dir,
                    std::ostream& out, std::ostream& err, ObjectClass objects = ObjectClass::kAny);

// The user-library folder of the installation holding the running program
// (its folder's parent + "purelibraries/userlibraries/"), or empty text when
// /proc/self/exe cannot be read.
std::string DefaultUserLibraryDir();

// The installation holding the running program (its folder's parent, ending
// in "/"), or empty text.
std::string OwnInstallationDir();

}  // namespace standin

#endif  // QUILLON_STANDIN_LIBMAKER_LIBMAKER_H_
