// Why a path cannot be used, for the details of a result message: a folder
// that could not be made (what users meet far more often than a full disk
// is a plain file of that name in the way, or a folder they may not write
// to), and a program that could not be run.
#ifndef QUILLON_CORE_PATH_PROBLEM_H_
#define QUILLON_CORE_PATH_PROBLEM_H_

#include <string>

#include "core/sentence.h"

// Looks along `dir` ("/"-separated, as given to CreatePath) for what stops
// it from being a folder and says so in one sentence: a part of the
// path that exists but is not a folder, a folder the user may not create
// folders in, a full disk. Empty when `dir` is a folder (nothing to explain)
// or nothing can be found. Touches nothing.
Sentence DirectoryCreationProblem(const std::string& dir);

// Why the program at `path` cannot be started or executed, in one
// sentence: missing, a folder, empty, without execute permission, a script
// whose first line names an interpreter that does not exist, or a file that
// is neither a script nor a program. Empty when none of these is found.
// Only reads the file.
Sentence ProgramExecutionProblem(const std::string& path);

#endif  // QUILLON_CORE_PATH_PROBLEM_H_
