// Keeps the library or resident of an earlier build in place until the new
// one replaces it, and a copy of it in the project folder to put back.
// What a build keeps is part of that build (Build::kept), and the copy and
// the record are reached through the held project folder wherever one is
// held, so that the folder now at the project folder's path after an
// exchange is never read or cleaned up as if it were the build's.
//
// The installed file stays where it is for the whole build, so that a
// program using it keeps working and a kill at any moment leaves a complete
// file in its place (old or new; only a kill during the library maker's own
// write can cut it, and the next build mends that). Before anything else
// the first step copies it to the project folder and writes the build record
// (core/build_record.h) with the copy's size and hash. A build that ends
// without a new file completely installed (a failed step, a cancel, a build
// told not to install) puts the copy back over whatever a tool left at the
// installed path; the next build after a kill does the same from the record,
// unless the installed file is the one the record says was completely
// installed.
//
// Nothing is kept in the installation's folders: a folder such as
// ".quillon-previous" that an older build or another user left beside the
// installed libraries is neither followed, read nor deleted.
#ifndef QUILLON_CORE_KEPT_INSTALL_H_
#define QUILLON_CORE_KEPT_INSTALL_H_

#include <cstdint>
#include <string>

#include "core/sentence.h"

#include "core/build.h"
#include "core/build_record.h"

// Where the copy of the installed file is kept in `project_dir` (ending in "/").
std::string KeptCopyPath(const std::string& project_dir);

// Settles the installed file that a killed build described in `record`
// (read from `project_dir`): leaves the completely installed new file, puts
// the kept copy back, or removes what that build began where nothing was
// installed before. Then the record and the copy go. Returns 0, or
// kResultOldInstallNotRestored with `problem` naming the files and the
// cause (the record then stays for the next build to try again).
int32_t SettleKilledBuild(Build& build, const std::string& project_dir, const BuildRecord& record,
                          Sentence* problem);

// Copies the installed file at `installed` (when it is a regular file that is
// not empty) into `project_dir`, writes the build record with `tool_mark`,
// and arranges with the step driver that the copy is put back when the build
// ends without KeepNewInstall. Returns 0, or kResultOldInstallNotRemoved with
// `problem` saying which file could not be copied or recorded and why.
int32_t KeepInstalledCopy(Build& build, const std::string& installed, const std::string& project_dir,
                          const std::string& tool_mark, Sentence* problem);

// Whether the regular file now at `installed` is not empty and another one
// than the one that was there when `build` started (checked only when it
// is the file the build keeps a copy of): a library maker that installed
// nothing leaves the old file in place.
bool NewInstallArrived(const Build& build, const std::string& installed);

// The new file is completely installed: the record says so (a kill from now
// on keeps it), and the end of the build drops the copy.
void KeepNewInstall(Build& build);

// Puts the kept copy back over whatever stands at the installed path, unless
// that is still the untouched old file or the new one is complete. Called by the end-of-build action;
// returns 0 when nothing is kept or it is back, else
// kResultOldInstallNotRestored with `problem` naming both paths.
int32_t RestorePreviousInstall(Build& build, Sentence* problem);

#endif  // QUILLON_CORE_KEPT_INSTALL_H_
