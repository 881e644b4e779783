// One build at a time per project folder and per installation folder.
//
// The first step takes two locks, in this order: the project folder's and
// that of the installation folder the build installs into (user libraries,
// residents, unicode residents; a build's compiler reads that whole folder,
// so a library half-written by another build must not be seen). Each is an
// flock on the folder itself, which the kernel releases when the build ends
// or its process dies, killed or not; nothing is written for it. A build
// that finds a lock taken waits for it, saying once which process holds it
// (in its log and to its observer, which also hears when the wait is over),
// and can be cancelled while it waits; told not to wait, it is refused with
// kResultBuildBusy.
#ifndef QUILLON_CORE_BUILD_LOCK_H_
#define QUILLON_CORE_BUILD_LOCK_H_

#include <cstdint>
#include <functional>
#include <string>

#include "core/build.h"
#include "core/sentence.h"

// Whether a build waits for a lock another build holds (the default) or is
// refused at once (quillon-build --no-wait).
void SetWaitForOtherBuilds(bool wait);

// Which folder a lock is for, as the sentences name it.
enum class LockedFolder { kProject, kInstallation };

// Takes the lock of the folder `folder` for this build, waiting while another
// build holds it (see above); the build's observer is told of the wait with
// a sentence in the build's language, the log gets it in English. `what`
// says which folder it is in the sentences. Returns 0; kResultBuildBusy when told not to wait;
// kResultInterrupted when cancelled while waiting; kResultBuildLockFailed
// when the folder cannot be opened or locked. `problem` then says why. The
// lock is released at the end of the build.
int32_t TakeBuildLock(Build& build, const std::string& folder, LockedFolder what, Sentence* problem);

// The same for the folder open at `folder_fd` (the held project folder),
// whatever its path leads to now; `folder` names it in the sentences.
int32_t TakeBuildLock(Build& build, int folder_fd, const std::string& folder, LockedFolder what,
                      Sentence* problem);

// The process that holds an flock on the file open at `fd`, or 0 when none
// is listed (read from /proc/locks).
int LockHolder(int fd);

#endif  // QUILLON_CORE_BUILD_LOCK_H_
