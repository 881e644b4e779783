#include "core/compile_judgement.h"

#include <string>

#include "core/build_log.h"
#include "core/path_problem.h"
#include "core/result_codes.h"
#include "core/settings.h"

namespace {

int32_t NotStarted(const std::string& why) {
  const std::string reason = why.empty() ? gSettings.tools.compiler + " could not be started" : why;
  LogLine("The compiler could not be executed > " + reason, kLogTargetLog, 0);
  gBuildErrorDetail = reason + ".";
  return kResultCompilerNotStarted;
}

}  // namespace

int32_t RefuseUnquotablePaths(std::initializer_list<CompilerPath> paths) {
  for (const CompilerPath& p : paths) {
    if (!CheckQuotableForCompiler(p.what, p.path)) {
      gBuildErrorDetail = std::string(p.what) +
                          " holds a double quote (\"), which cannot be passed to the compiler: " + p.path;
      return kResultCompilerNotStarted;
    }
  }
  return 0;
}

int32_t JudgeCompile(const CompileOutcome& run, bool output_says_success) {
  if (!run.started) return NotStarted(ProgramExecutionProblem(gSettings.tools.compiler));
  if (run.out_of_memory) {
    gBuildErrorDetail = kCompilerOutputTooLarge;
    LogLine(kCompilerOutputTooLarge, kLogTargetLog, 0);
    return kResultOutOfMemory;
  }
  if (run.exit_code != 0 && run.output.empty()) {
    // A compiler always says something; silence with a failure is what an
    // exec that failed looks like. Only a reason found in the file itself
    // turns it into "could not be started".
    const std::string why = ProgramExecutionProblem(gSettings.tools.compiler);
    if (!why.empty()) return NotStarted(why);
  }
  gBuildErrorDetail = run.output;
  if (run.exit_code != 0) {
    LogLine(CompileFailureEntry(-3), kLogTargetLog, 0);
    LogOutputLines(run.output, kLogTargetLog, 0);
    return kResultCompilerFailed;
  }
  if (!output_says_success) {
    LogLine(CompileFailureEntry(-2), kLogTargetLog, 0);
    LogOutputLines(run.output, kLogTargetLog, 0);
    return kResultCompilerNoSuccess;
  }
  LogOutputLines(run.output, kLogTargetLog, 0);
  return 0;
}
