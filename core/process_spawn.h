// Starting a child process for the runner: finding the program, the
// environment it receives, and the start itself with the descriptors,
// signal state and process group every started program has.
#ifndef QUILLON_CORE_PROCESS_SPAWN_H_
#define QUILLON_CORE_PROCESS_SPAWN_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct ExitState;

// Variables handed to the started program only; Quillon's own environment
// is left alone. A variable named here replaces the inherited one.
using EnvironmentOverrides = std::vector<std::pair<std::string, std::string>>;

// The descriptor number under which a started program receives the folder
// handed to it (`folder` below), so that "/proc/self/fd/3/..." names a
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

// The PATH a program is looked up in: the one handed to the child in
// `env`, else Quillon's own.
std::string ChildPath(const EnvironmentOverrides& env);

// Closes `fd` when it is open and sets it to -1.
void CloseFd(int& fd);

// `fd`, or a close-on-exec copy of it above the standard descriptors when it
// is one of them (the original is closed then), so that setting up a child's
// standard descriptors never overwrites one of its own sources; -1 when no
// copy could be made.
int AboveStandardFds(int fd);

// A write to a program that has ended must fail with EPIPE instead of
// ending Quillon; called before the first start. Children get the default
// disposition back.
void IgnoreSigpipeOnce();

// What a child receives as its descriptors: standard input from `in`
// (-1: /dev/null, so that a tool in its own process group never stops on a
// read from the terminal), standard output and error on `out` and `err`
// (-1: Quillon's own), and with `folder` (an open folder) that folder as
// kToolFolderFd. Nothing else is inherited. With `working_folder` (an open
// folder) the child starts in that folder, entered by its descriptor, so
// that whatever its path leads to by then does not matter; the working
// directory given by path is then not used.
struct ChildDescriptors {
  int in = -1;
  int out = -1;
  int err = -1;
  int folder = -1;
  int working_folder = -1;
};

// A started child: its pid (the id of its own process group too), its
// group's state, counted among the live groups from the start on (see
// TrackGroup), and a process descriptor that becomes readable when it ends
// (-1 when the system gives none).
struct StartedChild {
  pid_t pid = -1;
  std::shared_ptr<ExitState> state;
  int pidfd = -1;
};

// A program found and made ready to start any number of times: the path the
// child executes and the environment it receives (Quillon's own with
// `env` applied, the build's tool mark included).
class ChildProgram {
 public:
  // `found` is what FindProgram returned (not empty).
  ChildProgram(const std::string& found, const EnvironmentOverrides& env);
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  // Starts the program with `arguments` after its own path, the
  // descriptors `fds`, in `fds.working_folder` when given, else in
  // `working_dir` when it can be entered (empty or not: the current
  // directory), with default actions for the signals
  // Quillon ignores or handles, an empty signal mask and a process group of
  // its own. Returns 0, or the error of the start: EAGAIN or ENOMEM when the
  // system refuses a new process, another errno when the program could not
  // be executed.
  int Start(const std::vector<std::string>& arguments, const ChildDescriptors& fds,
            const std::string& working_dir, StartedChild* child) const;

 private:
  std::string found_;      // the child's argv[0]
  std::string exec_path_;  // what it executes, valid from any directory
  std::vector<std::string> env_texts_;
  std::vector<char*> envp_;
};

#endif  // QUILLON_CORE_PROCESS_SPAWN_H_
