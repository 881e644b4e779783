// Whether a project folder is safe to build in: the user's own, and not open
// to other users, so that nobody else can swap its work folders for links
// or plant files the build would write through. And whether a file lies in
// a folder that the build empties.
#ifndef QUILLON_CORE_PROJECT_FOLDER_H_
#define QUILLON_CORE_PROJECT_FOLDER_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "core/sentence.h"

// The login name of `uid`, or "user " + the number when it has none: in
// English, and as a sentence of the language table for a refusal.
std::string UserNameOf(uid_t uid);
Sentence UserNamed(uid_t uid);

// Checks the project folder `dir` and every folder above it that exists:
// - the project folder, when it exists, must belong to the user running the
//   build, and no other user may write in it;
// - a folder above it must belong to the user or to root, and others may
//   write in it only when its sticky bit is set (as for /tmp);
// - a symbolic link on the way must have been made by the user or by root.
// "Others may write" counts the group and other write bits and every entry
// of an ACL that lets anyone but the owner write (see core/other_writers.h);
// a group that only the user can be in does not count.
// Returns 0 or kResultProjectDirNotOwn; `problem` (may be null) then names
// the folder, its owner and what is wrong. A relative `dir` is taken from
// the working directory.
int32_t CheckProjectFolderIsOwn(const std::string& dir, Sentence* problem);

// What a checked folder is to the program: each has its own sentences, so
// that a language can word the role as its grammar needs.
enum class FolderRole {
  kProject,
  kPreferences,
  kPreferencesFileFolder,  // the folder of a file a preferences folder's link leads to
};

// The same check for any folder of the user's that the program takes files
// from; with `root_may_own` the folder itself may also belong to root.
int32_t CheckFolderChain(const std::string& dir, FolderRole role, bool root_may_own, Sentence* problem);

// The sentence refusing a symbolic link on the way to a folder of `role`:
// the link's path and its maker (`owner`).
Sentence LinkOnTheWayProblem(FolderRole role, const std::string& link, uid_t owner);

// "name (uid N)", how a refusal names the owner of a folder or a file.
Sentence OwnerText(uid_t uid);

// One folder of such a chain, judged from its status `st` and who else may
// write in it (`writers`, from core/other_writers.h): empty when it is
// fine, else the sentence saying what is wrong. FolderAboveProblem judges a
// folder above (the user's or root's, others writing only with the sticky
// bit), OwnFolderProblem the folder itself (the user's, or root's with
// `root_may_own`, and nobody else writing).
Sentence FolderAboveProblem(const std::string& folder, FolderRole role, const struct stat& st,
                            const Sentence& writers);
Sentence OwnFolderProblem(const std::string& folder, FolderRole role, bool root_may_own,
                          const struct stat& st, const Sentence& writers);

// True when the file `path` lies inside the folder `dir` or below it, links
// resolved on both sides. False when either does not exist.
bool LiesInsideFolder(const std::string& path, const std::string& dir);

#endif  // QUILLON_CORE_PROJECT_FOLDER_H_
