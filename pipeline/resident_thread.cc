#include "pipeline/resident_thread.h"

#include "pipeline/pipeline.h"
#include "pipeline/build_thread.h"

// Kept apart from build_thread.cc: this file needs the real driver, which
// only the programs link, while the tests start their own drivers.
void StartResidentBuildThread() {
  if (!StartBuildThread(&Quillon_Build)) Quillon_Build(0);
}
