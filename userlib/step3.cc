#include "userlib/step3.h"

#include <string>
#include <string_view>
#include <vector>

#include "core/build_log.h"
#include "core/process.h"
#include "core/safe_name.h"
#include "core/settings.h"
#include "core/work_dirs.h"
#include "core/result_codes.h"
#include "userlib/step2_data.h"

namespace {

std::string_view TrimBlanks(std::string_view line) {
  size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  size_t last = line.find_last_not_of(' ');
  return line.substr(first, last - first + 1);
}

void AppendKeptLine(std::string& block, std::string_view line) {
  std::string_view kept = TrimBlanks(line);
  if (kept.empty()) return;
  block += "  ";
  block += kept;
  block += '\n';
}

}  // namespace

CollectedStreams CollectOutputAndError(Process* p) {
  CollectedStreams got;
  for (;;) {
    bool output_ended = ProcessOutputEnded(p);
    bool error_ended = ProcessErrorEnded(p);
    if (output_ended && error_ended) break;
    ProcessWaitReadable(p, 100);
    // Error lines first and all of them: they never block, and emptying the
    // error pipe is what keeps a chatty program from stalling on it.
    while (!ProcessErrorEnded(p)) {
      std::string line = ProcessReadErrorLine(p);
      if (line.empty()) break;
      AppendKeptLine(got.error, line);
    }
    if (!ProcessOutputEnded(p) && ProcessOutputAvailable(p) > 0) {
      AppendKeptLine(got.output, ProcessReadLine(p));
    }
  }
  // Both streams are over: this waits for the program itself, so that its
  // end is known before the handle goes.
  ProcessIsRunning(p);
  return got;
}

int32_t Quillon_Userlib_Step3() {
  gStepProgress = 4;
  for (const DLLFunction& entry : LL_DLLFunctions) {
    const std::string asm_file = gProject.sDirAsm + entry.FuncName + ".asm";
    const std::string obj_file = gProject.sDirObj + entry.FuncName + ".o";
    const std::string parameters = " \"" + asm_file + "\" \"" + obj_file + "\"";
    // The runner knows no escape for a double quote inside a quoted path: such
    // a path would reach fasm as other arguments, so it is not started at all.
    const bool quotable = IsQuotablePath(asm_file) && IsQuotablePath(obj_file);
    if (!quotable) {
      LogLine("A path contains a double quote and cannot be passed to FASM > " + asm_file, kLogTargetLog, 2);
    }
    // With the wait option the runner keeps both pipes drained until fasm has
    // ended, so neither a full pipe nor a half-written line can stall us.
    // fasm writes through a link at its output path: whatever stands there goes first.
    if (quotable && !ClearWorkFileEntry(obj_file)) {
      LogLine("The object file cannot be replaced > " + obj_file, kLogTargetLog, 2);
      return kResultAssemblerError;
    }
    Process* fasm = quotable ? ProcessStart(gConf.sPath_FASM, parameters, "",
                                            kProgramOpen | kProgramRead | kProgramError | kProgramWait)
                             : nullptr;
    LogCommand("\"" + gConf.sPath_FASM + "\"" + parameters, {gConf.sPath_FASM, asm_file, obj_file},
               kLogTargetBoth, 2);
    if (fasm == nullptr) {
      LogLine("Error in RunProgram FASM", kLogTargetLog, 2);
      return kResultAssemblerNotStarted;
    }
    CollectedStreams streams = CollectOutputAndError(fasm);
    if (!streams.output.empty()) {
      LogLine("FASM String", kLogTargetLog, 2);
      LogLine(streams.output, kLogTargetLog, 0);
    }
    if (!streams.error.empty()) {
      gBuildErrorDetail = streams.error;
      LogLine("FASM Error", kLogTargetLog, 2);
      LogLine(streams.error, kLogTargetLog, 0);
    } else {
      gBuildErrorDetail.clear();
    }
    LogLine("", kLogTargetLog, 2);
    ProcessClose(fasm);
    if (!streams.error.empty()) return kResultAssemblerError;
  }
  return 0;
}
