// The real build: the step sequences with the pipeline's steps. Kept out of
// quillon_core so that the core does not depend on the pipelines; front ends
// link quillon_pipeline.
#include <cstdint>

#include "pipeline/pipeline.h"
#include "core/step_driver.h"
#include "core/text_ids.h"
#include "resident/resident_steps.h"
#include "userlib/step0.h"
#include "userlib/step1.h"
#include "userlib/step2.h"
#include "userlib/step3.h"
#include "userlib/step4.h"
#include "userlib/step5.h"
#include "userlib/step6.h"

// Each step with its log label and the name the front ends show while it
// runs: why the step is there, in a few words.
const StepSequences& PipelineStepSequences() {
  static const StepSequences sequences = {
      .userlib =
          {
              {"Quillon_Userlib_Step0()", Quillon_Userlib_Step0, "preparation", kTextStepPreparation},
              {"Quillon_Userlib_Step1()", Quillon_Userlib_Step1, "compiling to assembly", kTextStepCompiling},
              {"Quillon_Userlib_Step2()", Quillon_Userlib_Step2, "assembly analysis and rewriting", kTextStepAnalysis},
              {"Quillon_Userlib_Step3()", Quillon_Userlib_Step3, "assembling objects", kTextStepAssembling},
              {"Quillon_Userlib_Step4()", Quillon_Userlib_Step4, "descriptor and archive", kTextStepArchive},
              {"Quillon_Userlib_Step5()", Quillon_Userlib_Step5, "library maker and installation", kTextStepInstallation},
              {"Quillon_Userlib_Step6()", Quillon_Userlib_Step6, "clean-up", kTextStepCleanUp},
          },
      .resident =
          {
              {"Quillon_Resident_Step0()", Quillon_Resident_Step0, "preparation", kTextStepPreparation},
              {"Quillon_Resident_Step1()", Quillon_Resident_Step1, "compiling the resident", kTextStepResident},
              {"Quillon_Resident_Step2()", Quillon_Resident_Step2, "clean-up", kTextStepCleanUp},
          },
  };
  return sequences;
}

int32_t Quillon_Build(Build& build) { return RunBuildSteps(build, PipelineStepSequences()); }
