#include "userlib/entry_function_check.h"

#include <string>

#include "core/build_log.h"
#include "core/result_codes.h"
#include "core/build.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"

int32_t CheckEntryFunctions(Build& build) {
  for (const DLLFunction& f : Analysis(build).functions) {
    if (f.is_dll != 1 || f.in_descriptor != 1 || f.param_count == 0) continue;
    const bool init = f.return_type == "InitFunction";
    if (!init && f.return_type != "EndFunction") continue;
    build.error_detail = "The procedure " + f.name + " is the library's " + (init ? "init" : "end") +
                         " function (its name ends in " + (init ? "_Init" : "_End") +
                         "), which PureBasic calls with no arguments when a program " +
                         (init ? "starts" : "ends") + ", but it has parameters: (" + f.params_clean +
                         "). Remove its parameters, or rename it "
                         "so that it becomes an ordinary command.";
    build.log.Line(build.error_detail, kLogTargetLog, 4);
    return kResultEntryFunctionParameters;
  }
  return 0;
}
