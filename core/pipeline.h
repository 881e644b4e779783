// The step sequences of the real build, for front ends that run them
// through RunBuildSteps themselves (the headless command announces each
// step). Defined with Quillon_Build.
#ifndef QUILLON_CORE_PIPELINE_H_
#define QUILLON_CORE_PIPELINE_H_

#include "core/step_driver.h"

const StepSequences& PipelineStepSequences();

#endif  // QUILLON_CORE_PIPELINE_H_
