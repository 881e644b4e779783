// Running one program many times side by side, as Step 3 runs the
// assembler: a few threads (lanes) start and watch the runs, and each run's
// output is collected whole.
#ifndef QUILLON_CORE_PROCESS_BATCH_H_
#define QUILLON_CORE_PROCESS_BATCH_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class Jobserver;

// One run of a batch (ProcessRunBatch): its arguments, and what became of it.
struct BatchRun {
  std::vector<std::string> arguments;  // after the program's own path
  bool started = false;
  bool start_failed = false;   // a start was asked for and nothing could be started
  int start_error = 0;         // then the system's refusal (EAGAIN, EMFILE, ...), or 0
  bool stopped = false;        // stopped by the batch before it ended (see below)
  bool out_of_memory = false;  // its output could not be held; it was stopped
  std::string output;          // standard output and error, unchanged
  std::string error;
  int exit_code = -1;  // as ProcessExitCode once it has ended
  int term_signal = 0;
};

// Runs `program` once per entry of `runs` with at most `parallel` runs going
// at once, started in list order by a few threads (lanes) that each watch
// their runs with one poll, so that hundreds of short runs cost Quillon
// little more than their starts. Each run has standard input from /dev/null
// and both output streams collected whole (into files, read once the run
// has ended: a run's writes never wake Quillon); a run that writes more than
// 64 MiB on a stream is stopped and marked `out_of_memory`. It is stopped
// with its group as any tool of a build is.
//
// `before_start(i)` is asked just before entry i would start, on the lane
// that starts it (any thread); false leaves it unstarted. `finished(i)` is
// called once entry i is over, one entry at a time (never two calls at
// once), on the calling thread or on the lane that found the entry over
// (so it must not rely on the calling thread's own state): it ended,
// could not be started, or was left unstarted by `before_start`. It returns
// the first index that may no longer run (runs.size() when all may): no
// entry from there on starts, and those of them still running are stopped
// (`stopped`) without a call. A cancel request stops every run still going
// in the same way and ends the batch; returns false then, else true.
//
// With a `jobserver`, one run goes on the process's own implicit slot and
// every further one on a slot taken from the jobserver first (still at most
// `parallel` at once); a slot no run needs is given back at once, and none
// is still taken when the batch returns, however it ended.
//
// With `folder_fd`, every run receives that folder as ProcessStart gives it.
bool ProcessRunBatch(const std::string& program, std::vector<BatchRun>& runs, size_t parallel,
                     const std::function<bool(size_t)>& before_start,
                     const std::function<size_t(size_t)>& finished, Jobserver* jobserver = nullptr,
                     int folder_fd = -1);

#endif  // QUILLON_CORE_PROCESS_BATCH_H_
