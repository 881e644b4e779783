#include "testing/run_capture.h"

RunningProgram::RunningProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  if (argv.empty()) return;
  const std::vector<std::string> arguments(argv.begin() + 1, argv.end());
  process_ = ProcessStart(argv[0], arguments, options.dir, kProgramOpen | kProgramRead | kProgramError,
                          options.env);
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
  ProcessReadToEnd(process_, &result.out, &result.err);
  const int code = ProcessWaitExit(process_, -1);
  const int signal = ProcessTermSignal(process_);
  result.status = signal != 0 ? 128 + signal : code;
  ProcessClose(process_);
  process_ = nullptr;
  return result;
}

RunResult RunCapture(const std::vector<std::string>& argv, const RunOptions& options) {
  return RunningProgram(argv, options).Finish();
}
