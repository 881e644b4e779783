// The real build: the step sequences with the pipeline's steps. Kept out of
// quillon_core so that the core does not depend on the pipelines; front ends
// link quillon_pipeline.
#include <cstdint>

#include "pipeline/pipeline.h"
#include "core/step_driver.h"
#include "resident/resident_steps.h"
#include "userlib/step0.h"
#include "userlib/step1.h"
#include "userlib/step2.h"
#include "userlib/step3.h"
#include "userlib/step4.h"
#include "userlib/step5.h"
#include "userlib/step6.h"

const StepSequences& PipelineStepSequences() {
  static const StepSequences sequences = {
      .userlib =
          {
              {"Quillon_Userlib_Step0()", Quillon_Userlib_Step0},
              {"Quillon_Userlib_Step1()", Quillon_Userlib_Step1},
              {"Quillon_Userlib_Step2()", Quillon_Userlib_Step2},
              {"Quillon_Userlib_Step3()", Quillon_Userlib_Step3},
              {"Quillon_Userlib_Step4()", Quillon_Userlib_Step4},
              {"Quillon_Userlib_Step5()", Quillon_Userlib_Step5},
              {"Quillon_Userlib_Step6()", Quillon_Userlib_Step6},
          },
      .resident =
          {
              {"Quillon_Resident_Step0()", Quillon_Resident_Step0},
              {"Quillon_Resident_Step1()", Quillon_Resident_Step1},
              {"Quillon_Resident_Step2()", Quillon_Resident_Step2},
          },
  };
  return sequences;
}

int32_t Quillon_Build(int32_t /*unused*/) { return RunBuildSteps(PipelineStepSequences()); }
