// Keeps the installed library or resident of an earlier build until the new
// one is in place.
//
// The compiler must not see the old file while it compiles the new source,
// so the first step moves it into a hidden folder beside it (for
// "userlibraries/mathtools", "userlibraries/.quillon-previous/mathtools").
// When the build ends without a new file installed, whatever the reason (a
// failed step, a cancelled build, a build that was asked not to install), the
// old file is moved back; it is deleted only once the new one is installed.
// A build that was killed outright leaves the old file aside; the next build
// of the same file puts it back, or drops it when a new one had already been
// installed.
#ifndef QUILLON_CORE_PREVIOUS_INSTALL_H_
#define QUILLON_CORE_PREVIOUS_INSTALL_H_

#include <cstdint>
#include <string>

// Where the file installed at `installed` is kept during a build.
std::string PreviousInstallAsidePath(const std::string& installed);

// First settles what an earlier killed build left aside for `installed`,
// then moves a non-empty file at `installed` aside and arranges with the step
// driver that it goes back when the build ends without KeepNewInstall. A
// missing or empty file is left where it is. Returns 0;
// kResultOldInstallNotRemoved when the file cannot be moved aside; or
// kResultOldInstallNotRestored when the copy left by a killed build cannot be
// put back. `problem` (may be null) then says which file and why.
int32_t SetPreviousInstallAside(const std::string& installed, std::string* problem);

// The new file is installed: the one kept aside is deleted.
void KeepNewInstall();

// Moves the file kept aside back over whatever stands at its installed path.
// Called by the end-of-build action; returns 0 when nothing is aside or it is
// back, else kResultOldInstallNotRestored with `problem` naming both paths.
int32_t RestorePreviousInstall(std::string* problem);

#endif  // QUILLON_CORE_PREVIOUS_INSTALL_H_
