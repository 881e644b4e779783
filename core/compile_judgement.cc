#include "core/compile_judgement.h"

#include <string>

#include "core/build_log.h"
#include "core/path_problem.h"
#include "core/result_codes.h"
#include "core/start_refusal.h"
#include "core/tool_disk_full.h"
#include "core/build.h"
#include "core/sentence.h"
#include "core/text_ids.h"

namespace {

int32_t NotStarted(Build& build, const Sentence& why) {
  const Sentence reason =
      why.empty() ? Sentence(kTextProgramNotStarted, {build.settings.tools.compiler}) : why;
  build.log.Line("The compiler could not be executed > " + InEnglish(reason), kLogTargetLog, 0);
  SetErrorDetail(build, reason, "", ".");
  return kResultCompilerNotStarted;
}

}  // namespace

int32_t RefuseUnquotablePaths(Build& build, std::initializer_list<CompilerPath> paths) {
  for (const CompilerPath& p : paths) {
    if (!CheckQuotableForCompiler(build, p.what, p.path)) {
      SetErrorDetail(build, Sentence(p.detail, {p.path}));
      return kResultCompilerNotStarted;
    }
  }
  return kResultStepDone;
}

int32_t JudgeCompile(Build& build, const CompileOutcome& run, bool output_says_success,
                     const std::vector<std::string>& written) {
  if (!run.started && IsSystemRefusal(run.start_error)) {
    build.log.Line(SetErrorDetail(build, SystemRefusalText(build.settings.tools.compiler, run.start_error)),
                   kLogTargetLog, 0);
    return kResultToolRefusedBySystem;
  }
  if (!run.started) return NotStarted(build, ProgramExecutionProblem(build.settings.tools.compiler));
  if (run.out_of_memory) {
    build.log.Line(SetErrorDetail(build, Sentence(kTextCompilerOutputTooLarge)), kLogTargetLog, 0);
    return kResultOutOfMemory;
  }
  if (run.exit_code != 0 && run.output.empty()) {
    // A compiler always says something; silence with a failure is what an
    // exec that failed looks like. Only a reason found in the file itself
    // turns it into "could not be started".
    const Sentence why = ProgramExecutionProblem(build.settings.tools.compiler);
    if (!why.empty()) return NotStarted(build, why);
  }
  build.error_detail = run.output;
  if (run.exit_code != 0 || !output_says_success) {
    build.log.Line(CompileFailureEntry(run.exit_code != 0 ? -3 : -2), kLogTargetLog, 0);
    build.log.OutputLines(run.output, kLogTargetLog, 0);
    // A compiler that cannot write its assembly or program on a full disk
    // reads as a fault of the source: the full folder is the cause.
    if (const int32_t full = JudgeToolOnFullDisk(build, kTextCompilerDiskFull, {}, written, run.output))
      return full;
    return run.exit_code != 0 ? kResultCompilerFailed : kResultCompilerNoSuccess;
  }
  build.log.OutputLines(run.output, kLogTargetLog, 0);
  return kResultStepDone;
}
