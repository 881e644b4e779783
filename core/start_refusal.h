// A tool that could not start because the system refused: too many
// processes of the user (ulimit -u), too many open files, no memory. Such a
// failure says nothing about the tool's path, and the build's message says
// what it was instead.
#ifndef QUILLON_CORE_START_REFUSAL_H_
#define QUILLON_CORE_START_REFUSAL_H_

#include <string>

#include "core/sentence.h"

// Whether `error` (ProcessLastStartError, BatchRun::start_error) is such a
// refusal.
bool IsSystemRefusal(int error);

// "<tool> could not start: too many processes (...)" and the like, for the
// details of the build's message.
Sentence SystemRefusalText(const std::string& tool, int error);

#endif  // QUILLON_CORE_START_REFUSAL_H_
