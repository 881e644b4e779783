#include "testing/run_capture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>

extern char** environ;

RunningProgram::RunningProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  if (argv.empty()) return;
  const std::vector<std::string> arguments(argv.begin() + 1, argv.end());
  // A test's own helpers are no build's tools: a cancel request left over
  // from an earlier test in the same process must not refuse to start them.
  process_ = ProcessStart(argv[0], arguments, options.dir,
                          kProgramOpen | kProgramRead | kProgramError | kProgramOutsideBuild, options.env);
}

RunningProgram::~RunningProgram() {
  if (process_ == nullptr) return;
  ProcessStop(process_);
  ProcessClose(process_);
}

pid_t RunningProgram::pid() const { return process_ != nullptr ? ProcessId(process_) : -1; }

RunResult RunningProgram::Finish() {
  RunResult result;
  if (process_ == nullptr) return result;
  // Reading comes before waiting: a program that fills a pipe nobody empties would block and not
  // exit.
  ProcessReadToEnd(process_, &result.out, &result.err);
  const int code = ProcessWaitExit(process_, -1);
  const int signal = ProcessTermSignal(process_);
  // A program ended by SIGKILL, signal 9, gives 137.
  result.status = signal != 0 ? 128 + signal : code;
  ProcessClose(process_);
  // Keeps the destructor from closing the handle again; a second Finish returns a default result.
  process_ = nullptr;
  return result;
}

RunResult RunCapture(const std::vector<std::string>& argv, const RunOptions& options) {
  return RunningProgram(argv, options).Finish();
}

RunResult LayStandinInstallation(const std::string& into, const std::string& standin,
                                 const std::vector<std::string>& options) {
  std::vector<std::string> argv = {"/bin/sh", QUILLON_SOURCE_DIR "/standin/make_installation.sh"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {into, standin});
  return RunCapture(argv);
}

RunResult LayQuillonBuildScratch(const std::string& dir, const std::string& standin) {
  RunResult laid = LayStandinInstallation(dir + "pb/", standin);
  if (laid.status != 0) return laid;
  std::error_code error;
  std::filesystem::create_directories(dir + "prefs/Prefs", error);
  std::filesystem::copy_file(QUILLON_SOURCE_DIR "/prefs/Lng_English.ini", dir + "prefs/Prefs/Lng_English.ini",
                             std::filesystem::copy_options::overwrite_existing, error);
  std::filesystem::create_directories(dir + "home", error);
  if (error) {
    laid.status = 1;
    laid.err += "cannot lay the texts or the home folder in " + dir + ": " + error.message() + "\n";
  }
  return laid;
}

pid_t StartUnsupervised(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which outlive the spawn call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed != 0 ? -1 : pid;
}

int WaitUnsupervised(pid_t pid) {
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got != pid) return -1;
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
