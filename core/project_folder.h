// Whether a project folder is safe to build in: the user's own, and not open
// to other users, so that nobody else can swap its work folders for links
// or plant files the build would write through. And whether a file lies in
// a folder that the build empties.
#ifndef QUILLON_CORE_PROJECT_FOLDER_H_
#define QUILLON_CORE_PROJECT_FOLDER_H_

#include <sys/types.h>

#include <cstdint>
#include <string>

// The login name of `uid`, or "user " + the number when it has none.
std::string UserNameOf(uid_t uid);

// Checks the project folder `dir` and every folder above it that exists:
// - the project folder, when it exists, must belong to the user running the
//   build, and no other user may write in it;
// - a folder above it must belong to the user or to root, and others may
//   write in it only when its sticky bit is set (as for /tmp);
// - a symbolic link on the way must have been made by the user or by root.
// A group-writable folder counts as writable by others unless its group is
// the user's own private group (named like the user, no other members).
// Returns 0 or kResultProjectDirNotOwn; `problem` (may be null) then names
// the folder, its owner and what is wrong. A relative `dir` is taken from
// the working directory.
int32_t CheckProjectFolderIsOwn(const std::string& dir, std::string* problem);

// True when the file `path` lies inside the folder `dir` or below it, links
// resolved on both sides. False when either does not exist.
bool LiesInsideFolder(const std::string& path, const std::string& dir);

#endif  // QUILLON_CORE_PROJECT_FOLDER_H_
