#include "userlib/step3.h"

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/build_log.h"
#include "core/build_preparation.h"
#include "core/held_folder.h"
#include "core/jobserver.h"
#include "core/step_progress.h"
#include "core/process.h"
#include "core/process_batch.h"
#include "core/result_codes.h"
#include "core/start_refusal.h"
#include "core/safe_name.h"
#include "core/build.h"
#include "core/sentence.h"
#include "core/text_ids.h"
#include "core/text_util.h"
#include "core/tool_disk_full.h"
#include "core/work_dirs.h"
#include "userlib/link_check.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"

namespace {

void AppendKeptLine(std::string& block, std::string_view line) {
  std::string_view kept = TrimBlanks(line);
  if (kept.empty()) return;
  block += "  ";
  block += kept;
  block += '\n';
}

// One entry's fasm run: its paths, and what the run left once it is over.
struct FileRun {
  std::string asm_file;
  std::string obj_file;
  std::string parameters;
  bool quotable = true;
  bool may_exist = true;         // something may stand at the object path
  bool not_replaceable = false;  // something at the object path could not be cleared
  std::unique_ptr<Sentence> folder_replaced;  // why the project folder is no longer the one held (rare)
  bool attempted = false;    // a start was tried: an object may have been made
  bool start_failed = false;
  int start_error = 0;  // the system's refusal of the start, or 0
  bool done = false;
  CollectedStreams streams;
  int exit_code = -1;
  int end_signal = 0;
  long long object_size = -1;
  // Empty when the file was assembled: fasm's error lines as they came, or
  // a sentence of Quillon's own.
  Sentence failure;
};

// The failure of `run` in English (for the log) or in the build's language,
// a sentence of Quillon's own in the form of fasm's error lines (two blanks
// in front, a line feed after).
std::string FailureText(const Build* build, const FileRun& run) {
  if (run.failure.id == 0) return run.failure.text;
  return "  " + (build != nullptr ? InBuildLanguage(*build, run.failure) : InEnglish(run.failure)) + "\n";
}

// Why a run that wrote no error line still failed, or nothing.
Sentence SilentFailure(const FileRun& run) {
  if (run.end_signal != 0) return Sentence(kTextFasmSignal, {std::to_string(run.end_signal), run.asm_file});
  if (run.exit_code != 0) return Sentence(kTextFasmSilentExit, {std::to_string(run.exit_code), run.asm_file});
  if (run.object_size < 0) return Sentence(kTextFasmNoObject, {run.obj_file});
  if (run.object_size == 0) return Sentence(kTextFasmEmptyObject, {run.obj_file});
  return Sentence();
}

// Just before an entry's run: false when it must not start (its failure is
// then set).
bool PrepareRun(Build& build, FileRun& run) {
  if (!run.quotable) {
    run.start_failed = true;
    return false;
  }
  // fasm is given paths: they must still lead into the folder that was checked.
  if (Sentence replaced; !build.project_folder.StillAtItsPath(&replaced)) {
    run.folder_replaced = std::make_unique<Sentence>(std::move(replaced));
    return false;
  }
  // fasm writes through a link at its output path: whatever stands there goes first.
  if (run.may_exist && !ClearWorkFileEntry(build.project_folder, run.obj_file)) {
    run.not_replaceable = true;
    run.failure = Sentence(kTextObjectNotReplaceable, {run.obj_file});
    return false;
  }
  run.attempted = true;
  return true;
}

// Each line of a stream as it was collected line by line.
std::string KeptLines(std::string_view bytes) {
  std::string block;
  while (!bytes.empty()) {
    const size_t lf = bytes.find('\n');
    AppendKeptLine(block, bytes.substr(0, lf));
    if (lf == std::string_view::npos) break;
    bytes.remove_prefix(lf + 1);
  }
  return block;
}

// What the batch tells of an entry's run, its paths as the log shows them.
void TakeOutcome(const HeldFolder& project, FileRun& run, BatchRun& outcome) {
  run.done = true;
  if (!outcome.started) {
    run.start_failed = run.start_failed || outcome.start_failed;
    run.start_error = outcome.start_error;
    return;
  }
  run.streams.output = project.AsNamed(KeptLines(outcome.output));
  run.streams.error = project.AsNamed(KeptLines(outcome.error));
  outcome.output = std::string();
  outcome.error = std::string();
  run.exit_code = outcome.exit_code;
  run.end_signal = outcome.term_signal;
  run.object_size = FileSize(project, run.obj_file);
  run.failure = run.streams.error.empty() ? SilentFailure(run) : Sentence(run.streams.error);
}

bool Failed(const FileRun& run) {
  return run.start_failed || !run.failure.empty() || run.folder_replaced != nullptr;
}

// Writes one finished entry's lines to the log and the replay script, as a
// run one after another writes them, and gives the entry's result.
int32_t Report(Build& build, FileRun& run) {
  if (!run.quotable) {
    // The runner knows no escape for a double quote inside a quoted path: such
    // a path would reach fasm as other arguments, so it is not started at all.
    build.log.Line("A path contains a double quote and cannot be passed to FASM > " + run.asm_file,
                   kLogTargetLog, 2);
  }
  if (run.folder_replaced != nullptr) {
    build.log.Line("Step refused > " + SetErrorDetail(build, *run.folder_replaced), kLogTargetLog, 2);
    return kResultProjectDirNotOwn;
  }
  if (run.not_replaceable) {
    build.log.Line("The object file cannot be replaced > " + run.obj_file, kLogTargetLog, 2);
    build.error_detail = FailureText(&build, run);
    return kResultAssemblerError;
  }
  build.log.Command("\"" + build.settings.tools.fasm + "\"" + run.parameters,
                    {build.settings.tools.fasm, run.asm_file, run.obj_file}, kLogTargetBoth, 2);
  if (run.start_failed) {
    build.log.Line("Error in RunProgram FASM", kLogTargetLog, 2);
    // The system refused a process or a pipe: the path is not the cause.
    if (IsSystemRefusal(run.start_error)) {
      build.log.Line(SetErrorDetail(build, SystemRefusalText("fasm", run.start_error)), kLogTargetLog, 0);
      return kResultToolRefusedBySystem;
    }
    return kResultAssemblerNotStarted;
  }
  if (!run.streams.output.empty()) {
    build.log.Line("FASM String", kLogTargetLog, 2);
    build.log.Line(run.streams.output, kLogTargetLog, 0);
  }
  build.error_detail = FailureText(&build, run);
  if (!run.failure.empty()) {
    build.log.Line("FASM Error", kLogTargetLog, 2);
    build.log.Line(FailureText(nullptr, run), kLogTargetLog, 0);
    // On a full disk fasm leaves an empty object or says only "write
    // failed": the folder it writes into tells the true cause.
    if (const int32_t full = JudgeToolOnFullDisk(build, kTextFasmDiskFull, {run.obj_file},
                                                 {build.settings.obj_dir}, FailureText(&build, run))) {
      run.streams = CollectedStreams();
      return full;
    }
  }
  build.log.Line("", kLogTargetLog, 2);
  // Nothing of a finished entry is needed any more.
  run.streams = CollectedStreams();
  return run.failure.empty() ? 0 : kResultAssemblerError;
}

// The names in `dir`, or false when it cannot be listed. One listing of the
// object folder, which Step 0 made anew, spares a look at every object path
// while the assembler runs write into the same folder.
bool FolderNames(const HeldFolder& project, const std::string& dir, std::unordered_set<std::string>* names) {
  const int fd = OpenWorkFolder(project, dir);
  DIR* listing = fd >= 0 ? fdopendir(fd) : nullptr;
  if (listing == nullptr) {
    if (fd >= 0) close(fd);
    return false;
  }
  while (dirent* entry = readdir(listing)) names->insert(entry->d_name);
  closedir(listing);
  return true;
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

int Step3JobCount(Build& build) {
  if (build.settings.jobs > 0) return build.settings.jobs;
  // The processors this process may use, which a container or taskset may
  // make fewer than the machine has.
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) return CPU_COUNT(&allowed);
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

namespace {

// Step 3 holds the runs of this many entries at a time: a table of every
// entry's paths and outcome would take memory in proportion to the
// procedures, hundreds of bytes each, on top of Step 2's tables.
constexpr size_t kEntriesAtATime = 4096;

// Assembles entries [first, first + count) of `entries` as one batch; the
// result as Step 3's. On a failure nothing of the failing entry or after it
// is left.
int32_t AssembleEntries(Build& build, const std::vector<const DLLFunction*>& entries, size_t first,
                        size_t count, const std::unordered_set<std::string>* present) {
  std::vector<FileRun> runs(count);
  std::vector<BatchRun> batch(count);
  for (size_t k = 0; k < count; ++k) {
    const std::string& name = entries[first + k]->name;
    FileRun& run = runs[k];
    run.asm_file = build.settings.asm_dir + name + ".asm";
    run.obj_file = build.settings.obj_dir + name + ".o";
    run.may_exist = present == nullptr || present->contains(name + ".o");
    run.parameters = " \"" + run.asm_file + "\" \"" + run.obj_file + "\"";
    run.quotable = IsQuotablePath(run.asm_file) && IsQuotablePath(run.obj_file);
    // fasm gets the held folder and its paths through it: whatever is done
    // to the project folder's path, it reads and writes the folder checked.
    batch[k].arguments = {build.project_folder.ForTool(run.asm_file),
                          build.project_folder.ForTool(run.obj_file)};
  }

  // Entries end in any order; they are reported in list order as soon as
  // all before them are, and the first failure in that order ends the batch
  // for every entry after it.
  int32_t result = 0;
  size_t reported = 0;
  size_t stop = runs.size();
  size_t assembled = 0;
  auto finished = [&](size_t index) {
    TakeOutcome(build.project_folder, runs[index], batch[index]);
    ReportStepProgress(build, first + ++assembled, entries.size());
    batch[index].arguments = std::vector<std::string>();
    // Once an entry has failed, no later one can change the result.
    if (Failed(runs[index])) stop = std::min(stop, index + 1);
    while (result == 0 && reported < runs.size() && runs[reported].done) {
      result = Report(build, runs[reported]);
      ++reported;
    }
    return stop;
  };
  const bool completed = ProcessRunBatch(
      build.settings.tools.fasm, batch, static_cast<size_t>(Step3JobCount(build)),
      [&build, &runs](size_t index) { return PrepareRun(build, runs[index]); }, finished, BuildJobserver(),
      build.project_folder.fd());
  if (result == 0 && !completed) {
    build.log.Line("Assembling interrupted", kLogTargetLog, 2);
    result = kResultInterrupted;
  }
  // The objects made, as the next step must find them.
  for (size_t k = 0; result == 0 && k < runs.size(); ++k) {
    const std::string relative = HeldRelativePath(build, runs[k].obj_file);
    if (!relative.empty()) build.project_folder.Note(relative);
  }
  if (result != 0) {
    // What a run one after another would leave: nothing from the failing
    // entry (a killed or failing fasm may leave a partial object) or after it.
    const size_t first_kept_out = result == kResultInterrupted ? reported : reported - 1;
    for (size_t k = first_kept_out; k < runs.size(); ++k) {
      if (runs[k].attempted) ClearWorkFileEntry(build.project_folder, runs[k].obj_file);
    }
  }
  return result;
}

}  // namespace

int32_t Quillon_Userlib_Step3(Build& build) {
  std::vector<const DLLFunction*> entries;
  entries.reserve(Analysis(build).functions.size());
  for (const DLLFunction& entry : Analysis(build).functions) entries.push_back(&entry);
  if (entries.empty()) return kResultStepDone;
  std::unordered_set<std::string> present;
  const bool listed = FolderNames(build.project_folder, build.settings.obj_dir, &present);
  int32_t result = 0;
  for (size_t first = 0; first < entries.size() && result == 0; first += kEntriesAtATime) {
    result = AssembleEntries(build, entries, first, std::min(kEntriesAtATime, entries.size() - first),
                             listed ? &present : nullptr);
  }
  // The objects together, before the library maker makes a library that
  // would fail only when a program links it.
  if (result == 0) result = Quillon_Userlib_Step3_CheckLinks(build);
  return result;
}
