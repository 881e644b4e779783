// A tool that failed while the folder it writes into had no room left.
//
// The compiler, fasm, the archiver and the library maker seldom say why a
// write failed: fasm leaves an empty object, the compiler's message reads as
// a fault of the source, the library maker installs nothing. After a tool
// has failed, the folders it writes into are looked at; when one of them is
// full, that is the cause the build's message names.
#ifndef QUILLON_CORE_TOOL_DISK_FULL_H_
#define QUILLON_CORE_TOOL_DISK_FULL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/build.h"
#include "core/sentence.h"

// kResultDiskFull when one of `folders` (each ending in "/"; looked at
// through the held project folder when it lies in it) has no room left:
// build.error_detail is then "  <what> failed: the disk is full in
// <folder>.\n" (text `text` of DiskFullDetail, with `what` for what the
// tool wrote) followed by `said` (the tool's own lines), and the cause is
// logged, in English. 0, nothing changed, when every folder has room.
int32_t JudgeToolOnFullDisk(Build& build, int text, const std::vector<Sentence>& what,
                            const std::vector<std::string>& folders, const std::string& said);

#endif  // QUILLON_CORE_TOOL_DISK_FULL_H_
