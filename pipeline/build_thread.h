// Runs a build driver on a worker thread, so that the window keeps handling
// events (repaints, the Cancel button) while a build of either kind runs.
#ifndef QUILLON_PIPELINE_BUILD_THREAD_H_
#define QUILLON_PIPELINE_BUILD_THREAD_H_

#include <cstdint>
#include <thread>

#include "core/build.h"

using BuildDriver = int32_t (*)(Build& build);

// Starts `driver`(build) on a new detached thread and returns at once; the
// build must live until the driver has returned. The driver tells the
// build's observer of the end as its last action on the build; the caller
// reads the build's results only after that. Returns false when no thread
// could be started (nothing ran).
bool StartBuildThread(BuildDriver driver, Build& build);

// One build on a thread that can be waited for: the window waits for it
// when it is closed during a build, so that the build winds down (the
// running tool stopped, the log and the script closed) before the program
// ends. Used by one thread (the window's).
class BuildThread {
 public:
  BuildThread() = default;
  ~BuildThread() { Wait(); }
  BuildThread(const BuildThread&) = delete;
  BuildThread& operator=(const BuildThread&) = delete;

  // Starts `driver`(build) and returns at once; a thread of an earlier build
  // is waited for first. When no thread can be started the driver runs on the
  // calling thread instead, so that a start always ends with a result.
  void Start(BuildDriver driver, Build& build);

  // Waits until the driver has returned (at once when none was started).
  void Wait();

 private:
  std::thread thread_;
};

#endif  // QUILLON_PIPELINE_BUILD_THREAD_H_
