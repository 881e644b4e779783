// The real build: the step sequences of both pipelines over the step
// driver, and Quillon_Build, which runs them.
#ifndef QUILLON_PIPELINE_PIPELINE_H_
#define QUILLON_PIPELINE_PIPELINE_H_

#include "core/step_driver.h"

// The sequences, for front ends that run them through RunBuildSteps
// themselves (the headless command announces each step).
const StepSequences& PipelineStepSequences();

// The real build with the real steps: runs `build` and returns its result.
int32_t Quillon_Build(Build& build);

#endif  // QUILLON_PIPELINE_PIPELINE_H_
