// The build log: lines collected in LL_LogLines and written to the log file
// at the end of the build, and the replay script BAT/Script.sh.
#ifndef QUILLON_CORE_BUILD_LOG_H_
#define QUILLON_CORE_BUILD_LOG_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum LogTarget : int32_t { kLogTargetLog = 1, kLogTargetScript = 2, kLogTargetBoth = 3 };

// Writes one line: "hh:ii:ss" + two blanks + `level` blanks + text to the
// collected log (when write_log is set and targets has bit 1), the text alone to
// the open replay script (when write_script is set and targets has bit 2). Lines for
// a target that is not open are dropped.
void LogLine(std::string_view text, int32_t targets, int32_t level);

// A tool's output as log lines, one for each of its lines (ended by a
// carriage return, a line feed or both), so that the log file shows them as
// the tool wrote them; a last empty line is dropped.
void LogOutputLines(std::string_view output, int32_t targets, int32_t level);

// Writes a line meant for the replay script: the script receives
// `script_args` quoted for a POSIX shell so that running the script runs
// exactly these arguments; the log receives `log_text` as written.
void LogCommand(std::string_view log_text, const std::vector<std::string>& script_args,
                int32_t targets, int32_t level);

// Quotes one argument for a POSIX shell (single quotes).
std::string ShellQuote(std::string_view arg);

// Last action of Step 0: starts collecting and opens the replay script.
void LogOpen();
// Last action of the last step: writes the log file with the TIME lines and
// closes the script (then "chmod +x Script.sh" in script_dir).
void LogClose();

// Whether LogOpen has started this build's log and LogClose has not yet
// finished it.
bool LogIsOpen();

// Finishes the log of a build that stopped early (a failing step, a
// cancelled build): the same as LogClose when the log is open, nothing
// otherwise. A failed build then leaves its log file too, which is where
// its messages send the user.
void LogCloseAfterFailure();

// The log file the last LogClose wrote, or empty text when it wrote none
// (the log box off, the file not creatable, or the log not closed yet).
const std::string& WrittenLogFile();

// Forgets the previous build's log state; part of the run-state reset at a
// build start.
void LogResetState();

// An observer that receives every line meant for the log as it is written,
// whether or not the log is kept (the headless command's -v); called on the
// thread that logs.
using LogObserver = std::function<void(const std::string& line)>;
void SetLogObserver(LogObserver observer);

#endif  // QUILLON_CORE_BUILD_LOG_H_
