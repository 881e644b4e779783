// Runs a build driver on a detached worker thread, the way the front ends
// start a resident build while the window keeps handling events.
#ifndef QUILLON_PIPELINE_BUILD_THREAD_H_
#define QUILLON_PIPELINE_BUILD_THREAD_H_

#include <cstdint>

using BuildDriver = int32_t (*)(int32_t);

// Starts `driver`(0) on a new detached thread and returns at once. The
// driver's final addition to gStepProgress is its last write to shared
// state; the caller reads the results only after seeing the counter pass 8.
// Returns false when no thread could be started (nothing ran).
bool StartBuildThread(BuildDriver driver);

#endif  // QUILLON_PIPELINE_BUILD_THREAD_H_
