#include "userlib/step3.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/build_cancel.h"
#include "core/build_log.h"
#include "core/process.h"
#include "core/result_codes.h"
#include "core/safe_name.h"
#include "core/settings.h"
#include "core/text_util.h"
#include "core/work_dirs.h"
#include "userlib/step2_data.h"

namespace {

void AppendKeptLine(std::string& block, std::string_view line) {
  std::string_view kept = TrimBlanks(line);
  if (kept.empty()) return;
  block += "  ";
  block += kept;
  block += '\n';
}

// One entry's fasm run. The paths are set before any run starts; the rest is
// written by the thread that ran it and read by the build's thread once
// `done` is set (both under the scheduler's lock).
struct FileRun {
  std::string asm_file;
  std::string obj_file;
  std::string parameters;
  bool quotable = true;
  bool not_replaceable = false;  // something at the object path could not be cleared
  bool attempted = false;    // a start was tried: an object may have been made
  bool start_failed = false;
  bool done = false;
  CollectedStreams streams;
  int exit_code = -1;
  int end_signal = 0;
  long long object_size = -1;
  std::string failure;  // empty when the file was assembled
};

// Why a run that wrote no error line still failed, in the form of the error
// lines (two blanks in front, a line feed after), or empty text.
std::string SilentFailure(const FileRun& run) {
  if (run.end_signal != 0) {
    return "  fasm was ended by signal " + std::to_string(run.end_signal) + " while assembling " + run.asm_file +
           "\n";
  }
  if (run.exit_code != 0) {
    return "  fasm ended with exit status " + std::to_string(run.exit_code) +
           " without an error message while assembling " + run.asm_file + "\n";
  }
  if (run.object_size < 0) return "  fasm reported no error but made no object file " + run.obj_file + "\n";
  if (run.object_size == 0) return "  fasm made an empty object file " + run.obj_file + "\n";
  return "";
}

// Runs fasm for one entry; safe on any thread (it logs nothing and reads
// only settings that no one changes during the build). The waiting start
// keeps both pipes drained until fasm has ended, so neither a full pipe nor
// a half-written line can stall the run.
void AssembleOne(FileRun& run) {
  if (!run.quotable) {
    run.start_failed = true;
    return;
  }
  // fasm writes through a link at its output path: whatever stands there goes first.
  if (!ClearWorkFileEntry(run.obj_file)) {
    run.not_replaceable = true;
    run.failure = "  The object file cannot be replaced: " + run.obj_file + "\n";
    return;
  }
  run.attempted = true;
  Process* fasm = ProcessStart(gConf.sPath_FASM, run.parameters, "",
                               kProgramOpen | kProgramRead | kProgramError | kProgramWait);
  if (fasm == nullptr) {
    run.start_failed = true;
    return;
  }
  run.streams = CollectOutputAndError(fasm);
  run.exit_code = ProcessExitCode(fasm);
  run.end_signal = ProcessTermSignal(fasm);
  ProcessClose(fasm);
  run.object_size = FileSize(run.obj_file);
  run.failure = run.streams.error.empty() ? SilentFailure(run) : run.streams.error;
}

bool Failed(const FileRun& run) { return run.start_failed || !run.failure.empty(); }

// Writes one finished entry's lines to the log and the replay script, as a
// run one after another writes them, and gives the entry's result.
int32_t Report(FileRun& run) {
  if (!run.quotable) {
    // The runner knows no escape for a double quote inside a quoted path: such
    // a path would reach fasm as other arguments, so it is not started at all.
    LogLine("A path contains a double quote and cannot be passed to FASM > " + run.asm_file, kLogTargetLog, 2);
  }
  if (run.not_replaceable) {
    LogLine("The object file cannot be replaced > " + run.obj_file, kLogTargetLog, 2);
    gBuildErrorDetail = run.failure;
    return kResultAssemblerError;
  }
  LogCommand("\"" + gConf.sPath_FASM + "\"" + run.parameters, {gConf.sPath_FASM, run.asm_file, run.obj_file},
             kLogTargetBoth, 2);
  if (run.start_failed) {
    LogLine("Error in RunProgram FASM", kLogTargetLog, 2);
    return kResultAssemblerNotStarted;
  }
  if (!run.streams.output.empty()) {
    LogLine("FASM String", kLogTargetLog, 2);
    LogLine(run.streams.output, kLogTargetLog, 0);
  }
  gBuildErrorDetail = run.failure;
  if (!run.failure.empty()) {
    LogLine("FASM Error", kLogTargetLog, 2);
    LogLine(run.failure, kLogTargetLog, 0);
  }
  LogLine("", kLogTargetLog, 2);
  // Nothing of a finished entry is needed any more.
  run.streams = CollectedStreams();
  return run.failure.empty() ? 0 : kResultAssemblerError;
}

// Hands out the entries in list order to the threads that run fasm, and
// stops handing them out after a failure or a cancel.
class Scheduler {
 public:
  explicit Scheduler(std::vector<FileRun>& runs) : runs_(runs), stop_from_(runs.size()) {}

  // The loop of one running thread.
  void Work() {
    for (;;) {
      size_t index;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (next_ >= stop_from_ || BuildCancelRequested()) return;
        index = next_++;
      }
      AssembleOne(runs_[index]);
      std::lock_guard<std::mutex> lock(mutex_);
      runs_[index].done = true;
      // A later entry cannot change the result any more.
      if (Failed(runs_[index])) stop_from_ = std::min(stop_from_, index + 1);
      finished_.notify_all();
    }
  }

  // Waits until entry `index` is done; false when the build was cancelled.
  bool WaitFor(size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // A cancel wins over a finished entry: the runner stops the tools it
      // waits for, and such a run is no failure of the file.
      if (BuildCancelRequested()) {
        stop_from_ = 0;
        return false;
      }
      if (runs_[index].done) return true;
      // A cancel only sets a flag: look at it now and then.
      finished_.wait_for(lock, std::chrono::milliseconds(50));
    }
  }

  // No entry from `index` on starts any more.
  void StopFrom(size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_from_ = std::min(stop_from_, index);
  }

 private:
  std::vector<FileRun>& runs_;
  std::mutex mutex_;
  std::condition_variable finished_;
  size_t next_ = 0;
  size_t stop_from_;
};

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

int Step3JobCount() {
  if (gConf.iJobs > 0) return gConf.iJobs;
  // The processors this process may use, which a container or taskset may
  // make fewer than the machine has.
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) return CPU_COUNT(&allowed);
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

int32_t Quillon_Userlib_Step3() {
  gStepProgress = 4;
  std::vector<FileRun> runs;
  runs.reserve(LL_DLLFunctions.size());
  for (const DLLFunction& entry : LL_DLLFunctions) {
    FileRun& run = runs.emplace_back();
    run.asm_file = gProject.sDirAsm + entry.FuncName + ".asm";
    run.obj_file = gProject.sDirObj + entry.FuncName + ".o";
    run.parameters = " \"" + run.asm_file + "\" \"" + run.obj_file + "\"";
    run.quotable = IsQuotablePath(run.asm_file) && IsQuotablePath(run.obj_file);
  }
  if (runs.empty()) return 0;

  Scheduler scheduler(runs);
  std::vector<std::thread> threads;
  const size_t wanted = std::min(runs.size(), static_cast<size_t>(Step3JobCount()));
  for (size_t k = 0; k < wanted; ++k) {
    try {
      threads.emplace_back([&scheduler] { scheduler.Work(); });
    } catch (const std::system_error&) {
      break;  // fewer threads than wanted: the ones there do all the work
    }
  }
  // Not even one thread: this one assembles everything before reporting.
  if (threads.empty()) scheduler.Work();

  int32_t result = 0;
  size_t reported = 0;
  for (; reported < runs.size(); ++reported) {
    if (!scheduler.WaitFor(reported)) {
      LogLine("Assembling interrupted", kLogTargetLog, 2);
      result = kResultInterrupted;
      break;
    }
    result = Report(runs[reported]);
    if (result != 0) {
      scheduler.StopFrom(reported + 1);
      break;
    }
  }
  for (std::thread& thread : threads) thread.join();
  if (result != 0) {
    // What a run one after another would leave: nothing from the failing
    // entry (a killed or failing fasm may leave a partial object) or after it.
    for (size_t k = reported; k < runs.size(); ++k) {
      if (runs[k].attempted) std::remove(runs[k].obj_file.c_str());
    }
  }
  return result;
}
