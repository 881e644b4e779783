// Running a program from a test or a benchmark and keeping what it wrote:
// one helper, on the product's own runner, so that every test starts
// programs the same way (own process group, nothing inherited but the
// three standard descriptors, standard input from /dev/null).
#ifndef QUILLON_TESTING_RUN_CAPTURE_H_
#define QUILLON_TESTING_RUN_CAPTURE_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "core/process.h"

struct RunResult {
  // The exit code; 128 + the signal when a signal ended the program; -1 when
  // it could not be started.
  int status = -1;
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error, byte for byte
};

struct RunOptions {
  std::string dir;           // working directory; empty: the caller's
  EnvironmentOverrides env;  // variables replaced or added for the program only
};

// A program started and not yet waited for, for tests that act on it while
// it runs (send it a signal, say). A program never finished is stopped with
// its process group when the object goes.
class RunningProgram {
 public:
  // `argv[0]` is the program (a path, or a name searched in PATH).
  RunningProgram(const std::vector<std::string>& argv, const RunOptions& options = {});
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool started() const { return process_ != nullptr; }
  pid_t pid() const;
  // Reads both streams to their end, waits for the program and releases it.
  RunResult Finish();

 private:
  Process* process_ = nullptr;
};

// Runs `argv` to its end and returns what it wrote and how it ended.
RunResult RunCapture(const std::vector<std::string>& argv, const RunOptions& options = {});

// Lays a scratch stand-in installation at `into`, copied from the built one
// at `standin` by standin/make_installation.sh; `options` (such as
// {"--target", "x86-64"}) go before the two folders. What the script wrote
// is kept for a failing test's message.
RunResult LayStandinInstallation(const std::string& into, const std::string& standin,
                                 const std::vector<std::string>& options = {});

// Lays what a test that runs quillon-build needs in the scratch folder `dir`
// (ending in "/"): a stand-in installation at pb/ (from the built one at
// `standin`), the shipped English texts in prefs/Prefs/ and an empty home/.
RunResult LayQuillonBuildScratch(const std::string& dir, const std::string& standin);

// Starts `argv` (argv[0] a path) with standard error discarded and nothing
// done about what it leaves behind: for a test that kills the program and
// then looks at what the programs it started do on their own, which the
// runner above would stop with its group. Returns the process id, or -1.
pid_t StartUnsupervised(const std::vector<std::string>& argv);

// Waits for a program of StartUnsupervised; its status as RunResult has it.
int WaitUnsupervised(pid_t pid);

#endif  // QUILLON_TESTING_RUN_CAPTURE_H_
