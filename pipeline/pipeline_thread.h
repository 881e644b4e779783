// The real build, Quillon_Build, on the window's build thread: a user
// library or a resident, whichever gSettings.kind asks for.
#ifndef QUILLON_PIPELINE_PIPELINE_THREAD_H_
#define QUILLON_PIPELINE_PIPELINE_THREAD_H_

// Starts Quillon_Build(0) on the build thread and returns at once (see
// BuildThread::Start).
void StartPipelineBuild();

// Waits until the build started last has returned.
void WaitForPipelineBuild();

#endif  // QUILLON_PIPELINE_PIPELINE_THREAD_H_
