#include "pipeline/pipeline_thread.h"

#include "pipeline/build_thread.h"
#include "pipeline/pipeline.h"

namespace {

// Kept apart from build_thread.cc: this file needs the real driver, which
// only the programs link, while the tests start their own drivers.
BuildThread& Thread() {
  static BuildThread thread;
  return thread;
}

}  // namespace

void StartPipelineBuild(Build& build) { Thread().Start(&Quillon_Build, build); }

void WaitForPipelineBuild() { Thread().Wait(); }
