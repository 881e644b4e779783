// Why a file of the build could not be written, in words a user acts on: a
// full disk or an exceeded quota is said as such, since the system's own
// text ("No space left on device") is easy to take for a fault of the
// build, and a tool that fails on a full disk says only that it failed.
#ifndef QUILLON_CORE_WRITE_FAILURE_H_
#define QUILLON_CORE_WRITE_FAILURE_H_

#include <string>
#include <vector>

#include "core/sentence.h"

// Whether `error` (an errno of a failed write) means the disk or the quota is
// full.
bool IsDiskFull(int error);

// "the disk is full", "the disk quota is exceeded" (in the build's
// language once worded), or the system's text for any other `error`.
Sentence WriteFailureText(int error);

// ENOSPC or EDQUOT when the folder `dir` (a path, or an open descriptor of
// it) has no room left for a tool's file, else 0. Asked after a tool that
// writes there has failed: a tool seldom says why a write failed, and the
// free blocks statvfs shows tell nothing of a quota, so a small unnamed file
// (never visible, gone when closed) is written into the folder to see.
int FolderOutOfRoom(const std::string& dir);
int FolderOutOfRoomAt(int dir_fd);

// The detail of a tool's failure on a full disk: text `text` ("<what>
// failed: the disk is full in <folder>.", or the quota) with `words` for
// what the tool wrote, then the reason and `folder` as the user knows it.
Sentence DiskFullDetail(int text, std::vector<Sentence> words, int error, const std::string& folder);

#endif  // QUILLON_CORE_WRITE_FAILURE_H_
