#include "userlib/entry_function_check.h"

#include <string>

#include "core/build_log.h"
#include "core/result_codes.h"
#include "core/build.h"
#include "core/sentence.h"
#include "core/text_ids.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"

int32_t CheckEntryFunctions(Build& build) {
  for (const DLLFunction& f : Analysis(build).functions) {
    if (f.is_dll != 1 || f.in_descriptor != 1 || f.param_count == 0) continue;
    const bool init = f.return_type == "InitFunction";
    if (!init && f.return_type != "EndFunction") continue;
    const Sentence why(init ? kTextInitFunctionParameters : kTextEndFunctionParameters,
                       {f.name, f.params_clean.str()});
    build.log.Line(SetErrorDetail(build, why), kLogTargetLog, 4);
    return kResultEntryFunctionParameters;
  }
  return kResultStepDone;
}
