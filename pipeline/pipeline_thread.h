// The real build, Quillon_Build, on the window's build thread: a user
// library or a resident, whichever the build's kind asks for.
#ifndef QUILLON_PIPELINE_PIPELINE_THREAD_H_
#define QUILLON_PIPELINE_PIPELINE_THREAD_H_

#include "core/build.h"

// Starts Quillon_Build(build) on the build thread and returns at once (see
// BuildThread::Start); `build` must live until the build has returned.
void StartPipelineBuild(Build& build);

// Waits until the build started last has returned.
void WaitForPipelineBuild();

#endif  // QUILLON_PIPELINE_PIPELINE_THREAD_H_
