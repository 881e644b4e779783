// The error report: when the program faults (invalid memory access, illegal
// instruction, arithmetic fault, abort, ...) on any thread, a report of the
// fault is shown in a message box and the program ends with status 0.
//
// A signal handler may run on any thread, in the middle of anything, so it
// only formats the report into a fixed buffer and starts a separate process
// that shows it (this program again, with kShowReportArgument), waits for
// that process and then ends the program. A second fault while reporting
// ends the program through the restored default action.
#ifndef QUILLON_GUI_ERROR_REPORT_H_
#define QUILLON_GUI_ERROR_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>

// The first argument that makes the program show a report and end.
inline constexpr char kShowReportArgument[] = "--quillon-show-error-report";

// The message text of a signal code ("Segmentation violation", ...).
const char* ErrorMessageFor(int code);

// What one fault gives the report.
struct FaultInfo {
  int code = 0;
  int64_t code_address = 0;
  int64_t target_address = 0;
  const char* register_names[8] = {};
  int64_t registers[8] = {};
  bool registers_32bit = false;  // i386: the values are shown as signed 32-bit
};

// Formats the report (CR line ends) into `buffer`; async-signal-safe.
// Returns the length written (the text is always zero-terminated).
size_t FormatErrorReport(const FaultInfo& fault, char* buffer, size_t size);

// Installs the handler for SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV
// and SIGSYS. `show_program` and `show_args` are run with the report text as
// the last argument to show it (normally this program and
// kShowReportArgument); then the program ends with status 0.
void InstallErrorReport(const std::string& show_program, const std::string& show_arg1,
                        const std::string& show_arg2);

#endif  // QUILLON_GUI_ERROR_REPORT_H_
