// Which work folders are Quillon's to empty.
//
// A build empties ASM/, BAT/, LIB/ and OBJ/ of its project folder. A folder
// of that name is Quillon's only when Quillon made it: each one the first
// step makes gets a small mark file, and a folder that is there already is
// emptied only when it holds that mark (or nothing at all). A folder of the
// user's own that happens to have the name (a project folder given as
// ~/work, with its own LIB/) is refused, not emptied.
#ifndef QUILLON_CORE_WORK_FOLDER_MARK_H_
#define QUILLON_CORE_WORK_FOLDER_MARK_H_

#include <string>

#include "core/sentence.h"

class HeldFolder;

// The mark's name. With a dot, so that the removal rule takes it with the
// folder; the removal takes it last, so that a build stopped half way
// through emptying leaves a folder still marked, or an empty one.
inline constexpr char kWorkFolderMarkName[] = ".quillon-work-folder";

// Puts the mark into the work folder `dir` (ending in "/"), made afresh as
// every work file is. False, errno telling why, when it cannot be written.
bool MarkWorkFolder(const std::string& dir);
bool MarkWorkFolder(const HeldFolder& project, const std::string& dir);

// The mark's path in the work folder `dir`.
std::string WorkFolderMarkPath(const std::string& dir);

// Whether the build may empty the folder `dir`: it does not exist, holds
// nothing, or holds the mark. Otherwise `problem` (may be null) names the
// folder and a few of its entries.
bool WorkFolderIsQuillons(const std::string& dir, Sentence* problem);

#endif  // QUILLON_CORE_WORK_FOLDER_MARK_H_
