// The two directory operations the steps use on a build's work folder.
#ifndef QUILLON_CORE_WORK_DIRS_H_
#define QUILLON_CORE_WORK_DIRS_H_

#include <string>

// Creates every missing directory along a "/"-separated path with mode 0700
// (the first field, empty for an absolute path, is never created; an empty
// field in the middle stops the walk). Returns 1 when `path` is a directory
// afterwards, else 0.
int CreatePath(const std::string& path);

// Removes a work subdirectory: files whose name contains a dot are deleted,
// subdirectories are processed the same way and removed, other files stay.
// Returns true when the directory itself has been removed.
bool RemoveWorkDirectory(const std::string& dir);

// True when `path` names an existing directory.
bool IsDirectory(const std::string& path);

// Size of the file at `path`, or -1 when it does not exist (-2 for a directory).
long long FileSize(const std::string& path);

#endif  // QUILLON_CORE_WORK_DIRS_H_
