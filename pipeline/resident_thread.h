// Starts the real build driver, Quillon_Build, on a detached worker thread.
#ifndef QUILLON_PIPELINE_RESIDENT_THREAD_H_
#define QUILLON_PIPELINE_RESIDENT_THREAD_H_

// Starts Quillon_Build(0) on a detached worker thread (see build_thread.h)
// and returns at once. When no thread can be started, the build runs on the
// calling thread instead, so that a build start always ends with a result.
void StartResidentBuildThread();

#endif  // QUILLON_PIPELINE_RESIDENT_THREAD_H_
