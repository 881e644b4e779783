#include "core/compiler.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "core/build_log.h"
#include "core/text_util.h"
#include "core/safe_name.h"
#include "core/build.h"

namespace {

int standby_timeout_ms = 30000;
// How long a standby compiler may take to end after END.
int standby_end_grace_ms = 3000;

// The folder that holds the folder of `path`: "/opt/pb/compilers/pbcompiler"
// gives "/opt/pb/". A name without folders is taken as relative to ".".
std::string InstallationOf(const std::string& path) {
  auto folder_of = [](const std::string& p) -> std::string {
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return p.substr(0, slash);
  };
  std::string dir = folder_of(folder_of(path));
  if (dir.back() != '/') dir += '/';
  return dir;
}

// Reads standard output to its end: each line followed by a carriage return.
// Waiting until the pipe has something to give (a byte or its end) before
// asking whether the program still runs means that the end of the output is
// never mistaken for one more empty line.
std::string CollectOutput(Process* p) {
  std::string output;
  for (;;) {
    ProcessWaitReadable(p, -1);
    if (!ProcessIsRunning(p)) break;
    output += ProcessReadLine(p);
    output += '\r';
  }
  return output;
}

// Stops the standby compiler (with whatever it started) when it has not
// answered in time, so that the reader blocked on its output (even inside a
// line that never ends) returns.
class StandbyWatchdog {
 public:
  StandbyWatchdog(Process* p, int timeout_ms)
      : thread_([this, p, timeout_ms] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                 [this] { return done_; })) {
            fired_ = true;
            ProcessStop(p);
          }
        }) {}
  // Stops the watchdog; returns true when it had already killed the compiler.
  bool Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;  // last, so that it starts after the members it uses
};

}  // namespace

std::string FindPureBasicPath() {
  Process* which = ProcessStart("which", "pbcompiler ", "", kProgramOpen | kProgramRead | kProgramOutsideBuild);
  std::string found;
  if (which != nullptr) {
    std::string output = CollectOutput(which);
    ProcessClose(which);
    // "which" names one file on one line; the line breaks are not part of it.
    found = output.substr(0, output.find_first_of("\r\n"));
  }
  if (!found.empty()) return InstallationOf(found);
  const char* home = std::getenv("PUREBASIC_HOME");
  if (home != nullptr && *home != '\0') return WithTrailingSlash(home);
  return "";
}

EnvironmentOverrides CompileEnvironment(Build& build) {
  const char* path = std::getenv("PATH");
  std::string extended = path != nullptr ? path : "";
  extended += ":" + build.settings.tools.purebasic_dir + "/compilers";
  return {{"PUREBASIC_HOME", build.settings.tools.purebasic_dir}, {"PATH", extended}};
}

CompileOutcome RunCompile(Build& build, const std::string& options, int32_t command_targets) {
  const std::string parameters = "\"" + build.settings.source_file + "\" " + options;
  CompileOutcome outcome;
  // The compiler starts in the held project folder, entered by its
  // descriptor, and gets that folder and each of its paths in it through
  // it (the executable in ASM/), as fasm does: whatever is done to the
  // project folder's path, it writes its assembly and executable into the
  // folder checked. Its output is read with the ordinary paths put back.
  const HeldFolder& project = build.project_folder;
  std::vector<std::string> arguments = SplitParameters(parameters);
  for (std::string& argument : arguments) argument = project.ForTool(argument);
  Process* compiler =
      ProcessStart(build.settings.tools.compiler, arguments, build.settings.project_dir,
                   kProgramOpen | kProgramRead, CompileEnvironment(build), project.fd(), project.fd());
  build.log.Line("From > " + build.settings.project_dir, kLogTargetLog, 0);
  const std::string command = "\"" + build.settings.tools.compiler + "\" " + parameters;
  if (command_targets & kLogTargetScript) {
    std::vector<std::string> args = SplitParameters(parameters);
    args.insert(args.begin(), build.settings.tools.compiler);
    build.log.Command(command, args, command_targets, 0);
  } else {
    build.log.Line(command, command_targets, 0);
  }
  if (compiler == nullptr) {
    outcome.start_error = ProcessLastStartError();
    return outcome;
  }
  outcome.started = true;
  try {
    outcome.output = project.AsNamed(CollectOutput(compiler));
  } catch (const std::bad_alloc&) {
    // The output as a whole did not fit: what was collected is of no use.
    std::string().swap(outcome.output);
    ProcessStop(compiler);
    outcome.out_of_memory = true;
  }
  ProcessIsRunning(compiler);  // the exit code, also after a stop
  outcome.out_of_memory = outcome.out_of_memory || ProcessOutOfMemory(compiler);
  outcome.exit_code = ProcessExitCode(compiler);
  ProcessClose(compiler);
  return outcome;
}

std::string CompileFailureEntry(int code) {
  // The message is French and its "é" is the single byte 0xE9, as users of
  // the tool know it from their logs.
  return "Erreur de compilation > Le compilateur a retourn\xE9 l'erreur suivante : " + std::to_string(code);
}

bool CheckQuotableForCompiler(Build& build, const std::string& what, const std::string& path) {
  if (IsQuotablePath(path)) return true;
  build.log.Line(what + " contains a double quote and cannot be passed to the compiler > " + path,
                 kLogTargetLog, 0);
  return false;
}

int CompilerStandbyStart(Build& build) {
  build.standby_compiler =
      ProcessStart(build.settings.tools.compiler, "-sb", "", kProgramOpen | kProgramRead | kProgramWrite,
                   CompileEnvironment(build));
  if (build.standby_compiler == nullptr) return 0;
  bool ready = false;
  StandbyWatchdog watchdog(build.standby_compiler, standby_timeout_ms);
  for (;;) {
    ProcessWaitReadable(build.standby_compiler, -1);
    if (!ProcessIsRunning(build.standby_compiler)) break;
    if (ProcessReadLine(build.standby_compiler) == "READY") {
      ready = true;
      break;
    }
  }
  const bool timed_out = watchdog.Finish();
  if (ready && !timed_out) return 1;
  // A compiler that ended or was killed is of no further use; nobody would
  // release its handle otherwise.
  ProcessClose(build.standby_compiler);
  build.standby_compiler = nullptr;
  return 0;
}

int CompilerStandbyStop(Build& build) {
  if (build.standby_compiler != nullptr) {
    ProcessWriteLine(build.standby_compiler, "END");
    // A compiler ends at once on END; one that does not would stay behind
    // after the build, so it is stopped once the grace is over.
    if (ProcessWaitExit(build.standby_compiler, standby_end_grace_ms) < 0)
      ProcessStop(build.standby_compiler);
    ProcessClose(build.standby_compiler);
    build.standby_compiler = nullptr;
  }
  return 1;
}

void SetCompilerStandbyTimeoutForTesting(int milliseconds) { standby_timeout_ms = milliseconds; }

void SetCompilerStandbyEndGraceForTesting(int milliseconds) { standby_end_grace_ms = milliseconds; }
