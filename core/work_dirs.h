// The directory operations the steps use on a build's work folder.
//
// A work folder (ASM/, BAT/, LIB/, LOGS/, OBJ/ of the project folder) is only
// ever entered as a real folder: a symbolic link standing in its place is
// refused, never followed, and removal walks the folder through descriptors
// (openat, fstatat and unlinkat without following links), so that it cannot
// reach anything outside the project folder even when entries change while
// it runs. Work files are created fresh: whatever stood at their path (a link
// planted there, a hard link to another file) is removed first, and the new
// file is made with O_CREAT | O_EXCL | O_NOFOLLOW.
#ifndef QUILLON_CORE_WORK_DIRS_H_
#define QUILLON_CORE_WORK_DIRS_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/sentence.h"

class HeldFolder;

// Each function taking a HeldFolder reaches a path in the held project
// folder through its descriptor (every folder on the way opened without
// following a link), so that the project folder being exchanged for another
// meanwhile cannot move what is written, removed or renamed there; a path
// elsewhere, or nothing held, is taken by path as the form without it does.

// Creates every missing directory along a "/"-separated path with mode 0700
// (the first field, empty for an absolute path, is never created; an empty
// field in the middle stops the walk). Returns 1 when `path` is a directory
// afterwards, else 0.
int CreatePath(const std::string& path);

// Checks what stands at the work folder `dir` without following a link.
// Returns 0 when nothing is there or a real folder of the user's own;
// kResultWorkFolderUnsafe when it is a link or not a folder;
// kResultProjectDirNotOwn when it is a folder of another user or one that
// others may write in (mode bits or ACL). `problem`
// (may be null) receives a sentence naming the path and what is wrong.
int32_t CheckWorkFolder(const std::string& dir, Sentence* problem);

// Creates the work folder `dir` (mode 0700) inside its existing parent, or
// accepts it when it is there already as a real folder of the user's own;
// what stands there is judged through its own descriptor, never followed.
// Returns 0, kResultWorkFolderUnsafe (a link, something other than a folder
// or another user's folder stands there), kResultProjectDirNotOwn (others
// may write in it, e.g. through a default ACL it took from its parent) or
// -1 (the folder could not be made); `problem` as above.
int32_t CreateWorkFolder(const std::string& dir, Sentence* problem);

// The same for the entry `name` of the folder open at `parent_fd`; `dir` is
// its path, for the problem.
int32_t CreateWorkFolderAt(int parent_fd, const std::string& name, const std::string& dir, Sentence* problem);

// Removes a work subdirectory: files whose name contains a dot are deleted,
// subdirectories are processed the same way and removed, other files stay.
// A link is an entry like a file (a link with a dot in its name is deleted,
// its target is never looked at); `dir` itself being a link fails at once.
// Returns true when the directory itself has been removed.
bool RemoveWorkDirectory(const std::string& dir);
bool RemoveWorkDirectory(const HeldFolder& project, const std::string& dir);

// Creates the work file at `path` afresh for writing ("wb"): an entry already
// there (file or link) is removed first, and a link that appears in its place
// meanwhile is not followed. The folder holding it must be a real folder, not
// a link. Returns null (errno set) when the file cannot be created.
FILE* OpenWorkFileForWrite(const std::string& path);
FILE* OpenWorkFileForWrite(const HeldFolder& project, const std::string& path);

// The same, as a descriptor open for writing, for a caller that writes its
// bytes in one go without a stream's buffer. -1 (errno set) when the file
// cannot be created. The caller closes it.
int CreateWorkFileForWrite(const HeldFolder& project, const std::string& path);

// Creates the file at `path` for writing ("wb") only if nothing stands there
// yet (O_CREAT | O_EXCL, a link is not followed). Returns null with errno
// EEXIST when something does, null with another errno on other failures.
FILE* CreateNewWorkFile(const std::string& path);
FILE* CreateNewWorkFile(const HeldFolder& project, const std::string& path);

// Removes whatever file or link stands at `path`, so that an outside tool that
// writes its output there creates a new file instead of writing through a
// link planted in its place. True when nothing stands there afterwards; a
// folder at `path` is left and gives false.
bool ClearWorkFileEntry(const std::string& path);
bool ClearWorkFileEntry(const HeldFolder& project, const std::string& path);

// Renames the work file `from` to `to` (replacing what stands there, as
// rename does; a link at either name is the entry itself, never followed).
// False (errno set) when it cannot be renamed.
bool RenameWorkFile(const HeldFolder& project, const std::string& from, const std::string& to);

// Opens the file at `path` for reading, without waiting (a FIFO there does
// not stall the build); in the held project folder a link there is not
// followed. -1 (errno set) when it cannot be opened.
int OpenWorkFileForRead(const HeldFolder& project, const std::string& path);

// Opens the folder `dir` for listing and for looks at its entries with
// fstatat and openat: in the held project folder through its descriptor,
// elsewhere by the path as given. -1 (errno set) when it cannot be opened.
// The caller closes it.
int OpenWorkFolder(const HeldFolder& project, const std::string& dir);

// Opens the folder holding the last entry of `path` and puts that entry's
// name in `name`, for a caller that works on the entry itself with openat
// and friends: in the held project folder through its descriptor, elsewhere
// by the path as given (a link on the way is followed, as the user may have
// named the folder by one). -1 (errno set) when it cannot be opened or
// `path` names no entry. The caller closes it.
int OpenFolderOfEntry(const HeldFolder& project, const std::string& path, std::string* name);

// Opens the entry at `path` with the open flags `flags`, its folder reached
// as OpenFolderOfEntry reaches it. -1 (errno set) when it cannot be opened.
int OpenEntry(const HeldFolder& project, const std::string& path, int flags);

// Removes a symbolic link standing at `path` (a regular file there stays), for
// a tool that adds to an existing output file. True when no link stands there
// afterwards.
bool RemoveLinkAt(const std::string& path);

// True when `path` names an existing directory. In the held project folder
// a link there is not followed: it is no directory.
bool IsDirectory(const std::string& path);
bool IsDirectory(const HeldFolder& project, const std::string& path);

// True when anything (a link too, not followed) stands at `path`.
bool EntryExists(const HeldFolder& project, const std::string& path);

// Size of the file at `path`, or -1 when it does not exist (-2 for a directory).
// In the held project folder a link there is not followed: it counts as no
// file.
long long FileSize(const std::string& path);
long long FileSize(const HeldFolder& project, const std::string& path);

#endif  // QUILLON_CORE_WORK_DIRS_H_
