// The runner for external programs: finding a program, splitting one
// parameter text into arguments, starting it with pipes, and talking to it.
// No shell is involved anywhere.
#ifndef QUILLON_CORE_PROCESS_H_
#define QUILLON_CORE_PROCESS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum ProcessOption : int {
  kProgramWait = 1,
  kProgramHide = 2,  // accepted, no effect
  kProgramOpen = 4,
  kProgramRead = 8,
  kProgramWrite = 16,
  kProgramError = 32,
  // The program runs outside any build (the installation lookup): a cancel
  // request, which stays set after a cancelled build until the next one
  // starts, neither refuses nor stops it.
  kProgramOutsideBuild = 64,
};

// Variables handed to the started program only; Quillon's own environment
// is left alone. A variable named here replaces the inherited one.
using EnvironmentOverrides = std::vector<std::pair<std::string, std::string>>;

struct Process;
class Jobserver;

// The descriptor number under which a started program receives the folder
// handed to it (`folder_fd` below), so that "/proc/self/fd/3/..." names a
// file in that folder in the program, whatever its path leads to by then.
inline constexpr int kToolFolderFd = 3;

// Finds the program as the runner does: a name with "/" that is an
// executable file is used as is; otherwise a name starting with "/" or "./"
// fails; otherwise each entry of `path_variable` is tried. Returns the path,
// or empty text when nothing is found.
std::string FindProgram(const std::string& name, const std::string& path_variable);

// An executable file exists, is not a directory, is not empty and is
// executable for the caller.
bool IsExecutableFile(const std::string& path);

// Splits a parameter text into arguments (blanks, tabs and line feeds
// separate; an argument starting with a double quote runs to the next one).
std::vector<std::string> SplitParameters(std::string_view text);

// Outcome of ProcessStart without kProgramOpen.
inline Process* const kProcessStarted = reinterpret_cast<Process*>(1);

// Starts `program` with `parameters` in `working_dir` (empty: the current
// directory; one that cannot be entered is ignored). With kProgramOpen returns
// a handle, or nullptr on failure. Without kProgramOpen returns kProcessStarted
// on success, nullptr on failure; the read, write and error options then have
// no effect. With kProgramWait the exit code is known on return. The PATH
// used to find the program is the one in `env` when given, else Quillon's own.
// A program that is found but cannot be executed counts as started: no
// output, exit code 1. The child inherits only its three standard
// descriptors (standard input is /dev/null unless connected), default
// signal actions and an empty signal mask, and runs in a process group of
// its own. With `folder_fd` (an open folder; -1: none) it also receives that
// folder as descriptor kToolFolderFd, and nothing more.
//
// The wait for a program ends with the program itself, not with its output:
// once it has ended, what its pipes hold is read and its streams end, even
// when a program it started still holds them open. Then everything left in
// its group is stopped (SIGTERM, a short grace, SIGKILL). A cancel request
// (RequestBuildCancel) stops the group while Quillon waits for the program
// or its output, and the run then did not end normally; while a cancel
// request is pending, a start fails (the build is ending). Neither applies
// with kProgramOutsideBuild.
Process* ProcessStart(const std::string& program, const std::string& parameters,
                      const std::string& working_dir, int options, const EnvironmentOverrides& env = {},
                      int folder_fd = -1);

// The same start with the arguments given as a list (the program's own path
// comes first in what it receives, as with the text form): no character of
// an argument has any meaning to the runner.
Process* ProcessStart(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& working_dir, int options, const EnvironmentOverrides& env = {},
                      int folder_fd = -1);

// One run of a batch (ProcessRunBatch): its arguments, and what became of it.
struct BatchRun {
  std::vector<std::string> arguments;  // after the program's own path
  bool started = false;
  bool start_failed = false;  // a start was asked for and nothing could be started
  int start_error = 0;        // then the system's refusal (EAGAIN, EMFILE, ...), or 0
  bool stopped = false;       // stopped by the batch before it ended (see below)
  bool out_of_memory = false; // its output could not be held; it was stopped
  std::string output;         // standard output and error, unchanged
  std::string error;
  int exit_code = -1;         // as ProcessExitCode once it has ended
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
// called on the calling thread, one entry at a time, once entry i is over: it ended,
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

// With captured output: 1 while output remains or may still come; once it has
// ended and been read, waits for the exit code and returns 0. Without captured
// output: 1 while the process exists.
int ProcessIsRunning(Process* p);

// The next line of standard output without its line feed, waiting for it; at
// the end of the output whatever is left (possibly empty).
std::string ProcessReadLine(Process* p);

// The next complete line of standard error, or empty text, without waiting.
// The end of the error stream completes a partial line.
std::string ProcessReadErrorLine(Process* p);

// Reads standard output and standard error to their ends (at the latest the
// program's own end), both at once so that neither can stall the program,
// and appends the bytes unchanged to `output` and `error` (either may be
// null: those bytes are dropped).
void ProcessReadToEnd(Process* p, std::string* output, std::string* error);

// True once standard error has ended and every byte of it has been returned
// (also true when standard error is not captured).
bool ProcessErrorEnded(Process* p);

// True once standard output has ended and every byte has been read (also
// true when standard output is not captured).
bool ProcessOutputEnded(Process* p);

// Blocks until standard output or standard error has bytes (or an end) to
// deliver, or `timeout_ms` passes (-1: no limit). Lets a caller read both
// pipes without deadlocking on either. Returns at once when bytes are held
// already or when no pipe is left open.
void ProcessWaitReadable(Process* p, int timeout_ms);

// Number of standard-output bytes readable without waiting.
int ProcessOutputAvailable(Process* p);

// Writes `text` and a line feed to the program's standard input. Returns
// false (quietly) when the program has gone or input is not connected.
bool ProcessWriteLine(Process* p, std::string_view text);

// The exit code: 0..255 for a normal end, 1 after a signal, -1 while unknown.
int ProcessExitCode(Process* p);

// Waits up to `timeout_ms` for the program to end; returns its exit code or -1.
int ProcessWaitExit(Process* p, int timeout_ms);

// The signal that ended the program, 0 when it exited (or has not ended).
int ProcessTermSignal(Process* p);

// True when the runner stopped the program (a cancel request, ProcessStop,
// ProcessKill or ProcessStopAll) before it ended by itself.
bool ProcessWasStopped(Process* p);

// True when memory ran out while holding the program's output: what was
// held is gone, the streams have ended and the program has been stopped.
bool ProcessOutOfMemory(Process* p);

// True once the program has exited by itself with an exit code: not ended
// by a signal, not stopped by the runner, and all its output could be held.
bool ProcessEndedNormally(Process* p);

// The process id, for tests and diagnostics.
int ProcessId(Process* p);

// Closes the pipes and releases the handle. The program is neither stopped
// nor waited for; a background watcher still reaps it (and stops what it
// leaves in its group).
void ProcessClose(Process* p);

// Sends SIGKILL to the program's whole group at once.
void ProcessKill(Process* p);

// Stops the program's whole group: SIGTERM, a short grace for the program
// to end, then SIGKILL. For waits that gave up (a time limit).
void ProcessStop(Process* p);

// Stops every program Quillon started that has not ended yet, whether a
// handle still refers to it or not, after a moment (a fifth of a second) in
// which they may still end by themselves. For the end of Quillon.
void ProcessStopAll();

// Why the last ProcessStart on this thread that returned nullptr got no
// process: the errno of the system's refusal (EAGAIN: no more processes,
// EMFILE/ENFILE: no more open files, ENOMEM), or 0 for any other reason
// (not found, the build is ending).
int ProcessLastStartError();

// Whether `pid` is a program the runner started and has not reaped yet (so
// that nobody else may reap it).
bool ProcessIsRunnerChild(int pid);

#endif  // QUILLON_CORE_PROCESS_H_
