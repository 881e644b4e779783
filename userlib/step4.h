// Step 4 of a user-library build: the descriptor file that tells the
// library maker what the library offers and needs, and the archive of the
// objects of Step 3 with copies of the imported libraries.
#ifndef QUILLON_USERLIB_STEP4_H_
#define QUILLON_USERLIB_STEP4_H_

#include <cstdint>
#include <string>
#include <vector>

// Writes the descriptor sFileDesc, copies every entry of LL_ImportUsed to
// sDirObj + "ImportedLib_" + n + "." + extension (the entry then names the
// copy), and runs "ar rvs" on sDirLib + library prefix + ".a" with every file
// of sDirObj. Returns 20 when the descriptor cannot be written, 21 when an
// import cannot be copied, 24 when the archive exists with size 0, else 0
// (a failing or missing ar only shows in the log).
int32_t Quillon_Userlib_Step4();

// The descriptor text from LL_DLLUsed, LL_LibUsed (with no "glibc" entry
// left), sFileCHM and the listed entries of LL_DLLFunctions.
std::string BuildDescriptorText();

// The names of the files in `dir` that do not begin with ".", in ascending
// byte order.
std::vector<std::string> ArchiveMemberNames(const std::string& dir);

#endif  // QUILLON_USERLIB_STEP4_H_
