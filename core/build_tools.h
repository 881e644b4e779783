// No tool outlives its build.
//
// Every program a build starts carries a mark in its environment (a variable
// with a value new for each build), which its own children inherit, even one
// that leaves the tool's process group or session (setsid). Quillon is a
// child subreaper, so such a grandchild stays a descendant of Quillon when
// the tool between them ends. While the build runs, such descendants that
// end are reaped within a moment, so that a window that stays open gathers
// no zombies; a program the runner started is reaped only by the runner. At
// the end of the build (its last step, a failure, a cancel, a signal to
// quillon-build) every process that still carries the mark is stopped (SIGTERM, a short grace, SIGKILL) and the
// build waits until they are gone. The mark is kept in the build record, so
// a build that finds the record of a killed one stops what that build left
// running, and waits for it, before it touches the work folders: no object
// written late by a tool of the killed build lands in the new build.
#ifndef QUILLON_CORE_BUILD_TOOLS_H_
#define QUILLON_CORE_BUILD_TOOLS_H_

#include <string>
#include <vector>

// A new mark, different for every build.
std::string NewToolMark();

// From now on the programs the runner starts carry `mark` (empty: no mark),
// and Quillon becomes a subreaper for them; while a mark is set, the ended
// descendants Quillon adopts are reaped every kOrphanReapMs.
void MarkBuildTools(const std::string& mark);

inline constexpr int kOrphanReapMs = 500;

// Reaps the ended descendants that the subreaper made children of Quillon,
// never a program the runner started (see ReapOrphan). Returns how many.
int ReapAdoptedChildren();

// "NAME=mark" for the environment of a started program, or empty text while
// no build is marking its tools. Safe from any thread.
std::string ToolMarkEnvironmentEntry();

// Where the processes carrying a mark are looked for. The tools of an
// earlier build that was killed may be anywhere among the user's own
// processes; those of this process's own build are its descendants, as it is
// their subreaper (a tool that ends leaves its children to this process, not
// to the system's first process), and looking at those alone spares reading
// the environment of every process of the user's. Where this process is no
// subreaper, or the system does not list a process's children, every
// process of the user's is looked at all the same.
enum class MarkScope { kAnyOwnProcess, kDescendants };

// The processes of the user's own that carry `mark`, this process excepted.
std::vector<int> ProcessesCarryingMark(const std::string& mark, MarkScope scope = MarkScope::kAnyOwnProcess);

// Stops every process that carries `mark` (SIGTERM, a grace of
// `grace_ms`, then SIGKILL) and waits until none is left, reaping those that
// became children of Quillon. Returns how many were found running.
int EndProcessesCarryingMark(const std::string& mark, int grace_ms,
                             MarkScope scope = MarkScope::kAnyOwnProcess);

#endif  // QUILLON_CORE_BUILD_TOOLS_H_
