// The preparation that both kinds of build share in their first step: the
// checks that come before anything is touched, the previously installed
// file put aside, and the work folders made.
#ifndef QUILLON_CORE_BUILD_PREPARATION_H_
#define QUILLON_CORE_BUILD_PREPARATION_H_

#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/build.h"

// A work folder of the build and the result code of the step that fails on
// it (removing it for the checked folders, making it for the created ones).
struct WorkFolder {
  const std::string* dir;
  int32_t code;
};

// The refusals that come before anything is moved or deleted, in this order:
// the project folder (or a folder above it) is not the user's own
// (kResultProjectDirNotOwn); a folder of `emptied` or `kept` is a link, not
// a folder or another user's (kResultWorkFolderUnsafe, kResultProjectDirNotOwn);
// the source file lies inside a folder of `emptied`
// (kResultSourceInWorkFolder). Returns 0 or that code; the reason, naming
// the path, goes to the log and to build.error_detail.
int32_t CheckBuildFolders(Build& build, std::initializer_list<WorkFolder> emptied, const std::string& kept);

// Refuses with kResultWorkFolderNotQuillons when a folder of `emptied` holds
// files but not the mark of a folder Quillon made (core/work_folder_mark.h).
// Only once the project folder's lock is held (after GuardInstalledFile):
// a build still running there empties and remakes its work folders, and a
// look taken meanwhile would see one without its mark.
int32_t CheckWorkFoldersAreQuillons(Build& build, std::initializer_list<WorkFolder> emptied);

// Makes the project folder and guards the build of the installed library or
// resident at `installed`: takes the locks of the project folder and of the
// installation folder (core/build_lock.h), settles what a killed build of
// this project folder left (its tools stopped, the installed file put
// right: core/build_tools.h, core/kept_install.h), keeps a copy of the
// installed file and marks the build's tools. Returns 0 or the code, with
// the reason in the log and in build.error_detail.
int32_t GuardInstalledFile(Build& build, const std::string& installed);

// Makes the project folder and then each work folder of `folders`, in order,
// as a real folder of the user's own, each made without following a link and
// judged again through its descriptor (see core/held_folder.h): a folder
// another user made or may write gives kResultProjectDirNotOwn, a link or
// another user's folder in a work folder's place kResultWorkFolderUnsafe, a
// project folder that cannot be made kResultProjectDirNotCreated, another
// failure the folder's code. Returns 0 or the code.
int32_t CreateBuildFolders(Build& build, std::initializer_list<WorkFolder> folders);

// The path `path` of the project folder as a path inside the held folder
// ("OBJ/Add.o" for project_dir + "OBJ/Add.o"), or "" when it does not lie
// in it (a project folder given without a "/" at its end).
std::string HeldRelativePath(Build& build, const std::string& path);

// Right before a step hands paths of the project folder to a tool: 0 when
// the path of the held project folder still leads to it, else
// kResultProjectDirNotOwn with the reason in the log and in build.error_detail.
int32_t CheckProjectFolderStillHeld(Build& build);

#endif  // QUILLON_CORE_BUILD_PREPARATION_H_
