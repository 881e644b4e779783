// The runner for one external program: splitting one parameter text into
// arguments, starting the program with pipes, talking to it and waiting for
// it. No shell is involved anywhere.
#ifndef QUILLON_CORE_PROCESS_H_
#define QUILLON_CORE_PROCESS_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/process_spawn.h"

enum ProcessOption : int {
  kProgramWait = 1,
  kProgramOpen = 4,
  kProgramRead = 8,
  kProgramWrite = 16,
  kProgramError = 32,
  // The program runs outside any build (the installation lookup): a cancel
  // request, which stays set after a cancelled build until the next one
  // starts, neither refuses nor stops it.
  kProgramOutsideBuild = 64,
};

struct Process;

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
// folder as descriptor kToolFolderFd, and nothing more. With
// `working_folder_fd` (an open folder; -1: none) it starts in that folder,
// entered by its descriptor, and `working_dir` is not used: whatever the
// folder's path leads to by then does not matter.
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
                      int folder_fd = -1, int working_folder_fd = -1);

// The same start with the arguments given as a list (the program's own path
// comes first in what it receives, as with the text form): no character of
// an argument has any meaning to the runner.
Process* ProcessStart(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& working_dir, int options, const EnvironmentOverrides& env = {},
                      int folder_fd = -1, int working_folder_fd = -1);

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

// Why the last ProcessStart on this thread that returned nullptr got no
// process: the errno of the system's refusal (EAGAIN: no more processes,
// EMFILE/ENFILE: no more open files, ENOMEM), or 0 for any other reason
// (not found, the build is ending).
int ProcessLastStartError();

#endif  // QUILLON_CORE_PROCESS_H_
